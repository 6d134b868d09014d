// `changeset submit` step by step over an in-memory API: creating or reusing
// the change set, the change list, base.json, validation and submit.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/random_pages.hpp"
#include "../support/same_text.hpp"
#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "cv-core/error.hpp"
#include "../support/errors.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::CommandFixture;

// Each test gets a fresh working copy in a temporary directory and a fake API. Routes set through
// `on` or `change_set` append to `sent`, which serves two purposes: tests compare the order and
// bodies of requests, and the change set route looks in it to learn whether validation has been
// requested. Routes set directly on `f.routes` stay out of `sent` unless their handler adds an
// entry itself.
class Submit : public ::testing::Test {
protected:
    // A working copy at revision 7 with a.toml, b.toml and c.toml.
    Submit() { workcopy::checkout(dir.path(), {{"a.toml", "a = 1\n"}, {"b.toml", "b = 1\n"}, {"c.toml", "c = 1\n"}}, 7); }

    // Opens the copy afresh and replaces just the change set, so the base revision and the rest of
    // the base info are written back as they were.
    void record(ChangeSetRef change_set) {
        WorkCopy wc = workcopy::open(dir.path());
        wc.base.change_set = std::move(change_set);
        workcopy::write_base_info(wc);
    }
    // Reads from disk again, so the tests see what submit persisted and not what it held in
    // memory.
    std::optional<ChangeSetRef> recorded() const { return workcopy::open(dir.path()).base.change_set; }

    // The logged target is the method plus the request path with its query string, and a request
    // without a body is logged as JSON null. Tests set the same route a second time to change its
    // reply halfway through.
    void on(Method method, std::string path, json reply, int status = 200) {
        f.routes.on(method, path, [this, method, reply, status](const cv_test::Call& call) {
            sent.push_back({std::string(api::method_name(method)) + " " + call.request.path,
                            call.request.body ? json::parse(*call.request.body) : json()});
            return cv_test::json_reply(reply, status);
        });
    }
    // The validation passes (or not) and the submit answers "in_review".
    void validation(bool passes) {
        // The operation starts as running and is succeeded at the first poll, so a waiting submit
        // polls exactly once.
        on(Method::Post, "/api/v1/change-sets/cs-1/validate", {{"id", "op1"}, {"state", "running"}});
        on(Method::Get, "/api/v1/operations/op1", {{"id", "op1"}, {"state", "succeeded"}});
        on(Method::Post, "/api/v1/change-sets/cs-1/submit",
           {{"id", "cs-1"}, {"number", 12}, {"state", "in_review"}, {"approved", false}});
        // `passes` sets just "validated", while "validation.ok" stays true. A test that passes
        // false therefore shows that "validated" alone is enough to stop the submit. The digest d2
        // appears in no other reply, so finding it in the submit body proves where it came from.
        after_validation = {{"id", "cs-1"}, {"number", 12}, {"digest", "d2"}, {"validated", passes},
                            {"validation", {{"ok", true}, {"diagnostics", json::array()}}}};
    }
    // GET of the change set: `first` for every read before the validation
    // request, `after_validation` afterwards.
    void change_set(json first) {
        // `first` is copied into the handler, but `after_validation` is read through `this` at
        // call time, so a test may still edit it after setting the route. The switch depends on
        // the validate request being in `sent`: clearing `sent` makes the route answer with
        // `first` again.
        f.routes.on(Method::Get, "/api/v1/change-sets/cs-1", [this, first](const cv_test::Call& call) {
            bool validated = false;
            for (const auto& [target, body] : sent) validated = validated || target.ends_with("/validate");
            sent.push_back({"GET " + call.request.path, json()});
            return cv_test::json_reply(validated ? after_validation : first);
        });
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& [target, body] : sent) out.push_back(target);
        return out;
    }
    // Returns the first match. The string "not sent" equals none of the expected bodies, so a
    // request that was never made fails the comparison with a readable text.
    json body_of(const std::string& target) const {
        for (const auto& [t, body] : sent)
            if (t == target) return body;
        return "not sent";
    }
    // no_wait is assigned on each call, so a value from an earlier call in the same test does not
    // linger.
    cmds::CommandEnv& env(bool json_mode = false, bool no_wait = false) {
        cmds::CommandEnv& e = f.env(json_mode);
        e.cwd = dir.path();
        e.no_wait = no_wait;
        return e;
    }
    // The title is fixed, so a change set whose title is also "More CPU" needs no metadata patch,
    // while any other title calls for one.
    output::ExitStatus submit(cmds::CommandEnv& e, std::optional<std::string> ref = std::nullopt) {
        return changeset::submit("More CPU", std::move(ref), e);
    }

    cv_test::TempDir dir;
    CommandFixture f;
    std::vector<std::pair<std::string, json>> sent;
    json after_validation;
};

