#pragma once

// A cpp-httplib server on 127.0.0.1 for tests that talk to a fake API, plain
// or over TLS. Register handlers on server() first, then start(); the server
// stops when the object goes. Declare it before the clients that use it, so
// their connections close first.
//
//   cv_test::FakeServer fake;
//   fake.server().Get("/api/v1/me", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
//   fake.start();
//   ... fake.url() ...

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "temp_dir.hpp"

namespace cv_test {

struct TlsFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
    // When set, the server asks for a client certificate issued by this CA.
    std::optional<std::filesystem::path> client_ca;
};

class FakeServer {
public:
    FakeServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}
    explicit FakeServer(const TlsFiles& tls)
        : server_(std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str(),
                                                        tls.client_ca ? tls.client_ca->c_str() : nullptr)),
          scheme_("https") {
        if (!server_->is_valid()) throw std::runtime_error("the TLS test server cannot use its certificate");
    }
    ~FakeServer() { stop(); }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    httplib::Server& server() { return *server_; }

    void start() {
        // Generous: a loaded machine running sanitised builds in parallel can
        // take seconds for one TLS handshake.
        server_->set_read_timeout(60);
        server_->set_write_timeout(60);
        server_->set_keep_alive_timeout(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the test server cannot bind to 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }

    void stop() {
        if (!thread_.joinable()) return;
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    // The same server named "localhost", which a client sees as another host.
    std::string localhost_url() const { return scheme_ + "://localhost:" + std::to_string(port_); }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace cv_test
