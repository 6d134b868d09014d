#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Text helpers shared by every library: UTF-8 decoding, Unicode trimming,
// the quoted form of a text used inside messages, and "{}" templates.
namespace cv_core::text {

inline constexpr char32_t replacement_char = U'\uFFFD';

// One decoded character. An invalid sequence decodes as U+FFFD with
// `valid` false and `length` covering its maximal ill-formed subpart,
// so a lossy decoder replaces each bad run the way common decoders do.
struct Decoded {
    char32_t cp;
    std::size_t length;
    bool valid;
};

// Decodes the character starting at byte `pos` (< s.size()).
Decoded decode(std::string_view s, std::size_t pos);
bool is_valid_utf8(std::string_view s);
// `s` with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);
std::string to_utf8(char32_t cp);
// The characters of `s` (invalid sequences become U+FFFD).
std::u32string to_u32(std::string_view s);
std::string to_utf8(std::u32string_view s);
// Number of characters (not bytes).
std::size_t char_count(std::string_view s);

// Calls fn(char32_t) for each character of `s` (invalid sequences as U+FFFD).
template <class F>
void for_each_char(std::string_view s, F&& fn) {
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        fn(d.cp);
        i += d.length;
    }
}

// Unicode White_Space property.
bool is_white_space(char32_t cp);
// Unicode Alphabetic property.
bool is_alphabetic(char32_t cp);
// Unicode numeric characters: general category Nd, Nl or No.
bool is_numeric(char32_t cp);
// `s` in Unicode lower case (full mappings, no locale: "SS" stays "ss",
// "Ä" becomes "ä"); bad UTF-8 becomes U+FFFD first.
std::string to_lower(std::string_view s);
// `s` in Unicode upper case (full mappings, no locale: "ß" becomes "SS");
// bad UTF-8 becomes U+FFFD first. For headers made from server keys.
std::string to_upper(std::string_view s);
// `s` without White_Space characters at either end.
std::string_view trim(std::string_view s);

// The quoted form of a text: between double quotes, with `"` and `\`
// escaped, tab, line feed, carriage return and NUL as \t \n \r \0, and
// characters that do not print (controls, format, surrogates, private use,
// unassigned, separators other than the space, grapheme extenders,
// default-ignorables; U+FF9E and U+FF9F excepted) as \u{hex}.
std::string quoted(std::string_view s);
// Where a message shows a text it did not choose (a server's, a file's), at
// most this many bytes of it: the message stays one line to read, however
// long the text.
inline constexpr std::size_t excerpt_bytes = 256;
// `s` cut to at most `most` bytes, whole characters only, with "…" (U+2026)
// after when anything was cut.
std::string excerpt(std::string_view s, std::size_t most = excerpt_bytes);
// `quoted` of `s` with at most `most` bytes between the quotes, whole
// characters and escapes only, "…" (U+2026) before the closing quote when
// anything was cut.
std::string quoted_excerpt(std::string_view s, std::size_t most = excerpt_bytes);
// The same rule for one character between single quotes ('\'' escaped, '"' not).
std::string quoted_char(char32_t cp);
// Whether `quoted` writes `cp` as an escape.
bool needs_escape(char32_t cp);

// Fills each "{}" of `tmpl` with the next argument, left to right; every
// other character, other braces included, stays as it is. Surplus "{}"
// stay when the arguments run out.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args);

// The items' texts in order with `separator` between them: `text(item)`
// gives an item's text (the item itself by default).
template <class Range, class Text>
std::string join(const Range& items, std::string_view separator, Text&& text) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += separator;
        first = false;
        out += text(item);
    }
    return out;
}
template <class Range>
std::string join(const Range& items, std::string_view separator) {
    return join(items, separator, [](const auto& item) -> std::string_view { return item; });
}

}  // namespace cv_core::text
