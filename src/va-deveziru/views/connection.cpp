#include "va-deveziru/views/connection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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

std::string target_set_effect(const json& effect, const json& targets) {
    std::string text = output::kv_block({
        {"target set", cell(targets, "set")},
        {"targets", cell(targets, "count")},
        {"added", cell(targets, "added")},
        {"removed", cell(targets, "removed")},
        {"changed", cell(targets, "changed")},
        {"version written", cell(targets, "version")},
        {"agents changed", agents_changed(effect)},
    });
    if (const json& changes = member(targets, "changes"); changes.is_array()) {
        for (const json& change : changes) text += "  " + line_text(change, "change") + " " + line_text(change, "key") + "\n";
    }
    if (auto count = positive_count(member(targets, "dropped_count"))) {
        text += "dropped records (" + *count + "):\n";
        if (const json& dropped = member(targets, "dropped"); dropped.is_array()) {
            for (const json& record : dropped)
                text += "  " + (record.is_string() ? output::sanitize(record.get_ref<const std::string&>()) : "") + "\n";
        }
    }
    return text;
}

std::string run_effect(const json& effect) {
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
    std::string text = output::kv_block(pairs);

    if (const json& changes = member(effect, "changes"); changes.is_array()) {
        for (const json& change : changes) {
            text += "  " + line_text(change, "host");
            if (const json& created = member(change, "created"); created.is_boolean() && created.get<bool>())
                text += " (created)";
            text += ": ";
            const std::vector<std::string> labels = change_lines(member(change, "labels"));
            for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
            text += '\n';
        }
    }
    if (const json& changes = member(effect, "member_changes"); changes.is_array()) {
        for (const json& change : changes) {
            text += "  " + line_text(change, "change") + " " + line_text(change, "user") + " " +
                    line_text(change, "team") + "\n";
        }
    }
    if (auto count = positive_count(member(effect, "problem_count"))) {
        text += "problems (" + *count + "):\n";
        if (const json& problems = member(effect, "problems"); problems.is_array()) {
            for (const json& problem : problems) {
                text += "  " + line_text(problem, "code") + " " + line_text(problem, "key") + ": " +
                        line_text(problem, "detail") + "\n";
            }
        }
    }
    return text;
}

}  // namespace

namespace connection {

std::string effect_text(const json& effect) {
    const json& targets = member(effect, "targets");
    return targets.is_object() ? target_set_effect(effect, targets) : run_effect(effect);
}

std::string run_details(const json& run) {
    std::string text = output::kv_block({
        {"run", cell(run, "id")},
        {"state", cell(run, "state")},
        {"error", cell(run, "error")},
        {"exceeded", cell(run, "exceeded")},
        {"approver", cell(run, "approver")},
        {"created", cell(run, "created_at")},
    });
    return text + effect_text(member(run, "effect"));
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
                     add_connection_row, {.cells = 0b001111, .parts = 0b110000, .within = state});
}

namespace {

constexpr std::array<std::string_view, 9> connection_detail_members{
    "name", "kind", "config", "credential_set", "label_keys", "limits", "enabled", "held_run", "last_run"};

}  // namespace

// The configuration, limits and runs are read whole, of the credential no
// more than a boolean, the rest as cells.
const RecordReads connection_reads{connection_detail_members, {.cells = 0b1010011, .parts = 0b1000, .within = {}}};

void connection_detail(const output::Streams& s, const json& reply) {
    output::print_view(s, reply, [&] {
        const bool credential = member(reply, "credential_set").is_boolean() && member(reply, "credential_set").get<bool>();
        std::string text = output::kv_block({
            {"connection", cell(reply, "name")},
            {"kind", cell(reply, "kind")},
            {"config", output::json_text(member(reply, "config"))},
            {"credential", credential ? "set" : "\u2013"},
            {"label keys", cell(reply, "label_keys")},
            {"limits", output::json_text(member(reply, "limits"))},
            {"enabled", cell(reply, "enabled")},
        });
        const json& held = member(reply, "held_run");
        const json& last = member(reply, "last_run");
        if (held.is_object()) text += "\nheld run:\n" + connection::run_details(held);
        if (last.is_object() && member(last, "id") != member(held, "id"))
            text += "\nlast run:\n" + connection::run_details(last);
        return text;
    });
}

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

void pretty_json(const output::Streams& s, const json& reply) { output::print_json(s, reply); }

void created_id(const output::Streams& s, const json& reply) {
    output::print_view(s, reply, [&] {
        const json& id = member(reply, "id");
        return (id.is_string() ? output::sanitize(id.get_ref<const std::string&>()) : std::string()) + "\n";
    });
}

void connection_run(const output::Streams& s, const json& run) {
    output::print_view(s, run, [&] { return connection::run_details(run); });
}

}  // namespace render

}  // namespace va_deveziru
