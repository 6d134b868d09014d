#pragma once

#include <filesystem>
#include <iosfwd>

#include "va-deveziru/output/writer.hpp"

namespace corvcli {

// Switches echo off on the terminal behind standard input while a secret is
// typed. The program uses the real terminal; tests count the calls.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Echo stays off until `restore`; an interrupt or termination signal
    // arriving meanwhile restores the terminal before the program ends.
    virtual void echo_off() = 0;
    virtual void restore() = 0;
};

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
