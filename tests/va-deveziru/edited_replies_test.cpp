// Replies printed with members set or dropped, the other members written from
// their held text: each prints as `output::print_json` prints the reply's
// value edited whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "cv-core/fs.hpp"
#include "../support/random_pages.hpp"
#include "../support/record_views.hpp"
#include "../support/spec_texts.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/enrollment.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/journey_explore.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

class EditedReplies : public testing::CommandFixture, public ::testing::Test {};

// `text` with blanks of every kind put now and then where JSON allows them:
// after an opening bracket or brace, a comma or a colon, before a closing
// one.
std::string with_blanks(const std::string& text, std::mt19937& random) {
    static constexpr std::string_view blanks[] = {" ", "\n", "\t ", "\r\n  "};
    std::string out;
    bool in_text = false;
    bool escaped = false;
    for (const char c : text) {
        const bool closing = !in_text && (c == '}' || c == ']');
        if (closing && random() % 3 == 0) out += blanks[random() % 4];
        out += c;
        if (in_text) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_text = false;
            continue;
        }
        if (c == '"') in_text = true;
        else if ((c == '{' || c == '[' || c == ',' || c == ':') && random() % 3 == 0) out += blanks[random() % 4];
    }
    return out;
}

// The reply's value edited whole: the elements' members, then the top-level
// members in turn.
json edited_whole(const std::string& body, const std::vector<cmds::MemberEdit>& members,
                  const cmds::ElementEdits& elements) {
    json value = api::parse_body(body);
    if (!value.is_object()) return value;
    if (elements.drops && value.contains(elements.list) && value[elements.list].is_array()) {
        std::size_t number = 0;
        for (json& element : value[elements.list]) {
            if (element.is_object()) {
                json kept = json::object();
                for (auto it = element.begin(); it != element.end(); ++it)
                    if (!elements.drops(number, it.key())) kept[it.key()] = it.value();
                element = std::move(kept);
            }
            ++number;
        }
    }
    for (const cmds::MemberEdit& edit : members) {
        if (edit.value != nullptr) value[std::string(edit.name)] = *edit.value;
        else value.erase(std::string(edit.name));
    }
    return value;
}

// Random replies (members named twice, values of every kind, lists of
// objects, numbers only nlohmann-json reads, blanks anywhere) and odd ones,
// each with random edits: names before, between, after and equal to the
// reply's own, set and dropped (some twice, some missing), and members
// dropped from the elements of a list.
TEST_F(EditedReplies, PrintAsTheValueEditedWhole) {
    const std::vector<std::string> names{"evidence", "files", "id", "m", "screenshot", "token", "~x", ""};
    const std::vector<std::string> nested{"data", "text", "part", "idx", "kind", "b"};
    const std::vector<std::string> edited{"",  "a",     "evidence", "evidence_files", "files", "id",
                                          "m", "token", "zz",       "~x",             "\xc3\xa9"};
    const std::vector<json> values{nullptr,
                                   json::array(),
                                   json::object(),
                                   1,
                                   -2.5,
                                   "t\xc3\xa9xt \x1b",
                                   "bad \xff",
                                   json::array({"a/b.txt", "c"}),
                                   json{{"b", {1, 2}}, {"a", nullptr}}};
    std::vector<std::string> bodies{"{}", " { } ", "null", "[1,{\"data\":1}]", "\"text\"", "7",
                                    R"({"a":1,"a":2})", R"({"evidence":[{"data":1},{"data":2,"b":3}]})",
                                    R"({"x":18446744073709551616,"evidence":[{"text":"t","b":1}]})",
                                    R"({ "evidence" : [ { "text" : "t" , "b" : 1 } , 3 , { "data" : 1 } ] , "b" : 2 })",
                                    R"({"k\"":1,"id":2,"k\\":3})",
                                    R"({"evidence":[{"data":1}],"evidence":[{"data":2,"text":3},{"b":1,"data":4}]})",
                                    R"({"evidence":[{"data":1,"data":2}],"evidence":{"data":5}})",
                                    R"({"evidence":[{"data":1},{"b":2,"text":"t","data":[1],"b":3,"text":4}]})"};
    std::mt19937 random(7);
    for (unsigned seed = 1; seed <= 120; ++seed) {
        cv_test::RandomPages pages(seed, names, nested);
        std::string body = pages.record();
        if (seed % 3 == 0) body = with_blanks(body, random);
        bodies.push_back(std::move(body));
    }
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const std::string& body = bodies[b];
        for (unsigned round = 0; round < 4; ++round) {
            std::vector<cmds::MemberEdit> members;
            for (std::size_t n = random() % 4; n != 0; --n) {
                const std::string& name = edited[random() % edited.size()];
                const std::size_t value = random() % (values.size() + 2);
                members.push_back({name, value < values.size() ? &values[value] : nullptr});
            }
            cmds::ElementEdits elements;
            if (round % 2 == 1) {
                const unsigned every = 1 + random() % 3;
                elements = {"evidence", [every](std::size_t element, std::string_view name) {
                                return element % every == 0 && (name == "data" || name == "text");
                            }};
            }
            out.clear();
            output::print_json(env(true).streams(), edited_whole(body, members, elements));
            const std::string whole = out.str();
            out.clear();
            cmds::print_edited_json(env(true), body, members, elements);
            ASSERT_EQ(out.str(), whole) << "body " << b << " round " << round << ":\n" << body.substr(0, 800);
        }
    }
}

