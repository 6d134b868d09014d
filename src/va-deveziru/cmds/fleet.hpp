#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/args/fleet.hpp"
#include "va-deveziru/args/fleet_agent.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the fleet commands: hosts, agents and placements. None starts a
// server operation, so `--no-wait` changes nothing here.
namespace va_deveziru::cmds {

struct CommandEnv;

// `hosts`: checks the selector (a bad one is a usage error and nothing is
// sent), fetches every page of "/api/v1/hosts" with the selector, kind and
// sort as typed, and prints the host list.
output::ExitStatus hosts(HostsArgs args, const CommandEnv& env);

output::ExitStatus host_show(HostCommand::Show args, const CommandEnv& env);
output::ExitStatus host_label(HostCommand::Label args, const CommandEnv& env);
output::ExitStatus host_forget(HostCommand::Forget args, const CommandEnv& env);
output::ExitStatus host_owner(HostCommand::Owner args, const CommandEnv& env);

// `agents`: the filtered agent list, every page; `agents summary`: one
// request for the counts. A selector that does not parse sends nothing.
output::ExitStatus agents(AgentsArgs args, const CommandEnv& env);
output::ExitStatus agents_summary(AgentsCommand::Summary args, const CommandEnv& env);

// `placements`: one request, no paging.
output::ExitStatus placements(const CommandEnv& env);

// `agent ...`: finds the host's agent (of the kind given; the Elastic Agent
// for `diagnostics`), then runs the subcommand against it.
output::ExitStatus agent_show(AgentCommand::Show args, const CommandEnv& env);
output::ExitStatus agent_config(AgentCommand::Config args, const CommandEnv& env);
output::ExitStatus agent_pipeline(AgentCommand::Pipeline args, const CommandEnv& env);
output::ExitStatus agent_logs(AgentCommand::Logs args, const CommandEnv& env);
output::ExitStatus agent_events(AgentCommand::Events args, const CommandEnv& env);
output::ExitStatus agent_approve(AgentCommand::Approve args, const CommandEnv& env);
output::ExitStatus agent_quarantine(AgentCommand::Quarantine args, const CommandEnv& env);
output::ExitStatus agent_release(AgentCommand::Release args, const CommandEnv& env);
output::ExitStatus agent_action(AgentCommand::Action args, const CommandEnv& env);
output::ExitStatus agent_revoke_credential(AgentCommand::RevokeCredential args, const CommandEnv& env);
output::ExitStatus agent_forget(AgentCommand::Forget args, const CommandEnv& env);
// `agent diagnostics ...` work on the host's Elastic Agent.
output::ExitStatus agent_diagnostics_request(DiagnosticsCommand::Request args, const CommandEnv& env);
output::ExitStatus agent_diagnostics_list(DiagnosticsCommand::List args, const CommandEnv& env);
output::ExitStatus agent_diagnostics_download(DiagnosticsCommand::Download args, const CommandEnv& env);

// The label changes of `host label` as the "manual_labels" object: KEY=VALUE
// sets (split at the first "="), KEY- removes (null); a later key wins.
// Throws the usage error "expected KEY=VALUE or KEY-, got {}".
nlohmann::json label_changes(const std::vector<std::string>& labels);

// `releases`: the release pointer of each agent kind, one request.
output::ExitStatus releases(const CommandEnv& env);

}  // namespace va_deveziru::cmds
