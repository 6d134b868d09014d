/*
 * Checks the request side of the benches: how a default time is read and written, how requests
 * become JSON, and what a module gets and answers. The encoding tests compare whole strings,
 * because key order is part of what they fix. The run tests go through a real host, with modules
 * that either echo the request on stderr or give a fixed reply. An echoed request comes back
 * inside the error text, which is where the tests read it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/errors.hpp"
#include "../support/wasm_modules.hpp"
#include "cv-wasm/default_time.hpp"
#include "cv-wasm/host_types.hpp"
#include "cv-wasm/telegraf_bench.hpp"
#include "cv-wasm/vrl_bench.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using cv_wasm::ParseRequest;
using cv_wasm::VrlRequest;
using cv_wasm::WasmError;
namespace wasm = cv_wasm::wasm;

using cv_test::module_bytes;

// The instant is kept in UTC and the offset beside it: 12:00 at +02:00 is 10:00 UTC with an offset
// of 2h.
TEST(DefaultTime, ReadsRfc3339WithItsOffset) {
    const wasm::OffsetTime t = wasm::parse_default_time("2024-05-01T12:00:00+02:00");
    EXPECT_EQ(t.instant, sys_days(2024y / May / 1) + 10h);
    EXPECT_EQ(t.offset, 2h);
    // A lower-case t is accepted, and a negative offset is added to reach UTC: 00:00:00.5 at
    // -01:30 is 01:30:00.5.
    EXPECT_EQ(wasm::parse_default_time("2024-01-01t00:00:00.5-01:30").instant,
              sys_days(2024y / January / 1) + 1h + 30min + 500ms);
    // A space may stand for the T. Of the twelve fraction digits the first nine count and the rest
    // are dropped, not refused. The fraction still runs forward before 1970, so the instant is one
    // second before the epoch plus 123456789ns.
    EXPECT_EQ(wasm::parse_default_time("1969-12-31 23:59:59.123456789123z").instant,
              sys_days(1970y / January / 1) - 1s + 123456789ns);

    // Each reason marks a different fault: text that ends early, a wrong character, text left
    // over, or a field out of its range. The last case has every field in range, but 2023 has no
    // 29 February, so it fails only when the date is put together.
    const std::pair<const char*, const char*> faults[] = {
        {"2024-05-01", "premature end of input"},
        {"2024-05-01T12:00:00", "premature end of input"},
        {"2024-05-01T12:00:00.Z", "input contains invalid characters"},
        {"2024/05/01T12:00:00Z", "input contains invalid characters"},
        {"2024-05-01T12:00:00Zx", "trailing input"},
        {"2024-13-01T12:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T12:00:00+24:00", "input is out of range"},
        {"2023-02-29T12:00:00Z", "no possible date and time matching input"},
    };
    for (const auto& [text, reason] : faults) {
        EXPECT_EQ(cv_test::error_of([&] { wasm::parse_default_time(text); }),
                  std::string("invalid request: default_time ") + text + ": " + reason);
    }
}

// The fraction is written in groups of three digits, as few as hold the value exactly: none,
// three, six or nine. 250us needs six, giving .000250.
TEST(DefaultTime, WritesUtcWithTheFewestFractionGroups) {
    const auto noon = sys_days(2024y / May / 1) + 12h;
    EXPECT_EQ(wasm::now_rfc3339(noon), "2024-05-01T12:00:00Z");
    EXPECT_EQ(wasm::now_rfc3339(noon + 500ms), "2024-05-01T12:00:00.500Z");
    EXPECT_EQ(wasm::now_rfc3339(noon + 250us), "2024-05-01T12:00:00.000250Z");
    EXPECT_EQ(wasm::now_rfc3339(noon + 123456789ns), "2024-05-01T12:00:00.123456789Z");
}

TEST(BenchRequests, EncodeCompactlyInTheirKeyOrder) {
    ParseRequest parse;
    parse.parser = "json_v2";
    parse.config_toml = "[[x]]\n\"q\"\t";
    parse.default_time = "2024-05-01T12:00:00+02:00";
    parse.samples = {{"a.json", "e30="}, {"", ""}};
    EXPECT_EQ(parse.encode(),
              R"({"abi":1,"parser":"json_v2","config_toml":"[[x]]\n\"q\"\t","default_time":"2024-05-01T12:00:00+02:00",)"
              R"("samples":[{"name":"a.json","data_b64":"e30="},{"name":"","data_b64":""}]})");
    // An unset metric_name is left out of the text above altogether, not written as null. Once
    // set, it goes between config_toml and default_time.
    parse.metric_name = "m";
    EXPECT_NE(parse.encode().find(R"("config_toml":"[[x]]\n\"q\"\t","metric_name":"m","default_time")"),
              std::string::npos);

    VrlRequest vrl;
    vrl.program = ".a = 1";
    // Keys inside an event come out sorted, because nlohmann::json keeps objects in key order: z
    // was given first and is written last. The 1.0 stays a float and é is not escaped.
    vrl.events = {nlohmann::json::parse(R"({"z":1,"a":{"y":1.0,"b":"é"}})"), 2};
    vrl.default_time = "2024-01-01T00:00:00Z";
    EXPECT_EQ(vrl.encode(),
              R"({"abi":1,"program":".a = 1","events":[{"a":{"b":"é","y":1.0},"z":1},2],"default_time":"2024-01-01T00:00:00Z"})");
    vrl.timezone = "Europe/Paris";
    EXPECT_TRUE(vrl.encode().ends_with(R"("default_time":"2024-01-01T00:00:00Z","timezone":"Europe/Paris"})"));
}

class BenchRun : public testing::Test {
protected:
    static void SetUpTestSuite() { setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 1); }
    void SetUp() override {
        // The process id and test name keep tests that run side by side out of each other's
        // directory. The path is only cleared here and not created, so a directory found later was
        // made by the host.
        dir_ = std::filesystem::temp_directory_path() /
               ("cv-bench-run-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(BenchRun, TheTelegrafBenchSendsTheCurrentTimeAndChecksItsRequest) {
    ParseRequest request;
    request.parser = "csv";
    request.samples = {{"x.bin", "AA=="}};
    // No default time is set, so the one that arrives was filled in by the bench.
    const std::string sent = cv_test::error_of([&] { wasm::run_telegraf_parser(dir_, module_bytes("stderr_echo"), request); });
    // "...,"default_time":"2026-03-01T08:15:30.250Z","samples":..."
    const std::string prefix = R"(the module exited with code 1: {"abi":1,"parser":"csv","config_toml":"","default_time":")";
    // This must be an ASSERT: substr throws when its start lies beyond the end of a shorter
    // message.
    ASSERT_TRUE(sent.starts_with(prefix)) << sent;
    const std::string rest = sent.substr(prefix.size());
    const std::string stamp = rest.substr(0, rest.find('"'));
    EXPECT_TRUE(stamp.ends_with("Z")) << stamp;
    EXPECT_NO_THROW(wasm::parse_default_time(stamp));
    EXPECT_EQ(rest.substr(stamp.size()), R"(","samples":[{"name":"x.bin","data_b64":"AA=="}]})");
    // The compiled-module directory was made by the host.
    EXPECT_TRUE(std::filesystem::is_directory(dir_));

    request.abi = 2;
    EXPECT_EQ(cv_test::error_of([&] { wasm::run_telegraf_parser(dir_, module_bytes("telegraf_reply"), request); }),
              "invalid request: abi 2 is not supported, this host speaks 1");
    request.abi = 1;
    request.default_time = "yesterday";
    EXPECT_EQ(cv_test::error_of([&] { wasm::run_telegraf_parser(dir_, module_bytes("telegraf_reply"), request); }),
              "invalid request: default_time yesterday: input contains invalid characters");
    // The bad time has to go first, or it could be reported again in place of the size.
    request.default_time.reset();
    // The data alone is 80 bytes under the limit, but the JSON around it counts too: the keys up
    // to the time stamp already take 57 bytes, and the stamp and sample keys pass 80. The module
    // bytes are invalid, so this error also shows that the size is checked before compiling.
    request.samples = {{"big", std::string(33554432 - 80, 'A')}};
    EXPECT_EQ(cv_test::error_of([&] { wasm::run_telegraf_parser(dir_, "not a module", request); }),
              "invalid request: request larger than 33554432 bytes");
}

TEST_F(BenchRun, TheBenchesDecodeTheirModulesReplies) {
    ParseRequest request;
    request.parser = "json_v2";
    request.default_time = "2024-05-01T12:00:00+02:00";
    const cv_wasm::ParseResponse parsed = wasm::run_telegraf_parser(dir_, module_bytes("telegraf_reply"), request);
    EXPECT_EQ(parsed.telegraf_version, "1.30.0");
    ASSERT_EQ(parsed.results.size(), 2u);
    // The escape character comes through decoding as it is; nothing at this level filters it for a
    // terminal.
    EXPECT_EQ(parsed.results[1].error, "bad \x1b[31mvalue");

    VrlRequest vrl;
    vrl.program = ".";
    const cv_wasm::VrlResponse response = wasm::run_vrl(dir_, module_bytes("vrl_reply"), vrl);
    EXPECT_EQ(response.serialize()["results"].dump(),
              R"([{"dropped":false,"error":null,"event":{"a":1},"output":{"a":1,"b":2}},)"
              R"({"dropped":true,"error":null,"event":2,"output":null}])");
    // A default time set by the caller is sent as written, with its +02:00, and not turned into
    // UTC.
    vrl.timezone = "UTC";
    vrl.default_time = "2024-01-01T00:00:00+02:00";
    EXPECT_EQ(cv_test::error_of([&] { wasm::run_vrl(dir_, module_bytes("stderr_echo"), vrl); }),
              R"(the module exited with code 1: {"abi":1,"program":".","events":[],"default_time":"2024-01-01T00:00:00+02:00","timezone":"UTC"})");
}

}  // namespace
