// The built program running the test benches against a fake catalog that
// serves WebAssembly stand-ins for the parser and VRL modules.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/wasm_modules.hpp"
#include "cv-core/digest.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using cv_test::module_bytes;

// Drives `telegraf-parse` and `vector-vrl` from their arguments through the module request and the
// cache to the printed result. A test calls `serve` once, before its first `run`, since that
// registers the routes, starts the server and puts its address in the environment. Input files go
// in `work`, the working directory, while the cache lies under `home`, so the runs of one test
// share a cache and separate tests do not. The requests in `seen` then tell whether a cached
// module was checked, fetched again or not asked about.
class Benches : public ::testing::Test {
protected:
    Benches() {
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        env["CORVCLI_JS_MODULE"] = CV_JS_MODULE;
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // Serves `module` for every catalog module path: 304 when asked with its
    // digest, `status` with a problem otherwise when it is not 200.
    void serve(std::string module, int status = 200) {
        // The module and the status are captured by value, because the handler is called long
        // after `serve` has returned.
        api.server().Get(R"(/api/v1/catalog/.*)", [this, module, status](const httplib::Request& req,
                                                                           httplib::Response& res) {
            seen.record(req);
            // Empty when the header is absent, which can't equal a quoted digest, so a plain
            // request gets the whole module.
            const std::string tag = req.get_header_value("if-none-match");
            if (status != 200) {
                res.status = status;
                res.set_content(R"({"title":"Not Found","detail":"no such module"})", "application/problem+json");
            } else if (tag == "\"" + cv_core::digest::sha256_hex(module) + "\"") {
                res.status = 304;
            } else {
                res.set_content(module, "application/wasm");
            }
        });
        // Not recorded in `seen`, so a test that leaves the version to the fleet still counts
        // module requests alone.
        api.server().Get("/api/v1/agents/summary", [](const httplib::Request& req, httplib::Response& res) {
            // The counts are equal, and 1.9.0 is both listed first and greater as text. Taking the
            // first entry or comparing strings would therefore pick the wrong one. Kinds other
            // than telegraf have no agents.
            const json groups = req.get_param_value("kind") == "telegraf"
                                    ? json::array({{{"key", {{"version", "1.9.0"}}}, {"count", 5}},
                                                   {{"key", {{"version", "1.30.2"}}}, {"count", 5}}})
                                    : json::array();
            res.set_content(json{{"groups", groups}}.dump(), "application/json");
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
    }

    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, work.path().string(), std::nullopt});
    }

    // Follows from XDG_CACHE_HOME in the constructor; the two have to change together.
    fs::path store() const { return home / "cache/corvcli/wasm"; }

