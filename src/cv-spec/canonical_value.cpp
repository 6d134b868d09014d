// The canonical text of single values, keys and inline tables.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/canonical_values.hpp"

namespace cv_spec::canonical {

using nlohmann::json;

namespace {

// Tables that stand for a value filled in later are written with their
// defining key first, so a reader sees what kind of reference it is.
constexpr std::array<std::string_view, 3> param_reference_order{"param", "each", "format"};
constexpr std::array<std::string_view, 3> targets_reference_order{"targets", "where", "format"};

constexpr std::size_t max_param_inline = 120;

template <class V>
bool has_string_targets(V table) {
    // find gives an empty V for a missing key, so a table without targets, or with an array there,
    // does not count.
    V targets = table.find("targets");
    return targets && targets.is_string();
}

void append_u_escape(std::string& out, char32_t cp) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

bool in_order(KeyOrder order, std::string_view key) { return std::find(order.begin(), order.end(), key) != order.end(); }

// Calls `fn(key, value)` for the entries of `table`: the keys of `order`
// first, in its sequence, then the others in byte order, which both sources
// keep already.
template <class V, class Fn>
void for_each_ordered(V table, KeyOrder order, Fn&& fn) {
    if (!table.is_object()) return;
    for (std::string_view name : order) {
        if (V value = table.find(name)) fn(name, value);
    }
    table.each_entry([&](std::string_view key, V value) {
        // Keys already passed in the first loop are skipped, or they would be written twice. With
        // the order param, each, format, a table holding each, name and param gives param, each,
        // name.
        if (!in_order(order, key)) fn(key, value);
        return true;
    });
}

template <class N>
void append_integer(std::string& out, N n) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room.
    std::array<char, 24> buf{};
    auto end = std::to_chars(buf.data(), buf.data() + buf.size(), n).ptr;
    out.append(buf.data(), end);
}

// The entries of `table` in `order`, inline, while `out` stays within `limit`.
template <class V>
bool append_entries(std::string& out, V table, KeyOrder order, std::size_t limit) {
    out += "{ ";
    bool first = true;
    bool within = true;
    for_each_ordered(table, order, [&](std::string_view key, V value) {
        // for_each_ordered has no early stop, so once the limit is passed the remaining entries
        // fall through here unwritten.
        if (!within) return;
        if (!first) out += ", ";
        first = false;
        append_key(out, key);
        out += " = ";
        within = values::append_within(out, value, limit);
    });
    if (!within) return false;
    out += " }";
    // The closing brace counts too: 119 bytes before it become 121, which is over a limit of 120.
    return out.size() <= limit;
}

// Looked up rather than compared: every key the layout writes passes
// through, byte by byte.
constexpr std::array<bool, 256> bare_bytes = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        bytes[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
    return bytes;
}();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise be a negative
// index.
bool is_bare_char(char c) { return bare_bytes[static_cast<unsigned char>(c)]; }

// Printable ASCII other than the quote and the backslash goes into a basic
// string as it is.
bool is_plain_char(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

namespace values {

template <class V>
void append_ordered_inline(std::string& out, V table, KeyOrder order) {
    append_entries(out, table, order, std::string::npos);
}

// The limit is measured against the whole of out, including what stood there before the call. It
// is tested after a scalar has been added, so out can end up past it and is then left unfinished.
// With npos as the limit the result is always true.
template <class V>
bool append_within(std::string& out, V value, std::size_t limit) {
    switch (value.type()) {
        // TOML has no null, so the key keeps a value that any reader accepts.
        case ValueType::null: out += "\"\""; break;
        case ValueType::boolean: out += value.boolean() ? "true" : "false"; break;
        case ValueType::unsigned_integer: append_integer(out, value.unsigned_integer()); break;
        case ValueType::integer: append_integer(out, value.integer()); break;
        case ValueType::floating: out += float_text(value.floating()); break;
        case ValueType::string: append_string_text(out, value.text()); break;
        case ValueType::array: {
            out += '[';
            bool first = true;
            const bool within = value.each_element([&](V element) {
                if (!first) out += ", ";
                first = false;
                return append_within(out, element, limit);
            });
            if (!within) return false;
            out += ']';
            break;
        }
        case ValueType::object: {
            // Only the sequence of keys is chosen here, so the presence of each is enough, while
            // is_reference asks for each = true.
            if (value.contains("param") || value.contains("each")) {
                return append_entries(out, value, param_reference_order, limit);
            } else if (has_string_targets(value)) {
                return append_entries(out, value, targets_reference_order, limit);
            } else if (value.empty()) {
                // Written apart because append_entries would put two spaces between the braces.
                out += "{}";
            } else {
                return append_entries(out, value, {}, limit);
            }
            break;
        }
    }
    return out.size() <= limit;
}

template <class V>
bool is_reference(V table) {
    if (!table.is_object()) return false;
    if (table.contains("secretRef") || table.contains("param")) return true;
    // A table with each = false is not a reference on that account; the tests below can still make
    // it one.
    if (V each = table.find("each"); each && each.is_true()) return true;
    if (table.size() == 1 && table.contains("label")) return true;
    return has_string_targets(table);
}

// True only for a non-empty array whose elements are all ordinary tables. An empty array, or one
// with a single reference or scalar among its elements, gives false.
template <class V>
bool is_table_array(V value) {
    if (!value.is_array() || value.empty()) return false;
    return value.each_element([](V element) { return element.is_object() && !is_reference(element); });
}

template <class V>
bool fits_inline(V table) {
    // A nested table rules out one line even when it is a reference, whereas an array containing a
    // reference passes this test and is left to the length check.
    auto no_section = [](V value) { return !value.is_object() && !is_table_array(value); };
    if (table.is_object() && !table.each_entry([&](std::string_view, V value) { return no_section(value); })) {
        return false;
    }
    if (table.is_array() && !table.each_element(no_section)) return false;
    std::string text;
    // The text is built only to be measured and is then dropped; the limit stops the work early on
    // a large value.
    return append_within(text, table, max_param_inline);
}

// The templates are defined in this source file, so other files can link only to the instances
// listed here. A further kind of value view needs its own lines.
template bool append_within(std::string&, JsonValue, std::size_t);
template bool append_within(std::string&, TreeValue, std::size_t);
template void append_ordered_inline(std::string&, JsonValue, KeyOrder);
template void append_ordered_inline(std::string&, TreeValue, KeyOrder);
template bool is_reference(JsonValue);
template bool is_reference(TreeValue);
template bool fits_inline(JsonValue);
template bool fits_inline(TreeValue);
template bool is_table_array(JsonValue);
template bool is_table_array(TreeValue);

}  // namespace values

// The pointers refer to the key strings inside table, so they hold only while it lives and those
// keys are not erased.
std::vector<const std::string*> ordered_keys(const json& table, std::optional<KeyOrder> order) {
    std::vector<const std::string*> keys;
    keys.reserve(table.size());
    if (!table.is_object()) return keys;
    const auto& object = table.get_ref<const json::object_t&>();
    const KeyOrder names = order.value_or(KeyOrder{});
    for (std::string_view name : names) {
        auto it = object.find(name);
        if (it != object.end()) keys.push_back(&it->first);
    }
    for (const auto& [key, value] : object) {
        if (!in_order(names, key)) keys.push_back(&key);
    }
    return keys;
}

void append_ordered_inline(std::string& out, const json& table, KeyOrder order) {
    values::append_ordered_inline(out, JsonValue(&table), order);
}

bool is_reference(const json& table) { return values::is_reference(JsonValue(&table)); }

bool fits_inline(const json& table) { return values::fits_inline(JsonValue(&table)); }

std::string write_value(const json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

void append_value(std::string& out, const json& value) { append_value_within(out, value, std::string::npos); }

bool append_value_within(std::string& out, const json& value, std::size_t limit) {
    return values::append_within(out, JsonValue(&value), limit);
}

std::string key_text(std::string_view key) {
    std::string out;
    append_key(out, key);
    return out;
}

void append_key(std::string& out, std::string_view key) {
    // all_of is true for an empty range, so the empty key is tested separately; it has to be
    // written as "".
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return is_bare_char(c); })) {
        out += key;
    } else {
        append_quoted(out, key);
    }
}

