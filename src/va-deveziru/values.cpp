/*
 * Supplies the word lists and default texts of options. The lists are made anew from the
 * vocabulary on a call, while the default texts are statics handed out by reference.
 */
#include "va-deveziru/values.hpp"

namespace va_deveziru {

std::vector<std::string> output_format_value_names() { return cv_core::word_list<OutputFormat>(); }
std::vector<std::string> agent_kind_value_names() { return cv_core::word_list<AgentKind>(); }
std::vector<std::string> enroll_agent_value_names() { return cv_core::word_list<EnrollAgent>(); }
std::vector<std::string> review_decision_value_names() { return cv_core::word_list<ReviewDecision>(); }

std::vector<std::string> possible_value_names(const cli::Arg& arg) {
    // Tested first, so an argument without a value yields an empty list whatever its parser holds.
    if (!arg.takes_value()) return {};
    return arg.parser.words();
}

// Function-local statics: built on first use, once, even when two threads
// build the command definitions at the same time.
const std::string& default_precedence_text() {
    static const std::string text = std::to_string(400);
    return text;
}

const std::string& default_catalog_kind_text() {
    // Taken from the enumeration's own word, so renaming the word in the vocabulary changes the
    // default with it.
    static const std::string text(word(AgentKind::Telegraf));
    return text;
}

const std::string& default_output_text() {
    static const std::string text(word(OutputFormat::Table));
    return text;
}

const std::string& default_log_limit_text() {
    static const std::string text = std::to_string(20);
    return text;
}

}  // namespace va_deveziru
