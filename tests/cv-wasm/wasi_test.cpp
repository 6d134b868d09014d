/*
 * Drives a WASI preview 1 context directly, with no WebAssembly engine: a test names a function,
 * passes raw 64-bit arguments, and looks at the returned status and at the bytes written to a
 * plain vector that serves as the module's memory. Calls on one Sandbox share its input position,
 * its output and its random byte counter, and a new Sandbox starts afresh. The poll tests replace
 * the sleep with a function that records wake times in a global list, so an hour's sleep takes no
 * time. They must clear that list and install the recorder before they call poll_oneoff.
 */
#include "cv-wasm/wasi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

namespace wasi = cv_wasm::wasi;
using wasi::Errno;

// The context is called by position in the function table, so names are looked up there. A name
// that is not found records a failure and yields 0, and the test then goes on with whatever
// function stands first.
std::size_t index_of(std::string_view name) {
    const auto all = wasi::functions();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name) return i;
    ADD_FAILURE() << name << " is missing";
    return 0;
}

// A run against 64 KiB of memory, called by function name.
struct Sandbox {
    wasi::Context context;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(65536);

    // The pair is the fixed wall clock in seconds and nanoseconds; clock_time_get is expected to
    // return 1714557600 * 10^9 + 7 from it. max_output is the number of bytes an output stream may
    // hold.
    explicit Sandbox(std::string_view request = "", std::size_t max_output = 1024)
        : context(request, {1714557600, 7}, max_output) {}

    std::int32_t call(std::string_view name, std::vector<std::uint64_t> args) {
        return context.call(index_of(name), args, memory);
    }
    // Memory is little-endian, so the loop starts at the highest byte and shifts upwards: bytes 01
    // 02 followed by zeros give 0x0201. There is no bounds check, so at + 7 must lie inside the
    // memory.
    std::uint64_t u64(std::size_t at) const {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | memory[at + i];
        return v;
    }
    // This goes through u64, so eight bytes must be readable at the address, not four.
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(u64(at) & 0xffffffff); }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) memory[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put_text(std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), memory.begin() + at); }
    // One iovec at 0 naming `length` bytes at 100; the count goes to 8.
    std::int32_t io(std::string_view name, std::uint32_t fd, std::uint32_t length) {
        put32(0, 100);
        put32(4, length);
        // The arguments are the descriptor, the address of the iovec array, its length and the
        // address for the byte count. fd_read and fd_write share this shape.
        return call(name, {fd, 0, 1, 8});
    }
};

TEST(Wasi, TheTableHoldsEveryPreview1FunctionOnce) {
    const auto all = wasi::functions();
    EXPECT_EQ(all.size(), 46u);
    EXPECT_EQ(all[wasi::proc_exit_index()].name, "proc_exit");
    EXPECT_EQ(all[index_of("clock_time_get")].params, "iIi");
    EXPECT_EQ(all[index_of("path_open")].params, "iiiiiIIii");
}

TEST(Wasi, TheWallClockIsFixedAndTheMonotonicClockMoves) {
    Sandbox run;
    // Two readings must give the same time. Clock 0 is the wall clock and 1 the monotonic one,
    // while 9 names no clock and is refused below.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run.call("clock_time_get", {0, 1, 16}), 0);
        EXPECT_EQ(run.u64(16), 1714557600ULL * 1000000000ULL + 7);
    }
    ASSERT_EQ(run.call("clock_res_get", {0, 16}), 0);
    EXPECT_EQ(run.u64(16), 1u);
    ASSERT_EQ(run.call("clock_time_get", {1, 1, 16}), 0);
    EXPECT_NE(run.u64(16), 1714557600ULL * 1000000000ULL + 7);
    EXPECT_EQ(run.call("clock_time_get", {9, 1, 16}), static_cast<int>(Errno::inval));
}

TEST(Wasi, RandomBytesCountUpAndWrapAcrossCalls) {
    Sandbox run;
    ASSERT_EQ(run.call("random_get", {0, 30}), 0);
    // The second call fills on from where the first ended, so the 36 bytes read as one sequence:
    // 30, 31, then 0 to 3.
    ASSERT_EQ(run.call("random_get", {30, 6}), 0);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(run.memory[i], i % 32) << i;
    // Each run starts again at 00.
    Sandbox other;
    ASSERT_EQ(other.call("random_get", {0, 1}), 0);
    EXPECT_EQ(other.memory[0], 0);
}

TEST(Wasi, StandardInputIsTheRequestThenEnd) {
    Sandbox run("hello");
    ASSERT_EQ(run.io("fd_read", 0, 3), 0);
    EXPECT_EQ(run.u32(8), 3u);
    // Five bytes read three at a time come as "hel", then "lo", then a count of 0 with a success
    // status, which is how the end of input shows. Only the bytes covered by the count are
    // compared.
    ASSERT_EQ(run.io("fd_read", 0, 3), 0);
    EXPECT_EQ(run.u32(8), 2u);
    EXPECT_EQ(std::string(run.memory.begin() + 100, run.memory.begin() + 102), "lo");
    ASSERT_EQ(run.io("fd_read", 0, 3), 0);
    EXPECT_EQ(run.u32(8), 0u);
    EXPECT_EQ(run.io("fd_read", 1, 3), static_cast<int>(Errno::badf));
}

