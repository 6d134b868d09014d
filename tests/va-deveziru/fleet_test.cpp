// The host, agents and placements commands: their command lines, handlers
// and views over an in-memory API.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/combined_pages.hpp"
#include "../support/errors.hpp"
#include "../support/random_pages.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

CliOutcome fleet_parse(std::vector<std::string> args) { return parse_cli(args, cli::no_env()); }

// Gives the command record without the global options. A refused line throws with the parser's
// text, which says more in the test report than a bare variant error.
Command parsed(std::vector<std::string> args) {
    CliOutcome o = fleet_parse(std::move(args));
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error("refused: " + e->text);
    return std::get<Cli>(std::move(o)).command;
}

// ---------------------------------------------------------- command lines

TEST(FleetCommandLine, RefusesWhatThePartsRuleOut) {
    // Each row breaks one rule. An owner change needs --team or --none, not both and not twice;
    // kinds are matched in lower case; a summary needs --by, takes a single kind and refuses
    // --sort; list options in front of `summary` are refused rather than silently dropped;
    // --selector may be given once.
    const std::vector<std::vector<std::string>> refused{
        {"host", "label", "web1"},
        {"host", "show"},
        {"host", "owner", "--selector", "a=b"},
        {"host", "owner", "--selector", "a=b", "--team", "t", "--none"},
        {"host", "owner", "--selector", "a=b", "--none", "--none"},
        {"hosts", "--kind", "-x"},
        {"agents", "--kind", "Telegraf"},
        {"agents", "summary"},
        {"agents", "--kind", "vector", "summary", "--by", "health"},
        {"agents", "--health", "ok", "summary", "--by", "health"},
        {"agents", "summary", "--by", "health", "--sort", "name"},
        {"agents", "summary", "--by", "health", "--kind", "telegraf,vector"},
        {"agents", "--selector", "a", "--selector", "b"},
    };
    for (const auto& args : refused) {
        CliOutcome o = fleet_parse(args);
        // Fatal, so that an accepted line stops here with its last word named; std::get below
        // would throw without saying which row it was.
        ASSERT_TRUE(std::holds_alternative<cli::ParseError>(o)) << args.back();
        EXPECT_EQ(std::get<cli::ParseError>(o).exit_code, 2) << args.back();
    }
    const auto kind = std::get<cli::ParseError>(fleet_parse({"agents", "--kind", "Telegraf"}));
    EXPECT_NE(kind.message.find("telegraf, elastic-agent, corvane-agent, vector, logstash"), std::string::npos)
        << kind.message;
    // A bare group is no plain refusal: it has a kind of its own, and its help stays off stdout
    // because a command was missing.
    const auto host = std::get<cli::ParseError>(fleet_parse({"host"}));
    EXPECT_EQ(host.kind, cli::ParseError::Kind::HelpForMissingCommand);
    EXPECT_FALSE(host.to_stdout());
}

TEST(FleetCommandLine, ReadsHostSubcommands) {
    // The parser passes the changes on as raw words, "b-" included. Whether a word sets a value or
    // removes a key is decided later, by cmds::label_changes.
    auto label = std::get<HostCommand::Label>(
        std::get<Command::Host>(parsed({"host", "label", "web1", "a=1", "b-"}).value).command.value);
    EXPECT_EQ(label.host, "web1");
    EXPECT_EQ(label.labels, (std::vector<std::string>{"a=1", "b-"}));
    // One of the two ways to name the owner is given, so an unset team goes with `none` and a set
    // team goes without it.
    auto owner = std::get<HostCommand::Owner>(
        std::get<Command::Host>(parsed({"host", "owner", "--selector", "s", "--none"}).value).command.value);
    EXPECT_EQ(owner.selector, "s");
    EXPECT_EQ(owner.team, std::nullopt);
    EXPECT_TRUE(owner.none);
    owner = std::get<HostCommand::Owner>(
        std::get<Command::Host>(parsed({"host", "owner", "--team", "t", "--selector", "s"}).value).command.value);
    EXPECT_EQ(owner.team, "t");
    EXPECT_FALSE(owner.none);
}

TEST(FleetCommandLine, ReadsTheAgentFilterAndTheSummary) {
    AgentsArgs none = std::get<Command::Agents>(parsed({"agents"}).value).args;
    EXPECT_FALSE(none.command);
    EXPECT_TRUE(none.filter.kind.empty());
    EXPECT_FALSE(none.filter.selector || none.filter.health || none.sort);

    // --kind may be repeated and may hold a comma list; the values add up in the order given.
    // --health stays one text with its comma, and --sort accepts a value starting with a dash,
    // which --kind of `hosts` refuses above.
    AgentsArgs list = std::get<Command::Agents>(parsed({"agents", "--kind", "telegraf,vector", "--kind", "logstash",
                                                        "--health", "degraded,failed", "--version", "1.2",
                                                        "--sort", "-last_seen_at"})
                                                    .value)
                          .args;
    EXPECT_EQ(list.filter.kind, (std::vector<AgentKind>{AgentKind::Telegraf, AgentKind::Vector, AgentKind::Logstash}));
    EXPECT_EQ(list.filter.health, "degraded,failed");
    EXPECT_EQ(list.filter.version, "1.2");
    EXPECT_EQ(list.sort, "-last_seen_at");
    EXPECT_FALSE(list.command);

    AgentsArgs summary = std::get<Command::Agents>(
                             parsed({"agents", "summary", "--by", "health,sync", "--by", "version", "--kind", "vector"})
                                 .value)
                             .args;
    ASSERT_TRUE(summary.command);
    // --by adds up like the list's --kind, but the summary's own --kind is a single optional
    // value, which is why "telegraf,vector" is refused for it.
    const auto& s = std::get<AgentsCommand::Summary>(summary.command->value);
    EXPECT_EQ(s.by, (std::vector<std::string>{"health", "sync", "version"}));
    EXPECT_EQ(s.kind, AgentKind::Vector);
}

