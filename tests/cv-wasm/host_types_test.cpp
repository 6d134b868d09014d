/*
 * Checks the plain values around the host without running a module: module ids, error texts,
 * durations, clock times, stderr clean-up and the sorting of run endings. The texts are compared
 * in full, because the host and bench tests expect the same wording. classify brings the pieces
 * together: it takes how a run ended, the time limit and the raw stderr, and gives either no error
 * or the one to throw.
 */
#include "cv-wasm/host_types.hpp"

#include <gtest/gtest.h>

namespace {

using cv_wasm::ModuleId;
using cv_wasm::WasmError;
namespace wasm = cv_wasm::wasm;
using namespace std::chrono_literals;

TEST(ModuleId, IsTheSha256OfTheBytes) {
    const auto id = ModuleId::of("abc");
    EXPECT_EQ(id.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(id.debug(), "ModuleId(ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad)");
    EXPECT_EQ(id, ModuleId::of("abc"));
    EXPECT_NE(id, ModuleId::of("abd"));
}

TEST(WasmError, DisplayTexts) {
    const auto id = ModuleId::of("");
    const std::pair<WasmError, std::string> cases[] = {
        {WasmError::compile("bad magic"), "compiling the module: bad magic"},
        {WasmError::not_loaded(id), "module " + id.hex() + " is not loaded"},
        {WasmError::instantiate("import env.f"), "instantiating the module: import env.f"},
        {WasmError::timeout(250ms), "the module ran longer than 250ms"},
        {WasmError::out_of_fuel(), "the module ran out of fuel"},
        {WasmError::exit(3, "bad input\n"), "the module exited with code 3: bad input\n"},
        {WasmError::trap("unreachable", "oops"), "the module trapped: unreachable; stderr: oops"},
        {WasmError::invalid_request("request larger than 33554432 bytes"),
         "invalid request: request larger than 33554432 bytes"},
        {WasmError::rejected("no parser"), "no parser"},
        {WasmError::response("module answered with abi 2"), "invalid module response: module answered with abi 2"},
        {WasmError::cache("/c/x.cwasm", "Is a directory"), "module cache /c/x.cwasm: Is a directory"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
    // The debug form quotes and escapes stderr, so a"b is shown as "a\"b", while the display text
    // above puts it in unchanged.
    EXPECT_EQ(WasmError::exit(3, "a\"b").debug(), "Exit { code: 3, stderr: \"a\\\"b\" }");
    EXPECT_EQ(WasmError::not_loaded(id).debug(), "NotLoaded(" + id.debug() + ")");
}

// The unit is the largest one that gives at least 1, and trailing zeros of the fraction are
// dropped: 1500ms is 1.5s, 1001us is 1.001ms, and 999ns stays in ns. A full nine digits are kept
// when needed, as in 1.000000001s, and zero is written as 0ns.
TEST(Wasm, CompactDuration) {
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {5s, "5s"},         {1500ms, "1.5s"},   {250ms, "250ms"}, {15ms, "15ms"},
        {1001us, "1.001ms"}, {2us, "2µs"},      {999ns, "999ns"}, {0ns, "0ns"},
        {std::chrono::nanoseconds(1000000001), "1.000000001s"},
    };
    for (const auto& [span, text] : cases) EXPECT_EQ(wasm::compact_duration(span), text);
}

TEST(Wasm, ClockTimeCountsFrom1970AndClampsEarlierInstants) {
    using namespace std::chrono;
    // 2024-05-01T12:00:00+02:00
    const sys_time<nanoseconds> noon = sys_days(2024y / May / 1) + 10h;
    EXPECT_EQ(wasm::clock_time(noon), (wasm::ClockTime{1714557600, 0}));
    EXPECT_EQ(wasm::clock_time(noon + 5ns), (wasm::ClockTime{1714557600, 5}));
    // One day before 1970 gives zero seconds and zero nanoseconds, not a negative or wrapped
    // count.
    EXPECT_EQ(wasm::clock_time(sys_days(1969y / December / 31)), wasm::ClockTime{});
}

TEST(Wasm, StderrTextReplacesInvalidUtf8) {
    // The literal "a\xFF" "b" is split because a hex escape takes in every hex digit that follows,
    // b included. E2 82 is a good start of a character that lacks its end, so it is replaced once.
    // A0 cannot follow ED, so there each of the three bytes is replaced alone.
    const std::pair<std::string, std::string> cases[] = {
        {"bad input\n", "bad input\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},          // a cut sequence is one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(wasm::stderr_text(in), out);
}

TEST(Wasm, ClassifyNamesEachEnding) {
    using wasm::Ending;
    // Returning from the start function and exiting with code 0 are the same success: no error
    // comes back.
    EXPECT_FALSE(wasm::classify({Ending::Returned, 0, ""}, 5s, "x"));
    EXPECT_FALSE(wasm::classify({Ending::Exited, 0, ""}, 5s, "x"));
    const auto exited = wasm::classify({Ending::Exited, 3, ""}, 5s, "bad input\n");
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->kind(), WasmError::Kind::Exit);
    EXPECT_EQ(exited->code(), 3);
    EXPECT_EQ(exited->stderr_text(), "bad input\n");
    // The span passed in is the run's limit, not a measured time, and it appears in the text when
    // the run was interrupted.
    EXPECT_STREQ(wasm::classify({Ending::Interrupted, 0, ""}, 250ms, "")->what(), "the module ran longer than 250ms");
    EXPECT_EQ(wasm::classify({Ending::OutOfFuel, 0, ""}, 5s, "")->kind(), WasmError::Kind::OutOfFuel);
    // The raw stderr byte is cleaned on its way into the error, so the message is valid UTF-8
    // whatever the module wrote.
    EXPECT_STREQ(wasm::classify({Ending::Trapped, 0, "unreachable executed"}, 5s, "\xFF")->what(),
                 "the module trapped: unreachable executed; stderr: \xEF\xBF\xBD");
}

}  // namespace
