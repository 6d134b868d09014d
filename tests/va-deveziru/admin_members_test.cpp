// Users, teams and role bindings over an in-memory API.

#include <gtest/gtest.h>

#include "admin_testing.hpp"
#include "va-deveziru/cmds/admin_members.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::items;

// Wherever a team or user is expected, this is used directly as the id and saves the look-up.
constexpr const char* member_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The two helpers serve the look-ups that turn a team or member name into an id. They register
// plain routes and not answer(), so look-ups leave no entry in bodies and the tests can compare it
// with the changing requests alone.
class AdminMembers : public testing::AdminFixture, public ::testing::Test {
protected:
    void serve_teams() {
        // The id t/1 contains a slash, so any path built from it shows whether it is escaped.
        routes.on(Method::Get, "/api/v1/teams", [](const cv_test::Call&) {
            return cv_test::json_reply(items({{{"slug", "web"}, {"id", "t/1"}}, {{"slug", "ops"}, {"id", "t2"}}}));
        });
    }
    void serve_users() {
        // Both users are returned whatever the query says, so the client has to pick the match
        // itself. The entry "ghost" has no id and must not be accepted as a match.
        routes.on(Method::Get, "/api/v1/users", [](const cv_test::Call&) {
            return cv_test::json_reply(
                items({{{"email", "ada@example.com"}, {"id", "u1"}}, {{"subject", "ghost"}, {"display_name", "G"}}}));
        });
    }
};

TEST_F(AdminMembers, UsersAreListedAddedAndSwitched) {
    // The reply depends on the q parameter: "ghost" is a match without an id, "X" finds the
    // subject "x" in spite of its capital, and the plain list falls through to the last reply.
    routes.on(Method::Get, "/api/v1/users", [](const cv_test::Call& call) {
        if (call.param("q") == "ghost") return cv_test::json_reply(items({{{"subject", "ghost"}}}));
        if (call.param("q") == "X") return cv_test::json_reply(items({{{"subject", "x"}, {"id", "a/b"}}}));
        return cv_test::json_reply(items({{{"id", "u1"}, {"kind", "local"}, {"display_name", "Ada"},
                                           {"teams", {"web", "ops"}}, {"disabled", false}}}));
    });
    EXPECT_EQ(run({"user", "list"}), 0);
    // Fields absent from the reply are shown as "-", the teams are joined with commas, and false
    // reads "no".
    EXPECT_EQ(out.str(),
              "ID  KIND   NAME  SUBJECT  EMAIL  TEAMS    DISABLED\n"
              "u1  local  Ada   -        -      web,ops  no\n");
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/users?limit=1000"});

    out.clear();
    answer(Method::Post, "/api/v1/users", {{"name", "ada"}});
    EXPECT_EQ(run({"user", "add", "ada"}), 0);
    EXPECT_EQ(bodies.back(), (json{{"username", "ada"}}));
    // The reply carries no id, so the brackets hold "-".
    EXPECT_EQ(out.str(), "added ada (-)\n");

    // A member listed without an id is not found: no request goes to /api/v1/users/.
    EXPECT_EQ(failure({"user", "disable", "ghost"}), "no member \"ghost\"");
    EXPECT_EQ(requests().back(), "/api/v1/users?q=ghost&limit=1000");

    // Routes are written with the decoded path, a/b, while requests() keeps the path as sent,
    // a%2Fb.
    answer(Method::Patch, "/api/v1/users/a/b", nullptr, 204);
    out.clear();
    EXPECT_EQ(run({"user", "enable", "X"}), 0);
    EXPECT_EQ(requests().back(), "/api/v1/users/a%2Fb");
    // The message repeats the argument as typed, not the subject that matched it.
    EXPECT_EQ(out.str(), "enabled X\n");
}

