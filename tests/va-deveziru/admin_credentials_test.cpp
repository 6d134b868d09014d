// Service accounts, API tokens, trust anchors and network zones over an
// in-memory API.

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "admin_testing.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::items;

// An argument in this form is taken as an id and sent without a look-up. The capitals check that
// it goes out unchanged.
constexpr const char* uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Each test gets a fresh fixture, but within one test the output, bodies and requests pile up from
// run to run. The leading "::" is needed because plain testing means va_deveziru::testing in this
// namespace.
class AdminCredentials : public testing::AdminFixture, public ::testing::Test {};

TEST_F(AdminCredentials, ServiceAccountsFollowTheListCreateDeletePattern) {
    // The id holds a slash so that the delete below shows whether it is escaped in the path.
    answer(Method::Get, "/api/v1/service-accounts",
           items({{{"id", "x/y"}, {"name", "bot"}, {"owner", "ops"}, {"created_at", "2026-01-02T03:04:05.678Z"}}}));
    // The reply differs from the command line on purpose: the output shows "bot", the name as
    // typed, and "-" for the id the reply lacks.
    answer(Method::Post, "/api/v1/service-accounts", {{"name", "other"}});
    answer(Method::Delete, "/api/v1/service-accounts/*", {{"gone", true}});
    EXPECT_EQ(run({"service-account", "list"}), 0);
    EXPECT_EQ(run({"service-account", "create", "bot"}), 0);
    EXPECT_EQ(run({"service-account", "create", "bot", "--description", "d", "--owner", "ops"}), 0);
    EXPECT_EQ(run({"service-account", "delete", "bot"}), 0);
    // The second argument asks for JSON output. A delete then prints its own ok object and not the
    // server's reply.
    EXPECT_EQ(run({"service-account", "delete", uuid}, true), 0);
    EXPECT_EQ(out.str(),
              "ID   NAME  OWNER  CREATED\n"
              "x/y  bot   ops    2026-01-02T03:04:05Z\n"
              "created service account bot (-)\n"
              "created service account bot (-)\n"
              "deleted service account bot\n"
              "{\n  \"ok\": true\n}\n");
    // The index starts at 1 because answer() records an entry for every request it serves, and
    // entry 0 belongs to the list.
    EXPECT_EQ(bodies[1], (json{{"description", nullptr}, {"name", "bot"}, {"owner", nullptr}}));
    EXPECT_EQ(bodies[2], (json{{"description", "d"}, {"name", "bot"}, {"owner", "ops"}}));
    // The fourth request is the look-up that turns "bot" into x/y for the fifth. The delete by
    // UUID goes out alone.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "/api/v1/service-accounts", "/api/v1/service-accounts", "/api/v1/service-accounts",
                              "/api/v1/service-accounts", "/api/v1/service-accounts/x%2Fy",
                              std::string("/api/v1/service-accounts/") + uuid}));

    const std::size_t sent = requests().size();
    // "ops" is only the owner of an account and does not match. The count below grows by one: the
    // look-up was sent, the delete was not.
    EXPECT_EQ(failure({"service-account", "delete", "ops"}), "no \"ops\" in /api/v1/service-accounts");
    EXPECT_EQ(requests().size(), sent + 1);
}

