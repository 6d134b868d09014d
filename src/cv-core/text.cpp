/*
 * Decodes UTF-8 and builds the other text operations on that. `decode` is the one place that
 * judges bytes: validation, counting, trimming, excerpts and quoting step through a text by the
 * length it returns, which is at least 1 even for bad input, so their loops always advance.
 * `append_utf8` is the way back from code points to bytes. Character properties and case mapping
 * come from ICU, and the functions keep no state between calls.
 */
#include "cv-core/text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace cv_core::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The end of the run of ASCII bytes that starts at `i`, eight bytes at a
// time: most texts here are ASCII throughout.
std::size_t ascii_run_end(std::string_view s, std::size_t i) {
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        // The mask tests the top bit of eight bytes at once. A hit says only that one of them is
        // not ASCII; the byte loop below then finds which, and also handles a tail shorter than
        // eight bytes.
        if (word & 0x8080808080808080u) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

}  // namespace

Decoded decode(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};

    // Lead byte: number of continuation bytes and the allowed range of the first one
    // (the narrower ranges exclude overlong forms, surrogates and code points past U+10FFFF).
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0 and C1 are left out because they could only begin overlong two-byte forms; a lone
    // continuation byte falls through to the last branch too.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // For example, E0 80 80 would spell U+0000 in three bytes; 80 is below A0, so E0 alone is
        // reported as bad.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacement_char, 1, false};
    }

    std::size_t len = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (pos + len >= s.size()) return {replacement_char, len, false};
        const auto b = static_cast<unsigned char>(s[pos + len]);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        // The byte that does not fit is left out of the length, so the next call starts on it: E2
        // 82 41 gives one bad sequence of length 2, and then the letter A.
        if (b < min || b > max || !is_continuation(b)) return {replacement_char, len, false};
        // Each continuation byte adds six bits. E2 82 AC starts at 0x2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    return {cp, len, true};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = ascii_run_end(s, 0); i < s.size(); i = ascii_run_end(s, i)) {
        Decoded d = decode(s, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // A lone bad byte grows from one byte to three, so the spare eight bytes cover four of them
    // before the buffer has to grow.
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        if (d.valid) {
            out.append(s.substr(i, d.length));
        } else {
            append_utf8(out, replacement_char);
        }
        i += d.length;
    }
    return out;
}

// Picks the shortest form by the size of `cp` and checks nothing else, so the caller must pass a
// real code point: no surrogate and nothing above U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string to_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // A character takes at least one byte, so the byte count is enough room for the result.
    out.reserve(s.size());
    for_each_char(s, [&](char32_t cp) { out += cp; });
    return out;
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // The `++n` of the loop header counts the one non-ASCII character decoded at the end of a
    // pass. In "aé" the run adds 1 and the header 1, giving 2. The break skips the header, so a
    // text ending in ASCII is not counted one too high.
    for (std::size_t i = 0; i < s.size(); ++n) {
        const std::size_t ascii_end = ascii_run_end(s, i);
        n += ascii_end - i;
        i = ascii_end;
        if (i == s.size()) break;
        i += decode(s, i).length;
    }
    return n;
}

