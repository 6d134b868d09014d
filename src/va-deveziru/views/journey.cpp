/*
 * Lays out journeys, their runs and exploration sessions as column lists, plus one record view and
 * one pairing text. Most functions only choose columns and hand back a PagedList for the caller to
 * fill and finish. The record view joins a head of labelled lines with a table of runner states,
 * and its masks follow the order of the member names. A run's results are read and written in one
 * call.
 */
#include "va-deveziru/views/journey.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

using nlohmann::json;
using output::cell;
using output::member;

PagedList journeys_list(const output::Streams& s) {
    // The five keys under "/runners/" share one member: the list reads "runners" once, as an
    // object of the parts total, passed, failed, error and stale, and picks each column's value
    // from it.
    static constexpr std::array<output::Column, 9> columns{{
        {"NAME", "name"},
        {"OWNER", "owner"},
        {"INTERVAL", "interval"},
        {"RUNNERS", "/runners/total"},
        {"PASSED", "/runners/passed"},
        {"FAILED", "/runners/failed"},
        {"ERROR", "/runners/error"},
        {"STALE", "/runners/stale"},
        {"LAST RUN", "last_run_at"},
    }};
    return PagedList(s, columns);
}

namespace {

// The masks of journey_view count along this list: 0xFF covers the first eight names, shown as
// cells, and 0x300 the last two, "unplaced_reason" and "runner_states". Moving a name shifts its
// bit.
constexpr std::array<std::string_view, 10> journey_members{
    "name", "owner", "path", "interval", "timeout", "selector", "runners", "last_run_at", "unplaced_reason",
    "runner_states"};

void journey_head(output::TextOut& out, const json& journey) {
    // Seven lines point into `journey` and so must be used while it lives; the last run alone
    // carries a text of its own, made by the time formatter.
    const std::array<KvLine, 8> lines{{
        {"name", &member(journey, "name")},
        {"owner", &member(journey, "owner")},
        {"path", &member(journey, "path")},
        {"interval", &member(journey, "interval")},
        {"timeout", &member(journey, "timeout")},
        {"selector", &member(journey, "selector")},
        {"runners", &member(journey, "runners")},
        {"last run", output::time_cell(journey, "last_run_at")},
    }};
    add_kv_lines(out, lines);
    // A missing, null or otherwise typed reason leaves the line out.
    if (const json& reason = member(journey, "unplaced_reason"); reason.is_string()) {
        out.add("unplaced: ");
        add_sanitized_parts(out, reason.get_ref<const std::string&>());
        out.add("\n");
    }
}

constexpr std::array<output::Column, 5> state_columns{{
    {"RUNNER", "runner"},
    {"RESULT", "result"},
    {"STALE", "stale"},
    {"LAST RUN", "started_at"},
    {"MESSAGE", "message"},
}};

PagedList runner_states(const output::Streams& s, const RecordList&) { return PagedList(s, state_columns); }

}  // namespace

// Of the reason no more than a text, the runner states one by one.
const RecordWithList journey_view{
    {journey_members, {.cells = 0xFF, .parts = 0x300, .within = {}}},
    nullptr,
    "runner_states",
    runner_states,
    false,
    journey_head,
};

void journey_results_table(const output::Streams& s, const RecordLists& reply) {
    static constexpr std::array<output::Column, 5> columns{{
        {"RUNNER", "/runner/name"},
        {"RESULT", "result"},
        {"MS", "duration_ms"},
        {"RUN", "run_id"},
        {"MESSAGE", "message"},
    }};
    static constexpr std::array<std::string_view, 1> results{"items"};
    // Nothing is added to this text; write_table needs one to finish before it prints the rows.
    output::TextOut out(s);
    write_table(out, PagedList(s, columns), reply, results);
}

PagedList journey_runs_list(const output::Streams& s, bool passed) {
    static constexpr std::array<output::Column, 6> columns{{
        {"RUN", "id"},
        {"RUNNER", "runner"},
        {"RESULT", "result"},
        {"STARTED", "started_at"},
        {"MS", "duration_ms"},
        {"MESSAGE", "message"},
    }};
    // An empty Skip keeps every run. Otherwise a run with "result": "passed" goes, while one with
    // "failed", or with no result, stays.
    return PagedList(s, columns, passed ? PagedList::Skip{} : PagedList::Skip{"result", "passed"});
}

PagedList explore_runners_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"RUNNER", "name"},
        {"PAIRED", "paired"},
        {"ONLINE", "online"},
        {"SESSIONS", "open_sessions"},
        {"MAX", "sessions"},
        {"LAST SEEN", "last_seen_at"},
    }};
    return PagedList(s, columns);
}

PagedList explore_sessions_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 4> columns{{
        {"SESSION", "id"},
        {"RUNNER", "/runner/name"},
        {"START URL", "start_url"},
        {"UNTIL", "expires_at"},
    }};
    return PagedList(s, columns);
}

void explore_pairing(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    // A cell, not a time column: the time keeps its fractions. The command,
    // which may be long, is written as it is, not copied into the text.
    output::TextOut out(s);
    out.add("Run on the computer to lend (until " + cell(reply, "expires_at") + "; the code works once):\n\n  ");
    out.add(cell(reply, "command"));
    out.add("\n\nIt serves your exploration sessions until stopped with Ctrl-C.\n");
    out.finish();
}

}  // namespace va_deveziru::render