TEST_F(AdminCredentials, TokenCreateShowsTheSecretAloneAndOnce) {
    api::HeaderList headers;
    // The route captures this by reference, so assigning to it later changes what the next create
    // receives.
    json reply = {{"token", "cvk_secret"}, {"name", "ci"}, {"id", "k1"}};
    routes.on(Method::Post, "/api/v1/tokens", [&](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        headers = call.request.headers;
        return cv_test::json_reply(reply);
    });
    // Registered without recording, so that bodies holds the token creations alone.
    routes.on(Method::Get, "/api/v1/service-accounts", [](const cv_test::Call&) {
        return cv_test::json_reply(items({{{"name", "bot"}, {"id", "sa1"}}}));
    });
    EXPECT_EQ(run({"token", "create", "ci"}), 0);
    // headers holds those of the latest creation, so this must come before the next run.
    for (const auto& [name, value] : headers) EXPECT_NE(name, "idempotency-key");
    EXPECT_EQ(run({"token", "create", "ci", "--role", "viewer", "--role", "editor", "--service-account", "bot",
                   "--expires", "tomorrow"}),
              0);
    EXPECT_EQ(run({"token", "create", "ci", "--service-account", uuid}), 0);
    // Without --role the roles key is left out, while a missing expiry or account is sent as null.
    // The name "bot" has become sa1, and the UUID is passed on as it is.
    EXPECT_EQ(bodies, (std::vector<json>{
                          {{"expires_at", nullptr}, {"name", "ci"}, {"service_account_id", nullptr}},
                          {{"expires_at", "tomorrow"}, {"name", "ci"}, {"service_account_id", "sa1"},
                           {"roles", {"viewer", "editor"}}},
                          {{"expires_at", nullptr}, {"name", "ci"}, {"service_account_id", uuid}},
                      }));
    // The secret goes to standard output and the notice to standard error, so a script can capture
    // the secret by itself.
    EXPECT_EQ(out.str(), "cvk_secret\ncvk_secret\ncvk_secret\n");
    EXPECT_EQ(err.str(),
              "token ci (k1): shown once, store it now\n"
              "token ci (k1): shown once, store it now\n"
              "token ci (k1): shown once, store it now\n");
    EXPECT_EQ(requests()[1], "/api/v1/service-accounts");

    out.clear();
    err.clear();
    // With neither token nor name in the reply, the secret line is empty and the notice shows "-",
    // although "ci" was given.
    reply = {{"id", "k2"}};
    EXPECT_EQ(run({"token", "create", "ci"}), 0);
    EXPECT_EQ(out.str(), "\n");
    EXPECT_EQ(err.str(), "token - (k2): shown once, store it now\n");

    out.clear();
    err.clear();
    reply = {{"token", "cvk_2"}, {"id", "k3"}};
    EXPECT_EQ(run({"token", "create", "ci"}, true), 0);
    // JSON output passes the whole reply through and leaves standard error empty.
    EXPECT_EQ(json::parse(out.str()), reply);
    EXPECT_EQ(err.str(), "");
}

TEST_F(AdminCredentials, TokensAreListedAndRevokedById) {
    answer(Method::Get, "/api/v1/tokens",
           items({{{"id", "k1"}, {"name", "ci"}, {"prefix", "cvk_ab"}, {"roles", {"viewer", "editor"}},
                   {"revoked", false}}}));
    answer(Method::Delete, "/api/v1/tokens/*", {{"revoked", true}});
    EXPECT_EQ(run({"token", "list"}), 0);
    // Revoking takes the argument as the id without a look-up. The slash and the blank are
    // escaped, giving a%2Fb%20c.
    EXPECT_EQ(run({"token", "revoke", "a/b c"}), 0);
    EXPECT_EQ(run({"token", "revoke", "a/b c"}, true), 0);
    EXPECT_EQ(out.str(),
              "ID  NAME  PREFIX  OWNER  ROLES          EXPIRES  LAST USED  REVOKED\n"
              "k1  ci    cvk_ab  -      viewer,editor  -        -          no\n"
              "revoked token a/b c\n"
              "{\n  \"ok\": true\n}\n");
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/tokens", "/api/v1/tokens/a%2Fb%20c",
                                                    "/api/v1/tokens/a%2Fb%20c"}));
}

