/*
 * Builds JSON payloads from the working copy's overlay, posts each to one of the server's preview
 * endpoints and prints the reply. The render and explain commands first resolve a target with a
 * GET on the host, so an ambiguous or agentless host fails as a usage error before anything is
 * posted. Replies go through the shared readers, which check the reply, and in table output the
 * lists are walked from the reply's text. The validate and render commands derive exit status 0 or
 * 3 from the reply, while explain and impact return what the shared printers give.
 */
#include "va-deveziru/cmds/preview.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/preview.hpp"

namespace va_deveziru {

namespace {

// A POST of `payload` to `path`.
api::Request preview_post(std::string path, const nlohmann::json& payload) {
    return api::Request(api::Method::Post, std::move(path)).json(payload);
}

}  // namespace

using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;
using output::member;

namespace {

// Without a working copy the result is an empty object, so both keys are absent rather than null.
// With `base_only` the revision is still sent, but `changes` is an empty array.
json payload_of(const std::optional<WorkCopy>& wc, bool base_only) {
    if (!wc) return json::object();
    json changes = json::array();
    if (!base_only) {
        for (json& change : cmds::overlay_file_entries(workcopy::overlay(*wc))) changes.push_back(std::move(change));
    }
    return {{"base_revision", wc->base.revision}, {"changes", std::move(changes)}};
}

// Whether anything is there to examine; an error counts as nothing.
bool exists_under(const std::filesystem::path& root, const std::string& path) {
    // The `error_code` overload reports failure without throwing, so a path that cannot be
    // examined ends as the caller's usage error. Symbolic links are followed, so one whose target
    // is gone counts as absent.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(root / path, ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace

namespace preview {

json overlay_payload(const cmds::CommandEnv& env, bool base_only) {
    return payload_of(workcopy::find(env.cwd), base_only);
}

// Gives one of two shapes: `agent_id` alone when the choice comes down to a single agent, else
// `host`, `agent_kind` and `agent_version`.
json render_target(const cmds::CommandEnv& env, std::string_view host, std::optional<AgentKind> kind,
                   const std::optional<std::string>& version) {
    // The host's agents and its name, whole.
    static constexpr std::array<std::string_view, 2> host_members{"agents", "name"};
    const json reply = cmds::read_record(env, "/api/v1/hosts/" + api::encode_segment(host), {}, {host_members, {}});
    // An `agents` value that is not an array is treated as an empty list. `list` refers into
    // `reply` or to `none`, so both must stay alive while it and `only` are used.
    const json& agents = member(reply, "agents");
    const json none = json::array();
    const json& list = agents.is_array() ? agents : none;

    std::string kind_name;
    if (kind) {
        kind_name = std::string(word(*kind));
    } else {
        // The set folds repeats: three agents of one kind leave one entry and settle the kind,
        // while two different kinds need --kind.
        std::set<std::string> kinds;
        for (const json& agent : list)
            if (const std::string* k = cmds::text_member(agent, "kind")) kinds.insert(*k);
        if (kinds.empty()) throw UsageError(fill("host {} has no agents; give --kind", {host}));
        if (kinds.size() > 1) throw UsageError(fill("host {} has several agent kinds; give --kind", {host}));
        kind_name = *kinds.begin();
    }

    // `only` ends at the last match, so it identifies the agent just when `matching` is 1.
    const json* only = nullptr;
    std::size_t matching = 0;
    for (const json& agent : list) {
        const std::string* k = cmds::text_member(agent, "kind");
        if (!k || *k != kind_name) continue;
        ++matching;
        only = &agent;
    }
    // A given version rules out the id form even for a single match. With no version, two agents
    // of the kind, or none after an explicit --kind, fall through to the host form with a null
    // `agent_version`.
    if (!version && matching == 1) return {{"agent_id", member(*only, "id")}};
    return {{"host", member(reply, "name")},
            {"agent_kind", kind_name},
            {"agent_version", version ? json(*version) : json(nullptr)}};
}

}  // namespace preview

namespace cmds {

output::ExitStatus validate(ValidateArgs args, const CommandEnv& env) {
    const std::optional<WorkCopy> wc = workcopy::find(env.cwd);
    json payload = payload_of(wc, false);

    std::set<std::string> selection;
    if (!wc && !args.paths.empty()) throw UsageError("paths need a working copy");
    if (wc) {
        // Every path is converted before any is tested for existence, and paths that convert to
        // the same text are kept once.
        for (const std::string& path : args.paths) selection.insert(workcopy::relative_path(*wc, env.cwd, path));
        for (const std::string& path : selection) {
            if (!exists_under(wc->root, path))
                throw UsageError(fill("{} does not exist in the working copy", {path}));
        }
    }

    // PATHS only filter the report; the server always checks the whole overlay.
    payload["levels"] = {"syntax", "spec", "schema"};
    const cmds::RecordAndText read = cmds::read_reply_and_text(env, preview_post("/api/v1/preview/validate", payload),
                                                               api::Reads::Result, {}, render::validation_reads);
    // Just the JSON boolean true passes; a number 1 or the text "true" compares unequal and leads
    // to exit status 3.
    const bool passed = member(read.record, "ok") == true;
    // Held text exists in JSON mode alone and is printed whole, without the selection. The exit
    // status ignores the selection too, so a failure outside the chosen paths still gives 3.
    if (read.text) {
        cmds::print_held_json(env, *read.text);
    } else {
        cmds::write_record_lists(env.streams(), read.record, read.body,
                                 [&](output::TextOut& out, const json& reply, const render::RecordLists& lists) {
                                     render::validation_report(
                                         out, reply, lists,
                                         [&](std::string_view path) { return path_selected(path, selection); }, passed);
                                 });
    }
    return passed ? 0 : 3;
}

output::ExitStatus render(RenderArgs args, const CommandEnv& env) {
    json payload = preview::overlay_payload(env, args.base);
    payload["target"] = preview::render_target(env, args.host, args.kind, args.version);
    // The body is kept in both output modes because the findings are read from it again below.
    const cmds::RecordAndText read = cmds::read_reply_and_body(
        env.client(), preview_post("/api/v1/preview/render", payload), api::Reads::Result, {}, render::rendered_reads);
    const json& reply = read.record;
    static constexpr std::array<std::string_view, 1> diagnostics_at{"diagnostics"};
    // Each finding in turn: any error, and in the table its line, after the
    // configuration.
    const auto each_finding = [&](const std::function<void(const cv_spec::Diagnostic&)>& finding) {
        // An empty or `null` reply is accepted as a result, and has no lists to walk.
        if (reply.is_null()) return;
        render::each_finding(cmds::ReplyLists(read.body), diagnostics_at, finding);
    };
    bool any_error = false;
    // Call this after the findings were walked, since `any_error` is set there. An error with a
    // null `artifact_hash` gives 3; an error beside a non-null hash, or warnings alone, give 0.
    const auto status = [&] { return any_error && member(reply, "artifact_hash").is_null() ? 3 : 0; };
    const output::Streams s = env.streams();
    if (env.json) {
        // This pass prints nothing; it just settles `any_error` for the exit status.
        each_finding(
            [&](const cv_spec::Diagnostic& d) { any_error = any_error || d.severity == cv_spec::Severity::Error; });
        cmds::print_held_json(env, *cmds::hold_body(read.body));
        return status();
    }
    // The configuration is meant to be redirected into a file: byte for byte.
    if (const std::string* content = cmds::text_member(reply, "content")) output::write_out(s, *content);
    each_finding([&](const cv_spec::Diagnostic& d) {
        any_error = any_error || d.severity == cv_spec::Severity::Error;
        output::err_line(s, output::sanitize(diagnostic_line(d)));
    });
    return status();
}

output::ExitStatus explain(ExplainArgs args, const CommandEnv& env) {
    json payload = preview::overlay_payload(env, args.base);
    // With no version passed, a host with one agent of the kind is addressed by its id.
    payload["target"] = preview::render_target(env, args.host, args.kind, std::nullopt);
    payload["path"] = std::move(args.key);
    return cmds::print_reply_record(env, preview_post("/api/v1/preview/explain", payload), api::Reads::Result, {},
                                    render::explain_view);
}

output::ExitStatus impact(ImpactArgs args, const CommandEnv& env) {
    json payload = preview::overlay_payload(env, false);
    // Groupings ["a", "b"] are sent as "a,b"; with none the key is left out. `args.by` is not
    // moved from, as the report below uses it again.
    if (!args.by.empty()) payload["group_by"] = cv_core::text::join(args.by, ",");
    return cmds::print_reply_lists(env, preview_post("/api/v1/preview/impact", payload), api::Reads::Result, {},
                                   render::impact_reads,
                                   [&](output::TextOut& out, const json& report, const render::RecordLists& lists) {
                                       render::impact_report(out, report, lists, {}, args.by);
                                   });
}

}  // namespace cmds
}  // namespace va_deveziru
