// The change-set commands of the built program against a fake API server
// that records every request: the cycle from a working copy unpacked from a
// real revision archive through submit, review and merge.

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"
#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fake server's one change set lives in the fixture's fields. Creating it stores the files
// that were sent, submitting it moves `state`, and a test sets `files_changed`, `no_wait_reply` or
// `merge_status` to steer the next answers. The tests edit a working copy, run commands on it and
// compare the output, the requests in `sent` and the base.json that carries the change set from
// one command to the next. The fields have no lock, so change them only while no command is
// running.
class ChangesetCommands : public ::testing::Test {
protected:
    ChangesetCommands() {
        env["CORVCLI_TOKEN"] = "cvk_test";
        serve();
    }

    // One change set, "cs-1" numbered 12, whose state follows the requests.
    void serve() {
        auto& s = api.server();
        auto reply = [](httplib::Response& res, const json& body, int status = 200) {
            res.status = status;
            res.set_content(body.dump(), "application/json");
        };
        // `[=, this]` copies `reply` into the handler, since that local is gone once `serve`
        // returns, while the fixture's fields are reached through `this`.
        s.Get("/api/v1/me", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            reply(res, {{"id", "u1"}});
        });
        s.Get("/api/v1/change-sets", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            reply(res, {{"items", {{{"number", 12}, {"state", "open"}, {"title", "t"}}}}, {"next_cursor", nullptr}});
        });
        s.Post("/api/v1/change-sets", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            const json body = json::parse(req.body);
            // Kept for the file listing below, which pages through whatever the last creation
            // sent.
            files = body["changes"];
            reply(res, {{"id", "cs-1"}, {"number", 12}, {"state", "draft"}, {"base_revision", body["base_revision"]},
                        {"title", body["title"]}, {"files_changed", files.size()}});
        });
        s.Get("/api/v1/change-sets/cs-1", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            // Reports the `files_changed` field and not the size of `files`, so a test can have
            // files listed while none differs from the base.
            reply(res, {{"id", "cs-1"}, {"number", 12}, {"state", state}, {"base_revision", 7}, {"title", "t"},
                        {"files_changed", files_changed}, {"digest", "d1"}, {"validated", true},
                        {"validation", {{"ok", true}}}});
        });
        // Routes the files only as the command asks for them: without their
        // content, and a later page by its cursor alone.
        s.Get("/api/v1/change-sets/cs-1/files", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            const std::string first = "/api/v1/change-sets/cs-1/files?include_content=false";
            // A file a page.
            const auto page = [&](std::size_t at) {
                json out = {{"items", json::array()}, {"next_cursor", nullptr}};
                if (at < files.size()) out["items"].push_back(files[at]);
                if (at + 1 < files.size()) out["next_cursor"] = "p" + std::to_string(at + 1);
                return out;
            };
            // The target is compared whole, query included, so the parameters have to come in
            // exactly this order.
            if (req.target == first) return reply(res, page(0));
            // Starts at 1 because the first page is asked for without a cursor.
            for (std::size_t at = 1; at < files.size(); ++at) {
                if (req.target == first + "&cursor=p" + std::to_string(at)) return reply(res, page(at));
            }
            reply(res, {{"code", "not_found"}, {"title", "no such route"}}, 404);
        });
        s.Patch("/api/v1/change-sets/cs-1/files", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            // The patch is not applied to `files`; a test that cares about its content reads the
            // body from `sent`.
            reply(res, json::object());
        });
        s.Post("/api/v1/change-sets/cs-1/validate", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            // No route here answers for operation op1, so a test that sets `no_wait_reply` has to
            // pass --no-wait as well.
            reply(res, {{"id", "op1"}, {"state", no_wait_reply ? "running" : "succeeded"}});
        });
        s.Post("/api/v1/change-sets/cs-1/submit", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            // Later GETs report this state too, as the server would after a real submit.
            state = "in_review";
            reply(res, {{"id", "cs-1"}, {"number", 12}, {"state", state}});
        });
        s.Post("/api/v1/change-sets/cs-1/reviews", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            reply(res, {{"decision", "approve"}});
        });
        s.Post("/api/v1/change-sets/cs-1/merge", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            if (merge_status != 200) return reply(res, {{"detail", "digest moved"}}, merge_status);
            reply(res, {{"revision", 18}, {"rollouts", {{{"number", 3}, {"agent_kind", "telegraf"}, {"state", "running"}}}}});
        });
        s.Post("/api/v1/change-sets/cs-1/close", [=, this](const httplib::Request& req, httplib::Response& res) {
            sent.record(req);
            reply(res, json::object());
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
    }

    // The directory is a parameter because it decides whether there is a working copy: `home`
    // itself has none, while the one from `working_copy` lies in its "wc" directory.
    Result run(std::vector<std::string> args, const fs::path& cwd) {
        return run_binary({std::move(args), "", env, cwd.string(), std::nullopt});
    }
    // Revision 7 with layers/a.toml, layers/b.toml and layers/c.toml.
    fs::path working_copy() {
        const fs::path root = home / "wc";
        check_out(root, {{"layers/a.toml", "a = 1\n"}, {"layers/b.toml", "b = 1\n"}, {"layers/c.toml", "c = 1\n"}}, 7);
        return root;
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog sent;
    json files = json::array();
    int files_changed = 1;
    std::string state = "draft";
    bool no_wait_reply = false;
    int merge_status = 200;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

TEST_F(ChangesetCommands, RefusalsBeforeAnyRequest) {
    Result r = run({"changeset", "show"}, home.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: no change set given and the working copy has none\n");
    // The decision is compared with its case, so "Approve" is a usage error, found before cs-1 is
    // even looked up.
    r = run({"changeset", "review", "cs-1", "Approve"}, home.path());
    EXPECT_EQ(r.status, 2);
    const fs::path root = working_copy();
    r = run({"changeset", "submit", "-m", "t"}, root);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: nothing to submit: the working copy has no changes\n");
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChangesetCommands, FromSubmitToMerge) {
    const fs::path root = working_copy();
    testing::write_text(root / "layers/a.toml", "a = 2\n");
    testing::write_text(root / "layers/b.toml", "b = 2\n");
    // A deleted file has to show up as a change whose content is null, next to the two edited
    // ones.
    fs::remove(root / "layers/c.toml");

    no_wait_reply = true;
    // Started in a subdirectory: the command finds the working copy above it and still sends paths
    // relative to its root.
    Result r = run({"--no-wait", "changeset", "submit", "-m", "t"}, root / "layers");
    EXPECT_EQ(r.status, 0) << r.err;
    // The results go to standard output and the file count to standard error. The link uses the
    // number 12, not the id cs-1.
    EXPECT_EQ(r.out, "CS-12: validating, operation op1; submit again to submit\n" + api.url() + "/change-sets/12\n");
    EXPECT_EQ(r.err, "CS-12: 3 file(s)\n");
    EXPECT_EQ(sent.at(0).json_body()["changes"][1], json::parse(R"({"content": "b = 2\n", "path": "layers/b.toml"})"));
    EXPECT_EQ(sent.at(0).json_body()["changes"][2], json::parse(R"({"content": null, "path": "layers/c.toml"})"));
    // Validation is the last request: while it is running and the command may not wait, nothing is
    // submitted.
    EXPECT_EQ(sent.back().line(), "POST /api/v1/change-sets/cs-1/validate");
    // The id, number and state are written next to the base revision. This record is what lets the
    // next submit, and a merge without an argument, find the change set.
    EXPECT_EQ(testing::read_text(root / ".corvane/base.json"),
              "{\n  \"revision\": 7,\n  \"change_set\": {\n    \"id\": \"cs-1\",\n    \"number\": 12,\n"
              "    \"state\": \"draft\"\n  }\n}\n");

    // The second submit reuses the recorded change set: same title, no metadata PATCH.
    no_wait_reply = false;
    sent.clear();
    r = run({"changeset", "submit", "-m", "t"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CS-12 in_review\n" + api.url() + "/change-sets/12\n");
    // The recorded change set is read and its three stored files are listed a page at a time
    // before the PATCH sends the current ones. It is then read again after the PATCH and again
    // after the validation, ahead of the submit.
    EXPECT_EQ(sent.lines(),
              (std::vector<std::string>{"GET /api/v1/change-sets/cs-1",
                                        "GET /api/v1/change-sets/cs-1/files?include_content=false",
                                        "GET /api/v1/change-sets/cs-1/files?include_content=false&cursor=p1",
                                        "GET /api/v1/change-sets/cs-1/files?include_content=false&cursor=p2",
                                        "PATCH /api/v1/change-sets/cs-1/files", "GET /api/v1/change-sets/cs-1",
                                        "POST /api/v1/change-sets/cs-1/validate", "GET /api/v1/change-sets/cs-1",
                                        "POST /api/v1/change-sets/cs-1/submit"}));
    // The record follows the state the submit returned, so it does not stay at "draft".
    EXPECT_NE(testing::read_text(root / ".corvane/base.json").find("\"state\": \"in_review\""), std::string::npos);

    r = run({"changeset", "review", "cs-1", "approve", "-m", "lgtm"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The review's answer names no reviewer, hence the "-".
    EXPECT_EQ(r.out, "approve CS-12 as -\n");
    // The digest comes from the change set the command has just read, which ties the approval to
    // that content.
    EXPECT_EQ(sent.back().json_body(), json::parse(R"({"comment": "lgtm", "decision": "approve", "digest": "d1"})"));

    // No change set is named, so the one recorded in base.json is merged.
    r = run({"changeset", "merge", "--rollout"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "merged CS-12 as r18\nrollout RO-3 (telegraf) running\n");
    EXPECT_EQ(sent.back().json_body(), json::parse(R"({"digest": "d1", "start_rollout": true})"));

    // Both statuses mean that the change set moved on in the meantime, and both exit with 3, with
    // the server's detail in the message.
    for (int status : {409, 412}) {
        merge_status = status;
        r = run({"changeset", "merge", "cs-1"}, home.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "error: " + std::to_string(status) + " digest moved\n");
    }
}

// A change set the working copy records, whose files all went back to their
// base text: the files are asked for as above, then the submit stops.
TEST_F(ChangesetCommands, SubmitOfNothingChangedStopsAfterRecordingTheChangeSet) {
    const fs::path root = working_copy();
    testing::write_text(root / "layers/a.toml", "a = 2\n");
    no_wait_reply = true;
    // Creates the change set and records it in the working copy; without that record the next
    // submit would stop before any request.
    ASSERT_EQ(run({"--no-wait", "changeset", "submit", "-m", "t"}, root).status, 0);
    testing::write_text(root / "layers/a.toml", "a = 1\n");
    // Makes the server report that nothing differs from the base, as it would once the old text is
    // back.
    files_changed = 0;
    sent.clear();
    const Result r = run({"changeset", "submit", "-m", "t"}, root);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "CS-12: 0 file(s)\nerror: nothing to submit: CS-12 has no changes against r7\n");
    // One file was sent at creation, so one page is enough. The second GET returns the count of 0,
    // and neither a validation nor a submit follows.
    EXPECT_EQ(sent.lines(),
              (std::vector<std::string>{"GET /api/v1/change-sets/cs-1",
                                        "GET /api/v1/change-sets/cs-1/files?include_content=false",
                                        "PATCH /api/v1/change-sets/cs-1/files", "GET /api/v1/change-sets/cs-1"}));
    // The restored file is still sent, with its base text, because the change set holds the
    // earlier edit and has to be told that it is gone.
    EXPECT_EQ(sent.at(2).json_body(), json::parse(R"({"changes": [{"content": "a = 1\n", "path": "layers/a.toml"}]})"));
}

TEST_F(ChangesetCommands, ListAndClose) {
    Result r = run({"changeset", "list", "--mine", "--needs-review", "--state", "open"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // --mine needs the caller's id, so /me is asked first and its "u1" becomes the author filter.
    // The null cursor in the answer ends the listing after one page.
    EXPECT_EQ(sent.lines(), (std::vector<std::string>{
                                "GET /api/v1/me",
                                "GET /api/v1/change-sets?state=open&author=u1&needs_review_by_me=true&limit=1000"}));
    EXPECT_EQ(r.out,
              "CHANGE SET  STATE  APPROVED  VALIDATED  AUTHOR  BASE   TITLE\n"
              "CS-12       open   -         -          -       rnull  t\n");
    r = run({"-o", "json", "changeset", "close", "cs-1"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // In JSON mode the result is an object that repeats the change set as it was typed, not its
    // number.
    EXPECT_EQ(r.out, "{\n  \"closed\": \"cs-1\"\n}\n");
}

}  // namespace
}  // namespace corvcli::e2e
