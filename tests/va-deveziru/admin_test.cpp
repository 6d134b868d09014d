// The administration look-ups, the list/create/delete steps and the
// enrollment-token commands over an in-memory API.

#include "va-deveziru/cmds/admin.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/cli/root.hpp"
#include "va-deveziru/cmds/enrollment.hpp"
#include "va-deveziru/cmds/run.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
namespace admin = cmds::admin;

// Checks how names typed by a user become ids, and how the enrollment-token commands use those
// ids, against in-memory routes that record each request. A text in UUID form is taken as the id
// without a request; other names are looked up in a list and compared on this side, so many routes
// hold near misses that must not match. The look-up functions are called directly, while the token
// commands go through the real parser and cmds::run. The last two tests cover plain text functions
// that need no server: the agent URL and the enrollment instructions.
constexpr const char* admin_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Wraps a list in the items object that the look-ups and tables expect from a list reply.
json admin_items(json list) { return json{{"items", std::move(list)}}; }

class Admin : public testing::CommandFixture, public ::testing::Test {
protected:
    // The enrollment-token command parsed from its words, run to its status.
    output::ExitStatus run(std::vector<std::string> words, bool json_mode = false) {
        // The tests pass only the words after the command's name, so the name is put in front here
        // before parsing.
        words.insert(words.begin(), "enrollment-token");
        CliOutcome parsed = parse_cli(words, cli::no_env(), "1.0.0-rc.5");
        // A parse error is thrown with its text, so a mistyped command in a test fails with a
        // readable reason and never reaches std::get below, which would throw for the wrong
        // alternative.
        if (auto* e = std::get_if<cli::ParseError>(&parsed)) throw std::runtime_error(e->text);
        return cmds::run(std::move(std::get<Cli>(parsed).command), env(json_mode));
    }
};

// Accepted are 32 bare hex digits, the dashed form, the dashed form in braces and the dashed form
// behind urn:uuid:, with letters in either case, the prefix included.
TEST(AdminUuid, AcceptsTheFourStandardFormsOnly) {
    for (const char* text : {"0f8fad5bd9cb469fa16570867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E", admin_uuid,
                             "{0f8fad5b-d9cb-469f-a165-70867728950e}", "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
                             "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        EXPECT_TRUE(admin::is_uuid(text)) << text;
    }
    // Near misses, each off by one detail: a space at either end, a letter beyond f, a dash moved
    // by one place, a brace left open, 31 digits. Braces and the urn prefix are allowed only
    // around the dashed form, so both are refused with bare digits.
    for (const char* text : {"", " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e ",
                             "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5bd-9cb-469f-a165-70867728950e",
                             "{0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5bd9cb469fa16570867728950",
                             "urn:uuid:0f8fad5bd9cb469fa16570867728950e", "urn-admin_uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
                             "{0f8fad5bd9cb469fa16570867728950e}", "ops"}) {
        EXPECT_FALSE(admin::is_uuid(text)) << text;
    }
}

TEST_F(Admin, FindIdReturnsAUuidAsTypedWithoutARequest) {
    for (const char* text : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        // The text comes back unchanged, with its braces, prefix and upper case; nothing reduces
        // it to one standard form.
        EXPECT_EQ(admin::find_id(env(), "/api/v1/service-accounts", "name", text), text);
        EXPECT_EQ(admin::team_id(env(), text), text);
        EXPECT_EQ(admin::tenant_id(env(), text), text);
        EXPECT_EQ(admin::member_id(env(), text), text);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(Admin, FindIdTakesTheFirstEqualItemOfOnePage) {
    // The items are arranged so that each rule shows: OPS differs in case, the number 7 is passed
    // over without an error, and of the two equal names the first, c, wins. The next_cursor must
    // not be followed.
    routes.on(Method::Get, "/api/v1/service-accounts", [](const cv_test::Call&) {
        return cv_test::json_reply({{"items", {{{"name", "OPS"}, {"id", "a"}},
                                               {{"name", 7}, {"id", "b"}},
                                               {{"name", "ops"}, {"id", "c"}},
                                               {{"name", "ops"}, {"id", "d"}}}},
                                    {"next_cursor", "more"}});
    });
    EXPECT_EQ(admin::find_id(env(), "/api/v1/service-accounts", "name", "ops"), "c");
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/service-accounts"});
    // The name is quoted in the message with its quote and newline escaped, so the error stays on
    // one line whatever was typed.
    EXPECT_EQ(cv_test::error_of([&] { admin::find_id(env(), "/api/v1/service-accounts", "name", "o\"ps\n"); }),
              "no \"o\\\"ps\\n\" in /api/v1/service-accounts");
}

TEST_F(Admin, AnEqualItemWithoutAnIdEndsTheWalk) {
    // The first match has no id and the second has one. The look-up stops at the first and reports
    // the name as not found instead of going on to z.
    routes.on(Method::Get, "/api/v1/zones", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"cidr", "10.0.0.0/8"}}, {{"cidr", "10.0.0.0/8"}, {"id", "z"}}}));
    });
    EXPECT_EQ(cv_test::error_of([&] { admin::find_id(env(), "/api/v1/zones", "cidr", "10.0.0.0/8"); }),
              "no \"10.0.0.0/8\" in /api/v1/zones");
    // An id that is a number counts as no id, so the walk ends here too, and t is not returned.
    routes.on(Method::Get, "/api/v1/teams", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"slug", "sre"}, {"id", 5}}, {{"slug", "sre"}, {"id", "t"}}}));
    });
    EXPECT_EQ(cv_test::error_of([&] { admin::team_id(env(), "sre"); }), "no team \"sre\"");
}

