#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// Canonical JSON: the same content always gives the same text.
namespace cv_core::json {

// How deep arrays and objects may nest in a JSON text the program reads
// (`parse`, cv-core/json_parse.hpp). Printing, comparing and freeing a value
// recurse, so a deeper document could exhaust the stack; no real document
// comes near it.
inline constexpr int max_depth = 128;

// A deep copy in which every object, at every depth, holds its keys in
// ascending order of their UTF-8 bytes (a proper prefix first). Array
// order, numbers and strings are kept as they are. `nlohmann::json` keeps
// its keys in that order already; `ordered_json` keeps insertion order,
// and the copy puts it right.
nlohmann::json sorted(const nlohmann::json& value);
nlohmann::ordered_json sorted(const nlohmann::ordered_json& value);

// Deep equality that keeps number kinds apart: an integer never equals a
// float (1 and 1.0 differ, unlike nlohmann's ==), while signed and unsigned
// integers compare by value. Objects are equal with the same keys and equal
// values under each; arrays element by element.
bool strictly_equal(const nlohmann::json& a, const nlohmann::json& b);

// Appends `s` as a JSON string: quote, backslash, the controls below
// U+0020, DEL and the C1 controls (U+0080..U+009F, "\u009b") escaped,
// everything else as UTF-8; bad UTF-8 becomes U+FFFD instead of failing.
// Printed JSON then holds no byte a terminal would obey.
void append_quoted(std::string& out, std::string_view s);
// The same, as a new string.
std::string quoted(std::string_view s);
// Whether `s` is all printable ASCII that needs no escape, so that its JSON string is
// `s` between quotes.
bool is_plain(std::string_view s);

}  // namespace cv_core::json
