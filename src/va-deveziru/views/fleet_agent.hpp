#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of the `agent` subcommands: in JSON mode the value unchanged, else a
// text for people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// The reply's "content" text exactly as sent (no newline added); nothing when
// it has none.
void agent_config(const output::Streams& s, const nlohmann::json& reply);
// What `agent_config` reads of a record.
extern const RecordReads agent_config_reads;
// The artifact, history and latest-sample lines, the components table, then
// "edges:" and the edges table of the reply's "topology", read element by
// element.
extern const RecordWithLists agent_pipeline_view;
// TIME, LEVEL, SOURCE, INSTANCE, MESSAGE of the heartbeat logs.
PagedList agent_logs_list(const output::Streams& s);
// COMPONENT, UNIT, TYPE, STATE, UPDATED, MESSAGE of an Elastic Agent's units.
PagedList agent_units_list(const output::Streams& s);
// TIME, FIELD, FROM, TO, DETAIL of the status transitions.
PagedList agent_events_list(const output::Streams& s);
// "queued {type} action {id}".
void agent_action_queued(const output::Streams& s, const nlohmann::json& reply);
// "requested diagnostics {id} from {host}", the host as typed.
void diagnostics_requested(const output::Streams& s, const nlohmann::json& reply, std::string_view host);
// ACTION, STATE, SIZE, REQUESTED, ERROR of the diagnostics requests.
PagedList diagnostics_list(const output::Streams& s);
// "wrote {file} ({size} bytes)" of the report {"file", "size"} of a download.
void diagnostics_downloaded(const output::Streams& s, const nlohmann::json& report);

}  // namespace va_deveziru::render
