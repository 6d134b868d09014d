// The built program against a server whose texts run long, or whose replies
// are not what a command reads: every line of an error or of progress stays
// short, a cursor too long to send back ends its list at once, and a record
// without the member it cannot be without fails naming its call.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/long_target_server.hpp"
#include "cv-core/text.hpp"
#include "run_binary.hpp"
#include "spec_server.hpp"

namespace corvcli::e2e::long_replies {
namespace {

using nlohmann::json;

// The lines of a program's error stream.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The longest line of `text`, in bytes.
std::size_t longest_line(const std::string& text) {
    std::size_t longest = 0;
    for (const std::string& line : lines_of(text)) longest = std::max(longest, line.size());
    return longest;
}

// A page of hosts whose next page `cursor` names.
std::string hosts_page(const std::string& name, const std::string& cursor) {
    return json{{"items", {{{"name", name}}}}, {"next_cursor", cursor}}.dump();
}

const std::string proxy_page = "<html><body>502 Bad Gateway</body></html>";

class LongReplies : public ::testing::Test {
protected:
    LongReplies() { env["CORVCLI_TOKEN"] = "cvk_test"; }

    Result run(std::vector<std::string> args, const std::string& server) {
        env["CORVCLI_SERVER"] = server;
        return run_binary({std::move(args), "", env, wd.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    cv_test::TempDir wd;
    std::map<std::string, std::string> env = program_env(home);
};

// A cursor of 60,000 bytes, repeated or naming a page that is a proxy's: the
// one error line quotes it in part, whether the list is a table's or the
// files of the change set that `changeset submit` brings up to date.
TEST_F(LongReplies, AListsErrorQuotesALongCursorInPart) {
    check_out(wd.path(), {{"layers/a.toml", "a = 1\n"}}, 7);
    va_deveziru::WorkCopy wc = va_deveziru::workcopy::open(wd.path());
    wc.base.change_set = va_deveziru::ChangeSetRef{"cs-1", 12, "draft"};
    va_deveziru::workcopy::write_base_info(wc);
    testing::write_text(wd.path() / "layers/a.toml", "a = 2\n");

    const std::string cursor(60'000, 'c');
    struct Case {
        std::vector<std::string> args;
        // The list's path, and what its later page is.
        std::string list;
        bool repeated;
        std::string error_start;
    };
    const std::string files = "/api/v1/change-sets/cs-1/files";
    const std::vector<Case> cases = {
        {{"hosts"}, "/api/v1/hosts", false, "error: GET {}/api/v1/hosts?limit=1000&cursor=ccc"},
        {{"hosts"}, "/api/v1/hosts", true, "error: the server repeated the page cursor \"ccc"},
        {{"changeset", "submit", "-m", "t"}, files, false,
         "error: GET {}" + files + "?include_content=false&cursor=ccc"},
        {{"changeset", "submit", "-m", "t"}, files, true, "error: the server repeated the page cursor \"ccc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.repeated ? " repeated" : " proxy"));
        cv_test::LongTargetServer api([&](const std::string& target) -> cv_test::LongTargetServer::Reply {
            if (target == "/api/v1/change-sets/cs-1")
                return {.body = R"({"id":"cs-1","number":12,"state":"draft","base_revision":7,"title":"t"})"};
            if (!target.starts_with(c.list)) return {.body = "{}"};
            const bool later = target.find("cursor=") != std::string::npos;
            if (later && !c.repeated) return {.type = "text/html", .body = proxy_page};
            return {.body = hosts_page(later ? "b" : "a", cursor)};
        });
        const Result r = run(c.args, api.url());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err.substr(0, 300);
        EXPECT_LT(longest_line(r.err), 500u);
        EXPECT_TRUE(r.err.starts_with(cv_core::text::fill(c.error_start, {api.url()}))) << r.err.substr(0, 300);
    }
}

// The next page's path may be as long as a request can carry, and no
// longer: libcurl sends a head (request line and headers) of at most 1 MiB
// less one byte. A cursor past that ends the list at once, in one line
// naming the call that handed it out, where it was tried again and again.
TEST_F(LongReplies, ACursorLongerThanARequestCarriesEndsTheListAtOnce) {
    static constexpr std::size_t longest_head = (std::size_t{1} << 20) - 1;
    const std::string first = "/api/v1/hosts?limit=1000";
    // What the head holds besides the path, as the first request shows.
    std::size_t rest = 0;
    {
        cv_test::LongTargetServer api([&](const std::string&) -> cv_test::LongTargetServer::Reply {
            return {.body = R"({"items":[]})"};
        });
        ASSERT_EQ(run({"hosts"}, api.url()).status, 0);
        rest = api.head_sizes().at(0) - first.size();
    }
    const std::size_t longest = longest_head - rest - (first + "&cursor=").size();
    for (const std::size_t length : {longest, longest + 1, std::size_t{1'100'000}}) {
        SCOPED_TRACE(length);
        const std::string cursor(length, 'c');
        cv_test::LongTargetServer api([&](const std::string& target) -> cv_test::LongTargetServer::Reply {
            if (target == first) return {.body = hosts_page("web1", cursor)};
            return {.body = R"({"items":[{"name":"web2"}]})"};
        });
        const Result r = run({"hosts"}, api.url());
        const std::vector<std::string> targets = api.targets();
        if (length == longest) {
            EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("web1"), std::string::npos);
            EXPECT_NE(r.out.find("web2"), std::string::npos);
            ASSERT_EQ(targets.size(), 2u);
            EXPECT_EQ(targets[1], first + "&cursor=" + cursor);
            EXPECT_EQ(api.head_sizes()[1], longest_head);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: GET " + api.url() + first + ": the server's page cursor is too long: " +
                             std::to_string(length) + " bytes, more than a request can carry\n");
        EXPECT_EQ(targets, std::vector<std::string>{first});
    }
}

// The texts of a server's 100 KB: an operation's error, its kind and state,
// a rollout's stage, a token's name, a problem's finding. Each line on the
// error stream quotes them in part.
TEST_F(LongReplies, ServerTextsInErrorAndProgressLinesAreCut) {
    const std::string long_text(100'000, 'd');
    const std::string operation = json{{"id", "op1"}, {"kind", long_text}, {"state", "running"}}.dump();
    const std::string failed =
        json{{"id", "op1"}, {"state", "failed"}, {"error", {{"detail", long_text}, {"code", "x"}}}}.dump();
    cv_test::FakeServer api;
    auto& s = api.server();
    auto answer = [](std::string body, int status = 200) {
        return [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        };
    };
    s.Post("/api/v1/change-sets/cs-1/validate", answer(operation));
    s.Post("/api/v1/platform/catalog/bundles", answer(operation, 202));
    s.Get("/api/v1/operations/op1", answer(failed));
    s.Get("/api/v1/rollouts/RO-1",
          answer(json{{"number", 1},
                      {"state", "completed"},
                      {"current_stage", 0},
                      {"stages", {{{"name", long_text}, {"state", "done"}, {"agents_applied", 1}}}}}
                     .dump()));
    s.Post("/api/v1/tokens", answer(json{{"token", "cvk_new"}, {"name", long_text}, {"id", "t1"}}.dump()));
    s.Post("/api/v1/enrollment-tokens", answer(json{{"token", "cvet_new"}, {"name", long_text}, {"id", "e1"}}.dump()));
    api.start();
    testing::write_text(wd.path() / "bundle.tar", "bundle");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::size_t err_lines;
        // The start of the error stream's last line.
        std::string last_line;
    };
    const std::vector<Case> cases = {
        {{"changeset", "validate", "cs-1"}, 1, 2, "error: validation failed to run: ddd"},
        {{"platform", "catalog", "import", "bundle.tar"}, 1, 2, "error: catalog import failed: ddd"},
        {{"rollout", "wait", "RO-1"}, 0, 1, "RO-1 completed: stage ddd"},
        {{"token", "create", "deploy"}, 0, 1, "token ddd"},
        {{"enrollment-token", "create", "n", "--kind", "telegraf"}, 0, 0, "enrollment token ddd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = run(c.args, api.url());
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 300);
        const std::vector<std::string> lines = lines_of(r.err);
        if (c.err_lines != 0) {
            EXPECT_EQ(lines.size(), c.err_lines) << r.err.substr(0, 300);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_LT(longest_line(r.err), 500u);
        const auto last = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& line) {
            return line.starts_with(c.last_line);
        });
        EXPECT_NE(last, lines.rend()) << r.err.substr(0, 300);
    }
}

// The findings of an error reply: one of ordinary length prints whole,
// as `validate` prints it; a message of 100 KB is cut within its line, its
// rule code kept, as is the problem's own detail.
TEST_F(LongReplies, AFindingPrintsWholeAndALongMessageIsCutWithinItsLine) {
    const std::string place = "layers/teams/observability/web-frontends/nginx-access.toml";
    const std::string message = "the pattern refers to %{NGINX_UPSTREAM_TIMING}, which no pattern file of this layer "
                                "or the layers below it defines; define it or remove the reference";
    const auto finding = [&](const std::string& text) {
        return json{{"level", "spec"},
                    {"severity", "error"},
                    {"code", "spec.grok_pattern_undefined"},
                    {"message", text},
                    {"file", place},
                    {"line", 123},
                    {"path", "spec.instances.nginx_access.inputs.tail.grok_patterns.access_line"},
                    {"host", "web-frontend-07.eu-west-1.prod.example.net"}};
    };
    const std::string long_text(100'000, 'd');
    cv_test::FakeServer api;
    api.server().Get("/api/v1/hosts/web1", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 422;
        res.set_content(
            json{{"title", "invalid"}, {"detail", long_text}, {"diagnostics", {finding(message), finding(long_text)}}}
                .dump(),
            "application/json");
    });
    api.start();
    const Result r = run({"host", "show", "web1"}, api.url());
    EXPECT_EQ(r.status, 3);
    const std::string at = "  error [spec] " + place +
                           ":123 spec.instances.nginx_access.inputs.tail.grok_patterns.access_line "
                           "[web-frontend-07.eu-west-1.prod.example.net]: ";
    const std::string dots = "\u2026";
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err.substr(0, 600);
    EXPECT_EQ(lines[0], "error: 422 " + std::string(256, 'd') + dots);
    EXPECT_EQ(lines[1], at + message + " (spec.grok_pattern_undefined)");
    EXPECT_GT(lines[1].size(), 256u);
    EXPECT_EQ(lines[2], at + std::string(1024, 'd') + dots + " (spec.grok_pattern_undefined)");
    EXPECT_LT(lines[2].size(), 1500u);
}

// A reply whose JSON value is followed by more than blanks, a NUL byte and
// what comes after it or not, is refused as any JSON reader refuses it, in
// one line naming the call and the data after the value: a list page in
// either output, a record alike.
TEST_F(LongReplies, DataAfterAReplysJsonIsRefusedNamingTheCall) {
    using namespace std::string_literals;
    std::string tail;
    cv_test::FakeServer api;
    api.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string value = req.path == "/api/v1/hosts" ? R"({"items":[{"name":"web1"}]})" : R"({"name":"web1"})";
        res.set_content(value + tail, "application/json");
    });
    api.start();
    const struct {
        std::vector<std::string> args;
        std::string call;
    } commands[] = {
        {{"hosts"}, "/api/v1/hosts?limit=1000"},
        {{"-o", "json", "hosts"}, "/api/v1/hosts?limit=1000"},
        {{"host", "show", "web1"}, "/api/v1/hosts/web1"},
        {{"-o", "json", "host", "show", "web1"}, "/api/v1/hosts/web1"},
    };
    const struct {
        std::string tail;
        std::string quoted;
    } tails[] = {{"\0x"s, R"("\0x")"}, {" x"s, R"("x")"}, {"\n\0"s, R"("\0")"}, {"{}"s, R"("{}")"}};
    for (const auto& t : tails) {
        tail = t.tail;
        for (const auto& c : commands) {
            SCOPED_TRACE(c.args.back() + " " + t.quoted);
            const Result r = run(c.args, api.url());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error: GET " + api.url() + c.call + ": the reply holds " + t.quoted +
                                 " after its JSON value; check the server URL and any proxy on the way\n");
        }
    }
}

// `connection show` and `targets show` over an object that is not their
// record: one line naming the call, in either output, never a blank record.
TEST_F(LongReplies, ARecordWithoutItsMemberFailsNamingTheCall) {
    std::mutex mutex;
    std::string body;
    cv_test::FakeServer api;
    api.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        res.set_content(body, "application/json");
    });
    api.start();
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
    };
    const std::vector<Case> cases = {
        {{"connection", "show", "ldap"}, "/api/v1/connections/ldap", "name"},
        {{"targets", "show", "web"}, "/api/v1/targets/web", "name"},
        {{"targets", "show", "web", "--version", "3"}, "/api/v1/targets/web/versions/3", "version"},
    };
    for (const std::string_view reply : {"{}", R"({"error":"x"})", R"({"items":null})", R"({"name":null,"version":null})"}) {
        {
            const std::lock_guard lock(mutex);
            body = reply;
        }
        for (const Case& c : cases) {
            for (const bool json_mode : {false, true}) {
                std::vector<std::string> args = c.args;
                if (json_mode) args.insert(args.begin(), {"-o", "json"});
                SCOPED_TRACE(c.path + " " + std::string(reply) + (json_mode ? " json" : ""));
                const Result r = run(args, api.url());
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "error: GET " + api.url() + c.path +
                                     ": the reply is not a JSON object holding the record's \"" + c.needs +
                                     "\"; check the server URL and any proxy on the way\n");
            }
        }
    }
}

}  // namespace
}  // namespace corvcli::e2e::long_replies
