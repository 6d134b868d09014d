/*
 * Checks the kind types, which pair an enumeration with fixed texts, and the rules for names and
 * label values. Each kind lists its variants in an array called all, turns one into text with fmt,
 * and two of them are also read back with from_str. The tests tie array position, enumerator value
 * and text together, so adding or moving a variant means changing the lists here too. The name
 * rules are tried on both sides of each length limit.
 */
#include "cv-core/types.hpp"

#include "cv-core/error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

using cv_core::AgentKind;
using cv_core::EnrollAgent;
using cv_core::SpecKind;
namespace types = cv_core::types;

// Parses a text and formats the result again, so a good text comes back as itself and a bad one as
// the error message. Kind needs a static from_str whose result has fmt.
template <class Kind>
std::string read_kind(std::string_view text) {
    try {
        return std::string(Kind::from_str(text).fmt());
    } catch (const cv_core::Error& e) {
        return e.message();
    }
}

TEST(SpecKind, TextsInVariantOrder) {
    const char* texts[] = {"Layer",          "Route",    "Secret",    "Journey",  "RolloutPolicy",
                           "ApprovalPolicy", "Settings", "Placement", "Template", "Targets"};
    // Stops the test on a different count, since the loop uses the same index for the texts.
    ASSERT_EQ(SpecKind::all.size(), 10u);
    for (std::size_t i = 0; i < SpecKind::all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(SpecKind::all[i]), i);
        EXPECT_EQ(SpecKind(SpecKind::all[i]).fmt(), texts[i]);
        EXPECT_EQ(SpecKind::from_str(texts[i]), SpecKind::all[i]);
    }
}

// Matching ignores neither case nor spaces and takes no prefixes. The message repeats the input as
// given, so an empty text leaves it ending in a space.
TEST(SpecKind, FromStrMatchesExactly) {
    EXPECT_EQ(read_kind<SpecKind>("Layer"), "Layer");
    EXPECT_EQ(read_kind<SpecKind>("Targets"), "Targets");
    EXPECT_EQ(read_kind<SpecKind>("ApprovalPolicy"), "ApprovalPolicy");
    for (const char* bad : {"layer", "LAYER", "Approvalpolicy", " Layer", "Layer ", "Lay", ""}) {
        EXPECT_EQ(read_kind<SpecKind>(bad), std::string("unknown SpecKind ") + bad);
    }
}

TEST(AgentKind, TextsInVariantOrder) {
    const char* texts[] = {"telegraf", "elastic-agent", "corvane-agent", "vector", "logstash"};
    ASSERT_EQ(AgentKind::all.size(), 5u);
    for (std::size_t i = 0; i < AgentKind::all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(AgentKind::all[i]), i);
        EXPECT_EQ(AgentKind(AgentKind::all[i]).fmt(), texts[i]);
        // Reading back the formatted text must give the same variant, which also shows that no two
        // variants share a text.
        EXPECT_EQ(AgentKind::from_str(AgentKind(AgentKind::all[i]).fmt()), AgentKind::all[i]);
    }
}

TEST(AgentKind, FromStrMatchesExactly) {
    EXPECT_EQ(read_kind<AgentKind>("corvane-agent"), "corvane-agent");
    EXPECT_EQ(read_kind<AgentKind>("elastic-agent"), "elastic-agent");
    for (const char* bad : {"Telegraf", "elastic_agent", "elastic", "vector ", ""}) {
        EXPECT_EQ(read_kind<AgentKind>(bad), std::string("unknown AgentKind ") + bad);
    }
}

// The order differs from AgentKind, with corvane-agent last instead of third, so a position in one
// list must not be used in the other.
TEST(EnrollAgent, HasItsOwnOrderWithoutElasticAgent) {
    const char* texts[] = {"telegraf", "vector", "logstash", "corvane-agent"};
    ASSERT_EQ(EnrollAgent::all.size(), 4u);
    for (std::size_t i = 0; i < EnrollAgent::all.size(); ++i) EXPECT_EQ(EnrollAgent(EnrollAgent::all[i]).fmt(), texts[i]);
}

