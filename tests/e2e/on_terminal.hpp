#pragma once

// The built program on a pseudo-terminal: standard input is the terminal,
// standard error a pipe the test reads, standard output a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace corvcli::e2e {

class TerminalProgram : public ::testing::Test {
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

    // Starts `args` (the program first) with exactly `env`, its standard
    // output going to `out_path`. The signals the tests send act as they would
    // from a shell.
    void launch(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& out_path) {
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::dup2(slave, 0);
            ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(err_pipe[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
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

    // Types `keys` on the terminal, as a user would.
    void type(const std::string& keys) {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the program, which must exit with `code`.
    void expect_exit(int code) {
        const int status = wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), code);
    }

    // Sends `signal` and waits for the program, which must end by it.
    void expect_ended_by(int signal) {
        ::kill(pid, signal);
        const int status = wait();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
    }

    // What the terminal showed, read without blocking.
    std::string terminal_output() {
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

    int master = -1, slave = -1;
    int err_pipe[2] = {-1, -1};
    pid_t pid = -1;
};

}  // namespace corvcli::e2e
