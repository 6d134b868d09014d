/*
 * Fixes what cv_spec::yaml::parse and read make of YAML text under the Hiera, Vector and Beats
 * schemas, from the typing of scalars to encodings, merge keys, aliases, nesting and comments.
 * Tests of values call parse and compare the JSON. Tests of refusals go through error_of, which
 * calls read under a fixed file name and returns the whole message, so wording, line and column
 * are all checked. Lines and columns count from one.
 */
#include "cv-spec/yaml.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"

namespace {

using cv_spec::yaml::Schema;
using nlohmann::json;
using namespace std::string_literals;

// The scalar is pasted in as it stands, so its quotes or tags take effect, and an empty one leaves
// the key without a value, which reads as null.
json value_of(const std::string& scalar, Schema schema) {
    return cv_spec::yaml::parse("v: " + scalar + "\n", schema).at("v");
}

// The "(no error)" result makes a text that was wrongly accepted show up as a plain mismatch with
// the expected message.
std::string error_of(std::string_view text, Schema schema = Schema::hiera) {
    try {
        cv_spec::yaml::read(text, "data/common.yaml", schema);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "(no error)";
}

// Each row: a plain scalar and its value, as JSON, under Hiera's, Vector's
// and the Beats' reading.
struct ScalarCase {
    // Expected values are JSON text, so a string needs quotes inside the literal: "true" is the
    // boolean, "\"yes\"" the word.
    const char* scalar;
    const char* hiera;
    const char* vector;
    const char* beats;
};

// A leading zero means octal to Hiera and Beats, so 0600 is 6 * 64 = 384, while Vector keeps the
// text; 09 has no octal reading and stays text in all three. Integers keep their exact value from
// -9223372036854775808 up to 18446744073709551615, the ends of the signed and unsigned 64-bit
// ranges, and one step beyond either end gives a floating-point number.
const ScalarCase scalar_cases[] = {
    {"true", "true", "true", "true"},
    {"True", "true", "true", "true"},
    {"TRUE", "true", "true", "true"},
    {"tRuE", "true", "\"tRuE\"", "\"tRuE\""},
    {"yes", "true", "\"yes\"", "true"},
    {"Yes", "true", "\"Yes\"", "true"},
    {"yEs", "true", "\"yEs\"", "\"yEs\""},
    {"on", "true", "\"on\"", "true"},
    {"ON", "true", "\"ON\"", "true"},
    {"y", "\"y\"", "\"y\"", "true"},
    {"Y", "\"Y\"", "\"Y\"", "true"},
    {"no", "false", "\"no\"", "false"},
    {"off", "false", "\"off\"", "false"},
    {"Off", "false", "\"Off\"", "false"},
    {"n", "\"n\"", "\"n\"", "false"},
    {"N", "\"N\"", "\"N\"", "false"},
    {"false", "false", "false", "false"},
    {"FALSE", "false", "false", "false"},
    {"~", "null", "null", "null"},
    {"null", "null", "null", "null"},
    {"Null", "null", "null", "null"},
    {"nUll", "null", "\"nUll\"", "\"nUll\""},
    {"", "null", "null", "null"},
    {"5", "5", "5", "5"},
    {"-17", "-17", "-17", "-17"},
    {"+3", "3", "3", "3"},
    {"0", "0", "0", "0"},
    {"1_000", "1000", "\"1_000\"", "1000"},
    {"0x1F", "31", "31", "31"},
    {"0x_ff", "255", "\"0x_ff\"", "255"},
    {"0b101", "5", "5", "5"},
    {"0o17", "\"0o17\"", "15", "15"},
    {"010", "8", "\"010\"", "8"},
    {"0600", "384", "\"0600\"", "384"},
    {"09", "\"09\"", "\"09\"", "\"09\""},
    {"-0x10", "-16", "-16", "-16"},
    {"9223372036854775807", "9223372036854775807", "9223372036854775807", "9223372036854775807"},
    {"9223372036854775808", "9223372036854775808", "9223372036854775808", "9223372036854775808"},
    {"18446744073709551615", "18446744073709551615", "18446744073709551615", "18446744073709551615"},
    {"18446744073709551616", "1.8446744073709552e19", "1.8446744073709552e19", "1.8446744073709552e19"},
    {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
    {"-9223372036854775809", "-9.223372036854776e18", "-9.223372036854776e18", "-9.223372036854776e18"},
    {"5.0", "5.0", "5.0", "5.0"},
    {"-.5", "-0.5", "-0.5", "-0.5"},
    {"1.5e3", "1500.0", "1500.0", "1500.0"},
    {"1e3", "\"1e3\"", "1000.0", "1000.0"},
    {"1_000.5", "1000.5", "\"1_000.5\"", "1000.5"},
    {".", "\".\"", "\".\"", "\".\""},
    {"1.2.3", "\"1.2.3\"", "\"1.2.3\"", "\"1.2.3\""},
    {"10s", "\"10s\"", "\"10s\"", "\"10s\""},
    {"0x", "\"0x\"", "\"0x\"", "\"0x\""},
    {"2024-01-02", "\"2024-01-02\"", "\"2024-01-02\"", "\"2024-01-02\""},
    {"ENC[PKCS7,MIIBiQ==]", "\"ENC[PKCS7,MIIBiQ==]\"", "\"ENC[PKCS7,MIIBiQ==]\"", "\"ENC[PKCS7,MIIBiQ==]\""},
    {"'yes'", "\"yes\"", "\"yes\"", "\"yes\""},
    {"\"5\"", "\"5\"", "\"5\"", "\"5\""},
    {"!!str 5", "\"5\"", "\"5\"", "\"5\""},
    {"!!str true", "\"true\"", "\"true\"", "\"true\""},
    {"''", "\"\"", "\"\"", "\"\""},
};

TEST(YamlScalars, EachSchemaTypesPlainScalarsAsItsAgentDoes) {
    for (const ScalarCase& c : scalar_cases) {
        SCOPED_TRACE(c.scalar);
        EXPECT_EQ(value_of(c.scalar, Schema::hiera), json::parse(c.hiera)) << "hiera";
        EXPECT_EQ(value_of(c.scalar, Schema::vector), json::parse(c.vector)) << "vector";
        EXPECT_EQ(value_of(c.scalar, Schema::beats), json::parse(c.beats)) << "beats";
    }
}

// The table above cannot show this, because json equality holds between 5 and 5.0. These checks
// ask for the stored type instead.
TEST(YamlScalars, IntegersKeepTheirKindAndFloatsTheirs) {
    // Hiera needs `version: 5` told apart from 5.0 and "5".
    EXPECT_TRUE(value_of("5", Schema::hiera).is_number_integer());
    EXPECT_TRUE(value_of("5.0", Schema::hiera).is_number_float());
    // One more than the largest signed 64-bit integer, so it fits the unsigned type alone.
    EXPECT_TRUE(value_of("9223372036854775808", Schema::hiera).is_number_unsigned());
    EXPECT_TRUE(value_of("-9223372036854775808", Schema::hiera).is_number_integer());
}

// Kept apart from the table because JSON has no notation for these values.
TEST(YamlScalars, InfinityAndNotANumber) {
    for (Schema schema : {Schema::hiera, Schema::vector, Schema::beats}) {
        EXPECT_EQ(value_of(".inf", schema).get<double>(), INFINITY);
        EXPECT_EQ(value_of("+.Inf", schema).get<double>(), INFINITY);
        EXPECT_EQ(value_of("-.INF", schema).get<double>(), -INFINITY);
        // NaN is unequal to itself, so an equality check could not succeed here.
        EXPECT_TRUE(std::isnan(value_of(".nan", schema).get<double>()));
        EXPECT_TRUE(std::isnan(value_of(".NaN", schema).get<double>()));
        // A sign is accepted before inf but not before nan, so this stays a string.
        EXPECT_EQ(value_of("-.nan", schema), "-.nan");
    }
}

TEST(YamlScalars, BlockScalarsAreText) {
    // Written plain, "on" would be true under Hiera and 5 a number. Being a block scalar outranks
    // the schema's typing. The "|" form keeps its last line feed and ">-" drops it.
    json v = cv_spec::yaml::parse("a: |\n  on\n  off\nb: >-\n  5\n", Schema::hiera);
    EXPECT_EQ(v, json::parse(R"({"a": "on\noff\n", "b": "5"})"));
}

TEST(YamlDocuments, EmptyTextOrDocumentIsNull) {
    EXPECT_TRUE(cv_spec::yaml::parse("", Schema::hiera).is_null());
    EXPECT_TRUE(cv_spec::yaml::parse("# only a comment\n", Schema::vector).is_null());
    EXPECT_TRUE(cv_spec::yaml::parse("---\n", Schema::beats).is_null());
}

TEST(YamlDocuments, LaterDocumentsAreRefusedUnlessEmptyOutsideVector) {
    const std::string empty_later = "a: 1\n---\n";
    // Hiera and Beats let a second document pass if it holds nothing, and the next line shows that
    // an explicit null counts as nothing.
    EXPECT_EQ(cv_spec::yaml::parse(empty_later, Schema::hiera), json::parse(R"({"a": 1})"));
    EXPECT_EQ(cv_spec::yaml::parse(empty_later + "~\n", Schema::beats), json::parse(R"({"a": 1})"));
    // Vector refuses even the empty second document. The position is that of the "---" marker, as
    // it is below where content follows the marker.
    EXPECT_EQ(error_of(empty_later, Schema::vector),
              "data/common.yaml: not valid YAML: a file holds one document; found a second at line 2, column 1");
    EXPECT_EQ(error_of("a: 1\n---\nb: 2\n", Schema::hiera),
              "data/common.yaml: not valid YAML: a file holds one document; found a second at line 2, column 1");
}

TEST(YamlDocuments, ATokenNoDocumentCanStartWithEndsTheReading) {
    // yaml-cpp hands out empty documents at such a token for ever.
    using namespace std::string_view_literals;
    // The texts are string views because one of them, a comma in UTF-16 after its byte order mark,
    // ends in a zero byte that a C string would lose. The byte order mark itself takes no column:
    // the comma after it is still at column 1.
    const struct {
        std::string_view text;
        const char* error;
        const char* vector_error;  // when Vector's own refusal comes first
    } cases[] = {
        {","sv, "unexpected ',' at line 1, column 1", nullptr},
        {"# comment\n,"sv, "unexpected ',' at line 2, column 1", nullptr},
        {"#\n#\n,\n"sv, "unexpected ',' at line 3, column 1", nullptr},
        {"\xEF\xBB\xBF,"sv, "unexpected ',' at line 1, column 1", nullptr},
        {"\xFF\xFE,\0"sv, "unexpected ',' at line 1, column 1", nullptr},
        {"---\n,"sv, "unexpected ',' at line 2, column 1", "a file holds one document; found a second at line 2, column 1"},
        {"- a\n,"sv, "unexpected ',' at line 2, column 1", "a file holds one document; found a second at line 2, column 1"},
        {"a\n...\n, b"sv, "unexpected ',' at line 3, column 1",
         "a file holds one document; found a second at line 3, column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (Schema schema : {Schema::hiera, Schema::beats, Schema::vector}) {
            // Where the stray token follows a first document, Vector objects to the second
            // document before the token is judged. A null vector_error means the common message
            // applies.
            const std::string expected = schema == Schema::vector && c.vector_error ? c.vector_error : c.error;
            EXPECT_EQ(error_of(c.text, schema), "data/common.yaml: not valid YAML: " + expected);
        }
    }
}

TEST(YamlScalars, EscapesOfSpacesAndLineBreaksAreTheirCharacters) {
    // \_ and \N are U+00A0 and U+0085, \L and \P U+2028 and U+2029, in UTF-8.
    const struct {
        // Escapes work in double quotes alone: '\_' stays a backslash and an underscore. In the
        // case that runs over two lines, the backslash at the line end joins the lines and drops
        // the blanks that begin the next, but the space written as \_ survives, giving a, U+00A0,
        // b.
        const char* text;
        const char* value;
    } cases[] = {
        {R"(v: "\_\N\L\P")", "\u00a0\u0085\u2028\u2029"},
        {R"(v: "l1\nx\_y\n")", "l1\nx\u00a0y\n"},
        {"v: \"\xC3\xA9\\_\\N\xC3\xA9\"", "\u00e9\u00a0\u0085\u00e9"},
        {R"(v: "\x41\xA0\u0085\_")", "A\u00a0\u0085\u00a0"},
        {"v: \"a\\\n  \\_b\"", "a\u00a0b"},
        {R"(v: '\_')", "\\_"},
        {R"(v: !!str "\N")", "\u0085"},
        {"v: \"\\_\\_\\_\\_\\N\\N\"", "\u00a0\u00a0\u00a0\u00a0\u0085\u0085"},
    };
    for (const auto& c : cases) {
        for (Schema schema : {Schema::hiera, Schema::beats, Schema::vector}) {
            // The extra parentheses are needed because the preprocessor splits macro arguments at
            // commas inside braces.
            EXPECT_EQ(cv_spec::yaml::parse(c.text, schema), (json{{"v", c.value}}))
                << c.text;
        }
    }
    // The raw string spans two lines, and its line break is part of the YAML. Escapes must be
    // decoded in a key too, and the alias must repeat the decoded value.
    EXPECT_EQ(cv_spec::yaml::parse(R"("k\_": &a "\N"
x: *a)", Schema::hiera),
              json::parse(R"({"k\u00a0": "\u0085", "x": "\u0085"})"));
}

// `units` written as UTF-16 (2-byte units) or UTF-32 (4), each unit as
// given, big- or little-endian: surrogates and values past U+10FFFF too.
std::string yaml_encoded(std::u32string_view units, std::size_t width, bool big) {
    std::string out;
    for (char32_t unit : units) {
        for (std::size_t k = 0; k < width; ++k) {
            // Big-endian takes the high byte first. With width 2, U+FEFF has shifts 8 and 0 and
            // gives FE FF; little-endian has 0 and 8 and gives FF FE. Bits above the width are
            // lost, so a character past U+FFFF must come as two surrogates when the width is 2.
            const std::size_t shift = 8 * (big ? width - 1 - k : k);
            out += static_cast<char>((unit >> shift) & 0xFF);
        }
    }
    return out;
}

TEST(YamlEncodings, Utf16AndUtf32TextsAreReadAsUtf8) {
    // An escape, and a character beyond the BMP (a pair in UTF-16).
    const std::u32string text = U"a: \"\u00e9\\_\"\nb: \U0001F600\n";
    const std::u32string utf16 = U"a: \"\u00e9\\_\"\nb: \xD83D\xDE00\n";
    const json expected = {{"a", "\u00e9\u00a0"}, {"b", "\U0001F600"}};
    for (bool big : {true, false}) {
        for (bool bom : {true, false}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (bom ? " with BOM" : ""));
            // Without the mark, the encoding has to show in the bytes themselves: in UTF-16 the
            // first letter is 00 61 big-endian and 61 00 little-endian.
            const std::u32string mark = bom ? U"\uFEFF" : U"";
            EXPECT_EQ(cv_spec::yaml::parse(yaml_encoded(mark + utf16, 2, big), Schema::beats), expected);
            EXPECT_EQ(cv_spec::yaml::parse(yaml_encoded(mark + text, 4, big), Schema::beats), expected);
        }
    }
}

TEST(YamlEncodings, TextsThatAreNotTheirEncodingAreRefused) {
    const struct {
        // A std::string, since these encodings are full of zero bytes; the s suffix keeps the ones
        // in "\0\0" for the same reason.
        std::string text;
        const char* error;
    } cases[] = {
        {yaml_encoded(U"a: x\nb: \x110000\n", 4, true), "not valid UTF-32 at line 2, column 4"},
        {yaml_encoded(U"a: \xFFFFFFFF", 4, false), "not valid UTF-32 at line 1, column 4"},
        {yaml_encoded(U"a: \xD800", 4, true), "not valid UTF-32 at line 1, column 4"},
        {yaml_encoded(U"a: x", 4, true) + "\0\0"s, "not valid UTF-32 at line 1, column 5"},
        {yaml_encoded(U"a: \xD83Dx", 2, false), "not valid UTF-16 at line 1, column 4"},
        {yaml_encoded(U"a: \xDE00", 2, true), "not valid UTF-16 at line 1, column 4"},
        {yaml_encoded(U"a: \xD83D", 2, true), "not valid UTF-16 at line 1, column 4"},
        {yaml_encoded(U"a: b", 2, false) + "c"s, "not valid UTF-16 at line 1, column 5"},
        {"a: \"x\xA0y\"\n", "not valid UTF-8 at line 1, column 6"},
        {"a: 1\nb: \xC3\xA9\xED\xA0\x80\n", "not valid UTF-8 at line 2, column 5"},
    };
    // Columns count characters, not bytes. In the last case é takes two bytes but one column, so
    // the bad sequence after it, a surrogate written in UTF-8, is at column 5. A unit cut short at
    // the end is reported where its character would have stood.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.text), std::string("data/common.yaml: not valid YAML: ") + c.error) << c.error;
    }
}

TEST(YamlMappings, RepeatedKeyKeepsTheLastValueOrIsRefusedByVector) {
    const std::string text = "a: 1\nb: 2\na: 3\n";
    EXPECT_EQ(cv_spec::yaml::parse(text, Schema::hiera), json::parse(R"({"a": 3, "b": 2})"));
    EXPECT_EQ(cv_spec::yaml::parse(text, Schema::beats), json::parse(R"({"a": 3, "b": 2})"));
    // The position is that of the repeated key, not of its first use.
    EXPECT_EQ(error_of(text, Schema::vector),
              "data/common.yaml: not valid YAML: duplicate key \"a\" at line 3, column 1");
}

TEST(YamlMappings, KeysAreTheTextAsWritten) {
    // Keys escape the schema's typing: as values under Hiera, yes would be true and 010 would be
    // 8. Quotes around a key are dropped, and the "? 4" form gives the same kind of key.
    json v = cv_spec::yaml::parse("yes: 1\n010: 2\n'q': 3\n? 4\n: 5\n", Schema::hiera);
    EXPECT_EQ(v, json::parse(R"({"yes": 1, "010": 2, "q": 3, "4": 5})"));
}

TEST(YamlMappings, NonScalarKeysAreRefused) {
    EXPECT_EQ(error_of("? [a, b]\n: 1\n"),
              "data/common.yaml: not valid YAML: a mapping key must be a scalar at line 1, column 3");
    EXPECT_EQ(error_of("{ {a: 1}: 2 }\n"),
              "data/common.yaml: not valid YAML: a mapping key must be a scalar at line 1, column 3");
    // An alias is judged by what it stands for, but the position is that of the alias. The space
    // before the colon matters, because YAML 1.2 allows a colon within an anchor name.
    EXPECT_EQ(error_of("x: &m {a: 1}\n*m : 2\n"),
              "data/common.yaml: not valid YAML: a mapping key must be a scalar at line 2, column 1");
}

TEST(YamlMerge, MergeKeysFillWhatTheMappingDoesNotSay) {
    const std::string text = R"(cpu_defaults: &cpu_defaults
  percpu: true
  totalcpu: true
  tags: {source: defaults}
extra: &extra
  totalcpu: yes
  collect_cpu_time: false
cpu:
  totalcpu: false
  <<: [*cpu_defaults, *extra]
inline:
  <<: {a: 1, b: 2}
  b: 3
quoted:
  "<<": {a: 1}
)";
    // One expected value serves all three schemas although `yes` in extra is text to Vector: the
    // mapping's own totalcpu wins, even with the merge key written after it. In the same way b
    // stays 3 in inline. A quoted "<<" is an ordinary key and merges nothing.
    for (Schema schema : {Schema::hiera, Schema::vector, Schema::beats}) {
        json v = cv_spec::yaml::parse(text, schema);
        EXPECT_EQ(v["cpu"], json::parse(R"({"percpu": true, "totalcpu": false, "tags": {"source": "defaults"},
                                             "collect_cpu_time": false})"));
        EXPECT_EQ(v["inline"], json::parse(R"({"a": 1, "b": 3})"));
        EXPECT_EQ(v["quoted"], json::parse(R"({"<<": {"a": 1}})"));
    }
}