// ---------------------------------------------------------------- handlers

class Fleet : public testing::FleetFixture, public ::testing::Test {
protected:
    // Serves `pages` as one list at `path` (the cursor "cN" asks for page N)
    // and prints it page by page, as a table and as JSON; each must read as
    // the view of the combined reply. Says which one differs first, if any.
    ::testing::AssertionResult paged_as_combined(const std::vector<std::string>& pages, const std::string& path) {
        // The handler keeps a reference, so `pages` has to outlive the requests. No cursor gives
        // page 0 and "c2" gives pages[2]. Indexing is unchecked: the cursors have to stay below
        // the number of pages, and the last page must not lead on.
        routes.on(Method::Get, path, [&pages](const cv_test::Call& call) {
            const std::string cursor = call.param("cursor");
            return cv_test::reply(200, pages[cursor.empty() ? 0 : std::stoul(cursor.substr(1))]);
        });
        // A second reader on the same routes fetches the list whole; its result is the yardstick
        // for what the command prints page by page.
        api::ApiClient client(routes.transport());
        const json combined = cv_test::combined_pages(client, path);
        const bool hosts = path == "/api/v1/hosts";
        for (bool json_mode : {false, true}) {
            out.clear();
            std::vector<std::string> args{hosts ? "hosts" : "agents"};
            if (json_mode) args.insert(args.begin(), {"-o", "json"});
            run(args);
            const std::string paged = out.str();
            // Both renderings write to the one `out`, so the paged text is copied first and the
            // stream emptied before the combined view prints.
            out.clear();
            if (hosts) render::hosts_table(env(json_mode).streams(), combined);
            else render::agents_table(env(json_mode).streams(), combined);
            if (paged != out.str()) {
                return ::testing::AssertionFailure() << path << (json_mode ? " -o json" : "") << " printed\n"
                                                     << paged << "\nnot\n" << out.str();
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Fleet, HostLabelSendsTheChangesAndPrintsTheLabels) {
    serve(Method::Patch, "/api/v1/hosts/web1", {{"name", "web-1"}, {"labels", {{"env", "prod"}, {"tier", "db"}}}});
    // A word is split at its first "=", so k=v=w sets k to "v=w" and x=y- sets x to "y-". A word
    // without "=" that ends in a dash removes its key, sent as null. The second a= replaces the
    // first, and the keys come out sorted.
    EXPECT_EQ(run({"host", "label", "web1", "a=1", "a=2", "env=", "x=y-", "team-", "k=v=w"}), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"(PATCH /api/v1/hosts/web1 {"manual_labels":{"a":"2","env":"","k":"v=w","team":null,"x":"y-"}})"}));
    // Name and labels are the reply's, not the arguments': web-1 is printed though web1 was asked
    // for.
    EXPECT_EQ(out.str(), "web-1: env=prod,tier=db\n");
}

TEST_F(Fleet, ABadLabelSendsNothing) {
    serve(Method::Patch, "/api/v1/hosts/web1", json::object());
    // The words are checked before the request is made, so the valid a=1 in front of the bad one
    // is not sent by itself.
    EXPECT_EQ(error({"host", "label", "web1", "a=1", "bad"}), "expected KEY=VALUE or KEY-, got bad");
    EXPECT_THROW(run({"host", "label", "web1", "bad"}), cv_core::UsageError);
    EXPECT_TRUE(requests().empty());
    // The parser asks for LABELS; the handler itself sends an empty change set.
    EXPECT_EQ(cmds::label_changes({}), json::object());
}

TEST_F(Fleet, HostOwnerSetsOrClears) {
    // The 7 is no text and is left out of both the list and the count, hence 2 hosts and not 3.
    serve(Method::Post, "/api/v1/hosts/owner", {{"hosts", {"a", "b", 7}}});
    EXPECT_EQ(run({"host", "owner", "--selector", "tier=web", "--none"}), 0);
    EXPECT_EQ(out.str(), "owner changed on 2 host(s)\n  a\n  b\n");
    EXPECT_EQ(run({"host", "owner", "--selector", "tier=web", "--team", "ops"}), 0);
    // A record without a team (the parser never yields one) clears as well.
    cmds::run(Command{Command::Host{{HostCommand::Owner{"s", std::nullopt, false}}}}, env());
    EXPECT_EQ(sent, (std::vector<std::string>{R"(POST /api/v1/hosts/owner {"owner":null,"selector":"tier=web"})",
                                              R"(POST /api/v1/hosts/owner {"owner":"ops","selector":"tier=web"})",
                                              R"(POST /api/v1/hosts/owner {"owner":null,"selector":"s"})"}));
    // Serving the path again replaces the reply. Without a "hosts" member the count is 0 and no
    // names follow.
    serve(Method::Post, "/api/v1/hosts/owner", json::object());
    out.clear();
    run({"host", "owner", "--selector", "x", "--none"});
    EXPECT_EQ(out.str(), "owner changed on 0 host(s)\n");
}

// `applied` has a hash besides its revision, which the agents table leaves out: it shows r6, while
// the detail view of one agent shows both parts.
const json web1_host = json::parse(R"({
  "name": "web-1", "kind": "server", "owner": "web", "last_seen_at": "2026-03-01T10:00:00.123+00:00",
  "label_sources": [{"key": "env", "value": "prod", "source": "manual", "effective": true}],
  "agents": [{"host_name": "web-1", "kind": "telegraf", "version": "1.30", "health": "ok", "sync": "in_sync",
              "desired": {"revision": 7}, "applied": {"revision": 6, "hash": "abc"}}]
})");

