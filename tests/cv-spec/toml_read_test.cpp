// The TOML reader's door: texts holding the characters toml++ 3.3's white
// space test cannot answer for, at every place the reader asks, read as
// toml++ has always read them (run under UBSan, which stops at the test's
// unreachable point).

#include "cv-spec/toml_read.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/parse.hpp"

namespace {

// The first and last of each run of such characters, and "é".
const char32_t toml_read_untested[] = {U'\u00e9', U'\u00a1', U'\u0499', U'\u2c8e', U'\u2fff', U'\u3001', U'\u3087', U'\ufb26', U'\ufefe'};

// `text` with each "é" made `cp` and each "00E9" its code in hex.
std::string toml_read_with(std::string_view text, char32_t cp) {
    std::string out(text);
    const std::string e_acute = "\xC3\xA9";
    // Going on from at + 1 matters when cp is é itself: the replacement equals what is searched
    // for, and a search from at would find it again without end. Landing inside the new character
    // does no harm, since no later byte of a UTF-8 character can be the C3 that starts é.
    for (std::size_t at = out.find(e_acute); at != std::string::npos; at = out.find(e_acute, at + 1)) {
        out.replace(at, e_acute.size(), cv_core::text::to_utf8(cp));
    }
    char hex[8];
    // Gives at least four upper-case digits, padded with zeros: U+0499 becomes 0499. The largest
    // code point, 10FFFF, has six, so eight bytes hold it with its terminator.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
    // Serves the one expected message that spells the character as an escape, after a carriage
    // return without its line feed. The step of one again gets past a replacement equal to the
    // search text.
    for (std::size_t at = out.find("00E9"); at != std::string::npos; at = out.find("00E9", at + 1)) {
        out.replace(at, 4, hex);
    }
    return out;
}

// Folds the possible results into one string, so that a table row can hold any of them: the value
// of a if it is a string, "read" for another document that parses, or the error with its place.
std::string toml_read_outcome(const std::string& text) {
    try {
        const toml::table table = cv_spec::toml_read::parse(text);
        // The pointer is null when the document has no key a, so it is tested before the node is
        // asked for its type.
        const toml::node* a = table.get("a");
        return a && a->is_string() ? "a = " + a->as_string()->get() : "read";
    } catch (const toml::parse_error& e) {
        return std::string(e.description()) + " at line " + std::to_string(e.source().begin.line) + ", column " +
               std::to_string(e.source().begin.column);
    }
}

// Both members are written with é and go through toml_read_with before use, so one row serves for
// each character under test.
struct TomlReadCase {
    const char* text;
    const char* outcome;
};

// The rows go through the grammar place by place. A character wrongly taken for white space would
// be skipped and the outcome would change: "a é = 1" would no longer fail at column 3. After a
// line-ending backslash the reader drops white space up to the next other character, so "a = xé"
// shows that é ended the skipping.
const TomlReadCase toml_read_cases[] = {
    // Where a line starts, after keys, around '='.
    {"é = 1\n", "Error while parsing root table: expected keys, tables, whitespace or comments, saw 'é' at line 1, column 1"},
    {"aé = 1\n", "Error while parsing key-value pair: expected '=', saw 'é' at line 1, column 2"},
    {"a é = 1\n", "Error while parsing key-value pair: expected '=', saw 'é' at line 1, column 3"},
    {"\"a\"é = 1\n", "Error while parsing key-value pair: expected '=', saw 'é' at line 1, column 4"},
    {"a.é = 1\n", "Error while parsing key: expected bare key starting character or string delimiter, saw 'é' at line 1, column 3"},
    {"a. é = 1\n", "Error while parsing key: expected bare key starting character or string delimiter, saw 'é' at line 1, column 4"},
    {"a .é = 1\n", "Error while parsing key: expected bare key starting character or string delimiter, saw 'é' at line 1, column 4"},
    {"a =é\n", "Error while parsing value: could not determine value type at line 1, column 4"},
    {"a = é\n", "Error while parsing value: could not determine value type at line 1, column 5"},
    // After each kind of value.
    {"a = 1é\n", "Error while parsing decimal integer: expected digit, saw 'é' at line 1, column 6"},
    {"a = 1 é\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'é' at line 1, column 7"},
    {"a = trueé\n", "Error while parsing boolean: expected value-terminator, saw 'é' at line 1, column 9"},
    {"a = 1.5é\n", "Error while parsing floating-point: expected decimal digit, saw 'é' at line 1, column 8"},
    {"a = infé\n", "Error while parsing floating-point: expected value-terminator, saw 'é' at line 1, column 8"},
    {"a = \"x\"é\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'é' at line 1, column 8"},
    {"a = 1979-05-27é\n", "Error while parsing date: expected value-terminator, saw 'é' at line 1, column 15"},
    {"a = 1979-05-27T07:32:00Zé\n", "Error while parsing date-time: expected value-terminator, saw 'é' at line 1, column 25"},
    {"a = 07:32:00é\n", "Error while parsing time: expected '.', saw 'é' at line 1, column 13"},
    {"a = 0x1Fé\n", "Error while parsing hexadecimal integer: expected digit, saw 'é' at line 1, column 9"},
    {"a = 1\ré\n", "Error while parsing key-value pair: expected '\\n' after '\\r', saw '\\u00E9' at line 1, column 7"},
    // Table headers, arrays and inline tables.
    {"[é]\n", "Error while parsing key: expected bare key starting character or string delimiter, saw 'é' at line 1, column 2"},
    {"[aé]\n", "Error while parsing table header: expected ']', saw 'é' at line 1, column 3"},
    {"[a é]\n", "Error while parsing table header: expected ']', saw 'é' at line 1, column 4"},
    {"[a]é\n", "Error while parsing table header: expected a comment or whitespace, saw 'é' at line 1, column 4"},
    {"[[a]]é\n", "Error while parsing table header: expected a comment or whitespace, saw 'é' at line 1, column 6"},
    {"a = [é]\n", "Error while parsing value: could not determine value type at line 1, column 6"},
    {"a = [1,é]\n", "Error while parsing value: could not determine value type at line 1, column 8"},
    {"a = [1 é]\n", "Error while parsing array: expected comma or closing ']', saw 'é' at line 1, column 8"},
    {"a = {é}\n", "Error while parsing inline table: expected key or closing '}', saw 'é' at line 1, column 6"},
    {"a = {b = 1, é}\n", "Error while parsing inline table: expected key or closing '}', saw 'é' at line 1, column 13"},
    // Multi-line strings: after a backslash, and where a line-ending
    // backslash skips to.
    {"a = \"\"\"\\é\"\"\"\n", "Error while parsing string: unknown escape sequence '\\é' at line 1, column 9"},
    {"a = \"\"\"x\\ é\"\"\"\n",
     "Error while parsing string: line-ending backslashes must be the last non-whitespace character on the line at "
     "line 1, column 11"},
    {"a = \"\"\"x\\\né\"\"\"\n", "a = xé"},
    {"a = \"\"\"x\\  \n \t\n  é y\\\r\né\"\"\"\n", "a = xé yé"},
    {"a = \"\"\"x\\\né\"\"\" b\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'b' at line 2, column 6"},
    {"a = \"\"\"\\\n é\\\n  é\"\"\"é\n",
     "Error while parsing key-value pair: expected a comment or whitespace, saw 'é' at line 3, column 7"},
    // Strings and comments hold them as they are.
    {"a = \"é\\té\" # é\nb = 'é'\nc = \"\"\"é\n é\"\"\"\nd = '''\\\né'''\n", "a = é\té"},
};

}  // namespace

