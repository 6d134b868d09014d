// A catalog server for the test-bench comparison: every
// "/api/v1/catalog/.../wasm/..." request gets the one module file given,
// or 304 when it names the module's digest in `if-none-match`, as a warm
// module cache sees it. Prints its URL on one line, then serves until it
// is killed.

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cv-core/digest.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: module-server MODULE.wasm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string module = bytes.str();
    if (!in || module.empty()) {
        std::fprintf(stderr, "module-server: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string tag = "\"" + cv_core::digest::sha256_hex(module) + "\"";

    httplib::Server server;
    server.Get(R"(/api/v1/catalog/[^/]+/[^/]+/wasm/[^/]+)", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("if-none-match") == tag) {
            res.status = 304;
            return;
        }
        res.set_content(module, "application/wasm");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "module-server: cannot bind to 127.0.0.1\n");
        return 1;
    }
    std::printf("http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
