// The `agent` subcommands: each finds the host's agent first, then sends its
// requests below the agent's path.

#include <array>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/fleet_enroll.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/fleet_agent.hpp"

namespace va_deveziru::cmds {

using cv_core::text::fill;
using nlohmann::json;
using ExitStatus = output::ExitStatus;

namespace {

constexpr std::string_view default_bundle_name = "elastic-agent-diagnostics.zip";

// The host's agent and the path of its API object.
struct Target {
    json agent;
    std::string path;
};

// An agent without an id would make the path that of the whole collection,
// and `forget` would then DELETE it: refused before any other request.
Target find_agent(const CommandEnv& env, std::string_view host, std::optional<AgentKind> kind) {
    json agent = resolve_agent(env, host, kind);
    const json& id = output::member(agent, "id");
    if (!id.is_string() || id.get_ref<const std::string&>().empty())
        throw cv_core::Error(fill("the agent on host {} has no id", {host}));
    std::string path = api::agent_path(agent);
    return {std::move(agent), std::move(path)};
}

Target find_agent(const CommandEnv& env, const AgentRef& ref) { return find_agent(env, ref.host, ref.kind); }

Target find_elastic_agent(const CommandEnv& env, std::string_view host) {
    return find_agent(env, host, AgentKind::ElasticAgent);
}

// "{verb} {kind} agent on {host}" and the like, after a request whose reply
// says nothing worth showing.
ExitStatus agent_message(const CommandEnv& env, std::string_view tmpl, const Target& target, std::string_view host) {
    return output::print_message(env.streams(), fill(tmpl, {output::cell(target.agent, "kind"), host}));
}

json text_map(const std::map<std::string, std::string>& map) {
    json object = json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

// The name a bundle is saved under when no --out was given: the last
// component of the server's "file_name", so a name from the server never
// reaches outside the working directory or into a terminal.
std::filesystem::path bundle_name(const json& entry) {
    const json& name = output::member(entry, "file_name");
    if (!name.is_string()) return std::string(default_bundle_name);
    std::string_view text = name.get_ref<const std::string&>();
    if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
    const bool unsafe = text.empty() || text == "." || text == ".." || output::sanitize(text) != text ||
                        text.find_first_of("\t\n") != std::string_view::npos;
    return std::string(unsafe ? default_bundle_name : text);
}

}  // namespace

ExitStatus agent_diagnostics_download(DiagnosticsCommand::Download c, const CommandEnv& env) {
    const Target target = find_elastic_agent(env, c.host);
    // Of each request what names it and its bundle; only the first of the
    // action kept.
    static constexpr std::array<std::string_view, 2> members{"action_id", "file_name"};
    const std::vector<json> found = matching_items(
        env, target.path + "/diagnostics", render::Pages::one, members,
        [&](const json& item) {
            const json& id = output::member(item, "action_id");
            return id.is_string() && id == c.action;
        },
        1);
    if (found.empty()) throw cv_core::Error(fill("no diagnostics request {} on {}", {c.action, c.host}));
    const json* entry = &found.front();
    const std::filesystem::path file = env.cwd / (c.out ? *c.out : bundle_name(*entry));
    // Recorded as a secret delivery, the bundle may hold secrets: private to
    // the user from its first byte. A link planted at the name is replaced
    // by the file, never written through. Streamed to disk, a bundle of any
    // size is taken.
    const std::uint64_t size = api::download(
        env.client(), target.path + "/diagnostics/" + api::encode_segment(c.action) + "/bundle", file, 0600);
    // The file is written: the report must not fail on a name that is not
    // valid text.
    render::diagnostics_downloaded(env.streams(),
                                   json{{"file", cv_core::text::lossy_utf8(file.native())}, {"size", size}});
    return 0;
}

ExitStatus agent_diagnostics_request(DiagnosticsCommand::Request c, const CommandEnv& env) {
    const Target target = find_elastic_agent(env, c.host);
    json data = json::object();
    if (c.cpu) data["additional_metrics"] = json::array({"CPU"});
    static constexpr std::array<std::string_view, 1> requested_members{"id"};
    return print_reply_record(
        env,
        api::Request(api::Method::Post, target.path + "/actions")
            .json(json{{"data", std::move(data)}, {"type", "REQUEST_DIAGNOSTICS"}}),
        api::Reads::Result, {}, {requested_members, {}},
        [&](const output::Streams& s, const json& reply) { render::diagnostics_requested(s, reply, c.host); });
}

ExitStatus agent_diagnostics_list(DiagnosticsCommand::List c, const CommandEnv& env) {
    const Target target = find_elastic_agent(env, c.host);
    return print_reply(render::diagnostics_list(env.streams()), env, target.path + "/diagnostics");
}

ExitStatus agent_show(AgentCommand::Show c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    return print_record(env, t.path, {}, render::agent_reads, render::agent_show);
}
ExitStatus agent_config(AgentCommand::Config c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    const std::string_view which = c.served ? "served" : c.applied ? "applied" : "desired";
    return print_record(env, t.path + "/config?which=" + std::string(which),
                        {}, render::agent_config_reads, render::agent_config);
}
ExitStatus agent_pipeline(AgentCommand::Pipeline c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    const std::string path = api::with_query(t.path + "/pipeline", {{"which", std::move(c.which)},
                                                                     {"measure", std::move(c.measure)},
                                                                     {"minutes", std::to_string(c.minutes)}});
    return print_record(env, path, {}, render::agent_pipeline_view);
}
ExitStatus agent_logs(AgentCommand::Logs c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    // An Elastic Agent reports component and unit states, not log lines.
    if (const json& kind = output::member(t.agent, "kind"); kind == "elastic-agent") {
        return print_reply(render::agent_units_list(env.streams()), env, t.path + "/components");
    }
    std::optional<std::string> level;
    if (c.level) level = cv_core::text::to_upper(*c.level);
    return print_reply(render::agent_logs_list(env.streams()), env, api::with_query(t.path + "/logs", {{"level", level}}));
}
ExitStatus agent_events(AgentCommand::Events c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    return print_reply(render::agent_events_list(env.streams()), env, t.path + "/events");
}
ExitStatus agent_approve(AgentCommand::Approve c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    json labels = text_map(parse_key_values(c.labels));
    api::post_unread(env.client(), t.path + "/approve", json{{"labels", std::move(labels)}});
    return agent_message(env, "approved {} agent on {}", t, c.agent_ref.host);
}
ExitStatus agent_quarantine(AgentCommand::Quarantine c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    api::post_unread(env.client(), t.path + "/quarantine", json{{"reason", std::move(c.reason)}});
    return agent_message(env, "quarantined {} agent on {}", t, c.agent_ref.host);
}
ExitStatus agent_release(AgentCommand::Release c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    api::delete_(env.client(), t.path + "/quarantine");
    return agent_message(env, "released {} agent on {}", t, c.agent_ref.host);
}
ExitStatus agent_action(AgentCommand::Action c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    json data = text_map(parse_key_values(c.data));
    static constexpr std::array<std::string_view, 2> queued_members{"type", "id"};
    return print_reply_record(env,
                              api::Request(api::Method::Post, t.path + "/actions")
                                  .json(json{{"data", std::move(data)}, {"type", cv_core::text::to_upper(c.action)}}),
                              api::Reads::Result, {}, {queued_members, {}}, render::agent_action_queued);
}
ExitStatus agent_revoke_credential(AgentCommand::RevokeCredential c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    api::post_unread(env.client(), t.path + "/revoke-credential", json::object());
    return agent_message(env, "revoked the credential of the {} agent on {}", t, c.agent_ref.host);
}
ExitStatus agent_forget(AgentCommand::Forget c, const CommandEnv& env) {
    const Target t = find_agent(env, c.agent_ref);
    api::delete_(env.client(), t.path);
    return agent_message(env, "forgot the {} agent on {}", t, c.agent_ref.host);
}

}  // namespace va_deveziru::cmds
