/*
 * Parses strict JSON in one forward pass over a text it only views, with pos_ as the single cursor
 * the methods share. A read starts with peek, which passes white space and shows the byte that
 * decides the branch. The scalar readers then take their text, while begin_object or begin_array,
 * followed by next_key or next_element, step through a container. remaining_ falls in open and
 * rises in close, which limits the nesting of values that are kept; skip evens it out for those
 * that are not. Faults leave through fail, which throws, and the cursor is never wound back.
 */
#include "cv-wasm/reply_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "cv-core/text.hpp"
#include "cv-wasm/host_types.hpp"

namespace cv_wasm::reply {

namespace {

// Just the four white space characters JSON allows; std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A float as serde shows it: the shortest text that reads back, with ".0"
// on a whole number.
std::string float_text(double f) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    // The shortest text of a whole number may lack a point: 3.0 comes out as "3" and gets its ".0"
    // here, while 1e300 comes out as "1e+300" and is left alone.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

void PullReader::fail(std::string_view message, bool next) const {
    const std::size_t taken = std::min(text_.size(), pos_ + (next ? 1 : 0));
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    throw WasmError::response(std::string(message) + " at line " + std::to_string(line) + " column " +
                              std::to_string(taken - line_start));
}

// Moves pos_ past the white space, so after a non-zero result text_[pos_] is the byte returned;
// string_into, number and open rely on that.
char PullReader::peek() {
    while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

void PullReader::finish() {
    while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) fail("trailing characters", true);
}

// Steps over the bracket unchecked, so the caller must have peeked it. remaining_ starts at
// max_depth + 1 = 128: 127 nested containers open, the 128th brings it to 0 and fails. This also
// bounds the recursion in value().
void PullReader::open() {
    if (--remaining_ == 0) fail("recursion limit exceeded", true);
    ++pos_;
}

// Checks the letters of the word and not what follows: in `nullx` the word is taken, and the next
// step of the caller meets the x.
void PullReader::literal(std::string_view word) {
    for (char c : word) {
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        if (text_[pos_] != c) fail("expected ident", true);
        ++pos_;
    }
}

// An n commits to the whole word, so `nope` fails instead of returning false.
bool PullReader::null() {
    if (peek() != 'n') return false;
    literal("null");
    return true;
}

// The bracket stays in place, so begin_object or begin_array can still check and count it.
char PullReader::container() {
    const char c = peek();
    return c == '{' || c == '[' ? c : '\0';
}

// ---- scalars -----------------------------------------------------------------

std::uint32_t PullReader::hex4() {
    // Exactly four digits, highest first, in either case: "00e9" runs through 0, 0, 14 and ends at
    // 14 * 16 + 9 = 233.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) fail("EOF while parsing a string");
        const char c = text_[pos_];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else fail("invalid escape", true);
        value = value * 16 + std::uint32_t(digit);
        ++pos_;
    }
    return value;
}

void PullReader::escape_into(std::string& out) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    // Taken before it is judged, so a bad escape is reported with this byte already counted and
    // needs no `next`.
    const char c = text_[pos_++];
    switch (c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: fail("invalid escape");
    }
    std::uint32_t cp = hex4();
    // The second half of a surrogate pair may not come first; a proper one is taken together with
    // its first half below.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            fail("unexpected end of hex escape");
        pos_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    cv_core::text::append_utf8(out, char32_t(cp));
}

// The text of a string whose opening quote is next, escapes resolved.
// Replies must be UTF-8: bad bytes and raw control characters fail.
void PullReader::string_into(std::string& out) {
    // The quote is passed without a look, so callers must have peeked it. Clearing `out` lets
    // next_key and skip reuse one buffer for many strings.
    ++pos_;
    out.clear();
    while (true) {
        // The plain run up to the next quote, backslash, control or non-ASCII byte.
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
            ++pos_;
        }
        out.append(text_.data() + start, pos_ - start);
        if (pos_ >= text_.size()) fail("EOF while parsing a string");
        const auto b = static_cast<unsigned char>(text_[pos_]);
        if (b == '"') {
            ++pos_;
            return;
        }
        if (b == '\\') {
            ++pos_;
            escape_into(out);
            continue;
        }
        if (b < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string", true);
        // One UTF-8 sequence, checked the strict way (no overlongs, no surrogates).
        std::size_t length;
        std::uint32_t min;
        // Bytes 0x80 to 0xC1 and those above 0xF4 can start no valid sequence and end in the last
        // branch. `min` is the smallest code point that needs the given length.
        if (b >= 0xC2 && b <= 0xDF) length = 2, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, min = 0x10000;
        else fail("invalid unicode code point", true);
        if (pos_ + length > text_.size()) fail("invalid unicode code point", true);
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for length 2, 3
        // or 4.
        std::uint32_t cp = b & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto cont = static_cast<unsigned char>(text_[pos_ + k]);
            if ((cont & 0xC0) != 0x80) fail("invalid unicode code point", true);
            cp = (cp << 6) | (cont & 0x3F);
        }
        // The lead byte alone does not rule out every bad sequence: E0 82 A9 decodes to 0xA9,
        // below the 0x800 that three bytes need, and ED A0 80 decodes to the surrogate 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid unicode code point", true);
        out.append(text_.data() + pos_, length);
        pos_ += length;
    }
}