TEST_F(Admin, TeamsAreFilteredHereAndTenantsAskTheServer) {
    // SRE stands first with another id, which shows that slugs are compared exactly.
    routes.on(Method::Get, "/api/v1/teams", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"slug", "SRE"}, {"id", "x"}}, {{"slug", "sre"}, {"id", "t"}}}));
    });
    routes.on(Method::Get, "/api/v1/platform/tenants", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"slug", "acme"}, {"id", "n"}}}));
    });
    EXPECT_EQ(admin::team_id(env(), "sre"), "t");
    EXPECT_EQ(admin::tenant_id(env(), "acme"), "n");
    // The route answers acme for any q, so this also shows that the server's filter is not relied
    // on: the slug is compared again before an id is taken.
    EXPECT_EQ(cv_test::error_of([&] { admin::tenant_id(env(), "a b"); }), "no tenant \"a b\"");
    // The teams request has no q because the whole page is filtered on this side, while the tenant
    // request carries the slug, with a space sent as a plus.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/teams?limit=1000",
                                                    "/api/v1/platform/tenants?q=acme&limit=1000",
                                                    "/api/v1/platform/tenants?q=a+b&limit=1000"}));
}

// The email, subject and display name are all compared, and the route returns all four users for
// every query, so the match on this side decides.
TEST_F(Admin, MembersMatchAnyNameIgnoringAsciiCase) {
    routes.on(Method::Get, "/api/v1/users", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"email", "Ann@Example.com"}, {"id", "u1"}},
                                          {{"subject", "bob"}, {"id", "u2"}},
                                          {{"display_name", "Bob"}, {"id", "u3"}},
                                          {{"subject", "noid"}}}));
    });
    EXPECT_EQ(admin::member_id(env(), "ann@example.COM"), "u1");
    // A match without an id gives an empty string here, unlike find_id and team_id, which throw.
    // Callers have to expect that value.
    EXPECT_EQ(admin::member_id(env(), "noid"), "");
    // bob is the subject of u2 and, with a capital, the display name of u3. Two matches are
    // refused, so no member is picked by list order.
    EXPECT_EQ(cv_test::error_of([&] { admin::member_id(env(), "bob"); }),
              "\"bob\" matches several members; give the id");
    EXPECT_EQ(cv_test::error_of([&] { admin::member_id(env(), "carol"); }), "no member \"carol\"");
    EXPECT_EQ(requests().front(), "/api/v1/users?q=ann%40example.COM&limit=1000");
}

