// The dispatcher: its own cases, the `commands` command and the `hosts` list
// over an in-memory API.

#include "va-deveziru/cmds/run.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "cmds_testing.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;

class Dispatch : public testing::CommandFixture, public ::testing::Test {
protected:
    // The error `cmds::run` throws for `command`: its text, and whether it is a usage error.
    std::pair<std::string, bool> failure(Command command, bool json = false) {
        // In this function `json` names the flag, not the JSON type. Usage errors are caught ahead
        // of their base class, or the second handler would report them as plain.
        try {
            cmds::run(std::move(command), env(json));
        } catch (const cv_core::UsageError& e) {
            return {e.full_text(), true};
        } catch (const cv_core::Error& e) {
            return {e.full_text(), false};
        }
        return {"no error", false};
    }
};

// Each row of the table: command, effect and purpose, in the registry's order.
TEST_F(Dispatch, CommandsPrintsTheTableWhateverTheOutputFormat) {
    for (bool json_mode : {false, true}) {
        // Both passes print to the same writer, so without this the second would read the first
        // one's table again.
        out.clear();
        EXPECT_EQ(cmds::run(Command{Command::Commands{}}, env(json_mode)), 0);
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line);
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        EXPECT_EQ(line.rfind("COMMAND ", 0), 0u);
        EXPECT_NE(line.find("  EFFECT "), std::string::npos);
        // Two blanks and the seven letters of PURPOSE make nine characters, so the header ends
        // right after its last title.
        EXPECT_EQ(line.substr(line.size() - 9), "  PURPOSE");
        // The offsets of the titles are used to cut every row below, which is how the alignment of
        // the columns is checked.
        const std::size_t effect_at = line.find("EFFECT");
        const std::size_t purpose_at = line.find("PURPOSE");
        for (const registry::RegistryEntry& entry : registry::entries()) {
            ASSERT_TRUE(std::getline(lines, line)) << entry.name;
            // The last non-blank character before the effect column must end the name: for a name
            // of five letters it sits at index 4, and 4 + 1 = 5. Anything else in the padding
            // would break the equality.
            EXPECT_EQ(line.substr(0, effect_at).find_last_not_of(' ') + 1, entry.name.size()) << line;
            EXPECT_EQ(line.substr(0, entry.name.size()), entry.name);
            EXPECT_EQ(line.substr(effect_at, as_str(entry.effect).size()), as_str(entry.effect));
            // The cut runs to the end of the line, so blanks after the purpose would fail too.
            EXPECT_EQ(line.substr(purpose_at), entry.about);
        }
        // No line may follow the last registry entry.
        EXPECT_FALSE(std::getline(lines, line));
    }
    EXPECT_EQ(err.str(), "");
}

TEST_F(Dispatch, CommandsWithJsonPrintsTheDocumentWhateverTheOutputFormat) {
    for (bool assistant : {false, true}) {
        out.clear();
        // The environment is not in JSON mode here, so it is the command's own first flag that
        // asks for the document. The second flag is passed on to the registry.
        EXPECT_EQ(cmds::run(Command{Command::Commands{{true, assistant}}}, env(false)), 0);
        EXPECT_EQ(out.str(), registry::to_json(assistant).dump(2) + "\n");
    }
    out.clear();
    // The flags the other way round: JSON mode in the environment still gives the table, now
    // limited to the entries marked for the assistant.
    EXPECT_EQ(cmds::run(Command{Command::Commands{{false, true}}}, env(true)), 0);
    for (const registry::RegistryEntry& e : registry::entries()) {
        // The line feed ties the name to the start of a row, which works for the first row too
        // because the header precedes it. The blank after it keeps a name from matching the
        // beginning of a longer word.
        const bool listed = out.str().find("\n" + e.name + " ") != std::string::npos;
        EXPECT_EQ(listed, e.assistant) << e.name;
    }
}

class Hosts : public Dispatch {
protected:
    // Two pages: the first hands out the cursor "p/2".
    void SetUp() override {
        routes.on(api::Method::Get, "/api/v1/hosts", [](const cv_test::Call& call) {
            json page;
            // A request without a cursor is the first one. Any cursor gets the second page, whose
            // null cursor ends the paging.
            if (call.param("cursor").empty()) {
                page = {{"items", {{{"name", "web-1"}, {"kind", "server"}, {"owner", "web"},
                                    {"last_seen_at", "2026-03-01T10:00:00.123456Z"},
                                    {"labels", {{"stage", "prod"}, {"tier", "web"}}}}}},
                        {"next_cursor", "p/2"}};
            } else {
                // This host has a null owner, no time and no labels, to show how a table fills its
                // gaps. Only this page carries a total.
                page = {{"items", {{{"name", "db-1"}, {"kind", "server"}, {"owner", nullptr}, {"labels", json::object()}}}},
                        {"next_cursor", nullptr},
                        {"total", 2}};
            }
            return cv_test::json_reply(page);
        });
    }

    Command hosts(std::optional<std::string> selector, std::optional<std::string> kind, std::optional<std::string> sort) {
        return Command{Command::Hosts{{std::move(selector), std::move(kind), std::move(sort)}}};
    }
};

TEST_F(Hosts, EncodesTheOptionsAndFetchesEveryPage) {
    EXPECT_EQ(cmds::run(hosts("stage in (prod),!decommissioned", "server", "-last_seen_at"), env()), 0);
    // The second request repeats all options and adds the cursor. In the query a blank becomes
    // "+", and the slash of "p/2" becomes %2F.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{
                  "/api/v1/hosts?selector=stage+in+%28prod%29%2C%21decommissioned&kind=server&sort=-last_seen_at"
                  "&limit=1000",
                  "/api/v1/hosts?selector=stage+in+%28prod%29%2C%21decommissioned&kind=server&sort=-last_seen_at"
                  "&limit=1000&cursor=p%2F2"}));
    // The fraction of the second is cut from the time, labels are joined by commas, and a null,
    // missing or empty value is shown as "-".
    EXPECT_EQ(out.str(),
              "NAME   KIND    OWNER  LAST SEEN             LABELS\n"
              "web-1  server  web    2026-03-01T10:00:00Z  stage=prod,tier=web\n"
              "db-1   server  -      -                     -\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(Hosts, WithoutOptionsOnlyThePagingQuery) {
    EXPECT_EQ(cmds::run(hosts(std::nullopt, std::nullopt, std::nullopt), env(true)), 0);
    // Options that were not given leave no empty parameters behind.
    EXPECT_EQ(requests().front(), "/api/v1/hosts?limit=1000");
    // JSON mode: the combined list, the last page's other members kept.
    EXPECT_EQ(json::parse(out.str()),
              json::parse(R"({"items": [
                  {"name": "web-1", "kind": "server", "owner": "web", "last_seen_at": "2026-03-01T10:00:00.123456Z",
                   "labels": {"stage": "prod", "tier": "web"}},
                  {"name": "db-1", "kind": "server", "owner": null, "labels": {}}],
                "next_cursor": null, "total": 2})"));
}

TEST_F(Hosts, ABadSelectorSendsNothing) {
    // The closing parenthesis is missing. The selector is parsed before the first request, so the
    // route sees no call and nothing is printed.
    EXPECT_EQ(failure(hosts("stage in (prod", std::nullopt, std::nullopt)).second, true);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace va_deveziru
