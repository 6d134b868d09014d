/*
 * Checks how LSCL attributes become JSON by comparing dumped texts, so 1 and 1.0 count as
 * different and object keys come out sorted. Two table tests go through run_values and converted,
 * which parses a small pipeline and converts its plugin's attributes. The other three build their
 * input by hand and call value_to_json or merge_json directly, to reach inputs such as nulls or a
 * repeated hash key.
 */
#include "cv-lscl/values.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "cv-lscl/parse.hpp"

namespace {

using cv_lscl::LsclConfig;
using cv_lscl::LsclError;
using cv_lscl::LsclPlugin;
using cv_lscl::LsclValue;

// escapes goes to both the parser and the conversion, booleans only to the conversion. Cases set
// them by position, so {false, false} turns booleans off and the order of the fields matters.
struct Flags {
    bool escapes = false;
    bool booleans = true;
};

// The JSON text of the attributes of the one plugin in
// "filter { x { ATTRIBUTES } }".
std::string converted(std::string_view attributes, Flags flags = {}) {
    const std::string text = "filter { x { " + std::string(attributes) + " } }";
    auto result = cv_lscl::lscl::parse(text, flags.escapes);
    // A parse failure is returned as text, so the case fails by comparison and shows the message
    // instead of throwing from std::get below.
    if (auto* error = std::get_if<LsclError>(&result)) return "error: " + error->display();
    // at and std::get throw when the first section, its first element or the plugin is not there.
    // The reference points into result, which must outlive the conversion.
    const auto& plugin = std::get<LsclPlugin>(std::get<LsclConfig>(result).sections.at(0).elements.at(0).node);
    return cv_lscl::lscl::attributes_to_json(plugin.attributes, flags.escapes, flags.booleans).dump();
}

struct ValueCase {
    const char* name;
    std::string attributes;
    std::string expected;
    Flags flags = {};
};

void run_values(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(converted(c.attributes, c.flags), c.expected);
    }
}