// The last argument is passed on as the disabled field: true sends disabled: true and reports the
// member as disabled, false does the reverse. Check this against the expectations below before
// calling it, as the name suggests the opposite sense.
TEST_F(Admin, SetMemberEnabledPatchesTheFoundIdAndNamesTheMemberAsTyped) {
    routes.on(Method::Get, "/api/v1/users", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"email", "ann@example.com"}, {"id", "u1"}}}));
    });
    std::vector<json> bodies;
    routes.on(Method::Patch, "/api/v1/users/u1", [&](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        return cv_test::reply(204);
    });
    admin::set_member_enabled(env(), "ANN@example.com", true);
    admin::set_member_enabled(env(), "ann@example.com", false);
    EXPECT_EQ(out.str(), "disabled ANN@example.com\nenabled ann@example.com\n");
    EXPECT_EQ(bodies, (std::vector<json>{{{"disabled", true}}, {{"disabled", false}}}));
    out.clear();
    admin::set_member_enabled(env(true), "ann@example.com", true);
    EXPECT_EQ(out.str(), "{\n  \"ok\": true\n}\n");
}

TEST_F(Admin, EnrollmentTokenListIsOneRequestShownAsATable) {
    routes.on(Method::Get, "/api/v1/enrollment-tokens", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"id", "t1"}, {"name", "lab"}, {"agent_kind", "vector"},
                                           {"labels", {{"site", "a"}}}, {"uses", 2}, {"max_uses", nullptr},
                                           {"requires_approval", true}, {"revoked", false}}}));
    });
    EXPECT_EQ(run({"list"}), 0);
    // Missing fields and a null max_uses are both shown as -, while a false revoked is shown as
    // no, so unknown and false stay apart.
    EXPECT_EQ(out.str(),
              "ID  NAME  AGENT KIND  MODE  PREFIX  LABELS  USES  MAX  APPROVAL  EXPIRES  REVOKED\n"
              "t1  lab   vector      -     -       site=a  2     -    yes       -        no\n");
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/enrollment-tokens"});
}

TEST_F(Admin, EnrollmentTokenCreateSendsEveryKeyAndShowsTheTokenOnce) {
    json sent;
    api::HeaderList headers;
    routes.on(Method::Post, "/api/v1/enrollment-tokens", [&](const cv_test::Call& call) {
        sent = json::parse(*call.request.body);
        headers = call.request.headers;
        return cv_test::json_reply({{"token", "cve_secret"}, {"name", "lab"}, {"id", "t1"}});
    });
    EXPECT_EQ(run({"create", "lab", "--kind", "vector", "--label", "site=a", "--label", "env=prod"}), 0);
    // Options that were not given are sent as null, requires_approval as false, so the server
    // receives the same nine keys every time.
    EXPECT_EQ(sent, (json{{"name", "lab"}, {"agent_kind", "vector"}, {"labels", {{"env", "prod"}, {"site", "a"}}},
                          {"host_kind", nullptr}, {"owner", nullptr}, {"mode", nullptr},
                          {"requires_approval", false}, {"max_uses", nullptr}, {"expires_at", nullptr}}));
    // The request must carry no idempotency-key header.
    for (const auto& [name, value] : headers) EXPECT_NE(name, "idempotency-key");
    // The token stands alone on standard output, so a script can capture it, while the notes for a
    // person go to err. The find below makes sure the token isn't repeated there.
    EXPECT_EQ(out.str(), "cve_secret\n");
    EXPECT_EQ(err.str(), "enrollment token lab (t1): shown once\n\n" +
                             cmds::enroll_instructions("vector", "https://api.test") + "\n");
    EXPECT_EQ(err.str().find("cve_secret"), std::string::npos);

    out.clear();
    err.clear();
    // The handler overwrites sent, so the second check sees this run alone. Values such as -1 and
    // tomorrow travel as typed, with no check on this side.
    EXPECT_EQ(run({"create", "e", "--kind=elastic-agent", "--host-kind", "pod", "--owner", "sre", "--mode", "class",
                   "--requires-approval", "--max-uses=-1", "--expires", "tomorrow"}),
              0);
    EXPECT_EQ(sent, (json{{"name", "e"}, {"agent_kind", "elastic-agent"}, {"labels", json::object()},
                          {"host_kind", "pod"}, {"owner", "sre"}, {"mode", "class"}, {"requires_approval", true},
                          {"max_uses", -1}, {"expires_at", "tomorrow"}}));
}