TEST_F(Fleet, HostShowPrintsTheBlockAndThreeIndentedTables) {
    // The space is served as it is but sent escaped in two ways: %20 in the path and "+" in the
    // query value.
    serve(Method::Get, "/api/v1/hosts/web 1", web1_host);
    serve(Method::Get, "/api/v1/spec/revisions/latest/files",
          {{"items", {{{"path", "layers/base.toml"}, {"kind", "Layer"}, {"agent_kind", "telegraf"},
                       {"precedence", 400}}}}});
    EXPECT_EQ(run({"host", "show", "web 1"}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/hosts/web%201",
                                                    "/api/v1/spec/revisions/latest/files?matches_host=web+1"}));
    // The time loses its fraction, and its +00:00 offset is written as Z. Column widths follow the
    // longest cell, with two spaces between columns and two in front of each table row.
    EXPECT_EQ(out.str(),
              "name:      web-1\n"
              "kind:      server\n"
              "owner:     web\n"
              "last seen: 2026-03-01T10:00:00Z\n"
              "\nlabels:\n"
              "  KEY  VALUE  SOURCE  EFFECTIVE\n"
              "  env  prod   manual  yes\n"
              "\nagents:\n"
              "  HOST   KIND      VERSION  HEALTH  SYNC     DESIRED  APPLIED  FLAGS\n"
              "  web-1  telegraf  1.30     ok      in_sync  r7       r6       -\n"
              "\nmatching spec objects:\n"
              "  PATH              KIND   AGENT KIND  PRECEDENCE\n"
              "  layers/base.toml  Layer  telegraf    400\n");
}

TEST_F(Fleet, HostShowOfABareHostAndInJsonMode) {
    // With just a name in the reply, the block fills in "-" and each table prints its header
    // without rows.
    serve(Method::Get, "/api/v1/hosts/h", {{"name", "h"}});
    serve(Method::Get, "/api/v1/spec/revisions/latest/files", json::object());
    EXPECT_EQ(run({"host", "show", "h"}), 0);
    EXPECT_EQ(out.str(),
              "name:      h\nkind:      -\nowner:     -\nlast seen: -\n"
              "\nlabels:\n  KEY  VALUE  SOURCE  EFFECTIVE\n"
              "\nagents:\n  HOST  KIND  VERSION  HEALTH  SYNC  DESIRED  APPLIED  FLAGS\n"
              "\nmatching spec objects:\n  PATH  KIND  AGENT KIND  PRECEDENCE\n");
    out.clear();
    // JSON mode joins the two replies under "host" and "files" and leaves them as received, so
    // missing members are not filled in.
    EXPECT_EQ(run({"-o", "json", "host", "show", "h"}), 0);
    EXPECT_EQ(out.str(), "{\n  \"files\": {},\n  \"host\": {\n    \"name\": \"h\"\n  }\n}\n");
}

TEST_F(Fleet, HostShowFailsWhenTheFilesRequestFails) {
    serve(Method::Get, "/api/v1/hosts/h", {{"name", "h"}});
    // The files path has no route here, so it answers 404. Nothing is printed although the host
    // was found: output starts after both replies are in.
    EXPECT_EQ(error({"host", "show", "h"}), "404 HTTP 404");
    EXPECT_EQ(out.str(), "");
}

TEST_F(Fleet, HostForgetPrintsItsMessage) {
    serve(Method::Delete, "/api/v1/hosts/web1", nullptr);
    EXPECT_EQ(run({"host", "forget", "web1"}), 0);
    EXPECT_EQ(run({"-o", "json", "host", "forget", "web1"}), 0);
    EXPECT_EQ(out.str(), "forgot host web1\n{\n  \"message\": \"forgot host web1\",\n  \"ok\": true\n}\n");
}

TEST_F(Fleet, AgentsSendsTheFilterAndShowsFlagsAndRevisions) {
    // The second agent has members of the wrong type. "true" is a text, not true, so it raises no
    // flag; a reason of 3 and a revision of 1.5 are ignored; and an applied state with a hash but
    // no revision prints "-".
    serve(Method::Get, "/api/v1/agents",
          {{"items", {{{"host_name", "web-1"}, {"kind", "telegraf"}, {"health", "ok"}, {"sync", "stale"},
                       {"sync_reason", "agent offline"}, {"desired", {{"revision", 7}}},
                       {"pending_approval", true}, {"quarantined", true}},
                      {{"host_name", "db-1"}, {"pending_approval", "true"}, {"sync_reason", 3},
                       {"desired", {{"revision", 1.5}}}, {"applied", {{"hash", "0123456789abcdef"}}}}}}});
    EXPECT_EQ(run({"agents", "--kind", "telegraf,vector", "--kind", "logstash", "--selector", "a=b", "--health", "ok",
                   "--sync", "stale", "--version", "1", "--sort", "-kind"}),
              0);
    // Repeated and comma-joined kinds are sent as one list with its commas escaped. The limit of
    // 1000 is added to the request without an option asking for it.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/agents?selector=a%3Db&kind=telegraf%2Cvector%2Clogstash"
                                                    "&health=ok&sync=stale&version=1&sort=-kind&limit=1000"}));
    EXPECT_EQ(out.str(),
              "HOST   KIND      VERSION  HEALTH  SYNC                   DESIRED  APPLIED  FLAGS\n"
              "web-1  telegraf  -        ok      stale (agent offline)  r7       -        pending-approval,quarantined\n"
              "db-1   -         -        -       -                      -        -        -\n");
}

