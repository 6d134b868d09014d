#pragma once

#include <string>
#include <string_view>
#include <vector>

// The path keys of an instance's `merge` table: dotted paths whose segments
// are bare (ASCII letters, digits, "-", "_") or between double quotes.
namespace cv_spec::objects {

using KeyPath = std::vector<std::string>;

// Reads one key into its segments. Inside a quoted part a backslash keeps
// the character after it; outside one, backslashes and inner double quotes
// are plain characters. Throws cv_core::Error with "empty segment in {}",
// "unterminated quote in {}", "dangling escape" or
// "unexpected {} after quoted segment in {}".
KeyPath split_key(std::string_view key);

// Writes segments back as one key; split_key(join_key(p)) == p for every
// non-empty path.
std::string join_key(const KeyPath& path);

// Each segment in its written form: bare when it can be, else quoted.
std::vector<std::string> quote_key_segments(const KeyPath& path);

}  // namespace cv_spec::objects