TEST_F(AdminMembers, TeamBodiesSendOnlyWhatWasAskedFor) {
    serve_teams();
    answer(Method::Post, "/api/v1/teams", {{"id", "t9"}});
    answer(Method::Patch, "/api/v1/teams/t/1", {{"id", "t/1"}});
    EXPECT_EQ(run({"team", "create", "sre"}), 0);
    EXPECT_EQ(run({"team", "create", "db", "--display-name", "Data", "--external-id", ""}), 0);
    EXPECT_EQ(run({"team", "update", "web"}), 0);
    EXPECT_EQ(run({"team", "update", "web", "--external-id", ""}), 0);
    EXPECT_EQ(run({"team", "update", "web", "--display-name", "Web", "--external-id", "x"}), 0);
    // An empty --external-id means two things: create sends it as an empty string, while update
    // sends null. Create fills a missing display name with the slug and sends a missing external
    // id as null. Update leaves out what was not given, so an update without options sends an
    // empty object.
    EXPECT_EQ(bodies, (std::vector<json>{
                          {{"slug", "sre"}, {"display_name", "sre"}, {"external_id", nullptr}},
                          {{"slug", "db"}, {"display_name", "Data"}, {"external_id", ""}},
                          json::object(),
                          {{"external_id", nullptr}},
                          {{"display_name", "Web"}, {"external_id", "x"}},
                      }));
    EXPECT_EQ(out.str(), "created team sre\ncreated team db\nupdated team web\nupdated team web\nupdated team web\n");
    // Requests 0 and 1 are the two creations. The first update then takes two: the look-up of
    // "web" and the patch of its id.
    EXPECT_EQ(requests()[2], "/api/v1/teams?limit=1000");
    EXPECT_EQ(requests()[3], "/api/v1/teams/t%2F1");

    out.clear();
    // For an update, JSON output is the server's reply and not the ok object that a delete prints.
    EXPECT_EQ(run({"team", "update", "web"}, true), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"id", "t/1"}}));
    EXPECT_EQ(failure({"team", "delete", "nope"}), "no team \"nope\"");
}

TEST_F(AdminMembers, TeamShowDeleteAndMembers) {
    serve_teams();
    serve_users();
    answer(Method::Get, std::string("/api/v1/teams/") + member_uuid,
           {{"slug", "web"}, {"display_name", "Web"}, {"source", "local"}, {"id", member_uuid},
            {"members", {{{"display_name", "Ada"}, {"email", "ada@example.com"}, {"id", "u1"}}}}});
    EXPECT_EQ(run({"team", "show", member_uuid}), 0);
    EXPECT_EQ(out.str(), std::string("team:        web\n"
                                     "name:        Web\n"
                                     "source:      local\n"
                                     "external id: -\n"
                                     "id:          ") +
                             member_uuid +
                             "\n\n"
                             "MEMBER  SUBJECT  EMAIL            ID\n"
                             "Ada     -        ada@example.com  u1\n");
    // A UUID goes straight to the team, and that one reply also supplies the member table.
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("/api/v1/teams/") + member_uuid});

    // The odd reply bodies show that they are ignored: adding a member and deleting a team both
    // print the ok object.
    answer(Method::Put, "/api/v1/teams/t2/members/u1", {{"whatever", 1}});
    answer(Method::Delete, "/api/v1/teams/t2/members/u1", nullptr, 204);
    answer(Method::Delete, "/api/v1/teams/t2", {{"whatever", 1}});
    out.clear();
    bodies.clear();
    EXPECT_EQ(run({"team", "member", "add", "ops", "ADA@example.com"}, true), 0);
    // The PUT carries an empty object as its body. This is checked before the delete, whose
    // request would add another entry.
    EXPECT_EQ(bodies, std::vector<json>{json::object()});
    EXPECT_EQ(run({"team", "delete", "ops"}, true), 0);
    EXPECT_EQ(out.str(), "{\n  \"ok\": true\n}\n{\n  \"ok\": true\n}\n");
    out.clear();
    EXPECT_EQ(run({"team", "member", "remove", "ops", "ada@example.com"}), 0);
    EXPECT_EQ(run({"team", "member", "add", "ops", "ADA@example.com"}), 0);
    // Both lines repeat the spelling from the command line, so the second keeps its capitals.
    EXPECT_EQ(out.str(), "removed ada@example.com from ops\nadded ADA@example.com to ops\n");
    // "ghost" is in the list but has no id, so it is reported as unknown.
    EXPECT_EQ(failure({"team", "member", "add", "ops", "ghost"}), "no member \"ghost\"");
}

