// Runs one module once on one request through the WebAssembly host, as a
// test bench does (Host::new, run, print), for hyperfine to time beside node.
//   wasm-run MODULE REQUEST [CACHE_DIR]
// Without CACHE_DIR the module compiles in memory only.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-wasm/host.hpp"

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int run(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        write_all(STDERR_FILENO, "usage: wasm-run MODULE REQUEST [CACHE_DIR]\n");
        return 2;
    }
    try {
        std::string module = cv_core::with_context(
            std::string("reading ") + argv[1], [&] { return cv_core::fs::read_file(argv[1]); });
        const std::string request = cv_core::with_context(
            std::string("reading ") + argv[2], [&] { return cv_core::fs::read_file(argv[2]); });
        cv_wasm::HostConfig config;
        if (argc == 4) config.cache_dir = argv[3];
        cv_wasm::Host host(config);
        const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        // Handed over as the test benches hand theirs: the bytes go once
        // the engine holds its own copy.
        const std::string reply = host.run_taking(std::move(module), request, now);
        return write_all(STDOUT_FILENO, reply) ? 0 : 1;
    } catch (const cv_core::Error& e) {
        write_all(STDERR_FILENO, "error: " + e.full_text() + "\n");
        return 1;
    }
}

}  // namespace

// The writes above are unbuffered, so nothing is left to flush: _exit skips
// the engine's and the C++ runtime's teardown, which a one-shot run does
// not need.
int main(int argc, char** argv) { ::_exit(run(argc, argv)); }
