#pragma once

#include <optional>

#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/workcopy_lock.hpp"
#include "va-deveziru/output/output.hpp"

// The command layer's single entry point.
namespace va_deveziru::cmds {

struct CommandEnv;

// Runs the one command of the process and gives its exit status: 0, or 3
// when the command completed with a negative outcome it has printed. Every
// failure is thrown unchanged, for the program start to print.
output::ExitStatus run(Command command, const CommandEnv& env);

// Exit status of the error that ended a command: 2 for a usage error; for an
// API error the conflict-like statuses 409, 412 and 422 give 3; 1 otherwise.
// Context lines added on the way up do not hide the kind.
output::ExitStatus exit_code(const std::exception& error) noexcept;

// The lock that the command's row asks for (`Setup::WorkingCopy` shared,
// `Setup::WorkingCopyWrite` exclusive) on the working copy it works in: the
// one holding the current directory, or for `spec pull` the directory it
// pulls into (a new one included). Nothing when there is no working copy to
// lock; the handler then says what is missing. Throws the lock's refusal.
std::optional<workcopy::Lock> lock_working_copy(const Command& command, const CommandEnv& env);

}  // namespace va_deveziru::cmds
