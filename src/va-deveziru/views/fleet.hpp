#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of hosts, agents and placements: in JSON mode the reply unchanged,
// else a text for people written in one piece. The only error is that of the
// write. Every text from the server is shown terminal-safe.
namespace va_deveziru::render {

// The host list: NAME, KIND, OWNER, LAST SEEN, LABELS, a row per element of
// the reply's "items".
void hosts_table(const output::Streams& s, const nlohmann::json& reply);
// The host list, and the agents table, taken page by page.
PagedList hosts_list(const output::Streams& s);
PagedList agents_list(const output::Streams& s);
// One host: its name, kind, owner and last-seen time, then its labels by
// source, its agents and the spec objects of `files` that match it, each an
// indented table under its heading: all but the last table, with its
// heading, the host's lists read from `lists` element by element.
void host_head(output::TextOut& out, const nlohmann::json& host, const RecordLists& lists);
// What `host_head` reads of the host.
extern const RecordReads host_reads;
// The last table, of the spec objects that match the host, indented by two
// blanks when printed (`PagedList::finish`).
PagedList host_files_list(const output::Streams& s);
extern const std::array<output::Column, 4> host_file_columns;
// "{name}: {labels}" of a host after a label change.
void host_labels(const output::Streams& s, const nlohmann::json& reply);
// "owner changed on {} host(s)" and the names, one indented line each.
void host_owner_result(const output::Streams& s, const nlohmann::json& reply);

// The agents table of the reply's "items".
void agents_table(const output::Streams& s, const nlohmann::json& reply);
// The counts of the reply's "groups": a column per group-by key (headed by the
// key in upper case), then AGENTS; then "total: {}".
void agents_summary(const output::Streams& s, const nlohmann::json& reply, const std::vector<std::string>& by);
// What `agents_summary` reads of a record.
extern const RecordReads agents_summary_reads;
// One row per group of every placement: PLACEMENT, OWNER, LABEL, SPREAD,
// PICKED ("{picked}/{wanted}"), SHORTFALL, HOSTS.
PagedList placements_list(const output::Streams& s);

// The agents table (HOST, KIND, VERSION, HEALTH, SYNC, DESIRED, APPLIED,
// FLAGS), a row per element of `items`; the header alone when it is no array.
std::string agent_rows(const nlohmann::json& items);
// The block of one agent: sixteen lines, and "pin", "rollout" and "flags"
// when the agent has them.
std::string agent_detail(const nlohmann::json& agent);
// A revision reference as "r{revision} {hash cut to 12 characters}"; the hash
// alone ("-" when missing) without a revision number.
std::string revision_cell(const nlohmann::json& reference);
// `agent show`: the block of the agent.
void agent_show(const output::Streams& s, const nlohmann::json& agent);
// What `agent_show` reads of a record.
extern const RecordReads agent_reads;

// The release pointers: AGENT KIND, REVISION, ROLLOUT, SET of the reply's "items".
PagedList releases_list(const output::Streams& s);

}  // namespace va_deveziru::render
