#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of the `agent` subcommands: in JSON mode the value unchanged, else a
// text for people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// The reply's "content" text exactly as sent (no newline added); nothing when
// it has none.
void agent_config(const output::Streams& s, const nlohmann::json& reply);
// The artifact, history and latest-sample lines, the components table, then
// "edges:" and the edges table of the reply's "topology".
void agent_pipeline(const output::Streams& s, const nlohmann::json& reply);
// TIME, LEVEL, SOURCE, INSTANCE, MESSAGE of the heartbeat logs.
void agent_logs_table(const output::Streams& s, const nlohmann::json& reply);
// COMPONENT, UNIT, TYPE, STATE, UPDATED, MESSAGE of an Elastic Agent's units.
void agent_units_table(const output::Streams& s, const nlohmann::json& reply);
// TIME, FIELD, FROM, TO, DETAIL of the status transitions.
void agent_events_table(const output::Streams& s, const nlohmann::json& reply);
// "queued {type} action {id}".
void agent_action_queued(const output::Streams& s, const nlohmann::json& reply);
// "requested diagnostics {id} from {host}", the host as typed.
void diagnostics_requested(const output::Streams& s, const nlohmann::json& reply, std::string_view host);
// ACTION, STATE, SIZE, REQUESTED, ERROR of the diagnostics requests.
void diagnostics_table(const output::Streams& s, const nlohmann::json& reply);
// "wrote {file} ({size} bytes)" of the report {"file", "size"} of a download.
void diagnostics_downloaded(const output::Streams& s, const nlohmann::json& report);

}  // namespace va_deveziru::render
