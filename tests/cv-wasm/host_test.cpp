/*
 * Runs small modules in a host and checks its limits, its fixed surroundings and the error each
 * kind of failure gives. Bytes go in with a request and a clock time, and the module's output
 * comes back as a string or a WasmError is thrown. Size, imports and fuel are refused before a
 * module runs, while timeouts, exits and traps end a run. Several tests go on using a host after a
 * failure, so a failed run must leave it fit for the next one.
 */
#include "cv-wasm/host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../support/wasm_modules.hpp"

namespace {

using cv_wasm::Host;
using cv_wasm::HostConfig;
using cv_wasm::ModuleId;
using cv_wasm::WasmError;
using namespace std::chrono;
using namespace std::chrono_literals;

using cv_test::module_bytes;

// 2024-05-01T12:00:00+02:00
const sys_time<nanoseconds> host_noon = sys_days(2024y / May / 1) + 10h;

class HostTest : public testing::Test {
protected:
    static void SetUpTestSuite() { setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 1); }

    // Runs the bytes and hands back the error for the caller to inspect. If the run succeeds, the
    // test is marked as failed and a stand-alone error is returned, so the caller's checks still
    // have something to read. Exceptions of other types pass through.
    static WasmError failure(Host& host, const std::string& bytes, std::string_view request = "") {
        try {
            host.run(std::string_view(bytes), request, host_noon);
        } catch (const WasmError& e) {
            return e;
        }
        ADD_FAILURE() << "ran";
        return WasmError::rejected("ran");
    }
};

TEST_F(HostTest, TheRequestLimitHoldsBeforeAnyCompile) {
    HostConfig config;
    // The limit is inclusive: 1000 bytes pass and 1001 are refused.
    config.max_request = 1000;
    Host host(config);
    const std::string request(1000, 'x');
    const std::string copy = module_bytes("copy");
    EXPECT_EQ(host.run(std::string_view(copy), request, host_noon), request);

    // Bytes that are no module at all: the size check comes first.
    const std::string not_a_module = "nothing";
    try {
        host.run(std::string_view(not_a_module), request + "x", host_noon);
        ADD_FAILURE() << "ran";
    } catch (const WasmError& e) {
        EXPECT_STREQ(e.what(), "invalid request: request larger than 1000 bytes");
    }
}

TEST_F(HostTest, TheDefaultLimitsTakeA32MiBRequestAndReply) {
    Host host(HostConfig{});
    const std::string copy = module_bytes("copy");
    // 32 * 1024 * 1024 = 33554432 bytes. The module sends the request back, so one run takes both
    // the request and the reply to this size; one byte more is refused.
    const std::string request(33554432, 'r');
    EXPECT_EQ(host.run(std::string_view(copy), request, host_noon).size(), 33554432u);
    const auto e = failure(host, module_bytes("copy"), request + "r");
    EXPECT_STREQ(e.what(), "invalid request: request larger than 33554432 bytes");
}

TEST_F(HostTest, ALoopIsStoppedAtItsTimeout) {
    HostConfig config;
    config.timeout = 250ms;
    Host host(config);
    const auto e = failure(host, module_bytes("loop"));
    EXPECT_EQ(e.kind(), WasmError::Kind::Timeout);
    EXPECT_STREQ(e.what(), "the module ran longer than 250ms");
    // The host survives and runs the next module.
    EXPECT_EQ(host.run(std::string_view(module_bytes("copy")), "again", host_noon), "again");
}