std::string string_text(std::string_view text) {
    std::string out;
    append_string_text(out, text);
    return out;
}

void append_string_text(std::string& out, std::string_view text) {
    // Empty text leaves here too, which is what makes text.back() below valid.
    if (text.find('\n') == std::string_view::npos) return append_quoted(out, text);
    // A literal string has no escapes, so it cannot hold its own closing
    // delimiter or a control character other than tab and line feed; an
    // apostrophe at the very end would run into the delimiter.
    bool literal = text.find("'''") == std::string_view::npos && text.back() != '\'';
    // A carriage return counts as a control character, so text with CRLF line ends goes out as a
    // basic string with \r\n escapes.
    cv_core::text::for_each_char(text, [&](char32_t cp) {
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) literal = false;
    });
    if (!literal) return append_quoted(out, text);
    // TOML drops a line feed directly after the opening delimiter, so this one does not become
    // part of the value, and a text that starts with a line feed keeps its own.
    out += "'''\n";
    out += text;
    out += "'''";
}

std::string quote_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // Runs of plain characters, nearly all of a usual text, go in whole.
        std::size_t plain = i;
        while (plain < text.size() && is_plain_char(text[plain])) ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        // What reaches this point is a quote, a backslash, a control character or a non-ASCII
        // byte. The loop relies on decode giving a length of at least 1, for invalid bytes too.
        auto d = cv_core::text::decode(text, i);
        char32_t cp = d.cp;
        switch (cp) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    append_u_escape(out, cp);
                } else if (d.valid) {
                    out.append(text.substr(i, d.length));
                } else {
                    // Bytes that do not decode are replaced, as a TOML document must be valid
                    // UTF-8.
                    cv_core::text::append_utf8(out, cv_core::text::replacement_char);
                }
        }
        i += d.length;
    }
    out += '"';
}