    cv_test::TempDir home;
    cv_test::TempDir work;
    std::map<std::string, std::string> env = program_env(home);
    // The module requests.
    cv_test::RequestLog seen;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

// The version holds a slash and a backslash on purpose. In the request they become %2F and %5C,
// and in the cache's file name each turns into an underscore: telegraf-1.30_rc_1-parsers.
const std::vector<std::string> telegraf_args = {"telegraf-parse", "--version", "1.30/rc\\1", "--parser",
                                                "json_v2",        "--config",  "parser.toml", "data/a.json"};

TEST_F(Benches, TelegrafParsePrintsEachSampleAndFailsOnASampleError) {
    // This module's reply is fixed: it reports a.json and b.json although one sample is sent. Its
    // error on b.json makes each run that gets as far as the module exit with 3, which other tests
    // use as the sign that it ran.
    serve(module_bytes("telegraf_reply"));
    work.write("parser.toml", "[[inputs.file.json_v2]]\n");
    work.write("data/a.json", "{}");
    Result r = run(telegraf_args);
    EXPECT_EQ(r.status, 3) << r.err;
    // Sample errors are part of the report, as "#" lines on standard output, so standard error
    // stays empty.
    EXPECT_EQ(r.err, "");
    // The module's texts cannot drive the terminal; a line protocol that
    // ends in a line feed gets no second one.
    EXPECT_EQ(r.out,
              "# a.json\n"
              "cpu,host=h value=1i 1714557600000000000\n"
              "# warning: w\uFFFD\n"
              "# b.json\n"
              "cpu value=1.5 1714557600000000000\n"
              "# error: bad \uFFFD[31mvalue\n"
              "# telegraf 1.30.0: 2 metric(s); tags: host; fields: value\n"
              "# type conflict: value is float,integer\n");
    // Taking the requests also empties the log, so the later `take` counts the JSON run alone.
    const auto first = seen.take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].target, "/api/v1/catalog/telegraf/1.30%2Frc%5C1/wasm/parsers");
    EXPECT_EQ(first[0].header("if-none-match"), "");
    const std::string digest = cv_core::digest::sha256_hex(module_bytes("telegraf_reply"));
    // The cache has two files for a module: this one leads from the version to a digest, and the
    // module itself is stored as that digest with ".wasm".
    EXPECT_EQ(testing::read_text(store() / "telegraf-1.30_rc_1-parsers.sha256"), digest + "\n");
    EXPECT_TRUE(fs::is_directory(store() / "compiled"));

    // JSON mode: the same exit status, the reply with its summary.
    std::vector<std::string> args = telegraf_args;
    args.insert(args.begin(), {"--output", "json"});
    r = run(args);
    EXPECT_EQ(r.status, 3) << r.err;
    const json printed = json::parse(r.out);
    // The conflict comes from `value` being 1i in one sample and 1.5 in the other. Keys are sorted
    // in the dump, so it can be compared as text.
    EXPECT_EQ(printed["summary"].dump(),
              R"({"errors":1,"field_keys":["value"],"metrics":2,"tag_keys":["host"],"type_conflicts":{"value":["float","integer"]}})");
    EXPECT_EQ(printed["results"][0]["error"], nullptr);
    const auto second = seen.take();
    ASSERT_EQ(second.size(), 1u);
    // The second run offers the recorded digest and gets a 304, so one request without a body is
    // enough.
    EXPECT_EQ(second[0].header("if-none-match"), "\"" + digest + "\"");
}

TEST_F(Benches, OnlyTheExactParserParquetTakesItsOwnModule) {
    serve(module_bytes("telegraf_reply"));
    work.write("parser.toml", "");
    work.write("s", "");
    // The parser name is compared with its case: "parquet" leads to parsers-parquet, "Parquet" to
    // the common module.
    for (const char* parser : {"parquet", "Parquet"}) {
        EXPECT_EQ(run({"telegraf-parse", "--version", "1.30.0", "--parser", parser, "--config", "parser.toml", "s"}).status, 3);
    }
    const auto got = seen.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/api/v1/catalog/telegraf/1.30.0/wasm/parsers-parquet");
    EXPECT_EQ(got[1].target, "/api/v1/catalog/telegraf/1.30.0/wasm/parsers");
}

TEST_F(Benches, AnAlteredOrMisnamedCacheEntryIsFetchedAgain) {
    const std::string module = module_bytes("telegraf_reply");
    const std::string digest = cv_core::digest::sha256_hex(module);
    serve(module);
    work.write("parser.toml", "");
    work.write("data/a.json", "{}");
    // Fills the cache with the module and its digest file, which the steps below then spoil.
    ASSERT_EQ(run(telegraf_args).status, 3);
    seen.clear();

    // A 304 for a module that no longer matches its digest: fetched again whole.
    testing::write_text(store() / (digest + ".wasm"), "tampered");
    ASSERT_EQ(run(telegraf_args).status, 3);
    auto got = seen.take();
    // The digest file is still intact, so the first request offers it and gets a 304. The stored
    // bytes then fail the check, and a second request without the header brings the whole module.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("if-none-match"), "\"" + digest + "\"");
    EXPECT_EQ(got[1].header("if-none-match"), "");
    EXPECT_EQ(got[1].target, got[0].target);
    EXPECT_EQ(testing::read_text(store() / (digest + ".wasm")), module);

    // A digest that is no digest names no file, even one that exists.
    testing::write_text(home / "cache/corvcli/x.wasm", module);
    testing::write_text(store() / "telegraf-1.30_rc_1-parsers.sha256", "../x\n");
    ASSERT_EQ(run(telegraf_args).status, 3);
    got = seen.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("if-none-match"), "");
    // The fetch also puts the right digest back.
    EXPECT_EQ(testing::read_text(store() / "telegraf-1.30_rc_1-parsers.sha256"), digest + "\n");
}

