/*
 * Turns parsed host, agent, placement and release commands into API requests and passes the
 * replies to the render views. The reading handlers build a path with its query and leave fetching
 * and the output form to shared helpers; host_show alone combines two replies itself. The changing
 * handlers send one request and report after it returns. Where a handler checks its input here, it
 * does so before sending, so a bad selector or label leaves the server untouched.
 */
#include "va-deveziru/cmds/fleet.hpp"

#include <array>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace va_deveziru::cmds {

using nlohmann::json;

namespace {

std::string host_path(std::string_view host) { return "/api/v1/hosts/" + api::encode_segment(host); }

// An empty list gives nothing, not "", so a caller can tell an absent filter from an empty value;
// "a" and "b" give "a,b".
std::optional<std::string> joined(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return cv_core::text::join(values, ",");
}

}  // namespace

// Makes two requests, the host's first, in both output forms. In the text form the files are read
// before the head is written, so an error thrown by that request comes before any of the host's
// text; finishing `out` before `files` puts the head above the table.
output::ExitStatus host_show(HostCommand::Show c, const CommandEnv& env) {
    const std::string path = host_path(c.host);
    const std::string files_path =
        api::with_query("/api/v1/spec/revisions/latest/files", {{"matches_host", c.host}});
    if (env.json) {
        // Each reply held as it was read, the host's before the files are
        // asked for.
        const std::unique_ptr<HeldReply> host = hold_record(env, path, "name");
        const std::unique_ptr<HeldReply> files = hold_list_reply(env, files_path);
        // The pairs only borrow the replies, so `host` and `files` must live until printing is
        // done. Files are listed first although they are fetched second.
        const std::array<std::pair<std::string_view, const HeldReply*>, 2> members{
            {{"files", files.get()}, {"host", host.get()}}};
        return print_json_members(env, members);
    }
    const auto [host, body] = read_record_and_body(env.client(), path, "name", render::host_reads);
    render::PagedList files = render::host_files_list(env.streams());
    read_reply(files, env, files_path);
    output::TextOut out(env.streams());
    render::host_head(out, host, ReplyLists(body));
    out.finish();
    files.finish(render::Pages::one, "  ");
    return 0;
}

output::ExitStatus host_label(HostCommand::Label c, const CommandEnv& env) {
    // Built before the request, so one malformed label throws and none of the changes is sent.
    json changes = label_changes(c.labels);
    render::host_labels(env.streams(),
                        api::patch(env.client(), host_path(c.host), json{{"manual_labels", std::move(changes)}}));
    return 0;
}

output::ExitStatus host_forget(HostCommand::Forget c, const CommandEnv& env) {
    api::delete_(env.client(), host_path(c.host));
    // Reached only when the delete returns; an exception from it skips the message.
    return output::print_message(env.streams(), cv_core::text::fill("forgot host {}", {c.host}));
}

output::ExitStatus host_owner(HostCommand::Owner c, const CommandEnv& env) {
    // Without a team the request clears the owner, as --none asks.
    json owner = c.team && !c.none ? json(*c.team) : json(nullptr);
    // The owner member is present in every request, as an explicit null when clearing. If both a
    // team and --none are given, --none wins.
    json body{{"owner", std::move(owner)}, {"selector", std::move(c.selector)}};
    render::host_owner_result(env.streams(), api::post(env.client(), "/api/v1/hosts/owner", std::move(body)));
    return 0;
}

output::ExitStatus agents_summary(AgentsCommand::Summary c, const CommandEnv& env) {
    // Parsed only for the error it may throw, and before the selector is moved into the query
    // below.
    if (c.selector) parse_selector_arg(*c.selector);
    std::optional<std::string> kind;
    if (c.kind) kind = std::string(word(*c.kind));
    // Without grouping, `group_by` is passed as "", while an absent selector or kind is passed as
    // no value.
    const std::string path = api::with_query(
        "/api/v1/agents/summary",
        {{"group_by", joined(c.by).value_or("")}, {"selector", std::move(c.selector)}, {"kind", std::move(kind)}});
    return print_record(env, path, {}, render::agents_summary_reads,
                        [&](const output::Streams& s, const json& record) {
                            // `c.by` is still whole here because `joined` only read it, unlike the
                            // selector and kind, which were moved away.
                            render::agents_summary(s, record, c.by);
                        });
}

// The "=" test comes first, so a trailing "-" removes a key only when the label has no "=": "a=b-"
// sets a to "b-", "a=" sets it to "", and "a-" maps it to null.
json label_changes(const std::vector<std::string>& labels) {
    json changes = json::object();
    for (const std::string& label : labels) {
        if (const std::size_t eq = label.find('='); eq != std::string::npos)
            changes[label.substr(0, eq)] = label.substr(eq + 1);
        else if (label.ends_with('-'))
            changes[label.substr(0, label.size() - 1)] = nullptr;
        else
            throw cv_core::UsageError(cv_core::text::fill("expected KEY=VALUE or KEY-, got {}", {label}));
    }
    return changes;
}

output::ExitStatus hosts(HostsArgs args, const CommandEnv& env) {
    // Only checked here: the server reads the text as typed.
    if (args.selector) parse_selector_arg(*args.selector);
    // Moving empties the arguments, so the selector check has to stay above this.
    const std::string path = api::with_query("/api/v1/hosts", {{"selector", std::move(args.selector)},
                                                               {"kind", std::move(args.kind)},
                                                               {"sort", std::move(args.sort)}});
    return print_pages(render::hosts_list(env.streams()), env, path);
}

output::ExitStatus agents(AgentsArgs args, const CommandEnv& env) {
    // With `summary` the list's own filter and sort are not used.
    if (args.command) return rows::run(std::move(*args.command), env);
    // Refers into the by-value `args`, so moving its fields out below does not touch the caller's
    // copy.
    AgentFilter& f = args.filter;
    if (f.selector) parse_selector_arg(*f.selector);
    // Several kinds travel as one comma-separated parameter; with none chosen, `joined` gives no
    // value.
    std::vector<std::string> kinds;
    for (AgentKind kind : f.kind) kinds.emplace_back(word(kind));
    const std::string path = api::with_query("/api/v1/agents", {{"selector", std::move(f.selector)},
                                                                {"kind", joined(kinds)},
                                                                {"health", std::move(f.health)},
                                                                {"sync", std::move(f.sync)},
                                                                {"version", std::move(f.version)},
                                                                {"sort", std::move(args.sort)}});
    return print_pages(render::agents_list(env.streams()), env, path);
}

// Nothing typed by the user reaches this request or the one for releases: both paths are fixed.
output::ExitStatus placements(const CommandEnv& env) {
    return print_reply(render::placements_list(env.streams()), env, "/api/v1/placements");
}

output::ExitStatus releases(const CommandEnv& env) {
    return print_reply(render::releases_list(env.streams()), env, "/api/v1/releases");
}

}  // namespace va_deveziru::cmds
