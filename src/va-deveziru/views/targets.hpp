#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of target sets: in JSON mode the reply unchanged, else a text for
// people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// NAME, OWNER, SOURCE, CONNECTION, VERSION, TARGETS, USES of the reply's "items".
PagedList target_sets_list(const output::Streams& s);
// `targets show`: the set's block, an empty line, then its targets: KEY,
// ADDRESS, NAME, then a column per attribute name found in any target's
// "attrs" (byte order, headers in upper case), each showing the attribute's
// text, or "-" when it is missing or not a text.
extern const RecordWithList target_set_view;
// The same of one kept version, its block the version's.
extern const RecordWithList target_version_view;
// VERSION, TARGETS, RUN, CREATED of the reply's "items".
PagedList target_set_versions_list(const output::Streams& s);
// "v{against} → v{version}", then a "+", "-" or "~" line per target added,
// removed or changed.
extern const RecordWithLists target_set_diff_view;
// RUN, TRIGGER, STATE, TARGETS, ADDED, REMOVED, VERSION, CREATED of the reply's "items".
PagedList target_set_runs_list(const output::Streams& s);

}  // namespace va_deveziru::render
