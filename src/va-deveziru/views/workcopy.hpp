#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of the spec's history: in JSON mode the reply unchanged, else a
// table for people written in one piece.
namespace va_deveziru::render {

// The revisions of `log`: REVISION, CREATED, AUTHOR, CHANGE SET, then CHANGE
// when the log was asked for one `path`, then MESSAGE; a row per element of
// the reply's "items".
void revision_log_table(const output::Streams& s, const nlohmann::json& reply, std::optional<std::string_view> path);

}  // namespace va_deveziru::render