TEST(YamlMerge, MergeOfAnythingButMappingsIsRefused) {
    EXPECT_EQ(error_of("a: 1\nb:\n  <<: 5\n"),
              "data/common.yaml: not valid YAML: a merge key (<<) takes a mapping or a list of mappings "
              "at line 3, column 3");
    // One item that is not a mapping spoils the whole list. The position is that of the merge key,
    // not of the item.
    EXPECT_EQ(error_of("b:\n  <<: [{a: 1}, x]\n"),
              "data/common.yaml: not valid YAML: a merge key (<<) takes a mapping or a list of mappings "
              "at line 2, column 3");
}

TEST(YamlAliases, AliasesAreCopies) {
    json v = cv_spec::yaml::parse("a: &x [1, {b: 2}]\nc: *x\nd: &s hello\ne: *s\n", Schema::vector);
    EXPECT_EQ(v, json::parse(R"({"a": [1, {"b": 2}], "c": [1, {"b": 2}], "d": "hello", "e": "hello"})"));
    // An anchored key gives its typed value to an alias, its text to an alias key.
    v = cv_spec::yaml::parse("&k 010: a\nb: *k\nc: {*k : d}\n", Schema::hiera);
    EXPECT_EQ(v, json::parse(R"({"010": "a", "b": 8, "c": {"010": "d"}})"));
}

