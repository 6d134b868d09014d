/*
 * Pins down how compile_glob turns a pattern into tokens and which message it gives for a faulty
 * one. Accepted patterns are compared token by token, and the compiled glob must also keep the
 * pattern's text as given.
 */
#include "cv-core/glob.hpp"

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cv_core::selector::compile_glob;
using cv_core::selector::GlobToken;
using namespace cv_core::selector::glob_token;

Literal lit(char32_t c) { return Literal{c}; }
// A single character in a class is a range from itself to itself, so [a] and [a-a] compile alike.
CharRange one(char32_t c) { return CharRange{c, c}; }

std::string glob_failure(std::string_view pattern) {
    return cv_test::message_of([&] { compile_glob(pattern); });
}

TEST(Glob, CompilesTokens) {
    struct Case {
        const char* pattern;
        std::vector<GlobToken> tokens;
    };
    // Runs of stars fold into one AnyMany, but a ? between them keeps them apart. In a class, ] is
    // literal when it comes first, also after !, and - is literal at either end or when escaped.
    // Neither ^ nor braces are special.
    const Case cases[] = {
        {"", {}},
        {"web-*", {lit('w'), lit('e'), lit('b'), lit('-'), AnyMany{}}},
        {"web-**", {lit('w'), lit('e'), lit('b'), lit('-'), AnyMany{}}},
        {"*?*", {AnyMany{}, AnyOne{}, AnyMany{}}},
        {"[!a-c]x", {Class{{{U'a', U'c'}}, true}, lit('x')}},
        {"[]]", {Class{{one(']')}, false}}},
        {"[!]]", {Class{{one(']')}, true}}},
        {"[a-]", {Class{{one('a'), one('-')}, false}}},
        {"[-a]", {Class{{one('-'), one('a')}, false}}},
        {"[a\\-z]", {Class{{one('a'), one('-'), one('z')}, false}}},
        {"[a-a]", {Class{{one('a')}, false}}},
        {"[^a]", {Class{{one('^'), one('a')}, false}}},
        {"[\\]-\\~]", {Class{{{U']', U'~'}}, false}}},
        {"[α-ω]", {Class{{{U'α', U'ω'}}, false}}},
        {"\\*", {lit('*')}},
        {"{a,b}", {lit('{'), lit('a'), lit(','), lit('b'), lit('}')}},
        {"]!", {lit(']'), lit('!')}},
    };
    for (const Case& c : cases) {
        const auto compiled = compile_glob(c.pattern);
        EXPECT_EQ(compiled.text, c.pattern);
        EXPECT_EQ(compiled.tokens, c.tokens) << c.pattern;
    }
}

TEST(Glob, RefusesFaultyPatterns) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    // [] and [!] are unterminated because a leading ] counts as a member and closes nothing. A
    // backslash at the very end is reported as such even inside an open class.
    const Case cases[] = {
        {"[", "unterminated ["},
        {"[]", "unterminated ["},
        {"[!]", "unterminated ["},
        {"[a-", "unterminated ["},
        {"a[bc", "unterminated ["},
        {"\\", "trailing backslash"},
        {"ab\\", "trailing backslash"},
        {"[a\\", "trailing backslash"},
        {"[a-\\", "trailing backslash"},
        {"[z-a]", "reversed range z-a"},
        {"[ω-α]", "reversed range ω-α"},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_failure(c.pattern), c.message) << c.pattern;
}

}  // namespace
