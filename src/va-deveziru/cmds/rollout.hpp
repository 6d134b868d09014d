#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/args/rollout.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Handlers of the rollout and pin commands. None starts a server operation,
// so `--no-wait` changes nothing here: start, the actions and the pin
// commands return with their first reply, and `rollout wait` always waits.
namespace va_deveziru::cmds {

struct CommandEnv;

// "/api/v1/rollouts/{}" with the rollout id encoded as one path segment.
std::string rollout_path(std::string_view ro);

namespace rollout {

// Posts {"reason": ...} (null without one) to "{rollout path}/{action}" and
// prints the rollout's new state. The server decides whether the action
// needs a reason or is allowed in the rollout's state.
output::ExitStatus act(RolloutAct act, std::string_view action, const CommandEnv& env);

// The line `rollout wait` writes to standard error while it waits:
// "RO-7 running: stage canary running 3/10", or "RO-7 running" when the
// rollout is at no stage. Server texts in it are made terminal-safe. The
// rollout holds of its members what `rollout wait` reads; its number and
// stages are read from `lists`.
std::string progress_line(const nlohmann::json& rollout, const render::RecordLists& lists);

// Polls the rollout every `env.poll_interval` (through the API client's
// wait) until it is completed (0), halted or aborted (3, after printing it).
// A progress line is written only when its text changed.
output::ExitStatus wait(std::string_view ro, const CommandEnv& env);

}  // namespace rollout

output::ExitStatus rollout_list(RolloutCommand::List args, const CommandEnv& env);
output::ExitStatus rollout_show(RolloutCommand::Show args, const CommandEnv& env);
// Without `--to`, asks for the latest revision first.
output::ExitStatus rollout_start(RolloutCommand::Start args, const CommandEnv& env);
output::ExitStatus rollout_wait(RolloutCommand::Wait args, const CommandEnv& env);

output::ExitStatus pin_list(PinCommand::List, const CommandEnv& env);
// Before any request, checks which pin it makes: a selector pin needs at
// least one kind, an agent pin takes at most one, and one of the two must be
// given (usage errors). An agent pin looks the host's agent up and refuses
// one without a text id.
output::ExitStatus pin_create(PinCommand::Create args, const CommandEnv& env);
output::ExitStatus pin_delete(PinCommand::Delete args, const CommandEnv& env);

}  // namespace va_deveziru::cmds