TEST_F(Fleet, AgentsChecksTheSelectorFirst) {
    // The selector is checked before a request is made, for the list and the summary alike, so a
    // malformed one never reaches the API.
    EXPECT_THROW(run({"agents", "--selector", "a in b"}), cv_core::UsageError);
    EXPECT_THROW(run({"agents", "summary", "--by", "x", "--selector", "a in b"}), cv_core::UsageError);
    EXPECT_TRUE(requests().empty());
}

TEST_F(Fleet, AgentsSummaryTable) {
    serve(Method::Get, "/api/v1/agents/summary",
          {{"groups", {{{"key", {{"health", "ok"}, {"sync", "in_sync"}}}, {"count", 3}}}}, {"total", 3}});
    EXPECT_EQ(run({"agents", "summary", "--by", "health,sync"}), 0);
    EXPECT_EQ(out.str(), "HEALTH  SYNC     AGENTS\nok      in_sync  3\ntotal: 3\n");
    EXPECT_EQ(requests().back(), "/api/v1/agents/summary?group_by=health%2Csync");

    // Keys upper-cased in full, a missing member and a missing total.
    serve(Method::Get, "/api/v1/agents/summary", {{"groups", {{{"key", {{"straße", "x"}}}, {"count", 1}}}}});
    out.clear();
    // The header is upper-cased for display, while the request keeps straße as typed, its ß
    // escaped as the two bytes %C3%9F. The second key is missing from the group and prints "-".
    run({"agents", "summary", "--by", "straße,health", "--kind", "vector", "--selector", "a=b"});
    EXPECT_EQ(out.str(), "STRASSE  HEALTH  AGENTS\nx        -       1\ntotal: -\n");
    EXPECT_EQ(requests().back(), "/api/v1/agents/summary?group_by=stra%C3%9Fe%2Chealth&selector=a%3Db&kind=vector");
}

