#include "cv-lscl/values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "cv-core/json.hpp"
#include "cv-lscl/parse.hpp"

namespace cv_lscl::lscl {

namespace {

using nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal number that overflowed the float range on parsing is in
// fact tiny: the power of ten of its first non-zero digit is negative. Such
// a number rounds to zero, a finite float; only a huge one is infinite.
// `s` is unsigned: digits, an optional fraction and an optional exponent.
bool is_tiny(std::string_view s) {
    std::size_t i = 0;
    long long power = 0;
    bool found = false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (found) {
            ++power;
        } else if (s[i] != '0') {
            found = true;
        }
    }
    if (i < s.size() && s[i] == '.') {
        long long place = 0;
        for (++i; i < s.size() && is_digit(s[i]); ++i) {
            --place;
            if (!found && s[i] != '0') {
                found = true;
                power = place;
            }
        }
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        // Any exponent past a billion is as far out of range as one more.
        for (; i < s.size() && is_digit(s[i]); ++i) {
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return power + exponent < 0;
}

// An integer when the text is one within the signed 64-bit range, else a
// finite float, else the text as written. from_chars reads no "+" (we drop
// one, but never before another sign), no spaces and no locale.
json number_to_json(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') return text;
    }
    const char* const end = digits.data() + digits.size();

    std::int64_t integer = 0;
    if (auto [ptr, ec] = std::from_chars(digits.data(), end, integer); ec == std::errc() && ptr == end) {
        return integer;
    }

    double number = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), end, number);
    if (ptr != end) return text;
    if (ec == std::errc()) return std::isfinite(number) ? json(number) : json(text);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = digits.starts_with('-');
        if (is_tiny(negative ? digits.substr(1) : digits)) return negative ? -0.0 : 0.0;
    }
    return text;
}

std::string key_to_text(const LsclHashKey& key, bool escapes) {
    if (const auto* s = std::get_if<LsclString>(&key)) return unescape(s->content, escapes);
    if (const auto* n = std::get_if<LsclNumber>(&key)) return n->text;
    return std::get<LsclBareword>(key).text;
}

}  // namespace

json attributes_to_json(const std::vector<LsclAttribute>& attributes, bool escapes, bool booleans) {
    json out = json::object();
    for (const LsclAttribute& attribute : attributes) {
        json value = value_to_json(attribute.value, escapes, booleans);
        auto it = out.find(attribute.name);
        if (it == out.end()) {
            out.emplace(attribute.name, std::move(value));
        } else {
            *it = merge_json(std::move(*it), std::move(value));
        }
    }
    return out;
}

json value_to_json(const LsclValue& value, bool escapes, bool booleans) {
    return std::visit(
        [&](const auto& v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, LsclPlugin>) {
                json out = json::object();
                out.emplace(v.name, attributes_to_json(v.attributes, escapes, booleans));
                return out;
            } else if constexpr (std::is_same_v<V, LsclBareword>) {
                if (booleans && v.text == "true") return true;
                if (booleans && v.text == "false") return false;
                return v.text;
            } else if constexpr (std::is_same_v<V, LsclString>) {
                return unescape(v.content, escapes);
            } else if constexpr (std::is_same_v<V, LsclNumber>) {
                return number_to_json(v.text);
            } else if constexpr (std::is_same_v<V, LsclArray>) {
                json out = json::array();
                out.get_ref<json::array_t&>().reserve(v.items.size());
                for (const LsclValue& item : v.items) out.push_back(value_to_json(item, escapes, booleans));
                return out;
            } else {
                // Keys keep no order of their own in the object, so taking the
                // entries as written leaves the last entry of a key in place,
                // exactly as a stable sort by key followed by collecting would.
                json out = json::object();
                for (const LsclHashEntry& entry : v.entries) {
                    out[key_to_text(entry.key, escapes)] = value_to_json(entry.value, escapes, booleans);
                }
                return out;
            }
        },
        value.node);
}

json merge_json(json earlier, json later) {
    if (earlier.is_array()) {
        if (later.is_array()) {
            for (json& element : later) earlier.push_back(std::move(element));
        } else {
            earlier.push_back(std::move(later));
        }
        return earlier;
    }
    if (earlier.is_object() && later.is_object()) {
        for (auto member = later.begin(); member != later.end(); ++member) {
            auto it = earlier.find(member.key());
            if (it == earlier.end()) {
                earlier.emplace(member.key(), std::move(member.value()));
            } else {
                *it = merge_json(std::move(*it), std::move(member.value()));
            }
        }
        return earlier;
    }
    if (cv_core::json::strictly_equal(earlier, later)) return earlier;
    json pair = json::array();
    pair.push_back(std::move(earlier));
    pair.push_back(std::move(later));
    return pair;
}

}  // namespace cv_lscl::lscl
