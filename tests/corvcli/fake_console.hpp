#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "corvcli/config.hpp"
#include "corvcli/console.hpp"
#include "corvcli/context.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/run.hpp"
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

// Runs `command` (login or context) over the contexts file of `env` and the
// console's streams, set up as the program start sets these two up. Throws
// the command's error.
inline va_deveziru::output::ExitStatus run_with_contexts(va_deveziru::Command command, Console& console,
                                                         const ClientEnv& env, bool json = false,
                                                         va_deveziru::api::ApiClient::Sleep sleep = {}) {
    FileContextStore store(env, console, std::move(sleep));
    va_deveziru::cmds::CommandEnv command_env{console.cwd,   env.cache_dir, env.poll_interval,
                                              {},            console.out,   console.err,
                                              console.input, console.stdin_is_terminal,
                                              json,          false,         &store};
    return va_deveziru::cmds::run(std::move(command), command_env);
}

}  // namespace corvcli::testing
