// The change-set commands: their command line, the change set a command acts
// on, the link and the texts for people, each subcommand over an in-memory
// API, and submit step by step.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "cv-core/error.hpp"
#include "../support/errors.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/views/changeset.hpp"
#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::CommandFixture;
using C = ChangesetCommand;
using CsValue = decltype(C::value);

// Callers give only the words after "changeset"; the environment is empty. A refusal is thrown
// with the parser's text, so the test shows why, and otherwise the nested variants are unpacked
// down to the subcommand's own struct.
CsValue parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "changeset");
    CliOutcome o = parse_cli(args, cli::no_env());
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error(e->text);
    return std::get<Command::Changeset>(std::get<Cli>(o).command.value).command.value;
}

bool refused(std::vector<std::string> args) {
    args.insert(args.begin(), "changeset");
    return std::holds_alternative<cli::ParseError>(parse_cli(args, cli::no_env()));
}

// ------------------------------------------------------------ command line

TEST(ChangesetArgs, ReadIntoTheirVariants) {
    const auto submit = std::get<C::Submit>(parsed({"submit", "-m", "t"}));
    EXPECT_EQ(submit.message, "t");
    EXPECT_EQ(submit.external_ref, std::nullopt);
    EXPECT_EQ(std::get<C::Submit>(parsed({"submit", "--message", "t", "--ref", "CHG-1"})).external_ref, "CHG-1");
    // A revision may carry a sign. The negative one stands after "--", which ends the options, so
    // "-5" is read as a value.
    EXPECT_EQ(std::get<C::Revert>(parsed({"revert", "+41", "-m", "undo"})).rev, 41);
    EXPECT_EQ(std::get<C::Revert>(parsed({"revert", "-m", "undo", "--", "-5"})).rev, -5);
    const auto list = std::get<C::List>(parsed({"list"}));
    EXPECT_EQ(list.state, std::nullopt);
    EXPECT_FALSE(list.mine || list.needs_review);
    const auto both = std::get<C::List>(parsed({"list", "--mine", "--needs-review", "--state", "open"}));
    EXPECT_TRUE(both.mine && both.needs_review);
    EXPECT_EQ(both.state, "open");

    // --as takes a run of words and may be repeated: "a b" ends at -m, and the later "c" joins the
    // same list in order. cs-1 and approve stand before the first --as, so it does not take them.
    const auto review = std::get<C::Review>(parsed({"review", "cs-1", "approve", "--as", "a", "b", "-m", "x", "--as", "c"}));
    EXPECT_EQ(review.cs, "cs-1");
    EXPECT_EQ(review.decision, ReviewDecision::Approve);
    EXPECT_EQ(review.message, "x");
    EXPECT_EQ(review.acting_as, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(std::get<C::Review>(parsed({"review", "cs-1", "comment"})).acting_as.empty());
    // "--" ends the words of --as and leaves cs-1 and reject as positional arguments. Without it
    // --as would take them too, and ParserRefusals has that form refused.
    const auto after_marker = std::get<C::Review>(parsed({"review", "--as", "t", "--", "cs-1", "reject"}));
    EXPECT_EQ(after_marker.acting_as, (std::vector<std::string>{"t"}));
    EXPECT_EQ(after_marker.decision, ReviewDecision::Reject);

    EXPECT_EQ(std::get<C::Validate>(parsed({"validate"})).cs, std::nullopt);
    EXPECT_EQ(std::get<C::Show>(parsed({"show"})).cs, std::nullopt);
    EXPECT_EQ(std::get<C::Close>(parsed({"close", "cs-9"})).cs, "cs-9");
    const auto merge = std::get<C::Merge>(parsed({"merge"}));
    EXPECT_EQ(merge.cs, std::nullopt);
    EXPECT_FALSE(merge.rollout);
    EXPECT_TRUE(std::get<C::Merge>(parsed({"merge", "cs-2", "--rollout"})).rollout);
}

TEST(ChangesetArgs, ParserRefusals) {
    // 9223372036854775808 is 2^63, one above the largest signed 64-bit integer. "4x" is not read
    // as 4, and "Approve" shows that decisions are case-sensitive. With "--as t cs-1 approve" the
    // option takes all three words, so none is left for the change set.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"submit"}, {"submit", "--ref", "x"}, {"revert", "41"}, {"revert", "-m", "x"},
             {"revert", "4x", "-m", "x"}, {"revert", "9223372036854775808", "-m", "x"}, {"review", "cs-1"},
             {"review", "cs-1", "Approve"}, {"review", "--as", "t", "cs-1", "approve"}, {"list", "--state"},
             {"show", "a", "b"}, {"frobnicate"}}) {
        EXPECT_TRUE(refused(args)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

// ------------------------------------------------------------ subcommands

// A working copy at revision 7 with a.toml and b.toml.
struct WorkingCopy {
    // checkout() writes the files and the revision first. The change set is then added and the
    // base info written again, because commands find it through the directory and not through this
    // object.
    explicit WorkingCopy(std::optional<ChangeSetRef> change_set = std::nullopt) {
        WorkCopy wc = workcopy::checkout(dir.path(), {{"a.toml", "a = 1\n"}, {"b.toml", "b = 1\n"}}, 7);
        wc.base.change_set = std::move(change_set);
        workcopy::write_base_info(wc);
    }
    BaseInfo base() const { return workcopy::find(dir.path())->base; }
    cv_test::TempDir dir;
};

// Runs change-set commands against scripted answers. A test sets the answers with on(), calls
// run() with an environment from env(), then reads the printed text from f.out, the targets from
// f.requests() and the bodies through body_of().
class Changeset : public ::testing::Test {
protected:
    // Sets cwd and no_wait on each call, so an earlier value does not linger. The default
    // directory does not exist, so a command run there must be given its change set.
    cmds::CommandEnv& env(const std::filesystem::path& cwd = "/nonexistent-dir", bool json_mode = false,
                          bool no_wait = false) {
        cmds::CommandEnv& e = f.env(json_mode);
        e.cwd = cwd;
        e.no_wait = no_wait;
        return e;
    }
    // Answers `method path` with `reply`, keeping the request body.
    void on(Method method, std::string path, json reply, int status = 200) {
        // The handler keeps its own copies of the path and the reply, since it runs after on() has
        // returned. Setting the same method and path again replaces the earlier answer, which the
        // loop in ValidateWaitsAndJudges relies on.
        f.routes.on(method, path, [this, method, path, reply, status](const cv_test::Call& call) {
            // A request without a body is kept as JSON null, which differs from the empty object
            // that validate sends.
            sent.push_back({std::string(api::method_name(method)) + " " + call.request.path,
                            call.request.body ? json::parse(*call.request.body) : json()});
            return cv_test::json_reply(reply, status);
        });
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& [target, body] : sent) out.push_back(target);
        return out;
    }
    // Returns the body of the first request to the target, so a test that sends twice to one
    // target must clear sent in between. For a missing request the string "not sent" makes the
    // comparison fail with a readable value.
    json body_of(const std::string& target) const {
        for (const auto& [t, body] : sent)
            if (t == target) return body;
        return "not sent";
    }
    output::ExitStatus run(CsValue value, const cmds::CommandEnv& e) { return rows::run(C{std::move(value)}, e); }

    CommandFixture f;
    std::vector<std::pair<std::string, json>> sent;
};

TEST_F(Changeset, WhichChangeSet) {
    EXPECT_EQ(changeset::change_set_arg(env(), "given"), "given");
    // Being outside a working copy and being in one that records no change set end in the same
    // usage error. The check on requests() below shows that both stop before a request is made.
    EXPECT_EQ(cv_test::failure_of([&] { run(C::Show{}, env()); }), "usage: no change set given and the working copy has none");
    WorkingCopy none;
    EXPECT_EQ(cv_test::failure_of([&] { run(C::Close{}, env(none.dir.path())); }),
              "usage: no change set given and the working copy has none");
    EXPECT_TRUE(f.requests().empty());
    // Commands take the recorded id, not the number 12. An id need not be a plain word, so path()
    // percent-encodes it: the slash in "cs 1/x" becomes %2F and the id stays one segment.
    WorkingCopy recorded(ChangeSetRef{"cs 1", 12, "draft"});
    EXPECT_EQ(changeset::change_set_arg(env(recorded.dir.path()), std::nullopt), "cs 1");
    EXPECT_EQ(changeset::path("cs 1/x"), "/api/v1/change-sets/cs%201%2Fx");
}

TEST_F(Changeset, WebLinkDropsCredentialsAndTrailingSlashes) {
    // User and password go, up to the last "@", so "a@b@h" leaves the host h. Trailing slashes go
    // as well, while a port and a base path stay. An empty server leaves only the path.
    const std::pair<const char*, const char*> cases[] = {
        {"https://u:p@h//", "https://h/change-sets/12"},
        {"https://h:8443/base/", "https://h:8443/base/change-sets/12"},
        {"http://a@b@h/", "http://h/change-sets/12"},
        {"", "/change-sets/12"},
    };
    for (const auto& [server, link] : cases) {
        api::ApiClient client(f.routes.transport(server));
        cmds::CommandEnv e{"/", "/", std::chrono::seconds(2), client, f.out, f.err, f.input, false, false, false};
        EXPECT_EQ(changeset::web_link(e, 12), link) << server;
        // The number is printed as JSON, so a missing one reads "null". The wanted link is made by
        // swapping the last two characters, "12", for that word.
        EXPECT_EQ(changeset::web_link(e, nullptr), std::string(link).replace(std::string(link).size() - 2, 2, "null"));
    }
}

TEST_F(Changeset, ListNarrowsByAuthorAndReviewer) {
    on(Method::Get, "/api/v1/me", {{"id", "u1"}});
    on(Method::Get, "/api/v1/change-sets", json::parse(R"({"items": [{"number": 12, "state": "open", "approved": true,
        "author": "u1", "base_revision": 17, "title": "t"}]})"));
    EXPECT_EQ(run(C::List{"open", true, true}, env()), 0);
    // /me comes first because its id becomes the author filter; the other two options go straight
    // into the query.
    EXPECT_EQ(f.requests(), (std::vector<std::string>{
                                "/api/v1/me",
                                "/api/v1/change-sets?state=open&author=u1&needs_review_by_me=true&limit=1000"}));
    EXPECT_EQ(f.out.str(),
              "CHANGE SET  STATE  APPROVED  VALIDATED  AUTHOR  BASE  TITLE\n"
              "CS-12       open   yes       -          u1      r17   t\n");
    // The id is a number here and not a string, so no author filter is made from it and the query
    // holds the limit alone.
    on(Method::Get, "/api/v1/me", {{"id", 5}});
    run(C::List{std::nullopt, true, false}, env());
    EXPECT_EQ(f.requests().back(), "/api/v1/change-sets?limit=1000");
}

