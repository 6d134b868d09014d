#pragma once

// The word lists that options accept, and the defaults that are built from
// typed values. Each enumeration's values are declared in the order of its
// words, so a parsed word's place in the list is the enumeration value.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/types.hpp"
#include "va-deveziru/cli/model.hpp"

namespace va_deveziru {

enum class OutputFormat { Table, Json };
// The agent kinds of the core vocabulary, read by the parser by their position.
using AgentKind = cv_core::AgentKind::Value;
// The agent kinds that enrolment accepts; its own list, not a filter on AgentKind.
using EnrollAgent = cv_core::EnrollAgent::Value;
enum class ReviewDecision { Approve, Reject, Comment };

// The words of an enumeration, in the order of its values.
template <class E>
struct Words;
template <>
struct Words<OutputFormat> {
    static constexpr std::array<std::string_view, 2> list{"table", "json"};
};
template <>
struct Words<AgentKind> {
    static constexpr std::array<std::string_view, 5> list{"telegraf", "elastic-agent", "corvane-agent", "vector",
                                                          "logstash"};
};
template <>
struct Words<EnrollAgent> {
    static constexpr std::array<std::string_view, 4> list{"telegraf", "vector", "logstash", "corvane-agent"};
};
template <>
struct Words<ReviewDecision> {
    static constexpr std::array<std::string_view, 3> list{"approve", "reject", "comment"};
};

// The word of a value; also its text wherever the program prints or sends it.
template <class E>
constexpr std::string_view word(E value) {
    return Words<E>::list[static_cast<std::size_t>(value)];
}

// The value whose word equals `text` exactly, or nothing.
template <class E>
std::optional<E> from_word(std::string_view text) {
    for (std::size_t i = 0; i < Words<E>::list.size(); ++i)
        if (Words<E>::list[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// The words of all values, in order, as owned texts.
template <class E>
std::vector<std::string> value_names() {
    return {Words<E>::list.begin(), Words<E>::list.end()};
}

// The parser that accepts exactly the words of E; read the value back with
// `Matches::one<E>`.
template <class E>
cli::ValueParser parser_of() {
    return cli::ValueParser::one_of(value_names<E>());
}

std::vector<std::string> output_format_value_names();
std::vector<std::string> agent_kind_value_names();
std::vector<std::string> enroll_agent_value_names();
std::vector<std::string> review_decision_value_names();

// The words an argument's values are limited to, in order; empty when any
// value of its type is accepted (or it takes no value).
std::vector<std::string> possible_value_names(const cli::Arg& arg);

// Default texts, built once from typed values and kept for the process.
const std::string& default_precedence_text();   // "400"
const std::string& default_catalog_kind_text();  // "telegraf"
const std::string& default_output_text();        // "table"
const std::string& default_log_limit_text();     // "20"

}  // namespace va_deveziru
