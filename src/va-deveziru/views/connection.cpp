#include "va-deveziru/views/connection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/pieces.hpp"

namespace va_deveziru {

using nlohmann::json;
using output::cell;
using output::member;

namespace {

// A list line's text: a string as it is (terminal-safe), anything else empty.
std::string line_text(const json& value, std::string_view key) {
    const json& v = member(value, key);
    return v.is_string() ? output::sanitize(v.get_ref<const std::string&>()) : std::string();
}

// A section's count: a whole number above 0, else nothing.
std::optional<std::string> positive_count(const json& value) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer() && value.get<std::int64_t>() > 0) return std::to_string(value.get<std::int64_t>());
    return std::nullopt;
}

std::string agents_changed(const json& effect) {
    return cell(effect, "agents_changed") + " of " + cell(effect, "agents_total");
}

// Hands on a text, a part of a view after the other.
using Put = std::function<void(std::string_view)>;

// `path` and then `names`.
std::vector<std::string_view> below(std::span<const std::string_view> path,
                                    std::initializer_list<std::string_view> names) {
    std::vector<std::string_view> joined(path.begin(), path.end());
    joined.insert(joined.end(), names);
    return joined;
}

constexpr std::array<std::string_view, 2> change_key{"change", "key"};
constexpr std::array<std::string_view, 2> host_change_members{"host", "created"};
constexpr std::array<std::string_view, 3> member_change_members{"change", "user", "team"};
constexpr std::array<std::string_view, 3> problem_members{"code", "key", "detail"};

// A list line reads no more than a scalar of each member, and nothing of
// an element that is no object; the label changes of a host are read label
// by label.
const render::RecordReads change_key_reads{
    .members = change_key, .reads = {.cells = 0, .parts = 0b11, .within = {}}, .members_only = true};
const render::RecordReads host_change_reads{
    .members = host_change_members, .reads = {.cells = 0, .parts = 0b11, .within = {}}, .members_only = true};
const render::RecordReads member_change_reads{
    .members = member_change_members, .reads = {.cells = 0, .parts = 0b111, .within = {}}, .members_only = true};
const render::RecordReads problem_reads{
    .members = problem_members, .reads = {.cells = 0, .parts = 0b111, .within = {}}, .members_only = true};

// The effect's lists are those at `at` in `lists`.
void target_set_effect(const Put& put, const json& effect, const json& targets, const render::RecordLists& lists,
                       std::span<const std::string_view> at) {
    put(output::kv_block({
        {"target set", cell(targets, "set")},
        {"targets", cell(targets, "count")},
        {"added", cell(targets, "added")},
        {"removed", cell(targets, "removed")},
        {"changed", cell(targets, "changed")},
        {"version written", cell(targets, "version")},
        {"agents changed", agents_changed(effect)},
    }));
    lists.each(below(at, {"targets", "changes"}), change_key_reads, [&put](const json& change) {
        put("  " + line_text(change, "change") + " " + line_text(change, "key") + "\n");
    });
    if (auto count = positive_count(member(targets, "dropped_count"))) {
        put("dropped records (" + *count + "):\n");
        // Of a dropped record no more than whether it is a text (a list shows as
        // any other list).
        lists.each(below(at, {"targets", "dropped"}), render::no_members, [&put](const json& record) {
            put("  " + (record.is_string() ? output::sanitize(record.get_ref<const std::string&>()) : "") + "\n");
        });
    }
}

// The most bytes of a label's value built whole; a longer one is read
// from its text, its sides alone built.
constexpr std::size_t built_label_size = std::size_t{1} << 16;

// The label changes of a host change, whose lists are `within`, as
// `change_lines` gives them, joined with ", ": each label's value built
// alone where short, else of it no more than its sides that are texts.
void put_label_changes(const Put& put, const render::RecordLists& within) {
    static constexpr std::array<std::string_view, 1> labels{"labels"};
    const std::unique_ptr<render::ObjectMembers> members = within.members(labels);
    std::unique_ptr<api::ListPageReader> reader;
    for (std::size_t i = 0; i < members->size(); ++i) {
        json label = json::object();
        json& sides = label[members->key(i)];
        render::member_value_text(*members, i, [&](std::string_view text) {
            if (text.size() <= built_label_size) {
                sides = api::parse_body(text);
                return;
            }
            if (render::first_byte(text) != '{') return;
            if (reader == nullptr) reader = std::make_unique<api::ListPageReader>();
            for (const std::string_view side : {"before", "after"}) {
                std::optional<std::string_view> found;
                if (!reader->member_text(text, side, found)) {
                    // Text the page scanner cannot read alike is built whole.
                    sides = api::parse_body(text);
                    return;
                }
                if (found && render::first_byte(*found) == '"') sides[side] = api::parse_body(*found);
            }
        });
        if (i != 0) put(", ");
        put(change_lines(label).front());
    }
}