TEST_F(AdminMembers, RoleBindingCreateChecksSubjectThenScope) {
    serve_teams();
    serve_users();
    answer(Method::Post, "/api/v1/role-bindings", {{"id", "rb1"}});
    EXPECT_EQ(run({"role-binding", "create", "--role", "viewer", "--team", "ops", "--tenant"}), 0);
    EXPECT_EQ(run({"role-binding", "create", "--role", "admin", "--user", "ada@example.com", "--owner", "web",
                   "--expires", "soon", "--review-due", "later"}),
              0);
    // The user is given as a UUID and needs no look-up. The selector is translated on the client:
    // "stage in (prod)" becomes an In expression with one value, and "!gone" becomes DoesNotExist
    // without a values key.
    EXPECT_EQ(run({"role-binding", "create", "--role", "r", "--user", member_uuid, "--selector", "stage in (prod),!gone"}),
              0);
    // The scope holds just the one key that was chosen, while a missing expiry or review date is
    // sent as null.
    EXPECT_EQ(bodies, (std::vector<json>{
                          {{"subject_kind", "team"}, {"subject_id", "t2"}, {"role", "viewer"},
                           {"scope", {{"tenant", true}}}, {"expires_at", nullptr}, {"review_due", nullptr}},
                          {{"subject_kind", "user"}, {"subject_id", "u1"}, {"role", "admin"},
                           {"scope", {{"owner", "web"}}}, {"expires_at", "soon"}, {"review_due", "later"}},
                          {{"subject_kind", "user"}, {"subject_id", member_uuid}, {"role", "r"},
                           {"scope",
                            {{"selector",
                              {{"matchExpressions",
                                {{{"key", "stage"}, {"operator", "In"}, {"values", {"prod"}}},
                                 {{"key", "gone"}, {"operator", "DoesNotExist"}}}}}}}},
                           {"expires_at", nullptr},
                           {"review_due", nullptr}},
                      }));
    EXPECT_EQ(out.str(), "created role binding rb1\ncreated role binding rb1\ncreated role binding rb1\n");

    // The scope is checked after the subject's look-up; both are usage errors.
    const std::size_t before = requests().size();
    EXPECT_EQ(failure({"role-binding", "create", "--role", "viewer", "--team", "ops"}),
              "give one of --tenant, --owner TEAM or --selector S");
    EXPECT_EQ(failed_status({"role-binding", "create", "--role", "viewer", "--team", "ops"}), 2);
    // failure() and failed_status() each ran the command once, and each run made one look-up and
    // no creation, hence two more requests.
    EXPECT_EQ(requests().size(), before + 2);
    EXPECT_EQ(requests().back(), "/api/v1/teams?limit=1000");
    // The values of "in" must stand in brackets, so "a in b" is a usage error with status 2.
    EXPECT_EQ(failed_status({"role-binding", "create", "--role", "r", "--user", member_uuid, "--selector", "a in b"}), 2);

    // The parser never lets a create without a subject through; the handler
    // still refuses it before any request.
    const std::size_t sent = requests().size();
    RoleBindingCommand::Create none;
    none.role = "r";
    none.tenant = true;
    // Calls the handler directly, since the command line cannot produce this value.
    EXPECT_EQ(cv_test::error_of([&] { cmds::admin::role_binding_create(none, env()); }), "give --user or --team");
    EXPECT_EQ(requests().size(), sent);
}