TEST_F(Submit, NothingToSubmitWithoutChanges) {
    EXPECT_EQ(cv_test::failure_of([&] { submit(env()); }), "usage: nothing to submit: the working copy has no changes");
    // The check comes before any request. It applies when no change set is recorded; with one
    // recorded, submit goes on even without local changes, as the tests on reuse show.
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(Submit, FirstSubmitCreatesRecordsValidatesAndSubmits) {
    dir.write("a.toml", "a = 2\n");
    dir.write("d.toml", "d = 1\n");
    std::filesystem::remove(dir / "c.toml");
    on(Method::Post, "/api/v1/change-sets",
       {{"id", "cs-1"}, {"number", 12}, {"state", "draft"}, {"files_changed", 3}});
    // The argument does not matter here: a newly created change set is first read back after its
    // validation, when the route already answers with after_validation.
    change_set({});
    validation(true);

    EXPECT_EQ(submit(env(), "CHG-1"), 0);
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/change-sets", "POST /api/v1/change-sets/cs-1/validate",
                                                   "GET /api/v1/operations/op1", "GET /api/v1/change-sets/cs-1",
                                                   "POST /api/v1/change-sets/cs-1/submit"}));
    // Both sides are parsed, so key order is free but the order of the changes is not: they come
    // sorted by path. The removed c.toml is sent with null content, and the untouched b.toml is
    // left out.
    EXPECT_EQ(body_of("POST /api/v1/change-sets"), json::parse(R"({"base_revision": 7, "external_ref": "CHG-1",
        "title": "More CPU", "changes": [{"content": "a = 2\n", "path": "a.toml"}, {"content": null, "path": "c.toml"},
        {"content": "d = 1\n", "path": "d.toml"}]})"));
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/submit"), json({{"digest", "d2"}}));
    // Progress goes to stderr and the result to stdout, so the output can be piped without the
    // progress lines.
    EXPECT_EQ(f.err.str(), "CS-12: 3 file(s)\noperation running\n");
    EXPECT_EQ(f.out.str(), "CS-12 in_review\nhttps://api.test/change-sets/12\n");
    // The state was "draft" in the reply to the creation; the submit's reply has replaced it in
    // the record.
    EXPECT_EQ(recorded(), (ChangeSetRef{"cs-1", 12, "in_review"}));
}

TEST_F(Submit, NoWaitLeavesTheChangeSetValidating) {
    dir.write("a.toml", "a = 2\n");
    on(Method::Post, "/api/v1/change-sets", {{"id", "cs-1"}, {"number", 12}, {"files_changed", 1}});
    validation(true);
    EXPECT_EQ(submit(env(false, true)), 0);
    EXPECT_EQ(f.out.str(), "CS-12: validating, operation op1; submit again to submit\nhttps://api.test/change-sets/12\n");
    // The operation and submit routes exist, so validate being the last request proves that no
    // poll and no submit followed.
    EXPECT_EQ(targets().back(), "POST /api/v1/change-sets/cs-1/validate");
    // The reply to the creation named no state, and that is recorded as nullopt rather than as a
    // guessed default.
    EXPECT_EQ(recorded(), (ChangeSetRef{"cs-1", 12, std::nullopt}));

    // The second run finds cs-1 in the base info and reuses it. The streams are emptied so the
    // checks below see just this run. Base revision and title already match, so neither a rebase
    // nor a metadata route is needed.
    f.out.clear();
    f.err.clear();
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"id", "cs-1"}, {"number", 12}, {"base_revision", 7},
                                                 {"title", "More CPU"}, {"files_changed", 1}});
    on(Method::Get, "/api/v1/change-sets/cs-1/files", {{"items", json::array()}});
    on(Method::Patch, "/api/v1/change-sets/cs-1/files", json::object());
    EXPECT_EQ(submit(env(true, true)), 0);
    // In JSON mode stdout must parse as one document holding both the change set and the
    // operation, while the file count still goes to stderr.
    const json printed = json::parse(f.out.str());
    EXPECT_EQ(printed["operation"]["id"], "op1");
    EXPECT_EQ(printed["change_set"]["number"], 12);
    EXPECT_EQ(f.err.str(), "CS-12: 1 file(s)\n");
}

