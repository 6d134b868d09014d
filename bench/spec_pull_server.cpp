// A spec server for the pull benchmark: serves each archive named on the
// command line (REVISION=FILE.tar.gz) as that revision, and the highest as
// the latest. Prints its URL on one line, then serves until it is killed.

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    std::map<long long, std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (eq == std::string_view::npos) {
            std::fprintf(stderr, "usage: spec-pull-server REVISION=FILE.tar.gz...\n");
            return 2;
        }
        std::ifstream in(std::string(arg.substr(eq + 1)), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        archives[std::stoll(std::string(arg.substr(0, eq)))] = bytes.str();
    }
    if (archives.empty()) return 2;
    httplib::Server server;
    const std::string latest = "{\"revision\":" + std::to_string(archives.rbegin()->first) + "}";
    server.Get("/api/v1/spec/revisions/latest", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(latest, "application/json");
    });
    server.Get(R"(/api/v1/spec/revisions/(-?\d+)/archive)", [&](const httplib::Request& req, httplib::Response& res) {
        const auto found = archives.find(std::stoll(req.matches[1].str()));
        if (found == archives.end()) {
            res.status = 404;
            res.set_content(R"({"title":"not found"})", "application/problem+json");
            return;
        }
        res.set_content(found->second, "application/gzip");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
}
