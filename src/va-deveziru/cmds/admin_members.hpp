#pragma once

#include "va-deveziru/args/admin_members.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the administration commands about people: members, teams and
// role bindings. Teams and members are named as people know them and
// resolved to ids before anything is changed.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace admin {

// `user list`, `add`, `disable` and `enable`.
output::ExitStatus user(UserCommand command, const CommandEnv& env);
// `team list`, `show`, `create`, `update`, `delete`, `member add` and `member remove`.
output::ExitStatus team(TeamCommand command, const CommandEnv& env);
// `role-binding list`, `create`, `review` and `delete`. Create checks its
// subject before any request and its scope after the subject's look-up;
// both are usage errors.
output::ExitStatus role_binding(RoleBindingCommand command, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