TEST_F(Submit, AReusedChangeSetIsRebasedAndGetsItsFilesPutBack) {
    record({"cs-1", 12, "draft"});
    dir.write("a.toml", "a = 2\n");
    // Base revision 6 is behind the working copy's 7, which triggers the rebase. The title already
    // matches, so no metadata patch is expected.
    change_set({{"id", "cs-1"}, {"number", 12}, {"base_revision", 6}, {"title", "More CPU"}, {"files_changed", 2}});
    // Two pages: b.toml (unchanged now) only on the second, z.toml not in the base.
    f.routes.on(Method::Get, "/api/v1/change-sets/cs-1/files", [this](const cv_test::Call& call) {
        sent.push_back({"GET " + call.request.path, json()});
        // The cursor contains a slash on purpose: it must come back percent-encoded as c%2F1 in
        // the next request. The null next_cursor of the second page ends the paging.
        if (call.param("cursor").empty())
            return cv_test::json_reply({{"items", {{{"path", "a.toml"}}}}, {"next_cursor", "c/1"}});
        return cv_test::json_reply({{"items", {{{"path", "b.toml"}}, {{"path", "z.toml"}}}}, {"next_cursor", nullptr}});
    });
    on(Method::Post, "/api/v1/change-sets/cs-1/rebase", json::object());
    on(Method::Patch, "/api/v1/change-sets/cs-1/files", json::object());
    validation(true);

    EXPECT_EQ(submit(env()), 0);
    // The change set is read three times: first to decide on the rebase and metadata, then after
    // the PATCH for its current file count, and last after the validation for the digest to
    // submit.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "GET /api/v1/change-sets/cs-1", "POST /api/v1/change-sets/cs-1/rebase",
                             "GET /api/v1/change-sets/cs-1/files?include_content=false",
                             "GET /api/v1/change-sets/cs-1/files?include_content=false&cursor=c%2F1",
                             "PATCH /api/v1/change-sets/cs-1/files", "GET /api/v1/change-sets/cs-1",
                             "POST /api/v1/change-sets/cs-1/validate", "GET /api/v1/operations/op1",
                             "GET /api/v1/change-sets/cs-1", "POST /api/v1/change-sets/cs-1/submit"}));
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/rebase"), json({{"onto", 7}}));
    // a.toml is both changed locally and listed by the server, and appears once with the local
    // text. b.toml is listed but unchanged, so its base text is sent to undo the earlier edit.
    // z.toml has no base text, so null removes it. c.toml is neither changed nor listed and is
    // left out.
    EXPECT_EQ(body_of("PATCH /api/v1/change-sets/cs-1/files"), json::parse(R"({"changes": [
        {"content": "a = 2\n", "path": "a.toml"}, {"content": "b = 1\n", "path": "b.toml"},
        {"content": null, "path": "z.toml"}]})"));
}

TEST_F(Submit, MetadataIsPatchedOnlyWhenItDiffers) {
    record({"cs-1", 12, "draft"});
    // The title differs and the external reference is the one passed to submit, so the patch must
    // carry the title alone. Base revision 7 equals the local one, and no rebase is needed.
    change_set({{"id", "cs-1"}, {"number", 12}, {"base_revision", 7}, {"title", "Old"}, {"external_ref", "CHG-1"},
                {"files_changed", 1}});
    // A page without a next_cursor member ends the listing just as a null one does.
    on(Method::Get, "/api/v1/change-sets/cs-1/files", {{"items", {{{"path", "a.toml"}}}}});
    on(Method::Patch, "/api/v1/change-sets/cs-1/files", json::object());
    on(Method::Patch, "/api/v1/change-sets/cs-1", json::object());
    validation(true);
    EXPECT_EQ(submit(env(), "CHG-1"), 0);
    EXPECT_EQ(body_of("PATCH /api/v1/change-sets/cs-1"), json({{"title", "More CPU"}}));
    // a.toml went back to its base text.
    EXPECT_EQ(body_of("PATCH /api/v1/change-sets/cs-1/files"),
              json::parse(R"({"changes": [{"content": "a = 1\n", "path": "a.toml"}]})"));
}

TEST_F(Submit, AChangeSetTheServerIsDoneWithIsReplaced) {
    // The null entry stands for a change set the server no longer has, and is turned into a 404
    // below.
    for (const json& lookup : {json{{"id", "old"}, {"number", 3}, {"state", "merged"}},
                               json{{"id", "old"}, {"number", 3}, {"state", "closed"}}, json()}) {
        // Needed in each round: an old validate request in `sent` would switch the change set
        // route to its later reply, and the index into targets() below counts from the start of
        // the round.
        sent.clear();
        // The previous round recorded cs-1, so the old reference has to be put back.
        record({"old", 3, "draft"});
        dir.write("a.toml", "a = 2\n");
        if (lookup.is_null()) {
            on(Method::Get, "/api/v1/change-sets/old", {{"code", "not_found"}}, 404);
        } else {
            on(Method::Get, "/api/v1/change-sets/old", lookup);
        }
        on(Method::Post, "/api/v1/change-sets", {{"id", "cs-1"}, {"number", 12}, {"files_changed", 1}});
        change_set({});
        validation(true);
        EXPECT_EQ(submit(env()), 0) << lookup;
        // Position 0 is the lookup of the old change set. The creation follows at once, so nothing
        // was patched or rebased on the old one.
        EXPECT_EQ(targets()[1], "POST /api/v1/change-sets");
        EXPECT_EQ(recorded(), (ChangeSetRef{"cs-1", 12, "in_review"}));
    }
}

