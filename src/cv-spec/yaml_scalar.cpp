/*
 * Types one plain YAML scalar by trying one reading after another: null, boolean, integer,
 * infinity or not-a-number, float, and at last the text itself. A reader that does not recognise
 * the text yields nothing, and resolve() goes on to the next. The schema is handed down to the
 * readers and decides which words, letter cases, underscores and leading-zero forms count. Null
 * has to be tried first, since later steps look at the first character. No state is kept between
 * calls.
 */
#include "cv-spec/yaml_scalar.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace cv_spec::yaml_scalar {
namespace {

using yaml::Schema;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `s` is lowered, so `word` has to be given in lower case.
bool equals_any_case(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (lower(s[i]) != word[i]) return false;
    }
    return true;
}

// "true", "True" or "TRUE" for the word "true".
bool equals_three_cases(std::string_view s, std::string_view word) {
    // The first characters are read below, so an empty text has to leave here.
    if (s.size() != word.size() || s.empty()) return false;
    if (s == word) return true;
    bool title = upper(word[0]) == s[0];
    bool all_upper = title;
    // "TRue" fails both forms: its "R" ends the title form and its "u" the upper-case one. "tRUE"
    // fails already at its first letter.
    for (std::size_t i = 1; i < s.size(); ++i) {
        title = title && s[i] == word[i];
        all_upper = all_upper && s[i] == upper(word[i]);
    }
    return title || all_upper;
}

bool is_word(std::string_view s, std::string_view word, Schema schema) {
    return schema == Schema::hiera ? equals_any_case(s, word) : equals_three_cases(s, word);
}

std::optional<bool> boolean(std::string_view s, Schema schema) {
    static constexpr std::array<std::string_view, 3> yaml11_true{"true", "yes", "on"};
    static constexpr std::array<std::string_view, 3> yaml11_false{"false", "no", "off"};
    // "false" is the longest word looked for, so a text over five characters is settled without
    // comparing.
    if (s.empty() || s.size() > 5) return std::nullopt;
    if (schema == Schema::vector) {
        if (is_word(s, "true", schema)) return true;
        if (is_word(s, "false", schema)) return false;
        return std::nullopt;
    }
    for (std::string_view w : yaml11_true) {
        if (is_word(s, w, schema)) return true;
    }
    for (std::string_view w : yaml11_false) {
        if (is_word(s, w, schema)) return false;
    }
    // A lone "y" or "n" is a boolean for beats alone; under hiera and vector it stays text.
    if (schema == Schema::beats) {
        if (is_word(s, "y", schema)) return true;
        if (is_word(s, "n", schema)) return false;
    }
    return std::nullopt;
}

// The empty scalar counts as null, which also lets resolve() read text[0] afterwards.
bool is_null(std::string_view s, Schema schema) {
    return s.empty() || s == "~" || is_word(s, "null", schema);
}

// With separators allowed, 1_000 reads as 1000; under vector it stays text.
bool underscores(Schema schema) { return schema != Schema::vector; }

// The digits of `body` in `base` with "_" dropped where the schema allows
// it; nothing when a character is no digit of the base or no digit is left.
std::optional<std::string> digits_of(std::string_view body, int base, Schema schema) {
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        if (c == '_' && underscores(schema)) continue;
        // The 99 lies above every base in use, so the one comparison below turns away both a
        // character that is no digit and a digit too large, such as "8" in base 8.
        int v = is_digit(c) ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : 99;
        if (v >= base) return std::nullopt;
        out.push_back(c);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// A magnitude and its sign as the narrowest number: signed 64-bit, then
// unsigned 64-bit, then a float.
nlohmann::json integer(const std::string& digits, int base, bool negative) {
    std::uint64_t magnitude = 0;
    // `digits` comes from digits_of, not empty and valid in `base`, so running out of 64 bits is
    // the one failure left to handle.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Beyond unsigned 64-bit the value is summed up as a double and loses its low digits:
        // 18446744073709551616 becomes about 1.8446744073709552e19.
        double v = 0;
        for (char c : digits) {
            int d = is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
            v = v * base + d;
        }
        return negative ? -v : v;
    }
    constexpr auto i64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude <= i64_max) return static_cast<std::int64_t>(magnitude);
        return magnitude;
    }
    if (magnitude <= i64_max) return -static_cast<std::int64_t>(magnitude);
    // The magnitude 9223372036854775808 fits a signed 64-bit integer only once negated, so the
    // minimum is returned directly. One more, and the value becomes a float.
    if (magnitude == i64_max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<double>(magnitude);
}

