#pragma once

#include "cv-core/types.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The JSON services that the spec record readers and writers build on:
// the agent-kind enumeration in both directions, u32 numbers and optional
// strings. Failures are cv_spec::ReadError with an empty path; the reader
// that called puts its own position in front.
namespace cv_spec::serde {

// The JSON string of the kind's text ("telegraf", "elastic-agent", ...).
nlohmann::json agent_kind_serialize(cv_core::AgentKind kind);

// The kind whose text equals `text` byte for byte (a JSON string, or the
// single key of a one-key object). Else throws "unknown variant `{}`,
// expected one of `telegraf`, `elastic-agent`, `corvane-agent`, `vector`,
// `logstash`".
cv_core::AgentKind agent_kind_visit_str(std::string_view text);

// A JSON number, already known to be one, as a u32. A negative integer or
// one above 4294967295 throws "invalid value: integer `{}`, expected u32";
// a floating-point number, whole ones like 5.0 included, throws
// "invalid type: floating point `{}`, expected u32".
std::uint32_t de_u32_from_number(const nlohmann::json& number);

// null gives absent, a string its text; anything else throws
// "invalid type: {description}, expected a string".
std::optional<std::string> de_opt_string(nlohmann::json value);

}  // namespace cv_spec::serde