class EditedCommands : public testing::FleetFixture, public ::testing::Test {
protected:
    EditedCommands() { std::ofstream(journey_file) << cv_test::journey_toml; }

    // What a run printed and how it ended (its exit status, or its error),
    // and the files it left in `out_dir`, which it then loses.
    struct Outcome {
        std::string ended;
        std::string shown;
        std::string said;
        std::map<std::string, std::string> files;
        bool operator==(const Outcome&) const = default;
    };
    Outcome outcome(const std::function<output::ExitStatus()>& run_it) {
        out.clear();
        err.clear();
        Outcome result;
        try {
            result.ended = std::to_string(run_it());
        } catch (const cv_core::Error& e) {
            result.ended = e.full_text();
        }
        result.shown = out.str();
        result.said = err.str();
        if (std::filesystem::exists(out_dir)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(out_dir)) {
                std::ifstream in(entry.path(), std::ios::binary);
                result.files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        std::filesystem::remove_all(out_dir);
        return result;
    }

    // Files of this test's own: other runs of the suite may run at once.
    const cv_test::TempDir temp;
    const std::string journey_file = (temp / "login.toml").string();
    const std::string out_dir = (temp / "out").string();
};

// Each command that prints its reply edited, over random replies (members
// named twice, values of every kind, lists of objects at any depth), odd
// ones (HTML, `null`, other JSON, empty, cut) and problems: in both outputs
// it prints, stores, exits and fails as the old code over the reply read
// whole did.
TEST_F(EditedCommands, ActAsOnTheReplyReadWhole) {
    using Old = std::function<output::ExitStatus(const output::Streams& s, const json& reply)>;
    struct Case {
        std::vector<std::string> args;
        std::string path;
        Old old;
        std::vector<std::string> names;
        std::vector<std::string> nested;
        std::vector<std::string> bodies = {};
    };
    const std::vector<std::string> session_names{"session", "result",   "message",    "line", "title", "app",
                                                 "url",     "output",   "snapshot",   "screenshot", "x"};
    const std::vector<std::string> session_nested{"id", "runner", "expires_at", "name", "display_name"};
    // Sessions whose runner's name and end are lists or objects, named
    // twice, nested deep.
    const std::string deep = std::string(100, '[') + R"({"name":"x"})" + std::string(100, ']');
    const std::vector<std::string> session_bodies{
        R"({"session":{"id":"s1","runner":{"name":[1,{"a":2}],"name":{"display_name":"lab"}},)"
        R"("expires_at":["2026-01-01T00:00:00Z"]},"result":"passed"})",
        R"({"session":{"id":"s","expires_at":{"a":"2026-12-15T03:04:05.123Z"},"runner":[{"name":"x"}]},)"
        R"("session":{"id":"s2","runner":{"name":{"a":[1,2]},"x":1},"expires_at":"2026-12-15T03:04:05.123Z",)"
        R"("expires_at":[["2026-12-15T03:04:05.123Z"]]}})",
        R"({"session":{"runner":{"name":)" + deep + R"(},"id":"s3","expires_at":)" + deep +
            R"(},"snapshot":"a
","output":)" + deep + "}"};
    const Old session_old = [](const output::Streams& s, const json& r) {
        return cv_test::session_result_whole(s, r);
    };
    const std::vector<std::string> try_names{"journey", "result", "runner", "duration_ms", "message",
                                             "output",  "steps",  "evidence", "files",     "x"};
    const std::vector<std::string> try_nested{"name", "result", "line", "error", "part", "data", "text", "idx"};
    const std::vector<std::string> try_bodies{
        R"({"result":"passed","evidence":[{"part":"a.png","data":"eA==","text":"t"},{"part":"..","data":"eQ=="},
            {"part":"b","data":7,"text":"kept"},3,{"data":"AA=="},{"part":"c.json","text":"t","data":"eg=="}],"files":1})",
        R"({"evidence":[{"part":"a","data":"eA=="}],"evidence":[{"part":"b","data":"eQ==","data":"eg==","text":[1]}]})",
        R"({"result":"passed","steps":[{"name":"a","result":"passed","line":3},{"error":"e\u001b"},2],"steps":[{"name":"b"}]})",
        R"({"evidence":[{"part":"a","data":"e"}],"result":18446744073709551616})",
        // Steps and evidence that are lists.
        R"({"result":"passed","steps":[[{"name":"a"}],{"name":"b","line":2},[],["passed","c"]],)"
        R"("evidence":[[{"part":"x","data":"eA=="}],{"part":"d","data":"eQ=="},[]]})"};
    const std::string instructions = cmds::enroll_instructions("telegraf", cmds::agent_url_from_server("https://api.test"));
    const std::vector<Case> cases{
        {{"journey", "explore", "start", "https://a"}, "/api/v1/explore-sessions", session_old, session_names,
         session_nested, session_bodies},
        {{"journey", "explore", "do", "--session", "s", "click"}, "/api/v1/explore-sessions/s/do", session_old,
         session_names, session_nested, session_bodies},
        {{"journey", "explore", "snapshot", "--session", "s"}, "/api/v1/explore-sessions/s/do", session_old,
         session_names, session_nested, session_bodies},
        {{"enrollment-token", "create", "n", "--kind", "telegraf"}, "/api/v1/enrollment-tokens",
         [&instructions](const output::Streams& s, const json& r) -> output::ExitStatus {
             cv_test::enrollment_token_whole(s, r, instructions);
             return 0;
         },
         {"token", "name", "id", "install", "x"}, {"display_name", "a"}},
        {{"journey", "try", journey_file}, "/api/v1/tools/journeys/try",
         [](const output::Streams& s, const json& r) { return cv_test::try_whole::try_file(s, r, std::nullopt); },
         try_names, try_nested, try_bodies},
        {{"journey", "try", journey_file, "--out", out_dir}, "/api/v1/tools/journeys/try",
         [this](const output::Streams& s, const json& r) { return cv_test::try_whole::try_file(s, r, out_dir); },
         try_names, try_nested, try_bodies},
    };
    const std::vector<std::string> odd{"<html>sign in</html>", "null", " null\n", "[1]", "\"text\"", "", R"({"a":)",
                                       "{}", " { } "};
    for (const Case& c : cases) {
        std::vector<std::string> bodies = c.bodies;
        for (unsigned seed = 1; seed <= 60; ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            bodies.push_back(seed % 6 == 0 ? odd[(seed / 6 - 1) % odd.size()] : random.record());
        }
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            const std::string& reply = bodies[b];
            // Now and then a problem, which no reading of the reply follows.
            const int status = b % 11 == 5 ? 409 : 200;
            const std::string sent =
                status == 200 ? reply : R"({"title":"Conflict","detail":"state changed","code":"x.state"})";
            routes.on(Method::Post, c.path, [&sent, status](const cv_test::Call&) {
                return cv_test::reply(status, sent, "application/problem+json");
            });
            for (bool json_mode : {false, true}) {
                std::vector<std::string> line = c.args;
                if (json_mode) line.insert(line.begin(), {"-o", "json"});
                SCOPED_TRACE(c.args[1] + " " + c.args.back() + " body " + std::to_string(b) +
                             (json_mode ? " -o json\n" : "\n") + sent.substr(0, 600));
                const Outcome now = outcome([&] { return run(line); });
                const Outcome before = outcome([&] {
                    api::ApiClient client(routes.transport());
                    const json whole = cv_test::request_json(client, api::Request(Method::Post, c.path), api::Reads::Result);
                    return c.old(env(json_mode).streams(), whole);
                });
                ASSERT_EQ(now.ended, before.ended);
                ASSERT_EQ(now.shown, before.shown);
                ASSERT_EQ(now.said, before.said);
                ASSERT_EQ(now.files, before.files);
            }
        }
    }
}

