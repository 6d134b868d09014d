// Commands over a server whose 2xx replies are not what they read: a
// sign-in page, a cut reply, a list for a record or a record for a list.
// Each ends with one error naming its call, prints nothing and never passes
// for an empty table or a blank record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/run.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;

constexpr const char* sign_in_page = "<!DOCTYPE html><html><body><form>Sign in</form></body></html>";

class UnreadReplies : public testing::CommandFixture, public ::testing::Test {
protected:
    // Every GET and POST answered 200 with `body`.
    void answer_all(std::string body) {
        for (api::Method method : {api::Method::Get, api::Method::Post}) {
            routes.on(method, "/*", [body](const cv_test::Call&) { return cv_test::reply(200, body, "text/html"); });
        }
    }

    // What the command line `words` ends with: its error, or its output.
    std::string outcome(const std::vector<std::string>& words, bool json_mode) {
        CliOutcome parsed = parse_cli(words, cli::no_env(), "1.0.0-rc.5");
        if (auto* e = std::get_if<cli::ParseError>(&parsed)) return "refused: " + e->text;
        out.clear();
        const std::string error = cv_test::failure_of(
            [&] { cmds::run(std::move(std::get<Cli>(parsed).command), env(json_mode)); });
        return error == cv_test::no_error ? "printed: " + out.str() : error;
    }
};

struct ReadCase {
    std::vector<std::string> words;
    std::string path;
    // The member the record cannot be without; empty for a list.
    std::string needs;
};

const std::vector<ReadCase>& read_cases() {
    static const std::vector<ReadCase> cases = {
        {{"secret", "list"}, "/api/v1/secrets", ""},
        {{"token", "list"}, "/api/v1/tokens", ""},
        {{"connection", "list"}, "/api/v1/connections", ""},
        {{"placements"}, "/api/v1/placements", ""},
        {{"pin", "list"}, "/api/v1/pins", ""},
        {{"releases"}, "/api/v1/releases", ""},
        {{"host", "show", "web1"}, "/api/v1/hosts/web1", "name"},
        {{"secret", "show", "smtp"}, "/api/v1/secrets/smtp", "name"},
        {{"changeset", "show", "cs-1"}, "/api/v1/change-sets/cs-1", "number"},
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number"},
        {{"tenant", "show"}, "/api/v1/tenant", "slug"},
        {{"journey", "show", "login"}, "/api/v1/journeys/login", "name"},
        {{"connection", "show", "ldap"}, "/api/v1/connections/ldap", "name"},
        {{"targets", "show", "web"}, "/api/v1/targets/web", "name"},
    };
    return cases;
}

std::string refused(const ReadCase& c, std::string_view what) {
    return "GET https://api.test" + c.path + ": the reply is not " + std::string(what) +
           "; check the server URL and any proxy on the way";
}

std::string not_the_shape(const ReadCase& c) {
    return refused(c, c.needs.empty() ? "a JSON object holding the list's \"items\"" : "a JSON object");
}

TEST_F(UnreadReplies, NoJsonOrAnotherTypeFailsNamingTheCall) {
    const std::string bodies[] = {
        sign_in_page,
        R"({"items":[{"name":"web1","owner":)",  // cut
        R"([{"name":"web1","number":1,"slug":"t"}])",
        R"("signed out")",
        "",
    };
    for (const std::string& body : bodies) {
        answer_all(body);
        for (const ReadCase& c : read_cases()) {
            for (bool json_mode : {false, true}) {
                EXPECT_EQ(outcome(c.words, json_mode), not_the_shape(c)) << c.words.front() << " " << body;
                EXPECT_EQ(out.str(), "");
            }
        }
    }
}

// An object is what a list and a record read; a record without the member it
// is known by is refused, a list without "items" (or with null ones) is none.
TEST_F(UnreadReplies, AnObjectReadsByWhatTheViewNeeds) {
    answer_all(R"({"error":"not signed in"})");
    for (const ReadCase& c : read_cases()) {
        const std::string got = outcome(c.words, false);
        if (c.needs.empty()) {
            EXPECT_EQ(got.find('\n'), got.size() - 1) << got;  // the header alone
            EXPECT_TRUE(got.starts_with("printed: ")) << got;
        } else {
            EXPECT_EQ(got, refused(c, "a JSON object holding the record's \"" + c.needs + "\"")) << got;
        }
    }
    answer_all(R"({"items":"none"})");
    for (const ReadCase& c : read_cases()) {
        if (c.needs.empty()) {
            EXPECT_EQ(outcome(c.words, true), not_the_shape(c));
        }
    }
    // A record with its member and nothing else is shown as it is.
    answer_all(R"({"name":"web1","number":1,"slug":"t","items":[]})");
    for (const ReadCase& c : read_cases()) {
        EXPECT_TRUE(outcome(c.words, true).starts_with("printed: {")) << c.words.front();
    }
}

// Mutations read an object or nothing; a page in their place is an error
// naming the call, an empty reply stays a result.
TEST_F(UnreadReplies, AMutationReadsAnObjectOrNothing) {
    const std::vector<std::string> start = {"rollout", "start", "telegraf", "--to", "4"};
    answer_all(sign_in_page);
    EXPECT_EQ(outcome(start, false), "POST https://api.test/api/v1/rollouts: the reply is not a JSON object; check the "
                                     "server URL and any proxy on the way");
    answer_all("[]");
    EXPECT_EQ(outcome({"pin", "create", "--kind", "vector", "--selector", "env=prod", "--revision", "3", "--reason",
                       "hold"},
                      true),
              "POST https://api.test/api/v1/pins: the reply is not a JSON object; check the server URL and any proxy "
              "on the way");
    answer_all("");
    EXPECT_EQ(outcome({"user", "add", "ada"}, true), "printed: {\n  \"ok\": true\n}\n");
}

}  // namespace
}  // namespace va_deveziru
