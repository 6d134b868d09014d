#include "va-deveziru/views/preview.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/explain.hpp"
#include "va-deveziru/output/pieces.hpp"

namespace va_deveziru::preview {

using nlohmann::json;
using output::member;

namespace {

// The member `name` as a text, else null.
const std::string* text_of(const json& value, std::string_view name) {
    const json& m = member(value, name);
    return m.is_string() ? &m.get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> explain_text(const json& value, std::string_view name) {
    if (const std::string* text = text_of(value, name)) return *text;
    return std::nullopt;
}

// A copy of the member unless it is missing or null.
std::optional<json> explain_value(const json& value, std::string_view name) {
    const json& m = member(value, name);
    if (m.is_null()) return std::nullopt;
    return m;
}

}  // namespace

cv_spec::explain::ExplainSource explain_source(const json& source) {
    cv_spec::explain::ExplainSource out;
    if (const std::string* file = text_of(source, "file")) out.file = *file;
    out.template_file = explain_text(source, "template_file");
    out.use = explain_text(source, "use");
    out.target_sets = render::string_items(member(source, "target_sets"));
    out.precedence = output::int64_of(member(source, "precedence"));
    out.directive = explain_text(source, "directive");
    if (out.directive == "set" || out.directive == "absent") out.directive.reset();
    out.value = explain_value(source, "value");
    return out;
}

namespace {

// An integer's JSON text that reads back as a number written as the same
// text: without a sign 19 digits at most (below 2^64), with one 18 at most
// and not "-0" (which reads as 0).
bool plain_integer(std::string_view text) {
    const bool minus = text.starts_with('-');
    const std::string_view digits = text.substr(minus ? 1 : 0);
    if (digits.empty() || digits.size() > (minus ? 18u : 19u) || (minus && digits == "0")) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
    const std::size_t from = text.find_first_not_of(" \t\r\n");
    if (from == text.npos) return {};
    return text.substr(from, text.find_last_not_of(" \t\r\n") + 1 - from);
}

// The canonical text of a value written from its JSON text, as
// `cv_spec::canonical` writes the value built: the values of lists and
// objects one by one, an object's members in the order the writer puts
// them, found in its text.
class CanonicalText {
public:
    CanonicalText(api::ListPageReader& reader, const std::function<void(std::string_view)>& put)
        : reader_(reader), put_(put) {}

    void value(std::string_view text) {
        text = trimmed(text);
        switch (text.empty() ? ' ' : text.front()) {
            case '[': {
                text_ += '[';
                bool first = true;
                render::each_element_text(text, [&](std::string_view element) {
                    if (!first) text_ += ", ";
                    first = false;
                    value(element);
                    spill();
                });
                text_ += ']';
                return;
            }
            case '{': object(text); return;
            case '"':
                // Without escapes the text is its own value.
                if (const std::string_view inner = text.substr(1, text.size() - 2); inner.find('\\') == inner.npos) {
                    cv_spec::canonical::append_string_text(text_, inner);
                    return;
                }
                break;
            case 't': text_ += "true"; return;
            case 'f': text_ += "false"; return;
            case 'n': text_ += "\"\""; return;
            default:
                if (plain_integer(text)) {
                    text_ += text;
                    return;
                }
        }
        cv_spec::canonical::append_value(text_, api::parse_body(text));
    }

