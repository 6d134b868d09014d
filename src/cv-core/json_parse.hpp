#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-core/json.hpp"

// The one reader of JSON texts that are not list pages: files, replies,
// records the program keeps. Every reader bounds the nesting and words a
// failure the same way.
namespace cv_core::json {

// The value of `text`. Throws cv_core::Error with "nested more than 128
// levels deep", or with the parser's reason ("parse error at line 1,
// column 3: syntax error while parsing value - unexpected '}'; expected
// '[', '{', or a literal"): nlohmann's "[json.exception...]" tag dropped,
// and never the text read, which may hold credentials.
nlohmann::json parse(std::string_view text);
// The same, with `check` called at every event of the parse as nlohmann's
// callbacks are; an exception it throws ends the parse and is passed on.
nlohmann::json parse(std::string_view text, const nlohmann::json::parser_callback_t& check);

// The parser's reason, worded as `parse` words it, when `text` is no JSON
// at all; none when it is. Read as events that build nothing: a text of
// millions of values costs no more room than its longest text. The depth
// is not bounded here.
std::optional<std::string> parse_error(std::string_view text);

// Whether arrays and objects in `text` nest deeper than `limit`, strings
// skipped. A malformed text gives some answer; its parse refuses it anyway.
bool nests_deeper(std::string_view text, int limit = max_depth);

}  // namespace cv_core::json