TEST_F(Fleet, AgentsSummaryIgnoresTheListFilterAndSendsAnEmptyGroupBy) {
    serve(Method::Get, "/api/v1/agents/summary", json::object());
    // The record is built by hand because the parser refuses both list options in front of
    // `summary` and a summary without --by. With no keys the table keeps just its AGENTS column,
    // and the request still has an empty group_by.
    AgentsArgs args;
    args.filter.health = "ok";
    args.sort = "kind";
    args.command = AgentsCommand{AgentsCommand::Summary{}};
    EXPECT_EQ(cmds::run(Command{Command::Agents{std::move(args)}}, env()), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/agents/summary?group_by="}));
    EXPECT_EQ(out.str(), "AGENTS\ntotal: -\n");
}

TEST_F(Fleet, PlacementsPickedAndShortfall) {
    auto group = [](json count, int hosts) {
        json g{{"spread_value", "eu"}, {"hosts", json::array()}};
        for (int i = 0; i < hosts; ++i) g["hosts"].push_back("h" + std::to_string(i));
        if (!count.is_null()) g["count"] = std::move(count);
        return g;
    };
    // The shortfall is the count less the hosts picked, but at least 0: 3 wanted and 2 picked
    // gives 1, 1 wanted gives 0. A count that is missing, no whole number or above INT64_MAX reads
    // as 0. INT64_MIN less 2 does not fit in 64 bits, and that row still has to give 0.
    const json groups = json::array({group(3, 2), group(1, 2), group(nullptr, 2), group(INT64_MIN, 2),
                                     group(UINT64_MAX, 0), group(INT64_MAX, 0), group(1.5, 0), group("4", 0)});
    // The second placement's groups are a text, not a list, so it adds no row.
    serve(Method::Get, "/api/v1/placements",
          {{"items", {{{"name", "p"}, {"owner", "o"}, {"label", "zone"}, {"groups", groups}},
                      {{"name", "none"}, {"groups", "x"}}}}});
    EXPECT_EQ(run({"placements"}), 0);
    EXPECT_EQ(out.str(),
              "PLACEMENT  OWNER  LABEL  SPREAD  PICKED                  SHORTFALL            HOSTS\n"
              "p          o      zone   eu      2/3                     1                    h0,h1\n"
              "p          o      zone   eu      2/1                     0                    h0,h1\n"
              "p          o      zone   eu      2/0                     0                    h0,h1\n"
              "p          o      zone   eu      2/-9223372036854775808  0                    h0,h1\n"
              "p          o      zone   eu      0/0                     0                    -\n"
              "p          o      zone   eu      0/9223372036854775807   9223372036854775807  -\n"
              "p          o      zone   eu      0/0                     0                    -\n"
              "p          o      zone   eu      0/0                     0                    -\n");
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/placements"}));
}

// Server texts cannot drive the terminal in tables; JSON stays byte-exact.
TEST_F(Fleet, ServerTextsAreMadeSafeOnlyInTables) {
    // Each control byte becomes one U+FFFD, ESC and BEL alike, and the printable text between them
    // stays.
    serve(Method::Patch, "/api/v1/hosts/h", {{"name", "web\x1b]0;x\x07"}, {"labels", {{"k", "v\x1b"}}}});
    run({"host", "label", "h", "a=1"});
    EXPECT_EQ(out.str(), "web\uFFFD]0;x\uFFFD: k=v\uFFFD\n");
    out.clear();
    run({"-o", "json", "host", "label", "h", "a=1"});
    EXPECT_NE(out.str().find("web\\u001b]0;x\\u0007"), std::string::npos) << out.str();

    serve(Method::Get, "/api/v1/agents", {{"items", {{{"sync", "s"}, {"sync_reason", "r\x1b"}}}}});
    out.clear();
    run({"agents"});
    EXPECT_NE(out.str().find("s (r\uFFFD)"), std::string::npos) << out.str();
}

// Printed page by page, a list reads exactly as the view of the combined
// reply: the members around "items" come from the last page, a page that
// names "items" twice counts its last, and item keys out of order print
// sorted.
TEST_F(Fleet, PagedListsPrintAsTheCombinedReply) {
    // A row for the agents table, with a control character in its reason, on a page whose other
    // items are shaped like hosts.
    const json agent = {{"host_name", "h"}, {"sync", "s"},       {"sync_reason", "r\x1b"}, {"desired", {{"revision", 3}}},
                        {"id", "x"},        {"quarantined", true}, {"version", "1.0"}};
    // Each inner vector is one list, its strings the pages that no cursor, "c1", "c2" and so on
    // ask for. In the first list, "count" from page 0 and the array under "zeta" from page 1 must
    // vanish, while the last page's "aaa" and its true for "zeta" stay.
    const std::vector<std::vector<std::string>> replies{
        {R"({"items":[{"name":"a","labels":{"k":"v"}}],"next_cursor":"c1","count":1})",
         R"({"items":[],"next_cursor":"c2","zeta":[1,2]})",
         json{{"items", {{{"name", "b\x1b"}}, {{"name", "c"}, {"kind", json::object()}}, agent}},
              {"aaa", "x"},
              {"zeta", true}}
             .dump()},
        {R"({"items":[],"total":0})"},
        {R"({"items":[{"name":"only"}],"next_cursor":null})"},
        // Item keys out of order or named twice on one page, in order on the next.
        {R"({"items":[{"name":"z","kind":"k","name":"y"},{"labels":{"b":"1","a":"2"},"name":"n"}],"next_cursor":"c1"})",
         R"({"items":[{"kind":"k","labels":{"a":"1"},"name":"q"}]})"},
        {R"({"items":[{"name":"gone"}],"next_cursor":"c1","items":[{"name":"kept","last_seen_at":"2024-05-01T10:20:30.5Z"}]})",
         R"({"items":[{"name":"late"}],"next_cursor":null})"},
        // Items of one shape and then not: a member that changes kind, goes
        // missing, is named with an escape or twice; items that are no object.
        {R"({"items":[{"kind":"k","name":"a","owner":"o"},{"kind":{"display_name":"d"},"name":"b"},7,)"
         R"({"kind":"k","na\u006de":"c","owner":null},["x"],{"name":"e","sync":"s","name":"f"},)"
         R"({"applied":{"revision":1},"health":"ok","host_name":"h","pending_approval":true,"sync_reason":"r"},)"
         R"({"applied":"x","health":"ok","host_name":"i"}]})"},
        // Cells written as the members are read: values of every kind,
        // nested, escaped and past ASCII, times cut or not, and what such a
        // cell cannot show as it reads (a display name, keys out of order or
        // twice) on a later page.
        {R"({"items":[{"kind":"k\tx","labels":{"a":[1,-2,2.5,1e300,18446744073709551615,true,false,null],)"
         R"("b":{"c":{},"d":[[],["x",""]],"e":{"f":"g\nh"}},"k\u00e9y":"v\u001b\u00e9","z":""},)"
         R"("last_seen_at":"2024-05-01T10:20:30.123Z","name":"h\u00e9","owner":{"display":"o"}},)"
         R"({"kind":"","labels":[],"last_seen_at":"2024-05-01 10:20:30.123Z","name":"\u65e5\u672c","owner":7},)"
         R"({"labels":{},"last_seen_at":"2024-05-01T10:20:\u00e9\u00e9\u00e9Z","name":"x"},)"
         R"({"labels":{"a":{"display_name":7}},"last_seen_at":1.5,"name":"y"}],"next_cursor":"c1"})",
         R"({"items":[{"labels":{"b":"1","a":"2"},"name":"n"}],"next_cursor":"c2"})",
         R"({"items":[{"labels":{"a":"1","a":"2"},"name":"n"}],"next_cursor":"c3"})",
         R"({"items":[{"labels":{"a":{"display_name":"shown"}},"name":"d"}],"next_cursor":"c4"})",
         R"({"items":[{"labels":{"a":[{"b":1,"display_name":"s"}]},"owner":"t","owner":"u"}]})"},
        // Lists and objects in the members an agent's row shows as their
        // cells, written as those texts; a page where such a cell could
        // read otherwise (a display name, a key twice), and members named
        // twice as a list and as a text, in both orders.
        {R"({"items":[{"host_name":["a",{"z":1,"b":[true,null]}],"kind":{"b":"2","a":"1\n"},"version":[],)"
         R"("health":{},"sync":{"x":"y\u001b"},"sync_reason":"r"},{"host_name":"h","sync":[1,2.5]}],"next_cursor":"c1"})",
         R"({"items":[{"kind":{"display_name":"shown"},"host_name":{"a":1}}],"next_cursor":"c2"})",
         R"({"items":[{"host_name":{"a":1,"a":2}},{"kind":[{"b":1},{"b":2,"c":[3]}],"kind":"again",)"
         R"("version":"1","version":{"v":[1]}}]})"},
    };
    for (const auto& pages : replies) {
        for (const std::string path : {"/api/v1/hosts", "/api/v1/agents"}) {
            EXPECT_TRUE(paged_as_combined(pages, path)) << pages.front();
        }
    }
}

// A host as a varied fleet's come, members in a server's order: optional
// ones, nulls, lists of objects and of texts, nested objects, values drawn
// at random, now and then a member out of place, named twice, or of
// another kind.
nlohmann::ordered_json varied_fleet_host(std::mt19937& random) {
    using ordered = nlohmann::ordered_json;
    // Gives 0 to n - 1, so n must not be 0. It draws straight from the engine, whose sequence for
    // a seed is fixed by the C++ standard, which helps to repeat a failing seed.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    static const std::vector<std::string> teams{"payments", "search", "data", "t\u00e9am", "ops\x1b[1m"};
    // Members keep the order they are set in, unlike json, which sorts them. "id" before
    // "addresses" and "zone" before "canary" are therefore out of order in the page text.
    ordered host;
    host["id"] = "h-" + std::to_string(1000000 + pick(1000000));
    host["name"] = std::string(pick(2) == 0 ? "web-" : "db-") + std::to_string(100000 + pick(900000)) + ".fra1.example.net";
    if (pick(6) != 0) host["kind"] = pick(3) == 0 ? "pod" : "server";
    if (pick(10) == 0) host["owner"] = nullptr;
    else host["owner"] = "team-" + teams[pick(teams.size())];
    ordered addresses = ordered::array();
    for (std::size_t n = 1 + pick(2); n != 0; --n) addresses.push_back("10.0." + std::to_string(pick(256)) + "." + std::to_string(pick(256)));
    host["addresses"] = addresses;
    ordered agents = ordered::array();
    for (std::size_t n = 1 + pick(2); n != 0; --n)
        agents.push_back({{"kind", pick(2) == 0 ? "telegraf" : "vector"}, {"version", "1.30." + std::to_string(pick(4))}, {"status", "ok"}});
    host["agents"] = agents;
    // cpus is a power of two from 1 to 32 and gib a multiple of 50 from 0 to 350. Neither has a
    // column in the hosts table, so the nested object has to be skipped there and kept in JSON.
    host["hardware"] = {{"cpus", 1 << pick(6)}, {"disk", {{"gib", 50 * pick(8)}, {"ssd", pick(2) == 0}}}};
    // Each part keeps its width: hours 10 to 19, minutes 10 to 59, seconds 00 to 09 and six digits
    // of fraction. The time thus has the usual form and can be cut to seconds.
    host["last_seen_at"] = "2026-03-01T1" + std::to_string(pick(10)) + ":" + std::to_string(10 + pick(50)) + ":0" +
                           std::to_string(pick(10)) + "." + std::to_string(100000 + pick(900000)) + "Z";
    ordered labels;
    labels["env"] = pick(3) == 0 ? "prod" : "staging";
    labels["zone"] = "eu-" + std::to_string(pick(4));
    if (pick(2) == 0) labels["canary"] = "true";
    labels["team"] = teams[pick(teams.size())];
    // About one host in five has a gpu label, as a text or as a list holding a null, so a label's
    // value is not always a text.
    if (pick(5) == 0) labels["gpu"] = pick(2) == 0 ? ordered("a100") : ordered::array({"l4", nullptr});
    if (pick(40) == 0) labels["display_name"] = "shown";
    host["labels"] = labels;
    // Three draws of sixty break the usual shape: labels as a text, a numeric name, or an object
    // under env with its keys out of order. Coming last, they overwrite what was set above.
    switch (pick(60)) {
        case 0: host["labels"] = "none"; break;
        case 1: host["name"] = 7; break;
        case 2: host["labels"]["env"] = {{"b", 1}, {"a", nullptr}}; break;
        default: break;
    }
    return host;
}

// Pages of varied hosts, read as `hosts` and `-o json hosts` read them, print
// what the combined reply prints; a member named twice, here and there.
TEST_F(Fleet, PagedListsOfVariedHostsPrintAsTheCombinedReply) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::string> pages;
        for (int p = 0; p < 3; ++p) {
            std::string page = "{\"items\":[";
            for (int i = 0; i < 40; ++i) {
                if (i != 0) page += ',';
                std::string item = varied_fleet_host(random).dump();
                // Position 1 is just behind the opening brace, and the comma fits because "id"
                // always follows. A host that has a kind now names it twice, and the later value
                // counts; one without a kind gets "first".
                if (random() % 50 == 0) item.insert(1, "\"kind\":\"first\",");
                // The text searched for is ten characters long, so at + 10 lies behind its brace,
                // in front of "env". The extra "zone" thus comes ahead of the real one. Hosts
                // whose labels are a text are not found here and stay as they are.
                if (const std::size_t at = item.find("\"labels\":{"); at != std::string::npos && random() % 20 == 0)
                    item.insert(at + 10, "\"zone\":\"first\",");
                page += item;
            }
            // The pages give "c1", "c2" and then null, which ends the list. The parentheses keep
            // the choice apart from the "+" joins.
            page += "],\"next_cursor\":" + (p < 2 ? "\"c" + std::to_string(p + 1) + "\"" : std::string("null")) + "}";
            pages.push_back(page);
        }
        // Registered anew for each seed, since the handler refers to this round's `pages`, which
        // are gone when the round ends.
        routes.on(Method::Get, "/api/v1/hosts", [&pages](const cv_test::Call& call) {
            const std::string cursor = call.param("cursor");
            return cv_test::reply(200, pages[cursor.empty() ? 0 : std::stoul(cursor.substr(1))]);
        });
        api::ApiClient client(routes.transport());
        const json combined = cv_test::combined_pages(client, "/api/v1/hosts");
        for (bool json_mode : {false, true}) {
            out.clear();
            std::vector<std::string> args{"hosts"};
            if (json_mode) args.insert(args.begin(), {"-o", "json"});
            run(args);
            const std::string paged = out.str();
            out.clear();
            render::hosts_table(env(json_mode).streams(), combined);
            // Compared as a plain condition, so a failure prints the seed and the mode instead of
            // two tables of 120 hosts.
            ASSERT_TRUE(paged == out.str()) << "seed " << seed << (json_mode ? " -o json" : "");
        }
    }
}

