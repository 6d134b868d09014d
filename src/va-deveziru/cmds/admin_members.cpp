#include "va-deveziru/cmds/admin_members.hpp"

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
#include "va-deveziru/views/admin.hpp"

namespace va_deveziru::cmds::admin {

using nlohmann::json;
using cv_core::text::fill;
using output::ExitStatus;

namespace {

constexpr std::string_view teams_path = "/api/v1/teams";

// "/api/v1/teams/{team}/members/{member}", both looked up first.
std::string team_member_path(const CommandEnv& env, std::string_view team, std::string_view user) {
    const std::string team_id = admin::team_id(env, team);
    const std::string member_id = existing_member_id(env, user);
    return fill("{}/{}/members/{}", {teams_path, api::encode_segment(team_id), api::encode_segment(member_id)});
}

// An empty option clears the value on the server.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

ExitStatus user(UserCommand command, const CommandEnv& env) {
    using U = UserCommand;
    const output::Streams s = env.streams();
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, U::List>) {
                render::users_table(s, api::get_all(env.client(), "/api/v1/users"));
                return 0;
            } else if constexpr (std::is_same_v<T, U::Add>) {
                const json reply = api::post(env.client(), "/api/v1/users", json{{"username", c.username}});
                return output::print_ok(s, reply, fill("added {} ({})", {c.username, output::cell(reply, "id")}));
            } else {
                set_member_enabled(env, c.user, std::is_same_v<T, U::Disable>);
                return 0;
            }
        },
        command.value);
}

ExitStatus team(TeamCommand command, const CommandEnv& env) {
    using TC = TeamCommand;
    const output::Streams s = env.streams();
    const auto team_path = [&](std::string_view team) {
        return std::string(teams_path) + "/" + api::encode_segment(team_id(env, team));
    };
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TC::List>) {
                render::teams_table(s, api::get_all(env.client(), teams_path));
                return 0;
            } else if constexpr (std::is_same_v<T, TC::Show>) {
                render::team_detail(s, api::get(env.client(), team_path(c.team)));
                return 0;
            } else if constexpr (std::is_same_v<T, TC::Create>) {
                const json body{{"slug", c.slug},
                                {"display_name", c.display_name.value_or(c.slug)},
                                {"external_id", c.external_id ? json(*c.external_id) : json(nullptr)}};
                const json reply = api::post(env.client(), teams_path, body);
                return output::print_ok(s, reply, "created team " + c.slug);
            } else if constexpr (std::is_same_v<T, TC::Update>) {
                const std::string path = team_path(c.team);
                json body = json::object();
                if (c.display_name) body["display_name"] = *c.display_name;
                if (c.external_id) body["external_id"] = text_or_null(*c.external_id);
                const json reply = api::patch(env.client(), path, std::move(body));
                return output::print_ok(s, reply, "updated team " + c.team);
            } else if constexpr (std::is_same_v<T, TC::Delete>) {
                api::delete_(env.client(), team_path(c.team));
                return output::print_ok(s, nullptr, "deleted team " + c.team);
            } else {
                return std::visit(
                    [&](auto& m) -> ExitStatus {
                        using M = std::decay_t<decltype(m)>;
                        const std::string path = team_member_path(env, m.team, m.user);
                        if constexpr (std::is_same_v<M, TeamMemberCommand::Add>) {
                            api::request_json(env.client(),
                                              api::Request(api::Method::Put, path).json(json::object()));
                            return output::print_ok(s, nullptr, fill("added {} to {}", {m.user, m.team}));
                        } else {
                            api::delete_(env.client(), path);
                            return output::print_ok(s, nullptr, fill("removed {} from {}", {m.user, m.team}));
                        }
                    },
                    c.command.value);
            }
        },
        command.value);
}

namespace {

ExitStatus create_role_binding(RoleBindingCommand::Create c, const CommandEnv& env) {
    if (!c.user && !c.team) throw cv_core::UsageError("give --user or --team");
    const bool user = c.user.has_value();
    const std::string subject_id = user ? existing_member_id(env, *c.user) : team_id(env, *c.team);

    json scope;
    if (c.tenant) {
        scope = {{"tenant", true}};
    } else if (c.owner) {
        scope = {{"owner", *c.owner}};
    } else if (c.selector) {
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
    const json reply = api::post(env.client(), "/api/v1/role-bindings", body);
    return output::print_ok(env.streams(), reply, "created role binding " + output::cell(reply, "id"));
}

}  // namespace

ExitStatus role_binding(RoleBindingCommand command, const CommandEnv& env) {
    using RB = RoleBindingCommand;
    constexpr std::string_view collection = "/api/v1/role-bindings";
    const output::Streams s = env.streams();
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RB::List>) {
                const std::string path = c.due ? std::string(collection) + "?due=true" : std::string(collection);
                render::role_bindings_table(s, api::get(env.client(), path));
                return 0;
            } else if constexpr (std::is_same_v<T, RB::Create>) {
                return create_role_binding(std::move(c), env);
            } else if constexpr (std::is_same_v<T, RB::Review>) {
                json body{{"review_due", c.next ? json(*c.next) : json(nullptr)}};
                if (c.no_expiry) body["expires_at"] = nullptr;
                else if (c.expires) body["expires_at"] = *c.expires;
                const std::string path = fill("{}/{}/review", {collection, api::encode_segment(c.id)});
                const json reply = api::post(env.client(), path, std::move(body));
                return output::print_ok(s, reply, "reviewed role binding " + c.id);
            } else {
                api::delete_(env.client(), std::string(collection) + "/" + api::encode_segment(c.id));
                return output::print_ok(s, nullptr, "deleted role binding " + c.id);
            }
        },
        command.value);
}

}  // namespace va_deveziru::cmds::admin