// There are no local edits, but the server still lists a.toml. Submit first puts that file back,
// then reads the change set again and stops because its file count is 0. Validation is never
// requested.
TEST_F(Submit, NoChangesAgainstTheBaseEndsAfterRecording) {
    record({"cs-1", 12, "draft"});
    change_set({{"id", "cs-1"}, {"number", 12}, {"base_revision", 7}, {"title", "More CPU"}, {"files_changed", 0},
                {"state", "draft"}});
    on(Method::Get, "/api/v1/change-sets/cs-1/files", {{"items", {{{"path", "a.toml"}}}}});
    on(Method::Patch, "/api/v1/change-sets/cs-1/files", json::object());
    EXPECT_EQ(cv_test::failure_of([&] { submit(env()); }), "usage: nothing to submit: CS-12 has no changes against r7");
    EXPECT_EQ(targets().back(), "GET /api/v1/change-sets/cs-1");
    // The record is written before the error is raised, so the next submit can still reuse cs-1.
    EXPECT_EQ(recorded(), (ChangeSetRef{"cs-1", 12, "draft"}));
}

TEST_F(Submit, AFailedValidationIsReportedAndNothingSubmitted) {
    dir.write("a.toml", "a = 2\n");
    on(Method::Post, "/api/v1/change-sets", {{"id", "cs-1"}, {"number", 12}, {"state", "draft"}, {"files_changed", 1}});
    change_set({});
    validation(false);
    // This edit comes after the routes are set and still counts, because the handler reads
    // after_validation at the time of the call.
    after_validation["validation"]["diagnostics"] = {
        {{"level", "spec"}, {"severity", "error"}, {"code", "s.x"}, {"message", "bad"}, {"file", "a.toml"}}};
    // A failed validation is an exit status of 3, not an exception, and its findings are printed
    // to stdout.
    EXPECT_EQ(submit(env()), 3);
    EXPECT_EQ(f.out.str(), "error [spec] a.toml: bad (s.x)\nCS-12: validation failed\n");
    EXPECT_EQ(targets().back(), "GET /api/v1/change-sets/cs-1");
    // There was no reply from a submit to take a state from, so the record keeps the one the
    // creation returned.
    EXPECT_EQ(recorded(), (ChangeSetRef{"cs-1", 12, "draft"}));
}

TEST_F(Submit, AChangeSetWithoutIdIsAnError) {
    dir.write("a.toml", "a = 2\n");
    on(Method::Post, "/api/v1/change-sets", {{"number", 12}});
    EXPECT_EQ(cv_test::failure_of([&] { submit(env()); }), R"(no change set id in {"number":12})");
    // The error comes right after the reply and before anything is recorded, so a later submit
    // does not try to reuse a change set that has no id.
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/change-sets"}));
    EXPECT_EQ(recorded(), std::nullopt);

    sent.clear();
    record({"cs-1", 12, "draft"});
    // The same rule on the reuse path: the reply is refused before any rebase or patch is sent,
    // although the id is already known from the record. The quoted JSON has its keys in sorted
    // order, as nlohmann::json keeps them.
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"number", 12}, {"state", "draft"}});
    EXPECT_EQ(cv_test::failure_of([&] { submit(env()); }), R"(no change set id in {"number":12,"state":"draft"})");
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/change-sets/cs-1"}));

    // A long reply is quoted in part.
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"state", "draft"}, {"title", std::string(500, 't')}});
    // The text before the title's letters is 26 characters long, so 26 + 230 = 256 characters are
    // quoted, followed by the ellipsis.
    EXPECT_EQ(cv_test::failure_of([&] { submit(env()); }),
              R"(no change set id in {"state":"draft","title":")" + std::string(230, 't') + "\u2026");
}

