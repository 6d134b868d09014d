#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "cv-lscl/ast.hpp"

namespace cv_lscl {

// A syntax or check error of a pipeline text, with the line and the column
// (in characters, both from 1) of the place it concerns.
struct LsclError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 1;

    // "{message} at line {line}, column {column}".
    std::string display() const;
};

}  // namespace cv_lscl

namespace cv_lscl::lscl {

// Reads one pipeline text and runs the checks Logstash applies when it loads
// a pipeline (quoted plugin names, conflicting codecs, duplicate ids and hash
// keys, malformed numbers, mixed xor/nand, a non-selector left of a match).
// Returns the syntax tree, or the first error found. `support_escapes` is
// Logstash's config.support_escapes: ids written as strings are compared
// after unescaping when it is on.
std::variant<LsclConfig, LsclError> parse(std::string_view text, bool support_escapes);

// An error with `message` at byte offset `position` of `text`.
LsclError error_at(std::string_view text, std::size_t position, std::string message);

// The content of a quoted string with its escapes processed (\\ \n \r \t \"
// \' \0); any other backslash is kept with the character after it. Returns
// `text` unchanged when `support_escapes` is off.
std::string unescape(std::string_view text, bool support_escapes);

}  // namespace cv_lscl::lscl
