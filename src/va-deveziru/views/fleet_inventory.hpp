#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of inventory records and of dry-run pushes: in JSON mode the reply
// unchanged, else a text for people written in one piece. The only error is
// that of the write.
namespace va_deveziru::render {

// KEY, HOST, LABELS, AGENTS, LAST SEEN of the reply's "items".
PagedList inventory_records_list(const output::Streams& s);
// The effect text of the reply's "effect"; when `held`, then
// "would be held: exceeds {exceeded} (decided by {approver})".
void push_dry_run(const output::Streams& s, const nlohmann::json& reply, bool held);

}  // namespace va_deveziru::render
