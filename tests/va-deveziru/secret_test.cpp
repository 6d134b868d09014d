// The `secret` commands: their command line, handlers and views over an
// in-memory API.

#include "va-deveziru/cmds/secret.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "group_testing.hpp"
#include "va-deveziru/cmds/command_env.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using cv_test::json_reply;
using nlohmann::json;
using Kind = cli::ParseError::Kind;
using S = SecretCommand;

// Puts the word "secret" in front, so callers list only the subcommand and what follows it, and
// returns the parsed command for std::get to open. Lines the parser refuses go through
// testing::refusal instead.
S secret_of(std::vector<std::string> args) {
    args.insert(args.begin(), "secret");
    return testing::parsed<Command::Secret>(std::move(args));
}

TEST(SecretLine, ReadsEachSubcommand) {
    auto list = std::get<S::List>(secret_of({"list", "--unset", "--owner", "ops"}).value);
    EXPECT_EQ(list.owner, "ops");
    EXPECT_TRUE(list.unset);
    auto bare = std::get<S::List>(secret_of({"list"}).value);
    EXPECT_EQ(bare.owner, std::nullopt);
    EXPECT_FALSE(bare.unset);

    auto set = std::get<S::Set>(secret_of({"set", "smtp", "-m", "rotate"}).value);
    EXPECT_EQ(set.name, "smtp");
    EXPECT_EQ(set.message, "rotate");
    EXPECT_EQ(set.from_file, std::nullopt);
    EXPECT_EQ(std::get<S::Set>(secret_of({"set", "smtp", "--message", "rotate"}).value).message, "rotate");

    // The largest signed 64-bit number, 2^63 - 1, is still accepted. The version is held as text,
    // which is why 007 on the next line keeps its zeros.
    auto disable = std::get<S::Disable>(secret_of({"disable", "smtp", "9223372036854775807"}).value);
    EXPECT_EQ(disable.version, "9223372036854775807");
    EXPECT_EQ(std::get<S::Disable>(secret_of({"disable", "smtp", "007"}).value).version, "007");
    EXPECT_EQ(std::get<S::Deliveries>(secret_of({"deliveries", "smtp"}).value).name, "smtp");
}

TEST(SecretLine, RefusesWhatTheParserCatches) {
    // Each line is written out with its leading "secret", because it goes straight to
    // testing::refusal and not through secret_of. The number ending in 808 is one above the
    // largest signed 64-bit value, so it is refused just like the word "three".
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases = {
        {{"secret"}, Kind::HelpForMissingCommand},
        {{"secret", "disable", "smtp"}, Kind::MissingRequired},
        {{"secret", "disable", "smtp", "three"}, Kind::InvalidValue},
        {{"secret", "disable", "smtp", "1.5"}, Kind::InvalidValue},
        {{"secret", "disable", "smtp", "9223372036854775808"}, Kind::InvalidValue},
        {{"secret", "show"}, Kind::MissingRequired},
        {{"secret", "show", "a", "b"}, Kind::UnknownArgument},
        {{"secret", "list", "--owner", "a", "--owner", "b"}, Kind::RepeatedArgument},
    };
    for (const auto& [args, kind] : cases) {
        const cli::ParseError error = testing::refusal(args);
        EXPECT_EQ(error.kind, kind) << args.back() << ": " << error.text;
        // The exit code is 2 for every kind here, including the bare "secret" that asks for help.
        EXPECT_EQ(error.exit_code, 2);
    }
}

// GoogleTest builds a new fixture for each TEST_F, so routes, recorded bodies and output do not
// carry over between tests. A test that runs several commands has to reset what it compares.
class Secrets : public testing::CommandFixture, public ::testing::Test {
protected:
    // Records the body of every POST under the secret "smtp".
    void serve_versions(json reply) {
        // The star has to cover several path segments, since the tests reach this one route with
        // both smtp/versions and smtp/versions/3/disable. The reply is captured by value because
        // the handler runs after serve_versions has returned. A body that is not JSON makes the
        // parse throw.
        routes.on(Method::Post, "/api/v1/secrets/*", [this, reply](const cv_test::Call& call) {
            bodies.push_back(json::parse(*call.request.body));
            return json_reply(reply);
        });
    }

    output::ExitStatus run(S command, bool json_mode = false) { return rows::run(std::move(command), env(json_mode)); }

    S set_from_stdin(std::string text) {
        // Replacing the text does not reset the stream's state. Without clear(), an end-of-file
        // flag left by an earlier read would make the next read fail at once.
        input.str(std::move(text));
        input.clear();
        // The fields are name, file and message. With no file given, the handler takes the value
        // from the input stream filled above.
        return S{S::Set{"smtp", std::nullopt, std::nullopt}};
    }

    // Parsed request bodies in order of arrival.
    std::vector<json> bodies;
    cv_test::TempDir dir;
};