TEST(Wasi, AWriteThatDoesNotFitAppendsNothing) {
    // With a limit of 8, five bytes fit, four more would make 9 and are refused whole, and three
    // more make exactly 8. Standard error still takes two bytes afterwards, so the limit applies
    // to each stream by itself.
    Sandbox run("", 8);
    run.put_text(100, "abcdefghij");
    ASSERT_EQ(run.io("fd_write", 1, 5), 0);
    EXPECT_EQ(run.u32(8), 5u);
    EXPECT_EQ(run.io("fd_write", 1, 4), static_cast<int>(Errno::nospc));
    ASSERT_EQ(run.io("fd_write", 1, 3), 0);
    EXPECT_EQ(run.context.out().bytes(), "abcdeabc");
    ASSERT_EQ(run.io("fd_write", 2, 2), 0);
    EXPECT_EQ(run.context.err().bytes(), "ab");
    EXPECT_EQ(run.io("fd_write", 3, 2), static_cast<int>(Errno::badf));
}

TEST(Wasi, ArgumentsEnvironmentAndFiles) {
    Sandbox run;
    ASSERT_EQ(run.call("args_sizes_get", {0, 4}), 0);
    EXPECT_EQ(run.u32(0), 1u);
    // The one argument is "module", six letters and the closing NUL.
    EXPECT_EQ(run.u32(4), 7u);
    ASSERT_EQ(run.call("args_get", {0, 100}), 0);
    EXPECT_EQ(run.u32(0), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&run.memory[100])), "module");
    ASSERT_EQ(run.call("environ_sizes_get", {0, 4}), 0);
    EXPECT_EQ(run.u32(0) + run.u32(4), 0u);
    // No preopened directory, so a module never reaches a file.
    EXPECT_EQ(run.call("fd_prestat_get", {3, 0}), static_cast<int>(Errno::badf));
    EXPECT_EQ(run.call("path_open", {3, 0, 0, 1, 0, 0, 0, 0, 0}), static_cast<int>(Errno::notcapable));
}

TEST(Wasi, RangesOutsideMemoryAreFaults) {
    Sandbox run;
    // 65530 + 7 is 65537, one byte more than the memory holds.
    EXPECT_EQ(run.call("random_get", {65530, 7}), static_cast<int>(Errno::fault));
    EXPECT_EQ(run.call("clock_time_get", {0, 1, 0xFFFFFFFF}), static_cast<int>(Errno::fault));
    // In 32 bits, 65535 + 0xFFFFFFFF wraps round to 65534, which looks like an end inside the
    // memory. The range check must not be fooled by that.
    run.put32(0, 65535);
    run.put32(4, 0xFFFFFFFF);
    EXPECT_EQ(run.call("fd_write", {1, 0, 1, 8}), static_cast<int>(Errno::fault));
    EXPECT_EQ(run.context.out().bytes(), "");
}

}  // namespace

namespace poll {

using Clock = std::chrono::steady_clock;
// This list outlives a single test, so a test that looks at it has to clear it first.
std::vector<Clock::time_point> slept;
void record(Clock::time_point wake) { slept.push_back(wake); }

// A subscription at `at`: userdata, tag, then the clock or descriptor fields.
void subscribe(Sandbox& run, std::size_t at, std::uint64_t userdata, std::uint8_t tag, std::uint32_t id_or_fd,
               std::uint64_t timeout = 0, bool absolute = false) {
    // A preview 1 subscription takes 48 bytes: userdata at 0, the tag at 8, the clock id or
    // descriptor at 16, the timeout at 24, the precision at 32 and the flags at 40. The precision
    // is not written here. Several subscriptions in a row must therefore start 48 bytes apart,
    // such as 1000, 1048 and 1096.
    for (int i = 0; i < 8; ++i) run.memory[at + i] = static_cast<std::uint8_t>(userdata >> (8 * i));
    run.memory[at + 8] = tag;
    run.put32(at + 16, id_or_fd);
    for (int i = 0; i < 8; ++i) run.memory[at + 24 + i] = static_cast<std::uint8_t>(timeout >> (8 * i));
    run.memory[at + 40] = absolute ? 1 : 0;
}

}  // namespace poll

