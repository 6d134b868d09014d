/*
 * Pins the refusals parse makes for texts whose syntax is fine but whose content is not: duplicate
 * ids, quoted plugin names, differing codecs, repeated hash keys, malformed numbers and badly
 * mixed conditions. The table tests hand rows of text and expected outcome to run, which gets the
 * actual outcome from error_text and compares whole strings. The later tests call values_equal,
 * unescape and error_at directly, so a failure there points at the helper rather than at the
 * checks. The rows are independent of each other; each one parses its own text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cv-lscl/checks.hpp"
#include "cv-lscl/parse.hpp"

namespace {

using cv_lscl::LsclConfig;
using cv_lscl::LsclError;

// Folds both results of parse into one string, so a row can hold a plain literal. A config is
// dropped and becomes "accepted", so these rows say nothing about the tree. An error becomes its
// message plus position, so a row fails when the wording, the line or the column changes.
std::string error_text(std::string_view text, bool escapes = false) {
    auto result = cv_lscl::lscl::parse(text, escapes);
    if (auto* error = std::get_if<LsclError>(&result)) return error->display();
    return "accepted";
}

struct Case {
    const char* name;
    std::string text;
    std::string expected;
    // Last and defaulted, so that a row may leave it out; only a row that needs unescaping passes
    // true.
    bool escapes = false;
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // All rows share the one EXPECT_EQ below, so its line number alone would not tell which
        // row failed; the trace adds the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(c.text, c.escapes), c.expected);
    }
}

TEST(LsclChecks, PluginIds) {
    // A duplicate is reported at the name of the later plugin, not at its id attribute: in the
    // "number ids" row the second plugin b starts at column 25. Ids compare by content, so 12,
    // '12' and "12" are one id, across sections and branches. The last two rows share one text, a
    // backslash and t against a real tab, and differ only in the escapes flag.
    run({
        {"distinct ids", "input { beats { id => a1 } }\nfilter { x { id => b1 } }", "accepted"},
        {"same id across sections and branches",
         "input { beats { id => \"x\" } }\noutput {\n  if [a] {\n    es { id => 'x' }\n  }\n}",
         "Config has duplicate Ids: x at line 4, column 5"},
        {"bareword and string ids are the same", "filter { a { id => abc }\n b { id => \"abc\" } }",
         "Config has duplicate Ids: abc at line 2, column 2"},
        {"number ids", "filter { a { id => 12 } b { id => '12' } }",
         "Config has duplicate Ids: 12 at line 1, column 25"},
        {"ids in else bodies", "filter { if [a] { } else { a { id => q1 } } z { id => q1 } }",
         "Config has duplicate Ids: q1 at line 1, column 45"},
        {"plugin with two ids is not checked", "filter { a { id => x1 id => x2 } b { id => x1 } }",
         "accepted"},
        {"array id gives no id", "filter { a { id => [x1] } b { id => [x1] } }", "accepted"},
        {"nested plugins have no part in ids", "input { a { id => c1 codec => json { id => c1 } } }",
         "accepted"},
        {"escapes off compare the raw content", R"(filter { a { id => "a\tb" } b { id => "a	b" } })",
         "accepted"},
        {"escapes on compare the unescaped content", R"(filter { a { id => "a\tb" } b { id => "a	b" } })",
         "Config has duplicate Ids: a\tb at line 1, column 29", true},
    });
}

TEST(LsclChecks, PluginNamesAndCodecs) {
    // The codec error stands at the second codec attribute even when a later one differs. In the
    // row with json, json and line, the second codec starts at column 28 and the third at column
    // 42, yet 28 is expected. Codecs compare as written, quote character included, and codec
    // blocks count as different even when identical. The rule covers input and output plugins, not
    // filters or nested plugins.
    run({
        {"quoted plugin name", "filter {\n  'grok' { }\n}", "Couldn't find any plugin named 'grok' at line 2, column 3"},
        {"quoted nested plugin name", "output { x { codec => \"json\" { } } }",
         "Couldn't find any plugin named \"json\" at line 1, column 23"},
        {"equal bareword codecs pass", "input { x { codec => json codec => json } }", "accepted"},
        {"differing codecs fail at the second", "input { x { codec => json\n codec => plain } }",
         "Multiple codec blocks found for the input plugin x at line 2, column 2"},
        {"a third differing codec still names the second",
         "output { x { codec => json codec => json codec => line } }",
         "Multiple codec blocks found for the output plugin x at line 1, column 28"},
        {"string codecs differ by quote", "input { x { codec => \"json\" codec => 'json' } }",
         "Multiple codec blocks found for the input plugin x at line 1, column 29"},
        {"identical codec blocks still differ", "output { x { codec => json { } codec => json { } } }",
         "Multiple codec blocks found for the output plugin x at line 1, column 32"},
        {"equal hash codecs pass", "input { x { codec => { aa => [1, 'b'] } codec => { aa => [1, 'b'] } } }",
         "accepted"},
        {"filters may repeat codecs", "filter { x { codec => json codec => plain } }", "accepted"},
        {"nested plugins may repeat codecs", "input { x { codec => y { codec => json codec => plain } } }",
         "accepted"},
    });
}

TEST(LsclChecks, HashKeysAndNumbers) {
    // Problems inside a value are reported at the attribute that holds it, however deep they lie:
    // for -3. in an array the column is 14, where n starts. A nested plugin's attributes are their
    // own anchors, hence column 26 there. In conditions the number itself is the position. A
    // leading zero is refused only when an 8 or 9 shows it is not octal, so 010 passes and 08 does
    // not.
    run({
        {"duplicate bareword key", "filter { x {\n  add => { aa => 1 aa => 2 } } }",
         "Duplicate keys found in your configuration: [aa] at line 2, column 3"},
        {"bareword and quoted keys differ", "filter { x { add => { aa => 1 \"aa\" => 2 'aa' => 3 } } }",
         "accepted"},
        {"duplicate quoted key keeps its quotes", "filter { x { add => { 'a' => 1 'a' => 2 } } }",
         "Duplicate keys found in your configuration: ['a'] at line 1, column 14"},
        {"duplicate in a nested hash, at the attribute", "filter { x { add => [{ k1 => { bb => 1 bb => 1 } }] } }",
         "Duplicate keys found in your configuration: [bb] at line 1, column 14"},
        {"octal-looking attribute value", "filter { x {\n  n => 08 } }", "invalid number 08 at line 2, column 3"},
        {"negative with a nine", "filter { x { n => -019 } }", "invalid number -019 at line 1, column 14"},
        {"trailing decimal point", "filter { x { n => [1.5, -3.] } }", "invalid number -3. at line 1, column 14"},
        {"number hash key", "filter { x { n => { 09 => a1 } } }", "invalid number 09 at line 1, column 14"},
        {"number in a nested plugin at its own attribute", "input { x { codec => y { n => 1. } } }",
         "invalid number 1. at line 1, column 26"},
        {"good numbers", "filter { x { n => [0, 00, 07, 010, 1.0, 1.5, -0, 123] } }", "accepted"},
        {"number in a condition at the number itself", "filter {\n  if [a] == 08 { } }",
         "invalid number 08 at line 2, column 13"},
        {"number on the left", "filter { if 9. in [a] { } }", "invalid number 9. at line 1, column 13"},
        {"number in a group", "filter { if [a] and ([b] < 019) { } }", "invalid number 019 at line 1, column 28"},
        {"numbers inside array operands are not checked", "filter { if [a] in [08] { } }", "accepted"},
    });
}

TEST(LsclChecks, Conditions) {
    // Operator and operand errors stand at the start of the condition or of the innermost group
    // holding them, not at the operator. In the nand row the outer condition starts at column 13,
    // but the group's first operand at column 21 is expected. Parentheses make a group count as
    // one operand, which is why the grouped xor row passes. A bad number keeps its own position.
    run({
        {"and then xor", "filter { if [a] and [b] xor [c] { } }",
         "Unexpected operator xor: xor and nand cannot be combined with another boolean operator without "
         "parentheses at line 1, column 13"},
        {"grouped and with xor", "filter { if ([a] and [b]) xor [c] { } }", "accepted"},
        {"xor alone", "filter { if [a] xor [b] { } }", "accepted"},
        {"two xor", "filter { if [a] xor [b] xor [c] { } }",
         "Unexpected operator xor: xor and nand cannot be combined with another boolean operator without "
         "parentheses at line 1, column 13"},
        {"nand inside a group at the group's start", "filter { if [x] or ([a] or [b] nand [c]) { } }",
         "Unexpected operator nand: xor and nand cannot be combined with another boolean operator without "
         "parentheses at line 1, column 21"},
        {"in an else if", "filter { if [x] { } else if [a] and [b] or [c] nand [d] { } }",
         "Unexpected operator nand: xor and nand cannot be combined with another boolean operator without "
         "parentheses at line 1, column 29"},
        {"selector match", "filter { if [a] =~ /x/ and [b] !~ \"y\" and \"s\" =~ /z/ { } }", "accepted"},
        {"bracketed quoted text is a selector", "filter { if ['q'] =~ /x/ { } }", "accepted"},
        {"array left of a match", "filter { if [b] and [1, 2] =~ /x/ { } }",
         "Expected a selector, not an array at line 1, column 13"},
        {"method call left of a match", "filter { if [a] { } else if len([a]) !~ /x/ { } }",
         "Expected a selector, not a method call at line 1, column 29"},
        {"regexp left of a match", "filter { if !(/a/ =~ /x/) { } }",
         "Expected a selector, not a regexp at line 1, column 15"},
        {"bad number left of a match comes first", "filter { if [1] and 08 =~ /x/ { } }",
         "invalid number 08 at line 1, column 21"},
    });
}

// Within one plugin the attributes are checked before the id is compared. In the second row the
// repeated id would be reported at column 25, where the second a starts, but the number at column
// 38 is what comes back.
TEST(LsclChecks, ChecksRunInWalkOrder) {
    // The first problem in file order wins, across the kinds of check.
    run({
        {"condition before its body", "filter { if [a] and [b] xor [c] { x { n => 08 } } }",
         "Unexpected operator xor: xor and nand cannot be combined with another boolean operator without "
         "parentheses at line 1, column 13"},
        {"plugin checks before its id", "filter { a { id => x1 } a { id => x1 n => 08 } }",
         "invalid number 08 at line 1, column 38"},
        {"nothing is checked after a syntax error", "filter { a { n => 08 } } x",
         R"(Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 1, column 26)"},
    });
}

TEST(LsclChecks, ValuesEqual) {
    using cv_lscl::LsclValue;
    using cv_lscl::lscl::values_equal;
    // Reads the first two attribute values of the first plugin in the first section. The at() and
    // std::get calls throw when the text does not have that shape, which fails the test instead of
    // reading something else.
    auto codec_values = [](std::string_view text) {
        auto result = cv_lscl::lscl::parse(text, false);
        const auto& config = std::get<LsclConfig>(result);
        const auto& plugin = std::get<cv_lscl::LsclPlugin>(config.sections.at(0).elements.at(0).node);
        // Returned as copies, because the parsed tree they come from is destroyed when the lambda
        // ends.
        return std::pair<LsclValue, LsclValue>{plugin.attributes.at(0).value, plugin.attributes.at(1).value};
    };
    struct EqCase {
        const char* values;
        bool equal;
    };
    // Equality follows the written form, not the meaning: 1 and 1.0 differ, a bareword differs
    // from a string, quote characters count, and so does the order of hash entries.
    for (const EqCase& c : std::vector<EqCase>{
             {"a => 1 b => 1", true},
             {"a => 1 b => 1.0", false},
             {"a => aa b => \"aa\"", false},
             {"a => [1, x1] b => [1, x1]", true},
             {"a => [1, x1] b => [1]", false},
             {"a => { kk => 1 } b => { kk => 1 }", true},
             {"a => { kk => 1 } b => { \"kk\" => 1 }", false},
             {"a => { 'kk' => 1 } b => { \"kk\" => 1 }", false},
             {"a => { kk => 1 jj => 2 } b => { jj => 2 kk => 1 }", false},
         }) {
        SCOPED_TRACE(c.values);
        auto [a, b] = codec_values("filter { x { " + std::string(c.values) + " } }");
        EXPECT_EQ(values_equal(a, b), c.equal);
        EXPECT_TRUE(values_equal(a, a));
    }
}

TEST(LsclUnescape, Sequences) {
    using cv_lscl::lscl::unescape;
    EXPECT_EQ(unescape(R"(a\"b)", true), "a\"b");
    // The length is given because the expected text ends in a NUL byte, which a plain literal
    // conversion would drop: seven results and six spaces make 13.
    EXPECT_EQ(unescape(R"(\\ \n \r \t \" \' \0)", true), std::string("\\ \n \r \t \" ' \0", 13));
    EXPECT_EQ(unescape(R"(\x)", true), R"(\x)");
    EXPECT_EQ(unescape(R"(end\)", true), R"(end\)");
    // The two backslashes are consumed as a pair, so the n after them is plain text and no line
    // feed appears.
    EXPECT_EQ(unescape(R"(\\n)", true), R"(\n)");
    EXPECT_EQ(unescape(R"(a\tb\\)", false), R"(a\tb\\)");
}

TEST(LsclErrorAt, LinesAndColumns) {
    using cv_lscl::lscl::error_at;
    struct PosCase {
        std::string text;
        std::size_t position;
        std::size_t line;
        std::size_t column;
    };
    // Positions are zero-based byte offsets, lines and columns are one-based, and columns count
    // characters. In é✓x the first two characters take 2 and 3 bytes, so x at byte 5 is column 3.
    // A position past the end, such as 99 in a two-byte text, counts as the end.
    for (const PosCase& c : std::vector<PosCase>{
             {"", 0, 1, 1},
             {"abc", 2, 1, 3},
             {"ab\ncd", 3, 2, 1},
             {"ab\r\ncd\r\nef", 8, 3, 1},
             {"é✓x", 5, 1, 3},
             {"é✓x", 4, 1, 2},  // inside ✓: its first byte
             {"ab", 99, 1, 3},
         }) {
        SCOPED_TRACE(c.text);
        LsclError e = error_at(c.text, c.position, "m");
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.column, c.column);
    }
    EXPECT_EQ(error_at("a\nb", 2, "oops").display(), "oops at line 2, column 1");
}

}  // namespace
