// The layout of the canonical text: section order, key orders, which values
// stay on their key's line, headers, blank lines and where comments go.

#include "cv-spec/canonical.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "cv-core/types.hpp"
#include "cv-spec/canonical_values.hpp"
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

template <class V>
bool has_string_targets(V table) {
    V targets = table.find("targets");
    return targets && targets.is_string();
}

// A value that would break a table out of its line: a table other than a
// reference, or an array of such tables (none of them a reference).
template <class V>
bool holds_section(V value) {
    return (value.is_object() && !values::is_reference(value)) || values::is_table_array(value);
}

// Whether the inline text of `table` is at most `limit` bytes; the text is
// left in `text`.
template <class V>
bool inline_within(V table, std::size_t limit, std::string& text) {
    text.clear();
    return values::append_within(text, table, limit);
}

// Whether the table value of `key` stays on the key's line, leaving the
// table's inline text in `text` when it had to write it, else `text` empty.
template <class V>
bool keep_inline_text(std::string_view key, V table, bool free_form, std::string& text) {
    text.clear();
    if (is_one_of(key, inline_names)) return true;
    if (table.contains("secretRef") || has_string_targets(table)) return true;
    if (table.empty()) return true;
    if (!free_form) return false;
    if (!table.each_entry([](std::string_view, V value) { return !holds_section(value); })) return false;
    if (table.size() > max_free_form_entries) return false;
    return inline_within(table, max_free_form_inline, text);
}

enum class Entry { Line, ParamLine, SubTable, TableArray };

// `text` receives the inline text of a table written on its key's line when
// working that out wrote it; it is empty otherwise.
template <class V>
Entry classify(std::string_view key, V value, bool free_form, bool in_params, std::string& text) {
    text.clear();
    if (value.is_array()) {
        return values::is_table_array(value) && !is_inline_array_name(key) ? Entry::TableArray : Entry::Line;
    }
    if (value.is_object()) {
        if (in_params && values::fits_inline(value)) {
            text.clear();
            return Entry::ParamLine;
        }
        return keep_inline_text(key, value, free_form || key == "with", text) ? Entry::Line : Entry::SubTable;
    }
    return Entry::Line;
}

bool child_flag(std::string_view key, bool free_form) { return free_form || is_one_of(key, free_form_keys); }

// A table whose entries all go under headers of their own needs no header.
template <class V>
bool needs_no_header(V table, bool free_form, bool in_params, std::string& scratch) {
    if (table.empty()) return false;
    return table.each_entry([&](std::string_view key, V value) {
        Entry entry = classify(key, value, free_form, in_params, scratch);
        return entry != Entry::Line && entry != Entry::ParamLine;
    });
}

// The blank line before a section: none at the start and never two.
void blank_line(std::string& t) {
    if (t.empty() || (t.size() >= 2 && t[t.size() - 1] == '\n' && t[t.size() - 2] == '\n')) return;
    t += '\n';
}

// The output text, which only grows at its end, and where the layout is.
template <class V>
struct Writer {
    std::string text;
    const toml_comments::CommentIndex& comments;
    // The key path of the table or key being written, encoded as the
    // comment index encodes it; array elements add their position.
    std::string path = {};
    // The same path's keys, an array element's position as an empty key,
    // which no rule below asks for.
    std::vector<std::string_view> keys = {};
    // The names of the header being written: the keys, without positions.
    std::vector<std::string_view> header = {};
    // Leading comments of tables written without a header, waiting for the
    // next header: ranges of comment entries.
    std::vector<std::pair<std::size_t, std::size_t>> held = {};
    // A value's text on its way to its line, kept to reuse its buffer.
    std::string scratch = {};
    // The entries of every table being written, from the outermost one in:
    // one buffer for the whole document instead of vectors per table.
    struct Item {
        std::string_view key;
        V value;
        Entry entry;
    };
    std::vector<Item> items = {};
};

// Adds a key to the writer's path; `pop_key` takes it off again. The
// encoded path serves only to find comments: without any, it stays empty.
template <class W>
std::size_t push_key(W& w, std::string_view key) {
    const std::size_t size = w.path.size();
    if (!w.comments.entries.empty()) toml_comments::append_segment(w.path, key);
    w.keys.push_back(key);
    return size;
}

template <class W>
std::size_t push_position(W& w, std::size_t position) {
    const std::size_t size = w.path.size();
    w.keys.emplace_back();
    if (w.comments.entries.empty()) return size;
    std::array<char, 24> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), position).ptr;
    toml_comments::append_segment(w.path, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    return size;
}

template <class W>
void pop_key(W& w, std::size_t size) {
    w.path.resize(size);
    w.keys.pop_back();
}

