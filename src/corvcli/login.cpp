#include "corvcli/login.hpp"

#include <istream>
#include <memory>
#include <nlohmann/json.hpp>

#include "corvcli/http.hpp"
#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace corvcli {

namespace fs = std::filesystem;
using cv_core::Error;
namespace api = va_deveziru::api;

namespace {

// Keeps echo off for one read, and puts it back however the read ends.
class EchoOff {
public:
    explicit EchoOff(Terminal* terminal) : terminal_(terminal) {
        if (terminal_ != nullptr) terminal_->echo_off();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (terminal_ != nullptr) terminal_->restore();
    }

private:
    Terminal* terminal_;
};

std::string read_line(std::istream& input) {
    std::string line;
    std::getline(input, line);
    if (input.bad()) throw Error("cannot read standard input");
    return line;
}

std::string clean_server_url(std::string_view server) {
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    return std::string(server);
}

fs::path make_absolute(const fs::path& path, const fs::path& cwd) {
    if (path.empty()) throw Error("cannot make an empty path absolute");
    fs::path joined = path.is_absolute() ? path : cwd / path;
    fs::path out;
    for (const auto& part : joined) {
        if (part != ".") out /= part;
    }
    return out;
}

std::string report(const nlohmann::json& me, const std::string& url, const std::string& name) {
    std::string user = "?";
    std::string scope;
    if (me.is_object()) {
        if (auto it = me.find("display_name"); it != me.end() && it->is_string()) user = it->get<std::string>();
        auto tenant = me.find("tenant");
        auto platform = me.find("platform");
        if (tenant != me.end() && tenant->is_object() && tenant->contains("slug") && (*tenant)["slug"].is_string()) {
            scope = " in tenant " + (*tenant)["slug"].get<std::string>();
        } else if (platform != me.end() && platform->is_boolean() && platform->get<bool>()) {
            scope = " on the platform";
        }
    }
    return "logged in to " + url + " as " + user + scope + "; context " + name + "\n";
}

}  // namespace

std::string prompt_line(Console& console, std::string_view prompt) {
    std::string line;
    if (console.stdin_is_terminal) {
        {
            // Echo goes off before the prompt shows, so nothing typed early is echoed.
            EchoOff quiet(console.terminal);
            console.err.write_all(prompt);
            line = read_line(console.input);
        }
        // The typed line break was not echoed.
        console.err.write_all("\n");
    } else {
        // Only the first line is read: a pipe that stays open must not hang the prompt.
        line = read_line(console.input);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    if (!cv_core::text::is_valid_utf8(line)) throw Error("standard input is not valid UTF-8");
    return std::string(cv_core::text::trim(line));
}

void login(const va_deveziru::LoginArgs& options, Console& console, const ClientEnv& env, const Sleep& sleep) {
    const std::string url = clean_server_url(options.server);
    if (!url.starts_with("https://") && !url.starts_with("http://")) throw Error("--server must be an http(s) URL");

    const std::string token = prompt_line(console, "API token (" + std::string(api_token_prefix) + "\u2026): ");
    if (token.size() < api_token_prefix.size() || !token.starts_with(api_token_prefix)) {
        throw Error("an API token starts with " + std::string(api_token_prefix));
    }

    std::optional<fs::path> ca_cert;
    if (options.ca_cert) {
        ca_cert = make_absolute(*options.ca_cert, console.cwd);
    } else if (env.ca_cert) {
        ca_cert = env.ca_cert;
    }

    api::ApiClient client(HttpTransport::new_(url, token, ca_cert), sleep);
    nlohmann::json me;
    try {
        me = api::get(client, "/api/v1/me");
    } catch (const Error& e) {
        const std::string cause = e.full_text();
        if (cause.find("certificate") != std::string::npos || cause.find("UnknownIssuer") != std::string::npos) {
            throw Error("cannot reach " + url + " over TLS: " + cause +
                        "\nIf the server uses a private CA, pass it with --ca-cert FILE (or CORVCLI_CA_CERT).");
        }
        throw Error(url + " did not accept the token: " + cause);
    }

    const std::string name = options.name ? *options.name : config::default_context_name(url);
    Config config = config::load(env.config_path);
    config.set_context(name, Ctx{url, token, ca_cert});
    config::save(config, env.config_path);

    console.out.write_all(report(me, url, name));
}

}  // namespace corvcli
