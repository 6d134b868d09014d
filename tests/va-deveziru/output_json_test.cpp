/*
 * Pins the exact text of the JSON writers by comparing whole strings, so one changed space or
 * escape fails a test. `pretty_json` puts each member or element on its own line, two spaces
 * deeper per level, while `json_text` writes the same values on a single line. Both are held to
 * sorted keys and to replacing bytes that are not UTF-8. The last test builds its own deep value
 * with `nested_arrays`, which must not recurse either.
 */
#include "va-deveziru/output/output.hpp"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace output = va_deveziru::output;
using nlohmann::json;

TEST(PrettyJson, LayoutOfNestedValues) {
    const json v = json::parse(R"({"z":{},"a":[],"m":[{"k":true},null,"s",[1]],"b":{"c":-1}})");
    // The input keys come as z, a, m, b and leave sorted, while the elements of `m` keep their
    // order. Empty containers stay on one line at any depth.
    EXPECT_EQ(output::pretty_json(v),
              "{\n"
              "  \"a\": [],\n"
              "  \"b\": {\n"
              "    \"c\": -1\n"
              "  },\n"
              "  \"m\": [\n"
              "    {\n"
              "      \"k\": true\n"
              "    },\n"
              "    null,\n"
              "    \"s\",\n"
              "    [\n"
              "      1\n"
              "    ]\n"
              "  ],\n"
              "  \"z\": {}\n"
              "}");
}

TEST(PrettyJson, Scalars) {
    EXPECT_EQ(output::pretty_json(nullptr), "null");
    EXPECT_EQ(output::pretty_json(false), "false");
    EXPECT_EQ(output::pretty_json(json::object()), "{}");
    EXPECT_EQ(output::pretty_json(json::array()), "[]");
}

TEST(PrettyJson, KeysInByteOrder) {
    // Upper case before lower case, and a non-ASCII key after both.
    const json v = json::parse(R"({"é":1,"b":2,"B":3,"a":4})");
    // The first bytes decide: B is 0x42, a 0x61, b 0x62, and é starts with 0xC3 in UTF-8.
    EXPECT_EQ(output::json_text(v), R"({"B":3,"a":4,"b":2,"é":1})");
}

TEST(JsonText, CompactForm) {
    EXPECT_EQ(output::json_text(json::parse(R"({"b":[1,"x",null],"a":{"c":false}})")),
              R"({"a":{"c":false},"b":[1,"x",null]})");
    EXPECT_EQ(output::json_text(12), "12");
    EXPECT_EQ(output::json_text("r1"), "\"r1\"");
}

TEST(JsonText, StringEscapes) {
    EXPECT_EQ(output::json_text("q\"b\\s/"), R"("q\"b\\s/")");
    EXPECT_EQ(output::json_text("\b\f\n\r\t"), R"("\b\f\n\r\t")");
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end and leave an empty string.
    EXPECT_EQ(output::json_text(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
    // DEL and the C1 controls, which a terminal obeys, are escaped too;
    // everything else stays as it is.
    EXPECT_EQ(output::json_text("\x7f\u0085\u009f\u00a0é€😀"), "\"\\u007f\\u0085\\u009f\u00a0é€😀\"");
}

TEST(JsonText, InvalidUtf8IsReplacedNotAnError) {
    // The literal is split because `\xff` would otherwise take the `b` as another hex digit. The
    // two bytes at the end begin a three-byte character and become one replacement, not two.
    EXPECT_EQ(output::json_text("a\xff" "b\xe2\x82"), "\"a\uFFFDb\uFFFD\"");
    json obj = json::object();
    obj["k\xc3"] = "v";
    EXPECT_EQ(output::pretty_json(obj), "{\n  \"k\uFFFD\": \"v\"\n}");
}

TEST(JsonText, Integers) {
    EXPECT_EQ(output::json_text(0), "0");
    EXPECT_EQ(output::json_text(-3), "-3");
    EXPECT_EQ(output::json_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(output::json_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // This is 2^63, one past the largest signed value; it must stay an exact integer and not turn
    // into a float.
    EXPECT_EQ(output::json_text(json::parse("9223372036854775808")), "9223372036854775808");
}

TEST(JsonText, FloatsInShortestRoundTripForm) {
    struct Case {
        double in;
        const char* out;
    };
    // Plain notation runs from 0.00001 up to values below 1e16, and an exponent is used outside
    // that. Whole values keep `.0`, so they read back as floats; infinity and NaN have no JSON
    // form and become null.
    const Case cases[] = {
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {2.0, "2.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(output::json_text(c.in), c.out) << c.in;
    // A number too large for 64 bits reads as a float.
    EXPECT_EQ(output::json_text(json::parse("18446744073709551616")), "1.8446744073709552e19");
}

// Built in place: each level is the only element of the one above.
json nested_arrays(int depth) {
    json root = json::array();
    json* cur = &root;
    for (int i = 0; i < depth; ++i) {
        cur->push_back(json::array());
        // The pointer stays valid because each array gets just one element, so no later push moves
        // what it points to.
        cur = &cur->back();
    }
    return root;
}

TEST(JsonText, DeepNestingDoesNotExhaustTheStack) {
    constexpr int depth = 200000;
    const json v = nested_arrays(depth);
    // The root and 200000 levels below it make 200001 arrays, each giving one `[` and one `]`:
    // 400002 bytes.
    EXPECT_EQ(output::json_text(v).size(), 2u * (depth + 1));
    EXPECT_EQ(output::value_text(v), "-");
    // Indentation grows with depth, so the indented form is checked less deep.
    const std::string pretty = output::pretty_json(nested_arrays(2000));
    // At 2000 levels the indentation takes about 8 MB; at 200000 it would take some 80 GB.
    EXPECT_EQ(pretty.substr(0, 6), "[\n  [\n");
    EXPECT_EQ(pretty.substr(pretty.size() - 6), "\n  ]\n]");
}