// Random lists, a few pages each, whose items change shape, name members
// twice with values of every two kinds and nest later items deeper: printed
// page by page, as a table and as JSON, they read as the views of the
// combined reply.
TEST_F(Fleet, RandomPagedListsPrintAsTheCombinedReply) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // These member names are ones the two tables read, so the random values land in cells and
        // not just in members that are skipped.
        cv_test::RandomPages random(seed,
                                    {"applied", "desired", "host_name", "kind", "labels", "name", "owner",
                                     "quarantined", "sync", "sync_reason"},
                                    {"display_name", "env", "revision", "zone"});
        // A braced list is evaluated from left to right, so the pages are drawn in order, 0 to 2.
        // The last page gets an empty cursor because nothing follows it.
        const std::vector<std::string> pages{random.page(12, "c1"), random.page(12, "c2"), random.page(12, "")};
        for (const std::string path : {"/api/v1/hosts", "/api/v1/agents"}) {
            ASSERT_TRUE(paged_as_combined(pages, path))
                << "seed " << seed << "\n" << pages[0] << "\n" << pages[1] << "\n" << pages[2];
        }
    }
}

// Pages whose own members are as varied as items (every kind, on either
// side of "items" and "next_cursor", named twice, "items" and
// "next_cursor" named more than once) print page by page, as a table and
// as JSON, as the views of the combined reply; one reply holding a list
// prints in JSON as the page read whole, its own cursor and all.
TEST_F(Fleet, PagesOfVariedOwnMembersPrintAsTheCombinedReply) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        cv_test::RandomPages random(seed, {"desired", "host_name", "kind", "labels", "name", "owner", "sync"},
                                    {"display_name", "env", "revision"});
        const std::vector<std::string> pages{random.rest_page(5, "c1"), random.rest_page(5, "c2"),
                                             random.rest_page(5, "")};
        for (const std::string path : {"/api/v1/hosts", "/api/v1/agents"}) {
            ASSERT_TRUE(paged_as_combined(pages, path))
                << "seed " << seed << "\n" << pages[0] << "\n" << pages[1] << "\n" << pages[2];
        }
        // Takes the pages in turn: seed 1 gives page 1, seed 2 page 2 and seed 3 page 0.
        const std::string& reply = pages[seed % 3];
        routes.on(Method::Get, "/api/v1/secrets", [&reply](const cv_test::Call&) { return cv_test::reply(200, reply); });
        out.clear();
        run({"-o", "json", "secret", "list"});
        // The expected text is the one reply parsed whole. Its cursor is neither followed nor set
        // to null, unlike in the paged lists.
        ASSERT_EQ(out.str(), output::pretty_json(api::parse_body(reply)) + "\n") << "seed " << seed;
    }
}

