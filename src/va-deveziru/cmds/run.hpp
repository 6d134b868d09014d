#pragma once

#include "va-deveziru/cli/root.hpp"
#include "va-deveziru/output/output.hpp"

// The command layer's single entry point.
namespace va_deveziru::cmds {

struct CommandEnv;

// Runs the one command of the process and gives its exit status: 0, or 3
// when the command completed with a negative outcome it has printed. Every
// failure is thrown unchanged, for the program start to print; a command
// whose handler is not part of this build fails with "the {} command is not
// available yet".
output::ExitStatus run(Command command, const CommandEnv& env);

}  // namespace va_deveziru::cmds