// With escapes on, the text of c ends in two backslashes and an x: one backslash comes from the
// escaped pair, the other is left in place before x. Unescaping reaches quoted hash keys but not
// quoted attribute names. As a value 007 gives 7, while as a hash key it stays text.
// 9223372036854775808 is one past the signed 64-bit range and becomes a float.
TEST(LsclValues, KindsOfValue) {
    run_values({
        {"no attributes", "", "{}"},
        {"empty array and hash", "a => [] b => {}", R"({"a":[],"b":{}})"},
        {"codec as a nested plugin", "codec => json { charset => \"UTF-8\" }",
         R"({"codec":{"json":{"charset":"UTF-8"}}})"},
        {"codec as a bare word", "codec => json", R"({"codec":"json"})"},
        {"nested plugin without settings", "codec => plain {}", R"({"codec":{"plain":{}}})"},
        {"bare true and false", "a => true b => false", R"({"a":true,"b":false})"},
        {"quoted true stays text", "a => \"true\" b => 'false'", R"({"a":"true","b":"false"})"},
        {"booleans are case-sensitive", "a => True b => FALSE", R"({"a":"True","b":"FALSE"})"},
        {"booleans off", "a => true b => false", R"({"a":"true","b":"false"})", {false, false}},
        {"escapes on", R"(a => "a\tb" b => 'it\'s' c => "q\"\\\x")",
         R"({"a":"a\tb","b":"it's","c":"q\"\\\\x"})", {true, true}},
        {"escapes off keep the backslashes", R"(a => "a\tb" b => 'it\'s')",
         R"({"a":"a\\tb","b":"it\\'s"})"},
        {"quoted attribute names are not unescaped", R"("a\tb" => 1)", R"({"a\\tb":1})", {true, true}},
        {"hash keys of every kind", "h => { 007 => a1 k2 => 'v' \"q\\tk\" => [1, 2.5] }",
         R"({"h":{"007":"a1","k2":"v","q\tk":[1,2.5]}})", {true, true}},
        {"hash keys with escapes off", "h => { \"q\\tk\" => 1 }", R"({"h":{"q\\tk":1}})"},
        {"arrays keep order and kinds", "a => [b1, \"2\", 3, 4.0, [x1], { kk => v1 }]",
         R"({"a":["b1","2",3,4.0,["x1"],{"kk":"v1"}]})"},
        {"numbers from the parser", "a => 1.50 b => -0 c => 007 d => 9223372036854775808 e => 1.0",
         R"({"a":1.5,"b":0,"c":7,"d":9.223372036854776e+18,"e":1.0})"},
    });
}

// Repeats are folded in from left to right: 80, 81, 80 first pairs up as [80,81], and that array
// then takes the last 80 without looking for an equal item. Only an earlier array absorbs, so 1
// then [2,3] nests. Objects merge key by key under the same rules, so bb stays 1 while cc is
// added. Plain nlohmann::json equality would take 1 and 1.0 for equal.
TEST(LsclValues, RepeatedAttributesMerge) {
    run_values({
        {"arrays concatenate", "tags => [\"a\"] tags => [\"b\", \"c\"]", R"({"tags":["a","b","c"]})"},
        {"equal values stay one", "port => 80 port => 80", R"({"port":80})"},
        {"different values pair up", "port => 80 port => 81", R"({"port":[80,81]})"},
        {"a third value joins the array", "port => 80 port => 81 port => 82", R"({"port":[80,81,82]})"},
        {"an equal third value is appended too", "port => 80 port => 81 port => 80",
         R"({"port":[80,81,80]})"},
        {"only an earlier array absorbs a later one", "a => 1 a => [2, 3]", R"({"a":[1,[2,3]]})"},
        {"an earlier array takes a scalar", "a => [1] a => 2", R"({"a":[1,2]})"},
        {"an integer never equals a float", "a => 1 a => 1.0", R"({"a":[1,1.0]})"},
        {"a text never equals a number", "a => \"1\" a => 1", R"({"a":["1",1]})"},
        {"hashes merge into one object", "h => { aa => 1 } h => { bb => 2 }", R"({"h":{"aa":1,"bb":2}})"},
        {"one key with two texts", "h => { kk => \"x\" } h => { kk => \"y\" }", R"({"h":{"kk":["x","y"]}})"},
        {"hashes merge at every depth", "h => { aa => { bb => 1 } } h => { aa => { cc => 2 bb => 1 } }",
         R"({"h":{"aa":{"bb":1,"cc":2}}})"},
        {"nested plugins merge as objects", "codec => json { a => 1 } codec => json { b => 2 }",
         R"({"codec":{"json":{"a":1,"b":2}}})"},
        {"an object and a text pair up", "h => { aa => 1 } h => x1", R"({"h":[{"aa":1},"x1"]})"},
        {"other names are untouched", "a => 1 b => 2 a => 3", R"({"a":[1,3],"b":2})"},
    });
}

// Number texts that the parser never produces are still handled: the
// conversion takes any text.
TEST(LsclValues, NumberTexts) {
    struct Number {
        std::string text;
        std::string expected;
    };
    // Whole numbers stay integers down to -9223372036854775808; one less becomes a float.
    // Underflow is accepted, so 1e-400 gives 0.0, but 1e400 exceeds a double and stays text, as
    // JSON has no infinity. The whole text must be a decimal number: 1e, 0x10 and a leading space
    // all leave a string.
    const std::vector<Number> cases = {
        {"0", "0"},
        {"-0", "0"},
        {"+7", "7"},
        {"-007", "-7"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1.50", "1.5"},
        {"1.", "1.0"},
        {"-0.0", "-0.0"},
        {"+2.5E3", "2500.0"},
        {"1e-400", "0.0"},
        {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000001",
         "-0.0"},
        {"1e400", R"("1e400")"},
        {"-1e400", R"("-1e400")"},
        {"0.1e99999999999999999999", R"("0.1e99999999999999999999")"},
        {"inf", R"("inf")"},
        {"-Infinity", R"("-Infinity")"},
        {"NaN", R"("NaN")"},
        {"-", R"("-")"},
        {"+", R"("+")"},
        {"+-1", R"("+-1")"},
        {"++1", R"("++1")"},
        {"1e", R"("1e")"},
        {"0x10", R"("0x10")"},
        {" 1", R"(" 1")"},
        {"1,5", R"("1,5")"},
        {"", R"("")"},
    };
    for (const Number& c : cases) {
        SCOPED_TRACE(c.text);
        const LsclValue value{cv_lscl::LsclNumber{c.text}};
        EXPECT_EQ(cv_lscl::lscl::value_to_json(value, false, true).dump(), c.expected);
    }
}

// The checks refuse a hash with a repeated key, so this one is built by hand.
TEST(LsclValues, LastEntryOfARepeatedHashKeyWins) {
    using cv_lscl::LsclBareword;
    using cv_lscl::LsclHash;
    using cv_lscl::LsclHashEntry;
    using cv_lscl::LsclNumber;
    using cv_lscl::LsclString;
    // Keys are matched by their text, whatever their kind: the bare k and the quoted 'k' are one
    // key, so 3 replaces 1, and b1 replaces 2 under j. The later value overwrites the earlier one;
    // repeated attributes would merge instead.
    LsclHash hash;
    hash.entries.push_back(LsclHashEntry{LsclBareword{"k"}, LsclValue{LsclNumber{"1"}}});
    hash.entries.push_back(LsclHashEntry{LsclString{"j", '"'}, LsclValue{LsclNumber{"2"}}});
    hash.entries.push_back(LsclHashEntry{LsclString{"k", '\''}, LsclValue{LsclNumber{"3"}}});
    hash.entries.push_back(LsclHashEntry{LsclNumber{"1"}, LsclValue{LsclBareword{"a1"}}});
    hash.entries.push_back(LsclHashEntry{LsclBareword{"j"}, LsclValue{LsclBareword{"b1"}}});
    EXPECT_EQ(cv_lscl::lscl::value_to_json(LsclValue{hash}, false, true).dump(),
              R"({"1":"a1","j":"b1","k":3})");
}

TEST(LsclValues, MergeTakesAnyValues) {
    using nlohmann::json;
    struct Merge {
        const char* name;
        json earlier;
        json later;
        std::string expected;
    };
    // Arrays are joined even when they are equal: [1] and [1] give [1,1], so the array rule comes
    // before the equality rule. Signed and unsigned 5 count as equal, unlike an integer and a
    // float.
    const std::vector<Merge> cases = {
        {"nulls are equal", nullptr, nullptr, "null"},
        {"signed and unsigned of one value", json(std::int64_t{5}), json(std::uint64_t{5}), "5"},
        {"empty arrays", json::array(), json::array(), "[]"},
        {"empty objects", json::object(), json::object(), "{}"},
        {"array inside an object absorbs", json::parse(R"({"a":[1]})"), json::parse(R"({"a":[1],"b":2})"),
         R"({"a":[1,1],"b":2})"},
        {"a later array after a scalar", true, json::parse("[false]"), "[true,[false]]"},
    };
    for (const Merge& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cv_lscl::lscl::merge_json(c.earlier, c.later).dump(), c.expected);
    }
}

}  // namespace
