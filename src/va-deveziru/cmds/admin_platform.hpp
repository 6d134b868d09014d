#pragma once

#include "va-deveziru/args/admin_platform.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the administration commands about the tenant and the
// platform: the audit trail and its sinks, the assistant's providers, the
// tenant's limits and the platform administrators' commands.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace admin {

// `audit events`: every page, filtered on the server; only the KIND/ID form
// of --object is checked here.
output::ExitStatus audit_events(AuditCommand::Events args, const CommandEnv& env);
// The `audit sink` commands address a sink by id alone.
output::ExitStatus audit_sink_list(AuditSinkCommand::List, const CommandEnv& env);
output::ExitStatus audit_sink_create(AuditSinkCommand::Create args, const CommandEnv& env);
output::ExitStatus audit_sink_update(AuditSinkCommand::Update args, const CommandEnv& env);
output::ExitStatus audit_sink_delete(AuditSinkCommand::Delete args, const CommandEnv& env);
output::ExitStatus assistant_providers_get(AssistantProvidersCommand::Get, const CommandEnv& env);
// The replacement carries the list's entity tag, so a change made meanwhile
// ends it with a 412.
output::ExitStatus assistant_providers_set(AssistantProvidersCommand::Set args, const CommandEnv& env);
output::ExitStatus tenant_show(TenantCommand::Show, const CommandEnv& env);
output::ExitStatus platform_tenant_list(PlatformTenantCommand::List, const CommandEnv& env);
output::ExitStatus platform_tenant_show(PlatformTenantCommand::Show args, const CommandEnv& env);
output::ExitStatus platform_tenant_update(PlatformTenantCommand::Update args, const CommandEnv& env);
output::ExitStatus platform_tenant_delete(PlatformTenantCommand::Delete args, const CommandEnv& env);
// An awaited import whose operation fails is an error: "catalog import
// failed: {}" with the operation's error detail.
output::ExitStatus platform_catalog_import(PlatformCatalogCommand::Import args, const CommandEnv& env);
output::ExitStatus platform_audit(PlatformCommand::Audit args, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