// Walks the JSON grammar first and converts afterwards, because from_chars alone would accept
// forms such as `01` or `1.`. White space is not skipped and the first byte is read unchecked, so
// callers peek a '-' or a digit before calling.
PullReader::Number PullReader::number() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] == '0') {
        ++pos_;
        // A leading zero must be the whole integer part: `01` fails here, `0.5` goes on to the
        // fraction.
        if (pos_ < text_.size() && is_digit(text_[pos_])) fail("invalid number", true);
    } else if (is_digit(text_[pos_])) {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        fail("invalid number", true);
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        if (!is_digit(text_[pos_])) fail("invalid number", true);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        if (!is_digit(text_[pos_])) fail("invalid number", true);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    Number n{};
    if (!is_float) {
        // Integers beyond 64 bits are read as floats, as JSON readers do.
        if (negative) {
            n.kind = Number::Kind::Signed;
            if (std::from_chars(first, last, n.i).ec == std::errc()) return n;
        } else {
            n.kind = Number::Kind::Unsigned;
            // Out of range, from_chars reports an error and control falls through to the float
            // reading: 18446744073709551616, one above the 64-bit maximum, becomes a Float.
            if (std::from_chars(first, last, n.u).ec == std::errc()) return n;
        }
    }
    n.kind = Number::Kind::Float;
    const auto [end, ec] = std::from_chars(first, last, n.f);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        bool any_nonzero = false;
        for (const char* p = first; p < last && *p != 'e' && *p != 'E'; ++p) any_nonzero |= (*p >= '1' && *p <= '9');
        std::size_t e = std::string_view(first, std::size_t(last - first)).find_first_of("eE");
        // The byte after the exponent mark exists, since the scan above demanded a digit there.
        // Its sign tells 1e-400, which becomes 0.0, from 1e400, which is refused.
        const bool tiny = e != std::string_view::npos && first[e + 1] == '-';
        if (tiny || !any_nonzero) {
            n.f = negative ? -0.0 : 0.0;
            return n;
        }
        fail("number out of range");
    }
    if (ec != std::errc() || end != last || !std::isfinite(n.f)) fail("number out of range");
    return n;
}

// Keeps the three kinds apart in the result: 5 is stored as unsigned, -5 as signed and 5.0 as a
// float.
nlohmann::json PullReader::number_value() {
    const Number n = number();
    switch (n.kind) {
        case Number::Kind::Unsigned: return nlohmann::json(n.u);
        case Number::Kind::Signed: return nlohmann::json(n.i);
        case Number::Kind::Float: break;
    }
    return nlohmann::json(n.f);
}

// Takes what it describes, so the position reported afterwards lies behind it. Of a container only
// the bracket is taken, without open(), as invalid_type throws right after and the depth no longer
// matters.
std::string PullReader::describe_next() {
    const char c = peek();
    switch (c) {
        case '\0': fail("EOF while parsing a value");
        case 'n': literal("null"); return "null";
        case 't': literal("true"); return "boolean `true`";
        case 'f': literal("false"); return "boolean `false`";
        case '"': {
            std::string s;
            string_into(s);
            return "string " + cv_core::text::quoted(s);
        }
        case '[': ++pos_; return "sequence";
        case '{': ++pos_; return "map";
        default: break;
    }
    if (c != '-' && !is_digit(c)) fail("expected value", true);
    const Number n = number();
    switch (n.kind) {
        case Number::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Float: break;
    }
    return "floating point `" + float_text(n.f) + "`";
}

void PullReader::invalid_type(std::string_view expected) {
    const std::string what = describe_next();
    fail("invalid type: " + what + ", expected " + std::string(expected));
}

std::string PullReader::string(std::string_view expected) {
    if (peek() != '"') invalid_type(expected);
    std::string out;
    string_into(out);
    return out;
}

bool PullReader::boolean() {
    const char c = peek();
    if (c == 't') {
        literal("true");
        return true;
    }
    if (c == 'f') {
        literal("false");
        return false;
    }
    invalid_type("a boolean");
}

// The form of the number counts, not just its value. With the u32 maximum, 4294967296 and -1 are
// an "invalid value", while 1.0 is an "invalid type" although it is whole.
std::uint64_t PullReader::unsigned_integer(std::uint64_t max, std::string_view expected) {
    const char c = peek();
    if (c != '-' && !is_digit(c)) invalid_type(expected);
    const Number n = number();
    switch (n.kind) {
        case Number::Kind::Unsigned:
            if (n.u <= max) return n.u;
            fail("invalid value: integer `" + std::to_string(n.u) + "`, expected " + std::string(expected));
        case Number::Kind::Signed:
            fail("invalid value: integer `" + std::to_string(n.i) + "`, expected " + std::string(expected));
        case Number::Kind::Float: break;
    }
    fail("invalid type: floating point `" + float_text(n.f) + "`, expected " + std::string(expected));
}

// ---- containers --------------------------------------------------------------

