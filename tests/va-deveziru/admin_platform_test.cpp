// Audit, the assistant's providers, the tenant and the platform commands
// over an in-memory API, and the administration detail views.

#include <gtest/gtest.h>

#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "admin_testing.hpp"
#include "va-deveziru/views/admin.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::items;

// Runs whole administration commands from their words and compares the targets requested, the
// bodies received by in-memory routes and the exact text printed with fixed values. A test sets up
// its routes and files first and then runs the commands; out, bodies and requests() build up over
// the runs of one test, though out is cleared where a later check needs a fresh start. Some
// handlers capture local variables by reference, so a test can change the server's reply between
// two runs. The last test calls the detail views directly, with no command or route.
class AdminPlatform : public testing::AdminFixture, public ::testing::Test {
protected:
    // Commands are given bare file names such as s.json, which are looked up under cwd. The
    // assignment stands in the body because dir, a member of this class, exists only once the base
    // classes have been built.
    AdminPlatform() { cwd = dir.path().string(); }
    cv_test::TempDir dir;
};

// The route gives the same single event whatever the query says, so the proof of filtering is the
// list of targets, not the table.
TEST_F(AdminPlatform, AuditEventsFilterOnTheServer) {
    answer(Method::Get, "/api/v1/audit/events",
           items({{{"seq", 7}, {"ts", "2026-01-02T03:04:05.123456Z"}, {"actor_id", "u1"}, {"action", "host.update"},
                   {"object_kind", "host"}, {"object_id", "web 1"}, {"details", {{"a", 1}}}}}));
    EXPECT_EQ(run({"audit", "events", "--object", "host/web 1", "--actor", "u1", "--action", "x"}), 0);
    // Only the first slash separates: a/b/c becomes kind a and id b/c, whose own slash is then
    // sent as %2F.
    EXPECT_EQ(run({"audit", "events", "--object", "a/b/c"}), 0);
    // An empty kind is still sent, as object_kind= with nothing after it, and is not treated as a
    // missing filter.
    EXPECT_EQ(run({"audit", "events", "--object", "/x"}), 0);
    EXPECT_EQ(run({"audit", "events", "--since", "2024-01-01T00:00:00Z"}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "/api/v1/audit/events?object_kind=host&object_id=web+1&actor_id=u1&action=x&limit=1000",
                              "/api/v1/audit/events?object_kind=a&object_id=b%2Fc&limit=1000",
                              "/api/v1/audit/events?object_kind=&object_id=x&limit=1000",
                              "/api/v1/audit/events?since=2024-01-01T00%3A00%3A00Z&limit=1000"}));
    // Four runs have each added a table to out. The inner find gives the first newline and the
    // outer one the second, so the slice keeps the header and the row of the first table.
    EXPECT_EQ(out.str().substr(0, out.str().find('\n', out.str().find('\n') + 1) + 1),
              "SEQ  TIME                         ACTOR  ACTION       OBJECT  ID     DETAILS\n"
              "7    2026-01-02T03:04:05.123456Z  u1     host.update  host    web 1  a=1\n");

    // A value without a slash must fail as a usage error, status 2, before anything is sent, so
    // the count taken here has to hold after both failing runs.
    const std::size_t sent = requests().size();
    EXPECT_EQ(failure({"audit", "events", "--object", "host"}), "--object is KIND/ID");
    EXPECT_EQ(failed_status({"audit", "events", "--object", "host"}), 2);
    EXPECT_EQ(requests().size(), sent);
}

