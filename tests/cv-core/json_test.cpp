/*
 * Exercises a key-sorting copy, a strict comparison, string quoting and a plain-text check on JSON
 * values. Where the helpers should agree with nlohmann, its own dump supplies the expected text;
 * where they should differ, the expected text is written out. Sorting is tried on ordered_json,
 * because plain json already holds its object keys sorted and would hide a sort that did nothing.
 * The tests share no state and can run in any order.
 */
#include "cv-core/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(SortedJson, CopiesScalarsAndEmptyContainersUnchanged) {
    // 18446744073709551615 is the largest unsigned 64-bit value, so a copy that went through a
    // signed integer or a double would dump differently.
    for (const char* text : {"null", "true", "-5", "18446744073709551615", "1.5", "1e+300", "\"a\\\"b\\u0001\"", "{}", "[]"}) {
        const json value = json::parse(text);
        EXPECT_EQ(cv_core::json::sorted(value).dump(), value.dump()) << text;
    }
}

// Byte order puts "Z" (0x5A) before "a" (0x61), "a" before the longer "a.b", and "é", whose first
// byte is 0xC3, after "zz". Objects inside arrays are sorted too, but array elements keep their
// places: [3,1,2] stays as it is.
TEST(SortedJson, SortsKeysAtEveryDepthByBytes) {
    // ordered_json keeps insertion order, so the sort is what puts it right.
    const ordered_json value = ordered_json::parse(
        R"j({"b":[{"z":1,"a":{"y":[3,1,2],"x":null}}],"a.b":2,"é":3,"a":1,"Z":0,"zz":{"b":1,"B":2}})j");
    EXPECT_EQ(cv_core::json::sorted(value).dump(),
              R"j({"Z":0,"a":1,"a.b":2,"b":[{"a":{"x":null,"y":[3,1,2]},"z":1}],"zz":{"B":2,"b":1},"é":3})j");
}

TEST(SortedJson, SortsLongKeyLists) {
    ordered_json value = ordered_json::object();
    // Keys go in from k40 down to k1. Byte order is not number order: k10 to k19 come between k1
    // and k2.
    for (int i = 40; i > 0; --i) value["k" + std::to_string(i)] = i;
    const ordered_json out = cv_core::json::sorted(value);
    // The empty string is less than any key here, so the first comparison holds without a special
    // case.
    std::string previous;
    ASSERT_EQ(out.size(), 40u);
    for (const auto& [key, v] : out.items()) {
        EXPECT_LT(previous, key);
        // The value repeats the number in its key, so k17 must still hold 17; this catches a sort
        // that moves keys without their values.
        EXPECT_EQ(v, std::stoi(key.substr(1)));
        previous = key;
    }
}

TEST(SortedJson, LeavesTheInputAlone) {
    const ordered_json value = ordered_json::parse(R"j({"b":1,"a":{"d":1,"c":2}})j");
    const std::string before = value.dump();
    (void)cv_core::json::sorted(value);
    // The dump shows key order, so sorting in place would turn the leading "b" into "a" and fail
    // here.
    EXPECT_EQ(value.dump(), before);
    EXPECT_EQ(cv_core::json::sorted(json::parse(before)), json::parse(before));
}

// Integers compare by value whatever their signedness, but an integer is never equal to a float,
// at any depth. nlohmann's own == calls 1 and 1.0 equal, so it cannot stand in for this
// comparison.
TEST(StrictlyEqualJson, NumberKindsAndDeepValues) {
    // Cast to unsigned, -1 becomes 18446744073709551615, so a comparison that merely casts one
    // side would call these two equal.
    const std::int64_t minus_one = -1;
    const std::uint64_t big = 18446744073709551615u;
    struct Case {
        const char* name;
        json a;
        json b;
        bool equal;
    };
    const Case cases[] = {
        {"integer and float of one value", 1, 1.0, false},
        {"signed and unsigned by value", json(std::int64_t{7}), json(std::uint64_t{7}), true},
        {"unsigned and signed by value", json(std::uint64_t{7}), json(std::int64_t{7}), true},
        {"negative against the largest unsigned", json(minus_one), json(big), false},
        {"floats by value", 1.5, 1.5, true},
        {"floats that differ", 1.5, 2.5, false},
        {"texts", "a", "a", true},
        {"text and number", "1", 1, false},
        {"null and false", nullptr, false, false},
        {"arrays element by element", json::parse("[1, [2.0, \"x\"]]"), json::parse("[1, [2.0, \"x\"]]"), true},
        {"a float deep in an array", json::parse("[1, [2.0]]"), json::parse("[1, [2]]"), false},
        {"arrays of different lengths", json::parse("[1]"), json::parse("[1, 1]"), false},
        {"objects by keys and values", json::parse(R"({"a":1,"b":{"c":[]}})"), json::parse(R"({"b":{"c":[]},"a":1})"), true},
        {"objects with other keys", json::parse(R"({"a":1})"), json::parse(R"({"b":1})"), false},
        {"a float deep in an object", json::parse(R"({"a":{"b":1}})"), json::parse(R"({"a":{"b":1.0}})"), false},
        {"empty array and empty object", json::array(), json::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both argument orders are tried, since a branch on the kind of the first value could be
        // right one way only.
        EXPECT_EQ(cv_core::json::strictly_equal(c.a, c.b), c.equal);
        EXPECT_EQ(cv_core::json::strictly_equal(c.b, c.a), c.equal);
    }
}

}  // namespace

namespace {

// Every byte that needs an escape, at every place in and around an
// eight-byte word of texts short and long, is escaped as nlohmann writes
// it, and DEL and the C1 controls (which nlohmann writes raw) as \u00XX; a
// text is plain only without any such byte or any past ASCII.
TEST(Quoted, EscapesWhereverTheCharacterFalls) {
    // U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8. C2 A0, also tried below, is the
    // first character past that range and stays raw.
    const std::vector<std::pair<std::string, std::string>> terminal_controls = {
        {"\x7f", "\\u007f"}, {"\xc2\x80", "\\u0080"}, {"\xc2\x9b", "\\u009b"}, {"\xc2\x9f", "\\u009f"}};
    for (const std::string special :
         {"\"", "\\", "\x01", "\x1f", "\n", " ", "~", "\x7f", "\xc2\x80", "\xc2\x9b", "\xc2\x9f", "\xc2\xa0", "é"}) {
        // Space and "~" are the two ends of printable ASCII. "é" and U+00A0 need no escape either,
        // yet make a text not plain.
        const bool plain = special == " " || special == "~";
        // The dump comes with its surrounding quotes, which are cut off so that the escape can be
        // placed inside a longer text.
        std::string expected_special = json(special).dump();
        expected_special = expected_special.substr(1, expected_special.size() - 2);
        for (const auto& [raw, escaped] : terminal_controls)
            if (special == raw) expected_special = escaped;
        for (const std::size_t length : {0, 1, 7, 8, 9, 15, 18}) {
            // The place runs up to and including the length, so the character also lands at the
            // very end. At place 7 a two-byte character straddles two words: its first byte ends
            // one and its second begins the next.
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text(length, 'a');
                text.insert(at, special);
                const std::string expected =
                    "\"" + std::string(at, 'a') + expected_special + std::string(length - at, 'a') + "\"";
                EXPECT_EQ(cv_core::json::quoted(text), expected) << at;
                EXPECT_EQ(cv_core::json::is_plain(text), plain) << length << " " << at;
            }
        }
    }
}

}  // namespace
