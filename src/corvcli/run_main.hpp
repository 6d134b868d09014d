#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "corvcli/console.hpp"
#include "corvcli/environment.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/command_env.hpp"

// Where the program begins and ends: read the environment, parse the command
// line, set up what the command's row asks for, hand the command to the
// command layer, and print a failed command's error with its exit status.
namespace corvcli {

using ExitStatus = std::uint8_t;

// Runs one command; gives its exit status or throws.
using Dispatcher = std::function<ExitStatus(va_deveziru::Command, va_deveziru::cmds::CommandEnv&)>;

// Seams for tests; empty members mean the real thing.
struct RunOptions {
    Dispatcher dispatch;
    // The wait between API retries.
    va_deveziru::api::ApiClient::Sleep sleep;
};

// The command layer's entry point as the program start calls it.
ExitStatus dispatch(va_deveziru::Command command, va_deveziru::cmds::CommandEnv& env);

// "1.0.0-rc.5 (0123456789ab)": the release and the build's source revision.
std::string version_text();

// Runs the command line `args` (the arguments after the program name) and
// gives the exit status: 0 success, 1 error, 2 usage, 3 conflict or negative
// outcome. Never throws.
ExitStatus run_main(std::span<const std::string> args, const Environment& env, Console& console,
                    const RunOptions& options = {});

}  // namespace corvcli
