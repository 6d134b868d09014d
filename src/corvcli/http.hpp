#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "va-deveziru/api.hpp"

namespace corvcli {

namespace http {

// What every HTTP client of the program starts from.
struct ClientSettings {
    std::string user_agent = "corvcli/1.0.0-rc.5";
    // From the start of connecting until the body has been read completely.
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
    // The most bytes of a reply (its heads and body) held in memory; past
    // it the request fails, whatever the server announced or keeps sending.
    std::size_t max_reply_bytes = std::size_t{256} * 1024 * 1024;
};

ClientSettings client_builder();

}  // namespace http

namespace tls {
struct Roots;
}

// The HTTPS transport over libcurl: the management API with the bearer token,
// or an agent listener with an optional client certificate. Server
// certificates are checked against the system trust store plus the CA file's
// certificates. Redirects are followed, never from https to http, and curl
// drops the authorization header when one leads to another host, port or
// scheme, so the token never leaves the server it was given for.
class HttpTransport final : public va_deveziru::api::Transport {
public:
    // Throws cv_core::Error when the CA file cannot be read or parsed.
    HttpTransport(std::optional<std::string> server, std::optional<std::string> token,
                  const std::optional<std::filesystem::path>& ca_file, http::ClientSettings settings = http::client_builder());
    // The same, shared, as the ApiClient holds it.
    static std::shared_ptr<HttpTransport> new_(std::optional<std::string> server, std::optional<std::string> token,
                                               const std::optional<std::filesystem::path>& ca_file) {
        return std::make_shared<HttpTransport>(std::move(server), std::move(token), ca_file);
    }
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    std::optional<std::string> server() const override { return server_; }
    va_deveziru::api::Response send(const va_deveziru::api::Request& request) const override;
    std::unique_ptr<va_deveziru::api::StartedRequest> start(const va_deveziru::api::Request& request) const override;
    std::optional<std::size_t> longest_get_path() const override;

    struct Handle;
    struct Shared;

private:
    std::optional<std::string> server_;
    std::optional<std::string> token_;
    http::ClientSettings settings_;
    std::shared_ptr<const tls::Roots> roots_;
    // The calls without a client identity share their connections; the
    // mutex makes overlapping calls take turns.
    mutable std::mutex shared_mutex_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace corvcli
