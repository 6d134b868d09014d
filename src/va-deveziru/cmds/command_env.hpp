#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>

#include "va-deveziru/api.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/terminal.hpp"
#include "va-deveziru/output/writer.hpp"

namespace va_deveziru::cmds {

class ContextStore;

// The API client of a run, built the first time a handler asks for it, so a
// command that never talks to the server never reads the contexts file's
// server, CA or token. Building it may fail (a malformed contexts file, an
// unknown context, an unreadable CA file); the error is the command's.
class ClientSlot {
public:
    using Connect = std::function<api::ApiClient()>;

    // No server was set up: asking for the client is an internal error.
    ClientSlot() = default;
    explicit ClientSlot(Connect connect) : connect_(std::move(connect)) {}
    // A client built already (tests).
    ClientSlot(api::ApiClient client) : client_(std::move(client)) {}  // NOLINT: implicit on purpose

    const api::ApiClient& get() const;

private:
    Connect connect_;
    mutable std::optional<api::ApiClient> client_;
};

// What every command handler receives: built once by the program start for
// the one command of the process, and read-only while it runs. What it holds
// beyond the streams follows the command's row (`Setup`).
struct CommandEnv {
    // Relative file arguments are joined onto it; working-copy discovery starts here.
    std::filesystem::path cwd;
    // The client's cache directory (not created until a command needs it).
    std::filesystem::path cache_dir;
    // Between polls of a long server operation.
    std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};
    ClientSlot api;
    io::Writer& out;
    io::Writer& err;
    std::istream& input;
    // A prompt goes to `err` before reading `input` only when this is set.
    bool stdin_is_terminal = false;
    // `--output json`
    bool json = false;
    // `--no-wait`
    bool no_wait = false;
    // Set for the commands whose row asks for the contexts (login, context).
    ContextStore* contexts = nullptr;
    // The terminal behind `input` when `stdin_is_terminal`, for prompts that
    // must not echo what is typed; may be null.
    io::Terminal* terminal = nullptr;

    // The API client, built on first use; throws what building it throws.
    const api::ApiClient& client() const { return api.get(); }
    // The contexts store; an internal error for a command that did not ask for it.
    ContextStore& context_store() const;
    // The printing side, for the output helpers.
    output::Streams streams() const { return {out, err, json}; }
};

}  // namespace va_deveziru::cmds
