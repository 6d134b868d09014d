/*
 * Turns administration commands into HTTP calls on the server's /api/v1 paths and prints what
 * comes back. Reads go through the shared list, page and record printers; changes send a JSON file
 * or a bare request and confirm with one sentence. Two commands take several steps: replacing the
 * providers fetches the list's entity tag before its PUT, and a catalog import may wait for an
 * operation the server started. The small helpers at the top judge raw reply texts, so that a
 * reply body is parsed into a JSON value only when the cheaper reader cannot handle it.
 */
#include "va-deveziru/cmds/admin_platform.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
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

// Whether a reply body counts as no reply at all: empty, or not JSON.
bool no_reply(std::string_view body) { return body.empty() || !json::accept(body); }

// Whether a reply body is JSON's null.
bool null_reply(std::string_view body) {
    // Trims JSON whitespace at both ends before comparing. For " null\n" the first kept index is 1
    // and the last is 4, so 4 + 1 - 1 = 4 characters are compared. The npos test comes first
    // because a blank body has no start to cut from.
    const std::size_t from = body.find_first_not_of(" \t\r\n");
    return from != body.npos && body.substr(from, body.find_last_not_of(" \t\r\n") + 1 - from) == "null";
}

// Prints a reply as `output::print_ok` prints its value, no reply (see
// `no_reply`) counting as null; in JSON mode from its text.
ExitStatus print_reply_or_ok(const CommandEnv& env, std::string body, std::string_view text) {
    // The checks read the body before the last line moves it away. Text mode ends here whatever
    // the reply holds, since only its sentence is shown.
    if (!env.json || no_reply(body) || null_reply(body)) return output::print_ok(env.streams(), nullptr, text);
    return print_edited_json(env, std::move(body), {});
}

// How many elements the reply's "items" holds when it is a list; none
// for no reply.
std::size_t items_count(std::string_view body) {
    if (no_reply(body)) return 0;
    api::ListPageReader reader;
    std::optional<std::string_view> items;
    std::size_t count = 0;
    // Counts the elements from the reply's text without building them; the callback is empty
    // because only the count matters. An object without "items" leaves the count at 0. When the
    // reader fails on the reply or refuses the list, the code below parses the whole body instead.
    if (reader.member_text(body, "items", items) &&
        (!items || reader.member_texts(
                       *items, true, [](std::size_t, std::string_view, std::string_view) {}, &count) !=
                       api::ListPageReader::Members::refused))
        return count;
    const json reply = api::parse_body(body);
    const json& listed = output::member(reply, "items");
    return listed.is_array() ? listed.size() : 0;
}

// Whether a reply names an operation to wait for: an object whose "id" is
// a text.
bool operation_named(std::string_view body) {
    if (no_reply(body)) return false;
    api::ListPageReader reader;
    std::optional<std::string_view> id;
    // The reader could not take the reply, so the parsed value decides by the same rule: "id" must
    // be a string.
    if (!reader.member_text(body, "id", id)) return output::member(api::parse_body(body), "id").is_string();
    // The text is raw JSON, so an opening quote marks a string: "op1" in quotes passes, 17 does
    // not. The min turns npos into the view's size, which makes substr return an empty view
    // instead of throwing.
    return id && id->substr(std::min(id->find_first_not_of(" \t\r\n"), id->size())).starts_with('"');
}

// Every page of an audit trail into its table.
ExitStatus audit_trail(const CommandEnv& env, std::string_view path, const api::QueryPairs& filter) {
    return print_pages(render::audit_events_list(env.streams()), env, api::with_query(path, filter));
}

}  // namespace

