// The layout of the canonical text: section order, key orders, which values
// stay on their key's line, headers, blank lines and where comments go.

#include "cv-spec/canonical.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "cv-core/types.hpp"
#include "cv-spec/toml_depth.hpp"
#include "cv-spec/toml_read.hpp"

namespace cv_spec::canonical {

using nlohmann::json;

namespace {

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> metadata_order{"name", "owner", "description", "labels"};

constexpr std::array<std::string_view, 11> layer_order{
    "precedence", "agentKind", "agentVersions", "routes", "selector", "tags",
    "tagsFromLabels", "upgradeTo", "useDefaults", "uses", "instances"};
constexpr std::array<std::string_view, 3> route_order{"agentKind", "usableBy", "output"};
constexpr std::array<std::string_view, 4> secret_order{"minAssurance", "grant", "constraints", "source"};
constexpr std::array<std::string_view, 8> journey_order{
    "interval", "timeout", "selector", "browser", "desktop", "evidence", "secrets", "script"};
constexpr std::array<std::string_view, 3> rollout_order{"appliesTo", "stages", "guardrails"};
constexpr std::array<std::string_view, 3> approval_order{"anyHost", "requireExternalRef", "externalRefPattern"};
constexpr std::array<std::string_view, 23> settings_order{
    "renderLevel", "projectedLabels", "watchInterval", "pollTimeout", "upgradeSourceUri",
    "heartbeat", "status", "metricLabels", "failedRunsKept", "passedRunsKept",
    "statusEvents", "agentLogs", "secretDeliveries", "artifactsUnreferenced", "silentAgents",
    "diagnostics", "defaultModel", "promptAddendum", "labels", "requiredTags",
    "requiredAnyTags", "forbiddenTags", "forbiddenAlertLabels"};
constexpr std::array<std::string_view, 5> placement_order{"among", "count", "spread", "label", "grace"};
constexpr std::array<std::string_view, 6> template_order{
    "agentKind", "usableBy", "useTag", "params", "instances", "alerts"};
constexpr std::array<std::string_view, 6> targets_order{"usableBy", "key", "attrs", "max", "limits", "source"};

// Indexed by SpecKind in its declared order.
constexpr std::array<Names, 10> spec_orders{
    layer_order, route_order, secret_order, journey_order, rollout_order,
    approval_order, settings_order, placement_order, template_order, targets_order};

constexpr std::array<std::string_view, 3> stage_order{"name", "selector", "bakeTime"};
constexpr std::array<std::string_view, 5> use_order{"template", "with", "tags", "alertLabels", "notes"};
constexpr std::array<std::string_view, 7> alert_order{
    "expr", "absent", "window", "for", "summary", "description", "labels"};
constexpr std::array<std::string_view, 6> param_order{
    "type", "required", "default", "values", "alert", "description"};

// Tables under these keys stay on the key's line whatever their size; for
// arrays, matchExpressions joins them.
constexpr std::array<std::string_view, 19> inline_names{
    "grant", "among", "label", "attrs", "hosts", "labels", "limits",
    "anyHost", "browser", "forEach", "selector", "usableBy", "viewport", "appliesTo",
    "heartbeat", "constraints", "matchLabels", "alertLabels", "networkAttrs"};

constexpr std::array<std::string_view, 4> free_form_keys{"tags", "with", "options", "output"};

constexpr std::size_t max_free_form_entries = 4;
constexpr std::size_t max_free_form_inline = 80;
constexpr std::size_t max_param_inline = 120;

template <std::size_t N>
bool is_one_of(std::string_view key, const std::array<std::string_view, N>& names) {
    for (std::string_view name : names) {
        if (name == key) return true;
    }
    return false;
}

bool is_inline_array_name(std::string_view key) {
    return key == "matchExpressions" || is_one_of(key, inline_names);
}

bool has_string_targets(const json& table) {
    auto it = table.find("targets");
    return it != table.end() && it->is_string();
}

// A non-empty array made only of tables, none of them a reference.
bool is_table_array(const json& value) {
    if (!value.is_array() || value.empty()) return false;
    for (const json& element : value) {
        if (!element.is_object() || is_reference(element)) return false;
    }
    return true;
}

// A value that would break a table out of its line: a table other than a
// reference, or an array of such tables.
bool holds_section(const json& value) {
    return (value.is_object() && !is_reference(value)) || is_table_array(value);
}

// Whether the inline text of `table` is at most `limit` bytes; the text is
// left in `text`.
bool inline_within(const json& table, std::size_t limit, std::string& text) {
    text.clear();
    append_value(text, table);
    return text.size() <= limit;
}

// keep_inline, leaving the table's inline text in `text` when it had to
// write it, else `text` empty.
bool keep_inline_text(std::string_view key, const json& table, bool free_form, std::string& text) {
    text.clear();
    if (is_one_of(key, inline_names)) return true;
    if (table.contains("secretRef") || has_string_targets(table)) return true;
    if (table.empty()) return true;
    if (!free_form) return false;
    for (const json& value : table) {
        if (holds_section(value)) return false;
    }
    if (table.size() > max_free_form_entries) return false;
    return inline_within(table, max_free_form_inline, text);
}

enum class Entry { Line, ParamLine, SubTable, TableArray };

// `text` receives the inline text of a table written on its key's line when
// working that out wrote it; it is empty otherwise.
Entry classify(std::string_view key, const json& value, bool free_form, bool in_params, std::string& text) {
    text.clear();
    if (value.is_array()) {
        return is_table_array(value) && !is_inline_array_name(key) ? Entry::TableArray : Entry::Line;
    }
    if (value.is_object()) {
        if (in_params && fits_inline(value)) {
            text.clear();
            return Entry::ParamLine;
        }
        return keep_inline_text(key, value, free_form || key == "with", text) ? Entry::Line : Entry::SubTable;
    }
    return Entry::Line;
}

bool child_flag(std::string_view key, bool free_form) { return free_form || is_one_of(key, free_form_keys); }

bool is_params_path(const KeyPath& path) { return path.size() == 2 && path[1] == "params"; }

// A table whose entries all go under headers of their own needs no header.
bool needs_no_header(const json& table, bool free_form, bool in_params, std::string& scratch) {
    if (table.empty()) return false;
    for (auto it = table.begin(); it != table.end(); ++it) {
        Entry entry = classify(it.key(), it.value(), free_form, in_params, scratch);
        if (entry == Entry::Line || entry == Entry::ParamLine) return false;
    }
    return true;
}

// The entries of `table` in the order they are written.
std::vector<std::pair<const std::string*, const json*>> ordered_entries(const json& table,
                                                                        std::optional<KeyOrder> order) {
    std::vector<std::pair<const std::string*, const json*>> entries;
    const auto& object = table.get_ref<const json::object_t&>();
    entries.reserve(object.size());
    if (order) {
        for (std::string_view name : *order) {
            auto it = object.find(name);
            if (it != object.end()) entries.emplace_back(&it->first, &it->second);
        }
    }
    for (const auto& [key, value] : object) {
        if (!order || std::find(order->begin(), order->end(), key) == order->end()) entries.emplace_back(&key, &value);
    }
    return entries;
}

std::optional<KeyOrder> sub_table_order(const KeyPath& path) {
    if (path.size() == 3 && path[1] == "uses") return KeyOrder(use_order);
    if (path.size() == 3 && path[1] == "alerts") return KeyOrder(alert_order);
    return std::nullopt;
}

// The blank line before a section: none at the start and never two.
void blank_line(Writer& w) {
    std::string& t = w.text;
    if (t.empty() || (t.size() >= 2 && t[t.size() - 1] == '\n' && t[t.size() - 2] == '\n')) return;
    t += '\n';
}

// Where a key's mark sits among the bits of Writer::commented.
std::size_t mark_of(std::string_view key) {
    if (key.empty()) return 0;
    const auto front = static_cast<unsigned char>(key.front());
    const auto back = static_cast<unsigned char>(key.back());
    return (key.size() * 131 + front * 7 + back) & 1023;
}

const std::vector<std::string>* leading_of(const Writer& w, const KeyPath& path) {
    if (w.comments.leading.empty() || !w.may_have_comments(path)) return nullptr;
    auto it = w.comments.leading.find(path);
    return it == w.comments.leading.end() ? nullptr : &it->second;
}

void write_lines(Writer& w, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        w.text += line;
        w.text += '\n';
    }
}

void write_leading(Writer& w, const KeyPath& path) {
    if (auto* lines = leading_of(w, path)) write_lines(w, *lines);
}

// A table without a header keeps its comments until the next header, which
// is always one of its own: they go after that header's blank line, above
// the header's own comments. Read back, they stand above that header, and
// are written there again; written at once, right below the body of the
// table around, they would move down on the next writing.
void hold_leading(Writer& w, const KeyPath& path) {
    if (auto* lines = leading_of(w, path)) w.held.push_back(lines);
}

// The blank line, held comments and leading comments before a header.
void begin_section(Writer& w, const KeyPath& path) {
    blank_line(w);
    for (const auto* lines : w.held) write_lines(w, *lines);
    w.held.clear();
    write_leading(w, path);
}

void write_header(Writer& w, const KeyPath& header, bool array) {
    w.text += array ? "[[" : "[";
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) w.text += '.';
        append_key(w.text, header[i]);
    }
    w.text += array ? "]]\n" : "]\n";
}

}  // namespace

