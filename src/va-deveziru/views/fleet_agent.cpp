/*
 * Turns replies about one agent into output: short results become a single line, logs and similar
 * records become empty tables that the caller fills and finishes. In JSON mode a value is printed
 * as it came. The pipeline view alone mixes a block of lines with tables; it takes the table rows
 * through RecordLists and leaves the order of writing to write_table. The read constants pair
 * member names with bit masks by position, so names and masks have to change together.
 */
#include "va-deveziru/views/fleet_agent.hpp"

#include <array>
#include <span>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

using nlohmann::json;
using output::cell;
using output::member;

namespace {

// The callers build `line` before the mode is looked at, so in JSON mode it is made and dropped.
// The newline is added here; callers pass none.
void line_view(const output::Streams& s, const json& value, const std::string& line) {
    if (s.json) {
        output::print_json(s, value);
        return;
    }
    output::write_out(s, line + "\n");
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 1> config_members{"content"};
// Bit i of the mask in the view below stands for name i here, so 0b111 covers these three; one
// more name needs one more bit.
constexpr std::array<std::string_view, 3> pipeline_members{"artifact_hash", "history_status", "latest_sample_at"};

}  // namespace

// Of the content no more than a text.
const RecordReads agent_config_reads{config_members, {.cells = 0, .parts = 1, .within = {}}};

void agent_config(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    // The config is the agent's own file: shown byte for byte.
    if (const json& content = member(reply, "content"); content.is_string())
        output::write_out(s, content.get_ref<const std::string&>());
}

namespace {

// The order of the calls is the order on screen: write_table first writes what `out` has gathered,
// then its rows, so the block precedes the components and the heading precedes the edges.
void agent_pipeline(output::TextOut& out, const json& reply, const RecordLists& lists) {
    static constexpr std::array<output::Column, 4> components{{
        {"ID", "id"},
        {"SECTION", "section"},
        {"TYPE", "component_type"},
        {"INSTANCE", "instance_key"},
    }};
    static constexpr std::array<output::Column, 3> edges{{
        {"SOURCE", "source"},
        {"OUTPUT", "output"},
        {"TARGET", "target"},
    }};
    static constexpr std::array<std::string_view, 2> components_path{"topology", "components"};
    static constexpr std::array<std::string_view, 2> edges_path{"topology", "edges"};
    out.add(output::kv_block({
        {"artifact", cell(reply, "artifact_hash")},
        {"history", cell(reply, "history_status")},
        {"latest sample", cell(reply, "latest_sample_at")},
    }));
    write_table(out, PagedList(out.streams(), components), lists, components_path);
    out.add("\nedges:\n");
    write_table(out, PagedList(out.streams(), edges), lists, edges_path);
}

}  // namespace

// The topology's tables element by element, the rest as cells.
const RecordWithLists agent_pipeline_view{{pipeline_members, {.cells = 0b111, .parts = 0, .within = {}}, false},
                                          agent_pipeline};

PagedList agent_logs_list(const output::Streams& s) {
    // Static, since the list keeps a view of the columns and is used after this function has
    // returned; the lists below rely on the same.
    static constexpr std::array<output::Column, 5> columns{{
        {"TIME", "ts"},
        {"LEVEL", "level"},
        {"SOURCE", "source"},
        {"INSTANCE", "instance_key"},
        {"MESSAGE", "message"},
    }};
    return PagedList(s, columns);
}

PagedList agent_units_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"COMPONENT", "component_id"},
        {"UNIT", "unit_id"},
        {"TYPE", "unit_type"},
        {"STATE", "state"},
        {"UPDATED", "updated_at"},
        {"MESSAGE", "message"},
    }};
    return PagedList(s, columns);
}

PagedList agent_events_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"TIME", "ts"},
        {"FIELD", "field"},
        {"FROM", "from"},
        {"TO", "to"},
        {"DETAIL", "detail"},
    }};
    return PagedList(s, columns);
}

void agent_action_queued(const output::Streams& s, const json& reply) {
    line_view(s, reply, "queued " + cell(reply, "type") + " action " + cell(reply, "id"));
}

void diagnostics_requested(const output::Streams& s, const json& reply, std::string_view host) {
    line_view(s, reply, "requested diagnostics " + cell(reply, "id") + " from " + std::string(host));
}

PagedList diagnostics_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"ACTION", "action_id"},
        {"STATE", "state"},
        {"SIZE", "size"},
        {"REQUESTED", "requested_at"},
        {"ERROR", "error"},
    }};
    return PagedList(s, columns);
}

void diagnostics_downloaded(const output::Streams& s, const json& report) {
    // The size goes in as its JSON text, so a file a.zip of size 2048 gives "wrote a.zip (2048
    // bytes)".
    line_view(s, report,
              "wrote " + cell(report, "file") + " (" + output::json_text(member(report, "size")) + " bytes)");
}

}  // namespace va_deveziru::render