// The run's deadline covers sleeps: a sleep due after it lasts up to the
// deadline and ends the call with `deadline_passed`, writing no event; one
// due before it is slept whole and reported done.
TEST(Wasi, PollNeverSleepsPastTheDeadline) {
    using namespace std::chrono_literals;
    const std::uint64_t hour = 3'600'000'000'000, nap = 100'000'000;
    enum class Sleep { none, until_deadline, whole };
    struct Case {
        const char* name;
        std::uint32_t clock;
        std::uint64_t timeout;
        bool absolute;
        std::optional<poll::Clock::duration> deadline;  // from now; none: no deadline
        Sleep sleep;
        bool done;  // the sleep is reported done
    };
    // The absolute case ends one hour after the fixed wall clock, so the time left must be counted
    // from that clock and not from the machine's. A deadline of -1ms has passed before the call
    // begins, and then no sleep may be recorded at all.
    const Case cases[] = {
        {"relative hour", 1, hour, false, 1s, Sleep::until_deadline, false},
        {"an hour past the fixed wall clock", 0, 1714557600ULL * 1'000'000'000 + 7 + hour, true, 1s,
         Sleep::until_deadline, false},
        {"a nap within the deadline", 1, nap, false, 1s, Sleep::whole, true},
        {"a nap after the deadline passed", 1, nap, false, -1ms, Sleep::none, false},
        {"an hour without a deadline", 1, hour, false, std::nullopt, Sleep::whole, true},
    };
    for (const auto& c : cases) {
        Sandbox run;
        poll::slept.clear();
        run.context.set_sleep(poll::record);
        // The call reads the steady clock somewhere between before and after, so a whole sleep
        // must wake between before + timeout and after + timeout. The deadline is built from
        // before itself and can be compared exactly.
        const auto before = poll::Clock::now();
        if (c.deadline) run.context.set_deadline(before + *c.deadline);
        poll::subscribe(run, 1000, 42, 0, c.clock, c.timeout, c.absolute);
        // One subscription can never yield 77 events, so finding 77 here later shows that the
        // count was left alone.
        run.put32(8, 77);
        const std::int32_t result = run.call("poll_oneoff", {1000, 2000, 1, 8});
        const auto after = poll::Clock::now();
        switch (c.sleep) {
            case Sleep::none: EXPECT_TRUE(poll::slept.empty()) << c.name; break;
            case Sleep::until_deadline:
                ASSERT_EQ(poll::slept.size(), 1u) << c.name;
                EXPECT_EQ(poll::slept[0], before + *c.deadline) << c.name;
                break;
            case Sleep::whole:
                ASSERT_EQ(poll::slept.size(), 1u) << c.name;
                EXPECT_GE(poll::slept[0], before + std::chrono::nanoseconds(c.timeout)) << c.name;
                EXPECT_LE(poll::slept[0], after + std::chrono::nanoseconds(c.timeout)) << c.name;
                break;
        }
        if (!c.done) {
            EXPECT_EQ(result, wasi::deadline_passed) << c.name;
            EXPECT_EQ(run.u32(8), 77u) << c.name;  // no event count written
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(run.u32(8), 1u) << c.name;
        // An event holds the userdata at 0, a 16-bit error at 8 and its type at 10.
        EXPECT_EQ(run.u64(2000), 42u) << c.name;
        EXPECT_EQ(run.u32(2008) & 0xffff, 0u) << c.name;  // no error
        EXPECT_EQ(run.memory[2010], 0) << c.name;         // a clock event
    }
}

TEST(Wasi, PollAnswersStreamsAtOnce) {
    Sandbox run("request");
    poll::slept.clear();
    run.context.set_sleep(poll::record);
    // The clock would be due in an hour, but the two descriptors have an answer now. The call must
    // return with those and neither sleep nor report the clock.
    poll::subscribe(run, 1000, 1, 0, 1, 3'600'000'000'000);
    poll::subscribe(run, 1048, 2, 1, 0);  // standard input readable
    poll::subscribe(run, 1096, 3, 2, 7);  // an unknown descriptor
    ASSERT_EQ(run.call("poll_oneoff", {1000, 2000, 3, 8}), 0);
    EXPECT_TRUE(poll::slept.empty());
    // Events take 32 bytes and are packed in order, with no gap for the clock that was not due:
    // userdata 2 is at 2000 and 3 at 2032.
    ASSERT_EQ(run.u32(8), 2u);
    EXPECT_EQ(run.u64(2000), 2u);
    // The byte count of a descriptor event is at offset 16; "request" has 7 bytes.
    EXPECT_EQ(run.u64(2016), 7u);  // bytes left to read
    EXPECT_EQ(run.u64(2032), 3u);
    EXPECT_EQ(run.u32(2040) & 0xffff, static_cast<std::uint32_t>(Errno::badf));

    // A past wall-clock time is due at once; no subscriptions is an error.
    poll::subscribe(run, 1000, 4, 0, 0, 5, true);
    // The absolute time is 5 ns after the epoch, long before the fixed wall clock.
    ASSERT_EQ(run.call("poll_oneoff", {1000, 2000, 1, 8}), 0);
    EXPECT_TRUE(poll::slept.empty());
    EXPECT_EQ(run.u32(8), 1u);
    EXPECT_EQ(run.call("poll_oneoff", {1000, 2000, 0, 8}), static_cast<std::int32_t>(Errno::inval));
}
