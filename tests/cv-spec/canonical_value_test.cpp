/*
 * Pins the exact text of the canonical TOML writer, from single floats, strings and keys up to
 * nested arrays and inline tables. Most tests walk a table of inputs and compare the output byte
 * for byte. Tables are given as JSON text, and nlohmann's json sorts keys while parsing, so the
 * order expected in the output owes nothing to the input.
 */
#include "cv-spec/canonical.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

using nlohmann::json;
namespace canonical = cv_spec::canonical;

TEST(CanonicalFloat, TableOfLayouts) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-5"},
        {2, "2.0"},
        {1.5, "1.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {2.5e20, "2.5e20"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1, "0.1"},
        {-1.25, "-1.25"},
        {123456.789, "123456.789"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.2345e-7, "1.2345e-7"},
        {-3e-300, "-3e-300"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {0.00012, "0.00012"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical::float_text(c.value), c.text) << c.text;
    // No document holds these; they still come out as TOML words.
    EXPECT_EQ(canonical::float_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(canonical::float_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(canonical::float_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// The text must read back as the very same float, through the same reader
// the spec files go through; random bit patterns cover every magnitude.
TEST(CanonicalFloat, ReadsBackExactly) {
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // An exponent field of all ones means NaN or infinity; the payload bits of a NaN could not
        // survive as text.
        if (!std::isfinite(value)) continue;
        std::string text = canonical::float_text(value);
        double back = std::strtod(text.c_str(), nullptr);
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;  // never an integer
    }
}

// The stored JSON type picks the layout, not the value: json(2.0) keeps its .0 while json(0) is an
// integer. TOML has no null, so null comes out as an empty string. The largest uint64 must not
// pass through a signed type, where it would turn into -1.
TEST(CanonicalValue, Scalars) {
    EXPECT_EQ(canonical::write_value(json()), "\"\"");
    EXPECT_EQ(canonical::write_value(json(true)), "true");
    EXPECT_EQ(canonical::write_value(json(false)), "false");
    EXPECT_EQ(canonical::write_value(json(std::int64_t{9223372036854775807})), "9223372036854775807");
    EXPECT_EQ(canonical::write_value(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(canonical::write_value(json(std::uint64_t{18446744073709551615u})), "18446744073709551615");
    EXPECT_EQ(canonical::write_value(json(0)), "0");
    EXPECT_EQ(canonical::write_value(json(2.0)), "2.0");
}

// Some keys lead their table and the rest follow in byte order. From format, where and targets
// comes targets, where, format; format also goes ahead of a, though a sorts first. Among ordinary
// keys capitals precede small letters, hence Z before a.
TEST(CanonicalValue, ArraysAndTables) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"(["a", 1, true])", R"(["a", 1, true])"},
        {R"([[], {}])", "[[], {}]"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"({"b": 1, "a": {"d": [1.5], "c": "x"}})", R"({ a = { c = "x", d = [1.5] }, b = 1 })"},
        {R"({"format": "{}", "each": true})", R"({ each = true, format = "{}" })"},
        {R"({"a": 1, "each": false})", "{ each = false, a = 1 }"},
        {R"({"format": "x", "a": 1, "param": "port"})", R"({ param = "port", format = "x", a = 1 })"},
        {R"({"format": "f", "where": "w", "targets": "t"})", R"({ targets = "t", where = "w", format = "f" })"},
        {R"({"where": "w", "targets": ["t"]})", R"({ targets = ["t"], where = "w" })"},
        {R"({"z": 1, "secretRef": "db"})", R"({ secretRef = "db", z = 1 })"},
        {R"({"Z": 1, "a": 2, "a.b": 3, "": 4})", R"({ "" = 4, Z = 1, a = 2, "a.b" = 3 })"},
        {R"([{"a": "x\ny"}])", "[{ a = '''\nx\ny''' }]"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical::write_value(json::parse(c.json)), c.text) << c.json;
}

// Listed keys that exist come first, in list order, then the others in byte order: c and a, then Z
// and b, with missing skipped. Without a list, byte order covers the whole table.
TEST(CanonicalValue, OrderedKeys) {
    json table = json::parse(R"({"b": 1, "Z": 2, "a": 3, "c": 4})");
    constexpr std::string_view order[] = {"c", "missing", "a"};
    std::vector<std::string> keys;
    for (auto* key : canonical::ordered_keys(table, canonical::KeyOrder(order))) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<std::string>{"c", "a", "Z", "b"}));
    keys.clear();
    for (auto* key : canonical::ordered_keys(table, std::nullopt)) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "c"}));
}

// A line feed selects the multi-line literal, provided the rest can stand there unescaped; a
// carriage return, DEL, a C1 control, three apostrophes or a final apostrophe forces the quoted
// form. TOML drops a line feed right after the opening marks, so a value that starts with its own
// shows two.
TEST(CanonicalString, BasicOrMultiLineLiteral) {
    const struct {
        std::string value;
        const char* text;
    } cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"line one\nline two\n", "'''\nline one\nline two\n'''"},
        {"\nstarts with a line feed", "'''\n\nstarts with a line feed'''"},
        {"tab\tand\nline", "'''\ntab\tand\nline'''"},
        {"tab\tonly", R"("tab\tonly")"},
        {"crlf\r\nline", R"("crlf\r\nline")"},
        {"three '''\napostrophes", R"("three '''\napostrophes")"},
        {"two ''\nis fine", "'''\ntwo ''\nis fine'''"},
        {"ends in\napostrophe'", R"("ends in\napostrophe'")"},
        {"nel \xC2\x85\nline", R"("nel \u0085\nline")"},
        {"del \x7F\nline", R"("del \u007F\nline")"},
        {"quote \" and \\ in\nlines", "'''\nquote \" and \\ in\nlines'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical::string_text(c.value), c.text) << c.text;
}

TEST(CanonicalString, Escapes) {
    const struct {
        // Held as std::string because a char pointer would end at the NUL; the case with one
        // passes its length, 7.
        std::string value;
        const char* text;
    } cases[] = {
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
        {"esc \x1B[0m", R"("esc \u001B[0m")"},
        {std::string("nul \0 x", 7), R"("nul \u0000 x")"},
        {"\x01\x1F", R"("\u0001\u001F")"},
        {"del \x7F", R"("del \u007F")"},
        {"nel \xC2\x85 c1 \xC2\x9F", R"("nel \u0085 c1 \u009F")"},
        {"nbsp \xC2\xA0 \xC3\xA9t\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "\"nbsp \xC2\xA0 \xC3\xA9t\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical::quote_string(c.value), c.text) << c.text;
}

// ASCII letters, digits, - and _ go without quotes, so é needs them although it is a letter, and
// so does the empty key. A key of digits alone stays bare.
TEST(CanonicalKey, BareOrQuoted) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"a-b_C9", "a-b_C9"}, {"9", "9"},           {"a.b", R"("a.b")"}, {"a b", R"("a b")"},
        {"\xC3\xA9", "\"\xC3\xA9\""}, {"", R"("")"}, {"x\"y", R"("x\"y")"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical::key_text(c.key), c.text) << c.key;
}

}  // namespace