std::string float_text(double value) {
    // The shortest round-trip digits come from to_chars in scientific form
    // ("d.ddde±XX"); the layout is ours.
    // Spec documents hold finite floats only; TOML's own words keep any
    // other value from breaking the text.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buf{};
    // The digits are worked out without the sign, which signbit puts back below; that way negative
    // zero comes out as -0.0.
    double magnitude = std::fabs(value);
    auto end = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::scientific).ptr;
    std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    // Leaves the bare digits: 1500 arrives as 1.5e+03 and gives digits 15 and exponent 3.
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars does not accept a leading plus; with it the exponent would stay 0 and 1500 would
    // be written as 1.5.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string out = std::signbit(value) ? "-" : "";
    // Zero is kept out of the small range, or it would be written as 0e0 instead of 0.0.
    if (magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        // to_string drops the padding of to_chars, so 1.5e-05 is written as 1.5e-5.
        out += std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        // The exponent is -1 to -4 here. For 0.00015 the digits are 15 and the exponent is -4,
        // which puts three zeros after the point.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    // The number of digits before the point. For 1500 it is 4, so 15 is filled up with two zeros;
    // for 12.25 it is 2, which splits 1225 after the 12.
    auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
        out += digits;
        out.append(int_digits - digits.size(), '0');
        // Without a decimal the text would read back as an integer.
        out += ".0";
    } else {
        out.append(digits, 0, int_digits);
        out += '.';
        out.append(digits, int_digits);
    }
    return out;
}

}  // namespace cv_spec::canonical
