// Text from a hostile server on the terminal: every text field of every
// reply holds escape sequences, C1 controls, DEL and line feeds, and what the
// built program prints holds no byte a terminal would obey, nor a line that
// the server added.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// ESC and a colour (CSI), a window title (OSC ended by BEL), the one-byte
// CSI of C1 (U+009B) clearing the screen, DEL, a carriage return, a tab and a
// line feed.
const std::string hostile = "a\x1b[31mb\x1b]0;owned\x07" "c\xc2\x9b" "2Jd\x7f" "e\rf\tg\nh";

// The first byte in `text` that a terminal would obey, described; empty when
// there is none. Line feeds are the text's own lines and are counted apart.
std::string obeyed_byte(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1)
            return "byte " + std::to_string(b) + " at " + std::to_string(i) + " of: " + text;
    }
    return "";
}

// Whether `value` holds the hostile text, unchanged, at any depth.
bool holds_hostile(const json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>() == hostile;
    if (!value.is_structured()) return false;
    for (const json& element : value)
        if (holds_hostile(element)) return true;
    return false;
}

std::size_t line_count_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// One reply: status, content type, body.
struct CannedReply {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

CannedReply canned_json(const json& value, int status = 200) { return {status, "application/json", value.dump()}; }

class HostileText : public ::testing::Test {
protected:
    HostileText() {
        const json h = hostile;
        const json diagnostic = {{"level", "spec"}, {"severity", "error"}, {"code", h}, {"message", h}, {"file", h}};
        replies = {
            {"GET /api/v1/hosts", canned_json({{"items", {{{"name", h}, {"labels", {{"k", h}}}, {"owner", h}},
                                                         {{"name", "web-2"}, {"owner", "ops"}}}}})},
            {"GET /api/v1/hosts/web-1",
             canned_json({{"name", h}, {"owner", h}, {"labels", {{"k", h}}}, {"agents", {{{"id", h}, {"kind", h}}}}})},
            {"GET /api/v1/spec/revisions/latest/files", canned_json({{"items", {{{"path", h}}}}})},
            {"GET /api/v1/change-sets/cs-1", canned_json({{"id", "cs-1"}, {"number", 12}, {"digest", "d1"}})},
            {"POST /api/v1/change-sets/cs-1/merge",
             canned_json({{"revision", h}, {"rollouts", {{{"number", h}, {"agent_kind", h}, {"state", h}}}}})},
            {"POST /api/v1/change-sets", canned_json({{"id", h}, {"number", h}, {"files_changed", h}})},
            {"GET /api/v1/me", canned_json({{"display_name", h}, {"tenant", {{"slug", h}}}})},
            {"GET /api/v1/catalog/telegraf/1.0/plugins/inputs/cpu",
             canned_json({{"section", h},
                         {"plugin", h},
                         {"description", h},
                         {"schema", {{"properties", {{h, {{"type", h}, {"description", h}}}}}}},
                         {"sample", "[[inputs.cpu]]\r\n  percpu = true \x1b[2J\xc2\x9b\x7f\n  totalcpu = true\n"}})},
            {"POST /agent/v1/telegraf/enroll", canned_json({{"env", "A=1\n"}, {"instance_id", h}})},
            {"POST /api/v1/tokens", canned_json({{"token", "cvk_new"}, {"name", h}, {"id", h}})},
            {"GET /api/v1/hosts/problem",
             canned_json({{"title", h}, {"detail", h}, {"code", h}, {"diagnostics", {diagnostic, diagnostic}}}, 422)},
            {"GET /api/v1/hosts/titled", canned_json({{"title", h}}, 404)},
            {"GET /api/v1/hosts/plain", {500, "text/plain", hostile}},
            {"GET /api/v1/hosts/proxy",
             {502, "text/html", "<html>\r\n<head><title>502 Bad Gateway</title></head>\n<body>" + hostile +
                                    "</body>\n</html>\n"}},
            {"GET /api/v1/spec/revisions/5/archive",
             {200, "application/gzip", tar_gz({{"layers/a\x1b[31m\xc2\x9b\x7f\nb.toml", "a = 1\n"}}, "gnu")}},
        };
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            const auto found = replies.find(req.method + " " + req.path);
            if (found == replies.end()) {
                res.status = 404;
                res.set_content(R"({"title":"not found"})", "application/json");
                return;
            }
            res.status = found->second.status;
            res.set_content(found->second.body, found->second.type);
        };
        api.server().Get(".*", handler);
        api.server().Post(".*", handler);
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    Result run(std::vector<std::string> args, std::string input = "") {
        return run_binary({std::move(args), std::move(input), env, wd.path().string(), std::nullopt});
    }

