#include "va-deveziru/views/rollout.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"

namespace va_deveziru::render {

using cv_core::text::fill;
using nlohmann::json;
using output::cell;
using output::json_text;
using output::member;

namespace {

// Rollout numbers, revisions and change-set numbers are shown as JSON
// texts: a missing number reads "RO-null", a string one "RO-\"7\"", so an
// odd reply is visible rather than dressed up as a number.
std::string json_of(const json& value, std::string_view key) { return json_text(member(value, key)); }

std::string revisions(const json& rollout) {
    return fill("r{} → r{}", {json_of(rollout, "from_revision"), json_of(rollout, "to_revision")});
}

std::string change_sets(const json& rollout) {
    const json& sets = member(rollout, "change_sets");
    if (!sets.is_array() || sets.empty()) return "-";
    std::string text;
    for (const json& set : sets) {
        if (!text.empty()) text += ", ";
        text += "CS-" + json_text(set);
    }
    return text;
}

std::string guardrail_text(const json& guardrail) {
    const json& name = member(guardrail, "name");
    const json& value = member(guardrail, "value");
    const json& ok = member(guardrail, "ok");
    std::string text = name.is_string() ? name.get<std::string>() : "";
    text += ' ';
    text += value.is_number() ? fmt::format("{:.2f}", value.get<double>()) : "-";
    text += '/';
    text += output::value_text(member(guardrail, "threshold"));
    text += ' ';
    text += !ok.is_boolean() ? "?" : ok.get<bool>() ? "ok" : "BREACHED";
    return text;
}

std::string guardrails(const json& stage) {
    const json& list = member(stage, "guardrails");
    if (!list.is_array() || list.empty()) return "-";
    std::string text;
    for (const json& guardrail : list) {
        if (!text.empty()) text += "; ";
        text += guardrail_text(guardrail);
    }
    return text;
}

constexpr std::array<std::string_view, 7> stage_members{
    "idx", "name", "state", "agents_applied", "agents_total", "bake_time", "guardrails"};

void add_stage_row(output::TableBuilder& table, const json& stage) {
    table.add_cell(output::value_text(member(stage, "idx")));
    table.add_cell(cell(stage, "name"));
    table.add_cell(cell(stage, "state"));
    table.add_cell(fmt::format("{}/{}", count_of(member(stage, "agents_applied")), count_of(member(stage, "agents_total"))));
    table.add_cell(cell(stage, "bake_time"));
    table.add_cell(guardrails(stage));
}

std::vector<std::string> stage_headers() { return {"#", "STAGE", "STATE", "APPLIED", "BAKE", "GUARDRAILS"}; }

PagedList stages_list(const output::Streams& s) {
    return PagedList(s, stage_headers(), stage_members, add_stage_row, {});
}

// Result lines are built from cells, which are terminal-safe already, and
// JSON texts, whose strings may still hold C1 controls.
void write_line(const output::Streams& s, const std::string& line) { output::writeln_out(s, output::sanitize(line)); }

}  // namespace

const json* current_stage(const json& rollout) {
    const json& index = member(rollout, "current_stage");
    const json& stages = member(rollout, "stages");
    if (!stages.is_array()) return nullptr;
    // A negative index, or one past the end, names no stage: checked before
    // indexing, whatever the server sent.
    if (index.is_number_unsigned() || (index.is_number_integer() && index.get<std::int64_t>() >= 0)) {
        const auto i = index.get<std::uint64_t>();
        if (i < stages.size()) return &stages[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

std::int64_t count_of(const json& value) { return output::int64_of(value).value_or(0); }

namespace {

std::string rollout_head(const json& rollout) {
    std::string state = cell(rollout, "state");
    if (const json& reason = member(rollout, "halt_reason"); reason.is_string()) {
        state += ": " + reason.get<std::string>();
    }
    return output::kv_block({
        {"rollout", fill("RO-{} {}", {json_of(rollout, "number"), cell(rollout, "agent_kind")})},
        {"state", std::move(state)},
        {"revisions", revisions(rollout)},
        {"change sets", change_sets(rollout)},
        {"policy", cell(rollout, "policy")},
        {"created", fill("{} by {}", {output::time_cell(rollout, "created_at"), cell(rollout, "created_by")})},
    });
}

constexpr std::array<std::string_view, 11> rollout_detail_members{
    "number", "agent_kind", "state", "halt_reason", "from_revision", "to_revision", "change_sets", "policy",
    "created_at", "created_by", "stages"};

}  // namespace

std::string rollout_detail(const json& rollout) {
    std::string text = rollout_head(rollout);
    if (const json& stages = member(rollout, "stages"); stages.is_array() && !stages.empty()) {
        output::TableBuilder table(stage_headers());
        for (const json& stage : stages) add_stage_row(table, stage);
        text += '\n';
        text += table.text();
    }
    return text;
}

// The numbers and revisions are read whole, of the halt reason no more than
// a text, the rest as cells, but for the stages read one by one.
const RecordWithList rollout_view{
    {rollout_detail_members, {.cells = 0b1110000110, .parts = 0b10000001000, .within = {}}},
    rollout_head,
    "stages",
    stages_list,
    false,
};

void rollout_show(const output::Streams& s, const json& rollout) {
    if (s.json) return output::print_json(s, rollout);
    output::write_out(s, rollout_detail(rollout));
}

namespace {

constexpr std::array<std::string_view, 8> rollout_members{
    "number", "agent_kind", "state", "from_revision", "to_revision", "current_stage", "stages", "created_at"};

void add_rollout_row(output::TableBuilder& table, const json& rollout) {
    const json* stage = current_stage(rollout);
    table.add_cell("RO-" + json_of(rollout, "number"));
    output::add_found_cell(table, output::lookup(rollout, "agent_kind"));
    output::add_found_cell(table, output::lookup(rollout, "state"));
    table.add_cell(revisions(rollout));
    table.add_cell(stage ? cell(*stage, "name") : "-");
    table.add_cell(output::time_cell(rollout, "created_at"));
}

}  // namespace

PagedList rollouts_list(const output::Streams& s) {
    // The kind, the state and the time are shown as their cells.
    return PagedList(s, {"ROLLOUT", "AGENT KIND", "STATE", "REVISIONS", "STAGE", "CREATED"}, rollout_members,
                     add_rollout_row, {.cells = 0b10000110, .parts = 0, .within = {}});
}

void rollout_started(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("started RO-{} ({}) {}", {json_of(reply, "number"), cell(reply, "agent_kind"), revisions(reply)}));
}

void rollout_action_result(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("RO-{}: {}", {json_of(reply, "number"), cell(reply, "state")}));
}

std::string selector_cell(const json& value) {
    cv_core::selector::Selector selector;
    try {
        selector = cv_core::selector::from_value(value);
    } catch (const std::exception&) {
        // Not a selector in table form (null, a text, a bad expression): the
        // cell shows what the reply holds.
        return output::value_text(value);
    }
    return selector.empty() ? "(all hosts)" : json_text(value);
}

namespace {

constexpr std::array<std::string_view, 10> pin_members{
    "id", "revision", "agent_id", "agent_kinds", "selector", "agents", "active_now", "starts_at", "expires_at", "reason"};

void add_pin_row(output::TableBuilder& table, const json& pin) {
    const json& agent = member(pin, "agent_id");
    output::add_found_cell(table, output::lookup(pin, "id"));
    table.add_cell("r" + json_of(pin, "revision"));
    table.add_cell(agent.is_string() ? "agent " + agent.get<std::string>()
                                     : output::value_text(member(pin, "agent_kinds")) + " " +
                                           selector_cell(member(pin, "selector")));
    output::add_found_cell(table, output::lookup(pin, "agents"));
    output::add_found_cell(table, output::lookup(pin, "active_now"));
    table.add_cell(output::time_cell(pin, "starts_at"));
    table.add_cell(output::time_cell(pin, "expires_at"));
    output::add_found_cell(table, output::lookup(pin, "reason"));
}

}  // namespace

PagedList pins_list(const output::Streams& s) {
    // The revision, the agent id and the selector are read whole, the rest
    // as their cells.
    return PagedList(s, {"ID", "REVISION", "TARGET", "AGENTS", "ACTIVE", "FROM", "UNTIL", "REASON"}, pin_members,
                     add_pin_row, {.cells = 0b1111101001, .parts = 0, .within = {}});
}

void pin_created(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("pin {} to r{}: {} agent(s)", {cell(reply, "id"), json_of(reply, "revision"), cell(reply, "agents")}));
}

}  // namespace va_deveziru::render
