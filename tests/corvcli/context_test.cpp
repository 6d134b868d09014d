/*
 * Runs the context list and use commands against a config file in a temporary directory and
 * compares the exact text they print and store. Commands are built already parsed, so no argument
 * parsing takes part. A test writes the TOML first if it needs any, runs the command, then reads
 * the fake console's streams or the file itself. The console collects output across runs, so a
 * test that runs twice clears it in between.
 */
#include "corvcli/context.hpp"

#include <gtest/gtest.h>

#include "cv-core/error.hpp"
#include "fake_console.hpp"
#include "files.hpp"

namespace corvcli {
namespace {

using testing::FakeConsole;
using testing::run_with_contexts;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

va_deveziru::Command list_command() {
    return {va_deveziru::Command::Context{{va_deveziru::ContextCommand::List{}}}};
}
va_deveziru::Command use_command(std::string name) {
    return {va_deveziru::Command::Context{{va_deveziru::ContextCommand::Use{std::move(name)}}}};
}

class ContextCommand : public ::testing::Test {
protected:
    // Only the path is set here. No file exists until a test writes one, which is the state the
    // first list test depends on.
    ContextCommand() { env.config_path = dir / "corvcli/config.toml"; }

    // The tables are stored as gamma, alpha, beta, so alphabetical output shows sorting rather
    // than an echo of the file's order.
    void write_three_with_second_current() {
        write_text(env.config_path,
                   "current = \"beta\"\n"
                   "[contexts.gamma]\nserver = \"https://g\"\ntoken = \"cvk_g\"\n"
                   "[contexts.alpha]\nserver = \"https://a.example\"\ntoken = \"cvk_a\"\nca_cert = \"/ca.pem\"\n"
                   "[contexts.beta]\nserver = \"https://b\"\ntoken = \"cvk_b\"\n");
    }

    TempDir dir;
    ClientEnv env;
    FakeConsole fake;
};

TEST_F(ContextCommand, ListWithoutAFileShowsTheHeaderOrAnEmptyArray) {
    run_with_contexts(list_command(), fake.console, env, false);
    EXPECT_EQ(fake.out.str(), "CURRENT  NAME  SERVER\n");
    fake.out.clear();
    run_with_contexts(list_command(), fake.console, env, true);
    EXPECT_EQ(fake.out.str(), "[]\n");
    // Listing is read-only: finding no file must not create one.
    EXPECT_FALSE(std::filesystem::exists(env.config_path));
}

TEST_F(ContextCommand, ListMarksTheCurrentContextAndHidesSecrets) {
    write_three_with_second_current();
    run_with_contexts(list_command(), fake.console, env, false);
    EXPECT_EQ(fake.out.str(),
              "CURRENT  NAME   SERVER\n"
              "         alpha  https://a.example\n"
              "*        beta   https://b\n"
              "         gamma  https://g\n");
    fake.out.clear();
    run_with_contexts(list_command(), fake.console, env, true);
    EXPECT_EQ(fake.out.str(),
              "[\n"
              "  {\n    \"current\": false,\n    \"name\": \"alpha\",\n    \"server\": \"https://a.example\"\n  },\n"
              "  {\n    \"current\": true,\n    \"name\": \"beta\",\n    \"server\": \"https://b\"\n  },\n"
              "  {\n    \"current\": false,\n    \"name\": \"gamma\",\n    \"server\": \"https://g\"\n  }\n"
              "]\n");
    EXPECT_EQ(fake.err.str(), "");
}

TEST_F(ContextCommand, ListWithACurrentNamingNoContextMarksNothing) {
    write_text(env.config_path, "current = \"gone\"\n[contexts.a]\nserver = \"https://a\"\ntoken = \"t\"\n");
    run_with_contexts(list_command(), fake.console, env, false);
    EXPECT_EQ(fake.out.str(), "CURRENT  NAME  SERVER\n         a     https://a\n");
}

TEST_F(ContextCommand, UseRewritesTheFileAndDropsUnknownKeys) {
    write_three_with_second_current();
    // The extra table is valid TOML that the config does not know, so loading must accept it and
    // only the rewrite loses it.
    write_text(env.config_path, read_text(env.config_path) + "[extra]\nx = 1\n");
    // beta is current already, so the differences in the file come from the rewrite alone: sorted
    // tables, blank lines between them, no extra table.
    run_with_contexts(use_command("beta"), fake.console, env);
    EXPECT_EQ(fake.out.str(), "using context beta\n");
    EXPECT_EQ(read_text(env.config_path),
              "current = \"beta\"\n\n"
              "[contexts.alpha]\nserver = \"https://a.example\"\ntoken = \"cvk_a\"\nca_cert = \"/ca.pem\"\n\n"
              "[contexts.beta]\nserver = \"https://b\"\ntoken = \"cvk_b\"\n\n"
              "[contexts.gamma]\nserver = \"https://g\"\ntoken = \"cvk_g\"\n");
    fake.out.clear();
    run_with_contexts(use_command("gamma"), fake.console, env);
    EXPECT_EQ(config::load(env.config_path).current, "gamma");
}

TEST_F(ContextCommand, UseOfAMissingNameLeavesTheFileAlone) {
    write_three_with_second_current();
    const std::string before = read_text(env.config_path);
    try {
        run_with_contexts(use_command("missing"), fake.console, env);
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // cannot swallow it.
        FAIL();
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "no context missing");
    }
    EXPECT_EQ(read_text(env.config_path), before);
    EXPECT_EQ(fake.out.str(), "");
}

TEST_F(ContextCommand, AMalformedFileNamesItself) {
    // The missing token breaks the load itself, so even a list, which shows no token, fails.
    write_text(env.config_path, "[contexts.a]\nserver = \"s\"\n");
    try {
        run_with_contexts(list_command(), fake.console, env, false);
        FAIL();
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "reading " + env.config_path.string() + ": contexts.a: missing field `token`");
    }
}

TEST_F(ContextCommand, AFailedWriteIsAnError) {
    testing::BrokenWriter broken;
    // The console is the fake one with its output writer swapped. No config file exists, yet the
    // table header must still be written, so the throw comes from the output.
    Console console{fake.console.cwd, fake.input, broken, fake.err, false, nullptr};
    EXPECT_THROW(run_with_contexts(list_command(), console, env, false), cv_core::Error);
}

}  // namespace
}  // namespace corvcli
