#include "corvcli/config.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <toml++/toml.h>

#include "cv-core/url.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/toml_read.hpp"

namespace corvcli {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::os_error;

namespace {

std::optional<std::string> unicode_value(const Environment& env, std::string_view name) {
    auto value = env.get(name);
    if (!value || value->empty() || !cv_core::text::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// The wait between polls of a long operation is 2 seconds. Tests of the
// built program shorten it through CORVCLI_POLL_INTERVAL_MS (whole
// milliseconds, never longer than the usual wait), so that none of them
// sleeps on the real clock. Reading the environment never fails a command:
// any other value is ignored and the usual wait kept, and only the commands
// that poll ever wait at all.
constexpr std::string_view poll_interval_var = "CORVCLI_POLL_INTERVAL_MS";

std::chrono::milliseconds poll_interval_of(const Environment& env) {
    const std::chrono::milliseconds usual = std::chrono::seconds(2);
    const std::optional<std::string> text = env.get(poll_interval_var);
    if (!text || text->empty()) return usual;
    std::chrono::milliseconds::rep ms = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return usual;
        ms = ms * 10 + (c - '0');
        if (ms > usual.count()) return usual;
    }
    return std::chrono::milliseconds(ms);
}

fs::path base_dir(const Environment& env, std::string_view xdg_var, std::string_view home_sub) {
    if (auto xdg = env.get(xdg_var)) return fs::path(*xdg);
    if (auto home = env.get("HOME")) return fs::path(*home) / home_sub;
    return fs::path(home_sub);
}

// ---- TOML text -------------------------------------------------------------

using cv_spec::canonical::key_text;


void require_utf8(std::string_view text) {
    // Written as it is, such a text would leave a file that no longer reads.
    if (!cv_core::text::is_valid_utf8(text)) throw Error("cannot write a text that is not valid UTF-8");
}

const char* type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        default: return "nothing";
    }
}

// Values are never echoed in messages: they may be tokens.
[[noreturn]] void type_error(const std::string& where, const toml::node& node, std::string_view expected) {
    std::string message = where + ": invalid type: " + type_name(node) + ", expected " + std::string(expected);
    if (node.source().begin) {
        message += " at line " + std::to_string(node.source().begin.line) + ", column " +
                   std::to_string(node.source().begin.column);
    }
    throw Error(std::move(message));
}

std::string read_string(const std::string& where, const toml::node& node) {
    if (!node.is_string()) type_error(where, node, "a string");
    return node.as_string()->get();
}

Ctx read_ctx(const std::string& where, const toml::node& node) {
    Ctx ctx;
    if (const auto* array = node.as_array()) {
        // The short form: server, token and an optional CA path; further elements are ignored.
        if (array->size() < 2) {
            throw Error(where + ": invalid length " + std::to_string(array->size()) +
                        ", expected struct Ctx with 3 elements");
        }
        ctx.server = read_string(where + "[0]", *array->get(0));
        ctx.token = read_string(where + "[1]", *array->get(1));
        if (array->size() > 2) ctx.ca_cert = fs::path(read_string(where + "[2]", *array->get(2)));
        return ctx;
    }
    const auto* table = node.as_table();
    if (table == nullptr) type_error(where, node, "struct Ctx");
    const toml::node* server = table->get("server");
    const toml::node* token = table->get("token");
    const toml::node* ca_cert = table->get("ca_cert");
    if (server != nullptr) ctx.server = read_string(where + ".server", *server);
    if (token != nullptr) ctx.token = read_string(where + ".token", *token);
    if (ca_cert != nullptr) ctx.ca_cert = fs::path(read_string(where + ".ca_cert", *ca_cert));
    if (server == nullptr) throw Error(where + ": missing field `server`");
    if (token == nullptr) throw Error(where + ": missing field `token`");
    return ctx;
}

std::string lower_first(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// ---- files -----------------------------------------------------------------

// Whether `path` is a character device that gives nothing to read, as
// /dev/null does: the usual stand-in for "no contexts file" when a run takes
// its server and token from the environment alone. It is opened without
// waiting and never as a controlling terminal; a terminal with nothing typed
// yet is no such device.
bool is_empty_device(const fs::path& path) {
    const cv_core::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

// The contexts file's text; none when it does not exist or is a device that
// reads empty. It is opened without waiting, so that a FIFO in its place
// cannot hang the program, and anything else but a regular file is refused
// before it is read.
std::optional<std::string> read_contexts_file(const fs::path& path) {
    // Far beyond any contexts file: a file that grows without end is refused.
    constexpr std::uint64_t most = 64 * 1024 * 1024;
    try {
        return cv_core::fs::read_file_if_exists(path, {.max_bytes = most, .regular_only = true, .no_block = true});
    } catch (const cv_core::fs::ReadError& e) {
        if (e.failure() == cv_core::fs::ReadFailure::not_regular) {
            if (is_empty_device(path)) return std::nullopt;
            throw Error(path.string() + " is not a regular file");
        }
        Error error(e.failure() == cv_core::fs::ReadFailure::too_large ? "the file is larger than 64 MiB" : e.message());
        error.add_context("reading " + path.string());
        throw error;
    }
}

// Creates `dir` and its missing ancestors, each private to the user.
void create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return;
    if (dir.has_parent_path() && dir.parent_path() != dir) create_private_dirs(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw cv_core::fs::path_error(dir, os_error(errno).message());
}

// Makes the contexts file's directory when missing and locks it exclusively
// for as long as the descriptor is held, so that saves and changes never
// interleave. The lock sits on the directory: the file itself is replaced by
// each save.
cv_core::fs::UniqueFd lock_directory_of(const fs::path& path) {
    create_private_dirs(path.parent_path());
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    cv_core::fs::UniqueFd lock(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock) throw cv_core::fs::path_error(dir, os_error(errno).message());
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw cv_core::fs::path_error(dir, os_error(errno).message());
    }
    return lock;
}

}  // namespace

ClientEnv ClientEnv::from_env() { return from_env(ProcessEnvironment()); }

ClientEnv ClientEnv::from_env(const Environment& env) {
    ClientEnv out;
    out.config_path = config::config_path(env);
    out.cache_dir = config::cache_dir(env);
    out.server = unicode_value(env, "CORVCLI_SERVER");
    out.token = unicode_value(env, "CORVCLI_TOKEN");
    if (auto ca = env.get("CORVCLI_CA_CERT"); ca && !ca->empty()) out.ca_cert = fs::path(*ca);
    out.poll_interval = poll_interval_of(env);
    return out;
}

void Config::set_context(std::string name, Ctx ctx) {
    contexts.insert_or_assign(name, std::move(ctx));
    current = std::move(name);
}

namespace config {

fs::path config_path(const Environment& env) {
    if (auto path = env.get("CORVCLI_CONFIG")) return fs::path(*path);
    return base_dir(env, "XDG_CONFIG_HOME", ".config") / "corvcli" / "config.toml";
}

fs::path cache_dir(const Environment& env) { return base_dir(env, "XDG_CACHE_HOME", ".cache") / "corvcli"; }

std::string to_toml(const Config& config) {
    std::string out;
    if (config.current) {
        require_utf8(*config.current);
        out += "current = " + cv_spec::canonical::quote_string(*config.current) + "\n";
    }
    for (const auto& [name, ctx] : config.contexts) {
        require_utf8(name);
        require_utf8(ctx.server);
        require_utf8(ctx.token);
        if (!out.empty()) out += "\n";
        out += "[contexts." + key_text(name) + "]\n";
        out += "server = " + cv_spec::canonical::quote_string(ctx.server) + "\n";
        out += "token = " + cv_spec::canonical::quote_string(ctx.token) + "\n";
        if (ctx.ca_cert) {
            const std::string& ca = ctx.ca_cert->native();
            if (!cv_core::text::is_valid_utf8(ca)) throw Error("path contains invalid UTF-8 characters");
            out += "ca_cert = " + cv_spec::canonical::quote_string(ca) + "\n";
        }
    }
    return out;
}

Config parse(std::string_view text) {
    if (!cv_core::text::is_valid_utf8(text)) throw Error("the file is not valid UTF-8");
    toml::table root;
    try {
        root = cv_spec::toml_read::parse(text);
    } catch (const toml::parse_error& e) {
        throw Error(lower_first(std::string(e.description())) + " at line " + std::to_string(e.source().begin.line) +
                    ", column " + std::to_string(e.source().begin.column));
    }
    Config config;
    // Keys other than these two are ignored, and dropped at the next save.
    if (const toml::node* current = root.get("current")) config.current = read_string("current", *current);
    if (const toml::node* contexts = root.get("contexts")) {
        const auto* table = contexts->as_table();
        if (table == nullptr) type_error("contexts", *contexts, "a table");
        for (const auto& [key, node] : *table) {
            std::string name(key.str());
            config.contexts.emplace(name, read_ctx("contexts." + key_text(name), node));
        }
    }
    return config;
}

Config load(const fs::path& path) {
    const std::optional<std::string> text = read_contexts_file(path);
    if (!text) return Config{};
    return cv_core::with_context("reading " + path.string(), [&] { return parse(*text); });
}

fs::path temp_sibling(const fs::path& path) {
    fs::path tmp = path;
    tmp.replace_extension("toml.tmp");
    return tmp;
}

namespace {

// Writes the file whole while the caller holds its directory's lock. Only a
// regular file (or none) is replaced: a rename over a device, a FIFO or a
// socket put in its place would take that away from whoever uses it. The
// mode is set before the tokens are written, whatever the file had before.
// A failure names the file it concerns: the sibling being written, or the
// contexts file when only the rename failed.
void write_contexts_file(const Config& config, const fs::path& path) {
    const std::string text = to_toml(config);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw cv_core::fs::path_error(path, "not a regular file, so the contexts cannot be saved to it");
    }
    const fs::path temp = temp_sibling(path);
    try {
        cv_core::fs::write_file_atomic(path, text,
                                       {.mode = 0600, .sync = true, .lock = true, .lock_held = true, .temp = temp});
    } catch (const cv_core::fs::RenameError& e) {
        throw cv_core::fs::path_error(path, e.message());
    } catch (const Error& e) {
        throw cv_core::fs::path_error(temp, e.message());
    }
}

}  // namespace

void save(const Config& config, const fs::path& path) {
    const cv_core::fs::UniqueFd lock = lock_directory_of(path);
    write_contexts_file(config, path);
}

void update(const fs::path& path, const std::function<void(Config&)>& change) {
    // The lock `save` takes around the write here spans the load too.
    const cv_core::fs::UniqueFd lock = lock_directory_of(path);
    Config config = load(path);
    change(config);
    write_contexts_file(config, path);
}

std::optional<fs::path> resolve_ca_cert(const Config& config, const std::optional<std::string>& name,
                                        const ClientEnv& env) {
    if (env.ca_cert) return env.ca_cert;
    const std::optional<std::string>& chosen = name ? name : config.current;
    if (chosen) {
        if (auto it = config.contexts.find(*chosen); it != config.contexts.end()) return it->second.ca_cert;
    }
    return std::nullopt;
}

Resolved resolve_context(const Config& config, const std::optional<std::string>& name, const ClientEnv& env) {
    const Ctx* ctx = nullptr;
    if (name) {
        auto it = config.contexts.find(*name);
        if (it == config.contexts.end()) throw Error("no context " + *name);
        ctx = &it->second;
    } else if (config.current) {
        if (auto it = config.contexts.find(*config.current); it != config.contexts.end()) ctx = &it->second;
    }
    Resolved out;
    out.server = env.server ? env.server : ctx ? std::optional(ctx->server) : std::nullopt;
    out.token = env.token ? env.token : ctx ? std::optional(ctx->token) : std::nullopt;
    return out;
}

std::string default_context_name(std::string_view url) {
    if (auto host = cv_core::url::host(url)) return *host;
    return std::string(url);
}

}  // namespace config
}  // namespace corvcli
