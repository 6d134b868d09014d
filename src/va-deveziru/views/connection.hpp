#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// The reports of a run and of its effect, which connection runs, inventory
// pushes and target-set pushes share. Pure text builders: a missing or
// mistyped value has its fixed rendering ("-" for a value, empty text inside
// a list line, "–" for a label's side), so they never fail. Every line ends
// with "\n"; server texts are made terminal-safe.
namespace va_deveziru::connection {

// The run's block (run, state, error, exceeded, approver, created), then the
// effect text of its "effect".
std::string run_details(const nlohmann::json& run);
// An effect: the target-set layout when its "targets" is an object, else the
// layout of connection runs and inventory pushes.
std::string effect_text(const nlohmann::json& effect);

}  // namespace va_deveziru::connection

// Views of connections and their runs: in JSON mode the reply unchanged, else
// a text for people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// NAME, KIND, KEYS, ENABLED, LAST RUN (the last run's state), HELD (yes/no).
PagedList connections_list(const output::Streams& s);
// The connection's block, then "held run:" and "last run:" sections; a run
// that is both is shown once, as the held run. The runs' lists are read
// element by element.
extern const RecordWithLists connection_detail_view;
// ID, TRIGGER, STATE, HOSTS, AGENTS, EXCEEDED, CREATED of the reply's "items".
PagedList connection_runs_list(const output::Streams& s);
// The reply's "id" text alone (an empty line without one): the operation a
// command started and did not wait for.
void created_id(const output::Streams& s, const nlohmann::json& reply);
// `connection::run_details` of the run whose lists are `run` (paths from the
// run down), written to `out`: its lists read element by element.
void connection_run_of(output::TextOut& out, const RecordLists& run);
// `connection::run_details` of a run.
void connection_run(const output::Streams& s, const nlohmann::json& run);
// What `connection_run` reads of a run (its effect whole), which holds all
// that a push's dry run shows of it, and the exit status of either reads.
extern const RecordReads connection_run_reads;

}  // namespace va_deveziru::render
