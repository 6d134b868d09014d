#pragma once

#include <string_view>

#include <toml++/toml.h>

// The one door through which our texts reach toml++'s reader.
//
// toml++ 3.3 tests characters for white space with a function that, for a
// character of U+00A1..U+0499, U+2C8E..U+3087 or U+FB26..U+FEFE that is not
// a space, reaches __builtin_unreachable: undefined behaviour wherever the
// reader asks, at every place of a text outside strings and comments ("é"
// after a key or a value) and at the first character of a line that a
// multi-line string's line-ending backslash skips to. Such a character is
// no white space, so before the text is handed over it is put where the
// reader asks as a character the function answers for, and the result and
// every error read as they would for the text as written.
namespace cv_spec::toml_read {

// `toml::parse(text)`: the same table, or the same `toml::parse_error`
// (description, line and column).
toml::table parse(std::string_view text);

}  // namespace cv_spec::toml_read