void Writer::mark_comments() {
    auto mark = [&](const KeyPath& path) {
        const std::size_t at = path.empty() ? 0 : mark_of(path.back());
        commented[at / 64] |= std::uint64_t{1} << (at % 64);
    };
    for (const auto& entry : comments.leading) mark(entry.first);
    for (const auto& entry : comments.trailing) mark(entry.first);
    marked = true;
}

bool Writer::may_have_comments(const KeyPath& path) const {
    if (!marked) return true;
    const std::size_t at = path.empty() ? 0 : mark_of(path.back());
    return (commented[at / 64] >> (at % 64)) & 1;
}

KeyOrder spec_order(cv_core::SpecKind kind) { return spec_orders[static_cast<std::size_t>(kind)]; }

bool is_reference(const json& table) {
    if (!table.is_object()) return false;
    if (table.contains("secretRef") || table.contains("param")) return true;
    auto each = table.find("each");
    if (each != table.end() && each->is_boolean() && each->get<bool>()) return true;
    if (table.size() == 1 && table.contains("label")) return true;
    return has_string_targets(table);
}

bool fits_inline(const json& table) {
    for (const json& value : table) {
        if (value.is_object() || is_table_array(value)) return false;
    }
    return write_value(table).size() <= max_param_inline;
}

bool keep_inline(std::string_view key, const json& table, bool free_form) {
    std::string text;
    return keep_inline_text(key, table, free_form, text);
}

