// The canonical text of single values, keys and inline tables.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"

namespace cv_spec::canonical {

using nlohmann::json;

namespace {

// Tables that stand for a value filled in later are written with their
// defining key first, so a reader sees what kind of reference it is.
constexpr std::array<std::string_view, 3> param_reference_order{"param", "each", "format"};
constexpr std::array<std::string_view, 3> targets_reference_order{"targets", "where", "format"};

bool has_string_targets(const json& table) {
    auto it = table.find("targets");
    return it != table.end() && it->is_string();
}

void append_u_escape(std::string& out, char32_t cp) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

void append_entries(std::string& out, const json& table, const std::vector<const std::string*>& keys) {
    out += "{ ";
    bool first = true;
    for (const std::string* key : keys) {
        if (!first) out += ", ";
        first = false;
        out += key_text(*key);
        out += " = ";
        out += write_value(table.find(*key).value());
    }
    out += " }";
}

}  // namespace

std::vector<const std::string*> ordered_keys(const json& table, std::optional<KeyOrder> order) {
    std::vector<const std::string*> keys;
    keys.reserve(table.size());
    if (order) {
        for (std::string_view name : *order) {
            auto it = table.find(name);
            if (it != table.end()) keys.push_back(&it.key());
        }
    }
    // The JSON object keeps its keys in byte order already.
    for (auto it = table.begin(); it != table.end(); ++it) {
        const std::string& key = it.key();
        bool listed = false;
        if (order) {
            for (std::string_view name : *order) listed = listed || name == key;
        }
        if (!listed) keys.push_back(&key);
    }
    return keys;
}

std::string write_ordered_inline(const json& table, KeyOrder order) {
    std::string out;
    append_entries(out, table, ordered_keys(table, order));
    return out;
}

std::string write_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "\"\"";
        case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        case json::value_t::number_float: return float_text(value.get<double>());
        case json::value_t::string: return string_text(value.get_ref<const std::string&>());
        case json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const json& element : value) {
                if (!first) out += ", ";
                first = false;
                out += write_value(element);
            }
            out += "]";
            return out;
        }
        case json::value_t::object: {
            if (value.contains("param") || value.contains("each")) {
                return write_ordered_inline(value, param_reference_order);
            }
            if (has_string_targets(value)) return write_ordered_inline(value, targets_reference_order);
            if (value.empty()) return "{}";
            return write_ordered_inline(value, {});
        }
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    return "\"\"";  // no spec document holds these
}

std::string key_text(std::string_view key) {
    bool bare = !key.empty();
    for (char c : key) {
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_');
    }
    return bare ? std::string(key) : quote_string(key);
}

std::string string_text(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) return quote_string(text);
    // A literal string has no escapes, so it cannot hold its own closing
    // delimiter or a control character other than tab and line feed; an
    // apostrophe at the very end would run into the delimiter.
    bool literal = text.find("'''") == std::string_view::npos && text.back() != '\'';
    cv_core::text::for_each_char(text, [&](char32_t cp) {
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) literal = false;
    });
    if (!literal) return quote_string(text);
    std::string out;
    out.reserve(text.size() + 7);
    out += "'''\n";
    out += text;
    out += "'''";
    return out;
}

std::string quote_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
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
                    cv_core::text::append_utf8(out, cv_core::text::replacement_char);
                }
        }
        i += d.length;
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    // The shortest round-trip digits come from to_chars in scientific form
    // ("d.ddde±XX"); the layout is ours.
    // Spec documents hold finite floats only; TOML's own words keep any
    // other value from breaking the text.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buf{};
    double magnitude = std::fabs(value);
    auto end = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::scientific).ptr;
    std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string out = std::signbit(value) ? "-" : "";
    if (magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
        out += digits;
        out.append(int_digits - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, int_digits);
        out += '.';
        out.append(digits, int_digits);
    }
    return out;
}

}  // namespace cv_spec::canonical
