#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvcli/environment.hpp"

// The client's environment and its contexts file: where the file lives, how
// it is read and rewritten, and how one run picks its server, token and CA file.
namespace corvcli {

// What the client takes from its environment before the command line is parsed.
struct ClientEnv {
    std::filesystem::path config_path;
    std::filesystem::path cache_dir;
    // CORVCLI_SERVER and CORVCLI_TOKEN: set only when present, valid UTF-8 and not empty.
    std::optional<std::string> server;
    std::optional<std::string> token;
    // CORVCLI_CA_CERT: set when present and not empty.
    std::optional<std::filesystem::path> ca_cert;
    // 2 seconds; CORVCLI_POLL_INTERVAL_MS, a hook for tests, shortens it to
    // a whole number of milliseconds from 0 to 2000. Any other value of it is
    // ignored.
    std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};

    // Never fails.
    static ClientEnv from_env();
    static ClientEnv from_env(const Environment& env);
};

// One named context of the contexts file.
struct Ctx {
    std::string server;
    std::string token;
    std::optional<std::filesystem::path> ca_cert;

    bool operator==(const Ctx&) const = default;
};

// The contents of the contexts file. Contexts are ordered by their names' bytes.
struct Config {
    std::optional<std::string> current;
    std::map<std::string, Ctx> contexts;

    // Adds or replaces the context `name` and makes it the current one.
    void set_context(std::string name, Ctx ctx);

    bool operator==(const Config&) const = default;
};

namespace config {

std::filesystem::path config_path(const Environment& env);
std::filesystem::path cache_dir(const Environment& env);

// Reads the contexts file; a missing file (or directory), and a character
// device that reads empty such as /dev/null, is an empty Config. Fails with
// "{path} is not a regular file" at once for a FIFO, any other device or a
// directory in its place, and with "reading {path}" over the cause for any
// other read failure, for bad TOML and for a malformed context.
Config load(const std::filesystem::path& path);

// Rewrites the contexts file whole. The file holds bearer tokens, so a
// directory it creates gets mode 0700 and the file 0600. The text goes to the
// sibling "toml.tmp" file (a leftover one is replaced), is synced and renamed
// over the file while an exclusive lock on the directory is held, so
// concurrent saves never interleave and a failure before the rename leaves the
// old file as it was. Something other than a regular file at the path (a
// device, a FIFO, a socket, a directory) is refused and left as it is. Each
// system error is "{path}: {message}", naming the directory made or locked,
// the sibling written or the file renamed over.
void save(const Config& config, const std::filesystem::path& path);

// Loads the contexts file, lets `change` change it and saves it, with the
// directory's exclusive lock held from before the load until after the
// rename: of two runs changing the file at once, the second loads what the
// first saved, so neither change is lost. Fails as `load` and `save` do, and
// with whatever `change` throws, the file then left as it was.
void update(const std::filesystem::path& path, const std::function<void(Config&)>& change);

// The TOML text `save` writes and the reading `load` does, without the disk.
std::string to_toml(const Config& config);
Config parse(std::string_view text);

// The sibling `save` writes first: the extension replaced by "toml.tmp".
std::filesystem::path temp_sibling(const std::filesystem::path& path);

// The CA file of a run: CORVCLI_CA_CERT, else that of the named (or current)
// context when it exists, else none.
std::optional<std::filesystem::path> resolve_ca_cert(const Config& config, const std::optional<std::string>& name,
                                                     const ClientEnv& env);

struct Resolved {
    std::optional<std::string> server;
    std::optional<std::string> token;
};

// Server and token of a run, each overridden by the environment on its own.
// Fails with "no context {name}" when a given name is not in the file.
Resolved resolve_context(const Config& config, const std::optional<std::string>& name, const ClientEnv& env);

// The host of a server URL as a context name ("https://API.example.com:8443/x"
// gives "api.example.com"); the URL itself when it has no host.
std::string default_context_name(std::string_view url);

}  // namespace config
}  // namespace corvcli
