#pragma once

// A command environment wired to a cpp-httplib fake API on 127.0.0.1, with
// standard output and error kept in memory and the waits between polls
// recorded instead of slept.

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/fake_server.hpp"
#include "cv-core/error.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/output/writer.hpp"

namespace va_deveziru::testing {

// Plain HTTP to the fake server, enough for the management API's JSON calls.
class FakeServerTransport final : public api::Transport {
public:
    explicit FakeServerTransport(std::string url) : url_(std::move(url)) {}

    std::optional<std::string> server() const override { return url_; }

    api::Response send(api::Request request) const override {
        httplib::Client client(url_);
        // The path and query are sent as the API client encoded them.
        client.set_url_encode(false);
        httplib::Headers headers;
        for (const auto& [name, value] : request.headers) headers.emplace(name, value);
        const std::string body = request.body.value_or("");
        const std::string type = "application/json";
        httplib::Result result = [&] {
            switch (request.method) {
            case api::Method::Get: return client.Get(request.path, headers);
            case api::Method::Post: return client.Post(request.path, headers, body, type);
            case api::Method::Put: return client.Put(request.path, headers, body, type);
            case api::Method::Patch: return client.Patch(request.path, headers, body, type);
            case api::Method::Delete: return client.Delete(request.path, headers, body, type);
            }
            return client.Get(request.path, headers);
        }();
        if (!result) throw cv_core::Error(httplib::to_string(result.error()));
        api::Response reply;
        reply.status = static_cast<std::uint16_t>(result->status);
        reply.body = result->body;
        for (const auto& [name, value] : result->headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            reply.headers.emplace_back(lower, value);
        }
        return reply;
    }

private:
    std::string url_;
};

// Start the server (after registering its handlers) before calling env().
class CommandFixture {
public:
    cmds::CommandEnv& env(bool json = false) {
        auto transport = std::make_shared<FakeServerTransport>(fake.url());
        api::ApiClient client(transport, [this](std::chrono::milliseconds delay) {
            const std::lock_guard lock(mutex);
            waits.push_back(delay);
        });
        env_ = std::make_unique<cmds::CommandEnv>(cmds::CommandEnv{
            "/work", "/cache", std::chrono::seconds(2), std::move(client), out, err, input, false, json, false});
        return *env_;
    }

    // The request targets (path and query as sent) the fake server saw, in order.
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex);
        return requests_;
    }
    void record(const httplib::Request& req) {
        const std::lock_guard lock(mutex);
        requests_.push_back(req.target);
    }

    cv_test::FakeServer fake;
    io::StringWriter out;
    io::StringWriter err;
    std::istringstream input;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;

private:
    std::vector<std::string> requests_;
    std::unique_ptr<cmds::CommandEnv> env_;
};

}  // namespace va_deveziru::testing