// The replies submit reads (the change set it reuses, or creates, and the
// submit's), random (members named twice, of every kind, the findings at
// their path now and then) or no record: in both outputs, waiting or not,
// it prints, records and fails as over those replies read whole.
TEST_F(Submit, RepliesActAsOnTheRepliesReadWhole) {
    const std::vector<std::string> names{"number", "state", "files_changed", "title", "approved", "base_revision", "x"};
    const std::vector<std::string> nested{"a", "display_name", "severity", "message", "level"};
    const std::vector<std::string> finding_names{"level", "severity", "code", "message", "file", "line", "x"};
    const std::vector<std::string> odd{"<html>sign in</html>", "null", "", "[1]", R"({"a":)"};
    dir.write("a.toml", "a = 2\n");
    // "id" is named twice and the last one counts, so the command has to poll op1 and not the
    // first id. That first id holds an escaped control character, which must not reach the output.
    const std::string operation = R"({"state":"running","id":"op\u001b2","id":"op1"})";
    // Last, scalars shown as their text that are huge lists and objects,
    // with an id and without.
    const std::vector<std::string> huge{
        R"({"id":"cs-1","validated":true,"validation":{"ok":true},"number":)" + cv_test::huge_value(1500000) +
            R"(,"files_changed":)" + cv_test::huge_value(1200000, true) + "}",
        R"({"files_changed":[0],"number":)" + cv_test::huge_value(1100000, true) + R"(,"id":"cs-1","number":[3],"validated":true,"validation":{"ok":true}})",
        R"({"number":)" + cv_test::huge_value(1100000) + "}"};
    // Seeds 1 to 80 are random. Each huge body then gets two seeds, one odd and one even, so it
    // runs in both output modes: 81 and 82 take the first, 83 and 84 the second, 85 and 86 the
    // third.
    for (unsigned seed = 1; seed <= 80 + 2 * huge.size(); ++seed) {
        const bool reuse = seed % 3 == 0;
        const bool json_mode = seed % 2 == 0;
        // Together with json_mode this covers the four combinations: seed % 4 gives 1 text without
        // waiting, 2 JSON without waiting, 3 text waiting, 0 JSON waiting. As reuse follows seed %
        // 3, twelve seeds in a row cover each combination with and without reuse.
        const bool no_wait = seed % 4 == 1 || seed % 4 == 2;
        cv_test::RandomPages random(seed, names, nested);
        // The change set, with an id but now and then.
        std::string change_set = random.record();
        // The members go in before the closing brace, so they come last and win over random ones
        // of the same name. An empty object has size 2 and takes no leading comma.
        if (seed % 7 != 0 && change_set.starts_with("{"))
            change_set.insert(change_set.size() - 1, std::string(change_set.size() > 2 ? "," : "") +
                                                         R"("id":"cs-1","validated":true,"validation":{"ok":true})");
        // Seed 11 picks entry 1, seed 22 entry 2, and seed 55 wraps round to entry 0.
        if (seed % 11 == 0) change_set = odd[seed / 11 % odd.size()];
        std::string submitted = seed % 2 == 0 ? cv_test::record_with_lists(seed, {{"validation", "diagnostics"}}, names,
                                                                           finding_names)
                                              : random.record();
        if (seed % 3 == 1 && submitted.starts_with("{"))
            submitted.insert(submitted.size() - 1, std::string(submitted.size() > 2 ? "," : "") + R"("approved":true)");
        if (seed % 13 == 0) submitted = odd[seed / 13 % odd.size()];
        if (seed > 80) {
            change_set = huge[(seed - 81) / 2];
            submitted = R"({"state":"in_review","number":)" + cv_test::huge_value(1300000) + "}";
        }

        // Each run leaves its own record behind, so the starting state is written anew for every
        // seed.
        WorkCopy wc = workcopy::open(dir.path());
        wc.base.change_set.reset();
        if (reuse) wc.base.change_set = ChangeSetRef{"cs-1", 12, "draft"};
        workcopy::write_base_info(wc);
        // With reuse, the random change set answers the reads both before and after validation.
        // Otherwise it answers the creation, and this route gives a plain passing one for the read
        // after validation.
        f.routes.on(Method::Get, "/api/v1/change-sets/cs-1", [&](const cv_test::Call&) {
            return cv_test::reply(200, reuse ? change_set : R"({"validated":true,"validation":{"ok":true},"number":1})");
        });
        f.routes.on(Method::Post, "/api/v1/change-sets",
                    [&](const cv_test::Call&) { return cv_test::reply(200, change_set); });
        f.routes.on(Method::Post, "/api/v1/change-sets/cs-1/validate",
                    [&](const cv_test::Call&) { return cv_test::reply(200, operation); });
        f.routes.on(Method::Post, "/api/v1/change-sets/cs-1/submit",
                    [&](const cv_test::Call&) { return cv_test::reply(200, submitted); });
        // The routes from here on serve the waiting and reuse paths. A random title or base
        // revision may call for a patch or rebase; those bodies are not compared in this test.
        on(Method::Get, "/api/v1/operations/op1", {{"id", "op1"}, {"state", "succeeded"}});
        on(Method::Get, "/api/v1/change-sets/cs-1/files", {{"items", json::array()}});
        on(Method::Patch, "/api/v1/change-sets/cs-1/files", json::object());
        on(Method::Patch, "/api/v1/change-sets/cs-1", json::object());
        on(Method::Post, "/api/v1/change-sets/cs-1/rebase", json::object());

        // What the replies read whole make of it.
        api::ApiClient client(f.routes.transport());
        cmds::CommandEnv& e = env(json_mode, no_wait);
        const output::Streams s = e.streams();
        std::string expected_error = cv_test::no_error;
        std::optional<ChangeSetRef> expected_record = reuse ? std::optional(ChangeSetRef{"cs-1", 12, "draft"})
                                                            : std::nullopt;
        f.out.clear();
        f.err.clear();
        // This is a plain model of submit that parses each reply completely. It follows the
        // command's order of steps, because where it throws decides what has been printed and
        // recorded by then.
        expected_error = cv_test::failure_of([&] {
            const json whole = reuse ? cv_test::get(client, "/api/v1/change-sets/cs-1")
                                     : cv_test::post(client, "/api/v1/change-sets", json::object());
            const std::string* id = cmds::text_member(whole, "id");
            // Thrown before expected_record is touched, so the record from before the run must
            // survive.
            if (!id)
                throw cv_core::Error("no change set id in " + cv_core::text::excerpt(output::json_text(whole)));
            const std::string* state = cmds::text_member(whole, "state");
            // A number that is missing or no 64-bit integer counts as 0 in the CS label and in the
            // record, while the link further down uses the member's own JSON text.
            const std::int64_t number = output::int64_of(output::member(whole, "number")).value_or(0);
            expected_record = ChangeSetRef{*id, number, state ? std::optional(*state) : std::nullopt};
            const json& files = output::member(whole, "files_changed");
            const std::string count = cv_core::text::excerpt(output::json_text(files));
            output::err_line(s, "CS-" + std::to_string(number) + ": " + count + " file(s)");
            // Just an integer 0 means no changes; 0.0, a text or a list goes on to validation. The
            // record and the file count line already exist at this point and must remain.
            if (files.is_number_integer() && files == 0)
                throw cv_core::UsageError("nothing to submit: CS-" + std::to_string(number) + " has no changes against r7");
            const json op = json::parse(operation);
            // Without waiting, the run ends here and the record keeps the state read from the
            // change set.
            if (no_wait) {
                if (json_mode)
                    output::print_json(s, {{"change_set", whole}, {"operation", op}});
                else
                    output::write_out(s, "CS-" + std::to_string(number) + ": validating, operation " +
                                             output::one_line(*cmds::text_member(op, "id")) +
                                             "; submit again to submit\nhttps://api.test/change-sets/" +
                                             output::json_text(output::member(whole, "number")) + "\n");
                return;
            }
            output::err_line(s, "operation running");
            const json reply = cv_test::post(client, "/api/v1/change-sets/cs-1/submit", json::object());
            const std::string* new_state = cmds::text_member(reply, "state");
            // A reply without a text state clears the recorded one, while id and number stay those
            // of the change set. If the post throws, the earlier state remains.
            expected_record->state = new_state ? std::optional(*new_state) : std::nullopt;
            cv_test::change_set_submitted_whole(
                s, reply, "https://api.test/change-sets/" + output::json_text(output::member(reply, "number")));
        });
        const std::string expected_out = f.out.str();
        const std::string expected_err = f.err.str();
        f.out.clear();
        f.err.clear();
        SCOPED_TRACE("seed " + std::to_string(seed) + (json_mode ? " -o json" : "") + (no_wait ? " --no-wait" : "") +
                     "\n" + change_set.substr(0, 400) + "\n" + submitted.substr(0, 400));
        const std::string error = cv_test::failure_of([&] { submit(e); });
        ASSERT_EQ(error, expected_error) << ::testing::PrintToString(f.requests());
        // A failing run must print nothing to stdout, but stderr must still hold the progress
        // lines written before the failure.
        ASSERT_TRUE(cv_test::same_text(f.out.str(), expected_error == cv_test::no_error ? expected_out : ""));
        ASSERT_TRUE(cv_test::same_text(f.err.str(), expected_err));
        ASSERT_EQ(recorded(), expected_record);
    }
}

