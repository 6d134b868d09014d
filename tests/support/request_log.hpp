#pragma once

// What a fake server received, for tests that check what the program sent.
// Handlers record a request before they answer, so once the program has
// finished the log holds all it sent. Declare the log before the FakeServer
// whose handlers write to it, so the server stops first.
//
//   cv_test::RequestLog seen;
//   fake.server().Get("/api/v1/hosts", seen.recording([](const auto&, auto& res) { ... }));
//   ... EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/hosts?limit=1000"}));

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv_test {

// One request as the fake server received it.
struct SeenRequest {
    std::string method;
    std::string path;    // decoded, as the routes match it
    std::string target;  // path and query as sent
    std::string body;
    httplib::Headers headers;  // names match in any case

    // "GET /api/v1/hosts?limit=1000"
    std::string line() const { return method + " " + target; }
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    // The header's value, "" when absent.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
    // The body read as JSON, null when there is none.
    nlohmann::json json_body() const { return body.empty() ? nlohmann::json() : nlohmann::json::parse(body); }
};

class RequestLog {
public:
    void record(const httplib::Request& req) {
        const std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.target, req.body, req.headers});
    }

    // `handler`, recording each request before it answers.
    httplib::Server::Handler recording(httplib::Server::Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            record(req);
            handler(req, res);
        };
    }

    std::vector<SeenRequest> all() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    // All requests so far, leaving the log empty.
    std::vector<SeenRequest> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        seen_.clear();
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return seen_.size();
    }
    bool empty() const { return size() == 0; }
    // The i-th request (from 0); throws when there are fewer.
    SeenRequest at(std::size_t i) const {
        const std::lock_guard lock(mutex_);
        return seen_.at(i);
    }
    // The last request; throws when there is none.
    SeenRequest back() const {
        const std::lock_guard lock(mutex_);
        return seen_.at(seen_.size() - 1);
    }

    // "METHOD target" of each request.
    std::vector<std::string> lines() const {
        return each([](const SeenRequest& r) { return r.line(); });
    }
    // "METHOD target body" of each request, without " body" when it has none.
    std::vector<std::string> lines_with_bodies() const {
        return each([](const SeenRequest& r) { return r.line() + (r.body.empty() ? "" : " " + r.body); });
    }
    std::vector<std::string> targets() const {
        return each([](const SeenRequest& r) { return r.target; });
    }
    std::vector<std::string> paths() const {
        return each([](const SeenRequest& r) { return r.path; });
    }
    std::vector<std::string> bodies() const {
        return each([](const SeenRequest& r) { return r.body; });
    }
    // The value of header `name` in each request, "" where absent.
    std::vector<std::string> header_values(const std::string& name) const {
        return each([&name](const SeenRequest& r) { return r.header(name); });
    }
    // The bodies of the POSTs, read as JSON.
    std::vector<nlohmann::json> posted() const {
        std::vector<nlohmann::json> out;
        for (const SeenRequest& r : all()) {
            if (r.method == "POST") out.push_back(nlohmann::json::parse(r.body));
        }
        return out;
    }

private:
    template <class F>
    std::vector<std::string> each(F part) const {
        std::vector<std::string> out;
        for (const SeenRequest& r : all()) out.push_back(part(r));
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

}  // namespace cv_test
