#pragma once

#include "va-deveziru/args/admin_members.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the administration commands about people: members, teams and
// role bindings. Teams and members are named as people know them and
// resolved to ids before anything is changed.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace admin {

output::ExitStatus user_list(UserCommand::List, const CommandEnv& env);
output::ExitStatus user_add(UserCommand::Add args, const CommandEnv& env);
output::ExitStatus user_disable(UserCommand::Disable args, const CommandEnv& env);
output::ExitStatus user_enable(UserCommand::Enable args, const CommandEnv& env);
output::ExitStatus team_list(TeamCommand::List, const CommandEnv& env);
output::ExitStatus team_show(TeamCommand::Show args, const CommandEnv& env);
output::ExitStatus team_create(TeamCommand::Create args, const CommandEnv& env);
output::ExitStatus team_update(TeamCommand::Update args, const CommandEnv& env);
output::ExitStatus team_delete(TeamCommand::Delete args, const CommandEnv& env);
output::ExitStatus team_member_add(TeamMemberCommand::Add args, const CommandEnv& env);
output::ExitStatus team_member_remove(TeamMemberCommand::Remove args, const CommandEnv& env);
// `role-binding list`, `create`, `review` and `delete`. Create checks its
// subject before any request and its scope after the subject's look-up;
// both are usage errors.
output::ExitStatus role_binding_list(RoleBindingCommand::List args, const CommandEnv& env);
output::ExitStatus role_binding_create(RoleBindingCommand::Create args, const CommandEnv& env);
output::ExitStatus role_binding_review(RoleBindingCommand::Review args, const CommandEnv& env);
output::ExitStatus role_binding_delete(RoleBindingCommand::Delete args, const CommandEnv& env);

}  // namespace admin

}  // namespace va_deveziru::cmds