// The change set read after its validation, random (members of every kind,
// named twice, "validated" and "validation" set at the start and named
// again now and then) or with a digest that is huge, deeply nested, named
// twice or missing, or no record: in both outputs the command submits or
// stops, and fails, as over the change set read whole, and the submit
// sends byte for byte the digest read whole.
TEST_F(Submit, TheDigestSentIsTheValidatedChangeSetsReadWhole) {
    const std::vector<std::string> names{"digest", "validated", "validation", "number", "x"};
    const std::vector<std::string> nested{"ok", "diagnostics", "a", "display_name"};
    const std::vector<std::string> odd{"<html>sign in</html>", "null", "", "[1]", R"({"a":)"};
    // Ends in a comma because it is inserted right after an opening brace, so at least one member
    // has to follow it.
    const std::string passing = R"("validated":true,"validation":{"ok":true},)";
    // The character stays a JSON escape here, since the raw string leaves it for the parser. It
    // sits inside 300 nested arrays.
    const std::string deep = std::string(300, '[') + R"("\u0085")" + std::string(300, ']');
    // Each of the 200 levels names b before a. nlohmann::json sorts object keys, so the expected
    // body has a first at every level, and copying the reply's bytes unchanged would not match.
    const std::string deep_object = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += R"({"b":1,"a":)";
        text += "[-0,1E3]";
        for (int i = 0; i < 200; ++i) text += "}";
        return text;
    }();
    // Where a member is named twice, the last one counts: a digest of "d" followed by a huge
    // object sends the object, and a closing "validated":false stops the submit, while a leading
    // false is overruled by the passing members after it. 18446744073709551616 is 2^64, too large
    // for an unsigned 64-bit integer, so the parser holds it as a floating-point number.
    const std::vector<std::string> bodies{
        "{" + passing + R"("digest":)" + cv_test::huge_value(1500000) + "}",
        "{" + passing + R"("digest":)" + cv_test::huge_value(1200000, true) + R"(,"number":1})",
        "{" + passing + R"("digest":)" + cv_test::huge_value(1100000) + R"(,"digest":"d\u001b"})",
        "{" + passing + R"("digest":"d","x":1,"digest":)" + cv_test::huge_value(1100000, true) + "}",
        "{" + passing + R"("digest":")" + std::string(700000, 'x') + R"(\u007f\u00e9\ud83d\ude00"})",
        "{" + passing + R"("digest":)" + deep + "}",
        "{" + passing + R"("digest":)" + deep_object + "}",
        "{" + passing + R"("digest":[1.5e300,18446744073709551616,1e-7,4.9e-324,-0.0,"\/"]})",
        "{" + passing + R"("number":7})",
        "{" + passing + R"("digest":"d","validated":false})",
        R"({"validated":false,"digest":"d",)" + passing + R"("x":null})",
        R"({"validation":{"ok":true,"ok":[true]},"validated":true,"digest":"d"})",
        "{" + passing + R"("validated":)" + cv_test::huge_value(1100000) + R"(,"digest":"d"})"};
    dir.write("a.toml", "a = 2\n");
    on(Method::Post, "/api/v1/change-sets", {{"id", "cs-1"}, {"number", 12}, {"state", "draft"}, {"files_changed", 1}});
    on(Method::Post, "/api/v1/change-sets/cs-1/validate", {{"id", "op1"}, {"state", "running"}});
    on(Method::Get, "/api/v1/operations/op1", {{"id", "op1"}, {"state", "succeeded"}});
    // Both routes below capture these variables by reference, so they are set once and each seed
    // just assigns new text.
    std::string change_set;
    std::optional<std::string> submitted;
    f.routes.on(Method::Get, "/api/v1/change-sets/cs-1",
                [&](const cv_test::Call&) { return cv_test::reply(200, change_set); });
    f.routes.on(Method::Post, "/api/v1/change-sets/cs-1/submit", [&](const cv_test::Call& call) {
        // An absent value means no submit was sent, which differs from one sent with an empty
        // body.
        submitted = call.request.body.value_or("");
        return cv_test::reply(200, R"({"number":12,"state":"in_review"})");
    });
    for (unsigned seed = 1; seed <= 60 + bodies.size(); ++seed) {
        const bool json_mode = seed % 2 == 0;
        cv_test::RandomPages random(seed, names, nested);
        change_set = random.record();
        // The passing members go first here, so random members of the same names can overrule
        // them. The size check keeps an empty object from ending in a stray comma.
        if (seed % 3 != 0 && change_set.starts_with("{") && change_set.size() > 2) change_set.insert(1, passing);
        if (seed % 11 == 0) change_set = odd[seed / 11 % odd.size()];
        // Runs last, so seed 66, which is also a multiple of 11, still gets its body from the
        // list.
        if (seed > 60) change_set = bodies[seed - 61];

        // What the change set read whole makes of it.
        api::ApiClient client(f.routes.transport());
        std::optional<std::string> expected_body;
        output::ExitStatus expected_status = 0;
        const std::string expected_error = cv_test::failure_of([&] {
            const json whole = cv_test::get(client, "/api/v1/change-sets/cs-1");
            if (!changeset::validation_passed(whole)) {
                expected_status = 3;
                return;
            }
            // Built by the same request code the client uses, so the comparison is of exact bytes,
            // including number format and escapes.
            expected_body = api::Request(Method::Post, "/").json({{"digest", output::member(whole, "digest")}}).body;
        });
        SCOPED_TRACE("seed " + std::to_string(seed) + (json_mode ? " -o json\n" : "\n") + change_set.substr(0, 400));
        WorkCopy wc = workcopy::open(dir.path());
        // The previous seed recorded cs-1. Without a record the command creates the change set
        // from the fixed reply, and the changing one is read just once, after the validation.
        wc.base.change_set.reset();
        workcopy::write_base_info(wc);
        submitted.reset();
        output::ExitStatus status = 0;
        ASSERT_EQ(cv_test::failure_of([&] { status = submit(env(json_mode)); }), expected_error);
        // After an error there is no status or body to compare.
        if (expected_error != cv_test::no_error) continue;
        ASSERT_EQ(status, expected_status);
        ASSERT_EQ(submitted.has_value(), expected_body.has_value());
        if (submitted) {
            ASSERT_TRUE(cv_test::same_text(*submitted, *expected_body));
        }
    }
}

