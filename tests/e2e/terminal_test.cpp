#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "../support/fake_server.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

// The program on a pseudo-terminal: standard input is the terminal,
// standard error a pipe the test reads, standard output a file.
class OnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::pipe(err_pipe), 0);
    }
    void TearDown() override {
        ::close(master);
        ::close(slave);
        if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    }

    void start(const std::string& server) {
        const std::string out_path = (home / "stdout").string();
        const std::string home_var = "HOME=" + home.path().string();
        std::string bin = CORVCLI_BIN;
        std::string a1 = "login", a2 = "--server", a3 = server;
        char* argv[] = {bin.data(), a1.data(), a2.data(), a3.data(), nullptr};
        std::string h = home_var;
        char* envp[] = {h.data(), nullptr};
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::dup2(slave, 0);
            ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(err_pipe[1], 2);
            ::execve(argv[0], argv, envp);
            ::_exit(127);
        }
        ::close(err_pipe[1]);
    }

    // Reads standard error until it holds `text` (or ends).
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

    // What the terminal showed, read without blocking.
    std::string terminal_output() {
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

    cv_test::TempDir home;
    int master = -1, slave = -1;
    int err_pipe[2] = {-1, -1};
    pid_t pid = -1;
};

TEST_F(OnTerminal, TheTokenIsReadWithoutEchoAndEchoComesBack) {
    cv_test::FakeServer api;
    api.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"display_name":"Ada"})", "application/json");
    });
    api.start();
    ASSERT_TRUE(echo_is_on());
    start(api.url());
    EXPECT_EQ(read_err_until("): "), "API token (cvk_\u2026): ");
    EXPECT_FALSE(echo_is_on());
    const std::string typed = "cvk_typed\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(read_err_until("\n"), "\n");
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(echo_is_on());
    EXPECT_EQ(terminal_output().find("cvk_typed"), std::string::npos);
    EXPECT_EQ(testing::read_text(home / "stdout"), "logged in to " + api.url() + " as Ada; context 127.0.0.1\n");
}

TEST_F(OnTerminal, AnInterruptAtThePromptRestoresEcho) {
    start("https://unused.invalid");
    EXPECT_EQ(read_err_until("): "), "API token (cvk_\u2026): ");
    EXPECT_FALSE(echo_is_on());
    ::kill(pid, SIGINT);
    int status = wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(echo_is_on());
    EXPECT_FALSE(std::filesystem::exists(home / ".config/corvcli/config.toml"));
}

}  // namespace
}  // namespace corvcli::e2e