template <class W>
bool is_params_path(const W& w) { return w.keys.size() == 2 && w.keys[1] == "params"; }

template <class W>
std::optional<KeyOrder> sub_table_order(const W& w) {
    if (w.keys.size() == 3 && w.keys[1] == "uses") return KeyOrder(use_order);
    if (w.keys.size() == 3 && w.keys[1] == "alerts") return KeyOrder(alert_order);
    return std::nullopt;
}

// The comment entries of the current path, leading ones first; none without
// a search for nearly every path.
template <class W>
std::pair<std::size_t, std::size_t> comments_here(const W& w) {
    if (w.comments.entries.empty() || !w.comments.may_have(w.path)) return {0, 0};
    return w.comments.find(w.path);
}

template <class W>
void write_lines(W& w, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) {
        w.text += w.comments.lines[i];
        w.text += '\n';
    }
}

// Writes the leading lines among entries [begin, end).
template <class W>
void write_leading(W& w, std::pair<std::size_t, std::size_t> range) {
    for (std::size_t i = range.first; i < range.second; ++i) {
        const auto& entry = w.comments.entries[i];
        if (!entry.trailing) write_lines(w, entry.first, entry.count);
    }
}

// A table without a header keeps its comments until the next header, which
// is always one of its own: they go after that header's blank line, above
// the header's own comments. Read back, they stand above that header, and
// are written there again; written at once, right below the body of the
// table around, they would move down on the next writing.
template <class W>
void hold_leading(W& w) {
    auto range = comments_here(w);
    if (range.first != range.second) w.held.push_back(range);
}

// The blank line, held comments and leading comments before a header.
template <class W>
void begin_section(W& w) {
    blank_line(w.text);
    for (const auto& range : w.held) write_leading(w, range);
    w.held.clear();
    write_leading(w, comments_here(w));
}

template <class W>
void write_header(W& w, bool array) {
    w.text += array ? "[[" : "[";
    for (std::size_t i = 0; i < w.header.size(); ++i) {
        if (i > 0) w.text += '.';
        append_key(w.text, w.header[i]);
    }
    w.text += array ? "]]\n" : "]\n";
}

// One line "key = value" with its comments; the writer's path is the key's.
template <class W>
void write_entry(W& w, std::string_view key, std::string_view value_text) {
    const auto range = comments_here(w);
    write_leading(w, range);
    append_key(w.text, key);
    w.text += " = ";
    w.text += value_text;
    // A trailing comment sorts after the leading ones; of two, the later.
    if (range.second > range.first && w.comments.entries[range.second - 1].trailing) {
        w.text += "  ";
        w.text += w.comments.lines[w.comments.entries[range.second - 1].first];
    }
    w.text += '\n';
}

// Appends the entries of `table` in the order they are written to
// `w.items`; gives where they begin.
template <class V>
std::size_t push_ordered_entries(Writer<V>& w, V table, std::optional<KeyOrder> order) {
    const std::size_t begin = w.items.size();
    if (order) {
        for (std::string_view name : *order) {
            if (V value = table.find(name)) w.items.push_back({name, value, Entry::Line});
        }
    }
    const std::size_t ordered_end = w.items.size();
    table.each_entry([&](std::string_view key, V value) {
        // A key the order named is among the few entries just taken.
        bool taken = false;
        for (std::size_t i = begin; i < ordered_end && !taken; ++i) taken = w.items[i].value == value;
        if (!taken) w.items.push_back({key, value, Entry::Line});
        return true;
    });
    return begin;
}

