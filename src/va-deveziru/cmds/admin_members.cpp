/*
 * Runs the commands for members, teams, team membership and role bindings. Team and member names
 * are first turned into ids by `team_id` and `existing_member_id`, which throw when nothing
 * matches, and only then is the change sent with the id in its path or body. Role bindings
 * themselves are reviewed and deleted by the id as typed, without a look-up. The user and team
 * lists are read page by page, the role binding list from one reply. Confirmation lines repeat
 * what was typed and take at most an id from the reply.
 */
#include "va-deveziru/cmds/admin_members.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/admin.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/admin.hpp"

namespace va_deveziru::cmds::admin {

using nlohmann::json;
using cv_core::text::fill;
using output::ExitStatus;

namespace {

constexpr std::string_view teams_path = "/api/v1/teams";

// What the lines of a user or role binding made read of the reply.
constexpr std::array<std::string_view, 1> made_id_member{"id"};

// "/api/v1/teams/{team}/members/{member}", both looked up first.
std::string team_member_path(const CommandEnv& env, std::string_view team, std::string_view user) {
    // The local variable hides the function of the same name from its own initializer on, so the
    // call needs `admin::` in front.
    const std::string team_id = admin::team_id(env, team);
    // `member_id` could give an empty id, and the path would then end in "/members/" and name no
    // member; this variant throws instead.
    const std::string member_id = existing_member_id(env, user);
    return fill("{}/{}/members/{}", {teams_path, api::encode_segment(team_id), api::encode_segment(member_id)});
}

// An empty option clears the value on the server.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

ExitStatus user_list(UserCommand::List, const CommandEnv& env) {
    return print_pages(render::users_list(env.streams()), env, "/api/v1/users");
}

ExitStatus user_add(UserCommand::Add c, const CommandEnv& env) {
    return print_reply_ok(env, api::Request(api::Method::Post, "/api/v1/users").json(json{{"username", c.username}}),
                          {made_id_member, {}}, [&](const json& reply) {
                              return fill("added {} ({})", {c.username, output::cell(reply, "id")});
                          });
}

ExitStatus user_disable(UserCommand::Disable c, const CommandEnv& env) {
    // A failed look-up leaves by exception, so the return below is reached only when the member
    // was found.
    set_member_enabled(env, c.user, true);
    return 0;
}

ExitStatus user_enable(UserCommand::Enable c, const CommandEnv& env) {
    set_member_enabled(env, c.user, false);
    return 0;
}

namespace {

// For UUID text this makes no request; for a slug the team list is searched first, and an unknown
// slug throws before the caller sends anything.
std::string team_path(const CommandEnv& env, std::string_view team) {
    return std::string(teams_path) + "/" + api::encode_segment(team_id(env, team));
}

}  // namespace

ExitStatus team_list(TeamCommand::List, const CommandEnv& env) {
    return print_pages(render::teams_list(env.streams()), env, teams_path);
}

ExitStatus team_show(TeamCommand::Show c, const CommandEnv& env) {
    return print_record(env, team_path(env, c.team), {}, render::team_view);
}

ExitStatus team_create(TeamCommand::Create c, const CommandEnv& env) {
    // The display name falls back to the slug: with the slug "ops" alone, "display_name" is "ops"
    // and "external_id" is null.
    const json body{{"slug", c.slug},
                    {"display_name", c.display_name.value_or(c.slug)},
                    {"external_id", c.external_id ? json(*c.external_id) : json(nullptr)}};
    return print_reply_ok(env, api::Request(api::Method::Post, std::string(teams_path)).json(body), no_members,
                          [&](const json&) { return "created team " + c.slug; });
}

ExitStatus team_update(TeamCommand::Update c, const CommandEnv& env) {
    const std::string path = team_path(env, c.team);
    // A default-made json is null, so the object is made explicitly: with neither option given the
    // body is {} and not null.
    json body = json::object();
    if (c.display_name) body["display_name"] = *c.display_name;
    // Three cases reach the server differently: an option left out is not in the body, an empty
    // one is sent as null to clear the value, and any other is sent as its text.
    if (c.external_id) body["external_id"] = text_or_null(*c.external_id);
    return print_reply_ok(env, api::Request(api::Method::Patch, path).json(body), no_members,
                          [&](const json&) { return "updated team " + c.team; });
}

ExitStatus team_delete(TeamCommand::Delete c, const CommandEnv& env) {
    api::delete_(env.client(), team_path(env, c.team));
    return output::print_ok(env.streams(), nullptr, "deleted team " + c.team);
}

ExitStatus team_member_add(TeamMemberCommand::Add c, const CommandEnv& env) {
    // The path alone names both team and member, so the PUT carries just an empty object.
    const std::string path = team_member_path(env, c.team, c.user);
    // The reply is not read: only its status counts.
    api::send_checked(env.client(), api::Request(api::Method::Put, path).json(json::object()));
    return output::print_ok(env.streams(), nullptr, fill("added {} to {}", {c.user, c.team}));
}

ExitStatus team_member_remove(TeamMemberCommand::Remove c, const CommandEnv& env) {
    // Resolved just as in `team_member_add`, so the DELETE goes to the same path the PUT used.
    const std::string path = team_member_path(env, c.team, c.user);
    api::delete_(env.client(), path);
    return output::print_ok(env.streams(), nullptr, fill("removed {} from {}", {c.user, c.team}));
}

ExitStatus role_binding_create(RoleBindingCommand::Create c, const CommandEnv& env) {
    if (!c.user && !c.team) throw cv_core::UsageError("give --user or --team");
    // If both options are set, the user is taken. The same flag picks the look-up and
    // "subject_kind", which keeps kind and id in step, and the check above makes `*c.team` valid
    // whenever there is no user.
    const bool user = c.user.has_value();
    const std::string subject_id = user ? existing_member_id(env, *c.user) : team_id(env, *c.team);

    // Exactly one scope is sent, the first that is set in the order tenant, owner, selector. The
    // doubled braces make an object, because nlohmann reads a list of pairs that start with a
    // string as members: owner "ops" gives {"owner": "ops"}.
    json scope;
    if (c.tenant) {
        scope = {{"tenant", true}};
    } else if (c.owner) {
        // The owner goes as typed; it is not turned into a team id.
        scope = {{"owner", *c.owner}};
    } else if (c.selector) {
        // The selector is parsed on this side and sent in its JSON form, not as the text typed.
        scope = {{"selector", cv_core::selector::to_json(parse_selector_arg(*c.selector))}};
    } else {
        throw cv_core::UsageError("give one of --tenant, --owner TEAM or --selector S");
    }
    const json body{{"subject_kind", user ? "user" : "team"},
                    {"subject_id", subject_id},
                    {"role", c.role},
                    {"scope", std::move(scope)},
                    {"expires_at", c.expires ? json(*c.expires) : json(nullptr)},
                    {"review_due", c.review_due ? json(*c.review_due) : json(nullptr)}};
    return print_reply_ok(env, api::Request(api::Method::Post, "/api/v1/role-bindings").json(body),
                          {made_id_member, {}},
                          [](const json& reply) { return "created role binding " + output::cell(reply, "id"); });
}

ExitStatus role_binding_list(RoleBindingCommand::List c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/role-bindings";
    const output::Streams s = env.streams();
    // The server does the filtering by the query; nothing is dropped from the list here.
    const std::string path = c.due ? std::string(collection) + "?due=true" : std::string(collection);
    return print_reply(render::role_bindings_list(s), env, path);
}

ExitStatus role_binding_review(RoleBindingCommand::Review c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/role-bindings";
    // "review_due" is in every review, so leaving out the next date sends null for it.
    json body{{"review_due", c.next ? json(*c.next) : json(nullptr)}};
    // `no_expiry` wins over `expires` and sends null. With neither, "expires_at" is left out of
    // the body, unlike "review_due" above.
    if (c.no_expiry) body["expires_at"] = nullptr;
    else if (c.expires) body["expires_at"] = *c.expires;
    const std::string path = fill("{}/{}/review", {collection, api::encode_segment(c.id)});
    return print_reply_ok(env, api::Request(api::Method::Post, path).json(body), no_members,
                          [&](const json&) { return "reviewed role binding " + c.id; });
}

ExitStatus role_binding_delete(RoleBindingCommand::Delete c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/role-bindings";
    const output::Streams s = env.streams();
    // The typed id goes into the path without a look-up, so whether such a binding exists is for
    // the server to tell.
    api::delete_(env.client(), std::string(collection) + "/" + api::encode_segment(c.id));
    return output::print_ok(s, nullptr, "deleted role binding " + c.id);
}

}  // namespace va_deveziru::cmds::admin