// The file is parsed and written out again, not passed on byte for byte: spaces and line breaks
// disappear, and kind, first in the file, follows config because nlohmann::json keeps object keys
// sorted.
TEST_F(AdminPlatform, AuditSinksAreSentAsTheFilesJson) {
    dir.write("s.json", "{ \"kind\" : \"s3\",\n  \"config\": {\"bucket\": \"b\"} }\n");
    dir.write("bad.json", "{");
    json patched;
    routes.on(Method::Patch, "/api/v1/audit/sinks/a b", [&](const cv_test::Call& call) {
        patched = json::parse(*call.request.body);
        EXPECT_EQ(*call.request.body, R"({"config":{"bucket":"b"},"kind":"s3"})");
        return cv_test::reply(204);
    });
    answer(Method::Post, "/api/v1/audit/sinks", {{"id", "s1"}});
    answer(Method::Delete, "/api/v1/audit/sinks/a b", {{"gone", true}});
    answer(Method::Get, "/api/v1/audit/sinks",
           items({{{"id", "s1"}, {"kind", "s3"}, {"config", {{"bucket", "b"}}}, {"cursor_seq", 9}, {"lag", 0}}}));
    EXPECT_EQ(run({"audit", "sink", "update", "a b", "s.json"}), 0);
    EXPECT_EQ(run({"audit", "sink", "create", "s.json"}), 0);
    EXPECT_EQ(run({"audit", "sink", "list"}), 0);
    EXPECT_EQ(run({"audit", "sink", "delete", "a b"}, true), 0);
    EXPECT_EQ(out.str(),
              "updated audit sink a b\n"
              "created audit sink s1\n"
              "ID  KIND  CONFIG    CURSOR  LAG  LAST ERROR\n"
              "s1  s3    bucket=b  9       0    -\n"
              "{\n  \"ok\": true\n}\n");
    // The update was sent first and the delete last, so front and back check that both encode the
    // space in the id as %20, although the routes are registered with the plain path.
    EXPECT_EQ(requests().front(), "/api/v1/audit/sinks/a%20b");
    EXPECT_EQ(requests().back(), "/api/v1/audit/sinks/a%20b");

    const std::size_t sent = requests().size();
    // rfind with position 0 can match only at the start, which makes this a prefix test and leaves
    // the parser's own wording open.
    EXPECT_EQ(failure({"audit", "sink", "create", "bad.json"}).rfind((dir / "bad.json").string() + ": ", 0), 0u);
    EXPECT_EQ(requests().size(), sent);
}

// Each set reads the list first and returns its etag as if-match on the PUT, so the server can
// refuse the replacement when the list has changed in between.
TEST_F(AdminPlatform, ProvidersAreReplacedUnderTheListsEntityTag) {
    dir.write("p.json", R"([{"name": "a"}, {"name": "b"}])");
    dir.write("q.json", R"({"items": []})");
    std::optional<std::string> etag = "\"v7\"";
    api::Response put_reply = cv_test::json_reply({{"items", {{{"name", "a"}}}}});
    std::vector<std::optional<std::string>> if_match;
    routes.on(Method::Get, "/api/v1/assistant/providers", [&](const cv_test::Call&) {
        api::Response r = cv_test::json_reply(items({{{"name", "a"}, {"kind", "openai"}, {"api_key_set", true},
                                                     {"enabled", false}, {"models", {"m1", "m2"}}}}));
        // Once a test resets etag, this reply lacks the header, and the PUT must then go out with
        // no if-match at all rather than an empty one.
        if (etag) r.headers.emplace_back("etag", *etag);
        return r;
    });
    routes.on(Method::Put, "/api/v1/assistant/providers", [&](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        std::optional<std::string> seen;
        for (const auto& [name, value] : call.request.headers)
            if (name == "if-match") seen = value;
        if_match.push_back(seen);
        return put_reply;
    });
    EXPECT_EQ(run({"assistant", "providers", "set", "p.json"}), 0);
    etag.reset();
    EXPECT_EQ(run({"assistant", "providers", "set", "q.json"}), 0);
    // A bare array is wrapped as the items of an object, while a file that already has items is
    // sent as it stands.
    EXPECT_EQ(bodies, (std::vector<json>{{{"items", {{{"name", "a"}}, {{"name", "b"}}}}}, {{"items", json::array()}}}));
    EXPECT_EQ(if_match, (std::vector<std::optional<std::string>>{"\"v7\"", std::nullopt}));
    // The count comes from the reply, not the file: q.json holds no provider, but put_reply still
    // lists one, so the second run also says 1.
    EXPECT_EQ(out.str(), "set 1 provider(s)\nset 1 provider(s)\n");

    out.clear();
    // A success with an empty body must not be taken for broken JSON: text mode reports 0 and JSON
    // mode falls back to ok.
    put_reply = cv_test::reply(200, "");
    EXPECT_EQ(run({"assistant", "providers", "set", "q.json"}), 0);
    EXPECT_EQ(run({"assistant", "providers", "set", "q.json"}, true), 0);
    EXPECT_EQ(out.str(), "set 0 provider(s)\n{\n  \"ok\": true\n}\n");

    // 412 is the answer to an if-match that no longer holds. It ends with status 3, apart from the
    // 2 of a malformed command line.
    put_reply = cv_test::json_reply({{"title", "Precondition Failed"}}, 412);
    EXPECT_EQ(failed_status({"assistant", "providers", "set", "q.json"}), 3);

    out.clear();
    EXPECT_EQ(run({"assistant", "providers", "get"}), 0);
    EXPECT_EQ(out.str(),
              "NAME  KIND    BASE URL  API KEY  ENABLED  MODELS\n"
              "a     openai  -         yes      no       m1,m2\n");
}

