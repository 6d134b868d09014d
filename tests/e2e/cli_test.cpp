// The command line as a user meets it: the built program, its streams and its exit status.
#include <gtest/gtest.h>

#include "../support/fake_server.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

// Each test runs the built program with a temporary home of its own. `home` must stay above `env`,
// since members are initialized in declaration order and program_env() takes the directory.
class CommandLine : public ::testing::Test {
protected:
    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
};

TEST_F(CommandLine, RefusalsExitTwoAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // Subcommands match whole and by case, so neither `Hosts` nor the prefix `ho` stands for
    // `hosts`.
    const Case cases[] = {
        {{"-o", "yaml", "hosts"}, "error: invalid value \"yaml\" for --output <OUTPUT>; possible values: table, json"},
        {{"--no-wait=true", "hosts"}, "error: unexpected value \"true\" for --no-wait; the flag takes no value"},
        {{"Hosts"}, "error: unrecognized subcommand \"Hosts\""},
        {{"ho"}, "error: unrecognized subcommand \"ho\""},
        {{"login"}, "error: the following required argument was not provided: --server <SERVER>"},
    };
    for (const auto& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.first_line;
        EXPECT_EQ(r.out, "");
        // Only the first line of stderr is compared, and what follows it is left open. Without a
        // newline find() gives npos, and substr() then takes the whole text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    }
}

TEST_F(CommandLine, HelpSubcommandMatchesTheHelpOption) {
    Result by_command = run({"help", "hosts"});
    Result by_option = run({"hosts", "--help"});
    EXPECT_EQ(by_command.status, 0);
    EXPECT_EQ(by_option.status, 0);
    EXPECT_EQ(by_command.out, by_option.out);
    EXPECT_NE(by_option.out.find("Usage: corvcli hosts [OPTIONS]"), std::string::npos);
}

// Without a contexts file, the context a command asks for shows in the error.
TEST_F(CommandLine, ContextOptionWinsOverTheEnvironment) {
    env["CORVCLI_CONTEXT"] = "staging";
    Result r = run({"hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no context staging\n");
    // CORVCLI_CONTEXT still holds `staging` here, so an error that names `prod` shows the option
    // was the one taken.
    r = run({"--context", "prod", "hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no context prod\n");
}

}  // namespace
}  // namespace corvcli::e2e
