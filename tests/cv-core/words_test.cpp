#include "cv-core/words.hpp"

#include <gtest/gtest.h>

#include <set>

#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"

namespace {

enum class Tide { Low, High };
// Lists out of step with their enumerations: a value without its word, and
// a word without its value.
enum class Moon { New, Full, Half };
enum Season : unsigned char { Spring, Summer };

}  // namespace

template <>
struct cv_core::Words<Tide> {
    static constexpr std::array<std::string_view, 2> list{"low", "high"};
};
template <>
struct cv_core::Words<Moon> {
    static constexpr std::array<std::string_view, 2> list{"new", "full"};
};
template <>
struct cv_core::Words<Season> {
    static constexpr std::array<std::string_view, 3> list{"spring", "summer", "autumn"};
};

namespace {

using cv_core::from_word;
using cv_core::word;

TEST(Words, MapBothWaysByExactText) {
    static_assert(word(Tide::High) == "high");
    static_assert(from_word<Tide>("low") == Tide::Low);
    EXPECT_EQ(from_word<Tide>("High"), std::nullopt);
    EXPECT_EQ(from_word<Tide>("low "), std::nullopt);
    EXPECT_EQ(from_word<Tide>(""), std::nullopt);
    EXPECT_EQ(cv_core::word_list<Tide>(), (std::vector<std::string>{"low", "high"}));
    static_assert(!cv_core::Worded<int>);
}

// `word`, `words` and `from_word` refuse to compile for these two.
TEST(Words, ListsMustCoverTheirEnumeration) {
    static_assert(cv_core::detail::covers<Tide>);
    static_assert(cv_core::detail::covers<cv_core::selector::SelectorOperator>);
    static_assert(!cv_core::detail::covers<Moon>);
    static_assert(!cv_core::detail::covers<Season>);
}

// A list that falls out of step with its enumeration (a word missing, so the
// last slot is empty, or one written twice) reads back as the wrong value.
template <cv_core::Worded E>
void expect_one_word_a_value(std::size_t values) {
    const auto list = cv_core::words<E>();
    EXPECT_EQ(list.size(), values);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const E value = static_cast<E>(i);
        EXPECT_FALSE(word(value).empty()) << i;
        EXPECT_TRUE(seen.insert(word(value)).second) << word(value);
        EXPECT_EQ(from_word<E>(word(value)), value) << word(value);
    }
}

TEST(Words, CoreVocabulariesHaveOneWordAValue) {
    expect_one_word_a_value<cv_core::SpecKind::Value>(cv_core::SpecKind::all.size());
    expect_one_word_a_value<cv_core::AgentKind::Value>(cv_core::AgentKind::all.size());
    expect_one_word_a_value<cv_core::EnrollAgent::Value>(cv_core::EnrollAgent::all.size());
    expect_one_word_a_value<cv_core::selector::SelectorOperator>(8);
}

}  // namespace
