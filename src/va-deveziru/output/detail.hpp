#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Pieces shared by the output module's own source files.
namespace va_deveziru::output::detail {

void append_integer(std::string& out, std::int64_t v);
void append_integer(std::string& out, std::uint64_t v);
void append_float(std::string& out, double v);
// A JSON number as `json_text` writes it.
void append_number(std::string& out, const nlohmann::json& v);
// `text` with terminal controls and bad UTF-8 replaced (see output::sanitize).
void append_sanitized(std::string& out, std::string_view text);

}  // namespace va_deveziru::output::detail
