#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "corvcli/console.hpp"
#include "va-deveziru/output/writer.hpp"

namespace corvcli::testing {

// Records what the prompt does to the terminal.
class FakeTerminal final : public Terminal {
public:
    void echo_off() override { calls.push_back("off"); }
    void restore() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};

// A writer whose every write fails, like standard output on a closed pipe.
class BrokenWriter final : public va_deveziru::io::Writer {
public:
    void write_all(std::string_view) override { throw cv_core::Error("Broken pipe"); }
};

// A console over memory: give standard input, read back what was written.
struct FakeConsole {
    explicit FakeConsole(std::string stdin_text = "", bool terminal = false, std::string cwd = "/work")
        : input(std::move(stdin_text)), console{cwd, input, out, err, terminal, &term} {}

    std::istringstream input;
    va_deveziru::io::StringWriter out;
    va_deveziru::io::StringWriter err;
    FakeTerminal term;
    Console console;
};

}  // namespace corvcli::testing