// A page that is no list page fails the list, first page or later, read as
// a table, as JSON or whole, naming the page: never a short or empty list.
TEST_F(Fleet, ABrokenPageFailsTheList) {
    const std::string page2 = "https://api.test/api/v1/hosts?limit=1000&cursor=c1";
    const std::string broken = ": the reply is not a JSON object holding the list's \"items\"; check the server URL "
                               "and any proxy on the way";
    // The first three break the first page, the others the second. Some are JSON of the wrong
    // shape: an object for the items, null, a bare array, or "items" named twice, where the last
    // one, a text, counts. The rest do not parse: HTML, an empty body, a text cut off, a lone byte
    // 0xff, and ED A0 80, an encoded surrogate, which UTF-8 does not allow.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{R"({"items":{}})"}, "https://api.test/api/v1/hosts?limit=1000"},
        {{"null"}, "https://api.test/api/v1/hosts?limit=1000"},
        {{"<html>proxy error</html>"}, "https://api.test/api/v1/hosts?limit=1000"},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", "<html>proxy error</html>"}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", ""}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", "[{\"name\":\"b\"}]"}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", R"({"items":[{"name":"late"}],"items":"none"})"}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", R"({"items":[{"name":"broken"}],)"}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", "{\"items\":[{\"name\":\"b\xff\"}]}"}, page2},
        {{R"({"items":[{"name":"a"}],"next_cursor":"c1"})", "{\"items\":[{\"name\":\"\xed\xa0\x80\"}]}"}, page2},
    };
    for (const auto& [pages, url] : cases) {
        routes.on(Method::Get, "/api/v1/hosts", [&pages](const cv_test::Call& call) {
            const std::string cursor = call.param("cursor");
            return cv_test::reply(200, pages[cursor.empty() ? 0 : std::stoul(cursor.substr(1))]);
        });
        api::ApiClient client(routes.transport());
        // Reading the list whole has to fail with the same words as printing it page by page
        // below.
        EXPECT_EQ(cv_test::error_of([&] { cv_test::combined_pages(client, "/api/v1/hosts"); }), "GET " + url + broken)
            << pages.back();
        for (bool json_mode : {false, true}) {
            out.clear();
            std::vector<std::string> args{"hosts"};
            if (json_mode) args.insert(args.begin(), {"-o", "json"});
            EXPECT_EQ(cv_test::error_of([&] { run(args); }), "GET " + url + broken) << pages.back();
            // Even where the first page was good, none of its rows may have reached the output by
            // the time the second fails.
            EXPECT_EQ(out.str(), "");
        }
    }
}

