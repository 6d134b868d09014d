#pragma once

// An API transport in memory: requests are answered from a table of routes,
// with no socket and no thread, and every request is recorded. Handler tests
// run over it; cpp-httplib fakes are for the HTTP transport itself and the
// end-to-end tests.
//
//   cv_test::Routes routes;
//   routes.on(Method::Get, "/api/v1/hosts", [](const cv_test::Call& call) {
//       return cv_test::json_reply({{"items", nlohmann::json::array()}});
//   });
//   api::ApiClient client(routes.transport());

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"

namespace cv_test {

namespace api = va_deveziru::api;

// One request as a route sees it.
struct Call {
    api::Request request;
    // The path without its query, percent-decoded.
    std::string path;
    // The query's parameters, decoded ("+" is a blank); the first of a name wins.
    std::map<std::string, std::string> query;
    // What a route's trailing "*" matched, decoded.
    std::string rest;

    std::string param(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? "" : it->second;
    }
};

inline api::Response reply(int status, std::string body = "", std::string content_type = "application/json") {
    api::Response r;
    r.status = static_cast<std::uint16_t>(status);
    r.body = std::move(body);
    if (!r.body.empty()) r.headers.emplace_back("content-type", std::move(content_type));
    return r;
}

inline api::Response json_reply(const nlohmann::json& body, int status = 200) { return reply(status, body.dump()); }

inline std::string percent_decode(std::string_view text, bool plus_is_blank) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (plus_is_blank && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The route table, shared by the transports made from it.
class Routes {
public:
    using Handler = std::function<api::Response(const Call&)>;

    // `pattern` is a path without query; one ending in "*" matches every path
    // that begins with the text before it. A later route of the same method
    // and pattern replaces an earlier one. Unrouted requests get 404.
    void on(api::Method method, std::string pattern, Handler handler) {
        const std::lock_guard lock(mutex_);
        for (Route& r : routes_) {
            if (r.method == method && r.pattern == pattern) {
                r.handler = std::move(handler);
                return;
            }
        }
        routes_.push_back({method, std::move(pattern), std::move(handler)});
    }

    // The request targets (path and query as sent), in order.
    std::vector<std::string> targets() const {
        const std::lock_guard lock(mutex_);
        return targets_;
    }

    api::Response answer(api::Request request) {
        Call call;
        const std::string target = request.path;
        const std::size_t q = target.find('?');
        call.path = percent_decode(std::string_view(target).substr(0, q), false);
        if (q != std::string::npos) {
            std::string_view query = std::string_view(target).substr(q + 1);
            while (!query.empty()) {
                const std::size_t amp = query.find('&');
                const std::string_view pair = query.substr(0, amp);
                const std::size_t eq = pair.find('=');
                call.query.emplace(percent_decode(pair.substr(0, eq), true),
                                   eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true));
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
        Handler handler;
        {
            const std::lock_guard lock(mutex_);
            targets_.push_back(target);
            for (const Route& r : routes_) {
                if (r.method != request.method) continue;
                if (r.pattern.ends_with('*')) {
                    const std::string_view prefix = std::string_view(r.pattern).substr(0, r.pattern.size() - 1);
                    const std::string_view raw = std::string_view(target).substr(0, q);
                    if (!raw.starts_with(prefix)) continue;
                    call.rest = percent_decode(raw.substr(prefix.size()), false);
                } else if (call.path != r.pattern) {
                    continue;
                }
                handler = r.handler;
                break;
            }
        }
        call.request = std::move(request);
        return handler ? handler(call) : reply(404);
    }

    // A transport over this table (which must outlive it), reporting
    // `server` as its server URL.
    std::shared_ptr<api::Transport> transport(std::string server = "https://api.test");

private:
    struct Route {
        api::Method method;
        std::string pattern;
        Handler handler;
    };
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    std::vector<std::string> targets_;
};

class MemoryTransport final : public api::Transport {
public:
    MemoryTransport(Routes& routes, std::string server) : routes_(routes), server_(std::move(server)) {}
    std::optional<std::string> server() const override { return server_; }
    api::Response send(const api::Request& request) const override { return routes_.answer(request); }

private:
    Routes& routes_;
    std::string server_;
};

inline std::shared_ptr<api::Transport> Routes::transport(std::string server) {
    return std::make_shared<MemoryTransport>(*this, std::move(server));
}

}  // namespace cv_test