TEST_F(Changeset, ShowWithEverySection) {
    // validated is true while validation.ok is false, and the head prints "yes": the two are read
    // separately. The 3 in satisfied_by is not a name and is left out. A requirement shows its
    // team in brackets, or its pattern if it has no team, or no brackets if it has neither.
    const json change_set = json::parse(R"({"number": 12, "title": "More CPU", "state": "in_review",
        "author": "u1", "base_revision": 17, "files_changed": 2, "validated": true, "approved": false,
        "validation": {"ok": false, "diagnostics": [
            {"level": "spec", "severity": "error", "code": "s.x", "message": "bad", "file": "a.toml"}]},
        "impact": {"agents_changed": 3, "groups": [{"key": {"stage": "prod"}, "count": 3}]},
        "requirements": [
            {"rule": "approval", "team": "platform", "pattern": "p", "satisfied": true, "satisfied_by": ["ann", 3, "bo"],
             "reason": "prod"},
            {"rule": "owner", "pattern": "layers/*", "satisfied": false, "satisfied_by": [], "reason": "owners"},
            {"rule": "x"}]})");
    const json reviews = json::parse(R"({"items": [{"reviewer": "ann", "decision": "approve", "current": true,
        "acting_teams": ["platform"], "created_at": "2026-01-02T03:04:05.678Z", "comment": "lgtm"}]})");
    // The text `show` prints of the change set and its reviews.
    const auto shown = [this](const json& change_set, const json& reviews) {
        on(Method::Get, "/api/v1/change-sets/cs-1", change_set);
        on(Method::Get, "/api/v1/change-sets/cs-1/reviews", reviews);
        f.out.clear();
        EXPECT_EQ(run(C::Show{"cs-1"}, env()), 0);
        return f.out.str();
    };
    EXPECT_EQ(shown(change_set, reviews),
              "change set:   CS-12 More CPU\n"
              "state:        in_review\n"
              "external ref: -\n"
              "author:       u1\n"
              "base:         r17\n"
              "files:        2\n"
              "validated:    yes\n"
              "approved:     no\n"
              "link:         https://api.test/change-sets/12\n"
              "\nvalidation:\n"
              "  error [spec] a.toml: bad (s.x)\n"
              "\nimpact:\n"
              "  agents changed: 3\n"
              "  \n"
              "  STAGE  AGENTS\n"
              "  prod   3\n"
              "\nrequirements:\n"
              "  [x] approval (platform): prod \u2014 approved by ann, bo\n"
              "  [ ] owner (layers/*): owners\n"
              "  [ ] x: \n"
              "\nreviews:\n"
              "  REVIEWER  DECISION  CURRENT  AS        AT                    COMMENT\n"
              "  ann       approve   yes      platform  2026-01-02T03:04:05Z  lgtm\n");
    // Sections without content are left out together with their headings. Missing fields print a
    // dash, but the base prints "rnull" and the title is blank.
    EXPECT_EQ(shown(json::parse(R"({"number": 3, "requirements": []})"), json::object()),
              "change set:   CS-3 \nstate:        -\nexternal ref: -\nauthor:       -\nbase:         rnull\n"
              "files:        -\nvalidated:    -\napproved:     -\nlink:         https://api.test/change-sets/3\n");
}

