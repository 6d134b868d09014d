#include "va-deveziru/views/changeset.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/pieces.hpp"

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
void write_result(const output::Streams& s, const std::string& text) { output::write_out(s, output::sanitize(text)); }

}  // namespace

namespace {

constexpr std::array<std::string_view, 7> change_set_members{
    "number", "state", "approved", "validated", "author", "base_revision", "title"};

void add_change_set_row(output::TableBuilder& table, const json& item) {
    table.add_cell("CS-" + json_text(member(item, "number")));
    for (const std::string_view key : {"state", "approved", "validated", "author"})
        output::add_found_cell(table, output::lookup(item, key));
    table.add_cell("r" + json_text(member(item, "base_revision")));
    output::add_found_cell(table, output::lookup(item, "title"));
}

}  // namespace

PagedList change_sets_list(const output::Streams& s) {
    // The number and the base revision are shown as JSON texts, the others
    // as their cells.
    return PagedList(s, {"CHANGE SET", "STATE", "APPROVED", "VALIDATED", "AUTHOR", "BASE", "TITLE"},
                     change_set_members, add_change_set_row, {.cells = 0b1011110, .parts = 0, .within = {}});
}

namespace {

constexpr std::array<std::string_view, 11> diagnostic_members{"level",      "severity",      "code",         "message",
                                                              "file",       "path",          "line",         "host",
                                                              "agent_kind", "agent_version", "artifact_hash"};
// What a finding's line reads of an element.
const RecordReads diagnostic_reads{diagnostic_members, {}};
constexpr std::array<std::string_view, 2> diagnostics_at{"validation", "diagnostics"};

}  // namespace

void finding_lines(const RecordLists& lists, const std::function<void(std::string line)>& line) {
    lists.each(diagnostics_at, diagnostic_reads, [&](const json& element) {
        if (const auto d = diagnostic_of(element)) line(output::sanitize(diagnostic_line(*d)));
    });
}

void change_set_validation(const output::Streams& s, const json& change_set, const RecordLists& lists, bool passed) {
    output::TextOut out(s);
    finding_lines(lists, [&](std::string line) { out.add(line + "\n"); });
    out.add("CS-" + json_text(member(change_set, "number")) + ": validation " + (passed ? "passed" : "failed") + "\n");
    out.finish();
}

void change_set_reverted(const output::Streams& s, const json& reply, std::int64_t revision, const std::string& link) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    write_result(s, "CS-" + json_text(member(reply, "number")) + " draft reverting r" + std::to_string(revision) +
                        ": " + json_text(member(reply, "files_changed")) + " file(s)\n" + output::one_line(link) + "\n");
}

void change_set_reviewed(const output::Streams& s, const json& reply, const json& change_set) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    write_result(s, safe_text(reply, "decision") + " CS-" + json_text(member(change_set, "number")) + " as " +
                        output::one_line(output::value_text(member(reply, "acting_teams"))) + "\n");
}

void change_set_merged(const output::Streams& s, const json& reply, const json& change_set) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text = "merged CS-" + json_text(member(change_set, "number")) + " as r" +
                       json_text(member(reply, "revision")) + "\n";
    if (const json& rollouts = member(reply, "rollouts"); rollouts.is_array()) {
        for (const json& rollout : rollouts) {
            text += "rollout RO-" + json_text(member(rollout, "number")) + " (" + safe_text(rollout, "agent_kind") +
                    ") " + safe_text(rollout, "state") + "\n";
        }
    }
    write_result(s, text);
}

void change_set_submitted(const output::Streams& s, const json& reply, const std::string& link) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text;
    for (const cv_spec::Diagnostic& d : json_array_items(member(member(reply, "validation"), "diagnostics"))) {
        text += output::sanitize(diagnostic_line(d)) + "\n";
    }
    text += "CS-" + json_text(member(reply, "number")) + " " + safe_text(reply, "state") +
            (member(reply, "approved") == true ? ", approved" : "") + "\n" + output::one_line(link) + "\n";
    write_result(s, text);
}

}  // namespace va_deveziru::render
