// A mistyped command or option name: the refusal names the nearest known one
// on the line after the error, when one is near enough to be a slip.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "va-deveziru/cli/root.hpp"

namespace va_deveziru::cli_suggest {
namespace {

using Kind = cli::ParseError::Kind;

cli::ParseError refusal_of(const std::vector<std::string>& args) {
    CliOutcome o = parse_cli(args, cli::no_env(), "1.0.0-rc.5 (0123abcd)");
    if (!std::holds_alternative<cli::ParseError>(o)) throw std::runtime_error("accepted");
    return std::get<cli::ParseError>(o);
}

TEST(CliSuggestions, RefusalsNameTheNearestKnownName) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::string first_line;
        std::string suggestion;  // the line after the error; empty: none
    };
    const Case cases[] = {
        {{"stauts"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"stauts\"", "status"},
        {{"changeset", "sumbit"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"sumbit\"", "submit"},
        {{"hosts", "--sleector", "env=prod"}, Kind::UnknownArgument, "error: unexpected argument \"--sleector\" found",
         "--selector"},
        // A value attached with "=" is not part of the name.
        {{"hosts", "--sleector=env=prod"}, Kind::UnknownArgument,
         "error: unexpected argument \"--sleector=env=prod\" found", "--selector"},
        // Names match exactly, so a slip of case is refused, and helped.
        {{"Hosts"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"Hosts\"", "hosts"},
        {{"rollout", "hlep"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"hlep\"", "help"},
        {{"help", "rolout"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"rolout\"", "rollout"},
        {{"hosts", "--outptu", "json"}, Kind::UnknownArgument, "error: unexpected argument \"--outptu\" found",
         "--output"},
        {{"--verison"}, Kind::UnknownArgument, "error: unexpected argument \"--verison\" found", "--version"},
        // Nothing near enough: no guess.
        {{"frobnicate"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"frobnicate\"", ""},
        {{"ho"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"ho\"", ""},
        {{"changeset", "x"}, Kind::UnrecognizedSubcommand, "error: unrecognized subcommand \"x\"", ""},
        {{"hosts", "--bogus"}, Kind::UnknownArgument, "error: unexpected argument \"--bogus\" found", ""},
        {{"hosts", "--version"}, Kind::UnknownArgument, "error: unexpected argument \"--version\" found", ""},
        {{"hosts", "-x"}, Kind::UnknownArgument, "error: unexpected argument \"-x\" found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        const cli::ParseError e = refusal_of(c.args);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.exit_code, 2);
        EXPECT_EQ("error: " + e.message, c.first_line);
        std::string expected = c.first_line + "\n";
        if (!c.suggestion.empty()) expected += "did you mean \"" + c.suggestion + "\"?\n";
        EXPECT_EQ(e.text.substr(0, e.text.find("\nUsage: ")), expected);
    }
}

// A word refused although it is a known name (where that name is not taken)
// is not offered back to the user as its own correction.
TEST(CliSuggestions, TheWordRefusedIsNeverItsOwnSuggestion) {
    const std::vector<std::vector<std::string>> cases = {
        {"help", "help"},
        {"help", "rollout", "help"},
        {"rollout", "help", "help"},
        {"help", "help", "hosts"},
        {"hosts", "help"},
        {"changeset", "list", "help"},
        {"hosts", "--help=yes"},
    };
    for (const std::vector<std::string>& args : cases) {
        const cli::ParseError e = refusal_of(args);
        EXPECT_EQ(e.text.find("did you mean"), std::string::npos) << args.back() << ": " << e.text;
    }
}

TEST(CliSuggestions, TheSuggestionSitsBetweenTheErrorAndTheUsage) {
    EXPECT_EQ(refusal_of({"changeset", "sumbit"}).text,
              "error: unrecognized subcommand \"sumbit\"\n"
              "did you mean \"submit\"?\n"
              "\n"
              "Usage: corvcli changeset [OPTIONS] <COMMAND>\n"
              "\n"
              "For more information, try 'corvcli changeset --help'.\n");
}

}  // namespace
}  // namespace va_deveziru::cli_suggest