TEST_F(Secrets, ListSendsOwnerBeforeUnsetAndPrintsTheTable) {
    routes.on(Method::Get, "/api/v1/secrets", [](const cv_test::Call&) {
        // The extra braces around the item make a list holding one object. Here agents is a plain
        // count and is printed as 3, while the show reply below carries a list of names.
        return json_reply({{"items",
                            {{{"name", "smtp"}, {"owner", "ops"}, {"current_version", 4}, {"min_assurance", "high"},
                              {"referenced_by", {{"spec_objects", {"layers/a.toml", "layers/b.toml"}}, {"agents", 3}}}}}}});
    });
    EXPECT_EQ(run(S{S::List{"ops", true}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/secrets?owner=ops&unset=true"}));
    EXPECT_EQ(out.str(),
              "NAME  OWNER  CURRENT  MIN ASSURANCE  SPEC REFS                    AGENTS\n"
              "smtp  ops    4        high           layers/a.toml,layers/b.toml  3\n");
}

TEST_F(Secrets, ShowPrintsTheBlockAndTheVersions) {
    routes.on(Method::Get, "/api/v1/secrets/a/b", [](const cv_test::Call&) {
        // The reply has no description or min_assurance, and both print as a dash, as does the
        // empty spec_objects list. That list is spelled json::array() because bare braces would
        // give null. The creation time loses its fraction: 10:00:00.123Z is shown as 10:00:00Z.
        return json_reply({{"name", "a/b"},
                           {"owner", "ops"},
                           {"grant", {{"team", "web"}}},
                           {"current_version", 2},
                           {"referenced_by", {{"spec_objects", json::array()}, {"agents", {"a1", "a2", "a3"}}}},
                           {"versions", {{{"version", 2}, {"state", "active"}, {"created_by", "ada"},
                                          {"created_at", "2026-03-01T10:00:00.123Z"}, {"comment", "rotate"}}}}});
    });
    EXPECT_EQ(run(S{S::Show{"a/b"}}), 0);
    // Routes match the decoded path; the name went out as one segment.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/secrets/a%2Fb"}));
    EXPECT_EQ(out.str(),
              "name:            a/b\n"
              "owner:           ops\n"
              "description:     -\n"
              "min assurance:   -\n"
              "grant:           team=web\n"
              "current version: 2\n"
              "referenced by:   -\n"
              "agents:          a1,a2,a3\n"
              "\n"
              "VERSION  STATE   BY   AT                    COMMENT\n"
              "2        active  ada  2026-03-01T10:00:00Z  rotate\n");
}

TEST_F(Secrets, SetFromAFileSendsItsTextUnchanged) {
    serve_versions({{"version", 4}});
    dir.write("v.txt", "s3cr3t\n");
    EXPECT_EQ(run(S{S::Set{"smtp", dir / "v.txt", "rotate"}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/secrets/smtp/versions"}));
    // The line end from the file is part of the value sent, unlike on standard input, where one is
    // dropped. The message travels under the key "comment".
    EXPECT_EQ(bodies, (std::vector<json>{{{"comment", "rotate"}, {"value", "s3cr3t\n"}}}));
    EXPECT_EQ(out.str(), "smtp: version 4 written\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(Secrets, SetFromStdinDropsOneLineEnd) {
    serve_versions(json::object());
    // Only the last line end goes, and \r\n counts as one: of two newlines the first stays. Spaces
    // around the value are kept.
    for (const auto& [typed, sent] : std::vector<std::pair<std::string, std::string>>{
             {"s3cr3t\n", "s3cr3t"}, {"s3cr3t\n\n", "s3cr3t\n"}, {"s3cr3t\r\n", "s3cr3t"}, {" s3cr3t ", " s3cr3t "}}) {
        // The check below compares the whole list, so a body from the previous pass would break
        // it.
        bodies.clear();
        out.clear();
        EXPECT_EQ(run(set_from_stdin(typed)), 0);
        // Without a message the comment key is still sent, as null.
        EXPECT_EQ(bodies, (std::vector<json>{{{"comment", nullptr}, {"value", sent}}}));
        // A reply without a version still prints the line.
        EXPECT_EQ(out.str(), "smtp: version - written\n");
    }
    // Not a terminal: no prompt.
    EXPECT_EQ(err.str(), "");
}

TEST_F(Secrets, AnEmptyValueIsAUsageErrorAndNothingIsSent) {
    serve_versions(json::object());
    // The emptiness check has to come after the line end is dropped, since "\n" and "\r\n" count
    // as empty too.
    for (std::string typed : {"", "\n", "\r\n"}) {
        try {
            run(set_from_stdin(typed));
            // Reached only when run() does not throw. It reports the size because an empty string
            // or a bare line end would not show in the message.
            ADD_FAILURE() << "no error for " << typed.size() << " bytes";
        } catch (const cv_core::UsageError& e) {
            EXPECT_EQ(e.full_text(), "empty secret value");
        }
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(Secrets, FailuresNeverQuoteTheValue) {
    serve_versions(json::object());
    // Byte E4 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence, and the "s"
    // after it cannot continue one.
    dir.write("latin1.txt", "p\xE4ss");
    // Comparing the complete message, not a part of it, is what shows that no piece of the value
    // is in it.
    EXPECT_EQ(cv_test::error_of([&] { run(S{S::Set{"smtp", dir / "latin1.txt", std::nullopt}}); }),
              (dir / "latin1.txt").string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(cv_test::error_of([&] { run(set_from_stdin("p\xE4ss\n")); }), "standard input is not valid UTF-8");
    EXPECT_EQ(cv_test::error_of([&] { run(S{S::Set{"smtp", dir / "missing.txt", std::nullopt}}); }),
              (dir / "missing.txt").string() + ": No such file or directory");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Secrets, OnATerminalEchoIsOffAroundThePromptAndTheRead) {
    serve_versions({{"version", 1}});
    testing::RecordingTerminal terminal;
    S set = set_from_stdin("typed\n");
    // The changes to the environment are made through this reference, and the same reference is
    // passed to rows::run directly. The terminal is held by plain pointer, so it must outlive both
    // runs.
    cmds::CommandEnv& e = env();
    e.stdin_is_terminal = true;
    e.terminal = &terminal;
    EXPECT_EQ(rows::run(set, e), 0);
    EXPECT_EQ(terminal.calls, (std::vector<std::string>{"off", "restore"}));
    EXPECT_EQ(err.str(), "value of smtp (end with Ctrl-D):\n\n");
    EXPECT_EQ(bodies.at(0)["value"], "typed");

    // A failed read puts echo back too.
    terminal.calls.clear();
    // Byte FF never occurs in valid UTF-8, so the read fails after echo has been turned off. The
    // command itself can be reused, as it holds no value, only the choice to read standard input.
    input.str("bad \xFF");
    input.clear();
    EXPECT_EQ(cv_test::error_of([&] { rows::run(set, e); }), "standard input is not valid UTF-8");
    EXPECT_EQ(terminal.calls, (std::vector<std::string>{"off", "restore"}));
}

TEST_F(Secrets, DisablePrintsTheVersionAsTyped) {
    // The reply says 99 while the command asks for 3, so the output shows its source: plain text
    // repeats the typed version, and JSON mode prints the reply.
    serve_versions({{"version", 99}});
    EXPECT_EQ(run(secret_of({"disable", "smtp", "3"})), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/secrets/smtp/versions/3/disable"}));
    // The request carries an empty JSON object, not an empty body.
    EXPECT_EQ(bodies, (std::vector<json>{json::object()}));
    EXPECT_EQ(out.str(), "smtp: version 3 disabled\n");
    out.clear();
    EXPECT_EQ(run(secret_of({"disable", "smtp", "3"}), true), 0);
    EXPECT_EQ(out.str(), "{\n  \"version\": 99\n}\n");
}

TEST_F(Secrets, DisableAsksForTheNumberAndEchoesTheText) {
    serve_versions(json::object());
    // The path gets the parsed number and the printed line gets the typed text: 007 requests
    // version 7 but reports 007. Zero is sent like any other number.
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"007", "/api/v1/secrets/smtp/versions/7/disable"},
        {"+5", "/api/v1/secrets/smtp/versions/5/disable"},
        {"0", "/api/v1/secrets/smtp/versions/0/disable"},
        {"9223372036854775807", "/api/v1/secrets/smtp/versions/9223372036854775807/disable"},
    };
    for (const auto& c : cases) {
        out.clear();
        EXPECT_EQ(run(secret_of({"disable", "smtp", c.typed})), 0);
        // Requests pile up over the loop, so only the last one belongs to this case.
        EXPECT_EQ(requests().back(), c.path);
        EXPECT_EQ(out.str(), std::string("smtp: version ") + c.typed + " disabled\n");
    }
}

TEST_F(Secrets, DeliveriesFetchEveryPageAndKeepTheTimeWhole) {
    routes.on(Method::Get, "/api/v1/secrets/smtp/deliveries", [](const cv_test::Call& call) {
        // The first request has no cursor and is answered with c2. The second sends c2 back and
        // gets a null next_cursor, which ends the fetching.
        if (call.param("cursor").empty())
            return json_reply({{"items", {{{"ts", "2026-03-01T10:00:00.5Z"}, {"version", 4}, {"host", "web-1"}}}},
                               {"next_cursor", "c2"}});
        return json_reply({{"items", {{{"ts", "2026-03-02T10:00:00Z"}, {"agent_id", "a1"}, {"channel", "pull"},
                                       {"assurance", "high"}}}},
                           {"next_cursor", nullptr}});
    });
    EXPECT_EQ(run(S{S::Deliveries{"smtp"}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/secrets/smtp/deliveries?limit=1000",
                                                    "/api/v1/secrets/smtp/deliveries?limit=1000&cursor=c2"}));
    // The half second stays in the time here, unlike in the version table of show. Rows from both
    // pages share one table and its column widths, and fields missing from an item print as a
    // dash.
    EXPECT_EQ(out.str(),
              "TIME                    VERSION  HOST   AGENT  CHANNEL  ASSURANCE\n"
              "2026-03-01T10:00:00.5Z  4        web-1  -      -        -\n"
              "2026-03-02T10:00:00Z    -        -      a1     pull     high\n");
}

}  // namespace
}  // namespace va_deveziru
