#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of rollouts and pins: in JSON mode the reply unchanged, else a text
// for people written in one piece. No reply, however odd, makes them fail:
// a missing key prints as "-" or as the JSON text null. The only error is
// that of the write.
namespace va_deveziru::render {

// A count as a signed 64-bit integer; 0 when missing, not an integer or
// outside that range.
std::int64_t count_of(const nlohmann::json& value);

// The stage a rollout is at: element `current_stage` (`index`) of its
// "stages" (in `lists`), built as `stage_reads` says, when that index is a
// non-negative integer within the list; else none. The stages are walked,
// never built together.
std::optional<nlohmann::json> current_stage(const nlohmann::json& index, const RecordLists& lists);
// What `current_stage` builds of a stage: its name and state as their
// cells, its counts as scalars at most; a stage that is a list comes empty.
extern const RecordReads stage_reads;
// Adds the JSON text of the value at `path` in `lists`, written from its
// text: a rollout's number and revisions, a pin's revision.
void add_json_of(output::TextOut& out, const RecordLists& lists, std::string_view name);

// `rollout show`, and `rollout wait` once the rollout has ended: the
// rollout block (rollout, state, revisions, change sets, policy, created)
// and, when it has stages, an empty line and the stages table (#, STAGE,
// STATE, APPLIED, BAKE, GUARDRAILS). The number and revisions are written
// from their text, the change sets and stages walked.
extern const RecordWithLists rollout_view;
// `rollout list`: ROLLOUT, AGENT KIND, STATE, REVISIONS, STAGE, CREATED.
PagedList rollouts_list(const output::Streams& s);
// "started RO-12 (telegraf) r16 → r17".
void rollout_started(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists);
extern const RecordReads started_reads;
// "RO-42: paused", the rollout's state after the action.
void rollout_action_result(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists);
extern const RecordReads acted_reads;

// A pin's selector: "(all hosts)" for an empty one, its compact JSON for any
// other selector, and the cell text of a value that is no selector.
std::string selector_cell(const nlohmann::json& value);
// `pin list`: ID, REVISION, TARGET, AGENTS, ACTIVE, FROM, UNTIL, REASON.
PagedList pins_list(const output::Streams& s);
// "pin p1 to r12: 40 agent(s)".
void pin_created(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists);
extern const RecordReads pin_made_reads;

}  // namespace va_deveziru::render
