/*
 * Serves the context commands from the contexts file. Listing only loads it, while selecting and
 * adding hand a change to config::update, which keeps the directory locked from load to rename.
 * Connecting uses just the server, token and CA file it is given.
 */
#include "corvcli/context.hpp"

#include "corvcli/http.hpp"
#include "corvcli/login.hpp"
#include "cv-core/error.hpp"

namespace corvcli {

namespace cmds = va_deveziru::cmds;

std::vector<cmds::ContextInfo> FileContextStore::list() const {
    const Config config = config::load(env_.config_path);
    std::vector<cmds::ContextInfo> out;
    for (const auto& [name, ctx] : config.contexts)
        out.push_back({name, ctx.server, config.current && *config.current == name});
    return out;
}

void FileContextStore::use(const std::string& name) {
    config::update(env_.config_path, [&](Config& config) {
        // Throwing inside the change makes update leave the file untouched, so the current context
        // stays what it was.
        if (!config.contexts.contains(name)) throw cv_core::Error("no context " + name);
        config.current = name;
    });
}

std::string FileContextStore::add(const std::optional<std::string>& name, const std::string& server,
                                  const std::string& token, const std::optional<std::filesystem::path>& ca_cert) {
    // The default name drops the port, so unnamed contexts for one host on ports 8443 and 9443
    // share a name and the later replaces the earlier.
    std::string stored = name ? *name : config::default_context_name(server);
    config::update(env_.config_path, [&](Config& config) { config.set_context(stored, Ctx{server, token, ca_cert}); });
    return stored;
}

va_deveziru::api::ApiClient FileContextStore::connect(const std::string& server, const std::string& token,
                                                      const std::optional<std::filesystem::path>& ca_cert) const {
    return va_deveziru::api::ApiClient(HttpTransport::new_(server, token, ca_cert), sleep_);
}

std::string FileContextStore::ask_secret(std::string_view prompt) { return prompt_line(console_, prompt); }

}  // namespace corvcli
