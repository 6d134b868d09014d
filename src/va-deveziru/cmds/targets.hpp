#pragma once

#include <string>
#include <string_view>

#include "va-deveziru/args/targets.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of `targets`: target sets, their versions, runs and pushes.
namespace va_deveziru::cmds {

struct CommandEnv;

// "/api/v1/targets/{name}", the name encoded as one path segment.
std::string target_set_path(std::string_view name);

// Runs one `targets` subcommand; `push` may end with exit status 3 (see
// `push_file`), the others with 0. Errors are thrown.
output::ExitStatus targets_list(TargetsCommand::List, const CommandEnv& env);
output::ExitStatus targets_show(TargetsCommand::Show args, const CommandEnv& env);
output::ExitStatus targets_versions(TargetsCommand::Versions args, const CommandEnv& env);
output::ExitStatus targets_diff(TargetsCommand::Diff args, const CommandEnv& env);
output::ExitStatus targets_runs(TargetsCommand::Runs args, const CommandEnv& env);
output::ExitStatus targets_push(TargetsCommand::Push args, const CommandEnv& env);

}  // namespace va_deveziru::cmds