// Writes the body of `table` (keys whose values stay on their line), then
// its sub-tables and arrays of tables under their headers; the writer's path
// and header are the table's. `free_form` marks tables below tags, with,
// options and output, whose small tables are written inline.
template <class V>
void write_table(Writer<V>& w, V table, std::optional<KeyOrder> order, bool free_form) {
    const bool in_params = is_params_path(w);
    const std::size_t begin = push_ordered_entries(w, table, order);
    const std::size_t end = w.items.size();
    std::string& text = w.scratch;
    bool any_aside = false;
    for (std::size_t i = begin; i < end; ++i) {
        auto& item = w.items[i];
        item.entry = classify(item.key, item.value, free_form, in_params, text);
        if (item.entry == Entry::Line || item.entry == Entry::ParamLine) {
            // classify may have written the value's inline text already.
            if (text.empty()) {
                if (item.entry == Entry::Line) {
                    values::append_within(text, item.value, std::string::npos);
                } else {
                    values::append_ordered_inline(text, item.value, param_order);
                }
            }
            const std::size_t size = push_key(w, item.key);
            write_entry(w, item.key, text);
            pop_key(w, size);
        } else {
            any_aside = true;
        }
    }

    // The nested writes below add items after `end`, and may move the
    // buffer: each item is copied out by its position.
    for (std::size_t i = begin; any_aside && i < end; ++i) {
        const auto item = w.items[i];
        if (item.entry == Entry::Line || item.entry == Entry::ParamLine) continue;
        const V value = item.value;
        const bool child = child_flag(item.key, free_form);
        w.header.push_back(item.key);
        const std::size_t size = push_key(w, item.key);
        if (item.entry == Entry::TableArray) {
            auto element_order = item.key == "stages" ? std::optional<KeyOrder>(stage_order) : std::nullopt;
            for (std::size_t n = 0; n < value.size(); ++n) {
                const std::size_t element = push_position(w, n);
                begin_section(w);
                write_header(w, true);
                write_table(w, value.element(n), element_order, child);
                pop_key(w, element);
            }
        } else {
            if (needs_no_header(value, child, is_params_path(w), w.scratch)) {
                hold_leading(w);
            } else {
                begin_section(w);
                write_header(w, false);
            }
            write_table(w, value, sub_table_order(w), child);
        }
        pop_key(w, size);
        w.header.pop_back();
    }
    w.items.erase(w.items.begin() + static_cast<std::ptrdiff_t>(begin), w.items.end());
}

// Trades the writer's working buffers (not its text) with `other`.
template <class V>
void trade_buffers(Writer<V>& w, Writer<V>& other) {
    w.path.swap(other.path);
    w.keys.swap(other.keys);
    w.header.swap(other.header);
    w.held.swap(other.held);
    w.scratch.swap(other.scratch);
    w.items.swap(other.items);
}

template <class V>
std::string write_indexed(V document, cv_core::SpecKind kind, const toml_comments::CommentIndex& comments,
                          std::size_t expected) {
    // A walk writes thousands of texts: the working buffers are kept, empty,
    // for the thread's next text instead of growing anew for each.
    static const toml_comments::CommentIndex no_comments;
    thread_local Writer<V> kept{{}, no_comments};
    Writer<V> w{{}, comments};
    trade_buffers(w, kept);
    // Made room for once: a canonical text is about as long as its source.
    w.text.reserve(expected);
    for (std::string_view key : {std::string_view("apiVersion"), std::string_view("kind")}) {
        V value = document.find(key);
        if (!value) continue;
        w.scratch.clear();
        values::append_within(w.scratch, value, std::string::npos);
        const std::size_t size = push_key(w, key);
        write_entry(w, key, w.scratch);
        pop_key(w, size);
    }

    V metadata = document.find("metadata");
    if (metadata && metadata.is_object()) {
        w.header = {"metadata"};
        push_key(w, "metadata");
        begin_section(w);
        w.text += "[metadata]\n";
        write_table(w, metadata, KeyOrder(metadata_order), false);
        pop_key(w, 0);
    }

    V spec = document.find("spec");
    if (spec && spec.is_object()) {
        w.header = {"spec"};
        push_key(w, "spec");
        if (needs_no_header(spec, false, false, w.scratch)) {
            blank_line(w.text);
            hold_leading(w);
        } else {
            begin_section(w);
            w.text += "[spec]\n";
        }
        write_table(w, spec, spec_order(kind), false);
        pop_key(w, 0);
    }

    if (comments.tail_count > 0) {
        blank_line(w.text);
        write_lines(w, comments.tail_first, comments.tail_count);
    }
    trade_buffers(w, kept);
    kept.path.clear();
    kept.keys.clear();
    kept.header.clear();
    kept.held.clear();
    kept.scratch.clear();
    kept.items.clear();
    return std::move(w.text);
}

}  // namespace

KeyOrder spec_order(cv_core::SpecKind kind) { return spec_orders[static_cast<std::size_t>(kind)]; }

std::string write_document(const json& document, cv_core::SpecKind kind, const Comments& comments,
                           std::size_t expected) {
    return write_indexed(JsonValue(&document), kind, toml_comments::index_of(comments), expected);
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
    // The index views the source, which outlives the writing.
    return write_indexed(JsonValue(&document), kind, toml_comments::scan_index(source),
                         source.size() + source.size() / 4);
}

std::string canonical_text(const Tree& document, cv_core::SpecKind kind, std::string_view source) {
    // The check writes one file's text after another: the index's buffers
    // are kept for the thread's next. It views the source only until the
    // text is written.
    thread_local toml_comments::CommentIndex index;
    toml_comments::scan_index(source, index);
    return write_indexed(TreeValue(document), kind, index, source.size() + source.size() / 4);
}

}  // namespace cv_spec::canonical