ExitStatus audit_events(AuditCommand::Events c, const CommandEnv& env) {
    std::optional<std::string> kind, id;
    if (c.object) {
        // Splits at the first slash, so later ones stay in the id: "team/a/b" gives kind "team"
        // and id "a/b". Either half may be empty. Without --object both filters stay unset.
        const std::size_t slash = c.object->find('/');
        if (slash == std::string::npos) throw cv_core::UsageError("--object is KIND/ID");
        kind = c.object->substr(0, slash);
        id = c.object->substr(slash + 1);
    }
    return audit_trail(env, "/api/v1/audit/events",
                        {{"object_kind", std::move(kind)},
                         {"object_id", std::move(id)},
                         {"actor_id", std::move(c.actor)},
                         {"since", std::move(c.since)},
                         {"action", std::move(c.action)}});
}

namespace {

constexpr std::string_view sinks_path = "/api/v1/audit/sinks";

std::string sink_path(std::string_view id) { return fill("{}/{}", {sinks_path, api::encode_segment(id)}); }

// What the line of a sink made reads of the reply.
constexpr std::array<std::string_view, 1> sink_id_member{"id"};

}  // namespace

ExitStatus audit_sink_list(AuditSinkCommand::List, const CommandEnv& env) {
    return list(env, sinks_path, render::audit_sinks_list);
}

ExitStatus audit_sink_create(AuditSinkCommand::Create c, const CommandEnv& env) {
    // The path operator lets an absolute file name replace the working directory, while a relative
    // one is taken from it.
    return print_reply_ok(
        env, api::Request(api::Method::Post, std::string(sinks_path)).json(read_json_file(env.cwd / c.file)),
        {sink_id_member, {}}, [](const json& reply) { return "created audit sink " + output::cell(reply, "id"); });
}

ExitStatus audit_sink_update(AuditSinkCommand::Update c, const CommandEnv& env) {
    json body = read_json_file(env.cwd / c.file);
    // The sentence is built from the id as the user gave it, so nothing needs to be read from the
    // reply. The lambda refers to the argument, which lives until this call returns.
    return print_reply_ok(env, api::Request(api::Method::Patch, sink_path(c.id)).json(body), no_members,
                          [&](const json&) { return "updated audit sink " + c.id; });
}

ExitStatus audit_sink_delete(AuditSinkCommand::Delete c, const CommandEnv& env) {
    api::delete_(env.client(), sink_path(c.id));
    return output::print_ok(env.streams(), nullptr, "deleted audit sink " + c.id);
}

namespace {

constexpr std::string_view providers_path = "/api/v1/assistant/providers";

ExitStatus set_providers(const std::filesystem::path& file, const CommandEnv& env) {
    json value = read_json_file(env.cwd / file);
    // The file may hold either the bare list or the whole object. A bare [a, b] is sent as
    // {"items": [a, b]}; any other value goes out as it stands.
    if (value.is_array()) value = json{{"items", std::move(value)}};
    // Of the current list only its version: gone before the reply comes.
    std::optional<std::string> etag =
        api::send_checked(env.client(), api::Request(api::Method::Get, std::string(providers_path))).header("etag");
    api::Request put = api::Request(api::Method::Put, std::string(providers_path)).json(value);
    // The PUT is conditional only when the GET's reply had an etag header; without one it is sent
    // with no condition.
    if (etag) put.header("if-match", std::move(*etag));
    std::string reply = api::send_checked(env.client(), std::move(put)).body;
    // Must run before the reply is moved into the next call. JSON mode shows the reply rather than
    // the sentence, so it skips the counting.
    const std::size_t count = env.json ? 0 : items_count(reply);
    return print_reply_or_ok(env, std::move(reply), fill("set {} provider(s)", {std::to_string(count)}));
}

constexpr std::string_view tenants_path = "/api/v1/platform/tenants";

std::string platform_tenant_path(const CommandEnv& env, std::string_view tenant) {
    // The tenant argument is resolved by tenant_id first, and it is the result that is encoded
    // into the path.
    return fill("{}/{}", {tenants_path, api::encode_segment(tenant_id(env, tenant))});
}

}  // namespace

ExitStatus platform_tenant_list(PlatformTenantCommand::List, const CommandEnv& env) {
    return print_pages(render::tenants_list(env.streams()), env, tenants_path);
}