// The platform commands that print a reply of any kind, over random
// replies, odd ones (which print as no reply) and deep ones, in both
// outputs, print as the old code over the reply read whole did: no reply
// `{"ok": true}`, anything else as JSON; the provider count of "items".
TEST_F(EditedCommands, PlatformRepliesPrintAsReadWhole) {
    const std::string file = (temp / "providers.json").string();
    std::ofstream(file) << R"({"items":[]})";
    serve(Method::Get, "/api/v1/assistant/providers", json{{"items", json::array()}});
    // What the old code printed of a reply: `text` makes its line.
    const auto old = [](const output::Streams& s, const std::string& body, const std::function<std::string(const json&)>& text) {
        const json reply = body.empty() || !json::accept(body) ? json() : api::parse_body(body);
        return output::print_ok(s, reply, text(reply));
    };
    const auto count = [](const json& reply) {
        const json& items = output::member(reply, "items");
        return "set " + std::to_string(items.is_array() ? items.size() : 0) + " provider(s)";
    };
    struct Case {
        std::vector<std::string> args;
        Method method;
        std::string path;
        std::function<std::string(const json&)> text;
    };
    const std::vector<Case> cases{
        {{"assistant", "providers", "set", file}, Method::Put, "/api/v1/assistant/providers", count},
        {{"platform", "catalog", "import", file}, Method::Post, "/api/v1/platform/catalog/bundles",
         [&file](const json&) { return "imported " + file; }},
    };
    std::vector<std::string> bodies{"<html>sign in</html>", "null", " null\n", "[1]", "\"text\"", "", R"({"a":)",
                                    "{}", R"({"items":[1,{"a":[]},[2]],"items":[3,4]})", R"({"items":{"a":1}})",
                                    R"({"items":[18446744073709551616]})", std::string(600, '[') + std::string(600, ']'),
                                    "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}"};
    for (unsigned seed = 1; seed <= 40; ++seed)
        bodies.push_back(cv_test::RandomPages(seed, {"items", "id", "x"}, {"name", "a"}).record());
    for (const Case& c : cases) {
        for (const std::string& body : bodies) {
            routes.on(c.method, c.path, [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
            for (bool json_mode : {false, true}) {
                std::vector<std::string> line = c.args;
                if (json_mode) line.insert(line.begin(), {"-o", "json"});
                SCOPED_TRACE(c.args[1] + (json_mode ? " -o json\n" : "\n") + body.substr(0, 600));
                const Outcome now = outcome([&] { return run(line); });
                const Outcome before = outcome([&] { return old(env(json_mode).streams(), body, c.text); });
                ASSERT_EQ(now.ended, before.ended);
                ASSERT_EQ(now.shown, before.shown);
                ASSERT_EQ(now.said, before.said);
            }
        }
    }
    std::filesystem::remove(file);
}

// `journey run-show -o json --evidence DIR` over random runs (their evidence
// lists named twice, of odd elements) stores the files and prints the run
// with "evidence_files" as the old code over the run read whole did.
TEST_F(EditedCommands, RunShowWithEvidencePrintsAsReadWhole) {
    routes.on(Method::Get, "/api/v1/journey-runs/R1/evidence/*",
              [](const cv_test::Call& call) { return cv_test::reply(200, "bytes of " + call.rest); });
    std::vector<std::string> bodies{
        R"({"id":"R1","evidence":[{"idx":1,"kind":"shot","media_type":"image/png"},3,{"idx":2,"kind":"a/b"}],"evidence_files":1})",
        R"({"evidence":[{"idx":1}],"evidence":[{"idx":2,"idx":3,"kind":"k"}],"x":18446744073709551616})",
        R"({"evidence":{"idx":1}})", "{}", R"({ "evidence" : [ ] , "id" : "R1" })", "[1]", "null", "<html>"};
    for (unsigned seed = 1; seed <= 60; ++seed)
        bodies.push_back(cv_test::RandomPages(seed, {"id", "evidence", "evidence_files", "steps", "x"},
                                              {"idx", "kind", "media_type", "x"})
                             .record());
    const auto old = [this](const output::Streams& s) -> output::ExitStatus {
        api::ApiClient client(routes.transport());
        json run = cv_test::get(client, "/api/v1/journey-runs/R1");
        cv_core::fs::make_directories(out_dir);
        json files = json::array();
        if (const json& evidence = output::member(run, "evidence"); evidence.is_array()) {
            for (const json& element : evidence) {
                const std::string bytes = api::get_bytes(
                    client, "/api/v1/journey-runs/R1/evidence/" +
                                std::to_string(output::int64_of(output::member(element, "idx")).value_or(0)));
                const std::filesystem::path file = std::filesystem::path(out_dir) / cmds::journey::evidence_file_name(element);
                cv_core::fs::replace_file(file, bytes);
                files.push_back(cv_core::fs::path_text(file));
            }
        }
        if (run.is_object()) run["evidence_files"] = std::move(files);
        output::print_json(s, run);
        return 0;
    };
    for (const std::string& body : bodies) {
        routes.on(Method::Get, "/api/v1/journey-runs/R1", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        SCOPED_TRACE(body.substr(0, 600));
        const Outcome now = outcome([&] { return run({"-o", "json", "journey", "run-show", "R1", "--evidence", out_dir}); });
        const Outcome before = outcome([&] { return old(env(true).streams()); });
        ASSERT_EQ(now.ended, before.ended);
        ASSERT_EQ(now.shown, before.shown);
        ASSERT_EQ(now.said, before.said);
        ASSERT_EQ(now.files, before.files);
    }
}
}  // namespace
}  // namespace va_deveziru