TEST(TomlRead, CharactersTheSpaceTestCannotJudgeReadAsNoWhiteSpace) {
    for (const TomlReadCase& c : toml_read_cases) {
        // Nine characters per row, taken from both ends of the runs, where a range that is off by
        // one would show.
        for (char32_t cp : toml_read_untested) {
            const std::string text = toml_read_with(c.text, cp);
            // The character goes into the text and into the expected outcome alike, since the
            // messages quote it.
            EXPECT_EQ(toml_read_outcome(text), toml_read_with(c.outcome, cp)) << text;
        }
    }
}

TEST(TomlRead, TheCharactersAroundThemReadAsBefore) {
    // White space toml++ knows, and the neighbours of the runs above.
    const char32_t around[] = {U'\u00a0', U'\u049a', U'\u2c8d', U'\u3000', U'\u3088', U'\ufb25', U'\ufeff', U'\u0500'};
    // Some of these characters are white space, U+00A0 and U+3000 among them, so the outcomes in
    // the table need not hold for them; just the texts of the rows are used.
    for (const TomlReadCase& c : toml_read_cases) {
        for (char32_t cp : around) {
            const std::string text = toml_read_with(c.text, cp);
            // Whatever the reader says, it says without reaching undefined code.
            EXPECT_FALSE(toml_read_outcome(text).empty()) << text;
        }
    }
    // The no-break space is dropped together with the line feed after the backslash. With é in its
    // place the table expects the character to stay.
    EXPECT_EQ(toml_read_outcome("a = \"\"\"x\\\n\xC2\xA0y\"\"\"\n"), "a = xy");
}

TEST(TomlRead, StandInsDoNotMeetCharactersOfTheText) {
    // A private-use character the text holds keeps its own place in messages.
    EXPECT_EQ(toml_read_outcome("a = \"\xF3\xB0\x80\x80\"\nb = 1\xC3\xA9\n"),
              "Error while parsing decimal integer: expected digit, saw '\xC3\xA9' at line 2, column 6");
    EXPECT_EQ(toml_read_outcome("a = 1\xF3\xB0\x80\x80\nb = 1\xC3\xA9\n"),
              "Error while parsing decimal integer: expected digit, saw '\xF3\xB0\x80\x80' at line 1, column 6");
}

TEST(TomlRead, SpecFilesGoThroughIt) {
    // The same kind of fault, now through the entry point for spec files, which reports it as its
    // own ParseError. D2 99 is U+0499, one of the characters tested above.
    try {
        cv_spec::parse::parse_toml("a = 1\nb = 2\xD2\x99\n");
        // Reached when nothing is thrown; without it, a text that is accepted would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const cv_spec::parse::ParseError& e) {
        // The wording differs from the reader's: "Error while parsing" has become "invalid", and
        // the position is not in the text, so the line is asked for separately.
        EXPECT_EQ(e.full_text(), "invalid decimal integer: expected digit, saw '\xD2\x99'");
        EXPECT_EQ(e.line(), 2u);
    }
}
