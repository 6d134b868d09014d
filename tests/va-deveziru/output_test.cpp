/*
 * Drives the output layer through in-memory writers, a writer that refuses from a chosen write on,
 * and real pipes. Most tests bind a `Streams` to an out writer, an err writer and a JSON flag,
 * call a printer, then compare the collected bytes exactly. The failing writers show which write
 * errors reach the caller and which are dropped. Later tests pin how exceptions map to exit
 * statuses 1, 2 and 3, and that buffered text reaches the writer in the order it was added.
 */
#include "va-deveziru/output/output.hpp"

#include <csignal>
#include <functional>
#include <stdexcept>
#include <utility>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/run.hpp"
#include "../support/errors.hpp"

namespace output = va_deveziru::output;
namespace io = va_deveziru::io;
namespace cmds = va_deveziru::cmds;
using nlohmann::json;

namespace {

// A writer that fails from its `fail_from`-th write on (counting from 1),
// like a pipe whose reader went away part-way.
class FailingWriter final : public io::Writer {
public:
    explicit FailingWriter(int fail_from) : fail_from_(fail_from) {}
    void write_all(std::string_view text) override {
        // The count goes up before the check, so a refused write is counted but adds nothing to
        // `data_`. With `fail_from` 2, the first text is kept, the second call throws, and
        // `calls_` stands at 2.
        if (++calls_ >= fail_from_) throw cv_core::Error("Broken pipe");
        data_.append(text);
    }
    int calls() const { return calls_; }
    const std::string& str() const { return data_; }

private:
    int fail_from_;
    int calls_ = 0;
    std::string data_;
};

// Both modes write into the same two buffers, so a test that prints twice clears `out` in between.
// `out` and `err` must stay declared first, because members are initialised in that order and the
// streams are bound to them.
struct Buffers {
    io::StringWriter out, err;
    output::Streams table{out, err, false};
    output::Streams json{out, err, true};
};


}  // namespace

TEST(PrintOk, JsonModeNullReplyPrintsOkObject) {
    Buffers b;
    EXPECT_EQ(output::print_ok(b.json, nullptr, "deleted web-1"), 0);
    // A null reply is replaced by an object holding just `ok`. JSON output is indented by two
    // spaces and ends in one newline.
    EXPECT_EQ(b.out.str(), "{\n  \"ok\": true\n}\n");
    EXPECT_EQ(b.err.str(), "");
}

TEST(PrintOk, JsonModePrintsReplyUnchanged) {
    Buffers b;
    // An empty object is not null, so no `ok` is added to it.
    output::print_ok(b.json, json::object(), "x");
    EXPECT_EQ(b.out.str(), "{}\n");
    b.out.clear();
    // The reply's own `"ok": false` is printed as it came and does not become true.
    output::print_ok(b.json, json::parse(R"({"id":"u1","name":"ann","ok":false})"), "x");
    EXPECT_EQ(b.out.str(), "{\n  \"id\": \"u1\",\n  \"name\": \"ann\",\n  \"ok\": false\n}\n");
}

TEST(PrintOk, TableModePrintsTheLineAndIgnoresTheReply) {
    Buffers b;
    EXPECT_EQ(output::print_ok(b.table, json::parse(R"({"id":1})"), "created user ann"), 0);
    EXPECT_EQ(b.out.str(), "created user ann\n");
}

TEST(PrintMessage, BothModes) {
    Buffers b;
    EXPECT_EQ(output::print_message(b.json, "done"), 0);
    EXPECT_EQ(b.out.str(), "{\n  \"message\": \"done\",\n  \"ok\": true\n}\n");
    b.out.clear();
    EXPECT_EQ(output::print_message(b.table, "done"), 0);
    EXPECT_EQ(b.out.str(), "done\n");
}

TEST(PrintJsonOrText, BothModes) {
    Buffers b;
    output::print_json_or_text(b.json, json::parse(R"({"agent":"a1"})"), "enrolled a1");
    EXPECT_EQ(b.out.str(), "{\n  \"agent\": \"a1\"\n}\n");
    b.out.clear();
    output::print_json_or_text(b.table, json::parse(R"({"agent":"a1"})"), "enrolled a1");
    EXPECT_EQ(b.out.str(), "enrolled a1\n");
}

TEST(PrintJson, WritesTheWholeDocumentInOneWrite) {
    io::StringWriter err;
    FailingWriter out(2);  // a second write would fail
    output::Streams s{out, err, true};
    output::print_json(s, json::parse(R"({"a":[1,2],"b":{"c":null}})"));
    // Refused writes are counted too, so 1 proves that no second write was even tried: the final
    // newline travels with the document.
    EXPECT_EQ(out.calls(), 1);
    EXPECT_EQ(out.str(), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n    \"c\": null\n  }\n}\n");
}