void write_entry(Writer& w, const KeyPath& path, std::string_view key, std::string_view value_text) {
    write_leading(w, path);
    append_key(w.text, key);
    w.text += " = ";
    w.text += value_text;
    if (!w.comments.trailing.empty() && w.may_have_comments(path)) {
        auto it = w.comments.trailing.find(path);
        if (it != w.comments.trailing.end()) {
            w.text += "  ";
            w.text += it->second;
        }
    }
    w.text += '\n';
}

void write_table(Writer& w, KeyPath& header, KeyPath& path, const json& table, std::optional<KeyOrder> order,
                 bool free_form) {
    const bool in_params = is_params_path(path);
    struct Aside {
        const std::string* key;
        const json* value;
        Entry entry;
    };
    std::vector<Aside> set_aside;
    std::string& text = w.scratch;
    for (const auto& [key, value] : ordered_entries(table, order)) {
        Entry entry = classify(*key, *value, free_form, in_params, text);
        if (entry == Entry::Line || entry == Entry::ParamLine) {
            // classify may have written the value's inline text already.
            if (text.empty()) {
                if (entry == Entry::Line) {
                    append_value(text, *value);
                } else {
                    text = write_ordered_inline(*value, param_order);
                }
            }
            path.push_back(*key);
            write_entry(w, path, *key, text);
            path.pop_back();
        } else {
            set_aside.push_back({key, value, entry});
        }
    }

    for (const auto& [key, value_ptr, entry] : set_aside) {
        const json& value = *value_ptr;
        const bool child = child_flag(*key, free_form);
        header.push_back(*key);
        path.push_back(*key);
        if (entry == Entry::TableArray) {
            auto element_order = *key == "stages" ? std::optional<KeyOrder>(stage_order) : std::nullopt;
            for (std::size_t i = 0; i < value.size(); ++i) {
                path.push_back(std::to_string(i));
                begin_section(w, path);
                write_header(w, header, true);
                write_table(w, header, path, value[i], element_order, child);
                path.pop_back();
            }
        } else {
            if (needs_no_header(value, child, is_params_path(path), w.scratch)) {
                hold_leading(w, path);
            } else {
                begin_section(w, path);
                write_header(w, header, false);
            }
            write_table(w, header, path, value, sub_table_order(path), child);
        }
        path.pop_back();
        header.pop_back();
    }
}

std::string write_document(const json& document, cv_core::SpecKind kind, const Comments& comments,
                           std::size_t expected) {
    Writer w{{}, comments};
    w.mark_comments();
    // Made room for once: a canonical text is about as long as its source.
    w.text.reserve(expected);
    KeyPath header;
    KeyPath path;
    for (const char* key : {"apiVersion", "kind"}) {
        auto it = document.find(key);
        if (it != document.end()) write_entry(w, {key}, key, write_value(*it));
    }

    auto metadata = document.find("metadata");
    if (metadata != document.end() && metadata->is_object()) {
        header = path = {"metadata"};
        begin_section(w, path);
        w.text += "[metadata]\n";
        write_table(w, header, path, *metadata, KeyOrder(metadata_order), false);
    }

    auto spec = document.find("spec");
    if (spec != document.end() && spec->is_object()) {
        header = path = {"spec"};
        if (needs_no_header(*spec, false, false, w.scratch)) {
            blank_line(w);
            hold_leading(w, path);
        } else {
            begin_section(w, path);
            w.text += "[spec]\n";
        }
        write_table(w, header, path, *spec, spec_order(kind), false);
    }

    if (!comments.tail.empty()) {
        blank_line(w);
        for (const std::string& line : comments.tail) {
            w.text += line;
            w.text += '\n';
        }
    }
    return std::move(w.text);
}

Comments read_comments(std::string_view text) {
    // The TOML reader judges the text; the scanner only places comments.
    // Keys nested deep enough to run the reader's stack out are refused
    // before it sees them.
    if (toml_depth::exceeds(text, toml_depth::guard_depth)) return {};
    try {
        (void)toml_read::parse(text);
    } catch (const toml::parse_error&) {
        return {};
    }
    return toml_comments::scan(text);
}

std::string canonical_text(const json& document, cv_core::SpecKind kind, std::string_view source) {
    return write_document(document, kind, toml_comments::scan(source), source.size() + source.size() / 4);
}

}  // namespace cv_spec::canonical