bool is_white_space(char32_t cp) {
    // ASCII, nearly every character asked about, without the table lookup:
    // tab to carriage return and the space are its only white space.
    if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

namespace {

template <class Map>
std::string map_case(std::string_view s, Map map) {
    // Repairs the text first, so ICU is handed valid UTF-8 only.
    const std::string valid = lossy_utf8(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    map(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower(std::string_view s) {
    // The root locale keeps the result independent of the user's settings; under Turkish rules "I"
    // would become a dotless "ı".
    return map_case(s, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string to_upper(std::string_view s) {
    return map_case(s, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        Decoded d = decode(s, begin);
        // A bad sequence counts as text, not as space, so trimming stops at it. A text of nothing
        // but white space leaves `begin` at the end, and the result is empty.
        if (!d.valid || !is_white_space(d.cp)) break;
        begin += d.length;
    }
    // Scan forward and remember where the last non-space character ended;
    // UTF-8 cannot be decoded backwards without re-synchronising anyway.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        Decoded d = decode(s, i);
        i += d.length;
        if (!d.valid || !is_white_space(d.cp)) end = i;
    }
    // The result is a view into the caller's bytes and must not outlive them.
    return s.substr(begin, end - begin);
}

bool needs_escape(char32_t cp) {
    // These two are grapheme extenders, so the test at the end would escape them; the exception
    // has to come first.
    if (cp == 0xFF9E || cp == 0xFF9F) return false;
    const auto c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return cp != U' ';
        default:
            break;
    }
    // Catches characters whose category looks harmless: combining marks, which would attach to the
    // character or quote before them, and invisible ones such as U+3164, which is classed as a
    // letter.
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

namespace {

void append_escaped(std::string& out, char32_t cp, char32_t quote) {
    // Printable ASCII, the usual case, needs no look at Unicode's tables.
    if (cp >= 0x20 && cp < 0x7F && cp != U'\\' && cp != quote) {
        out += static_cast<char>(cp);
        return;
    }
    switch (cp) {
        case U'\\': out += "\\\\"; return;
        case U'\t': out += "\\t"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\0': out += "\\0"; return;
        default: break;
    }
    // Only the quote that surrounds the text is escaped, so `"` stays plain between single quotes.
    if (cp == quote) {
        out += '\\';
        append_utf8(out, cp);
        return;
    }
    if (needs_escape(cp)) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        // Takes four bits at a time from the low end and puts each digit in front: 0x200B yields
        // b, 0, 0, 2 and so "200b", without leading zeros.
        for (char32_t v = cp; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), digits[v & 0xF]);
        out += "\\u{";
        out += hex;
        out += '}';
        return;
    }
    append_utf8(out, cp);
}

}  // namespace

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for_each_char(s, [&](char32_t cp) { append_escaped(out, cp, U'"'); });
    out += '"';
    return out;
}

std::string excerpt(std::string_view s, std::size_t most) {
    if (s.size() <= most) return std::string(s);
    std::size_t end = 0;
    while (end < s.size()) {
        const std::size_t length = decode(s, end).length;
        // Stops before a character that would cross the limit: "aéb" cut to 2 bytes gives "a…",
        // since é would end at byte 3. The three bytes of the ellipsis come on top of `most`.
        if (end + length > most) break;
        end += length;
    }
    return std::string(s.substr(0, end)) + "\xe2\x80\xa6";
}

std::string quoted_excerpt(std::string_view s, std::size_t most) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t before = out.size();
        const Decoded d = decode(s, i);
        append_escaped(out, d.cp, U'"');
        // An escape can be longer than its character, so the length is measured after appending,
        // less the opening quote, and the piece is taken back whole if it does not fit. With
        // `most` 3, "ab" and a line feed reach 4 bytes, so the text is cut back to "ab" and the
        // ellipsis follows.
        if (out.size() - 1 > most) {
            out.resize(before);
            out += "\xe2\x80\xa6";
            break;
        }
        i += d.length;
    }
    out += '"';
    return out;
}

std::string quoted_char(char32_t cp) {
    std::string out = "'";
    append_escaped(out, cp, U'\'');
    out += '\'';
    return out;
}

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    // Room for every argument at once: appended one by one into a text
    // grown as it goes, an argument of hundreds of megabytes would be
    // copied into a buffer of twice its size.
    std::size_t size = tmpl.size();
    for (const std::string_view arg : args) size += arg.size();
    std::string out;
    out.reserve(size);
    auto next = args.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        // Only the template is scanned, never inserted text, so a "{}" inside an argument stays as
        // it is and does not use up the next one.
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next != args.end()) {
            out.append(*next++);
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

}  // namespace cv_core::text
