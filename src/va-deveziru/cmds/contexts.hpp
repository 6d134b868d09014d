#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/api.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/output/output.hpp"

// `login` and `context`: ordinary handlers over the contexts store, which the
// program start provides (the contexts file, the HTTP transport and the
// terminal are its business, not the command layer's).
namespace va_deveziru::cmds {

struct CommandEnv;

// Every API token of the management server begins with this text; the token
// prompt shows it and tokens without it are refused before any request.
inline constexpr std::string_view api_token_prefix = "cvk_";

// One context as `context list` shows it: never its token or CA file.
struct ContextInfo {
    std::string name;
    std::string server;
    bool current = false;
};

// The stored contexts, and what login needs of the program start besides.
class ContextStore {
public:
    virtual ~ContextStore() = default;
    // Every context, in name order.
    virtual std::vector<ContextInfo> list() const = 0;
    // Makes `name` current and rewrites the store; throws "no context {name}"
    // (nothing written) when there is none of that name.
    virtual void use(const std::string& name) = 0;
    // Adds or replaces the context `name` (without one, the server's host
    // name) and makes it current; gives the name it was stored under.
    virtual std::string add(const std::optional<std::string>& name, const std::string& server,
                            const std::string& token, const std::optional<std::filesystem::path>& ca_cert) = 0;
    // An API client for a server and token that are not stored yet.
    virtual api::ApiClient connect(const std::string& server, const std::string& token,
                                   const std::optional<std::filesystem::path>& ca_cert) const = 0;
    // The CA file the environment names (CORVCLI_CA_CERT), if any.
    virtual std::optional<std::filesystem::path> env_ca_cert() const = 0;
    // Asks for one secret line: on a terminal the prompt goes to standard
    // error and the answer is read with echo off. Gives it trimmed.
    virtual std::string ask_secret(std::string_view prompt) = 0;
};

// Proves the server URL and an API token (asked for) with GET "/api/v1/me"
// and stores them as the current context; nothing is stored unless the
// server accepted the token. Prints "logged in to {url} as {user}{scope};
// context {name}".
output::ExitStatus login(LoginArgs args, const CommandEnv& env);

// `context list`: a CURRENT / NAME / SERVER table, or with JSON output an
// array of {current, name, server}.
output::ExitStatus context_list(ContextCommand::List, const CommandEnv& env);
// `context use NAME`.
output::ExitStatus context_use(ContextCommand::Use args, const CommandEnv& env);

}  // namespace va_deveziru::cmds
