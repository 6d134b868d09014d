#include "va-deveziru/views/rollout.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"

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
// "r{from} → r{to}", written from their text.
void add_revisions(output::TextOut& out, const RecordLists& lists) {
    out.add("r");
    add_json_of(out, lists, "from_revision");
    out.add(" → r");
    add_json_of(out, lists, "to_revision");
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

// The index, name, state and bake time are shown as their cells, of the
// counts no more than a scalar is read; the guardrails whole. A row reads
// members alone: a stage that is a list comes empty.
PagedList stages_list(const output::Streams& s) {
    return PagedList(s, stage_headers(), stage_members, add_stage_row,
                     {.cells = 0b100111, .parts = 0b11000, .within = {}}, PagedList::ItemReads::members);
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 1> stages_at{"stages"};
constexpr std::array<std::string_view, 4> stage_read_members{"name", "state", "agents_applied", "agents_total"};

}  // namespace

const RecordReads stage_reads{stage_read_members, {.cells = 0b11, .parts = 0b1100, .within = {}}, false, true};

std::optional<json> current_stage(const json& index, const RecordLists& lists) {
    // A negative index, or one past the end, names no stage: checked before
    // indexing, whatever the server sent.
    if (!index.is_number_unsigned() && !(index.is_number_integer() && index.get<std::int64_t>() >= 0))
        return std::nullopt;
    const auto wanted = index.get<std::uint64_t>();
    std::optional<json> found;
    std::uint64_t at = 0;
    lists.each(stages_at, stage_reads, [&](const json& stage) {
        if (at++ == wanted) found = stage;
    });
    return found;
}

void add_json_of(output::TextOut& out, const RecordLists& lists, std::string_view name) {
    const std::array<std::string_view, 1> path{name};
    add_compact(out, lists, path);
}

std::int64_t count_of(const json& value) { return output::int64_of(value).value_or(0); }

namespace {

// The block as `output::kv_block` lays it out ("change sets" the longest
// label), line by line: the number and revisions from their text, the
// change sets one by one.
void rollout_head(output::TextOut& out, const json& rollout, const RecordLists& lists) {
    const auto label = [&out](std::string_view name) {
        static constexpr std::size_t width = std::string_view("change sets").size();
        out.add(std::string(name) + ":" + std::string(width - name.size() + 1, ' '));
    };
    label("rollout");
    out.add("RO-");
    add_json_of(out, lists, "number");
    out.add_sanitized(" " + cell(rollout, "agent_kind") + "\n");
    std::string state = cell(rollout, "state");
    if (const json& reason = member(rollout, "halt_reason"); reason.is_string()) {
        state += ": " + reason.get<std::string>();
    }
    label("state");
    add_sanitized_parts(out, state);
    out.add("\n");
    label("revisions");
    add_revisions(out, lists);
    out.add("\n");
    label("change sets");
    // Each change set's number as its JSON text: safe as it is. Where an
    // element is a list or object, no more than a scalar is built of one and
    // a list or object is written from its own text.
    static constexpr std::array<std::string_view, 1> change_sets_at{"change_sets"};
    bool any = false;
    const auto add_set = [&](const json& set) {
        out.add(any ? ", CS-" : "CS-");
        out.add(json_text(set));
        any = true;
    };
    if (!nests_deeper(lists, change_sets_at, 1, 1)) {
        lists.each(change_sets_at, {}, add_set);
    } else {
        lists.each_with_lists(change_sets_at, no_members, [&](const json& set, const RecordLists& within) {
            if (!set.is_array() && !set.is_object()) return add_set(set);
            out.add(any ? ", CS-" : "CS-");
            within.compact_text({}, [&out](std::string_view part) { out.add(part); });
            any = true;
        });
    }
    out.add(any ? "\n" : "-\n");
    label("policy");
    add_sanitized_parts(out, cell(rollout, "policy"));
    out.add("\n");
    label("created");
    out.add_sanitized(fill("{} by {}", {output::time_cell(rollout, "created_at"), cell(rollout, "created_by")}) + "\n");
}

void rollout_detail(output::TextOut& out, const json& rollout, const RecordLists& lists) {
    rollout_head(out, rollout, lists);
    PagedList stages = stages_list(out.streams());
    stages.add_elements(lists, stages_at);
    if (!stages.has_rows()) return;
    out.add("\n");
    out.finish();
    stages.finish(Pages::one);
}

// Of the number no more than a scalar is read, the rollout cannot be
// without it; the state, kind, policy and creation as their cells, of the
// halt reason a text at most.
constexpr std::array<std::string_view, 7> rollout_detail_members{
    "number", "agent_kind", "state", "halt_reason", "policy", "created_at", "created_by"};

}  // namespace

const RecordWithLists rollout_view{
    {rollout_detail_members, {.cells = 0b1110110, .parts = 0b1001, .within = {}}},
    rollout_detail,
};

namespace {

// The stages are walked: built with the item where short, else read from
// the page's text.
constexpr std::array<std::string_view, 5> rollout_members{"agent_kind", "state", "current_stage", "created_at",
                                                          "stages"};
constexpr std::array<std::string_view, 3> rollout_texts{"number", "from_revision", "to_revision"};

void add_rollout_row(output::TableBuilder& table, const json& rollout, const PagedList::AppendText& text,
                     const RecordLists& lists) {
    const std::optional<json> stage = current_stage(member(rollout, "current_stage"), lists);
    table.add_cell_with([&](std::string& cell) {
        cell += "RO-";
        text(0, cell);
    });
    output::add_found_cell(table, output::lookup(rollout, "agent_kind"));
    output::add_found_cell(table, output::lookup(rollout, "state"));
    table.add_cell_with([&](std::string& cell) {
        cell += "r";
        text(1, cell);
        cell += " → r";
        text(2, cell);
    });
    table.add_cell(stage ? cell(*stage, "name") : "-");
    table.add_cell(output::time_cell(rollout, "created_at"));
}

}  // namespace

PagedList rollouts_list(const output::Streams& s) {
    // The number and revisions are shown as their JSON texts, the kind,
    // the state and the time as their cells, of the current stage no more
    // than a scalar is read; the stages element by element.
    return PagedList(s, {"ROLLOUT", "AGENT KIND", "STATE", "REVISIONS", "STAGE", "CREATED"}, rollout_members,
                     {.cells = 0b1011, .parts = 0b100, .within = {}, .bounded = 0b10000}, rollout_texts,
                     add_rollout_row, PagedList::ItemReads::members);
}

namespace {

// What the lines of a started rollout, and of one acted on, read of it: the
// kind and state as their cells (the number and revisions are written from
// their text).
constexpr std::array<std::string_view, 1> started_members{"agent_kind"};
constexpr std::array<std::string_view, 1> acted_members{"state"};

}  // namespace

const RecordReads started_reads{started_members, {.cells = 1, .parts = 0, .within = {}}};
const RecordReads acted_reads{acted_members, {.cells = 1, .parts = 0, .within = {}}};

// Result lines: cells, which are terminal-safe already, made safe once
// more, as the whole line was, and JSON texts, safe as they are.
void rollout_started(output::TextOut& out, const json& reply, const RecordLists& lists) {
    out.add("started RO-");
    add_json_of(out, lists, "number");
    out.add_sanitized(" (" + cell(reply, "agent_kind") + ") ");
    add_revisions(out, lists);
    out.add("\n");
}

void rollout_action_result(output::TextOut& out, const json& reply, const RecordLists& lists) {
    out.add("RO-");
    add_json_of(out, lists, "number");
    out.add_sanitized(": " + cell(reply, "state") + "\n");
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

// A selector shown as its cell, of which more than this much text is read
// member by member, never built whole.
constexpr std::size_t built_selector_size = std::size_t{1} << 16;

// Whether the expression `expression`, an element of a selector's
// "matchExpressions", is one `cv_core::selector::from_value` takes.
bool reads_as_expression(const json& expression) {
    try {
        cv_core::selector::from_value(json{{"matchExpressions", json::array({expression})}});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// `reads_as_expression` of the expression that `within` holds, of more than
// `built_selector_size` bytes: its key and operator built, its values taken
// a few thousand at a time, each part checked as an expression of its own
// (whether each value reads, and how many there are, tell the whole's
// fate as they tell a part's), never built whole.
bool reads_as_large_expression(const RecordLists& within) {
    static constexpr std::span<const std::string_view> here{};
    const std::unique_ptr<ObjectMembers> members = within.members(here);
    if (members->size() == 0) {
        const json expression = within.object(here, {});
        return expression.is_object() && reads_as_expression(expression);
    }
    json probe = json::object();
    bool valued = false;
    for (std::size_t i = 0; i < members->size(); ++i) {
        const std::string key = members->key(i);
        if (key == "values") {
            valued = true;
        } else if (key == "key" || key == "operator") {
            // A key or operator is a text: anything else is refused alike.
            probe[key] = nullptr;
            member_value_text(*members, i, [&](std::string_view text) {
                if (first_byte(text) == '"') probe[key] = api::parse_body(text);
            });
        } else {
            return false;
        }
    }
    if (!valued) return reads_as_expression(probe);
    static constexpr std::array<std::string_view, 1> values_at{"values"};
    bool listed = false;
    within.value_text(values_at, [&listed](std::string_view text) { listed = first_byte(text) == '['; });
    if (!listed) {
        // Not a list: refused, whatever it holds.
        probe["values"] = json::object();
        return reads_as_expression(probe);
    }
    // Of each value a scalar at most: a list or object comes empty, and
    // is refused as it would be whole.
    static constexpr std::size_t part_values = std::size_t{1} << 13;
    json& values = probe["values"] = json::array();
    bool reads = true;
    bool checked = false;
    within.each(values_at, no_members, [&](const json& value) {
        if (!reads) return;
        values.push_back(value);
        if (values.size() < part_values) return;
        reads = reads_as_expression(probe);
        checked = true;
        values = json::array();
    });
    if (!reads) return false;
    return (checked && values.empty()) || reads_as_expression(probe);
}

// Appends `selector_cell` of the selector in `lists` to `cell`, a list read
// element by element and an object of more than `built_selector_size`
// bytes member by member (each label and expression built alone).
void append_selector_cell(std::string& cell, const RecordLists& lists) {
    static constexpr std::array<std::string_view, 1> at{"selector"};
    static constexpr std::array<std::string_view, 2> labels_at{"selector", "matchLabels"};
    static constexpr std::array<std::string_view, 2> expressions_at{"selector", "matchExpressions"};
    json small;
    char first = 0;
    lists.value_text(at, [&](std::string_view text) {
        first = text.front();
        if (first != '[' && (first != '{' || text.size() <= built_selector_size)) small = api::parse_body(text);
        // Room for the cell made once: it is seldom longer than the text.
        else cell.reserve(cell.size() + text.size());
    });
    if (first != '[' && (first != '{' || !small.is_null())) {
        cell += selector_cell(small);
        return;
    }
    // Not a selector: the cell of what the reply holds, made of the cells
    // of its elements, or of its members ("name=cell"), as
    // `output::value_text` makes them.
    if (first == '[') {
        lists.value_text(at, [&cell](std::string_view text) { append_cell_of_text(cell, text); });
        return;
    }
    // An object: a selector when it holds no member but its labels, each a
    // text under a label key, and its expressions, each read alike.
    const std::unique_ptr<ObjectMembers> members = lists.members(at);
    const auto starts_with = [&lists](std::span<const std::string_view> path, char c) {
        bool starts = false;
        lists.value_text(path, [&](std::string_view text) { starts = text.front() == c; });
        return starts;
    };
    bool selector = true;
    bool empty = true;
    for (std::size_t i = 0; selector && i < members->size(); ++i) {
        const std::string key = members->key(i);
        if (key == "matchLabels" && starts_with(labels_at, '{')) {
            const std::unique_ptr<ObjectMembers> labels = lists.members(labels_at);
            for (std::size_t j = 0; selector && j < labels->size(); ++j) {
                empty = false;
                bool text = false;
                if (cv_core::selector::is_label_key(labels->key(j)))
                    member_value_text(*labels, j, [&text](std::string_view value) { text = first_byte(value) == '"'; });
                selector = text;
            }
        } else if (key == "matchExpressions" && starts_with(expressions_at, '[')) {
            // Each expression built alone where it is short, else read
            // from its text a part at a time.
            lists.each_with_lists(expressions_at, no_members, [&](const json&, const RecordLists& within) {
                empty = false;
                if (!selector) return;
                std::size_t size = 0;
                within.value_text({}, [&size](std::string_view text) { size = text.size(); });
                if (size > built_selector_size) {
                    selector = reads_as_large_expression(within);
                    return;
                }
                // No object is no expression.
                const json expression = within.object({}, {});
                selector = expression.is_object() && reads_as_expression(expression);
            });
        } else {
            selector = false;
        }
    }
    if (selector && empty) {
        cell += "(all hosts)";
        return;
    }
    if (selector) {
        lists.compact_text(at, [&cell](std::string_view part) { cell += part; });
        return;
    }
    if (members->size() == 0) {
        cell += output::value_text(json::object());
        return;
    }
    // Each value read from its text: only a text is built.
    for (std::size_t i = 0; i < members->size(); ++i) {
        if (members->key(i) != "display_name") continue;
        bool named = false;
        member_value_text(*members, i, [&](std::string_view text) {
            if (first_byte(text) != '"') return;
            named = true;
            cell += output::value_text(json{{"display_name", api::parse_body(text)}});
        });
        if (named) return;
    }
    for (std::size_t i = 0; i < members->size(); ++i) {
        if (i != 0) cell += ',';
        cell += output::sanitize(members->key(i));
        cell += '=';
        append_member_cell(cell, *members, i);
    }
}

// Of the agent id no more than a scalar is read, the selector whole where
// short, else from the page's text, the rest as their cells; the revision
// is written from its text.
constexpr std::array<std::string_view, 9> pin_members{
    "id", "agent_id", "agent_kinds", "agents", "active_now", "starts_at", "expires_at", "reason", "selector"};
constexpr std::array<std::string_view, 1> pin_texts{"revision"};

void add_pin_row(output::TableBuilder& table, const json& pin, const PagedList::AppendText& text,
                 const RecordLists& lists) {
    const json& agent = member(pin, "agent_id");
    output::add_found_cell(table, output::lookup(pin, "id"));
    table.add_cell_with([&](std::string& cell) {
        cell += "r";
        text(0, cell);
    });
    // The target: the agent, else the kinds and the selector. The selector
    // is built, or read as a scalar where the rows are made from the page's
    // text (a list or object then comes empty): the cell is then written in
    // place (cells, terminal-safe already).
    const json& selector = member(pin, "selector");
    if (agent.is_string()) {
        table.add_cell("agent " + agent.get<std::string>());
    } else if (!selector.is_structured() || !selector.empty()) {
        table.add_cell(output::value_text(member(pin, "agent_kinds")) + " " + selector_cell(selector));
    } else {
        table.add_cell_with([&](std::string& cell) {
            output::append_value_text(cell, member(pin, "agent_kinds"));
            cell += ' ';
            append_selector_cell(cell, lists);
        });
    }
    output::add_found_cell(table, output::lookup(pin, "agents"));
    output::add_found_cell(table, output::lookup(pin, "active_now"));
    table.add_cell(output::time_cell(pin, "starts_at"));
    table.add_cell(output::time_cell(pin, "expires_at"));
    output::add_found_cell(table, output::lookup(pin, "reason"));
}

}  // namespace

PagedList pins_list(const output::Streams& s) {
    return PagedList(s, {"ID", "REVISION", "TARGET", "AGENTS", "ACTIVE", "FROM", "UNTIL", "REASON"}, pin_members,
                     {.cells = 0b11111101, .parts = 0b10, .within = {}, .bounded = 0b100000000}, pin_texts,
                     add_pin_row, PagedList::ItemReads::members);
}

namespace {

// What the line of a pin made reads of it, as their cells (the revision is
// written from its text).
constexpr std::array<std::string_view, 2> pin_made_members{"id", "agents"};

}  // namespace

const RecordReads pin_made_reads{pin_made_members, {.cells = 0b11, .parts = 0, .within = {}}};

void pin_created(output::TextOut& out, const json& reply, const RecordLists& lists) {
    out.add_sanitized("pin " + cell(reply, "id") + " to r");
    add_json_of(out, lists, "revision");
    out.add_sanitized(": " + cell(reply, "agents") + " agent(s)\n");
}

}  // namespace va_deveziru::render