    void finish() {
        if (!text_.empty()) put_(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t part_size = std::size_t{1} << 20;

    // The members in the writer's order: a reference's defining keys first,
    // then the others in byte order.
    void object(std::string_view text) {
        static constexpr std::array<std::string_view, 3> param_order{"param", "each", "format"};
        static constexpr std::array<std::string_view, 3> targets_order{"targets", "where", "format"};
        render::MemberPlaces places;
        if (!places.find(reader_, text, false)) {
            cv_spec::canonical::append_value(text_, api::parse_body(text));
            return;
        }
        constexpr std::size_t none = render::ObjectMembers::npos;
        const std::size_t targets = places.find("targets");
        std::span<const std::string_view> order;
        if (places.find("param") != none || places.find("each") != none) {
            order = param_order;
        } else if (targets != none && trimmed(places.value_text(targets)).starts_with('"')) {
            order = targets_order;
        } else if (places.size() == 0) {
            text_ += "{}";
            return;
        }
        text_ += "{ ";
        bool first = true;
        const auto entry = [&](std::size_t i) {
            if (!first) text_ += ", ";
            first = false;
            cv_spec::canonical::append_key(text_, places.name_at(i));
            text_ += " = ";
            value(places.value_text(i));
            spill();
        };
        for (const std::string_view name : order) {
            if (const std::size_t i = places.find(name); i != none) entry(i);
        }
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (std::find(order.begin(), order.end(), places.name_at(i)) == order.end()) entry(i);
        }
        text_ += " }";
    }

    // Hands on what is written once it is a part's size, after a value:
    // every value's text ends in a printable ASCII character (a digit, a
    // letter, a quote or a bracket).
    void spill() {
        if (text_.size() < part_size) return;
        put_(text_);
        text_.clear();
    }

    api::ListPageReader& reader_;
    const std::function<void(std::string_view)>& put_;
    std::string text_;
};

}  // namespace

void write_canonical(api::ListPageReader& reader, std::string_view text,
                     const std::function<void(std::string_view part)>& put) {
    CanonicalText canonical(reader, put);
    canonical.value(text);
    canonical.finish();
}

const std::array<std::string_view, 4> impact_summary_members{"agents_changed", "agents_render_error",
                                                             "distinct_artifacts", "by_kind"};

void write_impact_summary(output::TextOut& out, const json& report, std::string_view indent) {
    static constexpr std::array<std::string_view, 4> labels{"agents changed", "render errors", "distinct artifacts",
                                                            "by kind"};
    std::size_t width = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!member(report, impact_summary_members[i]).is_null()) width = std::max(width, labels[i].size());
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const json& value = member(report, impact_summary_members[i]);
        if (value.is_null()) continue;
        out.add(indent);
        out.add(std::string(labels[i]) + ":" + std::string(width - labels[i].size() + 1, ' '));
        // A cell's text, however long, a part at a time; each of its lines
        // after `indent`.
        const auto add_lines = [&](std::string_view part) {
            const std::string safe = output::sanitize(part);
            std::string_view rest = safe;
            for (std::size_t end; !indent.empty() && (end = rest.find('\n')) != rest.npos;) {
                out.add(rest.substr(0, end + 1));
                out.add(indent);
                rest.remove_prefix(end + 1);
            }
            out.add(rest);
        };
        render::for_each_value_text_part(value, add_lines);
        out.add("\n");
    }
}

std::vector<std::string> impact_keys(const json& first_group, const std::vector<std::string>& by) {
    std::vector<std::string> keys = by;
    if (keys.empty()) {
        if (const json& first = member(first_group, "key"); first.is_object()) {
            for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
        }
    }
    return keys;
}

std::string impact_requirement_line(const json& requirement) {
    std::string line = "  ";
    if (const std::string* rule = text_of(requirement, "rule")) line += *rule;
    if (const std::string* team = text_of(requirement, "team")) line += " team " + *team;
    if (member(requirement, "four_eyes") == true) line += ", four eyes";
    if (member(requirement, "satisfied") == true) line += " (satisfied)";
    line += ": ";
    if (const std::string* reason = text_of(requirement, "reason")) line += *reason;
    return output::sanitize(line);
}

}  // namespace va_deveziru::preview

