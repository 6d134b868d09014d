#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/json.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

using nlohmann::json;

namespace detail {

void append_integer(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_integer(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest digits that read back to the same double, laid out the way
// common JSON writers do: plain decimals with at least one fraction digit for
// magnitudes from 1e-5 up to 1e16 ("0.001", "12.5", "100.0"), exponent form
// beyond that ("1e16", "1.5e-7", "5e-324").
void append_float(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (v == 0) {
        out += "0.0";
        return;
    }
    // Scientific shortest form: "d[.ddd]e[+-]xx".
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

    const int length = static_cast<int>(digits.size());
    // The value is 0.DIGITS times 10^point.
    const int point = exp10 + 1;
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        append_integer(out, static_cast<std::int64_t>(point - 1));
    }
}

void append_number(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer:
            append_integer(out, v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            append_integer(out, v.get<std::uint64_t>());
            break;
        default:
            append_float(out, v.get<double>());
            break;
    }
}

}  // namespace detail

namespace {

using cv_core::json::append_quoted;

void append_scalar(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            detail::append_number(out, v);
            break;
        case json::value_t::string:
            append_quoted(out, v.get_ref<const std::string&>());
            break;
        default:  // null, and the binary and discarded kinds no reply holds
            out += "null";
            break;
    }
}

// Writes `root` with an explicit stack rather than recursion, so a reply
// nested thousands of levels deep cannot exhaust the call stack.
// `indent` < 0 writes the compact form; `depth` is how deep `root` sits in
// the document being written.
void append_json(std::string& out, const json& root, int indent, std::size_t depth = 0) {
    std::vector<detail::Elements> stack;
    auto newline = [&](std::size_t level) {
        if (indent < 0) return;
        out += '\n';
        out.append((depth + level) * static_cast<std::size_t>(indent), ' ');
    };
    auto open = [&](const json& v) {
        if (v.is_object() || v.is_array()) {
            if (v.empty()) {
                out += v.is_object() ? "{}" : "[]";
                return;
            }
            out += v.is_object() ? '{' : '[';
            stack.emplace_back(v);
            return;
        }
        append_scalar(out, v);
    };

    open(root);
    while (!stack.empty()) {
        detail::Elements& elements = stack.back();
        if (elements.done()) {
            const char close = elements.is_object() ? '}' : ']';
            stack.pop_back();
            newline(stack.size());
            out += close;
            continue;
        }
        if (!elements.first()) out += ',';
        newline(stack.size());
        if (elements.is_object()) {
            append_quoted(out, elements.key());
            out += indent < 0 ? ":" : ": ";
        }
        open(elements.next());  // may grow the stack; `elements` is not used after this
    }
}

}  // namespace

std::string pretty_json(const json& value) {
    std::string out;
    out.reserve(128);
    append_json(out, value, 2);
    return out;
}

void append_pretty(std::string& out, const json& value, std::size_t depth) { append_json(out, value, 2, depth); }

std::string json_text(const json& value) {
    std::string out;
    append_json(out, value, -1);
    return out;
}

}  // namespace va_deveziru::output
