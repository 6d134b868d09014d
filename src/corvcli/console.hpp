#pragma once

#include <filesystem>
#include <iosfwd>

#include "va-deveziru/output/terminal.hpp"
#include "va-deveziru/output/writer.hpp"

namespace corvcli {

using va_deveziru::io::Terminal;

// The terminal on file descriptor 0.
class StdinTerminal final : public Terminal {
public:
    void echo_off() override;
    void restore() override;
};

// The working directory and the standard streams, as the program holds them
// before a command has its full environment; lent to login and the context
// command.
struct Console {
    std::filesystem::path cwd;
    std::istream& input;
    va_deveziru::io::Writer& out;
    va_deveziru::io::Writer& err;
    bool stdin_is_terminal = false;
    // Used by the token prompt when standard input is a terminal; may be null.
    Terminal* terminal = nullptr;
};

}  // namespace corvcli