// A page without "items", or with null ones, adds no items: the lists
// print their header, or the page with "items" empty.
TEST_F(Fleet, APageWithoutItemsIsAListWithout) {
    // One body has null items, the other has neither items nor a cursor; both end the list after a
    // single page.
    for (const std::string body : {R"({"items":null,"next_cursor":null})", R"({"total":0})"}) {
        for (const std::string path : {"/api/v1/hosts", "/api/v1/agents"}) {
            routes.on(Method::Get, path, [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
            const bool hosts = path == "/api/v1/hosts";
            out.clear();
            EXPECT_EQ(run({hosts ? "hosts" : "agents"}), 0) << body;
            EXPECT_EQ(out.str(), hosts ? "NAME  KIND  OWNER  LAST SEEN  LABELS\n"
                                       : "HOST  KIND  VERSION  HEALTH  SYNC  DESIRED  APPLIED  FLAGS\n")
                << body;
            out.clear();
            EXPECT_EQ(run({"-o", "json", hosts ? "hosts" : "agents"}), 0) << body;
            // JSON output has "items" and "next_cursor" in any case: {"total":0} comes out with an
            // empty array and a null cursor added and its total kept.
            json expected = json::parse(body);
            expected["items"] = json::array();
            expected["next_cursor"] = nullptr;
            EXPECT_EQ(json::parse(out.str()), expected) << body;
        }
    }
}

// ------------------------------------------------------------------ views

TEST(AgentRowViews, RevisionCell) {
    // The hash is cut to 12 characters, counted as characters and not as bytes: of 15 é, 12 stay,
    // which are 24 bytes. A revision without a hash gets "-" after it, while an empty hash leaves
    // just the space. A revision that is no integer, or is above the signed 64-bit range, is
    // treated as missing.
    const std::vector<std::pair<json, std::string>> cases{
        {{{"revision", 42}, {"hash", "3f9a1c0b7d2e55aa"}}, "r42 3f9a1c0b7d2e"},
        {{{"revision", 7}}, "r7 -"},
        {{{"hash", "0123456789abcdef"}}, "0123456789ab"},
        {{{"revision", -3}, {"hash", ""}}, "r-3 "},
        {{{"revision", 1.5}}, "-"},
        {{{"revision", UINT64_MAX}}, "-"},
        {{{"revision", 1}, {"hash", "ééééééééééééééé"}}, "r1 éééééééééééé"},
        {nullptr, "-"},
    };
    for (const auto& [reference, text] : cases) EXPECT_EQ(render::revision_cell(reference), text) << reference;
}

TEST(AgentRowViews, AgentRowsOfNoArrayIsTheHeader) {
    EXPECT_EQ(render::agent_rows(json::object()), "HOST  KIND  VERSION  HEALTH  SYNC  DESIRED  APPLIED  FLAGS\n");
}

TEST(AgentRowViews, AgentDetail) {
    // The sample tells absent, null and false apart: `applied` is missing and `served` is null,
    // both printed as "-", while a false "quarantined" prints "no" and the missing
    // pending_approval prints "-".
    const json agent = json::parse(R"({
      "host_name": "web-1", "kind": "telegraf", "version": "1.30.1", "id": "ag-7", "external_id": "x-1",
      "health": "degraded", "health_message": "disk full", "sync": "stale", "sync_reason": "agent offline",
      "desired": {"revision": 42, "hash": "3f9a1c0b7d2e9999"}, "served": null, "assurance": "mtls",
      "identity_subject": "CN=web-1", "quarantined": false, "last_seen_at": "2024-05-01T10:20:30.123456Z",
      "last_source_ip": "10.0.0.1", "pin_id": null, "flags": []
    })");
    // Missing values still get one of these sixteen rows. The null pin_id, the absent rollout_id
    // and the empty flags get no row at all.
    const std::string sixteen =
        "host:             web-1\n"
        "kind:             telegraf\n"
        "version:          1.30.1\n"
        "id:               ag-7\n"
        "external id:      x-1\n"
        "health:           degraded: disk full\n"
        "sync:             stale (agent offline)\n"
        "desired:          r42 3f9a1c0b7d2e\n"
        "served:           -\n"
        "applied:          -\n"
        "assurance:        mtls\n"
        "identity:         CN=web-1\n"
        "pending approval: -\n"
        "quarantined:      no\n"
        "last seen:        2024-05-01T10:20:30Z\n"
        "source ip:        10.0.0.1\n";
    EXPECT_EQ(render::agent_detail(agent), sixteen);

    json more = agent;
    more["quarantined"] = true;
    more["quarantine_reason"] = "leak";
    more["pending_approval"] = true;
    more["pin_id"] = "pin-1";
    more["rollout_id"] = 5;
    // Two strings in braces become an array, since just a list of name and value pairs makes an
    // object; the view joins them with a comma.
    more["flags"] = {"a", "b"};
    const std::string text = render::agent_detail(more);
    EXPECT_NE(text.find("pending approval: yes\nquarantined:      yes: leak\n"), std::string::npos) << text;
    // The optional rows come after the fixed ones, in this order, and ends_with also checks that
    // nothing follows them.
    EXPECT_TRUE(text.ends_with("source ip:        10.0.0.1\npin:              pin-1\n"
                               "rollout:          5\nflags:            a,b\n"))
        << text;
}

}  // namespace
}  // namespace va_deveziru
