#pragma once

// The list pages the paging benchmarks read: "/api/v1/hosts" and
// "/api/v1/agents" in pages of 1,000 items (100 pages unless asked for more
// or fewer), each page handing out the cursor of the next. The hosts come
// in four kinds: uniform ones (`host`), every one of one shape with values
// that repeat in short cycles; varied ones (`varied_host`), whose shape and
// values change from host to host as a fleet's do; distinct ones
// (`distinct_host`), whose table cells seldom repeat: a name, an owner, a
// time and a set of labels drawn at random for every host; and fresh ones
// (`fresh_host`), of one shape but their values drawn as the distinct
// ones' are.

#include <cstdint>
#include <cstdio>
#include <iterator>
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

// Draws of a host's values: the same host number always gives the same
// draws (splitmix64), so two servers serve the same pages.
class Draws {
public:
    explicit Draws(int n) : state_((static_cast<std::uint64_t>(n) + 1) * 0xD1B54A32D192ED03ULL) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number below `n`.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // True once in `n` draws.
    bool one_in(int n) { return below(n) == 0; }
    // A time with microseconds, in the `days` days from `from` (a date
    // "YYYY-MM-" whose month has at least that many days past `first`).
    std::string time(const char* month, int first, int days) {
        char text[40];
        std::snprintf(text, sizeof text, "%s%02dT%02d:%02d:%02d.%06dZ", month, first + below(days), below(24),
                      below(60), below(60), below(1000000));
        return text;
    }

private:
    std::uint64_t state_;
};

// A host as a varied fleet's come, about 445 bytes of JSON, its members in
// the order a server writes them (not sorted): a label present on half the
// hosts, another on a fifth, `owner` null on a tenth; `agents` a list of one
// or two objects and `addresses` a list of one or two texts; a nested
// object two deep; names, times and addresses drawn at random.
inline nlohmann::ordered_json varied_host(int n) {
    using ordered = nlohmann::ordered_json;
    static constexpr const char* roles[] = {"web", "db", "cache", "queue", "batch", "edge", "api", "search"};
    static constexpr const char* datacenters[] = {"fra1", "ams3", "lon2", "par1", "waw1", "mad2"};
    static constexpr const char* teams[] = {"payments", "search",   "checkout", "platform", "data",
                                            "identity", "mobile",   "ads",      "growth",   "infra"};
    static constexpr const char* statuses[] = {"ok", "ok", "ok", "degraded", "failed"};
    static constexpr int cpus[] = {2, 4, 8, 16, 32, 64};
    Draws draw(n);
    const std::string dc = datacenters[draw.below(6)];
    const std::string team = teams[draw.below(10)];
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06d.%s.example.net", roles[draw.below(8)], draw.below(1000000), dc.c_str());
    ordered host;
    host["id"] = "h-" + std::to_string(1000000 + n);
    host["name"] = name;
    host["kind"] = draw.one_in(5) ? "pod" : draw.one_in(4) ? "vm" : "server";
    if (draw.one_in(10)) host["owner"] = nullptr;
    else host["owner"] = "team-" + team;
    ordered addresses = ordered::array();
    for (int i = 1 + static_cast<int>(draw.one_in(3)); i > 0; --i) {
        addresses.push_back("10." + std::to_string(draw.below(256)) + "." + std::to_string(draw.below(256)) + "." +
                            std::to_string(draw.below(256)));
    }
    host["addresses"] = std::move(addresses);
    ordered agents = ordered::array();
    agents.push_back({{"kind", "telegraf"},
                      {"version", "1.30." + std::to_string(draw.below(4))},
                      {"status", statuses[draw.below(5)]}});
    if (draw.one_in(2)) {
        agents.push_back({{"kind", "vector"},
                          {"version", "0.3" + std::to_string(5 + draw.below(3)) + ".1"},
                          {"status", statuses[draw.below(5)]}});
    }
    host["agents"] = std::move(agents);
    host["hardware"] = {{"cpus", cpus[draw.below(6)]}, {"disk", {{"gib", 50 * (1 + draw.below(8))}, {"ssd", !draw.one_in(4)}}}};
    host["created_at"] = draw.time("2025-11-", 1, 30);
    host["last_seen_at"] = draw.time("2026-03-", 1, 1);
    ordered labels;
    labels["env"] = draw.one_in(3) ? "prod" : "staging";
    labels["zone"] = "eu-" + std::to_string(draw.below(4));
    labels["team"] = team;
    if (draw.one_in(2)) labels["canary"] = "true";
    labels["os"] = draw.one_in(5) ? "ubuntu-22.04" : "debian-12";
    if (draw.one_in(5)) labels["gpu"] = draw.one_in(2) ? "a100" : "l4";
    host["labels"] = std::move(labels);
    return host;
}

