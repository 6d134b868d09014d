#pragma once

#include "va-deveziru/args/admin_platform.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the administration commands about the tenant and the
// platform: the audit trail and its sinks, the assistant's providers, the
// tenant's limits and the platform administrators' commands.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace admin {

// `audit events` (every page, filtered on the server) and the `audit sink`
// commands, which address a sink by id alone.
output::ExitStatus audit(AuditCommand command, const CommandEnv& env);
// `assistant providers get` and `set`; the replacement carries the list's
// entity tag, so a change made meanwhile ends it with a 412.
output::ExitStatus assistant(AssistantCommand command, const CommandEnv& env);
// `tenant show`.
output::ExitStatus tenant(TenantCommand command, const CommandEnv& env);
// `platform tenant ...`, `platform catalog import` and `platform audit`.
// An awaited import whose operation fails is an error: "catalog import
// failed: {}" with the operation's error detail.
output::ExitStatus platform(PlatformCommand command, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
