/*
 * Runs the commands for service accounts, API tokens, trust anchors and network zones, each
 * against its own collection of the API. Listing hands `list` a path and a render function;
 * creating builds a JSON body, with null for optional texts left out, and for all but tokens
 * passes `create` a message that reads the reply. Service accounts, trust anchors and zones are
 * deleted through `remove`, which looks up a name or CIDR first. Tokens differ: creation splits
 * the secret from its explanation, and revocation takes the id as typed.
 */
#include "va-deveziru/cmds/admin_credentials.hpp"

#include <array>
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

// Only an option left out becomes null; one given as an empty text is sent as that text.
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

ExitStatus service_account_list(ServiceAccountCommand::List, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/service-accounts";
    return list(env, collection, render::service_accounts_list);
}

ExitStatus service_account_create(ServiceAccountCommand::Create c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/service-accounts";
    const json body{{"name", c.name},
                    {"description", text_or_null(c.description)},
                    {"owner", text_or_null(c.owner)}};
    // The name shown is the one typed; only the id is taken from the reply.
    return create(env, collection, body, [&](const json& reply) {
        return fill("created service account {} ({})", {c.name, output::cell(reply, "id")});
    });
}

ExitStatus service_account_delete(ServiceAccountCommand::Delete c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/service-accounts";
    return remove(env, collection, "name", c.account, "deleted service account " + c.account);
}

namespace {

// The secret goes alone to standard output, so a script can capture it; the
// explanation goes to standard error. The program never keeps it.
ExitStatus create_token(TokenCommand::Create c, const CommandEnv& env) {
    json owner = nullptr;
    // Looked up before the token is requested, so an unknown account throws and no token is made.
    // Without the option the owner stays null and is sent that way.
    if (c.service_account) owner = find_id(env, "/api/v1/service-accounts", "name", *c.service_account);
    json body{{"name", c.name}, {"service_account_id", std::move(owner)}, {"expires_at", text_or_null(c.expires)}};
    // With no roles given the member is left out altogether, neither null nor an empty list.
    if (!c.roles.empty()) body["roles"] = c.roles;
    // The client never repeats a POST under /api/v1/tokens: a lost reply must
    // not mint a second token.
    const api::Request request = api::Request(api::Method::Post, "/api/v1/tokens").json(body);
    // JSON mode prints the reply, secret included, and ends here; the split between the two output
    // streams below is for table mode.
    if (env.json) return print_reply_json(env, request, api::Reads::Result);
    static constexpr std::array<std::string_view, 3> token_members{"token", "name", "id"};
    const json reply = read_reply_record(env.client(), request, api::Reads::Result, {}, {token_members, {}});
    const output::Streams s = env.streams();
    const json& token = output::member(reply, "token");
    output::writeln_out(s, token.is_string() ? token.get_ref<const std::string&>() : std::string());
    // Name and id come from the reply and not from `c`, so the line describes the token as the
    // server reports it.
    output::err_line(s, fill("token {} ({}): shown once, store it now",
                             {line_cell(reply, "name"), line_cell(reply, "id")}));
    return 0;
}

}  // namespace

ExitStatus token_list(TokenCommand::List, const CommandEnv& env) {
    return list(env, "/api/v1/tokens", render::tokens_list);
}

ExitStatus token_create(TokenCommand::Create c, const CommandEnv& env) {
    return create_token(std::move(c), env);
}

ExitStatus token_revoke(TokenCommand::Revoke c, const CommandEnv& env) {
    // No look-up takes place, so a token's name is not turned into an id here. Encoding keeps a
    // "/" or "?" in the typed text from changing the path.
    api::delete_(env.client(), "/api/v1/tokens/" + api::encode_segment(c.id));
    return output::print_ok(env.streams(), nullptr, "revoked token " + c.id);
}

ExitStatus trust_anchor_list(TrustAnchorCommand::List, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/trust-anchors";
    return list(env, collection, render::trust_anchors_list);
}

// The file is read while the body is built, so before the POST. A relative `ca_file` is taken from
// the working directory; an absolute one replaces it, as joining std::filesystem paths does.
ExitStatus trust_anchor_create(TrustAnchorCommand::Create c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/trust-anchors";
    // The server judges the PEM; several certificates or none go as they are.
    const json body{{"name", c.name},
                    {"ca_pem", read_file_arg(env.cwd / c.ca_file)},
                    {"crl_url", text_or_null(c.crl_url)},
                    {"host_mapping", text_or_null(c.host_mapping)}};
    return create(env, collection, body, [&](const json& reply) {
        return fill("created trust anchor {} ({})", {c.name, output::cell(reply, "id")});
    });
}

ExitStatus trust_anchor_delete(TrustAnchorCommand::Delete c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/trust-anchors";
    // `c.id` may also be the anchor's name; the message repeats whichever was typed.
    return remove(env, collection, "name", c.id, "deleted trust anchor " + c.id);
}

ExitStatus zone_list(ZoneCommand::List, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/network-zones";
    return list(env, collection, render::zones_list);
}

ExitStatus zone_create(ZoneCommand::Create c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/network-zones";
    // The parsed labels form a map, which turns into a JSON object; with no labels that object is
    // empty, not null.
    const json body{{"cidr", c.cidr}, {"labels", parse_key_values(c.labels)}};
    // The server's form of the block, which may differ from the one typed.
    return create(env, collection, body, [](const json& reply) {
        return fill("created zone {} ({})", {output::cell(reply, "cidr"), output::cell(reply, "id")});
    });
}

ExitStatus zone_delete(ZoneCommand::Delete c, const CommandEnv& env) {
    constexpr std::string_view collection = "/api/v1/network-zones";
    return remove(env, collection, "cidr", c.id, "deleted zone " + c.id);
}

}  // namespace va_deveziru::cmds::admin