// The files a reused change set lists, over one to three pages, random:
// paths listed twice, on two pages, with escapes, in the overlay or not in
// the base; items that are no object, paths that are no text, named twice,
// lists of them, "items" named twice. The PATCH that puts files back is
// byte for byte the one the list read whole sends.
TEST_F(Submit, FilesPutBackAreThoseOfTheListReadWhole) {
    // An item counts when it is an object whose own last "path" is text. So b.toml followed by
    // null is skipped, null followed by y.toml counts as y.toml, and paths inside nested lists or
    // objects are ignored.
    static const std::string items[] = {
        R"({"path":"a.toml"})", R"({"path":"b.toml"})", R"({"path":"c.toml"})", R"({"path":"z.toml"})",
        R"({"path":"d\u00e9.toml"})", R"({"path":"q\"x.toml"})", R"({"kind":"toml","path":"b.toml"})",
        R"({"path":"b.toml","path":null})", R"({"path":null,"path":"y.toml"})", R"({"path":1})",
        R"({"path":["a.toml"]})", R"({"path":{"path":"z.toml"}})", R"({"x":[[{"path":"w.toml"}]]})", "1", "null",
        R"([{"path":"v.toml"}])", R"("u.toml")", "{}", R"({"path":"z.toml","path":"a.toml"})"};
    // c.toml stands for a removal, z.toml for a file the base does not have, and the others for
    // changed text.
    const std::vector<std::string> overlays[] = {{"a.toml"}, {"a.toml", "c.toml"}, {"b.toml", "z.toml"}, {"c.toml"}};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        // Without this, the validate request of the previous seed would make the change set route
        // answer with after_validation from the start, which has no base revision or title.
        sent.clear();
        // Undoes the overlay of the previous seed: a.toml gets "a = 1\n" again, and a removed
        // c.toml comes back.
        for (const char* path : {"a.toml", "b.toml", "c.toml"}) dir.write(path, std::string(1, path[0]) + " = 1\n");
        std::filesystem::remove(dir / "z.toml");
        record({"cs-1", 12, "draft"});
        // The overlay: a file changed, removed or added.
        for (const std::string& path : overlays[seed % std::size(overlays)]) {
            if (path == "c.toml") std::filesystem::remove(dir / path);
            else dir.write(path, "changed " + path + "\n");
        }
        std::vector<std::string> pages;
        const std::size_t page_count = 1 + pick(3);
        for (std::size_t p = 0; p < page_count; ++p) {
            std::string list;
            // Draws 0 to 7 items with repetition, so empty pages and paths listed twice both
            // occur.
            for (std::size_t n = pick(8); n != 0; --n) list += (list.empty() ? "" : ",") + items[pick(std::size(items))];
            std::string page = "{";
            // An earlier "items" that does not count.
            if (pick(5) == 0) page += R"("items":[{"path":"x.toml"},{"path":"b.toml"}],)";
            page += R"("items":[)" + list + "],";
            // The cursor carries the index of the next page: with three pages the requests have no
            // cursor, then p1, then p2, and the handler below cuts off the p to find the page.
            page += p + 1 == page_count ? R"("next_cursor":null})" : R"("next_cursor":"p)" + std::to_string(p + 1) + "\"}";
            pages.push_back(std::move(page));
        }
        // Revision and title match, so no rebase or metadata patch is needed, and a file count of
        // 1 lets the submit go through whatever the list holds.
        change_set({{"id", "cs-1"}, {"number", 12}, {"base_revision", 7}, {"title", "More CPU"}, {"files_changed", 1}});
        f.routes.on(Method::Get, "/api/v1/change-sets/cs-1/files", [&pages](const cv_test::Call& call) {
            const std::string cursor = call.param("cursor");
            return cv_test::reply(200, pages[cursor.empty() ? 0 : std::stoul(cursor.substr(1))]);
        });
        std::optional<std::string> patched;
        f.routes.on(Method::Patch, "/api/v1/change-sets/cs-1/files", [&patched](const cv_test::Call& call) {
            patched = call.request.body;
            return cv_test::json_reply(json::object());
        });
        validation(true);
        ASSERT_EQ(submit(env()), 0) << seed;

        // What the list read whole puts back.
        const Overlay overlay = workcopy::overlay(workcopy::open(dir.path()));
        const FileMap base = {{"a.toml", "a = 1\n"}, {"b.toml", "b = 1\n"}, {"c.toml", "c = 1\n"}};
        json changes = json::array();
        // Local changes come first, in the overlay's order; the files to put back follow in the
        // order they are first listed.
        for (const auto& [path, content] : overlay) changes.push_back(cmds::file_change(path, content));
        // Shared by all pages, so a path on two pages is put back once. With a.toml changed and z,
        // a, b, z listed, the changes are a.toml with its new text, z.toml with null, then b.toml
        // with "b = 1\n".
        std::set<std::string> restored;
        for (const std::string& page : pages) {
            const json whole = json::parse(page);
            for (const json& item : whole["items"]) {
                const std::string* path = cmds::text_member(item, "path");
                if (!path || overlay.contains(*path) || !restored.insert(*path).second) continue;
                const auto found = base.find(*path);
                changes.push_back(
                    cmds::file_change(*path, found == base.end() ? std::nullopt : std::optional(found->second)));
            }
        }
        ASSERT_TRUE(patched.has_value()) << seed;
        // Compares bytes rather than parsed JSON, so a difference in order, escaping or spacing
        // also fails.
        EXPECT_EQ(*patched, api::json_body(json{{"changes", changes}})) << seed;
    }
}

}  // namespace
}  // namespace va_deveziru