// The sign comes off before the base is looked at: "-0x1F" leaves "0x1F", then the body "1F" in
// base 16, and gives -31.
std::optional<nlohmann::json> integer_value(std::string_view s, Schema schema) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !is_digit(s[0])) return std::nullopt;
    int base = 10;
    std::string_view body = s;
    // A bare "0x" is too short for this branch; it falls to the leading-zero one, where "x" is no
    // digit, and ends as text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'b' || s[1] == 'o')) {
        if (s[1] == 'o' && schema == Schema::hiera) return std::nullopt;
        base = s[1] == 'x' ? 16 : s[1] == 'b' ? 2 : 8;
        body = s.substr(2);
    } else if (s.size() > 1 && s[0] == '0') {
        // 010 is octal in YAML 1.1 and text in YAML 1.2.
        if (schema == Schema::vector) return std::nullopt;
        // "010" gives 8. "089" has no octal reading and ends as text, while "08.5" fails here but
        // is still read as 8.5 by float_value.
        base = 8;
        body = s.substr(1);
    }
    auto digits = digits_of(body, base, schema);
    if (!digits) return std::nullopt;
    return integer(*digits, base, negative);
}

std::optional<double> special_float(std::string_view s, Schema schema) {
    bool negative = false;
    std::string_view rest = s;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.size() == 4 && rest[0] == '.') {
        if (is_word(rest.substr(1), "inf", schema)) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        // YAML writes it .nan, .NaN or .NAN.
        const std::string_view nan = rest.substr(1);
        // Equal sizes mean no sign was taken off: a sign may stand before .inf, not before .nan.
        if (rest.size() == s.size() && (nan == "NaN" || is_word(nan, "nan", schema))) {
            return std::numeric_limits<double>::quiet_NaN();
        }
    }
    return std::nullopt;
}

// [-+]? digits? ("." digits?)? ([eE] [-+]? digits)? with at least one digit
// before the exponent, and a "." or an exponent (YAML 1.1 as Puppet reads
// it: a "."). "_" may sit among the digits of the mantissa where the schema
// allows it.
std::optional<double> float_value(std::string_view s, Schema schema) {
    // `clean` is the number as std::from_chars accepts it: without underscores and without a
    // leading "+", which from_chars refuses. A "+" in the exponent is allowed there and stays.
    std::string clean;
    clean.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-') clean.push_back('-');
        ++i;
    }
    std::size_t mantissa_digits = 0;
    bool dot = false;
    bool exponent = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (is_digit(c)) {
            clean.push_back(c);
            ++mantissa_digits;
        } else if (c == '_' && underscores(schema) && mantissa_digits > 0) {
            continue;
        } else if (c == '.' && !dot) {
            dot = true;
            clean.push_back(c);
        } else {
            break;
        }
    }
    // Leaves out texts such as "-" and ".", which have a sign or a dot but no digit.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        exponent = true;
        clean.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) clean.push_back(s[i++]);
        std::size_t exponent_digits = 0;
        for (; i < s.size() && is_digit(s[i]); ++i, ++exponent_digits) clean.push_back(s[i]);
        if (exponent_digits == 0) return std::nullopt;
    }
    // Anything left over makes the whole scalar text: "1.2.3" stops at its second dot.
    if (i != s.size()) return std::nullopt;
    // "1e3" is 1000.0 for beats and vector but text for hiera, which wants the dot, as in "1.0e3".
    if (!dot && (schema == Schema::hiera || !exponent)) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    // from_chars leaves `v` untouched when out of range; strtod gives the limit instead, so 1e999
    // becomes infinity.
    if (ec == std::errc::result_out_of_range) return std::strtod(clean.c_str(), nullptr);
    if (ec != std::errc() || end != clean.data() + clean.size()) return std::nullopt;
    return v;
}

}  // namespace

nlohmann::json resolve(std::string_view text, Schema schema) {
    if (is_null(text, schema)) return nullptr;
    if (auto b = boolean(text, schema)) return *b;
    // A number starts with a digit, a sign or a dot, so ordinary words leave here without passing
    // through the number readers.
    if (text[0] != '.' && text[0] != '-' && text[0] != '+' && !is_digit(text[0])) return std::string(text);
    if (auto i = integer_value(text, schema)) return std::move(*i);
    if (auto f = special_float(text, schema)) return *f;
    if (auto f = float_value(text, schema)) return *f;
    return std::string(text);
}

}  // namespace cv_spec::yaml_scalar
