/*
 * Converts between a dotted path key and its list of segments, in both directions. Reading is a
 * single pass that collects characters in a buffer and closes a segment at each unquoted dot and
 * once more at the end of the key. Writing picks the bare or quoted form segment by segment, then
 * joins the results with dots. The two sides must agree on the escape rule and on which segments
 * need quotes, or a written key would read back differently.
 */
#include "cv-spec/objects_keys.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_spec::objects {

namespace text = cv_core::text;

namespace {

[[noreturn]] void fail(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    throw cv_core::Error(text::fill(tmpl, args));
}

// Spelled out as ASCII ranges so the answer does not depend on the locale. Bytes of non-ASCII
// characters fail the test, so such a segment gets quoted.
bool is_bare_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// A segment between double quotes. Only `"` and `\` are escaped: the reader
// turns a backslash and any character back into that character, so writing
// a tab as \t (as messages do) would come back as the letter t.
std::string quote_segment(std::string_view segment) {
    std::string out = "\"";
    for (char c : segment) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// The key `a."b.c"` gives the segments `a` and `b.c`, because the dot inside the quotes never
// reaches the outer loop.
KeyPath split_key(std::string_view key) {
    KeyPath path;
    std::string buffer;
    bool quoted = false;
    std::size_t i = 0;
    auto end_segment = [&] {
        // The `quoted` flag tells `""`, a valid empty segment, from nothing at all, so an empty
        // key, `a..b` and `a.` are refused here.
        if (buffer.empty() && !quoted) fail("empty segment in {}", {text::quoted(key)});
        path.push_back(std::move(buffer));
        // A moved-from string has an unspecified value, so it must be cleared before the next
        // segment is collected.
        buffer.clear();
        quoted = false;
    };
    while (i < key.size()) {
        const text::Decoded d = text::decode(key, i);
        const std::string_view raw = key.substr(i, d.length);
        i += d.length;
        if (d.cp == U'"') {
            if (quoted) fail("unexpected {} after quoted segment in {}", {text::quoted_char(d.cp), text::quoted(key)});
            // A quote opens a quoted part only at the start of a segment; in `a"b` it is kept as
            // text.
            if (!buffer.empty()) {
                buffer += '"';
                continue;
            }
            for (;;) {
                if (i >= key.size()) fail("unterminated quote in {}", {text::quoted(key)});
                const text::Decoded q = text::decode(key, i);
                std::string_view part = key.substr(i, q.length);
                i += q.length;
                if (q.cp == U'"') break;
                if (q.cp == U'\\') {
                    if (i >= key.size()) fail("dangling escape", {});
                    const text::Decoded e = text::decode(key, i);
                    part = key.substr(i, e.length);
                    i += e.length;
                }
                buffer.append(part);
            }
            quoted = true;
        } else if (d.cp == U'.') {
            end_segment();
        } else {
            if (quoted) fail("unexpected {} after quoted segment in {}", {text::quoted_char(d.cp), text::quoted(key)});
            buffer.append(raw);
        }
    }
    // The last segment has no dot after it, so it is closed here.
    end_segment();
    return path;
}

std::vector<std::string> quote_key_segments(const KeyPath& path) {
    std::vector<std::string> out;
    out.reserve(path.size());
    for (const auto& segment : path) {
        // An empty segment must be written as `""`, since split_key refuses an unquoted empty one.
        bool bare = !segment.empty();
        for (char c : segment) bare = bare && is_bare_char(c);
        out.push_back(bare ? segment : quote_segment(segment));
    }
    return out;
}

std::string join_key(const KeyPath& path) {
    std::string out;
    const auto written = quote_key_segments(path);
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (i > 0) out += '.';
        out += written[i];
    }
    return out;
}

}  // namespace cv_spec::objects
