// A list server for the paging benchmark: "/api/v1/hosts" and
// "/api/v1/agents" in 100 pages of 1,000 items on 127.0.0.1, each page
// handing out the cursor of the next. The pages are made once at start so
// the server costs next to nothing per request. Prints its URL on one line,
// then serves until it is killed; with --write-urls=FILE it also writes a
// curl configuration that fetches the 100 host pages in sequence.

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int pages = 100;
constexpr int page_size = 1000;

json host(int n) {
    return {{"name", "host-" + std::to_string(n)},
            {"kind", n % 7 == 0 ? "pod" : "server"},
            {"owner", "team-" + std::to_string(n % 13)},
            {"last_seen_at", "2026-03-01T10:00:00.123456Z"},
            {"labels", {{"env", n % 3 == 0 ? "prod" : "staging"}, {"zone", "eu-" + std::to_string(n % 4)}}}};
}

json agent(int n) {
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

std::vector<std::string> make_pages(json (*item)(int)) {
    std::vector<std::string> out;
    for (int p = 0; p < pages; ++p) {
        json items = json::array();
        for (int i = 0; i < page_size; ++i) items.push_back(item(p * page_size + i));
        json page{{"items", std::move(items)}};
        page["next_cursor"] = p + 1 < pages ? json("p" + std::to_string(p + 1)) : json(nullptr);
        out.push_back(page.dump());
    }
    return out;
}

void serve(httplib::Server& server, const std::string& path, std::vector<std::string> bodies) {
    server.Get(path, [bodies = std::move(bodies)](const httplib::Request& req, httplib::Response& res) {
        std::size_t at = 0;
        if (req.has_param("cursor")) at = std::stoul(req.get_param_value("cursor").substr(1));
        res.set_content(bodies.at(at), "application/json");
    });
}

}  // namespace

int main(int argc, char** argv) {
    httplib::Server server;
    serve(server, "/api/v1/hosts", make_pages(host));
    serve(server, "/api/v1/agents", make_pages(agent));
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--write-urls=")) {
            std::ofstream config(std::string(arg.substr(13)));
            for (int p = 0; p < pages; ++p) {
                config << "url = \"" << url << "/api/v1/hosts?limit=1000" << (p ? "&cursor=p" + std::to_string(p) : "")
                       << "\"\noutput = \"/dev/null\"\n";
            }
        }
    }
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    server.listen_after_bind();
}
