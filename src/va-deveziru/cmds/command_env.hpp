#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>

#include "va-deveziru/api.hpp"
#include "va-deveziru/output/writer.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::cmds {

// What every command handler receives: built once by the program start for
// the one command of the process, and read-only while it runs.
struct CommandEnv {
    // Relative file arguments are joined onto it; working-copy discovery starts here.
    std::filesystem::path cwd;
    // The client's cache directory (not created until a command needs it).
    std::filesystem::path cache_dir;
    // Between polls of a long server operation.
    std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};
    api::ApiClient client;
    io::Writer& out;
    io::Writer& err;
    std::istream& input;
    // A prompt goes to `err` before reading `input` only when this is set.
    bool stdin_is_terminal = false;
    // `--output json`
    bool json = false;
    // `--no-wait`
    bool no_wait = false;

    // The printing side, for the output helpers.
    output::Streams streams() const { return {out, err, json}; }
};

}  // namespace va_deveziru::cmds
