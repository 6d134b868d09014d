#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of rollouts and pins: in JSON mode the reply unchanged, else a text
// for people written in one piece. No reply, however odd, makes them fail:
// a missing key prints as "-" or as the JSON text null. The only error is
// that of the write.
namespace va_deveziru::render {

// The stage a rollout is at: element `current_stage` of `stages` when that
// is a non-negative integer within the array; else none.
const nlohmann::json* current_stage(const nlohmann::json& rollout);
// A count as a signed 64-bit integer; 0 when missing, not an integer or
// outside that range.
std::int64_t count_of(const nlohmann::json& value);

// The rollout block (rollout, state, revisions, change sets, policy,
// created) and, when it has stages, an empty line and the stages table
// (#, STAGE, STATE, APPLIED, BAKE, GUARDRAILS).
std::string rollout_detail(const nlohmann::json& rollout);
// `rollout show`, and `rollout wait` once the rollout has ended.
void rollout_show(const output::Streams& s, const nlohmann::json& rollout);
// `rollout show`'s view of the record as its reply is read, the stages one
// by one.
extern const RecordWithList rollout_view;
// `rollout list`: ROLLOUT, AGENT KIND, STATE, REVISIONS, STAGE, CREATED.
PagedList rollouts_list(const output::Streams& s);
// "started RO-12 (telegraf) r16 → r17".
void rollout_started(const output::Streams& s, const nlohmann::json& reply);
// "RO-42: paused", the rollout's state after the action.
void rollout_action_result(const output::Streams& s, const nlohmann::json& reply);

// A pin's selector: "(all hosts)" for an empty one, its compact JSON for any
// other selector, and the cell text of a value that is no selector.
std::string selector_cell(const nlohmann::json& value);
// `pin list`: ID, REVISION, TARGET, AGENTS, ACTIVE, FROM, UNTIL, REASON.
PagedList pins_list(const output::Streams& s);
// "pin p1 to r12: 40 agent(s)".
void pin_created(const output::Streams& s, const nlohmann::json& reply);

}  // namespace va_deveziru::render