// A module asleep in the host cannot be interrupted, so the deadline covers
// its sleeps too: one that sleeps past it, whether in one sleep or in naps,
// ends as timed out however it would have ended, and no sleep is cut short
// and reported done.
TEST_F(HostTest, TheDeadlineCoversSleepsInTheHost) {
    HostConfig config;
    config.timeout = 250ms;
    Host host(config);
    const std::string naps = module_bytes("naps");
    // Packs the two numbers into eight bytes, count first, each with its low byte first. 30000 is
    // 0x7530, so its bytes are 30 75 00 00 in hex.
    auto request = [](std::uint32_t count, std::uint32_t ms) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>(count >> (8 * i));
            bytes[4 + i] = static_cast<char>(ms >> (8 * i));
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint32_t ms;
    };
    // The first case passes the deadline in a single sleep. In the second no nap comes near 250ms,
    // but together they ask for 1000ms, so the time must be counted over the whole run and not
    // afresh for each sleep.
    const Case past[] = {{"one sleep of 30s, then exit 0", 1, 30000}, {"100 naps of 10ms", 100, 10}};
    for (const auto& c : past) {
        const auto started = steady_clock::now();
        const auto e = failure(host, naps, request(c.count, c.ms));
        EXPECT_EQ(e.kind(), WasmError::Kind::Timeout) << c.name;
        EXPECT_STREQ(e.what(), "the module ran longer than 250ms") << c.name;
        // The epoch may come one 10 ms tick before the sleeps' deadline.
        EXPECT_GE(steady_clock::now() - started, 240ms) << c.name;
    }
    // Naps within the deadline are slept whole.
    const auto started = steady_clock::now();
    // 3 naps of 20ms make 60ms, well below the 250ms limit, so the module gets to its reply.
    EXPECT_EQ(host.run(std::string_view(naps), request(3, 20), host_noon), "done");
    EXPECT_GE(steady_clock::now() - started, 60ms);
}

TEST_F(HostTest, ClockAndRandomBytesAreFixed) {
    Host host(HostConfig{});
    const std::string bytes = module_bytes("sandbox");
    // The second run must give the same bytes as the first, so neither the clock nor the random
    // sequence may carry on from one run to the next.
    for (int run = 0; run < 2; ++run) {
        const std::string out = host.run(std::string_view(bytes), "", host_noon);
        // Two clock readings of 8 bytes and then 40 random bytes: 16 + 40 = 56.
        ASSERT_EQ(out.size(), 56u);
        for (int read = 0; read < 2; ++read) {
            std::uint64_t nanos = 0;
            // The reading is stored low byte first, so it is put together from the highest byte
            // down.
            for (int i = 7; i >= 0; --i) nanos = nanos << 8 | static_cast<std::uint8_t>(out[8 * read + i]);
            // host_noon in seconds since 1970. The second reading is equal to the first, so time
            // stands still during a run.
            EXPECT_EQ(nanos / 1000000000, 1714557600u);
            EXPECT_EQ(nanos % 1000000000, 0u);
        }
        // The bytes count from 0 to 31 and start over: byte 31 is 31 and byte 32 is 0 again.
        // Asking for 40 makes the sequence wrap once.
        for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(static_cast<std::uint8_t>(out[16 + i]), i % 32) << i;
    }
}

TEST_F(HostTest, MemoryGrowthFailsAtTheLimit) {
    Host host(HostConfig{});
    // The run ends normally: growth past the limit is refused to the module, which goes on to
    // report how far it got, and is not a trap.
    const std::string out = host.run(std::string_view(module_bytes("grow")), "", host_noon);
    ASSERT_EQ(out.size(), 8u);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(out[at + i]);
        return v;
    };
    EXPECT_EQ(u32(0), 32u);    // 32 steps of 16 MiB
    EXPECT_EQ(u32(4), 8192u);  // 512 MiB in pages
}

