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
output::ExitStatus service_account(ServiceAccountCommand command, const CommandEnv& env);
// `token list`, `create` (the secret alone on standard output, its
// explanation on standard error) and `revoke` (by id only).
output::ExitStatus token(TokenCommand command, const CommandEnv& env);
// `trust-anchor list`, `create` (the CA file read from the working
// directory) and `delete`.
output::ExitStatus trust_anchor(TrustAnchorCommand command, const CommandEnv& env);
// `zone list`, `create` (labels checked before anything is sent) and `delete`.
output::ExitStatus zone(ZoneCommand command, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
