#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of journeys, their runs and exploration sessions: in JSON mode the
// reply unchanged and nothing else, else a text for people written in one
// piece. Every text from the server is shown terminal-safe; no reply, however
// odd, makes a view fail. The only error is that of the write.
namespace va_deveziru::render {

// `journey list`: NAME, OWNER, INTERVAL, RUNNERS, PASSED, FAILED, ERROR,
// STALE (the counters of each item's "runners"), LAST RUN.
PagedList journeys_list(const output::Streams& s);
// `journey show`: an eight-line block (name, owner, path, interval, timeout,
// selector, runners, last run); "unplaced: {}" right after it when the
// journey has an "unplaced_reason" text; then, when there are runner states,
// an empty line and RUNNER, RESULT, STALE, LAST RUN, MESSAGE.
extern const RecordWithList journey_view;
// `journey run`: RUNNER, RESULT, MS, RUN, MESSAGE of the reply's "items",
// read element by element (the table's header alone where it holds no
// list).
void journey_results_table(const output::Streams& s, const RecordLists& reply);
// `journey runs`: RUN, RUNNER, RESULT, STARTED, MS, MESSAGE; without
// `passed`, the runs whose "result" is the text "passed" left out
// (of the JSON too).
PagedList journey_runs_list(const output::Streams& s, bool passed);

// `journey explore runners`: RUNNER, PAIRED, ONLINE, SESSIONS, MAX, LAST SEEN.
PagedList explore_runners_list(const output::Streams& s);
// `journey explore list`: SESSION, RUNNER, START URL, UNTIL.
PagedList explore_sessions_list(const output::Streams& s);
// `journey explore pair`: what to run on the computer to lend, and until
// when (the reply's time text as it is, fractions kept).
void explore_pairing(const output::Streams& s, const nlohmann::json& reply);

}  // namespace va_deveziru::render