void run_effect(const Put& put, const json& effect, const render::RecordLists& lists,
                std::span<const std::string_view> at) {
    std::vector<output::Pair> pairs;
    for (std::string_view key : {"records", "matched", "hosts_created", "hosts_changed", "hosts_losing_labels"}) {
        std::string label(key);
        std::replace(label.begin(), label.end(), '_', ' ');
        pairs.emplace_back(std::move(label), cell(effect, key));
    }
    pairs.emplace_back("agents changed", agents_changed(effect));
    for (std::string_view key :
         {"keys_changed", "sensitive_keys", "members_added", "members_removed", "members_pending"}) {
        std::string label(key);
        std::replace(label.begin(), label.end(), '_', ' ');
        pairs.emplace_back(std::move(label), cell(effect, key));
    }
    put(output::kv_block(pairs));

    lists.each_with_lists(
        below(at, {"changes"}), host_change_reads, [&put](const json& change, const render::RecordLists& within) {
            std::string text = "  " + line_text(change, "host");
            if (const json& created = member(change, "created"); created.is_boolean() && created.get<bool>())
                text += " (created)";
            text += ": ";
            put(text);
            put_label_changes(put, within);
            put("\n");
        });
    lists.each(below(at, {"member_changes"}), member_change_reads, [&put](const json& change) {
        put("  " + line_text(change, "change") + " " + line_text(change, "user") + " " + line_text(change, "team") +
            "\n");
    });
    if (auto count = positive_count(member(effect, "problem_count"))) {
        put("problems (" + *count + "):\n");
        lists.each(below(at, {"problems"}), problem_reads, [&put](const json& problem) {
            put("  " + line_text(problem, "code") + " " + line_text(problem, "key") + ": " +
                line_text(problem, "detail") + "\n");
        });
    }
}

// The effect's text, its lists those at `at` in `lists`.
void write_effect(const Put& put, const json& effect, const render::RecordLists& lists,
                  std::span<const std::string_view> at) {
    const json& targets = member(effect, "targets");
    if (targets.is_object())
        target_set_effect(put, effect, targets, lists, at);
    else
        run_effect(put, effect, lists, at);
}

// The run's block, then its effect's text, its lists those at `at` in
// `lists`.
void write_run(const Put& put, const json& run, const json& effect, const render::RecordLists& lists,
               std::span<const std::string_view> at) {
    put(output::kv_block({
        {"run", cell(run, "id")},
        {"state", cell(run, "state")},
        {"error", cell(run, "error")},
        {"exceeded", cell(run, "exceeded")},
        {"approver", cell(run, "approver")},
        {"created", cell(run, "created_at")},
    }));
    write_effect(put, effect, lists, at);
}

}  // namespace

namespace connection {

std::string effect_text(const json& effect) {
    std::string text;
    write_effect([&text](std::string_view part) { text += part; }, effect, render::ValueLists(effect), {});
    return text;
}

std::string run_details(const json& run) {
    std::string text;
    static constexpr std::array<std::string_view, 1> effect{"effect"};
    write_run([&text](std::string_view part) { text += part; }, run, member(run, "effect"), render::ValueLists(run),
              effect);
    return text;
}

}  // namespace connection