TEST_F(Admin, EnrollmentTokenCreateInJsonAddsTheInstructions) {
    // The reply already has an install text, so the test can show that the one built here replaces
    // it.
    json reply = {{"token", "s"}, {"install", "theirs"}, {"id", "t1"}};
    routes.on(Method::Post, "/api/v1/enrollment-tokens", [&](const cv_test::Call&) {
        return reply.is_null() ? cv_test::reply(201) : cv_test::json_reply(reply);
    });
    const std::string install = cmds::enroll_instructions("telegraf", "https://api.test");
    EXPECT_EQ(run({"create", "lab", "--kind", "telegraf"}, true), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"token", "s"}, {"install", install}, {"id", "t1"}}));
    EXPECT_EQ(err.str(), "");

    // A null reply switches the route to a 201 with no body. The command must still succeed and
    // print an object that holds just install.
    reply = nullptr;
    out.clear();
    EXPECT_EQ(run({"create", "lab", "--kind", "telegraf"}, true), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"install", install}}));

    // Another shape is no token: refused, nothing printed.
    reply = json::array({1});
    out.clear();
    // The catch names cv_core::Error because full_text() is what gets compared; should the command
    // return normally, ADD_FAILURE marks the test as failed.
    try {
        run({"create", "lab", "--kind", "telegraf"}, true);
        ADD_FAILURE() << "accepted an array";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "POST https://api.test/api/v1/enrollment-tokens: the reply is not a JSON object; "
                                 "check the server URL and any proxy on the way");
    }
    EXPECT_EQ(out.str(), "");
}

TEST_F(Admin, EnrollmentTokenCreateRefusesABadLabelBeforeSending) {
    // One label has no equals sign and the other has an empty key. A good label precedes each,
    // which shows that one bad label refuses the whole command.
    for (const char* label : {"site", "=a"}) {
        try {
            run({"create", "lab", "--kind", "vector", "--label", "env=prod", "--label", label});
            ADD_FAILURE() << "accepted " << label;
        } catch (const cv_core::UsageError& e) {
            EXPECT_EQ(e.full_text(), std::string("expected KEY=VALUE, got ") + label);
        }
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(Admin, EnrollmentTokenCreateWithoutATokenPrintsAnEmptyLine) {
    routes.on(Method::Post, "/api/v1/enrollment-tokens",
              [](const cv_test::Call&) { return cv_test::json_reply({{"name", "lab"}}); });
    EXPECT_EQ(run({"create", "lab", "--kind", "logstash"}), 0);
    // The line is printed even without a token, so standard output keeps its one-line shape; the
    // missing id becomes - in the note on err.
    EXPECT_EQ(out.str(), "\n");
    // 38 is the length of that note with its two newlines; the instructions after it are not
    // compared here.
    EXPECT_EQ(err.str().substr(0, 38), "enrollment token lab (-): shown once\n\n");
}

TEST_F(Admin, EnrollmentTokenRevokeFindsTheNameThenDeletes) {
    routes.on(Method::Get, "/api/v1/enrollment-tokens", [](const cv_test::Call&) {
        return cv_test::json_reply(admin_items({{{"name", "lab"}, {"id", "t1"}}, {{"name", "odd"}, {"id", "a/b?c"}}}));
    });
    // One route serves all deletes, since the tests below use three different ids. Its reply must
    // not be shown, so JSON mode prints ok instead of gone.
    routes.on(Method::Delete, "/api/v1/enrollment-tokens/*",
              [](const cv_test::Call&) { return cv_test::json_reply({{"gone", true}}); });
    EXPECT_EQ(run({"revoke", "lab"}), 0);
    EXPECT_EQ(out.str(), "revoked enrollment token lab\n");
    EXPECT_EQ(run({"revoke", "odd"}, true), 0);
    EXPECT_EQ(out.str(), "revoked enrollment token lab\n{\n  \"ok\": true\n}\n");
    EXPECT_EQ(run({"revoke", admin_uuid}), 0);
    // Three runs make five requests: two names cost a look-up and a delete each, the UUID only a
    // delete. The id a/b?c is encoded, or its question mark would start a query.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "/api/v1/enrollment-tokens", "/api/v1/enrollment-tokens/t1",
                              "/api/v1/enrollment-tokens", "/api/v1/enrollment-tokens/a%2Fb%3Fc",
                              std::string("/api/v1/enrollment-tokens/") + admin_uuid}));
}