    std::map<std::string, CannedReply> replies;
    cv_test::TempDir home;
    cv_test::TempDir wd;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::FakeServer api;
};

// Each command's output keeps the lines the program makes, and only those:
// one line per table row, one per result, one per error and diagnostic.
TEST_F(HostileText, NothingFromTheServerDrivesTheTerminal) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::size_t out_lines;
        std::size_t err_lines;
    };
    const std::vector<Case> cases = {
        {{"hosts"}, 0, 3, 0},
        {{"changeset", "merge", "cs-1"}, 0, 2, 0},
        {{"changeset", "revert", "3", "-m", "undo"}, 0, 2, 0},
        {{"agent", "enroll", "telegraf", "--token", "T", "--hostname", "node-a", "--agent-url", api.url(), "--out",
          "t.env"},
         0, 1, 0},
        {{"host", "show", "problem"}, 3, 0, 3},
        {{"host", "show", "titled"}, 1, 0, 1},
        {{"host", "show", "plain"}, 1, 0, 1},
        {{"host", "show", "proxy"}, 1, 0, 1},
        {{"spec", "pull", "--revision", "5", "wc"}, 1, 0, 1},
        {{"platform", "catalog", "import", "no\x1b[2J\nsuch"}, 1, 0, 1},
        {{"token", "create", "deploy"}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.at(0) + " " + c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(obeyed_byte(r.out), "");
        EXPECT_EQ(obeyed_byte(r.err), "");
        EXPECT_EQ(line_count_of(r.out), c.out_lines) << r.out;
        EXPECT_EQ(line_count_of(r.err), c.err_lines) << r.err;
    }
}

// `changeset submit` with a hostile title: the count, the validation's
// progress and the result are a line each, whatever the server puts in them.
TEST_F(HostileText, ChangesetSubmitWritesEachLineOnce) {
    const json h = hostile;
    const json diagnostic = {{"level", "spec"}, {"severity", "warning"}, {"code", "W1"}, {"message", h}};
    replies["POST /api/v1/change-sets"] =
        canned_json({{"id", "cs-9"}, {"number", 12}, {"state", h}, {"title", h}, {"files_changed", 1}});
    replies["POST /api/v1/change-sets/cs-9/validate"] = canned_json({{"id", "op1"}, {"kind", h}, {"state", h}});
    replies["GET /api/v1/operations/op1"] = canned_json({{"id", "op1"}, {"kind", h}, {"state", "succeeded"}});
    replies["GET /api/v1/change-sets/cs-9"] =
        canned_json({{"id", "cs-9"}, {"number", 12}, {"title", h}, {"digest", "d1"}, {"validated", true},
                     {"validation", {{"ok", true}, {"diagnostics", {diagnostic}}}}});
    replies["POST /api/v1/change-sets/cs-9/submit"] =
        canned_json({{"id", "cs-9"}, {"number", 12}, {"title", h}, {"state", h}, {"approved", true},
                     {"validation", {{"diagnostics", {diagnostic}}}}});
    check_out(wd.path(), {{"layers/a.toml", "a = 1\n"}}, 7);
    testing::write_text(wd.path() / "layers/a.toml", "a = 2\n");

    const Result r = run({"changeset", "submit", "-m", hostile});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(obeyed_byte(r.out), "");
    EXPECT_EQ(obeyed_byte(r.err), "");
    // The hostile text as one line shows it: controls replaced, the line feed a blank.
    const std::string shown = "a\uFFFD[31mb\uFFFD]0;owned\uFFFDc\uFFFD2Jd\uFFFDe\uFFFDf g h";
    EXPECT_EQ(r.err, "CS-12: 1 file(s)\n" + shown + " " + shown + "\n");
    EXPECT_EQ(r.out, "warning [spec] " + shown + " (W1)\nCS-12 " + shown + ", approved\n" + api.url() +
                         "/change-sets/12\n");
}

// Detail views and samples keep the line breaks of their values; the login
// line is one line.
TEST_F(HostileText, DetailViewsKeepTheirLinesAndNothingElse) {
    const std::vector<std::vector<std::string>> commands = {
        {"host", "show", "web-1"},
        {"catalog", "show", "telegraf", "inputs.cpu", "--version", "1.0"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.at(0));
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(obeyed_byte(r.out), "");
        EXPECT_EQ(r.err, "");
    }
    const Result sample = run(commands[1]);
    EXPECT_NE(sample.out.find("sample:\n[[inputs.cpu]]\n  percpu = true \xef\xbf\xbd[2J\xef\xbf\xbd\xef\xbf\xbd\n"
                              "  totalcpu = true\n"),
              std::string::npos)
        << sample.out;

    const Result login = run({"login", "--server", api.url(), "--name", "x\x1b[2J\ny"}, "cvk_test\n");
    EXPECT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(obeyed_byte(login.out), "");
    EXPECT_EQ(line_count_of(login.out), 1u) << login.out;
}

// JSON keeps every value and writes the controls escaped.
TEST_F(HostileText, JsonKeepsEveryValueEscaped) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-o", "json", "hosts"},
                                                                   {"-o", "json", "host", "show", "problem"}}) {
        SCOPED_TRACE(args.back());
        const Result r = run(args);
        EXPECT_EQ(obeyed_byte(r.out), "");
        EXPECT_EQ(obeyed_byte(r.err), "");
        EXPECT_NE(r.out.find("\\u009b2Jd\\u007fe\\rf\\tg\\nh"), std::string::npos) << r.out;
        EXPECT_TRUE(holds_hostile(json::parse(r.out)));
    }
}

}  // namespace
}  // namespace corvcli::e2e
