// The built program running `secret` commands against a fake API server:
// the requests it sends (one run over TLS), and the value prompt on a
// pseudo-terminal, which never echoes what is typed.

#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/test_pki.hpp"
#include "on_terminal.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// The secret routes of the API.
void serve_secrets(httplib::Server& server, cv_test::RequestLog& seen) {
    // The path is matched without its query string, so `list --owner ops --unset` lands here too,
    // and the query is checked through the recorded target.
    server.Get("/api/v1/secrets", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        // The item has no minimum assurance, spec references or agents, so the listing has to
        // print "-" for each of these.
        res.set_content(R"({"items":[{"name":"smtp","owner":"ops","current_version":4}]})", "application/json");
    });
    // The answer is version 4 whatever is posted, so the number in "version 4 written" comes from
    // this reply and not from any count kept by the server.
    server.Post(R"(/api/v1/secrets/smtp/versions)", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content(R"({"version":4})", "application/json");
    });
    // The captured version is not used by the handler; a test sees which version was disabled from
    // the recorded target.
    server.Post(R"(/api/v1/secrets/smtp/versions/(\d+)/disable)",
                [&seen](const httplib::Request& req, httplib::Response& res) {
                    seen.record(req);
                    res.set_content(R"({"state":"disabled"})", "application/json");
                });
}

class SecretCommands : public ::testing::Test {
protected:
    SecretCommands() {
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // The home directory is also the working directory, so a relative name such as v.txt is found
    // there. `env` is read at each call, so a test must set CORVCLI_SERVER before it runs
    // anything.
    Result run(std::vector<std::string> args, std::string input = "") {
        return run_binary({std::move(args), std::move(input), env, home.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    // Built from `home`, so it has to stay declared after it: members are initialised in the order
    // of declaration.
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
};

TEST_F(SecretCommands, ListSetAndDisableOverTls) {
    cv_test::TestPki pki;
    cv_test::FakeServer api(pki.server());
    serve_secrets(api.server(), seen);
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    // The server's certificate comes from the test's own PKI, so the program has to be told which
    // CA to accept.
    env["CORVCLI_CA_CERT"] = pki.ca_cert().string();

    Result list = run({"secret", "list", "--owner", "ops", "--unset"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "NAME  OWNER  CURRENT  MIN ASSURANCE  SPEC REFS  AGENTS\n"
              "smtp  ops    4        -              -          -\n");

    // The newline at the end belongs to the value: a file is sent byte for byte, and the posted
    // value below ends in "\n" as well.
    home.write("v.txt", "p4ss w0rd\n");
    Result set = run({"secret", "set", "smtp", "--from-file", "v.txt", "-m", "rotate"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "smtp: version 4 written\n");
    EXPECT_EQ(set.err, "");

    Result disable = run({"secret", "disable", "smtp", "3"});
    EXPECT_EQ(disable.status, 0) << disable.err;
    EXPECT_EQ(disable.out, "smtp: version 3 disabled\n");

    EXPECT_EQ(seen.targets(),
              (std::vector<std::string>{"/api/v1/secrets?owner=ops&unset=true", "/api/v1/secrets/smtp/versions",
                                        "/api/v1/secrets/smtp/versions/3/disable"}));
    // Bodies are compared as parsed JSON, so the order of keys does not matter. The listing is a
    // GET and adds no body, while `disable` posts an empty object.
    EXPECT_EQ(seen.posted(), (std::vector<json>{{{"comment", "rotate"}, {"value", "p4ss w0rd\n"}}, json::object()}));
}

TEST_F(SecretCommands, AnEmptyValueIsRefusedBeforeAnythingIsSent) {
    cv_test::FakeServer api;
    serve_secrets(api.server(), seen);
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    // One newline is all of the input. It is taken off as the line's end, which leaves nothing to
    // store.
    Result r = run({"secret", "set", "smtp"}, "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: empty secret value\n");
    EXPECT_EQ(r.out, "");
    // The server is up and its address is set, so an empty log shows that the refusal came first
    // and not that a connection failed.
    EXPECT_TRUE(seen.empty());
}

// `secret set` on a pseudo-terminal.
class SecretPrompt : public TerminalProgram {
protected:
    void SetUp() override {
        TerminalProgram::SetUp();
        serve_secrets(api.server(), seen);
        api.start();
    }

    // Standard output goes to a file, so the result line can be checked apart from what appears on
    // the terminal.
    void start() {
        launch({CORVCLI_BIN, "secret", "set", "smtp"},
               {"HOME=" + home.path().string(), "CORVCLI_SERVER=" + api.url(), "CORVCLI_TOKEN=cvk_test"},
               home / "stdout");
    }

    // Declared ahead of `api` and therefore destroyed after it, since the handlers hold a
    // reference to this log.
    cv_test::RequestLog seen;
    cv_test::FakeServer api;
    cv_test::TempDir home;
};

TEST_F(SecretPrompt, TheValueIsTypedWithoutEchoAndEchoComesBack) {
    // Without this, a terminal that had echo off from the start would let the later check for
    // hidden input pass.
    ASSERT_TRUE(echo_is_on());
    start();
    // Reading the prompt first also waits for the program to get that far; a look at the echo
    // state right after start() would race with it.
    EXPECT_EQ(read_err_until("\n"), "value of smtp (end with Ctrl-D):\n");
    EXPECT_FALSE(echo_is_on());
    // A line, then Ctrl-D at the start of the next line ends the input.
    ASSERT_NO_FATAL_FAILURE(type("hunter2\n\x04"));
    // With echo off the terminal does not show the typed line break, so the program prints one
    // itself.
    EXPECT_EQ(read_err_until("\n"), "\n");
    ASSERT_NO_FATAL_FAILURE(expect_exit(0));
    EXPECT_TRUE(echo_is_on());
    EXPECT_EQ(terminal_output().find("hunter2"), std::string::npos);
    EXPECT_EQ(corvcli::testing::read_text(home / "stdout"), "smtp: version 4 written\n");
    // Without -m the comment is sent as null, and the line break typed after the value is not part
    // of it.
    EXPECT_EQ(seen.posted(), (std::vector<json>{{{"comment", nullptr}, {"value", "hunter2"}}}));
}

TEST_F(SecretPrompt, ATerminationAtThePromptRestoresEchoAndSendsNothing) {
    start();
    EXPECT_EQ(read_err_until("\n"), "value of smtp (end with Ctrl-D):\n");
    EXPECT_FALSE(echo_is_on());
    // By default SIGTERM ends a process on the spot and the terminal keeps its settings, so echo
    // comes back only if the program restores it before it ends.
    ASSERT_NO_FATAL_FAILURE(expect_ended_by(SIGTERM));
    EXPECT_TRUE(echo_is_on());
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace corvcli::e2e