ExitStatus platform_tenant_show(PlatformTenantCommand::Show c, const CommandEnv& env) {
    return print_record(env, platform_tenant_path(env, c.tenant), {}, render::object_reads, render::object_detail);
}

ExitStatus platform_tenant_update(PlatformTenantCommand::Update c, const CommandEnv& env) {
    const std::string path = platform_tenant_path(env, c.tenant);
    // The path holds the resolved id, while the sentence repeats the tenant as the user typed it.
    return print_reply_ok(env, api::Request(api::Method::Patch, path).json(read_json_file(env.cwd / c.file)),
                          no_members, [&](const json&) { return "updated tenant " + c.tenant; });
}

ExitStatus platform_tenant_delete(PlatformTenantCommand::Delete c, const CommandEnv& env) {
    // Deleting a tenant runs on; its reply is shown, not awaited.
    return print_reply_ok(env, api::Request(api::Method::Delete, platform_tenant_path(env, c.tenant)), no_members,
                          [&](const json&) { return "deleting tenant " + c.tenant; });
}

ExitStatus platform_catalog_import(PlatformCatalogCommand::Import c, const CommandEnv& env) {
    const std::filesystem::path path = env.cwd / c.file;
    std::string bundle;
    try {
        bundle = cv_core::fs::read_file(path);
    } catch (const cv_core::Error& e) {
        // Rethrown with the path attached, so the message tells which file could not be read.
        throw cv_core::fs::path_error(path, e.message());
    }
    api::Request request(api::Method::Post, "/api/v1/platform/catalog/bundles");
    request.header("content-type", "application/octet-stream");
    // The bundle is sent as raw bytes, so the body and its content type are set directly instead
    // of through json().
    request.body = std::move(bundle);
    api::Response response = api::send_checked(env.client(), std::move(request));
    const std::string done = "imported " + path.string();
    // Waits only if the server answered 202, the user did not ask to skip waiting, and the reply
    // has an id to follow. In every other case the reply is printed as it came.
    if (response.status == 202 && !env.no_wait && operation_named(response.body)) {
        // Of the operation over its state: a text at most.
        static constexpr std::array<std::string_view, 1> state_member{"state"};
        // Bit i of a mask stands for member i, so parts = 1 selects "state", the only member.
        static constexpr render::RecordReads state_reads{state_member, {.cells = 0, .parts = 1, .within = {}}};
        const RecordAndText operation = wait_operation(env, std::move(response.body), state_reads, true);
        // A bundle the server refused is not imported: say so, not "imported".
        if (output::member(operation.record, "state") == "failed")
            throw cv_core::Error("catalog import failed: " + operation_error(operation.body));
        // JSON mode prints the operation as it stood after the wait, not the first 202 reply.
        if (env.json) return print_held_json(env, *operation.text);
        return output::print_ok(env.streams(), nullptr, done);
    }
    // The body is still whole here: the branch that moves it away either returns or throws.
    return print_reply_or_ok(env, std::move(response.body), done);
}

ExitStatus assistant_providers_get(AssistantProvidersCommand::Get, const CommandEnv& env) {
    return list(env, providers_path, render::providers_list);
}

ExitStatus assistant_providers_set(AssistantProvidersCommand::Set c, const CommandEnv& env) {
    return set_providers(c.file, env);
}

ExitStatus tenant_show(TenantCommand::Show, const CommandEnv& env) {
    return print_record(env, "/api/v1/tenant", "slug", render::tenant_view);
}

ExitStatus platform_audit(PlatformCommand::Audit c, const CommandEnv& env) {
    std::optional<std::string> tenant;
    // A tenant is resolved only when one is given; otherwise the tenant filter stays unset.
    if (c.tenant) tenant = tenant_id(env, *c.tenant);
    return audit_trail(env, "/api/v1/platform/audit/events",
                       {{"tenant_id", std::move(tenant)}, {"action", std::move(c.action)}});
}

}  // namespace va_deveziru::cmds::admin
