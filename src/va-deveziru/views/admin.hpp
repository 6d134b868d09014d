#pragma once

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of the administration lists: in JSON mode the reply unchanged, else
// a table of its "items" written in one piece. The only error is that of
// the write.
namespace va_deveziru::render {

// ID, NAME, AGENT KIND, MODE, PREFIX, LABELS, USES, MAX, APPROVAL, EXPIRES, REVOKED.
void enrollment_tokens_table(const output::Streams& s, const nlohmann::json& reply);

}  // namespace va_deveziru::render
