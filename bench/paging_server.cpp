// A list server for the paging benchmark: the pages of paging_pages.hpp on
// 127.0.0.1, every reply made before it listens, so the server costs next to
// nothing per request. Prints its URL on one line, then serves until it is
// killed. "/api/v1/hosts" holds 100,000 uniform hosts, or with --items=N N
// of them rounded up to whole pages of 1,000, "/varied/api/v1/hosts" as
// many varied ones, "/distinct/api/v1/hosts" as many distinct ones and
// "/fresh/api/v1/hosts" as many fresh ones (so a client given
// "{URL}/varied" as its server lists the varied hosts); "/api/v1/agents"
// 100,000 agents. --write-urls=FILE writes a curl configuration that
// fetches the uniform host pages in sequence, --write-varied-urls=FILE one
// for the varied pages, --write-distinct-urls=FILE one for the distinct
// pages and --write-fresh-urls=FILE one for the fresh pages. With
// --one-page-mib=N, "/api/v1/hosts" is instead one page of host items of
// about N MiB, the largest reply the client holds.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "paging_pages.hpp"

namespace {

using namespace cv_bench::paging;

void serve(httplib::Server& server, const std::string& path, std::vector<std::string> bodies) {
    server.Get(path, [bodies = std::move(bodies)](const httplib::Request& req, httplib::Response& res) {
        std::size_t at = 0;
        if (req.has_param("cursor")) at = std::stoul(req.get_param_value("cursor").substr(1));
        res.set_content(bodies.at(at), "application/json");
    });
}

// One page of host items, `mib` MiB of JSON or just under.
std::string one_big_page(std::size_t mib) {
    const std::size_t most = mib * 1024 * 1024;
    std::string body = "{\"items\":[";
    for (int n = 0;; ++n) {
        const std::string item = host(n).dump();
        if (body.size() + item.size() + 32 > most) break;
        if (n != 0) body += ',';
        body += item;
    }
    body += "],\"next_cursor\":null}";
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    httplib::Server server;
    std::size_t one_page_mib = 0;
    int host_pages = pages;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--one-page-mib=")) one_page_mib = std::stoul(std::string(arg.substr(15)));
        if (arg.starts_with("--items="))
            host_pages = std::max(1, (std::stoi(std::string(arg.substr(8))) + page_size - 1) / page_size);
    }
    if (one_page_mib != 0) {
        serve(server, "/api/v1/hosts", {one_big_page(one_page_mib)});
    } else {
        serve(server, "/api/v1/hosts", make_pages(host, host_pages, host_pages));
        serve(server, "/varied/api/v1/hosts", make_pages(varied_host, host_pages, host_pages));
        serve(server, "/distinct/api/v1/hosts", make_pages(distinct_host, host_pages, host_pages));
        serve(server, "/fresh/api/v1/hosts", make_pages(fresh_host, host_pages, host_pages));
    }
    serve(server, "/api/v1/agents", make_pages(agent));
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    const auto write_urls = [&](const std::string& file, const std::string& path) {
        std::ofstream config(file);
        for (int p = 0; p < host_pages; ++p) {
            config << "url = \"" << url << path << "?limit=1000" << (p ? "&cursor=p" + std::to_string(p) : "")
                   << "\"\noutput = \"/dev/null\"\n";
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--write-urls=")) write_urls(std::string(arg.substr(13)), "/api/v1/hosts");
        if (arg.starts_with("--write-varied-urls="))
            write_urls(std::string(arg.substr(20)), "/varied/api/v1/hosts");
        if (arg.starts_with("--write-distinct-urls="))
            write_urls(std::string(arg.substr(22)), "/distinct/api/v1/hosts");
        if (arg.starts_with("--write-fresh-urls=")) write_urls(std::string(arg.substr(19)), "/fresh/api/v1/hosts");
    }
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    server.listen_after_bind();
}
