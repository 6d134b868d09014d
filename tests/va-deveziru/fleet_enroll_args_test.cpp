// The arguments of `agent enroll`, parsed under a stand-in `enroll` command.

#include "va-deveziru/args/fleet_enroll.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace va_deveziru {
namespace {

using Kind = cli::ParseError::Kind;
using Vars = std::map<std::string, std::string>;

// The record's arguments have to be defined before `enroll` is moved into the root. As a
// subcommand is required, parse() puts the word "enroll" in front of each line.
cli::CommandDef root_with_enroll() {
    cli::CommandDef root("corvcli", "");
    cli::CommandDef enroll("enroll", "Enroll this machine and write the env file");
    cli::define_record<EnrollArgs>(enroll);
    root.add(std::move(enroll));
    root.require_subcommand();
    return root;
}

// The returned lookup owns its map, so it may outlive this call. A name not in the map gives
// nullopt, which differs from a variable set to an empty text.
cli::EnvLookup env_of(Vars vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

cli::Outcome parse(std::vector<std::string> words, Vars vars = {}) {
    words.insert(words.begin(), "enroll");
    return cli::parse(root_with_enroll(), words, env_of(std::move(vars)));
}

// Reads the record from the subcommand's matches, since the arguments belong to `enroll` and not
// to the root. A refusal throws with the parser's text.
EnrollArgs ok(std::vector<std::string> words, Vars vars = {}) {
    cli::Outcome o = parse(std::move(words), std::move(vars));
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error(e->text);
    return cli::read_record<EnrollArgs>(*std::get<cli::Matches>(o).subcommand());
}

// The mirror of ok(): an accepted line throws, so a test cannot go on with an error that never
// came.
cli::ParseError refused(std::vector<std::string> words, Vars vars = {}) {
    cli::Outcome o = parse(std::move(words), std::move(vars));
    if (!std::holds_alternative<cli::ParseError>(o)) throw std::runtime_error("accepted");
    return std::get<cli::ParseError>(o);
}

TEST(EnrollArgs, DefaultsAndValuesFromTheEnvironment) {
    // The variable satisfies the required token, so a line with just the agent's name is complete.
    const EnrollArgs a = ok({"vector"}, {{"CORVANE_ENROLLMENT_TOKEN", "cve_env"}});
    EXPECT_EQ(a.agent, EnrollAgent::Vector);
    EXPECT_EQ(a.token, "cve_env");
    EXPECT_EQ(a.root, std::filesystem::path("/"));
    EXPECT_FALSE(a.reuse);
    EXPECT_FALSE(a.cert || a.key || a.out || a.ca_file || a.hostname || a.agent_url);
    EXPECT_EQ(ok({"vector", "--token", "t"}, {{"CORVCLI_AGENT_URL", "https://l"}}).agent_url, "https://l");

    // Words on the command line win over both variables: the token is "cli", not "env". The
    // agent's name may stand between options, and --hostname with an empty text is a set value,
    // not an unset one.
    const EnrollArgs b = ok({"--token", "cli", "corvane-agent", "--agent-url", "https://x/", "--root", "r", "--out",
                             "o", "--reuse", "--cert", "c", "--key", "k", "--ca-file", "ca", "--hostname", ""},
                            {{"CORVANE_ENROLLMENT_TOKEN", "env"}, {"CORVCLI_AGENT_URL", "https://l"}});
    EXPECT_EQ(b.agent, EnrollAgent::CorvaneAgent);
    EXPECT_EQ(b.token, "cli");
    EXPECT_EQ(b.agent_url, "https://x/");
    EXPECT_EQ(b.root, std::filesystem::path("r"));
    EXPECT_EQ(b.out, std::filesystem::path("o"));
    EXPECT_TRUE(b.reuse);
    EXPECT_EQ(b.cert, std::filesystem::path("c"));
    EXPECT_EQ(b.key, std::filesystem::path("k"));
    EXPECT_EQ(b.ca_file, "ca");
    EXPECT_EQ(b.hostname, "");
}

TEST(EnrollArgs, RefusalsOfTheParser) {
    EXPECT_EQ(refused({"elastic-agent", "--token", "t"}).kind, Kind::InvalidValue);
    EXPECT_NE(refused({"elastic-agent", "--token", "t"}).message.find("telegraf, vector, logstash, corvane-agent"),
              std::string::npos);
    // The token is missing here, the agent's name in the next line.
    EXPECT_EQ(refused({"telegraf"}).kind, Kind::MissingRequired);
    EXPECT_EQ(refused({"--token", "t"}).kind, Kind::MissingRequired);
    // --cert and --key each need the other. --reuse also needs company: it fails here but is
    // accepted with the full set of options above.
    EXPECT_EQ(refused({"telegraf", "--token", "t", "--cert", "c"}).kind, Kind::MissingDependency);
    EXPECT_EQ(refused({"telegraf", "--token", "t", "--key", "k"}).kind, Kind::MissingDependency);
    EXPECT_EQ(refused({"telegraf", "--token", "t", "--reuse"}).kind, Kind::MissingDependency);
    EXPECT_EQ(refused({"telegraf", "--token", "t", "--out", "a", "--out", "b"}).kind, Kind::RepeatedArgument);
    EXPECT_EQ(refused({"telegraf", "vector", "--token", "t"}).kind, Kind::UnknownArgument);
    // The byte 0xff never occurs in UTF-8, so the value is no valid text.
    EXPECT_EQ(refused({"telegraf", "--token", "t", "--ca-file", "\xff"}).kind, Kind::InvalidValue);
}

TEST(EnrollArgs, ParserErrorsNeverQuoteTheToken) {
    // Each row fails in another way: bytes that are not UTF-8, a value starting with a dash, a
    // repeated option. The search is for "secret", the token's tail, so quoting just that part
    // would fail the test too.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"telegraf", "--token", "cve_\xffsecret"},
             {"telegraf", "--token", "-cve_secret"},
             {"telegraf", "--token", "cve_secret", "--token", "cve_secret"},
         }) {
        const cli::ParseError e = refused(words);
        EXPECT_EQ(e.text.find("secret"), std::string::npos) << e.text;
    }
    const cli::ParseError e = refused({"telegraf"}, {{"CORVANE_ENROLLMENT_TOKEN", "cve_\xffsecret"}});
    EXPECT_EQ(e.text.find("secret"), std::string::npos) << e.text;
}

TEST(EnrollArgs, HelpNamesTheTokenVariableButNeverItsValue) {
    // Both variables are set in the lookup. The help shows the listener's URL with its value, but
    // the token's variable by name alone.
    const std::string help = cli::help_text(root_with_enroll(), std::vector<std::string>{"enroll"},
                                            env_of({{"CORVANE_ENROLLMENT_TOKEN", "cve_secret"},
                                                    {"CORVCLI_AGENT_URL", "https://listener:8444"}}));
    EXPECT_NE(help.find("Enrollment token (cve_\u2026)"), std::string::npos) << help;
    EXPECT_NE(help.find("CORVANE_ENROLLMENT_TOKEN"), std::string::npos) << help;
    EXPECT_EQ(help.find("cve_secret"), std::string::npos) << help;
    EXPECT_NE(help.find("CORVCLI_AGENT_URL=https://listener:8444"), std::string::npos) << help;
    EXPECT_NE(help.find("[default: /]"), std::string::npos) << help;
}

}  // namespace
}  // namespace va_deveziru