TEST_F(Benches, OfflineTheCachedModuleRunsOnlyWhileItMatchesItsDigest) {
    const std::string module = module_bytes("telegraf_reply");
    serve(module);
    work.write("parser.toml", "");
    work.write("data/a.json", "{}");
    ASSERT_EQ(run(telegraf_args).status, 3);
    // The environment keeps the old address, so the next runs fail to connect.
    api.stop();

    Result r = run(telegraf_args);
    EXPECT_EQ(r.status, 3) << r.err;
    // The text in the parentheses depends on the connection error, so just the two ends are
    // compared.
    EXPECT_TRUE(r.err.starts_with("offline (")) << r.err;
    EXPECT_TRUE(r.err.ends_with("); using the cached module\n")) << r.err;
    EXPECT_NE(r.out.find("# telegraf 1.30.0"), std::string::npos);

    // With no server to fetch from, a module that fails its digest ends the command, and the
    // notice about using the cached one must not appear.
    testing::write_text(store() / (cv_core::digest::sha256_hex(module) + ".wasm"), "tampered");
    r = run(telegraf_args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_EQ(r.err.find("offline"), std::string::npos) << r.err;
}

TEST_F(Benches, ARefusedModuleIsAskedForTwiceAndItsErrorEndsTheCommand) {
    serve(module_bytes("telegraf_reply"), 404);
    work.write("parser.toml", "");
    work.write("data/a.json", "{}");
    const Result r = run(telegraf_args);
    EXPECT_EQ(r.status, 1);
    // The problem's detail is printed in preference to its title, "Not Found".
    EXPECT_EQ(r.err, "error: 404 no such module\n");
    const auto got = seen.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, got[1].target);
    // Nothing was compiled, because no module ever arrived.
    EXPECT_FALSE(fs::exists(store() / "compiled"));
}

TEST_F(Benches, TheRequestCarriesTheSampleNameAsTypedAndTheVersionFromTheFleet) {
    // This module exits with 1 and its error text is the request it was given, so the message
    // below shows exactly what the command passes in.
    serve(module_bytes("stderr_echo"));
    work.write("parser.toml", "a = \"b\"\n");
    // The length is given because the first byte is a zero, which would end a plain C string. The
    // bytes 00 01 ff are AAH/ in base64.
    work.write("data/x.bin", std::string("\0\x01\xff", 3));
    const Result r = run({"telegraf-parse", "--parser", "csv", "--config", "parser.toml", "--metric-name", "m",
                          "--time", "2024-05-01T12:00:00+02:00", "data/x.bin"});
    EXPECT_EQ(r.status, 1);
    // The sample goes by its last path component, x.bin, and the time keeps the offset it was
    // typed with instead of being turned into UTC.
    EXPECT_EQ(r.err,
              R"(error: the module exited with code 1: {"abi":1,"parser":"csv","config_toml":"a = \"b\"\n","metric_name":"m",)"
              R"("default_time":"2024-05-01T12:00:00+02:00","samples":[{"name":"x.bin","data_b64":"AAH/"}]})"
              "\n");
    const auto got = seen.take();
    ASSERT_EQ(got.size(), 1u);
    // Equal counts: the newer version wins, 1.30.2 over 1.9.0.
    EXPECT_EQ(got[0].target, "/api/v1/catalog/telegraf/1.30.2/wasm/parsers");
}