namespace va_deveziru::render {

using nlohmann::json;
using output::member;

namespace {

std::int64_t checked_count(const json& checked, std::string_view key) {
    return output::int64_of(member(checked, key)).value_or(0);
}

}  // namespace

namespace {

// What a finding's line reads of an element, each a scalar at most: a list
// or object there comes empty, and is no field of a finding but the level
// and the severity, read apart.
constexpr std::array<std::string_view, 11> finding_members{
    "level", "severity", "code", "message", "file", "path", "line", "host", "agent_kind", "agent_version",
    "artifact_hash"};
const RecordReads finding_reads{finding_members, {.cells = 0, .parts = 0b11111111111, .within = {}}, false, true};
// The most fields a finding written as a list has.
constexpr std::size_t finding_fields = finding_members.size();

// A level or severity read as `read`, at `at` in `lists`: one written as an
// object names its word as its one member, whose value is null. Of such an
// object no more is read than its names and whether that value is null;
// anything else comes as a list, which no field reads.
json word_field(const json& read, const RecordLists& lists, std::span<const std::string_view> at) {
    if (!read.is_object()) return read;
    const std::unique_ptr<ObjectMembers> names = lists.members(at);
    if (names->size() != 1) return json::array();
    std::string name = names->key(0);
    std::vector<std::string_view> path(at.begin(), at.end());
    path.push_back(name);
    bool null = true;
    lists.value_text(path, [&null](std::string_view) { null = false; });
    if (!null) return json::array();
    return json{{std::move(name), nullptr}};
}

// The finding a list reads as, its fields read one by one.
std::optional<cv_spec::Diagnostic> finding_of_list(const RecordLists& element) {
    json fields = json::array();
    std::size_t count = 0;
    element.each_with_lists({}, no_members, [&](const json& field, const RecordLists& within) {
        if (++count > finding_fields) return;
        fields.push_back(count <= 2 ? word_field(field, within, {}) : field);
    });
    if (count > finding_fields) return std::nullopt;
    return diagnostic_of(fields);
}

}  // namespace

void each_finding(const RecordLists& lists, std::span<const std::string_view> at,
                  const std::function<void(const cv_spec::Diagnostic& finding)>& finding) {
    // Findings that are objects of scalars are built whole, as they are,
    // of the members a finding's line reads.
    static const RecordReads whole_reads{finding_members, {}};
    if (!nests_deeper(lists, at, 2, 1)) {
        lists.each(at, whole_reads, [&](const json& element) {
            if (const auto d = diagnostic_of(element)) finding(*d);
        });
        return;
    }
    static constexpr std::array<std::string_view, 1> level_at{"level"};
    static constexpr std::array<std::string_view, 1> severity_at{"severity"};
    lists.each_with_lists(at, finding_reads, [&](const json& element, const RecordLists& within) {
        std::optional<cv_spec::Diagnostic> d;
        if (element.is_array()) {
            d = finding_of_list(within);
        } else if (element.is_object()) {
            json read = element;
            if (const auto it = read.find("level"); it != read.end()) *it = word_field(*it, within, level_at);
            if (const auto it = read.find("severity"); it != read.end()) *it = word_field(*it, within, severity_at);
            d = diagnostic_of(read);
        }
        if (d) finding(*d);
    });
}

namespace {

// The validation counts, each a scalar at most; its agent versions walked.
constexpr std::array<std::string_view, 2> checked_counts{"files", "artifacts"};
constexpr std::array<std::string_view, 3> validation_members{"ok", "checked", "diagnostics"};
constexpr std::array<std::string_view, 1> preview_diagnostics_at{"diagnostics"};
constexpr std::array<std::string_view, 2> versions_at{"checked", "agent_versions"};
constexpr std::array<std::string_view, 3> rendered_members{"artifact_hash", "content", "diagnostics"};
constexpr std::array<std::string_view, 1> explained_members{"entries"};
constexpr std::array<std::string_view, 1> entries_at{"entries"};
constexpr std::array<std::string_view, 6> impact_members{
    "agents_changed", "agents_render_error", "distinct_artifacts", "by_kind", "groups", "requirements"};
// What a row reads of a group, a line of a requirement: members alone, so
// an element that is a list comes empty.
constexpr std::array<std::string_view, 3> group_members{"key", "count", "agents"};
const RecordReads group_reads{.members = group_members, .reads = {}, .members_only = true};
constexpr std::array<std::string_view, 5> requirement_members{"rule", "team", "four_eyes", "satisfied", "reason"};
const RecordReads requirement_reads{
    .members = requirement_members, .reads = {.cells = 0, .parts = 0b11111, .within = {}}, .members_only = true};

// `text`'s lines, each after `indent` (a carriage return before a line
// feed dropped); without an indent `text` as it is.
void add_indented(output::TextOut& out, std::string_view text, std::string_view indent) {
    if (indent.empty()) {
        out.add(text);
        return;
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.add(indent);
        out.add(line);
        out.add("\n");
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

const RecordReads validation_reads{validation_members, {.cells = 0, .parts = 0b111, .within = checked_counts}};
const RecordReads rendered_reads{rendered_members, {.cells = 0, .parts = 0b100, .within = {}}};
const RecordReads impact_reads{impact_members, {.cells = 0b1111, .parts = 0b110000, .within = {}}};

void validation_report(output::TextOut& out, const json& reply, const RecordLists& lists,
                       const std::function<bool(std::string_view path)>& selected, bool passed) {
    std::int64_t other_errors = 0;
    each_finding(lists, preview_diagnostics_at, [&](const cv_spec::Diagnostic& d) {
        if (d.file && !selected(*d.file)) {
            if (d.severity == cv_spec::Severity::Error) ++other_errors;
            return;
        }
        out.add(output::sanitize(diagnostic_line(d)));
        out.add("\n");
    });
    const json& checked = member(reply, "checked");
    out.add(cv_core::text::fill("{}: {} file(s) changed, {} artifact(s) rendered",
                                {passed ? "ok" : "failed", std::to_string(checked_count(checked, "files")),
                                 std::to_string(checked_count(checked, "artifacts"))}));
    // The versions after " for ", when there is one not empty, each after
    // ", " but the first not empty.
    output::Section versions(out, " for ");
    bool any = false;
    lists.each(versions_at, no_members, [&](const json& version) {
        if (!version.is_string()) return;
        std::string piece = any ? ", " : "";
        piece += version.get_ref<const std::string&>();
        if (piece.empty()) return;
        versions.add(output::sanitize(piece));
        any = true;
    });
    if (other_errors > 0) out.add("; " + std::to_string(other_errors) + " error(s) in other files");
    out.add("\n");
}

namespace {

// What an entry's lines read of an entry, a source: scalars at most; the
// lists and objects among the values, and the target sets, are read from
// their texts.
constexpr std::array<std::string_view, 4> entry_members{"path", "value", "winner", "overridden"};
const RecordReads entry_reads{
    .members = entry_members, .reads = {.cells = 0, .parts = 0b1111, .within = {}}, .members_only = true};
constexpr std::array<std::string_view, 7> source_members{"file",       "template_file", "use",  "target_sets",
                                                         "precedence", "directive",     "value"};
const RecordReads source_reads{
    .members = source_members, .reads = {.cells = 0, .parts = 0b1111111, .within = {}}, .members_only = true};
constexpr std::array<std::string_view, 1> value_at{"value"};
constexpr std::array<std::string_view, 1> target_sets_at{"target_sets"};
constexpr std::array<std::string_view, 1> winner_at{"winner"};
constexpr std::array<std::string_view, 2> winner_value_at{"winner", "value"};
constexpr std::array<std::string_view, 2> winner_target_sets_at{"winner", "target_sets"};
constexpr std::array<std::string_view, 1> overridden_at{"overridden"};

// Writes after `before` the canonical text of the member "value" of
// `object`, read as no more than a scalar: a list or object (come empty)
// from its text at `at` in `lists`. False when it is null or missing.
bool add_canonical(output::TextOut& out, api::ListPageReader& reader, const json& object, const RecordLists& lists,
                   std::span<const std::string_view> at, std::string_view before) {
    const json& value = member(object, "value");
    if (value.is_null()) return false;
    out.add(before);
    if (!value.is_array() && !value.is_object()) {
        add_sanitized_parts(out, cv_spec::canonical::write_value(value));
        return true;
    }
    lists.value_text(at, [&](std::string_view text) {
        preview::write_canonical(reader, text, [&](std::string_view part) { out.add_sanitized(part); });
    });
    return true;
}

// A source's line, of `source` built of `source_reads`, its target sets and
// value read from `lists` at `target_sets` and `value`.
void add_source(output::TextOut& out, api::ListPageReader& reader, const json& source, const RecordLists& lists,
                std::span<const std::string_view> target_sets, std::span<const std::string_view> value) {
    namespace explain = cv_spec::explain;
    const explain::ExplainSource read = preview::explain_source(source);
    out.add_sanitized(explain::source_head(read));
    if (explain::names_target_sets(read)) {
        bool first = true;
        lists.each(target_sets, no_members, [&](const json& name) {
            if (!name.is_string()) return;
            out.add(explain::target_set_separator(first));
            first = false;
            add_sanitized_parts(out, name.get_ref<const std::string&>());
        });
    }
    out.add_sanitized(explain::source_tail(read));
    add_canonical(out, reader, source, lists, value, " ");
    out.add("\n");
}

// Each entry's lines as they are read: its path, its value, the winner and
// the sources it overrode; no list or object among the values, nor a list
// of target sets, built.
void show_explained(output::TextOut& out, const json&, const RecordLists& lists) {
    api::ListPageReader reader;
    lists.each_with_lists(entries_at, entry_reads, [&](const json& element, const RecordLists& entry) {
        if (const json& path = member(element, "path"); path.is_string())
            add_sanitized_parts(out, path.get_ref<const std::string&>());
        if (!add_canonical(out, reader, element, entry, value_at, " = ")) out.add(" = (removed)");
        out.add("\n");
        if (const json& winner = member(element, "winner"); !winner.is_null()) {
            add_source(out, reader, winner.is_object() ? entry.object(winner_at, source_reads) : winner, entry,
                       winner_target_sets_at, winner_value_at);
        }
        if (!member(element, "overridden").is_array()) return;
        entry.each_with_lists(overridden_at, source_reads, [&](const json& source, const RecordLists& source_lists) {
            add_source(out, reader, source, source_lists, target_sets_at, value_at);
        });
    });
}

}  // namespace

const RecordWithLists explain_view{{explained_members, {.cells = 0, .parts = 1, .within = {}}}, show_explained};

void impact_report(output::TextOut& out, const json& report, const RecordLists& lists,
                   std::span<const std::string_view> at, const std::vector<std::string>& by, std::string_view indent) {
    preview::write_impact_summary(out, report, indent);
    std::vector<std::string_view> path(at.begin(), at.end());
    path.emplace_back("groups");
    std::optional<output::TableBuilder> groups;
    std::vector<std::string> keys;
    lists.each(path, group_reads, [&](const json& group) {
        if (!groups) {
            keys = preview::impact_keys(group, by);
            std::vector<std::string> headers;
            for (const std::string& key : keys) headers.push_back(cv_core::text::to_upper(key));
            headers.emplace_back("AGENTS");
            groups.emplace(std::move(headers));
        }
        for (const std::string& cell : count_row(group, keys)) groups->add_cell(cell);
    });
    if (groups) {
        out.add(indent);
        out.add("\n");
        out.finish();
        groups->write(out.streams(), indent);
    }
    path.back() = "requirements";
    const std::string header = std::string(indent) + "\n" + std::string(indent) + "requirements:\n";
    output::Section requirements(out, header);
    lists.each(path, requirement_reads, [&](const json& requirement) {
        const std::string line = preview::impact_requirement_line(requirement) + "\n";
        if (indent.empty()) {
            requirements.add(line);
            return;
        }
        requirements.add({});
        add_indented(out, line, indent);
    });
}

}  // namespace va_deveziru::render
