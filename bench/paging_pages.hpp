#pragma once

// The list pages the paging benchmarks read: "/api/v1/hosts" and
// "/api/v1/agents" in pages of 1,000 items (100 pages unless asked for more
// or fewer), each page handing out the cursor of the next.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv_bench::paging {

using nlohmann::json;

inline constexpr int pages = 100;
inline constexpr int page_size = 1000;

// A host as a fleet's hosts come: labels, the versions of its agents and
// timestamps besides what the table shows, about 400 bytes of JSON.
inline json host(int n) {
    static constexpr const char* datacenters[] = {"fra1", "ams3", "lon2", "par1"};
    static constexpr const char* teams[] = {"payments", "search", "checkout", "platform", "data", "identity"};
    const std::string dc = datacenters[n % 4];
    const std::string seconds = std::to_string(10 + n % 50);
    return {{"id", "h-" + std::to_string(1000000 + n)},
            {"name", "host-" + std::to_string(n) + "." + dc + ".example.net"},
            {"kind", n % 7 == 0 ? "pod" : "server"},
            {"owner", "team-" + std::to_string(n % 13)},
            {"address", "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
                            std::to_string(n % 256)},
            {"created_at", "2025-11-04T08:12:" + seconds + ".481920Z"},
            {"updated_at", "2026-02-27T16:40:" + seconds + ".002113Z"},
            {"last_seen_at", "2026-03-01T10:00:" + seconds + ".123456Z"},
            {"agents", {{"telegraf", "1.30." + std::to_string(n % 3)}, {"vector", "0.37.1"}}},
            {"labels",
             {{"env", n % 3 == 0 ? "prod" : "staging"},
              {"zone", "eu-" + std::to_string(n % 4)},
              {"datacenter", dc},
              {"team", teams[n % 6]},
              {"os", n % 5 == 0 ? "ubuntu-22.04" : "debian-12"},
              {"arch", n % 9 == 0 ? "arm64" : "amd64"}}}};
}

inline json agent(int n) {
    return {{"id", "ag-" + std::to_string(n)},
            {"host_name", "host-" + std::to_string(n)},
            {"kind", n % 2 == 0 ? "telegraf" : "vector"},
            {"version", "1.30.1"},
            {"health", "ok"},
            {"sync", n % 5 == 0 ? "stale" : "in_sync"},
            {"desired", {{"revision", 42}, {"hash", "3f9a1c0b7d2e55aa"}}},
            {"applied", {{"revision", 41}, {"hash", "0123456789abcdef"}}},
            {"pending_approval", false},
            {"quarantined", n % 97 == 0},
            {"last_seen_at", "2026-03-01T10:00:00Z"}};
}

// The reply bodies of the first `count` of `total` pages; page p > 0 is
// asked for with the cursor "p{p}".
inline std::vector<std::string> make_pages(json (*item)(int), int count = pages, int total = pages) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        std::string body = "{\"items\":[";
        for (int i = 0; i < page_size; ++i) {
            if (i != 0) body += ',';
            body += item(p * page_size + i).dump();
        }
        body += "],\"next_cursor\":";
        body += p + 1 < total ? "\"p" + std::to_string(p + 1) + "\"" : std::string("null");
        body += '}';
        out.push_back(std::move(body));
    }
    return out;
}

}  // namespace cv_bench::paging