TEST_F(Changeset, ShowInJsonModeJoinsChangeSetAndReviews) {
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"number", 12}});
    on(Method::Get, "/api/v1/change-sets/cs-1/reviews", {{"items", json::array()}});
    EXPECT_EQ(run(C::Show{"cs-1"}, env("/nonexistent-dir", true)), 0);
    EXPECT_EQ(json::parse(f.out.str()), json::parse(R"({"change_set": {"number": 12}, "reviews": {"items": []}})"));
}

TEST_F(Changeset, ValidateWaitsAndJudges) {
    on(Method::Post, "/api/v1/change-sets/cs-1/validate", {{"id", "op1"}, {"state", "running"}});
    // With no_wait the command prints the operation id and returns 0 without asking how the
    // operation ended; no route for the operation is set at this point.
    EXPECT_EQ(run(C::Validate{"cs-1"}, env("/nonexistent-dir", false, true)), 0);
    EXPECT_EQ(f.out.str(), "op1\n");
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/validate"), json::object());

    struct Case {
        json operation;
        json change_set;
        std::string want;
    };
    // The exit status follows validated, not validation.ok: the case with false and true ends in
    // 3. A failed operation quotes error.detail, else the whole error as JSON, else null. The long
    // error keeps 256 characters, the 9 of {"code":" and 247 of c, before the ellipsis. In the
    // last case the diagnostic 5 is skipped for not being an object, and the escape character
    // prints as U+FFFD.
    const Case cases[] = {
        {{{"state", "failed"}, {"error", {{"detail", "no runner"}}}}, {}, "validation failed to run: no runner"},
        {{{"state", "failed"}, {"error", {{"code", 1}}}}, {}, R"(validation failed to run: {"code":1})"},
        {{{"state", "failed"}}, {}, "validation failed to run: null"},
        // A long error is quoted in part.
        {{{"state", "failed"}, {"error", {{"code", std::string(300, 'c')}}}},
         {},
         R"(validation failed to run: {"code":")" + std::string(247, 'c') + "\u2026"},
        {{{"state", "succeeded"}}, {{"number", 12}, {"validated", false}, {"validation", {{"ok", true}}}},
         "status 3: CS-12: validation failed\n"},
        {{{"state", "succeeded"}}, {{"number", 12}, {"validated", true}, {"validation", {{"ok", true}}}},
         "status 0: CS-12: validation passed\n"},
        {{{"state", "succeeded"}}, {{"validated", false}}, "status 3: CS-null: validation failed\n"},
        {{{"state", "succeeded"}}, json::parse(R"({"number": 12, "validated": true, "validation": {"ok": true, "diagnostics": [
             {"level": "spec", "severity": "warning", "code": "a.b", "message": "m\u001b", "file": "x.toml"}, 5]}})"),
         "status 0: warning [spec] x.toml: m\uFFFD (a.b)\nCS-12: validation passed\n"},
    };
    for (const Case& c : cases) {
        on(Method::Get, "/api/v1/operations/op1", c.operation);
        on(Method::Get, "/api/v1/change-sets/cs-1", c.change_set);
        f.out.clear();
        // A failed operation throws, while a finished one returns a status. Throwing the status
        // and the output as an error too brings both through failure_of into one string, so one
        // comparison serves every case.
        std::string got = cv_test::failure_of([&] {
            const auto status = run(C::Validate{"cs-1"}, env());
            throw cv_core::Error("status " + std::to_string(status) + ": " + f.out.str());
        });
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(Changeset, ReviewMergeCloseRevert) {
    // Review and merge fetch the change set first and send its digest back, so d1 has to appear in
    // their bodies below. The number gives the CS-12 of the printed lines.
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"number", 12}, {"digest", "d1"}});
    on(Method::Post, "/api/v1/change-sets/cs-1/reviews", {{"decision", "approve"}});
    EXPECT_EQ(run(C::Review{"cs-1", ReviewDecision::Approve, "lgtm", {}}, env()), 0);
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/reviews"),
              json::parse(R"({"comment": "lgtm", "decision": "approve", "digest": "d1"})"));
    EXPECT_EQ(f.out.str(), "approve CS-12 as -\n");

    // body_of() finds the first match, so without this the check below would see the body of the
    // first review.
    sent.clear();
    f.out.clear();
    on(Method::Post, "/api/v1/change-sets/cs-1/reviews", {{"acting_teams", {"a", "b"}}});
    run(C::Review{"cs-1", ReviewDecision::Comment, std::nullopt, {"a", "b"}}, env());
    // Parts not given are left out of the body: the comment here, acting_teams in the first
    // review.
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/reviews"),
              json::parse(R"({"acting_teams": ["a", "b"], "decision": "comment", "digest": "d1"})"));
    // The decision is printed from the reply and not from the command; this reply has none, so the
    // line starts with a space.
    EXPECT_EQ(f.out.str(), " CS-12 as a,b\n");

    f.out.clear();
    on(Method::Post, "/api/v1/change-sets/cs-1/merge", json::parse(R"({"revision": 18, "rollouts": [
        {"number": 3, "agent_kind": "telegraf", "state": "running"}, {}]})"));
    EXPECT_EQ(run(C::Merge{"cs-1", true}, env()), 0);
    EXPECT_EQ(body_of("POST /api/v1/change-sets/cs-1/merge"), json::parse(R"({"digest": "d1", "start_rollout": true})"));
    // The second rollout has no fields: its number prints as null, its kind and state as nothing.
    EXPECT_EQ(f.out.str(), "merged CS-12 as r18\nrollout RO-3 (telegraf) running\nrollout RO-null () \n");

    f.out.clear();
    on(Method::Post, "/api/v1/change-sets/cs-1/close", {{"number", 12}});
    EXPECT_EQ(run(C::Close{"cs-1"}, env("/nonexistent-dir", true)), 0);
    EXPECT_EQ(f.out.str(), "{\n  \"closed\": \"cs-1\"\n}\n");

    f.out.clear();
    on(Method::Post, "/api/v1/change-sets", {{"number", 13}, {"files_changed", 4}});
    EXPECT_EQ(run(C::Revert{41, "undo", std::nullopt}, env()), 0);
    // A missing external ref is sent as null, unlike the missing comment of a review.
    EXPECT_EQ(body_of("POST /api/v1/change-sets"),
              json::parse(R"({"external_ref": null, "revert_revision": 41, "title": "undo"})"));
    EXPECT_EQ(f.out.str(), "CS-13 draft reverting r41: 4 file(s)\nhttps://api.test/change-sets/13\n");
}

TEST_F(Changeset, AConflictOnMergeIsTheApiError) {
    on(Method::Get, "/api/v1/change-sets/cs-1", {{"number", 12}, {"digest", "d1"}});
    on(Method::Post, "/api/v1/change-sets/cs-1/merge", {{"detail", "digest moved"}}, 412);
    // The refusal is thrown with the status and the detail of the reply; it does not become an
    // exit status.
    EXPECT_EQ(cv_test::failure_of([&] { run(C::Merge{"cs-1", false}, env()); }), "412 digest moved");
}

}  // namespace
}  // namespace va_deveziru