void PullReader::begin_object(std::string_view expected) {
    if (peek() != '{') invalid_type(expected);
    open();
}

void PullReader::begin_array(std::string_view expected) {
    if (peek() != '[') invalid_type(expected);
    open();
}

// After true the cursor stands behind the colon, and the caller must take exactly one value before
// calling again. `first` must start as true for each container; it decides whether a comma is due.
bool PullReader::next_key(bool& first, std::string& key) {
    char c = peek();
    // Tested ahead of the comma, so `{}` ends at once and the last pair needs nothing after it.
    if (c == '}') {
        ++pos_;
        close();
        return false;
    }
    if (!first) {
        if (c == '\0') fail("EOF while parsing an object");
        if (c != ',') fail("expected `,` or `}`", true);
        ++pos_;
        c = peek();
        // Without this, `{"a":1,}` would be refused as a key that is not a string.
        if (c == '}') fail("trailing comma", true);
    }
    first = false;
    if (c == '\0') fail("EOF while parsing an object");
    if (c != '"') fail("key must be a string", true);
    string_into(key);
    c = peek();
    if (c == '\0') fail("EOF while parsing an object");
    if (c != ':') fail("expected `:`", true);
    ++pos_;
    return true;
}

// True says that the array goes on, not that a value is there: for `[,` it returns true and the
// value reader then fails on the comma.
bool PullReader::next_element(bool& first) {
    char c = peek();
    if (c == ']') {
        ++pos_;
        close();
        return false;
    }
    if (!first) {
        if (c == '\0') fail("EOF while parsing a list");
        if (c != ',') fail("expected `,` or `]`", true);
        ++pos_;
        c = peek();
        if (c == ']') fail("trailing comma", true);
    }
    first = false;
    if (c == '\0') fail("EOF while parsing a list");
    return true;
}

// Calls itself for each nested item. The matching close() happens inside next_element or next_key
// when the bracket is met, so no branch here restores the depth.
nlohmann::json PullReader::value() {
    const char c = peek();
    switch (c) {
        case '\0': fail("EOF while parsing a value");
        case 'n': literal("null"); return nullptr;
        case 't': literal("true"); return true;
        case 'f': literal("false"); return false;
        case '"': {
            std::string s;
            string_into(s);
            return nlohmann::json(std::move(s));
        }
        case '[': {
            open();
            nlohmann::json out = nlohmann::json::array();
            bool first = true;
            while (next_element(first)) out.push_back(value());
            return out;
        }
        case '{': {
            open();
            nlohmann::json out = nlohmann::json::object();
            bool first = true;
            std::string key;
            while (next_key(first, key)) {
                nlohmann::json item = value();
                // A key given twice keeps its last value.
                out[key] = std::move(item);
            }
            return out;
        }
        default: break;
    }
    if (c != '-' && !is_digit(c)) fail("expected value", true);
    return number_value();
}

// Skipped values may nest any depth, so this walks them without recursion,
// yet checks them as strictly as values that are read.
void PullReader::skip() {
    // Holds keys and strings only so that string_into can check them; the text is dropped.
    std::string scratch;
    std::string closers;  // the bracket each open container waits for
    std::vector<bool> firsts;
    // For `[1,{}]`: '[' is pushed, 1 is taken, the comma leads to '{', which is pushed; '}' pops
    // it, ']' pops the array, and the empty stack ends the walk. A lone scalar never enters the
    // inner loop.
    while (true) {
        // A value is due here.
        char c = peek();
        switch (c) {
            case '\0': fail("EOF while parsing a value");
            case 'n': literal("null"); break;
            case 't': literal("true"); break;
            case 'f': literal("false"); break;
            case '"': string_into(scratch); break;
            case '[':
            case '{': {
                ++pos_;
                closers += c == '[' ? ']' : '}';
                firsts.push_back(true);
                break;
            }
            default:
                if (c != '-' && !is_digit(c)) fail("expected value", true);
                number();
        }
        // Close what ends here and find where the next value is due.
        while (!closers.empty()) {
            // An element of vector<bool> cannot bind to bool&, so the flag is copied out. It is
            // cleared in place beforehand, since later visits to this container are no longer the
            // first.
            bool first = firsts.back();
            firsts.back() = false;
            const bool more = closers.back() == ']' ? next_element(first) : next_key(first, scratch);
            if (more) break;
            // next_* counted a close that never opened: skipped values are not counted.
            --remaining_;
            closers.pop_back();
            firsts.pop_back();
        }
        if (closers.empty()) return;
    }
}

// Values must be strings: a null or a number fails with "expected a string".
std::map<std::string, std::string> read_text_map(PullReader& r) {
    std::map<std::string, std::string> out;
    r.begin_object("a map");
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) out.insert_or_assign(key, r.string());
    return out;
}

// Nested values go through the same reader, so their depth adds to that of this map and whatever
// encloses it.
std::map<std::string, nlohmann::json> read_value_map(PullReader& r) {
    std::map<std::string, nlohmann::json> out;
    r.begin_object("a map");
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) out.insert_or_assign(key, r.value());
    return out;
}

}  // namespace cv_wasm::reply
