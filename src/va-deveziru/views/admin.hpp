#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of the administration replies: in JSON mode the reply unchanged,
// else a table of its "items" (a header alone without them), or a block,
// written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// ID, NAME, AGENT KIND, MODE, PREFIX, LABELS, USES, MAX, APPROVAL, EXPIRES, REVOKED.
void enrollment_tokens_table(const output::Streams& s, const nlohmann::json& reply);

// ID, KIND, NAME, SUBJECT, EMAIL, TEAMS, DISABLED.
void users_table(const output::Streams& s, const nlohmann::json& reply);
// SLUG, NAME, SOURCE, EXTERNAL ID, ID.
void teams_table(const output::Streams& s, const nlohmann::json& reply);
// ID, SUBJECT, SUBJECT ID, ROLE, SCOPE, EXPIRES, EXPIRED, REVIEW DUE, REVIEWED.
void role_bindings_table(const output::Streams& s, const nlohmann::json& reply);
// ID, NAME, OWNER, CREATED.
void service_accounts_table(const output::Streams& s, const nlohmann::json& reply);
// ID, NAME, PREFIX, OWNER, ROLES, EXPIRES, LAST USED, REVOKED.
void tokens_table(const output::Streams& s, const nlohmann::json& reply);
// ID, NAME, SUBJECT, NOT AFTER, CRL, HOST MAPPING.
void trust_anchors_table(const output::Streams& s, const nlohmann::json& reply);
// ID, CIDR, LABELS.
void zones_table(const output::Streams& s, const nlohmann::json& reply);
// SEQ, TIME, ACTOR, ACTION, OBJECT, ID, DETAILS; the time as the server sent it.
void audit_events_table(const output::Streams& s, const nlohmann::json& reply);
// ID, KIND, CONFIG, CURSOR, LAG, LAST ERROR.
void audit_sinks_table(const output::Streams& s, const nlohmann::json& reply);
// NAME, KIND, BASE URL, API KEY, ENABLED, MODELS.
void providers_table(const output::Streams& s, const nlohmann::json& reply);
// SLUG, NAME, STATE, ID, CREATED.
void tenants_table(const output::Streams& s, const nlohmann::json& reply);

// A team's block (team, name, source, external id, id), an empty line and
// the table of its "members": MEMBER, SUBJECT, EMAIL, ID.
void team_detail(const output::Streams& s, const nlohmann::json& reply);
// The tenant ("slug (display name)") and its state, then a line per quota:
// the keys of "usage", then those only in "limits", each "used / limit".
void tenant_detail(const output::Streams& s, const nlohmann::json& reply);
// A line per member of an object, in key order; nothing for anything else.
void object_detail(const output::Streams& s, const nlohmann::json& reply);

}  // namespace va_deveziru::render