TEST(Writers, WriteOutAddsNothing) {
    Buffers b;
    output::write_out(b.table, "a\nb");
    // The single newline at the end of the result comes from this call. `write_out` left "a\nb"
    // without a line end.
    output::writeln_out(b.table, "");
    EXPECT_EQ(b.out.str(), "a\nb\n");
}

TEST(Writers, WritelnOutStopsAfterAFailedText) {
    io::StringWriter err;
    FailingWriter out(1);
    output::Streams s{out, err, false};
    EXPECT_EQ(cv_test::error_of([&] { output::writeln_out(s, "text"); }), "Broken pipe");
    EXPECT_EQ(out.calls(), 1);  // no newline attempted
}

TEST(Writers, WritelnOutReportsAFailedNewline) {
    io::StringWriter err;
    // Text and newline are two separate writes. The first passes and the second is refused, so the
    // caller gets an error although "text" has already gone out.
    FailingWriter out(2);
    output::Streams s{out, err, false};
    EXPECT_EQ(cv_test::error_of([&] { output::writeln_out(s, "text"); }), "Broken pipe");
    EXPECT_EQ(out.str(), "text");
}

TEST(Writers, ResultPrintersPassWriteErrorsOn) {
    io::StringWriter err;
    // One writer serves both modes here. Once its count has reached `fail_from` it refuses every
    // later write as well, so each of the four calls meets the failure.
    FailingWriter out(1);
    output::Streams table{out, err, false};
    output::Streams json_mode{out, err, true};
    EXPECT_EQ(cv_test::error_of([&] { output::print_ok(table, nullptr, "x"); }), "Broken pipe");
    EXPECT_EQ(cv_test::error_of([&] { output::print_ok(json_mode, nullptr, "x"); }), "Broken pipe");
    EXPECT_EQ(cv_test::error_of([&] { output::print_message(json_mode, "x"); }), "Broken pipe");
    EXPECT_EQ(cv_test::error_of([&] { output::print_json_or_text(table, nullptr, "x"); }), "Broken pipe");
}

TEST(Writers, ErrLineWritesALineAndSwallowsFailures) {
    Buffers b;
    output::err_line(b.table, "waiting: 50%");
    EXPECT_EQ(b.err.str(), "waiting: 50%\n");
    EXPECT_EQ(b.out.str(), "");

    io::StringWriter out;
    FailingWriter err(1);
    output::Streams s{out, err, false};
    output::err_line(s, "lost");
    // Text and newline fail separately: the first refusal is swallowed and does not skip the
    // second write.
    EXPECT_EQ(err.calls(), 2);  // the newline is still tried
}

// SIGPIPE ignored as the program does at start, so a closed pipe shows up
// as a write error instead of killing the process.
class ClosedPipe : public ::testing::Test {
protected:
    // The signal is ignored before the read end is closed, so no write can meet the default
    // action, which ends the process. If `pipe` fails, gtest still runs `TearDown`, where closing
    // descriptor -1 just returns an error.
    void SetUp() override {
        old_ = std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::pipe(fds_), 0);
        ::close(fds_[0]);
    }
    void TearDown() override {
        ::close(fds_[1]);
        std::signal(SIGPIPE, old_);
    }
    int fds_[2] = {-1, -1};
    void (*old_)(int) = nullptr;
};

TEST_F(ClosedPipe, StandardOutputFailsWithTheSystemMessage) {
    io::FdWriter out(fds_[1]);
    io::StringWriter err;
    output::Streams s{out, err, false};
    EXPECT_EQ(cv_test::error_of([&] { output::write_out(s, "hosts\n"); }), "Broken pipe");
    EXPECT_EQ(cv_test::error_of([&] { output::print_json(s, json::array()); }), "Broken pipe");
}

// A progress line that cannot reach standard error never ends the command:
// the failure stays inside `err_line`, and standard output goes on.
TEST_F(ClosedPipe, StandardErrorFailureIsDropped) {
    // Checked at compile time. `declval` supplies a `Streams` without building one, as the operand
    // of `noexcept` is not evaluated.
    static_assert(noexcept(output::err_line(std::declval<const output::Streams&>(), "")));
    io::StringWriter out;
    io::FdWriter err(fds_[1]);
    output::Streams s{out, err, false};
    // The pipe refuses every write, so the lines below meet that failure.
    ASSERT_EQ(cv_test::error_of([&] { err.write_all("x"); }), "Broken pipe");
    output::err_line(s, "progress");
    // A second call shows that an earlier failure leaves nothing behind that would make the next
    // one throw.
    output::err_line(s, "progress");
    EXPECT_EQ(out.str(), "");
    output::write_out(s, "hosts\n");
    EXPECT_EQ(out.str(), "hosts\n");
}

