#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of the administration replies: in JSON mode the reply unchanged,
// else a table of its "items" (a header alone without them), or a block,
// written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// ID, NAME, AGENT KIND, MODE, PREFIX, LABELS, USES, MAX, APPROVAL, EXPIRES, REVOKED.
PagedList enrollment_tokens_list(const output::Streams& s);

// ID, KIND, NAME, SUBJECT, EMAIL, TEAMS, DISABLED.
PagedList users_list(const output::Streams& s);
// SLUG, NAME, SOURCE, EXTERNAL ID, ID.
PagedList teams_list(const output::Streams& s);
// ID, SUBJECT, SUBJECT ID, ROLE, SCOPE, EXPIRES, EXPIRED, REVIEW DUE, REVIEWED.
PagedList role_bindings_list(const output::Streams& s);
// ID, NAME, OWNER, CREATED.
PagedList service_accounts_list(const output::Streams& s);
// ID, NAME, PREFIX, OWNER, ROLES, EXPIRES, LAST USED, REVOKED.
PagedList tokens_list(const output::Streams& s);
// ID, NAME, SUBJECT, NOT AFTER, CRL, HOST MAPPING.
PagedList trust_anchors_list(const output::Streams& s);
// ID, CIDR, LABELS.
PagedList zones_list(const output::Streams& s);
// SEQ, TIME, ACTOR, ACTION, OBJECT, ID, DETAILS; the time as the server sent it.
PagedList audit_events_list(const output::Streams& s);
// ID, KIND, CONFIG, CURSOR, LAG, LAST ERROR.
PagedList audit_sinks_list(const output::Streams& s);
// NAME, KIND, BASE URL, API KEY, ENABLED, MODELS.
PagedList providers_list(const output::Streams& s);
// SLUG, NAME, STATE, ID, CREATED.
PagedList tenants_list(const output::Streams& s);

// A team's block (team, name, source, external id, id), an empty line and
// the table of its "members": MEMBER, SUBJECT, EMAIL, ID.
extern const RecordWithList team_view;
// The tenant ("slug (display name)") and its state, then a line per quota:
// the keys of "usage", then those only in "limits", each "used / limit".
// The quotas are read member by member.
extern const RecordWithLists tenant_view;
// A line per member of an object, in key order; nothing for anything else.
void object_detail(const output::Streams& s, const nlohmann::json& reply);
// What `object_detail` reads of a record: every member, as its cell.
extern const RecordReads object_reads;

}  // namespace va_deveziru::render