TEST_F(AdminPlatform, TenantShowPutsUsageAgainstLimits) {
    answer(Method::Get, "/api/v1/tenant",
           {{"slug", "acme"}, {"state", "active"}, {"usage", {{"hosts", 3}, {"agents", 5}}},
            {"limits", {{"agents", 100}, {"hosts", 50}, {"revisions", 1000}}}});
    EXPECT_EQ(run({"tenant", "show"}), 0);
    // Rows cover the names found in usage and limits together, in sorted order. revisions has a
    // limit but no usage, hence - / 1000, and the missing display name gives (-).
    EXPECT_EQ(out.str(),
              "tenant:    acme (-)\n"
              "state:     active\n"
              "agents:    5 / 100\n"
              "hosts:     3 / 50\n"
              "revisions: - / 1000\n");
}

TEST_F(AdminPlatform, PlatformTenantsAreNamedBySlug) {
    routes.on(Method::Get, "/api/v1/platform/tenants", [](const cv_test::Call&) {
        return cv_test::json_reply(items({{{"slug", "acme"}, {"id", "t/1"}, {"display_name", "Acme"},
                                           {"state", "active"}, {"created_at", "2026-01-01T00:00:00.9Z"}}}));
    });
    // The id contains a slash, so a target built without encoding it would name another path.
    answer(Method::Get, "/api/v1/platform/tenants/t/1", {{"state", "active"}, {"id", "t/1"}, {"slug", "acme"}});
    answer(Method::Delete, "/api/v1/platform/tenants/t/1", {{"id", "op1"}, {"state", "deleting"}});
    answer(Method::Patch, "/api/v1/platform/tenants/t/1", nullptr, 204);
    dir.write("patch.json", R"({"display_name": "ACME"})");
    EXPECT_EQ(run({"platform", "tenant", "list"}), 0);
    EXPECT_EQ(run({"platform", "tenant", "show", "acme"}), 0);
    EXPECT_EQ(run({"platform", "tenant", "update", "acme", "patch.json"}), 0);
    EXPECT_EQ(run({"platform", "tenant", "delete", "acme"}), 0);
    // The fraction of created_at is cut, not rounded: 00.9 seconds is shown as 00.
    EXPECT_EQ(out.str(),
              "SLUG  NAME  STATE   ID   CREATED\n"
              "acme  Acme  active  t/1  2026-01-01T00:00:00Z\n"
              "id:    t/1\n"
              "slug:  acme\n"
              "state: active\n"
              "updated tenant acme\n"
              "deleting tenant acme\n");
    // Entry 0 belongs to the GET made by show. The handler of the list route records no body, so
    // the patch comes second.
    EXPECT_EQ(bodies[1], (json{{"display_name", "ACME"}}));
    // Target 0 is the list and 1 the look-up of the slug made by show, so 2 is the first that
    // carries the tenant's id.
    EXPECT_EQ(requests()[2], "/api/v1/platform/tenants/t%2F1");

    out.clear();
    EXPECT_EQ(run({"platform", "tenant", "delete", "acme"}, true), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"id", "op1"}, {"state", "deleting"}}));
    // The route returns acme for any query, so the slug is compared again on this side, and case
    // counts.
    EXPECT_EQ(failure({"platform", "tenant", "show", "Acme"}), "no tenant \"Acme\"");
    // The tenant is looked up before the file is read.
    const std::size_t sent = requests().size();
    EXPECT_EQ(failure({"platform", "tenant", "update", "acme", "none.json"}),
              (dir / "none.json").string() + ": No such file or directory");
    // The one extra request is the look-up; no PATCH may follow when the file can't be read.
    EXPECT_EQ(requests().size(), sent + 1);
}

TEST_F(AdminPlatform, PlatformAuditPagesWithTheResolvedTenant) {
    routes.on(Method::Get, "/api/v1/platform/tenants", [](const cv_test::Call&) {
        return cv_test::json_reply(items({{{"slug", "acme"}, {"id", "t1"}}}));
    });
    answer(Method::Get, "/api/v1/platform/audit/events", items(json::array()));
    EXPECT_EQ(run({"platform", "audit"}), 0);
    EXPECT_EQ(run({"platform", "audit", "--action", "tenant.delete", "--tenant", "acme"}), 0);
    // Without --tenant no look-up is made. With it the slug is first turned into the id t1, and
    // tenant_id precedes action in the query although --action was typed first.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "/api/v1/platform/audit/events?limit=1000",
                              "/api/v1/platform/tenants?q=acme&limit=1000",
                              "/api/v1/platform/audit/events?tenant_id=t1&action=tenant.delete&limit=1000"}));
}

