/*
 * Checks how key text and paths of segments convert into each other, and pins the error texts for
 * malformed keys. Bare segments are taken literally between dots, while quotes let a segment hold
 * dots, be empty or use escapes. Tables test each direction alone, then the last test joins a
 * path, splits the result and expects the same path.
 */
#include "cv-spec/objects_keys.hpp"

#include "cv-core/error.hpp"

#include <gtest/gtest.h>

namespace objects = cv_spec::objects;
using objects::KeyPath;

namespace {

// Folds both outcomes into one string, so a key that splits without an error fails the comparison
// as "(no error)" instead of passing unnoticed.
std::string split_error(std::string_view key) {
    try {
        objects::split_key(key);
    } catch (const cv_core::Error& e) {
        return e.message();
    }
    return "(no error)";
}

}  // namespace

TEST(SplitKey, ReadsBareAndQuotedSegments) {
    struct Case {
        std::string key;
        KeyPath path;
    };
    // A backslash escapes only inside quotes, where it yields the next character even if that
    // needs no escape: quoted a\qb reads as aqb, but bare a\b keeps its backslash.
    const Case cases[] = {
        {"tags", {"tags"}},
        {"a.b.c", {"a", "b", "c"}},
        {"\"host.name\".tags", {"host.name", "tags"}},
        {"a.\"\".b", {"a", "", "b"}},
        {"\"\"", {""}},
        {R"("say \"hi\"")", {"say \"hi\""}},
        {R"("a\\b")", {"a\\b"}},
        {R"(a"b)", {"a\"b"}},
        {R"(a\b)", {"a\\b"}},
        {R"("a\qb")", {"aqb"}},
        {" a ", {" a "}},
        {"é.\"ü\"", {"é", "ü"}},
    };
    for (const auto& c : cases) EXPECT_EQ(objects::split_key(c.key), c.path) << c.key;
}

TEST(SplitKey, RefusesMalformedKeys) {
    struct Case {
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        {"", R"(empty segment in "")"},
        {".a", R"(empty segment in ".a")"},
        {"a.", R"(empty segment in "a.")"},
        {"a..b", R"(empty segment in "a..b")"},
        {R"("a"b)", R"(unexpected 'b' after quoted segment in "\"a\"b")"},
        {R"("a""b")", R"(unexpected '"' after quoted segment in "\"a\"\"b\"")"},
        {R"("ab)", R"(unterminated quote in "\"ab")"},
        {R"(x."a\)", "dangling escape"},
        {"\"a\"\t", R"(unexpected '\t' after quoted segment in "\"a\"\t")"},
    };
    for (const auto& c : cases) EXPECT_EQ(split_error(c.key), c.message) << c.key;
}

TEST(JoinKey, WritesBareWhenItCanAndQuotesTheRest) {
    struct Case {
        KeyPath path;
        std::string key;
    };
    // The empty path writes an empty key, which split_key refuses, so it cannot join the round
    // trips below. One empty segment writes a pair of quotes.
    const Case cases[] = {
        {{}, ""},
        {{"CPU", "cpu_total-1"}, "CPU.cpu_total-1"},
        {{"host.name", "tags"}, "\"host.name\".tags"},
        {{""}, "\"\""},
        {{"say \"hi\""}, R"("say \"hi\"")"},
        {{"a\\b"}, R"("a\\b")"},
        {{" a "}, "\" a \""},
        {{"é"}, "\"é\""},
        // Inside a merge key only the quote and the backslash are escaped, so
        // the key reads back as the same segment.
        {{"a\tb"}, "\"a\tb\""},
    };
    for (const auto& c : cases) EXPECT_EQ(objects::join_key(c.path), c.key);
}

TEST(JoinKey, RoundTripsAwkwardSegments) {
    // The length 6 is needed because a plain C string would end at the embedded NUL.
    const KeyPath paths[] = {
        {"a"},
        {""},
        {"", ""},
        {"a.b", "c d", "\"", "\\", "\\\"", "\"x"},
        {std::string("nul\0in", 6), "tab\there", "lf\nand\rcr"},
        {"\u00a0", "\u0301", "\u200b", "\u3164", "\xef\xbe\x9e"},
        {"..", ".\"", "'single'", "\\t"},
    };
    for (const auto& p : paths) EXPECT_EQ(objects::split_key(objects::join_key(p)), p) << objects::join_key(p);
}