TEST_F(Admin, EnrollmentTokenRevokeOfAnUnknownNameSendsNoDelete) {
    routes.on(Method::Get, "/api/v1/enrollment-tokens",
              [](const cv_test::Call&) { return cv_test::json_reply(admin_items(json::array())); });
    // The failed look-up throws before the delete is built, so the GET is the only request.
    EXPECT_EQ(cv_test::error_of([&] { run({"revoke", "lab"}); }), "no \"lab\" in /api/v1/enrollment-tokens");
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/enrollment-tokens"});
}

// Port 8443 becomes 8444, and other ports or a missing one stay as they are. All trailing slashes
// go in both cases.
TEST(AgentUrl, PortForPortAndNoTrailingSlash) {
    // When the port is replaced, scheme and host come out in lower case and 08443 counts as 8443.
    // Otherwise the text keeps its case and loses only its slashes, even if it is no URL at all.
    const std::pair<const char*, const char*> cases[] = {
        {"https://corvane.example:8443", "https://corvane.example:8444"},
        {"https://corvane.example:8443/", "https://corvane.example:8444"},
        {"https://corvane.example:8443/base/", "https://corvane.example:8444/base"},
        {"HTTPS://Corvane.Example:08443/x//", "https://corvane.example:8444/x"},
        {"https://corvane.example/", "https://corvane.example"},
        {"https://Corvane.example///", "https://Corvane.example"},
        {"https://corvane.example:9443//", "https://corvane.example:9443"},
        {"not a url/", "not a url"},
        {"", ""},
    };
    for (const auto& [server, listener] : cases) EXPECT_EQ(cmds::agent_url_from_server(server), listener) << server;
}

TEST(EnrollInstructions, OneTextAKindNeverTheToken) {
    // The user is asked for the token at a silent prompt, so it appears neither on the screen nor
    // in the shell history, and the instructions can be printed without containing it.
    const std::string token_line =
        "read -rsp 'Enrollment token: ' CORVANE_ENROLLMENT_TOKEN && echo && export CORVANE_ENROLLMENT_TOKEN\n";
    // The URL goes into both the enroll command and the service command, so both uses have to
    // change together.
    EXPECT_EQ(cmds::enroll_instructions("telegraf", "U"),
              token_line +
                  "# enroll (once per machine):\n"
                  "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvcli agent enroll telegraf --agent-url U --out "
                  "/etc/telegraf/corvane.env\n"
                  "# service:\n"
                  "telegraf --config U/agent/v1/telegraf/config --config-url-watch-interval 1m "
                  "--config-url-retry-attempts -1\n");
    EXPECT_EQ(cmds::enroll_instructions("vector", "U"),
              token_line +
                  "# enroll (once per machine): bootstrap, /etc/default/vector, systemd drop-in\n"
                  "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvcli agent enroll vector --agent-url U\n"
                  "# service:\n"
                  "sudo systemctl daemon-reload && sudo systemctl enable --now vector\n");
    // No --preserve-env is needed here: the user's own shell expands the variable before sudo
    // starts, whereas the other commands read it from the environment, which sudo normally clears.
    EXPECT_EQ(cmds::enroll_instructions("elastic-agent", "U"),
              token_line + "sudo ./elastic-agent install --url=U --enrollment-token=\"$CORVANE_ENROLLMENT_TOKEN\"\n");
    const std::string agent =
        token_line + "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvane-agent run --server-url U\n";
    EXPECT_EQ(cmds::enroll_instructions("corvane-agent", "U"), agent);
    // A kind without a text of its own gets the general agent command instead of an error.
    EXPECT_EQ(cmds::enroll_instructions("logstash", "U"), agent);
    // An empty URL is not refused; it leaves two spaces where the address would stand.
    EXPECT_NE(cmds::enroll_instructions("telegraf", "").find("--agent-url  --out"), std::string::npos);
}

}  // namespace
}  // namespace va_deveziru