TEST(YamlAliases, AnAliasBombIsRefused) {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 9; ++i) {
        std::string prev = "*a" + std::to_string(i - 1);
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    EXPECT_EQ(error_of(text),
              "data/common.yaml: not valid YAML: aliases expand to more than 1000000 values at line 6, column 45");
}

TEST(YamlAliases, AliasesWithinTheBudgetAreExpanded) {
    // 10 x 10 x 10 x 10 copies of a ten-item list: within a million values.
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Stopping at a3 keeps the expansion at 110 + 1110 + 11110 = 12330 values, far below the
    // bound.
    for (int i = 1; i <= 3; ++i) {
        std::string prev = "*a" + std::to_string(i - 1);
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    json v = cv_spec::yaml::parse(text, Schema::hiera);
    // The indices go from a3 through copies of a2, a1 and a0 to the last item, so the deepest copy
    // must be complete.
    EXPECT_EQ(v["a3"][9][9][9][9], "x");
}

// The n-th opening bracket is at column n, so the column in an error is also the level that was
// refused.
std::string nested_flow(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']') + "\n";
}

TEST(YamlNesting, DepthIsBounded) {
    EXPECT_NO_THROW(cv_spec::yaml::parse(nested_flow(256), Schema::hiera));
    EXPECT_EQ(error_of(nested_flow(257)),
              "data/common.yaml: not valid YAML: collections nest deeper than 256 levels at line 1, column 257");
    // Ten thousand levels give the same message as 257: reading stops at the first level too many
    // and does not go on to measure the rest.
    EXPECT_EQ(error_of(nested_flow(10'000)),
              "data/common.yaml: not valid YAML: collections nest deeper than 256 levels at line 1, column 257");
    std::string block;
    // Line n holds a key indented by n - 1 spaces, so level, line and column are the same number,
    // 257 at the refusal.
    for (std::size_t i = 0; i < 1'000; ++i) block += std::string(i, ' ') + "k:\n";
    EXPECT_EQ(error_of(block),
              "data/common.yaml: not valid YAML: collections nest deeper than 256 levels at line 257, column 257");
}

TEST(YamlNesting, AliasesCannotStackPastTheBound) {
    // Each anchor wraps the one before: the text stays shallow, the value not.
    std::string text = "l0: &l0 [x]\n";
    for (int i = 1; i < 300; ++i) {
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" + std::to_string(i - 1) + "]\n";
    }
    EXPECT_EQ(error_of(text),
              "data/common.yaml: not valid YAML: collections nest deeper than 256 levels at line 256, column 14");
}

// Lines that are only a comment are read whatever they hold, and lines that
// look like one inside a quoted or block scalar stay part of it.
TEST(YamlComments, CommentLinesAreSkippedAndScalarLinesKept) {
    // Inside quotes a line break folds to one space and the blanks that begin the next line go, so
    // "one", "# two" and "three" come out as "one # two three". A literal block keeps its line
    // breaks, and a folded one joins its lines with spaces.
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"# head\na: 1\n  # indented, with 'quotes\" and : colons\nb: [x,\n  # inside a flow list\n  z]\n# tail",
         R"({"a": 1, "b": ["x", "z"]})"},
        {"a: \"one\n  # two\n  three\"\n", R"({"a": "one # two three"})"},
        {"a: 'one\n  # two'\n", R"({"a": "one # two"})"},
        {"a: \"x\n  #ab \xc3\xa9\n  y\"\n", R"({"a": "x #ab \u00e9 y"})"},
        {"# note\na: '#fff'\nb: x#y\n", R"({"a": "#fff", "b": "x#y"})"},
        {"a: |\n  one\n  # two\nb: >-\n  x\n  # y\n", R"({"a": "one\n# two\n", "b": "x # y"})"},
        // A key that ends in a quote does not open a quoted scalar.
        {"k\": \"v\n  # w\"\n", R"({"k\"": "v # w"})"},
        // A comment line ends a plain scalar that runs over lines.
        {"a: x\n  y\n  # z\nb: '#1'\n", R"({"a": "x y", "b": "#1"})"},
        {"a: 1\r\n# CRLF \xc3\xa9t\xc3\xa9\r\nb: 2\r\n", R"({"a": 1, "b": 2})"},
        // yaml-cpp reads a lone CR in a comment as part of the comment.
        {"a: 1\n# up to a lone CR\rb: 2\n", R"({"a": 1})"},
        {"a: 1\n#\rb: 2\n", R"({"a": 1})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv_spec::yaml::parse(c.text, Schema::beats), json::parse(c.value)) << c.text;
    }
}

TEST(YamlComments, ErrorsArePlacedInTheTextAsWritten) {
    EXPECT_EQ(error_of("# one\n# two\na: 1\n b: 2\n"),
              "data/common.yaml: not valid YAML: illegal map value at line 4, column 3");
    EXPECT_EQ(error_of("a: x\n  # comment\n  y\n"),
              "data/common.yaml: not valid YAML: end of map not found at line 3, column 3");
    // Compares two outcomes with each other instead of a fixed message: a blank after the # must
    // not change how a line within open quotes is treated. Two texts read without error would also
    // be equal.
    EXPECT_EQ(error_of("a: \"open\n# \"\n"), error_of("a: \"open\n#\"\n"));
}

TEST(YamlErrors, MalformedTextNamesTheFileAndTheLine) {
    EXPECT_EQ(error_of("a: 1\n b: 2\n"),
              "data/common.yaml: not valid YAML: illegal map value at line 2, column 3");
    // What is missing is noticed at the end of the text, so the position is after the last line
    // feed and not at the bracket left open.
    EXPECT_EQ(error_of("a: [1, 2\n"),
              "data/common.yaml: not valid YAML: end of sequence flow not found at line 2, column 1");
    EXPECT_EQ(error_of("a: *nowhere\n"),
              "data/common.yaml: not valid YAML: the referenced anchor is not defined at line 1, column 4");
    EXPECT_EQ(error_of("a: {b: 1\n"),
              "data/common.yaml: not valid YAML: end of map flow not found at line 2, column 1");
    // A tab counts as one column, which puts the colon at column 5.
    EXPECT_EQ(error_of("\tkey: 1\n"),
              "data/common.yaml: not valid YAML: illegal map value at line 1, column 5");
    // yaml-cpp ends the document where a sequence gives way to a mapping.
    EXPECT_EQ(error_of("- a\nb: 1\n"),
              "data/common.yaml: not valid YAML: a file holds one document; found a second at line 2, column 1");
    // The anchor is known by the time the alias is met, so this is not an undefined anchor. Its
    // list is still being read, and copying it into itself would have no end.
    EXPECT_EQ(error_of("a: &r [*r]\n"),
              "data/common.yaml: not valid YAML: an alias refers to the node that holds it at line 1, column 8");
}

}  // namespace