TEST_F(HostTest, ExitsTrapsAndRefusals) {
    Host host(HostConfig{});
    // An exit with code 0 is a success, and the output written before it is the reply.
    EXPECT_EQ(host.run(std::string_view(module_bytes("exit0")), "", host_noon), "ok");

    const auto exited = failure(host, module_bytes("exit3"));
    EXPECT_EQ(exited.kind(), WasmError::Kind::Exit);
    EXPECT_STREQ(exited.what(), "the module exited with code 3: bad input\n");

    const auto trapped = failure(host, module_bytes("trap"));
    EXPECT_EQ(trapped.kind(), WasmError::Kind::Trap);
    EXPECT_EQ(trapped.stderr_text(), "oops");
    // Only one word is looked for, because the rest of the text is the engine's own wording.
    EXPECT_NE(trapped.text().find("unreachable"), std::string::npos) << trapped.text();

    // These fail before their code runs, so stderr is empty, yet they are reported as traps. The
    // last two are just one over: 8193 pages against 8192, and 5 tables against 4.
    const std::pair<const char*, const char*> refused[] = {
        {"nostart", "the module trapped: Error: failed to find function export `_start`; stderr: "},
        {"big_memory", "the module trapped: memory minimum size of 8193 pages exceeds memory limits; stderr: "},
        {"five_tables", "the module trapped: table count of 5 exceeds the limit of 4; stderr: "},
    };
    for (const auto& [module, text] : refused) EXPECT_STREQ(failure(host, module_bytes(module)).what(), text) << module;
}

// Imports are checked at load, without a run: both an unknown name and a known name with the wrong
// type are refused, and the module is not kept.
TEST_F(HostTest, LoadingChecksTheBytesAndTheImports) {
    Host host(HostConfig{});
    const std::pair<const char*, const char*> cases[] = {
        {"foreign_import", "instantiating the module: unknown import: `env::now` has not been defined"},
        {"mistyped_import",
         "instantiating the module: incompatible import type for `wasi_snapshot_preview1::fd_write`"},
    };
    for (const auto& [module, text] : cases) {
        const std::string bytes = module_bytes(module);
        try {
            host.load(bytes);
            ADD_FAILURE() << module << " loaded";
        } catch (const WasmError& e) {
            EXPECT_STREQ(e.what(), text);
            EXPECT_FALSE(host.is_loaded(ModuleId::of(bytes)));
        }
    }
    const auto bad = failure(host, "no module");
    EXPECT_EQ(bad.kind(), WasmError::Kind::Compile);
    EXPECT_TRUE(std::string(bad.what()).starts_with("compiling the module: ")) << bad.what();
}

TEST_F(HostTest, ModulesAreKeptInLoadOrder) {
    HostConfig config;
    config.max_modules = 2;
    Host host(config);
    const std::string a = module_bytes("copy"), b = module_bytes("exit0"), c = module_bytes("sandbox");
    const ModuleId first = host.load(a);
    // Loading the same bytes again gives the same id and takes no second place: b still fits
    // beside a under a limit of 2.
    EXPECT_EQ(host.load(a), first);
    host.load(b);
    host.run(first, "", host_noon);  // use does not make it younger
    host.load(c);
    // Loading c pushes out a, the oldest load, although a was the last to run.
    EXPECT_FALSE(host.is_loaded(first));
    EXPECT_TRUE(host.is_loaded(ModuleId::of(b)));
    try {
        host.module(first);
        ADD_FAILURE() << "found";
    } catch (const WasmError& e) {
        EXPECT_EQ(e.what(), "module " + first.hex() + " is not loaded");
    }

    // A limit of 0 still keeps the module loaded last, so a module can be loaded and then run by
    // its id.
    config.max_modules = 0;
    Host single(config);
    single.load(a);
    // The id of a was taken from another host but holds here too, since it depends only on the
    // bytes.
    single.load(b);
    EXPECT_FALSE(single.is_loaded(first));
    EXPECT_TRUE(single.is_loaded(ModuleId::of(b)));
}

// A fuel limit makes building the host fail, so a caller cannot believe that a limit is in force
// when it is not.
TEST_F(HostTest, FuelIsRefused) {
    HostConfig config;
    config.fuel = 1000;
    try {
        Host host(config);
        ADD_FAILURE() << "built";
    } catch (const WasmError& e) {
        EXPECT_STREQ(e.what(), "compiling the module: fuel metering is not supported by this engine");
    }
}

}  // namespace