// What the distinct and fresh hosts draw their kinds, domains and months from.
inline constexpr const char* host_kinds[] = {"server", "vm", "pod", "container", "appliance", "edge"};
inline constexpr const char* host_domains[] = {"net", "com", "org", "io", "dev", "cloud", "internal"};
inline constexpr const char* host_months[] = {"2025-04-", "2025-05-", "2025-06-", "2025-07-", "2025-08-", "2025-09-",
                                         "2025-10-", "2025-11-", "2025-12-", "2026-01-", "2026-02-", "2026-03-"};

// Distinct hosts, about 310 bytes of JSON each: every cell of the `hosts`
// table drawn afresh for every host, so a cell seldom repeats the one above
// it or any other: a name of random letters and digits, an owner of five
// thousand teams (null on a tenth), a time anywhere in a year to the
// microsecond, and a set of one to seven of twenty labels, each valued from
// its own few values but `build`, `ticket` and `cost`, which take random
// ones. The members the table does not show are drawn too.
inline nlohmann::ordered_json distinct_host(int n) {
    using ordered = nlohmann::ordered_json;
    // Each label's key, then its values, in the order of the keys; a key
    // with no values takes a random one.
    struct Label {
        const char* key;
        std::vector<const char*> values;
    };
    static const Label drawn_labels[] = {
        {"arch", {"amd64", "arm64"}},
        {"backup", {"daily", "weekly", "none"}},
        {"build", {}},
        {"canary", {"true", "false"}},
        {"cost", {}},
        {"env", {"prod", "staging", "dev", "qa"}},
        {"gpu", {"a100", "l4", "h100", "t4"}},
        {"os", {"debian-12", "debian-11", "ubuntu-22.04", "ubuntu-24.04", "rhel-9", "alpine-3.19"}},
        {"pool", {"default", "spot", "reserved", "burst"}},
        {"project", {"atlas", "borealis", "cobalt", "delta", "ember", "fjord", "garnet", "helix"}},
        {"rack", {"r01", "r02", "r03", "r04", "r05", "r06", "r07", "r08", "r09", "r10", "r11", "r12"}},
        {"region", {"fra", "ams", "lon", "par", "waw", "mad", "iad", "sfo", "sin"}},
        {"release", {"2025.10", "2025.11", "2025.12", "2026.01", "2026.02", "2026.03"}},
        {"service", {"api", "web", "worker", "cron", "gateway", "indexer", "billing", "auth", "mailer", "ingest"}},
        {"shard", {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"}},
        {"sla", {"gold", "silver", "bronze"}},
        {"team", {"payments", "search", "checkout", "platform", "data", "identity", "mobile", "ads", "growth"}},
        {"ticket", {}},
        {"tier", {"frontend", "backend", "storage", "batch"}},
        {"zone", {"eu-0", "eu-1", "eu-2", "eu-3", "us-0", "us-1", "ap-0"}},
    };
    constexpr int label_count = static_cast<int>(std::size(drawn_labels));
    Draws draw(n);
    const auto letters = [&](int least, int most) {
        std::string text;
        for (int i = least + draw.below(most - least + 1); i > 0; --i) text += static_cast<char>('a' + draw.below(26));
        return text;
    };
    ordered host;
    host["id"] = "h-" + std::to_string(1000000 + n);
    host["name"] =
        letters(4, 10) + std::to_string(draw.below(100000)) + "." + letters(3, 8) + "." + host_domains[draw.below(7)];
    host["kind"] = host_kinds[draw.below(6)];
    if (draw.one_in(10)) host["owner"] = nullptr;
    else host["owner"] = "team-" + std::to_string(draw.below(5000));
    host["address"] = std::to_string(draw.below(224)) + "." + std::to_string(draw.below(256)) + "." +
                      std::to_string(draw.below(256)) + "." + std::to_string(draw.below(256));
    host["created_at"] = draw.time(host_months[draw.below(12)], 1, 28);
    host["last_seen_at"] = draw.time(host_months[draw.below(12)], 1, 28);
    host["agents"] = {{"telegraf", "1." + std::to_string(20 + draw.below(12)) + "." + std::to_string(draw.below(4))}};
    // A set of one to seven labels, every set of its size as likely: the
    // labels met in key order, each taken with the chance of the places left
    // over the labels left, and written in that order, as a server writes a
    // map.
    int wanted = 1 + draw.below(7);
    ordered labels = ordered::object();
    for (int i = 0; i < label_count && wanted > 0; ++i) {
        if (draw.below(label_count - i) >= wanted) continue;
        --wanted;
        const Label& label = drawn_labels[i];
        char random[16];
        std::snprintf(random, sizeof random, "%x", static_cast<unsigned>(draw.next() & 0xFFFFFFF));
        labels[label.key] = label.values.empty()
                                ? std::string(random)
                                : std::string(label.values[static_cast<std::size_t>(
                                      draw.below(static_cast<int>(label.values.size())))]);
    }
    host["labels"] = std::move(labels);
    return host;
}

// Fresh hosts, about 470 bytes of JSON each: the members of every host
// the same, in the same order, but nearly every value drawn afresh as the
// distinct hosts' are (a name of random letters and digits, an owner of
// five thousand teams, an address, times anywhere in a year to the
// microsecond, a serial, a build and a ticket of their own), so most cells
// seldom repeat the one above or any other, while the hosts keep one shape.
inline nlohmann::ordered_json fresh_host(int n) {
    using ordered = nlohmann::ordered_json;
    static constexpr const char* envs[] = {"prod", "staging", "dev", "qa"};
    static constexpr const char* zones[] = {"eu-0", "eu-1", "eu-2", "eu-3", "us-0", "us-1", "ap-0"};
    static constexpr int cpus[] = {2, 4, 8, 16, 32, 64, 96, 128};
    Draws draw(n);
    const auto letters = [&](int least, int most) {
        std::string text;
        for (int i = least + draw.below(most - least + 1); i > 0; --i) text += static_cast<char>('a' + draw.below(26));
        return text;
    };
    const auto hex = [&](int digits) {
        char text[24];
        std::snprintf(text, sizeof text, "%0*llx", digits,
                      static_cast<unsigned long long>(draw.next() >> (64 - 4 * digits)));
        return std::string(text);
    };
    ordered host;
    host["id"] = "h-" + std::to_string(1000000 + n);
    host["name"] =
        letters(4, 10) + std::to_string(draw.below(100000)) + "." + letters(3, 8) + "." + host_domains[draw.below(7)];
    host["kind"] = host_kinds[draw.below(6)];
    host["owner"] = "team-" + std::to_string(draw.below(5000));
    host["address"] = std::to_string(draw.below(224)) + "." + std::to_string(draw.below(256)) + "." +
                      std::to_string(draw.below(256)) + "." + std::to_string(draw.below(256));
    host["created_at"] = draw.time(host_months[draw.below(12)], 1, 28);
    host["updated_at"] = draw.time(host_months[draw.below(12)], 1, 28);
    host["last_seen_at"] = draw.time(host_months[draw.below(12)], 1, 28);
    host["agents"] = {{"telegraf", "1." + std::to_string(20 + draw.below(12)) + "." + std::to_string(draw.below(4))},
                      {"vector", "0." + std::to_string(30 + draw.below(10)) + "." + std::to_string(draw.below(4))}};
    host["hardware"] = {
        {"cpus", cpus[draw.below(8)]}, {"memory_mib", 1024 * (1 + draw.below(1024))}, {"serial", hex(12)}};
    host["labels"] = {{"build", hex(7)},
                      {"env", envs[draw.below(4)]},
                      {"rack", "r" + std::to_string(draw.below(1000))},
                      {"team", "team-" + std::to_string(draw.below(5000))},
                      {"ticket", "OPS-" + std::to_string(draw.below(100000))},
                      {"zone", zones[draw.below(7)]}};
    return host;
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
// `item` is `host`, `varied_host`, `distinct_host`, `fresh_host` or `agent`.
template <class Item>
std::vector<std::string> make_pages(Item item, int count = pages, int total = pages) {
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
