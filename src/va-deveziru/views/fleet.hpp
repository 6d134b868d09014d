#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of hosts: in JSON mode the reply unchanged, else a text for people
// written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// The host list: NAME, KIND, OWNER, LAST SEEN, LABELS, a row per element of
// the reply's "items".
void hosts_table(const output::Streams& s, const nlohmann::json& reply);

// The release pointers: AGENT KIND, REVISION, ROLLOUT, SET of the reply's "items".
void releases_table(const output::Streams& s, const nlohmann::json& reply);

}  // namespace va_deveziru::render
