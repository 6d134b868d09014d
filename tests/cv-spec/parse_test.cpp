/*
 * Checks the TOML reader: its limits on size, depth and number of keys, the values it refuses, the
 * JSON it produces and the messages of its faults. Most cases run through outcome, which turns a
 * read into one comparable string, with texts built by small generators that land exactly on a
 * limit or one past it. The last test checks the depth scan separately, at bounds on both sides of
 * the expected depth, and confirms that its sample texts are valid TOML.
 */
#include "cv-spec/parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-spec/toml_depth.hpp"

using cv_spec::parse::ParseError;
using cv_spec::parse::parse_toml;
using nlohmann::json;

namespace {

// "message" or "message (line N)" of a failed read; "ok" when it reads.
std::string outcome(std::string_view text) {
    try {
        parse_toml(text);
        return "ok";
    } catch (const ParseError& e) {
        std::string out = e.message();
        // The line is optional in a ParseError, so the suffix appears only for faults that carry
        // one.
        if (e.line()) out += " (line " + std::to_string(*e.line()) + ")";
        return out;
    }
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// A dotted key of `segments` segments holding 1.
std::string dotted(std::size_t segments) { return repeat("a.", segments - 1) + "a = 1\n"; }

std::string nested_arrays(std::size_t n) { return "x = " + repeat("[", n) + "1" + repeat("]", n) + "\n"; }

// A comment fills a text up to `size` bytes.
std::string padded(std::string text, std::size_t size) {
    // The filler counts everything already there plus the final line break. For "a = 1\n" and a
    // size of 1048576 that is 6 bytes, 1 for the #, 1048568 times x and 1 line break. The size
    // must be at least two bytes more than the given text, or the unsigned subtraction wraps
    // around.
    text += "#";
    text += std::string(size - text.size() - 1, 'x');
    text += "\n";
    return text;
}

// `tables` tables of `keys` keys each.
std::string many_keys(std::size_t tables, std::size_t keys) {
    std::string out;
    for (std::size_t t = 0; t < tables; ++t) {
        out += "[t" + std::to_string(t) + "]\n";
        // Key names repeat from table to table, which is valid because each header opens a new
        // table. A header counts as a key too, so the total is tables * (keys + 1).
        for (std::size_t k = 0; k < keys; ++k) out += "k" + std::to_string(k) + " = 1\n";
    }
    return out;
}

}  // namespace

TEST(ParseToml, Limits) {
    struct Case {
        std::string name;
        std::string text;
        std::string outcome;
    };
    // The key itself is one level, so 31 arrays under x reach the limit of 32. With 100 tables of
    // 99 keys the count is 100 * 100 = 10000, and the extra [u] makes it one too many. String
    // limits measure the content without its quotes. The oversized run of brackets reports its
    // size and not its depth, which shows that the size is checked first. Datetime messages show a
    // normalized value: a T between date and time, and no trailing zeros in the fraction.
    const Case cases[] = {
        {"file at the limit", padded("a = 1\n", 1048576), "ok"},
        {"file over the limit", padded("a = 1\n", 1048577), "file is 1048577 bytes, the limit is 1048576"},
        {"oversized file is not parsed", std::string(1048577, '['), "file is 1048577 bytes, the limit is 1048576"},
        {"string at the limit", "s = \"" + std::string(262144, 'x') + "\"\n", "ok"},
        {"string over the limit", "s = \"" + std::string(262145, 'x') + "\"\n",
         "string of 262145 bytes, the limit is 262144"},
        {"long key is not measured", "\"" + std::string(300000, 'k') + "\" = 1\n", "ok"},
        {"32 key segments", dotted(32), "ok"},
        {"33 key segments", dotted(33), "nesting deeper than 32"},
        {"31 nested arrays", nested_arrays(31), "ok"},
        {"32 nested arrays", nested_arrays(32), "nesting deeper than 32"},
        {"10000 keys", many_keys(100, 99), "ok"},
        {"10001 keys", many_keys(100, 99) + "[u]\n", "more than 10000 keys"},
        {"nan", "x = nan\n", "nan and inf are not allowed"},
        {"inf", "x = inf\n", "nan and inf are not allowed"},
        {"negative inf", "x = -inf\n", "nan and inf are not allowed"},
        {"nan deep inside", "[a]\nb = [{c = [1.5, +nan]}]\n", "nan and inf are not allowed"},
        {"large float", "x = 1e308\n", "ok"},
        {"offset datetime", "x = 1979-05-27T07:32:00Z\n",
         "datetime 1979-05-27T07:32:00Z is not supported; quote it as a string"},
        {"fraction and offset", "x = 1979-05-27 00:32:00.999000-07:00\n",
         "datetime 1979-05-27T00:32:00.999-07:00 is not supported; quote it as a string"},
        {"local datetime", "x = 1979-05-27T07:32:00\n",
         "datetime 1979-05-27T07:32:00 is not supported; quote it as a string"},
        {"local date", "x = 1979-05-27\n", "datetime 1979-05-27 is not supported; quote it as a string"},
        {"local time", "x = 07:32:05.5\n", "datetime 07:32:05.5 is not supported; quote it as a string"},
        {"quoted datetime", "x = \"1979-05-27T07:32:00Z\"\n", "ok"},
        {"syntax fault on line 3", "a = 1\nb = 2\nc = = 3\n", "invalid value: could not determine value type (line 3)"},
        {"fault in a header", "a = 1\n[t\n", "invalid table header: expected ']', saw '\\n' (line 2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.outcome) << c.name;
    }
}

TEST(ParseToml, LimitFaultsCarryNoLine) {
    try {
        parse_toml("a = 1\nb = nan\n");
        // Reached only if the text is accepted; without it the test would pass when nothing is
        // thrown.
        FAIL();
    } catch (const ParseError& e) {
        EXPECT_FALSE(e.line());
    }
}

TEST(ParseToml, ValuesBecomeJson) {
    // The quoted "a.b" in the header is a single key with a dot in it, not two nested tables.
    json got = parse_toml(R"(
b = true
i = -5
u = 7
f = 1.5
s = "text"
list = [1, "two", [3]]
[t."a.b"]
z = {}
)");
    json want = json::parse(R"({"b":true,"i":-5,"u":7,"f":1.5,"s":"text","list":[1,"two",[3]],"t":{"a.b":{"z":{}}}})");
    EXPECT_EQ(got, want);
    // Comparing json numbers goes by value, so the equality above would hold for a signed 7 too.
    // The stored types need checks of their own.
    EXPECT_TRUE(got["u"].is_number_unsigned());
    // is_number_integer is also true for unsigned numbers, hence the second half.
    EXPECT_TRUE(got["i"].is_number_integer() && !got["i"].is_number_unsigned());
    EXPECT_TRUE(got["f"].is_number_float());
    // An empty text gives an empty object, not null.
    EXPECT_EQ(parse_toml(""), json::object());
}

TEST(ParseToml, KeysOfTablesInArraysAndInlineTablesCount) {
    // 9998 keys in tables, then one array entry holding two inline tables of one key each.
    std::string text = many_keys(2, 4998) + "arr = [{a = 1}, {b = 2}]\n";
    // The tables give 2 * 4999 = 9998 keys, then arr, a and b bring the count to 10001.
    EXPECT_EQ(outcome(text), "more than 10000 keys");
    // With a plain 2 in place of the second inline table the count stops at exactly 10000, as
    // array elements are not keys themselves.
    text = many_keys(2, 4998) + "arr = [{a = 1}, 2]\n";
    EXPECT_EQ(outcome(text), "ok");
}

// Dotted keys and headers far beyond the depth limit are refused before the
// TOML reader builds them (it would exhaust the stack doing so).
TEST(ParseToml, HugeKeyPathsAreRefusedSafely) {
    // The paths appear as a plain key, behind a byte order mark, in both kinds of header and
    // inside an inline table. In the last text each key alone stays under 32 segments, and only
    // the sum over the nested tables and arrays goes too deep.
    const std::string texts[] = {
        dotted(200000),
        "\xEF\xBB\xBF" + dotted(200000),
        "[" + repeat("a.", 200000) + "a]\n",
        "[[" + repeat("a.", 200000) + "a]]\n",
        "x = {" + repeat("a.", 200000) + "a = 1}\n",
        "x = [" + repeat("{a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a = [", 100) + "1" + repeat("]}", 100) + "]\n",
    };
    for (const auto& t : texts) EXPECT_EQ(outcome(t), "nesting deeper than 32");
}

TEST(TomlDepth, EstimatesDepthOfValidDocuments) {
    using cv_spec::toml_depth::exceeds;
    struct Case {
        std::string text;
        std::size_t depth;  // the smallest bound that the text does not exceed
    };
    // Each key segment and each array adds one level, while the braces of an inline table add
    // none. Header segments count twice: [x.y] with z gives 2 * 2 + 1 = 5. Dots and brackets
    // inside strings, comments and datetimes add nothing. In the ''' case the run of five quotes
    // ends the string, with the first two still part of it.
    const Case cases[] = {
        {"a = 1\n", 1},
        {"a.b.c = 1\n", 3},
        {"a = [[1]]\n", 3},
        {"a = { b.c = { d = 1 } }\n", 4},
        {"[x.y]\nz = 1\n", 5},
        {"[[x]]\nz = [1, 2]\n", 4},
        {"s = \"\"\"\na.b.c.d.e = 1\n\"\"\"\nt = 1\n", 1},
        {"s = '''a\nb.c.d = [[[\n'''''\nt = 1 # [[[[\n", 1},
        {"s = \"x\\\" [[[\"\nk = 'a\\'\n", 1},
        {"d = 1979-05-27 07:32:00\ne = [1979-05-27 07:32:00, {a.b = 1}]\n", 4},
        {"a = [\n  1, # c [[[\n  2,\n]\n", 2},
        {"\"a.b\".'c' . d = 1\n", 3},
        {"[a.b.c.d]\nk = 1\n", 9},
        {"[a.b.c]\nk = 1\n", 7},
        {"#" + std::string(1100, ' ') + "\n[a.b.c.d]\nk = 1\n", 9},
        {"a = [[[[1]]]]\n", 5},
        {"a = {b = {c = {d = 1}}}\n", 4},
    };
    for (const auto& c : cases) {
        // Every bound, so that the quick count of a text's dots and brackets
        // never answers for one it may exceed.
        for (std::size_t bound = 0; bound < 2 * c.depth + 8; ++bound) {
            EXPECT_EQ(exceeds(c.text, bound), bound < c.depth) << c.text << " within " << bound;
        }
        // The scan knows nothing of validity, so the real reader has to accept each text.
        // Datetimes are let through because the reader refuses them as values although their
        // syntax is right.
        std::string read = outcome(c.text);  // a valid document, whatever the scan said
        EXPECT_TRUE(read == "ok" || read.starts_with("datetime ")) << c.text << ": " << read;
    }
}