TEST_F(AdminCredentials, TrustAnchorsReadTheirCaFileFromTheWorkingDirectory) {
    cv_test::TempDir dir;
    // Relative paths are resolved against this directory, and the error at the end shows the
    // joined path.
    cwd = dir.path().string();
    // The text between the markers is no certificate. It is sent unchanged as ca_pem, so the
    // client does not check it.
    const std::string pem = "-----BEGIN CERTIFICATE-----\nnot really\n-----END CERTIFICATE-----\n";
    dir.write("ca.pem", pem);
    answer(Method::Post, "/api/v1/trust-anchors", {{"id", "ta1"}});
    answer(Method::Get, "/api/v1/trust-anchors",
           items({{{"id", "x/y"}, {"name", "root"}, {"subject", "CN=Root"}, {"not_after", "2030-01-01T00:00:00.5Z"}}}));
    answer(Method::Delete, "/api/v1/trust-anchors/*", nullptr, 204);
    EXPECT_EQ(run({"trust-anchor", "create", "root", "--ca-file", "ca.pem"}), 0);
    EXPECT_EQ(run({"trust-anchor", "create", "two", "--ca-file", (dir / "ca.pem").string(), "--crl-url", "u",
                   "--host-mapping", "cn"}),
              0);
    // Compared before the list and the delete run, because those requests would add entries of
    // their own.
    EXPECT_EQ(bodies, (std::vector<json>{
                          {{"name", "root"}, {"ca_pem", pem}, {"crl_url", nullptr}, {"host_mapping", nullptr}},
                          {{"name", "two"}, {"ca_pem", pem}, {"crl_url", "u"}, {"host_mapping", "cn"}},
                      }));
    EXPECT_EQ(run({"trust-anchor", "list"}), 0);
    EXPECT_EQ(run({"trust-anchor", "delete", "root"}), 0);
    // The fraction in NOT AFTER is printed as received, whereas the service account list cuts it
    // from CREATED.
    EXPECT_EQ(out.str(),
              "created trust anchor root (ta1)\n"
              "created trust anchor two (ta1)\n"
              "ID   NAME  SUBJECT  NOT AFTER               CRL  HOST MAPPING\n"
              "x/y  root  CN=Root  2030-01-01T00:00:00.5Z  -    -\n"
              "deleted trust anchor root\n");
    EXPECT_EQ(requests().back(), "/api/v1/trust-anchors/x%2Fy");

    const std::size_t sent = requests().size();
    EXPECT_EQ(failure({"trust-anchor", "create", "root", "--ca-file", "missing.pem"}),
              (dir / "missing.pem").string() + ": No such file or directory");
    // The file is read before anything is sent, so a missing one costs no request.
    EXPECT_EQ(requests().size(), sent);
}

TEST_F(AdminCredentials, ZonesAreCreatedWithLabelsAndDeletedByExactCidr) {
    answer(Method::Post, "/api/v1/network-zones", {{"id", "z1"}, {"cidr", "10.0.0.0/8"}});
    answer(Method::Get, "/api/v1/network-zones",
           items({{{"id", "z1"}, {"cidr", "10.0.0.0/8"}, {"labels", {{"env", "lab"}, {"site", "a"}}}}}));
    answer(Method::Delete, "/api/v1/network-zones/z1", nullptr, 204);
    EXPECT_EQ(run({"zone", "create", "10.0.0.1/8", "site=a", "env=lab", "site=b", "empty="}), 0);
    EXPECT_EQ(bodies.back(),
              (json{{"cidr", "10.0.0.1/8"}, {"labels", {{"empty", ""}, {"env", "lab"}, {"site", "b"}}}}));
    EXPECT_EQ(run({"zone", "list"}), 0);
    EXPECT_EQ(run({"zone", "delete", "10.0.0.0/8"}), 0);
    EXPECT_EQ(out.str(),
              "created zone 10.0.0.0/8 (z1)\n"
              "ID  CIDR        LABELS\n"
              "z1  10.0.0.0/8  env=lab,site=a\n"
              "deleted zone 10.0.0.0/8\n");
    // Ranges are compared as text, so "/08" does not find "/8".
    EXPECT_EQ(failure({"zone", "delete", "10.0.0.0/08"}), "no \"10.0.0.0/08\" in /api/v1/network-zones");

    const std::size_t sent = requests().size();
    // A label without "=" and one with an empty key are usage errors with status 2, found before
    // any request.
    EXPECT_EQ(failed_status({"zone", "create", "10.0.0.0/8", "site"}), 2);
    EXPECT_EQ(failed_status({"zone", "create", "10.0.0.0/8", "=a"}), 2);
    EXPECT_EQ(requests().size(), sent);
}

}  // namespace
}  // namespace va_deveziru
