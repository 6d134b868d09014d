#pragma once

#include "va-deveziru/args/admin_credentials.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the administration commands about credentials and network
// zones. Lists are one request; deletions find a name (a zone's CIDR) in the
// list first, unless an id was given.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace admin {

// `service-account list`, `create` and `delete`.
output::ExitStatus service_account_list(ServiceAccountCommand::List, const CommandEnv& env);
output::ExitStatus service_account_create(ServiceAccountCommand::Create args, const CommandEnv& env);
output::ExitStatus service_account_delete(ServiceAccountCommand::Delete args, const CommandEnv& env);
// `token list`, `create` (the secret alone on standard output, its
// explanation on standard error) and `revoke` (by id only).
output::ExitStatus token_list(TokenCommand::List, const CommandEnv& env);
output::ExitStatus token_create(TokenCommand::Create args, const CommandEnv& env);
output::ExitStatus token_revoke(TokenCommand::Revoke args, const CommandEnv& env);
// `trust-anchor list`, `create` (the CA file read from the working
// directory) and `delete`.
output::ExitStatus trust_anchor_list(TrustAnchorCommand::List, const CommandEnv& env);
output::ExitStatus trust_anchor_create(TrustAnchorCommand::Create args, const CommandEnv& env);
output::ExitStatus trust_anchor_delete(TrustAnchorCommand::Delete args, const CommandEnv& env);
// `zone list`, `create` (labels checked before anything is sent) and `delete`.
output::ExitStatus zone_list(ZoneCommand::List, const CommandEnv& env);
output::ExitStatus zone_create(ZoneCommand::Create args, const CommandEnv& env);
output::ExitStatus zone_delete(ZoneCommand::Delete args, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