TEST_F(Benches, AMissingSampleFailsBeforeTheFetch) {
    serve(module_bytes("telegraf_reply"));
    work.write("parser.toml", "");
    const Result r = run({"telegraf-parse", "--version", "1", "--parser", "csv", "--config", "parser.toml", "gone.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + (work / "gone.csv").string() + ": No such file or directory\n");
    // Samples are read before the module is asked for, so a wrong path costs no request and leaves
    // no cache directory behind.
    EXPECT_TRUE(seen.take().empty());
    EXPECT_FALSE(fs::exists(home / "cache"));
}

TEST_F(Benches, VectorVrlReadsEventsInEveryFormAndShowsDrops) {
    serve(module_bytes("stderr_echo"));
    work.write("p.vrl", ".x = 1\n");
    work.write("array.json", "[1, {\"a\": 2}]");
    // One event a line, with a CRLF ending, an empty line, a line of spaces and no final line
    // feed; the blank lines yield no events.
    work.write("lines.json", "{\"b\":1}\r\n\n  \n{\"c\":2}");
    work.write("empty.json", "");
    Result r = run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "--time", "2024-01-01T00:00:00Z",
                    "array.json", "lines.json", "empty.json"});
    EXPECT_EQ(r.status, 1);
    // Four events in the order of the arguments: two from the array, two from the lines and none
    // from the empty file.
    EXPECT_EQ(r.err, R"(error: the module exited with code 1: {"abi":1,"program":".x = 1\n","events":[1,{"a":2},{"b":1},{"c":2}],)"
                     R"("default_time":"2024-01-01T00:00:00Z"})"
                     "\n");
    EXPECT_EQ(seen.take().at(0).target, "/api/v1/catalog/vector/0.39.0/wasm/vrl");

    work.write("bad.json", "{\"a\":1}\n\n{oops\n");
    r = run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "bad.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("error: " + (work / "bad.json").string() + ":3: ")) << r.err;
    EXPECT_TRUE(seen.take().empty());

    // The summary has no groups for vector, so without --version there is nothing to choose from.
    r = run({"vector-vrl", "--program", "p.vrl", "empty.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: no vector agents to take the version from; give --version\n");
}

TEST_F(Benches, VectorVrlPrintsOutputsAndADropIsNoFailure) {
    serve(module_bytes("vrl_reply"));
    work.write("p.vrl", ".");
    work.write("e.json", "[{\"a\":1}, 2]");
    Result r = run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "--timezone", "Europe/Paris", "e.json"});
    // A dropped event is a normal result of a program and leaves the status at 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":1,\"b\":2}\n# dropped (abort)\n# vector 0.39.0 (vrl 0.20.0): 2 event(s), 0 error(s)\n");
    r = run({"--output", "json", "vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "e.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A drop has `dropped` set and a null `error`, which is why the summary line counts no errors.
    EXPECT_EQ(json::parse(r.out)["results"][1].dump(), R"({"dropped":true,"error":null,"event":2,"output":null})");
}

TEST_F(Benches, AProgramThatDidNotCompileFailsTheRunWithItsDiagnostics) {
    serve(module_bytes("vrl_uncompiled"));
    work.write("p.vrl", ".");
    work.write("e.json", "1");
    const Result r = run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "e.json"});
    // Exit 3 as for a failed sample: the command itself worked, and the diagnostics go to standard
    // output ahead of the results.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out,
              "error[E100]: bad\n"
              "# dropped (abort)\n"
              "# error: aborted \uFFFD[1m\n"
              "# vector 0.39.0 (vrl 0.20.0): 1 event(s), 1 error(s)\n");
}

}  // namespace
}  // namespace corvcli::e2e
