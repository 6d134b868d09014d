#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of the spec's history: in JSON mode the reply unchanged, else a
// table for people written in one piece.
namespace va_deveziru::render {

// The revisions of `log`: REVISION, CREATED, AUTHOR, CHANGE SET, then CHANGE
// when the log was asked for one path (`change`), then MESSAGE; a row per
// element of the reply's "items".
PagedList revision_log_list(const output::Streams& s, bool change);

}  // namespace va_deveziru::render
