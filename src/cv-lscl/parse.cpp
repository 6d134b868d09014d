/*
 * Turns pipeline text into a configuration tree or one error with a line and column. Parsing reads
 * the whole grammar first, then refuses text left over after the last section, and only then runs
 * the checks on the finished tree, so the first stage to fail decides the error. Syntax and depth
 * errors start as byte offsets, which error_at() converts.
 */
#include "cv-lscl/parse.hpp"

#include <algorithm>
#include <utility>

#include "cv-core/text.hpp"
#include "cv-lscl/checks.hpp"
#include "cv-lscl/grammar.hpp"

namespace cv_lscl {

std::string LsclError::display() const {
    return cv_core::text::fill("{} at line {}, column {}",
                               {message, std::to_string(line), std::to_string(column)});
}

}  // namespace cv_lscl

namespace cv_lscl::lscl {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first byte of the character that byte `p` falls in. A character is at
// most four bytes, so only the three bytes before `p` can start it, and only
// if its sequence (as the column count decodes it) reaches `p`. A stray
// continuation byte, such as a Latin-1 text read as UTF-8, is a character
// of its own.
std::size_t character_start(std::string_view text, std::size_t p) {
    if (p >= text.size() || !is_continuation(text[p])) return p;
    for (std::size_t q = p; q > 0 && p - q < 3;) {
        --q;
        if (is_continuation(text[q])) continue;
        // For the bytes C3 A9 with `p` on the second, the sequence at `q` has length 2 and reaches
        // past `p`, so `q` is returned. After a plain ASCII letter, `q` + 1 equals `p` and the
        // stray byte stands alone.
        return q + cv_core::text::decode(text, q).length > p ? q : p;
    }
    return p;
}

}  // namespace

LsclError error_at(std::string_view text, std::size_t position, std::string message) {
    // Clamping lets an error point at the end of the text; stepping back keeps `before` from
    // ending inside a character, which would upset the column count.
    const std::size_t p = character_start(text, std::min(position, text.size()));
    const std::string_view before = text.substr(0, p);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    const std::size_t column = 1 + cv_core::text::char_count(before.substr(line_start));
    return LsclError{std::move(message), line, column};
}

std::string unescape(std::string_view text, bool support_escapes) {
    if (!support_escapes) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A final backslash has nothing to escape and is kept; this test also keeps the read of `i
        // + 1` in range.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        switch (next) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '0': out += '\0'; break;
            default:
                out += '\\';
                out += next;
                break;
        }
        // Skips the escaped character, so two backslashes followed by n give one backslash and an
        // n, not a line feed.
        ++i;
    }
    return out;
}

std::variant<LsclConfig, LsclError> parse(std::string_view text, bool support_escapes) {
    grammar::Parser parser(text);
    LsclConfig config;
    try {
        config.sections = parser.config();
    } catch (const grammar::TooDeep& e) {
        return error_at(text, e.position,
                        cv_core::text::fill("the pipeline nests deeper than {} levels; flatten its "
                                            "conditions or values",
                                            {std::to_string(grammar::max_depth)}));
    }

    // config() reports no failure itself: it stops after the last section that matches, so unread
    // text is the sign of a syntax error.
    if (parser.position() != text.size()) {
        // Has no effect when some test failed farther on, so this label appears only if nothing
        // got past the last section.
        parser.record(parser.position(), "end of input");
        std::string message = "Expected one of ";
        bool first = true;
        for (std::string_view label : parser.labels()) {
            if (!first) message += ", ";
            message += label;
            first = false;
        }
        return error_at(text, parser.farthest(), std::move(message));
    }

    // The context only points into the parser's condition table, so `parser` must outlive the
    // checks.
    CheckContext ctx{text, &parser.conditions(), support_escapes, {}};
    if (auto error = check_config(ctx, config)) return std::move(*error);
    return config;
}

}  // namespace cv_lscl::lscl
