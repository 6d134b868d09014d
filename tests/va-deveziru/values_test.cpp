/*
 * Checks how enumeration values and their command-line words map to each other, from the word
 * lists through lookup and parsing to the finished argument definitions. The lists fix an order,
 * the parsers report a position in that order, and a refused word is answered with the same words
 * in the same order. Reordering or renaming a word therefore breaks several tests at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {
namespace {

using Names = std::vector<std::string>;

TEST(Values, WordListsInOrder) {
    EXPECT_EQ(output_format_value_names(), (Names{"table", "json"}));
    // The agent lists differ in content and order: corvane-agent is at position 2 here but at 3 in
    // the enroll list, so an index from one must not be used with the other.
    EXPECT_EQ(agent_kind_value_names(), (Names{"telegraf", "elastic-agent", "corvane-agent", "vector", "logstash"}));
    EXPECT_EQ(enroll_agent_value_names(), (Names{"telegraf", "vector", "logstash", "corvane-agent"}));
    EXPECT_EQ(review_decision_value_names(), (Names{"approve", "reject", "comment"}));
}

TEST(Values, WordsRoundTripAndMatchExactly) {
    EXPECT_EQ(word(AgentKind::ElasticAgent), "elastic-agent");
    EXPECT_EQ(word(EnrollAgent::CorvaneAgent), "corvane-agent");
    EXPECT_EQ(word(ReviewDecision::Comment), "comment");
    EXPECT_EQ(from_word<AgentKind>("logstash"), AgentKind::Logstash);
    EXPECT_EQ(from_word<EnrollAgent>("logstash"), EnrollAgent::Logstash);
    // Lookup is per enumeration: elastic-agent is a valid agent kind, yet it is no enroll agent.
    EXPECT_EQ(from_word<EnrollAgent>("elastic-agent"), std::nullopt);
    // Matching folds no case, accepts no longer form and trims no trailing space, as this and the
    // next two lines show.
    EXPECT_EQ(from_word<ReviewDecision>("Approve"), std::nullopt);
    EXPECT_EQ(from_word<ReviewDecision>("approved"), std::nullopt);
    EXPECT_EQ(from_word<OutputFormat>("json "), std::nullopt);
}

TEST(Values, ParsersGiveTheEnumerationValueOrListTheWords) {
    struct Case {
        cli::ValueParser parser;
        std::string text;
        // Position of the word in its enumeration's list; nullopt marks a text that must be
        // refused, and only then is `why` compared.
        std::optional<std::size_t> index;
        std::string why;
    };
    const std::vector<Case> cases = {
        {parser_of<AgentKind>(), "elastic-agent", 1, ""},
        {parser_of<EnrollAgent>(), "elastic-agent", std::nullopt,
         "possible values: telegraf, vector, logstash, corvane-agent"},
        {parser_of<EnrollAgent>(), "corvane-agent", 3, ""},
        {parser_of<ReviewDecision>(), "Approve", std::nullopt, "possible values: approve, reject, comment"},
        {parser_of<ReviewDecision>(), "reject", 1, ""},
        {parser_of<AgentKind>(), "Telegraf", std::nullopt,
         "possible values: telegraf, elastic-agent, corvane-agent, vector, logstash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        std::optional<cli::Value> v = c.parser.parse(c.text, why);
        if (c.index) {
            // This has to be an ASSERT, because the next line dereferences the value.
            ASSERT_TRUE(v);
            EXPECT_EQ(std::get<cli::Choice>(*v), (cli::Choice{*c.index, c.text}));
        } else {
            EXPECT_FALSE(v);
            EXPECT_EQ(why, c.why);
        }
    }
}

TEST(Values, DefaultTextsAreBuiltOnce) {
    EXPECT_EQ(default_precedence_text(), "400");
    EXPECT_EQ(default_catalog_kind_text(), "telegraf");
    EXPECT_EQ(default_output_text(), "table");
    EXPECT_EQ(default_log_limit_text(), "20");
    // Equal addresses show that both calls hand out one stored string and not a fresh copy with
    // equal text.
    EXPECT_EQ(&default_precedence_text(), &default_precedence_text());
    EXPECT_EQ(&default_output_text(), &default_output_text());
}

TEST(Values, PossibleValueNamesOfBuiltArguments) {
    // Building the definitions twice (a parse, then the registry) yields the same texts.
    for (int round = 0; round < 2; ++round) {
        cli::CommandDef root = root_command();
        const cli::Arg* output = root.find_arg("output");
        // The checks below dereference the pointer, so a missing argument has to end the test
        // here.
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(possible_value_names(*output), (Names{"table", "json"}));
        EXPECT_EQ(output->default_text, "table");
        // A flag offers no possible values although it has the default text "false", so an empty
        // list does not mean an empty default.
        EXPECT_TRUE(possible_value_names(*root.find_arg("no_wait")).empty());
        EXPECT_EQ(root.find_arg("no_wait")->default_text, "false");
        EXPECT_TRUE(possible_value_names(*root.find_arg("context")).empty());
    }
}

}  // namespace
}  // namespace va_deveziru
