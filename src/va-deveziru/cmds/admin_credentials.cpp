#include "va-deveziru/cmds/admin_credentials.hpp"

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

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

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

ExitStatus service_account(ServiceAccountCommand command, const CommandEnv& env) {
    using SA = ServiceAccountCommand;
    constexpr std::string_view collection = "/api/v1/service-accounts";
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SA::List>) {
                return list(env, collection, render::service_accounts_table);
            } else if constexpr (std::is_same_v<T, SA::Create>) {
                const json body{{"name", c.name},
                                {"description", text_or_null(c.description)},
                                {"owner", text_or_null(c.owner)}};
                return create(env, collection, body, [&](const json& reply) {
                    return fill("created service account {} ({})", {c.name, output::cell(reply, "id")});
                });
            } else {
                return remove(env, collection, "name", c.account, "deleted service account " + c.account);
            }
        },
        command.value);
}

namespace {

// The secret goes alone to standard output, so a script can capture it; the
// explanation goes to standard error. The program never keeps it.
ExitStatus create_token(TokenCommand::Create c, const CommandEnv& env) {
    json owner = nullptr;
    if (c.service_account) owner = find_id(env, "/api/v1/service-accounts", "name", *c.service_account);
    json body{{"name", c.name}, {"service_account_id", std::move(owner)}, {"expires_at", text_or_null(c.expires)}};
    if (!c.roles.empty()) body["roles"] = c.roles;
    // The client never repeats a POST under /api/v1/tokens: a lost reply must
    // not mint a second token.
    const json reply = api::post(env.client(), "/api/v1/tokens", std::move(body));
    const output::Streams s = env.streams();
    if (s.json) {
        output::print_json(s, reply);
        return 0;
    }
    const json& token = output::member(reply, "token");
    output::writeln_out(s, token.is_string() ? token.get_ref<const std::string&>() : std::string());
    output::err_line(s, fill("token {} ({}): shown once, store it now",
                             {output::one_line(output::cell(reply, "name")), output::one_line(output::cell(reply, "id"))}));
    return 0;
}

}  // namespace

ExitStatus token(TokenCommand command, const CommandEnv& env) {
    using TK = TokenCommand;
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TK::List>) {
                return list(env, "/api/v1/tokens", render::tokens_table);
            } else if constexpr (std::is_same_v<T, TK::Create>) {
                return create_token(std::move(c), env);
            } else {
                api::delete_(env.client(), "/api/v1/tokens/" + api::encode_segment(c.id));
                return output::print_ok(env.streams(), nullptr, "revoked token " + c.id);
            }
        },
        command.value);
}

ExitStatus trust_anchor(TrustAnchorCommand command, const CommandEnv& env) {
    using TA = TrustAnchorCommand;
    constexpr std::string_view collection = "/api/v1/trust-anchors";
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TA::List>) {
                return list(env, collection, render::trust_anchors_table);
            } else if constexpr (std::is_same_v<T, TA::Create>) {
                // The server judges the PEM; several certificates or none go as they are.
                const json body{{"name", c.name},
                                {"ca_pem", read_file_arg(env.cwd / c.ca_file)},
                                {"crl_url", text_or_null(c.crl_url)},
                                {"host_mapping", text_or_null(c.host_mapping)}};
                return create(env, collection, body, [&](const json& reply) {
                    return fill("created trust anchor {} ({})", {c.name, output::cell(reply, "id")});
                });
            } else {
                return remove(env, collection, "name", c.id, "deleted trust anchor " + c.id);
            }
        },
        command.value);
}

ExitStatus zone(ZoneCommand command, const CommandEnv& env) {
    using ZC = ZoneCommand;
    constexpr std::string_view collection = "/api/v1/network-zones";
    return std::visit(
        [&](auto& c) -> ExitStatus {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ZC::List>) {
                return list(env, collection, render::zones_table);
            } else if constexpr (std::is_same_v<T, ZC::Create>) {
                const json body{{"cidr", c.cidr}, {"labels", parse_key_values(c.labels)}};
                // The server's form of the block, which may differ from the one typed.
                return create(env, collection, body, [](const json& reply) {
                    return fill("created zone {} ({})", {output::cell(reply, "cidr"), output::cell(reply, "id")});
                });
            } else {
                return remove(env, collection, "cidr", c.id, "deleted zone " + c.id);
            }
        },
        command.value);
}

}  // namespace va_deveziru::cmds::admin
