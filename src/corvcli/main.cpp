#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "corvcli/console.hpp"
#include "corvcli/environment.hpp"
#include "corvcli/run_main.hpp"
#include "va-deveziru/output/writer.hpp"

// The real console wired to the program start; everything else lives in the library.
int main(int argc, char** argv) {
    // A closed pipe must surface as a write error with its exit status, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) cwd = ".";

    va_deveziru::io::FdWriter out(STDOUT_FILENO);
    va_deveziru::io::FdWriter err(STDERR_FILENO);
    corvcli::StdinTerminal terminal;
    corvcli::Console console{cwd, std::cin, out, err, ::isatty(STDIN_FILENO) == 1, &terminal};
    const int status = corvcli::run_main(args, corvcli::ProcessEnvironment(), console);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs at exit.
    return status;
#else
    // Every write above went straight to its descriptor, so nothing is left to
    // flush. SpiderMonkey, once a command loaded it, keeps helper threads that
    // must not meet the process's static destructors.
    ::_exit(status);
#endif
}
