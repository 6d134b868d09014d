#include "va-deveziru/views/changeset.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/preview.hpp"

namespace va_deveziru::changeset {

using nlohmann::json;
using output::json_text;
using output::member;

}  // namespace va_deveziru::changeset

namespace va_deveziru::render {

using nlohmann::json;
using output::json_text;
using output::member;

namespace {

// A text member made safe for one line of the terminal; empty when it is no
// text.
std::string safe_text(const json& value, std::string_view name) {
    const json& m = member(value, name);
    return m.is_string() ? output::one_line(m.get_ref<const std::string&>()) : std::string();
}

// A result of several lines, each of the program's own making; the link
// holds the context's server URL.
constexpr std::array<std::string_view, 1> number_at{"number"};
constexpr std::array<std::string_view, 1> files_changed_at{"files_changed"};

// The change set's link: `link_prefix` and its number, as one line, then a
// line break.
void add_link(output::TextOut& out, const RecordLists& lists, std::string_view link_prefix) {
    out.add_sanitized(output::one_line(link_prefix));
    add_compact(out, lists, number_at);
    out.add("\n");
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 5> change_set_members{"state", "approved", "validated", "author", "title"};
constexpr std::array<std::string_view, 2> change_set_texts{"number", "base_revision"};

void add_change_set_row(output::TableBuilder& table, const json& item, const PagedList::AppendText& text) {
    table.add_cell_with([&](std::string& cell) {
        cell += "CS-";
        text(0, cell);
    });
    for (const std::string_view key : {"state", "approved", "validated", "author"})
        output::add_found_cell(table, output::lookup(item, key));
    table.add_cell_with([&](std::string& cell) {
        cell += "r";
        text(1, cell);
    });
    output::add_found_cell(table, output::lookup(item, "title"));
}

}  // namespace

PagedList change_sets_list(const output::Streams& s) {
    // The number and the base revision are shown as JSON texts, the others
    // as their cells.
    return PagedList(s, {"CHANGE SET", "STATE", "APPROVED", "VALIDATED", "AUTHOR", "BASE", "TITLE"},
                     change_set_members, {.cells = 0b11111, .parts = 0, .within = {}}, change_set_texts,
                     add_change_set_row, PagedList::ItemReads::members);
}

namespace {

constexpr std::array<std::string_view, 2> validation_findings_at{"validation", "diagnostics"};

}  // namespace

void finding_lines(const RecordLists& lists, const std::function<void(std::string line)>& line) {
    each_finding(lists, validation_findings_at,
                 [&](const cv_spec::Diagnostic& d) { line(output::sanitize(diagnostic_line(d))); });
}

void change_set_validation(const output::Streams& s, const RecordLists& lists, bool passed) {
    output::TextOut out(s);
    finding_lines(lists, [&](std::string line) { out.add(line + "\n"); });
    out.add("CS-");
    add_compact(out, lists, number_at);
    out.add(std::string(": validation ") + (passed ? "passed" : "failed") + "\n");
    out.finish();
}

namespace {

// Of a revert its number and count of files, written from their text.
constexpr std::array<std::string_view, 2> reverted_members{"number", "files_changed"};
// Of a review its decision, a text at most, and its teams as their cell.
constexpr std::array<std::string_view, 2> reviewed_members{"decision", "acting_teams"};
// Of a merge its revision, written from its text; its rollouts are walked, of each its number
// written from its text, its kind and state texts at most.
constexpr std::array<std::string_view, 2> merged_members{"revision", "rollouts"};
constexpr std::array<std::string_view, 1> rollouts_at{"rollouts"};
constexpr std::array<std::string_view, 2> rollout_members{"agent_kind", "state"};
const RecordReads rollout_reads{
    .members = rollout_members, .reads = {.cells = 0, .parts = 0b11, .within = {}}, .members_only = true};
// Of a submitted change set its number, written from its text, its state and whether it is
// approved; its findings are walked.
constexpr std::array<std::string_view, 4> submitted_members{"number", "state", "approved", "validation"};

}  // namespace

const RecordReads reverted_reads{reverted_members, {.cells = 0, .parts = 0b11, .within = {}}};
const RecordReads reviewed_reads{reviewed_members, {.cells = 0b10, .parts = 0b1, .within = {}}};
const RecordReads merged_reads{merged_members, {.cells = 0, .parts = 0b11, .within = {}}};
const RecordReads submitted_reads{submitted_members, {.cells = 0, .parts = 0b1111, .within = {}}};

void change_set_reverted(output::TextOut& out, const RecordLists& lists, std::int64_t revision,
                         std::string_view link_prefix) {
    out.add("CS-");
    add_compact(out, lists, number_at);
    out.add(" draft reverting r" + std::to_string(revision) + ": ");
    add_compact(out, lists, files_changed_at);
    out.add(" file(s)\n");
    add_link(out, lists, link_prefix);
}

void change_set_reviewed(const output::Streams& s, const json& reply, std::string_view number) {
    output::TextOut out(s);
    // The number's JSON text is safe as it is.
    out.add_sanitized(safe_text(reply, "decision") + " CS-");
    out.add(number);
    out.add(" as ");
    // The teams' cell, as long as the list it shows, made one line a part at
    // a time.
    std::string teams;
    output::append_cell(teams, reply, "acting_teams");
    add_sanitized_parts(out, teams, true);
    out.add("\n");
    out.finish();
}

void change_set_merged(output::TextOut& out, const RecordLists& lists, std::string_view number) {
    out.add("merged CS-");
    out.add(number);
    out.add(" as r");
    static constexpr std::array<std::string_view, 1> revision_at{"revision"};
    add_compact(out, lists, revision_at);
    out.add("\n");
    lists.each_with_lists(rollouts_at, rollout_reads, [&](const json& rollout, const RecordLists& within) {
        out.add("rollout RO-");
        add_compact(out, within, number_at);
        out.add_sanitized(" (" + safe_text(rollout, "agent_kind") + ") " + safe_text(rollout, "state") + "\n");
    });
}

void change_set_submitted(output::TextOut& out, const json& reply, const RecordLists& lists,
                          std::string_view link_prefix) {
    each_finding(lists, validation_findings_at,
                 [&](const cv_spec::Diagnostic& d) { out.add_sanitized(output::sanitize(diagnostic_line(d)) + "\n"); });
    out.add("CS-");
    add_compact(out, lists, number_at);
    out.add_sanitized(" " + safe_text(reply, "state") + (member(reply, "approved") == true ? ", approved" : "") + "\n");
    add_link(out, lists, link_prefix);
}

}  // namespace va_deveziru::render
