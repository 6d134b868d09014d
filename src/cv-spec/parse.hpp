#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/error.hpp"

namespace toml {
inline namespace v3 {
class node;
class table;
}
}  // namespace toml

// Reading the TOML text of one spec file into the JSON value the rest of the
// spec engine reads, under limits that bound what a file may cost.
namespace cv_spec::parse {

inline constexpr std::size_t max_file_bytes = 1048576;
inline constexpr std::size_t max_string_bytes = 262144;
inline constexpr std::size_t max_depth = 32;
inline constexpr std::uint64_t max_keys = 10000;

// The failure of reading a spec text. Only faults the TOML reader reports
// carry a line; limit faults have none.
class ParseError : public cv_core::Error {
public:
    explicit ParseError(std::string message, std::optional<std::uint32_t> line = std::nullopt)
        : Error(std::move(message)), line_(line) {}

    std::optional<std::uint32_t> line() const noexcept { return line_; }

private:
    std::optional<std::uint32_t> line_;
};

// The JSON value of a spec document: objects for tables (keys in byte order),
// unsigned or signed integers, finite floats, strings, booleans, arrays.
// Refuses oversized files and strings, nesting deeper than `max_depth`,
// more than `max_keys` table entries, datetimes and non-finite floats.
// Throws ParseError.
nlohmann::json parse_toml(std::string_view text);

// `parse_toml` in two steps: the reader's tree of the text, under the
// limits that come before reading (size, nesting scan), and then its JSON
// value, under the rest, its strings moved out of `document`.
toml::table read_table(std::string_view text);
nlohmann::json to_json(toml::table& document);

// Whether `to_json` would take the whole of `document` without refusing
// it: no nesting deeper than `max_depth`, at most `max_keys` table
// entries, no string over `max_string_bytes`, no datetime, only finite
// floats.
bool within_limits(const toml::table& document);

// What `parse_toml` would refuse in the text a canonical writer makes of
// `document`, told from the document itself: the fault the walk over the
// tree read back meets first, or none. Not known where the text might not
// read back as the same tree (nulls, texts that are not UTF-8, integers
// beyond the signed range) or where nesting beyond `max_depth` could stop
// the reader first; the caller then reads the text. The size of the text
// and the nesting scan are the caller's to check.
struct ReadBack {
    bool known = false;
    std::optional<std::string> fault;
};
ReadBack read_back(const nlohmann::json& document);

// A fault of the TOML reader in the system's words: "invalid {what}: {detail}".
std::string reader_message(std::string_view description);

// A date, time or date-time value as TOML writes it, which for a date-time
// with an offset is its RFC 3339 text; seconds always, a fraction without
// trailing zeros.
std::string datetime_text(const toml::node& value);

// One TOML value at `depth`; `keys` counts the table entries of the whole
// document read so far. Its strings are moved out of `value`, which is only
// left to be destroyed. Throws ParseError (without a line).
nlohmann::json to_json_value(toml::node& value, std::size_t depth, std::uint64_t& keys);

}  // namespace cv_spec::parse
