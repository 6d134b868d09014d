#pragma once

// Reading a command line into a top-level command for the tests of one
// command group, and a terminal that records what prompts do to it.

#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/args/root.hpp"
#include "va-deveziru/output/terminal.hpp"

namespace va_deveziru::testing {

// The parse of `args` (after the program name), or the parser's message.
inline std::variant<Command, cli::ParseError> parse_args(std::vector<std::string> args) {
    CliOutcome outcome = parse_cli(args, cli::no_env());
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) return *error;
    return std::get<Cli>(std::move(outcome)).command;
}

// The group's enumeration that `args` become (V is the top-level variant,
// whose `command` member is read); throws when the parser refuses them.
template <class V>
auto parsed(std::vector<std::string> args) {
    auto outcome = parse_args(std::move(args));
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) throw std::runtime_error("refused: " + error->text);
    return std::get<V>(std::get<Command>(outcome).value).command;
}

// The parser's refusal of `args`: its kind and one-line message.
inline cli::ParseError refusal(std::vector<std::string> args) {
    auto outcome = parse_args(std::move(args));
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) return *error;
    throw std::runtime_error("accepted");
}

class RecordingTerminal final : public io::Terminal {
public:
    void echo_off() override { calls.push_back("off"); }
    void restore() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};

}  // namespace va_deveziru::testing
