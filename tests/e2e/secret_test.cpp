// The built program running `secret` commands against a fake API server:
// the requests it sends (one run over TLS), and the value prompt on a
// pseudo-terminal, which never echoes what is typed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/test_pki.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// What the fake server saw: request targets and the POST bodies.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> targets;
    std::vector<json> bodies;

    void record(const httplib::Request& req) {
        const std::lock_guard lock(mutex);
        targets.push_back(req.target);
        if (req.method == "POST") bodies.push_back(json::parse(req.body));
    }
};

// The secret routes of the API.
void serve_secrets(httplib::Server& server, Seen& seen) {
    server.Get("/api/v1/secrets", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content(R"({"items":[{"name":"smtp","owner":"ops","current_version":4}]})", "application/json");
    });
    server.Post(R"(/api/v1/secrets/smtp/versions)", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content(R"({"version":4})", "application/json");
    });
    server.Post(R"(/api/v1/secrets/smtp/versions/(\d+)/disable)",
                [&seen](const httplib::Request& req, httplib::Response& res) {
                    seen.record(req);
                    res.set_content(R"({"state":"disabled"})", "application/json");
                });
}

class SecretCommands : public ::testing::Test {
protected:
    SecretCommands() {
        env["HOME"] = home.path().string();
        env["PATH"] = "/usr/bin:/bin";
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    Result run(std::vector<std::string> args, std::string input = "") {
        return run_binary({std::move(args), std::move(input), env, home.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env;
    Seen seen;
};

TEST_F(SecretCommands, ListSetAndDisableOverTls) {
    cv_test::TestPki pki;
    cv_test::FakeServer api(pki.server());
    serve_secrets(api.server(), seen);
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_CA_CERT"] = pki.ca_cert().string();

    Result list = run({"secret", "list", "--owner", "ops", "--unset"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "NAME  OWNER  CURRENT  MIN ASSURANCE  SPEC REFS  AGENTS\n"
              "smtp  ops    4        -              -          -\n");

    home.write("v.txt", "p4ss w0rd\n");
    Result set = run({"secret", "set", "smtp", "--from-file", "v.txt", "-m", "rotate"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "smtp: version 4 written\n");
    EXPECT_EQ(set.err, "");

    Result disable = run({"secret", "disable", "smtp", "3"});
    EXPECT_EQ(disable.status, 0) << disable.err;
    EXPECT_EQ(disable.out, "smtp: version 3 disabled\n");

    EXPECT_EQ(seen.targets, (std::vector<std::string>{"/api/v1/secrets?owner=ops&unset=true",
                                                      "/api/v1/secrets/smtp/versions",
                                                      "/api/v1/secrets/smtp/versions/3/disable"}));
    EXPECT_EQ(seen.bodies, (std::vector<json>{{{"comment", "rotate"}, {"value", "p4ss w0rd\n"}}, json::object()}));
}

TEST_F(SecretCommands, AnEmptyValueIsRefusedBeforeAnythingIsSent) {
    cv_test::FakeServer api;
    serve_secrets(api.server(), seen);
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    Result r = run({"secret", "set", "smtp"}, "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: empty secret value\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(seen.targets.empty());
}

// `secret set` with standard input on a pseudo-terminal, standard error a
// pipe the test reads and standard output a file.
class SecretPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::pipe(err_pipe), 0);
        serve_secrets(api.server(), seen);
        api.start();
    }
    void TearDown() override {
        ::close(master);
        ::close(slave);
        if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    }

    void start() {
        const std::string out_path = (home / "stdout").string();
        std::vector<std::string> env_text{"HOME=" + home.path().string(), "CORVCLI_SERVER=" + api.url(),
                                          "CORVCLI_TOKEN=cvk_test"};
        std::vector<std::string> args{CORVCLI_BIN, "secret", "set", "smtp"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            ::dup2(slave, 0);
            ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(err_pipe[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(err_pipe[1]);
    }

    std::string read_err_until(const std::string& text) {
        std::string got;
        char buffer[256];
        while (got.find(text) == std::string::npos) {
            ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    bool echo_is_on() {
        struct termios mode {};
        ::tcgetattr(slave, &mode);
        return (mode.c_lflag & ECHO) != 0;
    }

    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::string terminal_output() {
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

    // The server goes first, so its thread never outlives what it records into.
    Seen seen;
    cv_test::FakeServer api;
    cv_test::TempDir home;
    int master = -1, slave = -1;
    int err_pipe[2] = {-1, -1};
    pid_t pid = -1;
};

TEST_F(SecretPrompt, TheValueIsTypedWithoutEchoAndEchoComesBack) {
    ASSERT_TRUE(echo_is_on());
    start();
    EXPECT_EQ(read_err_until("\n"), "value of smtp (end with Ctrl-D):\n");
    EXPECT_FALSE(echo_is_on());
    // A line, then Ctrl-D at the start of the next line ends the input.
    const std::string typed = "hunter2\n\x04";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(read_err_until("\n"), "\n");
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(echo_is_on());
    EXPECT_EQ(terminal_output().find("hunter2"), std::string::npos);
    EXPECT_EQ(corvcli::testing::read_text(home / "stdout"), "smtp: version 4 written\n");
    EXPECT_EQ(seen.bodies, (std::vector<json>{{{"comment", nullptr}, {"value", "hunter2"}}}));
}

TEST_F(SecretPrompt, ATerminationAtThePromptRestoresEchoAndSendsNothing) {
    start();
    EXPECT_EQ(read_err_until("\n"), "value of smtp (end with Ctrl-D):\n");
    EXPECT_FALSE(echo_is_on());
    ::kill(pid, SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(echo_is_on());
    EXPECT_TRUE(seen.targets.empty());
}

}  // namespace
}  // namespace corvcli::e2e