// Width and fill have no effect on a kind. A width set with setw lasts until an output resets it,
// so writing a kind must also clear it; otherwise the "|" that follows would be padded to 12.
TEST(Kinds, StreamTheTextWithoutPadding) {
    std::ostringstream out;
    out << std::setw(12) << std::setfill('*') << SpecKind(SpecKind::Route) << "|" << std::setw(12)
        << AgentKind(AgentKind::Vector) << "|" << EnrollAgent(EnrollAgent::CorvaneAgent);
    EXPECT_EQ(out.str(), "Route|vector|corvane-agent");
    // The format specifications must still be accepted, although they change nothing.
    EXPECT_EQ(fmt::format("{:>12}|{:*<9}|{}", SpecKind(SpecKind::Route), AgentKind(AgentKind::Vector),
                          EnrollAgent(EnrollAgent::CorvaneAgent)),
              "Route|vector|corvane-agent");
}

// A slug has 1 to 63 lowercase ASCII letters, digits or hyphens. It may end in a hyphen but not
// begin with one.
TEST(NameRules, Slug) {
    for (const std::string& ok : {std::string("a"), std::string(63, 'a'), std::string("abc-"), std::string("9-a--b"),
                                  std::string("0")}) {
        EXPECT_TRUE(types::is_slug(ok)) << ok;
    }
    for (const std::string& bad : {std::string(), std::string(64, 'a'), std::string("-abc"), std::string("Abc"),
                                   std::string("a_b"), std::string("a.b"), std::string("a b"), std::string("é")}) {
        EXPECT_FALSE(types::is_slug(bad)) << bad;
    }
}

TEST(NameRules, LabelValue) {
    // 256 times "é" is 512 bytes, yet it is allowed: the limit of 256 counts characters. One more
    // "a" makes 257 and is refused.
    std::string two_byte_256;
    for (int i = 0; i < 256; ++i) two_byte_256 += "é";
    for (const std::string& ok : {std::string(), std::string(256, 'a'), two_byte_256, std::string("\u00A0"),
                                  std::string("a b ü 漢"), std::string("\u00A0\u2028")}) {
        EXPECT_TRUE(types::is_label_value(ok)) << ok;
    }
    // Control characters are refused: those below the space, DEL, and U+0080 to U+009F. U+00A0 and
    // U+2028 are not among them and pass above. The NUL is built with a count, because a literal
    // would give the empty string, which is valid.
    for (const std::string& bad :
         {std::string(257, 'a'), two_byte_256 + "a", std::string("a\tb"), std::string("a\n"), std::string("\x7F"),
          std::string("\u0085"), std::string("\u009F"), std::string(1, '\0'), std::string("\x1F")}) {
        EXPECT_FALSE(types::is_label_value(bad)) << bad;
    }
}

// The rule depends on the kind. A Secret takes ASCII letters of either case, digits and
// underscores, while the kinds below take lowercase letters, digits, dots and hyphens and must
// begin and end with a letter or digit.
TEST(NameRules, ObjectNames) {
    for (const char* ok : {"Mail_Relay_2", "_x", "9", "_", "ABC"}) EXPECT_TRUE(types::is_valid_name(SpecKind::Secret, ok)) << ok;
    for (const char* bad : {"", "mail-relay", "a.b", "ü"}) EXPECT_FALSE(types::is_valid_name(SpecKind::Secret, bad)) << bad;

    // 1 + 251 + 1 gives 253 characters, the limit. Adding an "a" keeps the ending valid, so that
    // case fails on length alone.
    const std::string longest = "a" + std::string(251, '.') + "z";
    for (SpecKind::Value kind : {SpecKind::Layer, SpecKind::Template, SpecKind::Journey}) {
        for (const std::string& ok : {std::string("web.eu-1"), std::string("a"), std::string("9"), longest}) {
            EXPECT_TRUE(types::is_valid_name(kind, ok)) << ok;
        }
        for (const std::string& bad : {std::string(), longest + "a", std::string("Web"), std::string("web-"),
                                       std::string(".web"), std::string("web_1"), std::string("-web"), std::string("web.")}) {
            EXPECT_FALSE(types::is_valid_name(kind, bad)) << bad;
        }
    }
    // Confirms the sum above, so that a change to the literal can't quietly move the tested limit.
    EXPECT_EQ(longest.size(), 253u);
}

}  // namespace
