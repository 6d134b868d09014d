#pragma once

// The list pages the paging benchmarks read: "/api/v1/hosts" and
// "/api/v1/agents" as 100 pages of 1,000 items, each page handing out the
// cursor of the next.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv_bench::paging {

using nlohmann::json;

inline constexpr int pages = 100;
inline constexpr int page_size = 1000;

inline json host(int n) {
    return {{"name", "host-" + std::to_string(n)},
            {"kind", n % 7 == 0 ? "pod" : "server"},
            {"owner", "team-" + std::to_string(n % 13)},
            {"last_seen_at", "2026-03-01T10:00:00.123456Z"},
            {"labels", {{"env", n % 3 == 0 ? "prod" : "staging"}, {"zone", "eu-" + std::to_string(n % 4)}}}};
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

// The reply bodies of the first `count` pages.
inline std::vector<std::string> make_pages(json (*item)(int), int count = pages) {
    std::vector<std::string> out;
    for (int p = 0; p < count; ++p) {
        json items = json::array();
        for (int i = 0; i < page_size; ++i) items.push_back(item(p * page_size + i));
        json page{{"items", std::move(items)}};
        page["next_cursor"] = p + 1 < pages ? json("p" + std::to_string(p + 1)) : json(nullptr);
        out.push_back(page.dump());
    }
    return out;
}

}  // namespace cv_bench::paging