TEST_F(AdminMembers, RoleBindingCreateRefusesAMemberWithoutATextId) {
    // The subject echoes the query, so each name matches and only the id decides. The number 7,
    // null, an empty string, an object and a missing id must each end as "no member", because none
    // can form a request path.
    routes.on(Method::Get, "/api/v1/users", [](const cv_test::Call& call) {
        const std::string q = call.param("q");
        json member{{"subject", q}};
        if (q == "number") member["id"] = 7;
        if (q == "null") member["id"] = nullptr;
        if (q == "empty") member["id"] = "";
        if (q == "object") member["id"] = {{"value", "u1"}};
        return cv_test::json_reply(items({member}));
    });
    for (const char* name : {"missing", "number", "null", "empty", "object"}) {
        EXPECT_EQ(failure({"role-binding", "create", "--role", "r", "--user", name, "--tenant"}),
                  "no member \"" + std::string(name) + "\"");
    }
    EXPECT_EQ(bodies, std::vector<json>{});
    // With every target being a user look-up, no role binding was requested for any of the five.
    for (const std::string& target : requests()) EXPECT_TRUE(target.starts_with("/api/v1/users?")) << target;
}

TEST_F(AdminMembers, RoleBindingListReviewAndDelete) {
    answer(Method::Get, "/api/v1/role-bindings",
           items({{{"id", "b1"}, {"subject_kind", "user"}, {"subject_id", "u1"}, {"role", "viewer"},
                   {"scope", {{"tenant", true}}}, {"expires_at", "2025-01-31T00:00:00.000000Z"}, {"expired", true},
                   {"review_due", "2025-02-01T00:00:00.000000Z"}}}));
    // --due adds a query parameter; without it the path has none, and due=false is not sent.
    EXPECT_EQ(run({"role-binding", "list", "--due"}), 0);
    EXPECT_EQ(run({"role-binding", "list"}, true), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/role-bindings?due=true", "/api/v1/role-bindings"}));
    // The second run printed JSON after the table, so the text is cut at the first brace to
    // compare the table alone. EXPIRES is shortened to seconds, REVIEW DUE is shown as received,
    // and the scope {"tenant": true} reads tenant=yes.
    EXPECT_EQ(out.str().substr(0, out.str().find("{")),
              "ID  SUBJECT  SUBJECT ID  ROLE    SCOPE       EXPIRES               EXPIRED  REVIEW DUE"
              "                   REVIEWED\n"
              "b1  user     u1          viewer  tenant=yes  2025-01-31T00:00:00Z  yes      2025-02-01T00:00:00.000000Z"
              "  -\n");

    // The id with a blank is used as given, without a look-up. The route has the blank itself, and
    // the sent path has %20.
    answer(Method::Post, "/api/v1/role-bindings/a b/review", {{"id", "a b"}});
    answer(Method::Delete, "/api/v1/role-bindings/a b", {{"deleted", true}});
    out.clear();
    bodies.clear();
    EXPECT_EQ(run({"role-binding", "review", "a b"}), 0);
    EXPECT_EQ(run({"role-binding", "review", "a b", "--next", "n", "--expires", "e"}), 0);
    EXPECT_EQ(run({"role-binding", "review", "a b", "--no-expiry"}), 0);
    EXPECT_EQ(run({"role-binding", "delete", "a b"}), 0);
    // A review sends review_due in every case, as null without --next. expires_at is present only
    // when asked for: "e" with --expires, null with --no-expiry. The last entry is the delete,
    // which has no body and is recorded as null.
    EXPECT_EQ(bodies, (std::vector<json>{{{"review_due", nullptr}},
                                         {{"review_due", "n"}, {"expires_at", "e"}},
                                         {{"review_due", nullptr}, {"expires_at", nullptr}},
                                         nullptr}));
    EXPECT_EQ(requests().back(), "/api/v1/role-bindings/a%20b");
    // The last but one request is the third review, sent just before the delete.
    EXPECT_EQ(requests()[requests().size() - 2], "/api/v1/role-bindings/a%20b/review");
    EXPECT_EQ(out.str(),
              "reviewed role binding a b\nreviewed role binding a b\nreviewed role binding a b\n"
              "deleted role binding a b\n");
}

}  // namespace
}  // namespace va_deveziru
