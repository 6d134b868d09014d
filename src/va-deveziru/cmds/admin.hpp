#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/args/admin.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Handlers of the administration commands, the look-ups that turn the names
// people use into the ids the API addresses, and the list, create and delete
// steps those commands share.
namespace va_deveziru::cmds {

struct CommandEnv;

// `enrollment-token list`, `create` (the token alone on standard output, the
// install commands on standard error) and `revoke` (by name or id).
output::ExitStatus enrollment_token_list(EnrollmentTokenCommand::List, const CommandEnv& env);
output::ExitStatus enrollment_token_create(EnrollmentTokenCommand::Create args, const CommandEnv& env);
output::ExitStatus enrollment_token_revoke(EnrollmentTokenCommand::Revoke args, const CommandEnv& env);

namespace admin {

// Whether `text` is a UUID in one of its standard forms, digits of either
// case: 32 hexadecimal digits; 8-4-4-4-12 with hyphens; that between "{" and
// "}"; or that behind "urn:uuid:" (the prefix in any case). Surrounding
// blanks make it a name.
bool is_uuid(std::string_view text);

// Each look-up gives a UUID text back unchanged without a request, and
// otherwise finds the name in a list; a failed request throws its error.

// The "id" of the first item of one GET of `list_path` (first page only)
// whose `field` is the text `name`. Throws "no {name quoted} in {list_path}",
// also when that item's "id" is not a text.
std::string find_id(const CommandEnv& env, std::string_view list_path, std::string_view field,
                    std::string_view name);
// The platform tenant with that "slug", from every page of
// "/api/v1/platform/tenants?q={slug}". Throws "no tenant {slug quoted}".
std::string tenant_id(const CommandEnv& env, std::string_view slug);
// The team with that "slug", from every page of "/api/v1/teams" (filtered
// here, no query). Throws "no team {slug quoted}".
std::string team_id(const CommandEnv& env, std::string_view slug);
// The one member whose "subject", "email" or "display_name" equals `name`
// ignoring ASCII case, from every page of "/api/v1/users?q={name}"; its "id",
// or "" when it has none. Throws "no member {}" or "{} matches several
// members; give the id" (the name quoted).
std::string member_id(const CommandEnv& env, std::string_view name);
// `member_id` for a path: a member listed without an id is "no member {}"
// too, so no request ever goes to the collection itself.
std::string existing_member_id(const CommandEnv& env, std::string_view name);
// PATCHes the member's "disabled" and prints "disabled {name}" or
// "enabled {name}" (the name as typed), or the reply in JSON mode.
void set_member_enabled(const CommandEnv& env, std::string_view name, bool disabled);

// ---- The steps every administration group repeats ------------------------

using ListView = render::PagedList (*)(const output::Streams&);

// One GET of `collection` (no paging), read into the list `view` makes.
output::ExitStatus list(const CommandEnv& env, std::string_view collection, ListView view);
// POSTs `body` to `collection` and prints `message` of the reply (its text
// in table mode; the reply, or {"ok": true} for none, in JSON mode).
// `message` reads of the reply no more than its "id" and "cidr".
output::ExitStatus create(const CommandEnv& env, std::string_view collection, const nlohmann::json& body,
                          const std::function<std::string(const nlohmann::json& reply)>& message);
// Finds `argument` by `field` (`find_id`), DELETEs "{collection}/{id}" and
// prints `message` ({"ok": true} in JSON mode, whatever the server answered).
output::ExitStatus remove(const CommandEnv& env, std::string_view collection, std::string_view field,
                          std::string_view argument, std::string_view message);

}  // namespace admin

}  // namespace va_deveziru::cmds
