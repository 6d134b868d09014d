/*
 * Checks that cv_core::json::parse reads one JSON value within a nesting bound, and that its
 * failures arrive with a fixed wording. A callback can be passed along to inspect the value while
 * it is parsed, and what it throws must come out unchanged.
 */
#include "cv-core/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

namespace {

using nlohmann::json;

TEST(JsonParse, ReadsOneValueNestedUpToTheBound) {
    EXPECT_EQ(cv_core::json::parse(R"( {"a": [1, "x"]} )"), (json{{"a", {1, "x"}}}));
    // Exactly max_depth levels must still parse. The failure cases below spell the bound as 128
    // and try 129, so they have to change together with the constant.
    const int most = cv_core::json::max_depth;
    const std::string deepest = std::string(most, '[') + std::string(most, ']');
    EXPECT_TRUE(cv_core::json::parse(deepest).is_array());
    // Brackets inside strings do not count.
    EXPECT_EQ(cv_core::json::parse("\"" + std::string(500, '[') + "\""), json(std::string(500, '[')));
}

// One wording for every failure: the parser's reason without nlohmann's
// "[json.exception...]" tag, and without the text it read, which may be a
// credential.
TEST(JsonParse, WordsEveryFailureOneWay) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count from 1: in the second case the stray brace is the ninth character. The run of
    // 100000 opening braces is bad syntax from its second character on, yet the nesting error is
    // the one reported.
    const std::vector<Case> cases = {
        {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
             "expected '[', '{', or a literal"},
        {"{\"a\": 1,}", "parse error at line 1, column 9: syntax error while parsing object key - unexpected '}'; "
                        "expected string literal"},
        {"{\"k\": s3cret}", "parse error at line 1, column 7: syntax error while parsing value - invalid literal"},
        {"[1] [2]", "parse error at line 1, column 5: syntax error while parsing value - unexpected '['; "
                    "expected end of input"},
        {std::string(129, '[') + std::string(129, ']'), "nested more than 128 levels deep"},
        {std::string(100000, '{'), "nested more than 128 levels deep"},
    };
    for (const Case& c : cases) {
        const std::string error = cv_test::error_of([&] { cv_core::json::parse(c.text); });
        // Only the first 20 characters label a mismatch, since one input is 100000 long.
        EXPECT_EQ(error, c.error) << c.text.substr(0, 20);
        EXPECT_EQ(error.find("json.exception"), std::string::npos);
    }
}

TEST(JsonParse, PassesOnWhatTheCheckThrows) {
    // For a key event, parsed holds the key itself. Returning true keeps the value.
    const json::parser_callback_t no_b = [](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && parsed == "b") throw cv_core::Error("no `b` here");
        return true;
    };
    EXPECT_EQ(cv_core::json::parse(R"({"a": 1})", no_b), (json{{"a", 1}}));
    EXPECT_EQ(cv_test::error_of([&] { cv_core::json::parse(R"({"a": {"b": 1}})", no_b); }), "no `b` here");
    // A syntax error keeps its usual wording when a callback is present.
    EXPECT_EQ(cv_test::error_of([&] { cv_core::json::parse("{", no_b); }),
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
              "expected string literal");
}

}  // namespace
