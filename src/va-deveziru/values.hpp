#pragma once

// The word lists that options accept, and the defaults that are built from
// typed values. Every enumeration's words are its cv_core::Words, written
// once: the parser, help, messages and requests all read them from there.

#include <string>
#include <vector>

#include "cv-core/types.hpp"
#include "cv-core/words.hpp"
#include "va-deveziru/cli/model.hpp"

namespace va_deveziru {

enum class OutputFormat { Table, Json };
// The agent kinds of the core vocabulary, read by the parser by their position.
using AgentKind = cv_core::AgentKind::Value;
// The agent kinds that enrolment accepts; its own list, not a filter on AgentKind.
using EnrollAgent = cv_core::EnrollAgent::Value;
enum class ReviewDecision { Approve, Reject, Comment };

}  // namespace va_deveziru

template <>
struct cv_core::Words<va_deveziru::OutputFormat> {
    static constexpr std::array<std::string_view, 2> list{"table", "json"};
};
template <>
struct cv_core::Words<va_deveziru::ReviewDecision> {
    static constexpr std::array<std::string_view, 3> list{"approve", "reject", "comment"};
};

namespace va_deveziru {

using cv_core::from_word;
using cv_core::word;

// The parser that accepts exactly the words of E; read the value back with
// `Matches::one<E>`.
template <class E>
cli::ValueParser parser_of() {
    return cli::ValueParser::one_of(cv_core::word_list<E>());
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
