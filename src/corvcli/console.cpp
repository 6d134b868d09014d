#include "corvcli/console.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace corvcli {

namespace {

// What a signal handler needs to put the terminal back; only plain data, so
// the handler stays async-signal-safe.
struct termios saved_mode;
volatile std::sig_atomic_t echo_is_off = 0;

constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[sizeof restoring_signals / sizeof restoring_signals[0]];

extern "C" void restore_and_reraise(int signo) {
    if (echo_is_off) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        echo_is_off = 0;
    }
    // The default action ends the program the way the signal meant to.
    std::signal(signo, SIG_DFL);
    std::raise(signo);
}

}  // namespace

void StdinTerminal::echo_off() {
    if (echo_is_off) return;
    if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;  // not a terminal after all: nothing to hide
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
        ::sigaction(restoring_signals[i], &action, &previous_actions[i]);
    }
    struct termios quiet = saved_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echo_is_off = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) restore();
}

void StdinTerminal::restore() {
    if (!echo_is_off) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    echo_is_off = 0;
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
        ::sigaction(restoring_signals[i], &previous_actions[i], nullptr);
    }
}

}  // namespace corvcli