TEST_F(AdminPlatform, CatalogImportWaitsForItsOperation) {
    // The length is given because the literal starts with a zero byte; without it the string would
    // be empty and the test would not show that binary data survives.
    dir.write("b.bin", std::string("\x00\xff bundle", 9));
    int status = 202;
    json operation = {{"id", "op1"}, {"kind", "catalog.import"}, {"state", "succeeded"}};
    routes.on(Method::Post, "/api/v1/platform/catalog/bundles", [&](const cv_test::Call& call) {
        EXPECT_EQ(*call.request.body, std::string("\x00\xff bundle", 9));
        bool octets = false;
        for (const auto& [name, value] : call.request.headers)
            octets = octets || (name == "content-type" && value == "application/octet-stream");
        EXPECT_TRUE(octets);
        return cv_test::json_reply({{"id", "op1"}, {"state", "running"}}, status);
    });
    routes.on(Method::Get, "/api/v1/operations/op1",
              [&](const cv_test::Call&) { return cv_test::json_reply(operation); });
    const std::string imported = "imported " + (dir / "b.bin").string() + "\n";

    // Status 202 makes the import read the operation named by the reply's id. It has already
    // succeeded, so that read ends the wait.
    EXPECT_EQ(run({"platform", "catalog", "import", "b.bin"}), 0);
    EXPECT_EQ(out.str(), imported);
    EXPECT_EQ(requests().back(), "/api/v1/operations/op1");

    // A failed operation is an error, with the operation's own words.
    operation = {{"id", "op1"}, {"state", "failed"}, {"error", {{"detail", "bad signature"}}}};
    EXPECT_EQ(failure({"platform", "catalog", "import", "b.bin"}), "catalog import failed: bad signature");
    // With no detail to quote, the whole error object is printed as compact JSON.
    operation = {{"id", "op1"}, {"state", "failed"}, {"error", {{"code", "x"}}}};
    EXPECT_EQ(failure({"platform", "catalog", "import", "b.bin"}), "catalog import failed: {\"code\":\"x\"}");
    EXPECT_EQ(failed_status({"platform", "catalog", "import", "b.bin"}), 1);

    // Not waited for: with --no-wait, and for any status but 202.
    out.clear();
    const std::size_t sent = requests().size();
    EXPECT_EQ(run({"--no-wait", "platform", "catalog", "import", "b.bin"}, true), 0);
    status = 201;
    EXPECT_EQ(run({"platform", "catalog", "import", (dir / "b.bin").string()}), 0);
    // Two runs add two requests, the two uploads, so neither read the operation. The 201 run
    // reports success although its body says running: the status decides, not the state.
    EXPECT_EQ(requests().size(), sent + 2);
    EXPECT_EQ(out.str(), "{\n  \"id\": \"op1\",\n  \"state\": \"running\"\n}\n" + imported);

    EXPECT_EQ(failure({"platform", "catalog", "import", "none.bin"}),
              (dir / "none.bin").string() + ": No such file or directory");
}

TEST(AdminViews, DetailsOfOddReplies) {
    io::StringWriter out, err;
    const output::Streams s{out, err, false};
    cv_test::whole_record_view<render::team_view>(s, {{"slug", "web"}});
    // limits is a number here instead of an object, so the limit of seats is shown as - and the
    // view doesn't fail.
    cv_test::lists_view_of_whole(render::tenant_view, s,
                                 {{"slug", "acme"}, {"display_name", "Acme"}, {"usage", {{"seats", 2}}}, {"limits", 1}});
    // An empty object and an array both print nothing, which is why the expected text ends with
    // the seats row.
    render::object_detail(s, json::object());
    render::object_detail(s, json::array({1}));
    EXPECT_EQ(out.str(),
              "team:        web\n"
              "name:        -\n"
              "source:      -\n"
              "external id: -\n"
              "id:          -\n"
              "\n"
              "MEMBER  SUBJECT  EMAIL  ID\n"
              "tenant: acme (Acme)\n"
              "state:  -\n"
              "seats:  2 / -\n");
}

}  // namespace
}  // namespace va_deveziru
