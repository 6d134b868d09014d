/*
 * Checks the JSON readers of cv_spec::serde: the agent kind as text, a u32 from a number, and an
 * optional string. Accepted values are compared directly, while refused ones go through a helper
 * that catches ReadError and returns its text for an exact match. The messages name the type and
 * value found as well as what was expected.
 */
#include "cv-spec/serde.hpp"

#include "cv-spec/read_error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using cv_core::AgentKind;
using nlohmann::json;
namespace serde = cv_spec::serde;

// Gives the text of the ReadError, or "(read)" when nothing was thrown, so an unexpected success
// shows up as a mismatch. The path must be the root ".", since these readers get a bare value;
// other exception types pass through and fail the test.
template <class F>
std::string serde_failure(F&& read) {
    try {
        read();
    } catch (const cv_spec::ReadError& e) {
        EXPECT_EQ(e.written_path(), ".");
        return e.text();
    }
    return "(read)";
}

TEST(AgentKindJson, WritesAndReadsEveryKind) {
    const char* texts[] = {"telegraf", "elastic-agent", "corvane-agent", "vector", "logstash"};
    // The texts are paired with AgentKind::all by index, so a new kind needs its text at the same
    // position.
    for (std::size_t i = 0; i < AgentKind::all.size(); ++i) {
        const AgentKind kind = AgentKind::all[i];
        const json written = serde::agent_kind_serialize(kind);
        EXPECT_EQ(written, json(texts[i]));
        EXPECT_EQ(serde::agent_kind_visit_str(written.get<std::string>()), kind);
    }
}

TEST(AgentKindJson, RefusesOtherTexts) {
    for (const char* text : {"Telegraf", "elastic_agent", " vector", "", "logstash\n"}) {
        EXPECT_EQ(serde_failure([&] { serde::agent_kind_visit_str(text); }),
                  std::string("unknown variant `") + text +
                      "`, expected one of `telegraf`, `elastic-agent`, `corvane-agent`, `vector`, `logstash`");
    }
}

TEST(U32FromNumber, TakesTheRangeOfU32) {
    EXPECT_EQ(serde::de_u32_from_number(json(0)), 0u);
    EXPECT_EQ(serde::de_u32_from_number(json::parse("4294967295")), 4294967295u);
    // A signed 64-bit source covers the other integer storage of the JSON library, which parses
    // non-negative literals as unsigned.
    EXPECT_EQ(serde::de_u32_from_number(json(std::int64_t{7})), 7u);

    struct Case {
        json number;
        const char* message;
    };
    // 4294967296 is 2^32, one past the range. A floating point number is refused by its type even
    // when it is whole, so 5.0 does not become 5.
    const Case cases[] = {
        {json::parse("4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {json::parse("18446744073709551615"), "invalid value: integer `18446744073709551615`, expected u32"},
        {json::parse("-1"), "invalid value: integer `-1`, expected u32"},
        {json::parse("-9223372036854775808"), "invalid value: integer `-9223372036854775808`, expected u32"},
        {json::parse("5.0"), "invalid type: floating point `5.0`, expected u32"},
        {json::parse("1.5"), "invalid type: floating point `1.5`, expected u32"},
        {json::parse("-0.0"), "invalid type: floating point `-0.0`, expected u32"},
    };
    for (const Case& c : cases) EXPECT_EQ(serde_failure([&] { serde::de_u32_from_number(c.number); }), c.message) << c.number;
}

TEST(OptString, NullIsAbsentAndOnlyStringsAreTexts) {
    EXPECT_EQ(serde::de_opt_string(json()), std::nullopt);
    EXPECT_EQ(serde::de_opt_string(json("")), std::optional<std::string>(""));
    EXPECT_EQ(serde::de_opt_string(json("a \"b\"")), std::optional<std::string>("a \"b\""));

    struct Case {
        json value;
        const char* message;
    };
    const Case cases[] = {
        {json(5), "invalid type: integer `5`, expected a string"},
        {json(true), "invalid type: boolean `true`, expected a string"},
        {json::array({"x"}), "invalid type: sequence, expected a string"},
        {json::object(), "invalid type: map, expected a string"},
    };
    for (const Case& c : cases) EXPECT_EQ(serde_failure([&] { serde::de_opt_string(c.value); }), c.message) << c.value;
}

}  // namespace
