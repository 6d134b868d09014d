#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../corvcli/files.hpp"

namespace corvcli::e2e {

struct Result {
    int status = -1;   // exit status, or -1 when a signal ended the program
    int signal = 0;
    std::string out;
    std::string err;
};

struct Run {
    std::vector<std::string> args;
    std::string input;
    // The whole environment of the program; nothing is inherited.
    std::map<std::string, std::string> env;
    std::string cwd;
    // When set, standard output is this descriptor instead of a file.
    std::optional<int> stdout_fd;
    // The program to start when not the built one (a copy elsewhere).
    std::string program = {};
    // The program runs bound by files' permission bits even as root: it is
    // started without the privileges that pass over them, so a directory
    // without write permission refuses it as it refuses any user.
    bool modes_bind = false;
};

// The environment a test starts the program in: HOME at `home`, the
// system's own PATH, and no wait between polls of a long operation, so no
// test sleeps on the real clock.
inline std::map<std::string, std::string> program_env(const cv_test::TempDir& home) {
    return {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}, {"CORVCLI_POLL_INTERVAL_MS", "0"}};
}

// Runs the built program with standard input from `input` and its output
// collected through files, so no pipe can fill up and stall it.
inline Result run_binary(const Run& run) {
    cv_test::TempDir io;
    const auto in_path = io / "stdin", out_path = io / "stdout", err_path = io / "stderr";
    testing::write_text(in_path, run.input);

    std::vector<std::string> argv_text{run.program.empty() ? std::string(CORVCLI_BIN) : run.program};
    argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : run.env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = run.stdout_fd ? *run.stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The program must cope with SIGPIPE at its default, as a shell starts it.
        ::signal(SIGPIPE, SIG_DFL);
        if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
        if (run.modes_bind && ::geteuid() == 0) {
            // Out of the bounding set, so the program root starts is never
            // given them again.
            for (const int privilege : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                if (::prctl(PR_CAPBSET_DROP, privilege, 0, 0, 0) != 0) {
                    static constexpr char why[] = "the test cannot give up the privileges over file modes\n";
                    [[maybe_unused]] const ssize_t n = ::write(2, why, sizeof why - 1);
                    ::_exit(125);
                }
            }
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Result result;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.out = testing::read_text(out_path);
    result.err = testing::read_text(err_path);
    return result;
}

}  // namespace corvcli::e2e