TEST(FdWriter, WritesEverythingToAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    io::FdWriter w(fds[1]);
    w.write_all("hello ");
    w.write_all("world");
    ::close(fds[1]);
    char buf[32] = {};
    // The write end is closed and all 11 bytes already wait in the pipe, so one read returns both
    // texts joined.
    const auto n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "hello world");
}

TEST(FdWriter, ClosedDescriptorIsAnError) {
    // No open descriptor is ever -1, so the write fails with the system's message for a bad
    // descriptor.
    io::FdWriter w(-1);
    EXPECT_EQ(cv_test::error_of([&] { w.write_all("x"); }), "Bad file descriptor");
}

TEST(TrimNewline, RemovesOneLineEnd) {
    struct Case {
        std::string in, out;
    };
    // One "\n" or "\r\n" is cut from the end, no more: "abc\n\n" keeps its first newline. A lone
    // "\r" is not a line end and stays.
    const Case cases[] = {
        {"abc\r\n", "abc"}, {"abc\n\n", "abc\n"}, {"\n", ""}, {"\r\n", ""},
        {"abc\r", "abc\r"}, {"", ""},        {"abc", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(output::trim_newline(c.in), c.out) << c.in;
}

TEST(ExitCode, UsageAndOtherErrors) {
    EXPECT_EQ(cmds::exit_code(cv_core::UsageError("give --kind")), 2);
    EXPECT_EQ(cmds::exit_code(cv_core::Error("disk full")), 1);
    EXPECT_EQ(cmds::exit_code(std::runtime_error("boom")), 1);
}

TEST(ExitCode, ApiErrorStatuses) {
    struct Case {
        std::uint16_t status;
        int exit;
    };
    // Just 409, 412 and 422 give 3. Their neighbours 408, 410, 411, 413, 421 and 423 are listed to
    // show that no range is used.
    const Case cases[] = {
        {409, 3}, {412, 3}, {422, 3}, {400, 1}, {404, 1}, {408, 1}, {410, 1},
        {411, 1}, {413, 1}, {421, 1}, {423, 1}, {429, 1}, {500, 1}, {503, 1},
    };
    for (const auto& c : cases) {
        va_deveziru::api::Response reply;
        reply.status = c.status;
        reply.body = R"({"title":"Refused"})";
        EXPECT_EQ(cmds::exit_code(va_deveziru::api::ApiError::from_response(reply)), c.exit) << c.status;
    }
}

// The kind survives context lines added on the way up.
TEST(ExitCode, WrappedErrorsKeepTheirKind) {
    // Adds two layers of context and catches by the base class, so `exit_code` has to find the
    // original kind beneath them. The -1 marks a function that did not throw.
    auto code_of = [](const std::function<void()>& fn) -> int {
        try {
            cv_core::with_context("reading layers/a.toml", [&] { cv_core::with_context("pushing", fn); });
        } catch (const std::exception& e) {
            return cmds::exit_code(e);
        }
        return -1;
    };
    EXPECT_EQ(code_of([] { throw cv_core::UsageError("bad"); }), 2);
    va_deveziru::api::Response conflict;
    conflict.status = 409;
    EXPECT_EQ(code_of([&] { throw va_deveziru::api::ApiError::from_response(conflict); }), 3);
    va_deveziru::api::Response gone;
    gone.status = 410;
    EXPECT_EQ(code_of([&] { throw va_deveziru::api::ApiError::from_response(gone); }), 1);
    EXPECT_EQ(code_of([] { throw std::runtime_error("disk"); }), 1);
}

namespace {

// A text written as it is made reads as the texts added, in order, made
// safe where asked, whatever their sizes, and only what was added before
// `finish` is written by then.
TEST(TextOut, WritesWhatWasAddedInOrder) {
    Buffers b;
    output::TextOut out(b.table);
    // This text is 1 MiB, enough to push out the waiting "head\n" first and then itself.
    const std::string big(std::size_t{1} << 20, 'b');
    const std::string medium((std::size_t{1} << 19) + 1, 'm');
    out.add("head\n");
    EXPECT_EQ(b.out.str(), "");
    out.add(big);
    EXPECT_EQ(b.out.str(), "head\n" + big);
    out.add(medium);
    // The tab becomes a space and the escape byte becomes U+FFFD, three bytes in UTF-8, while the
    // newline is kept.
    out.add_sanitized("tab\there \x1b\n");
    // The two medium texts alone make 1,048,578 bytes, just over 1 MiB, so by the end of this call
    // all of them have been written.
    out.add(medium);
    EXPECT_EQ(b.out.str(), "head\n" + big + medium + "tab here \xef\xbf\xbd\n" + medium);
    out.add("tail");
    // "tail" is too short to force a write, so `finish` has to send it.
    out.finish();
    EXPECT_EQ(b.out.str(), "head\n" + big + medium + "tab here \xef\xbf\xbd\n" + medium + "tail");
}

}  // namespace
