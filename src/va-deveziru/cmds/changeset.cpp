#include "va-deveziru/cmds/changeset.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/views/preview.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/changeset.hpp"
#include "va-deveziru/views/connection.hpp"

namespace va_deveziru::changeset {

using cv_core::Error;
using cv_core::UsageError;
using nlohmann::json;
using output::json_text;
using output::member;
using C = ChangesetCommand;

namespace {

// A URL without the user:password@ of its authority, so a link for people
// never carries the context's credentials.
std::string without_userinfo(std::string url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const std::size_t start = scheme_end + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', end - 1);
    if (at != std::string::npos && at >= start && end > start) url.erase(start, at + 1 - start);
    return url;
}

constexpr std::array<std::string_view, 9> show_members{
    // Shown as their cells.
    "state", "external_ref", "author", "files_changed", "validated", "approved",
    // Read as a text; of the impact its summary (its lists are walked); the
    // number, which the change set cannot be without, a scalar at most.
    "title", "impact", "number"};

// What `show` reads of the change set; its number and base revision are
// written from their text, its findings and requirements read element by
// element from the reply.
const render::RecordReads show_reads{
    show_members, {.cells = 0b111111, .parts = 0b111000000, .within = preview::impact_summary_members}};

// What a line reads of a requirement: members alone, so an element that
// is a list comes empty.
constexpr std::array<std::string_view, 5> requirement_members{"satisfied", "rule", "team", "pattern", "reason"};
const render::RecordReads requirement_reads{
    .members = requirement_members, .reads = {.cells = 0, .parts = 0b11111, .within = {}}, .members_only = true};

constexpr std::array<output::Column, 6> review_columns{{
    {"REVIEWER", "reviewer"},
    {"DECISION", "decision"},
    {"CURRENT", "current"},
    {"AS", "acting_teams"},
    {"AT", "created_at"},
    {"COMMENT", "comment"},
}};

// A requirement's line: whether it is satisfied, its rule, team or pattern,
// reason and those who approved, the texts of its "satisfied_by" read from
// `within` one by one.
void requirement_line(output::Section& requirements, output::TextOut& out, const json& requirement,
                      const render::RecordLists& within) {
    std::string line = member(requirement, "satisfied") == true ? "  [x] " : "  [ ] ";
    if (const std::string* rule = cmds::text_member(requirement, "rule")) line += *rule;
    if (const std::string* team = cmds::text_member(requirement, "team")) {
        line += " (" + *team + ")";
    } else if (const std::string* pattern = cmds::text_member(requirement, "pattern")) {
        line += " (" + *pattern + ")";
    }
    line += ": ";
    if (const std::string* reason = cmds::text_member(requirement, "reason")) line += *reason;
    // The line is made safe as a whole: made safe part by part alike.
    requirements.add(output::sanitize(line));
    static constexpr std::array<std::string_view, 1> satisfied_by{"satisfied_by"};
    bool first = true;
    within.each(satisfied_by, cmds::no_members, [&](const json& name) {
        if (!name.is_string()) return;
        out.add(first ? " \u2014 approved by " : ", ");
        first = false;
        out.add_sanitized(name.get_ref<const std::string&>());
    });
    out.add("\n");
}

// The text of `changeset show`: the nine-line block, then validation
// findings, impact, requirements and reviews when there are any. The block
// is written as `output::kv_block` writes it, line by line: the number and
// the base revision from their text, the cells a part at a time.
void show_change_set(const output::Streams& s, const json& change_set, const render::RecordLists& lists,
                     render::PagedList& reviews, std::string_view link_prefix) {
    output::TextOut out(s);
    const auto label = [&out](std::string_view name) {
        // "external ref" is the longest label.
        static constexpr std::size_t width = std::string_view("external ref").size();
        out.add(std::string(name) + ":" + std::string(width - name.size() + 1, ' '));
    };
    const auto cell_line = [&](std::string_view name, std::string_view key) {
        label(name);
        render::for_each_value_text_part(member(change_set, key),
                                         [&out](std::string_view part) { out.add_sanitized(part); });
        out.add("\n");
    };
    static constexpr std::array<std::string_view, 1> number_at{"number"};
    static constexpr std::array<std::string_view, 1> base_at{"base_revision"};
    const std::string* title = cmds::text_member(change_set, "title");
    label("change set");
    out.add("CS-");
    render::add_compact(out, lists, number_at);
    out.add(" ");
    render::add_sanitized_parts(out, title ? *title : "");
    out.add("\n");
    cell_line("state", "state");
    cell_line("external ref", "external_ref");
    cell_line("author", "author");
    label("base");
    out.add("r");
    render::add_compact(out, lists, base_at);
    out.add("\n");
    cell_line("files", "files_changed");
    cell_line("validated", "validated");
    cell_line("approved", "approved");
    label("link");
    out.add_sanitized(link_prefix);
    render::add_compact(out, lists, number_at);
    out.add("\n");
    output::Section validation(out, "\nvalidation:\n");
    render::finding_lines(lists, [&](const std::string& line) { validation.add("  " + line + "\n"); });
    if (const json& impact = member(change_set, "impact"); impact.is_object()) {
        out.add("\nimpact:\n");
        static constexpr std::array<std::string_view, 1> impact_at{"impact"};
        render::impact_report(out, impact, lists, impact_at, {}, "  ");
    }
    static constexpr std::array<std::string_view, 1> requirements_at{"requirements"};
    output::Section requirements(out, "\nrequirements:\n");
    lists.each_with_lists(requirements_at, requirement_reads,
                          [&](const json& requirement, const render::RecordLists& within) {
                              requirement_line(requirements, out, requirement, within);
                          });
    if (reviews.has_rows()) out.add("\nreviews:\n");
    out.finish();
    if (reviews.has_rows()) reviews.finish(render::Pages::one, "  ");
}

// What a validation's outcome reads of the change set: of the validation
// whether it is "ok" (its findings are read element by element), whether
// it is validated, a scalar at most; its number and digest are written
// from its text.
constexpr std::array<std::string_view, 2> validated_members{"validation", "validated"};
constexpr std::array<std::string_view, 1> ok_member{"ok"};
const render::RecordReads validated_reads{validated_members, {.cells = 0, .parts = 0b11, .within = ok_member}};

// Of an operation over its state: a text at most.
constexpr std::array<std::string_view, 1> operation_state_member{"state"};
const render::RecordReads operation_state_reads{operation_state_member, {.cells = 0, .parts = 1, .within = {}}};
// The change set a review or a merge acts on: its number's JSON text, for
// the line shown, and the request's text with its digest as the change set
// holds it, both written from the change set's text, never built.
struct ActedOn {
    std::string number;
    api::Request request;
};

ActedOn read_acted_on(const cmds::CommandEnv& env, const std::string& cs, std::string path, const json& body) {
    const std::string text = cmds::read_record_and_body(env.client(), cs, {}, cmds::no_members).second;
    const cmds::ReplyLists lists(text);
    static constexpr std::array<std::string_view, 1> number_at{"number"};
    static constexpr std::array<std::string_view, 1> digest_at{"digest"};
    ActedOn acted{{}, api::Request(api::Method::Post, std::move(path))};
    render::append_compact(acted.number, lists, number_at);
    // Sent as `api::Request::json` sends a value.
    acted.request.json_text(cmds::dump_with(body, "digest", lists, digest_at));
    return acted;
}

}  // namespace

output::ExitStatus list(C::List args, const cmds::CommandEnv& env) {
    std::optional<std::string> author;
    if (args.mine) {
        // A reply without a text id leaves the list unnarrowed by author.
        const json me = cmds::read_record(env, "/api/v1/me", {}, id_reads);
        if (const std::string* id = cmds::text_member(me, "id")) author = *id;
    }
    api::QueryPairs query;
    query.emplace_back("state", std::move(args.state));
    query.emplace_back("author", std::move(author));
    query.emplace_back("needs_review_by_me", args.needs_review ? std::optional<std::string>("true") : std::nullopt);
    return cmds::print_pages(render::change_sets_list(env.streams()), env, api::with_query("/api/v1/change-sets", query));
}

output::ExitStatus show(C::Show args, const cmds::CommandEnv& env) {
    const std::string cs = path(change_set_arg(env, args.cs));
    if (env.json) {
        // Each reply held as it was read, the change set's before the
        // reviews are asked for.
        const std::unique_ptr<cmds::HeldReply> change_set = cmds::hold_record(env, cs, "number");
        const std::unique_ptr<cmds::HeldReply> reviews = cmds::hold_list_reply(env, cs + "/reviews");
        const std::array<std::pair<std::string_view, const cmds::HeldReply*>, 2> members{
            {{"change_set", change_set.get()}, {"reviews", reviews.get()}}};
        return cmds::print_json_members(env, members);
    }
    const auto [change_set, body] = cmds::read_record_and_body(env.client(), cs, "number", show_reads);
    // The reviews are read before anything is shown.
    render::PagedList reviews(env.streams(), review_columns);
    cmds::read_reply(reviews, env, cs + "/reviews");
    show_change_set(env.streams(), change_set, cmds::ReplyLists(body), reviews, web_link_prefix(env));
    return 0;
}

output::ExitStatus review(C::Review args, const cmds::CommandEnv& env) {
    const std::string cs = path(args.cs);
    json body = {{"decision", word(args.decision)}};
    if (args.message) body["comment"] = std::move(*args.message);
    if (!args.acting_as.empty()) body["acting_teams"] = std::move(args.acting_as);
    ActedOn acted = read_acted_on(env, cs, cs + "/reviews", body);
    return cmds::print_reply_record(
        env, std::move(acted.request), api::Reads::Result, {}, render::reviewed_reads,
        [&](const output::Streams& s, const json& reply) { render::change_set_reviewed(s, reply, acted.number); });
}

output::ExitStatus merge(C::Merge args, const cmds::CommandEnv& env) {
    const std::string cs = path(change_set_arg(env, args.cs));
    ActedOn acted = read_acted_on(env, cs, cs + "/merge", json{{"start_rollout", args.rollout}});
    return cmds::print_reply_lists(env, std::move(acted.request), api::Reads::Result, {}, render::merged_reads,
                                   [&](output::TextOut& out, const json&, const render::RecordLists& lists) {
                                       render::change_set_merged(out, lists, acted.number);
                                   });
}

output::ExitStatus close(C::Close args, const cmds::CommandEnv& env) {
    const std::string id = change_set_arg(env, args.cs);
    api::post_unread(env.client(), path(id) + "/close", json::object());
    return output::print_json_or_text(env.streams(), {{"closed", id}}, "closed " + output::sanitize(id));
}

output::ExitStatus revert(C::Revert args, const cmds::CommandEnv& env) {
    const json body = {{"revert_revision", args.rev},
                       {"title", std::move(args.message)},
                       {"external_ref", args.external_ref ? json(*args.external_ref) : json(nullptr)}};
    return cmds::print_reply_lists(env, api::Request(api::Method::Post, "/api/v1/change-sets").json(body),
                                   api::Reads::Result, {}, render::reverted_reads,
                                   [&](output::TextOut& out, const json&, const render::RecordLists& lists) {
                                       render::change_set_reverted(out, lists, args.rev, web_link_prefix(env));
                                   });
}

output::ExitStatus validate(C::Validate args, const cmds::CommandEnv& env) {
    const std::string cs = path(change_set_arg(env, args.cs));
    cmds::RecordAndText operation =
        cmds::read_reply_and_body(env.client(), api::Request(api::Method::Post, cs + "/validate").json(json::object()),
                                  api::Reads::Result, {}, id_reads);
    if (env.no_wait) {
        if (env.json) return cmds::print_held_json(env, *cmds::hold_body(operation.body));
        render::created_id(env.streams(), operation.record);
        return 0;
    }
    const cmds::RecordAndText change_set = finish_validation(env, cs, std::move(operation.body));
    const bool passed = validation_passed(change_set.record);
    show_validation(env, change_set, passed);
    return passed ? 0 : 3;
}

output::ExitStatus submit_changes(C::Submit args, const cmds::CommandEnv& env) {
    return submit(std::move(args.message), std::move(args.external_ref), env);
}

std::string change_set_arg(const cmds::CommandEnv& env, const std::optional<std::string>& given) {
    if (given) return *given;
    const std::optional<WorkCopy> wc = workcopy::find(env.cwd);
    if (wc && wc->base.change_set) return wc->base.change_set->id;
    throw UsageError("no change set given and the working copy has none");
}

cmds::RecordAndText finish_validation(const cmds::CommandEnv& env, const std::string& cs, std::string started) {
    {
        // The operation's reply goes before the change set is read.
        const cmds::RecordAndText done = cmds::wait_operation(env, std::move(started), operation_state_reads);
        if (const std::string* state = cmds::text_member(done.record, "state"); state && *state == "failed")
            throw Error("validation failed to run: " + cmds::operation_error(done.body));
    }
    // Its body in either output: a submit sends the digest back from it.
    auto [record, body] = cmds::read_record_and_body(env.client(), cs, {}, validated_reads);
    return {std::move(record), nullptr, std::move(body)};
}

void show_validation(const cmds::CommandEnv& env, const cmds::RecordAndText& change_set, bool passed) {
    if (env.json) cmds::print_held_json(env, *cmds::hold_body(change_set.body));
    else
        render::change_set_validation(env.streams(), cmds::ReplyLists(change_set.body), passed);
}

std::string submit_body(const cmds::RecordAndText& validated) {
    static constexpr std::array<std::string_view, 1> digest_at{"digest"};
    return cmds::dump_with(json::object(), "digest", cmds::ReplyLists(validated.body), digest_at);
}

bool validation_passed(const json& change_set) {
    return member(member(change_set, "validation"), "ok") == true && member(change_set, "validated") == true;
}

namespace {

constexpr std::array<std::string_view, 1> id_member{"id"};

}  // namespace

const render::RecordReads id_reads{id_member, {.cells = 0, .parts = 1, .within = {}}};

std::string path(std::string_view id) { return "/api/v1/change-sets/" + api::encode_segment(id); }

std::string web_link_prefix(const cmds::CommandEnv& env) {
    std::string server = without_userinfo(env.client().server().value_or(""));
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/change-sets/";
}

std::string web_link(const cmds::CommandEnv& env, const json& number) {
    return web_link_prefix(env) + json_text(number);
}

}  // namespace va_deveziru::changeset