namespace render {

namespace {

constexpr std::array<std::string_view, 6> connection_members{
    "name", "kind", "label_keys", "enabled", "last_run", "held_run"};

// A null item is shown as one without members.
void add_connection_row(output::TableBuilder& table, const json& item) {
    for (const std::string_view key : {"name", "kind", "label_keys", "enabled"})
        output::add_found_cell(table, output::lookup(item, key));
    if (!item.is_object() && !item.is_null()) {
        table.add_cell("-");
        table.add_cell("-");
        return;
    }
    output::add_found_cell(table, &member(member(item, "last_run"), "state"));
    table.add_cell(member(item, "held_run").is_object() ? "yes" : "no");
}

}  // namespace

PagedList connections_list(const output::Streams& s) {
    // Of the last and the held run only the state is read, and whether the
    // held one is an object.
    static constexpr std::array<std::string_view, 1> state{"state"};
    return PagedList(s, {"NAME", "KIND", "KEYS", "ENABLED", "LAST RUN", "HELD"}, connection_members,
                     add_connection_row, {.cells = 0b001111, .parts = 0b110000, .within = state},
                     PagedList::ItemReads::members);
}

namespace {

constexpr std::array<std::string_view, 7> connection_detail_members{"name",       "kind",   "config", "credential_set",
                                                                    "label_keys", "limits", "enabled"};

constexpr std::array<std::string_view, 6> run_members{"id", "state", "error", "exceeded", "approver", "created_at"};
constexpr std::array<std::string_view, 1> id_member{"id"};
constexpr std::array<std::string_view, 14> effect_members{
    "records",         "matched",         "hosts_created", "hosts_changed",  "hosts_losing_labels",
    "agents_changed",  "agents_total",    "keys_changed",  "sensitive_keys", "members_added",
    "members_removed", "members_pending", "problem_count", "targets"};
constexpr std::array<std::string_view, 7> target_set_members{"set",     "count",   "added",        "removed",
                                                             "changed", "version", "dropped_count"};

// A run's block reads its members as cells; its effect those as cells but
// the problem count, a scalar, and of the target set, an object where it is
// one, its scalars. The lists of either are read element by element.
const RecordReads run_reads{run_members, {.cells = 0b111111, .parts = 0, .within = {}}};
const RecordReads effect_reads{effect_members, {.cells = 0xFFF, .parts = 0b11 << 12, .within = target_set_members}};
// A run's id, to be compared: no more than a scalar, or whole.
const RecordReads run_id_part_reads{id_member, {.cells = 0, .parts = 1, .within = {}}};
const RecordReads run_id_reads{id_member, {.cells = 0, .parts = 0, .within = {}}};

// A run of the connection: the member that holds it, and what `run_reads`
// reads of it (null when it is no object).
struct HeldRun {
    std::array<std::string_view, 1> at;
    json run;
};

void write_run_of(output::TextOut& out, const HeldRun& run, const RecordLists& lists) {
    const std::vector<std::string_view> effect = below(run.at, {"effect"});
    write_run([&out](std::string_view part) { out.add(part); }, run.run, lists.object(effect, effect_reads), lists,
              effect);
}

// The start of a line of the connection's block, its label aligned as
// `output::kv_block` aligns those of the block.
void block_label(output::TextOut& out, std::string_view label) {
    // "connection", "credential" and "label keys" are the longest.
    static constexpr std::size_t label_width = std::string_view("connection").size();
    out.add(std::string(label) + ":" + std::string(label_width - label.size() + 1, ' '));
}

// A line of the connection's block, as `output::kv_block` writes it.
void block_line(output::TextOut& out, std::string_view label, std::string_view value) {
    block_label(out, label);
    out.add_sanitized(value);
    out.add("\n");
}

// A line of the connection's block whose value is the JSON text of the
// member `name`, written as it is read: a compact JSON text escapes every
// control character and is valid UTF-8, safe for a terminal as it is.
void json_line(output::TextOut& out, std::string_view label, std::string_view name, const RecordLists& lists) {
    block_label(out, label);
    const std::array<std::string_view, 1> path{name};
    render::add_compact(out, lists, path);
    out.add("\n");
}

void connection_detail(output::TextOut& out, const json& reply, const RecordLists& lists) {
    const bool credential = member(reply, "credential_set").is_boolean() && member(reply, "credential_set").get<bool>();
    block_line(out, "connection", cell(reply, "name"));
    block_line(out, "kind", cell(reply, "kind"));
    json_line(out, "config", "config", lists);
    block_line(out, "credential", credential ? "set" : "\u2013");
    block_line(out, "label keys", cell(reply, "label_keys"));
    json_line(out, "limits", "limits", lists);
    block_line(out, "enabled", cell(reply, "enabled"));
    HeldRun held{{"held_run"}, {}};
    HeldRun last{{"last_run"}, {}};
    held.run = lists.object(held.at, run_reads);
    last.run = lists.object(last.at, run_reads);
    if (held.run.is_object()) {
        out.add("\nheld run:\n");
        write_run_of(out, held, lists);
    }
    if (!last.run.is_object()) return;
    // Ids read as scalars compare as the ids do, but for lists or objects,
    // which come empty: those are compared whole.
    const auto id = [&lists](const HeldRun& run, const RecordReads& reads) {
        return member(lists.object(run.at, reads), "id");
    };
    const json last_id = id(last, run_id_part_reads);
    bool same = last_id == id(held, run_id_part_reads);
    if (same && last_id.is_structured()) same = id(last, run_id_reads) == id(held, run_id_reads);
    if (!same) {
        out.add("\nlast run:\n");
        write_run_of(out, last, lists);
    }
}

}  // namespace

// Of the credential no more than a boolean, the rest as cells; the
// configuration and limits are written from their text, the runs apart,
// their lists element by element.
const RecordWithLists connection_detail_view{
    {connection_detail_members, {.cells = 0b1010011, .parts = 0b0101100, .within = {}}, false}, connection_detail};

PagedList connection_runs_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 7> columns{{
        {"ID", "id"},
        {"TRIGGER", "trigger"},
        {"STATE", "state"},
        {"HOSTS", "/effect/hosts_changed"},
        {"AGENTS", "/effect/agents_changed"},
        {"EXCEEDED", "exceeded"},
        {"CREATED", "created_at"},
    }};
    return PagedList(s, columns);
}

void created_id(const output::Streams& s, const json& reply) {
    output::print_view(s, reply, [&] {
        const json& id = member(reply, "id");
        return (id.is_string() ? output::sanitize(id.get_ref<const std::string&>()) : std::string()) + "\n";
    });
}

namespace {

constexpr std::array<std::string_view, 7> connection_run_members{"id",       "state",      "error", "exceeded",
                                                                 "approver", "created_at", "effect"};

}  // namespace

const RecordReads connection_run_reads{connection_run_members, {}};

void connection_run_of(output::TextOut& out, const RecordLists& run) {
    static constexpr std::array<std::string_view, 1> effect{"effect"};
    write_run([&out](std::string_view part) { out.add(part); }, run.object({}, run_reads),
              run.object(effect, effect_reads), run, effect);
}

void connection_run(const output::Streams& s, const json& run) {
    output::print_view(s, run, [&] { return connection::run_details(run); });
}

}  // namespace render

}  // namespace va_deveziru
