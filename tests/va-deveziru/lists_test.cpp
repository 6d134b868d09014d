// The lists printed as their replies are read, one page or one reply at a
// time, building only what their rows show: each prints what the views of
// the replies built whole print.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/record_views.hpp"
#include "../support/combined_pages.hpp"
#include "../support/random_pages.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/admin.hpp"
#include "va-deveziru/views/changeset.hpp"
#include "va-deveziru/views/connection.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/fleet_agent.hpp"
#include "va-deveziru/views/journey.hpp"
#include "va-deveziru/views/paged.hpp"
#include "va-deveziru/views/rollout.hpp"
#include "va-deveziru/views/secret.hpp"
#include "va-deveziru/views/targets.hpp"
#include "va-deveziru/views/tools.hpp"
#include "va-deveziru/views/workcopy.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

// Item members and the members of objects in them that the columns below
// point at, one an index, one a name a pointer escapes.
const std::vector<std::string> item_names{"name", "kind", "labels", "owner", "last_seen_at", "0", "la/bels"};
const std::vector<std::string> nested_names{"env", "zone", "display_name", "revision", "seen_at", "0"};

// Member names, pointers into a member (times among them), deeper ones,
// and pointers that may index a list or name a member with an escape.
constexpr std::array<output::Column, 14> column_pool{{
    {"NAME", "name"},
    {"KIND", "kind"},
    {"LABELS", "labels"},
    {"SEEN", "last_seen_at"},
    {"ENV", "/labels/env"},
    {"ZONE", "/labels/zone"},
    {"SHOWN", "/labels/display_name"},
    {"REV", "/owner/revision"},
    {"OWNER SEEN", "/owner/seen_at"},
    {"DEEP", "/owner/env/zone"},
    {"FIRST", "/labels/0"},
    {"ITEM", "/0/env"},
    {"ESCAPED", "/la~1bels/env"},
    {"BARE", "/owner"},
}};

class ListsRead : public testing::FleetFixture, public ::testing::Test {
protected:
    // Serves `pages` at `path`, the cursor "cN" asking for page N.
    void serve_pages(const std::string& path, const std::vector<std::string>& pages) {
        routes.on(Method::Get, path, [pages](const cv_test::Call& call) {
            const std::string cursor = call.param("cursor");
            return cv_test::reply(200, pages[cursor.empty() ? 0 : std::stoul(cursor.substr(1))]);
        });
    }

    // What `list` prints of `pages` read in turn.
    std::string printed(render::PagedList list, const std::vector<std::string>& pages, render::Pages mode) {
        out.clear();
        for (const std::string& page : pages) list.add(page);
        list.finish(mode);
        return out.str();
    }
};

// Random columns over random pages (items of changing shapes, members named
// twice with values of every two kinds, nesting), read page by page and as
// one reply: the table is `items_table` over the items of the reply built
// whole, the JSON that reply.
TEST_F(ListsRead, ColumnListsPrintAsTheTableOfTheReplyBuiltWhole) {
    for (unsigned seed = 1; seed <= 80; ++seed) {
        std::mt19937 pick(seed);
        std::vector<output::Column> columns;
        for (std::size_t n = 1 + pick() % 6; n != 0; --n) columns.push_back(column_pool[pick() % column_pool.size()]);
        // Now and then a list of no pointer but plain members, read as
        // cells alone.
        if (seed % 5 == 0) columns = {column_pool[0], column_pool[2], column_pool[3]};
        cv_test::RandomPages random(seed, item_names, nested_names);
        const std::vector<std::string> pages{random.page(10, "c1"), random.page(10, "c2"), random.page(10, "")};
        serve_pages("/list", pages);
        api::ApiClient client(routes.transport());
        const json combined = cv_test::combined_pages(client, "/list");
        std::string keys;
        for (const output::Column& c : columns) keys += std::string(c.key) + " ";
        SCOPED_TRACE("seed " + std::to_string(seed) + ", columns " + keys);

        const json one = api::parse_body(pages[0]);
        for (bool json_mode : {false, true}) {
            const auto streams = env(json_mode).streams();
            out.clear();
            if (json_mode) output::print_json(streams, combined);
            else output::write_out(streams, output::items_table(output::member(combined, "items"), columns));
            const std::string expected = out.str();
            ASSERT_EQ(printed(render::PagedList(streams, columns), pages, render::Pages::all), expected)
                << (json_mode ? "-o json\n" : "") << pages[0] << "\n" << pages[1] << "\n" << pages[2];

            out.clear();
            if (json_mode) output::print_json(streams, one);
            else output::write_out(streams, output::items_table(output::member(one, "items"), columns));
            const std::string expected_one = out.str();
            ASSERT_EQ(printed(render::PagedList(streams, columns), {pages[0]}, render::Pages::one), expected_one)
                << (json_mode ? "-o json\n" : "") << pages[0];
        }
    }
}

// Items whose member is a given text are left out of both outputs, whatever
// else the member holds on other items.
TEST_F(ListsRead, SkippedItemsAreLeftOutOfTableAndJson) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const std::array<output::Column, 3> columns{column_pool[0], column_pool[1], column_pool[4]};
        cv_test::RandomPages random(seed, item_names, nested_names);
        const std::vector<std::string> pages{random.page(12, "c1"), random.page(12, "")};
        serve_pages("/list", pages);
        api::ApiClient client(routes.transport());
        json combined = cv_test::combined_pages(client, "/list");
        json kept = json::array();
        for (json& item : combined["items"]) {
            const json* kind = output::lookup(item, "kind");
            if (kind == nullptr || *kind != "server") kept.push_back(std::move(item));
        }
        combined["items"] = std::move(kept);
        for (bool json_mode : {false, true}) {
            const auto streams = env(json_mode).streams();
            out.clear();
            if (json_mode) output::print_json(streams, combined);
            else output::write_out(streams, output::items_table(combined["items"], columns));
            const std::string expected = out.str();
            ASSERT_EQ(printed(render::PagedList(streams, columns, {"kind", "server"}), pages, render::Pages::all),
                      expected)
                << "seed " << seed << (json_mode ? " -o json\n" : "\n") << pages[0] << "\n" << pages[1];
        }
    }
}

// Each list command, run over random pages of members its rows read (and
// others), prints what its list prints reading every item whole, and in
// JSON mode the reply: all pages together, or the one reply as it came.
TEST_F(ListsRead, ListCommandsPrintWhatTheirItemsReadWholePrint) {
    using Make = std::function<render::PagedList(const output::Streams&)>;
    struct Case {
        std::vector<std::string> args;
        std::string path;
        render::Pages pages;
        Make make;
        std::vector<std::string> names;
        std::vector<std::string> nested;
    };
    const std::vector<std::string> runners{"total", "passed", "failed", "error", "stale", "name", "display_name"};
    const std::vector<Case> cases{
        {{"journey", "list"}, "/api/v1/journeys", render::Pages::all, render::journeys_list,
         {"name", "owner", "interval", "runners", "last_run_at", "id"}, runners},
        {{"journey", "runs", "j"}, "/api/v1/journeys/j/runs", render::Pages::all,
         [](const output::Streams& s) { return render::journey_runs_list(s, false); },
         {"id", "runner", "result", "started_at", "duration_ms", "message"}, {"name", "result"}},
        {{"journey", "runs", "j", "--all"}, "/api/v1/journeys/j/runs", render::Pages::all,
         [](const output::Streams& s) { return render::journey_runs_list(s, true); },
         {"id", "runner", "result", "message"}, {"name"}},
        {{"journey", "explore", "list"}, "/api/v1/explore-sessions", render::Pages::one,
         render::explore_sessions_list, {"id", "runner", "start_url", "expires_at"}, {"name", "id"}},
        {{"changeset", "list"}, "/api/v1/change-sets", render::Pages::all, render::change_sets_list,
         {"number", "state", "approved", "validated", "author", "base_revision", "title", "id"}, {"a", "display_name"}},
        {{"rollout", "list"}, "/api/v1/rollouts", render::Pages::all, render::rollouts_list,
         {"number", "agent_kind", "state", "from_revision", "to_revision", "current_stage", "stages", "created_at"},
         {"name", "display_name"}},
        {{"pin", "list"}, "/api/v1/pins", render::Pages::one, render::pins_list,
         {"id", "revision", "agent_id", "agent_kinds", "selector", "agents", "active_now", "starts_at", "reason"},
         {"matchLabels", "env"}},
        {{"connection", "list"}, "/api/v1/connections", render::Pages::one, render::connections_list,
         {"name", "kind", "label_keys", "enabled", "last_run", "held_run", "last"}, {"state", "id"}},
        {{"connection", "runs", "c"}, "/api/v1/connections/c/runs", render::Pages::one, render::connection_runs_list,
         {"id", "trigger", "state", "effect", "exceeded", "created_at", "hosts"},
         {"hosts_changed", "agents_changed"}},
        {{"placements"}, "/api/v1/placements", render::Pages::one, render::placements_list,
         {"name", "owner", "label", "groups"}, {"hosts", "count", "spread_value"}},
        {{"secret", "list"}, "/api/v1/secrets", render::Pages::one, render::secrets_list,
         {"name", "owner", "current_version", "min_assurance", "referenced_by"}, {"spec_objects", "agents"}},
        {{"log"}, "/api/v1/spec/revisions", render::Pages::one,
         [](const output::Streams& s) { return render::revision_log_list(s, false); },
         {"revision", "created_at", "created_by", "change_set", "change", "message"}, {"a"}},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 15; ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            std::vector<std::string> pages{random.page(10, "c1"), random.page(10, "c2"), random.page(10, "")};
            if (c.pages == render::Pages::one) pages = {random.page(20, seed % 2 == 0 ? "c1" : "")};
            serve_pages(c.path, pages);
            api::ApiClient client(routes.transport());
            const json reply = c.pages == render::Pages::all ? cv_test::combined_pages(client, c.path) : api::parse_body(pages[0]);
            for (bool json_mode : {false, true}) {
                std::vector<std::string> args = c.args;
                if (json_mode) args.insert(args.begin(), {"-o", "json"});
                out.clear();
                ASSERT_EQ(run(args), 0);
                const std::string shown = out.str();
                out.clear();
                if (json_mode) {
                    output::print_json(env(true).streams(), reply);
                } else {
                    render::PagedList whole = c.make(env(false).streams());
                    whole.read_items_whole();
                    for (const std::string& page : pages) whole.add(page);
                    whole.finish(c.pages);
                }
                ASSERT_EQ(shown, out.str()) << c.args[0] << " " << c.args[1] << " seed " << seed
                                            << (json_mode ? " -o json\n" : "\n") << pages[0];
            }
        }
    }
}

// A record printed as JSON as its text is read prints what the record read
// whole prints: objects of changing shapes, members named twice with
// values of every two kinds and out of order, texts and numbers at their
// edges, nesting up to the bound; and what is no record fails as reading
// it whole fails.
TEST_F(ListsRead, RecordsPrintedAsJsonAsTheyAreReadPrintTheRecordReadWhole) {
    std::vector<std::string> bodies{"{}", R"({"b":1,"a":{"d":[],"c":{}},"b":{"x":"\u00e9\n"}})",
                                    R"({"name":"n","name":null,"z":[1,2.5,-0.0,1e300,18446744073709551615]})",
                                    R"({"wide":18446744073709551616,"tiny":4.9e-324})"};
    // Objects nested `depth` deep.
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
        return text + "1" + std::string(depth, '}');
    };
    bodies.push_back(nested(api::max_body_depth));
    for (unsigned seed = 1; seed <= 30; ++seed) {
        cv_test::RandomPages random(seed, item_names, nested_names);
        bodies.push_back(random.page(8, seed % 2 == 0 ? "c1" : ""));
    }
    for (const std::string& body : bodies) {
        routes.on(Method::Get, "/record", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        output::print_json(env(true).streams(), api::parse_body(body));
        const std::string whole = out.str();
        out.clear();
        cmds::print_record_json(env(true), "/record");
        ASSERT_EQ(out.str(), whole) << body.substr(0, 500);
    }
    const std::string unreadable = "GET https://api.test/record: the reply is not ";
    const std::string check = "; check the server URL and any proxy on the way";
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "a JSON object"},
        {"<html>sign in</html>", "a JSON object"},
        {"[1]", "a JSON object"},
        {"\"text\"", "a JSON object"},
        {R"({"a":)", "a JSON object"},
        {nested(api::max_body_depth + 1), "a JSON object"},
        {R"({"x":1})", "a JSON object holding the record's \"name\""},
        {R"({"name":null})", "a JSON object holding the record's \"name\""},
        {R"({"name":"n","name":null})", "a JSON object holding the record's \"name\""},
    };
    for (const auto& [body, what] : refused) {
        routes.on(Method::Get, "/record", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        EXPECT_EQ(cv_test::error_of([&] { cmds::print_record_json(env(true), "/record", "name"); }),
                  unreadable + what + check)
            << body.substr(0, 200);
        EXPECT_EQ(out.str(), "");
        // The same as reading the record whole.
        api::ApiClient client(routes.transport());
        EXPECT_EQ(cv_test::error_of([&] { api::get(client, "/record", "name"); }), unreadable + what + check);
    }
    // A record with its member, whatever it holds, is printed.
    for (const std::string body : {R"({"name":[1,{"a":2}]})", R"({"name":{"b":[]}})", R"({"name":""})"}) {
        routes.on(Method::Get, "/record", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        cmds::print_record_json(env(true), "/record", "name");
        EXPECT_EQ(out.str(), json::parse(body).dump(2) + "\n");
    }
}

// Each record command, run over random records of members its view reads
// (and others), prints what its view prints of the record read whole, and
// fails alike where that fails.
TEST_F(ListsRead, RecordCommandsPrintWhatTheirViewsOfTheWholeRecordPrint) {
    using View = void (*)(const output::Streams&, const json&);
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
        View view;
        std::vector<std::string> names;
        std::vector<std::string> nested;
    };
    const std::vector<Case> cases{
        {{"secret", "show", "s"}, "/api/v1/secrets/s", "name", cv_test::whole_record_view<render::secret_view>,
         {"name", "owner", "description", "grant", "current_version", "referenced_by", "versions", "x"},
         {"spec_objects", "agents", "version", "state", "display_name"}},
        {{"journey", "show", "j"}, "/api/v1/journeys/j", "name", cv_test::whole_record_view<render::journey_view>,
         {"name", "owner", "interval", "selector", "runners", "last_run_at", "unplaced_reason", "runner_states"},
         {"runner", "result", "stale", "display_name"}},
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number", render::rollout_show,
         {"number", "agent_kind", "state", "halt_reason", "to_revision", "change_sets", "created_at", "stages"},
         {"name", "idx", "guardrails", "value", "ok", "bake_time", "agents_total"}},
        {{"connection", "show", "c"}, "/api/v1/connections/c", "", render::connection_detail,
         {"name", "kind", "config", "credential_set", "label_keys", "held_run", "last_run"},
         {"id", "state", "effect", "display_name"}},
        {{"tenant", "show"}, "/api/v1/tenant", "slug", render::tenant_detail,
         {"slug", "display_name", "state", "usage", "limits", "x"}, {"hosts", "agents", "display_name"}},
        {{"targets", "show", "t"}, "/api/v1/targets/t", "",
         [](const output::Streams& s, const json& reply) { render::target_set_detail(s, reply, false); },
         {"name", "owner", "version", "total", "held_run", "targets", "count"}, {"version", "id", "key", "attrs", "a"}},
        {{"targets", "show", "t", "--version", "3"}, "/api/v1/targets/t/versions/3", "",
         [](const output::Streams& s, const json& reply) { render::target_set_detail(s, reply, true); },
         {"version", "count", "created_at", "targets"}, {"key", "attrs", "a"}},
        {{"agents", "summary", "--by", "health"}, "/api/v1/agents/summary?group_by=health", "",
         [](const output::Streams& s, const json& reply) { render::agents_summary(s, reply, {"health"}); },
         {"groups", "total"}, {"key", "count", "health"}},
        {{"agent", "show", "web-1"}, "/api/v1/agents/ag-7", "", render::agent_show,
         {"host_name", "health", "health_message", "sync", "sync_reason", "desired", "quarantined", "pin_id", "flags"},
         {"revision", "hash", "display_name"}},
        {{"agent", "config", "web-1"}, "/api/v1/agents/ag-7/config?which=desired", "", render::agent_config,
         {"content", "which"}, {"a"}},
        {{"agent", "pipeline", "web-1"}, "/api/v1/agents/ag-7/pipeline?which=applied&measure=received&minutes=15", "",
         render::agent_pipeline, {"artifact_hash", "latest_sample_at", "topology"}, {"components", "edges", "id"}},
        {{"targets", "diff", "t", "2"}, "/api/v1/targets/t/versions/2/diff", "", render::target_set_diff,
         {"against", "version", "added", "changed"}, {"key", "attrs", "before", "after"}},
        {{"catalog", "show", "telegraf", "inputs.cpu", "--version", "1.30"}, "/api/v1/catalog/telegraf/1.30/plugins/inputs/cpu", "",
         [](const output::Streams& s, const json& reply) { render::plugin_detail(s, reply, AgentKind::Telegraf, "1.30"); },
         {"section", "plugin", "description", "schema", "sample"}, {"properties", "type", "display_name"}},
        {{"team", "show", "00000000-0000-0000-0000-000000000001"}, "/api/v1/teams/00000000-0000-0000-0000-000000000001",
         "", cv_test::whole_record_view<render::team_view>, {"slug", "display_name", "source", "id", "members"}, {"subject", "email", "id"}},
    };
    // The host whose agent the agent commands show.
    serve(Method::Get, "/api/v1/hosts/web-1", {{"agents", {{{"id", "ag-7"}, {"kind", "telegraf"}}}}});
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            std::string body = random.record();
            // Mostly with the member it cannot be without.
            if (!c.needs.empty() && seed % 4 != 0 && body.starts_with("{"))
                body.insert(1, "\"" + c.needs + "\":\"n\"" + (body.size() > 2 ? "," : ""));
            // Served whatever the query.
            routes.on(Method::Get, c.path.substr(0, c.path.find('?')),
                      [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
            api::ApiClient client(routes.transport());
            std::string expected;
            std::string expected_error;
            try {
                const json record = api::get(client, c.path, c.needs);
                out.clear();
                c.view(env(false).streams(), record);
                expected = out.str();
            } catch (const cv_core::Error& e) {
                expected_error = e.full_text();
            }
            out.clear();
            if (expected_error.empty()) {
                ASSERT_EQ(run(c.args), 0) << body;
                ASSERT_EQ(out.str(), expected) << c.args[0] << " seed " << seed << "\n" << body.substr(0, 600);
            } else {
                ASSERT_EQ(error(c.args), expected_error) << body.substr(0, 600);
            }
        }
    }
}

// The list a record view ends with, read element by element: the elements
// as varied as a list page's items (shapes that change, members named
// twice, elements that are no object), beside the record's own members,
// which may name the list again.
TEST_F(ListsRead, RecordListsPrintAsTheListsOfTheRecordsBuiltWhole) {
    using View = void (*)(const output::Streams&, const json&);
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
        std::string list;
        View view;
        std::vector<std::string> record_names;
        std::vector<std::string> element_names;
    };
    const std::vector<Case> cases{
        {{"secret", "show", "s"}, "/api/v1/secrets/s", "name", "versions", cv_test::whole_record_view<render::secret_view>,
         {"name", "owner", "versions"}, {"version", "state", "created_by", "created_at", "comment"}},
        {{"journey", "show", "j"}, "/api/v1/journeys/j", "name", "runner_states", cv_test::whole_record_view<render::journey_view>,
         {"name", "runner_states", "unplaced_reason"}, {"runner", "result", "stale", "started_at", "message"}},
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number", "stages", render::rollout_show,
         {"number", "state", "stages"},
         {"idx", "name", "state", "agents_applied", "agents_total", "bake_time", "guardrails"}},
        {{"team", "show", "00000000-0000-0000-0000-000000000001"}, "/api/v1/teams/00000000-0000-0000-0000-000000000001",
         "", "members", cv_test::whole_record_view<render::team_view>, {"slug", "members"}, {"display_name", "subject", "email", "id"}},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            cv_test::RandomPages elements(seed, c.element_names, {"name", "value", "ok", "display_name"});
            std::string body = elements.page(1 + seed % 12, "");
            body.replace(body.find(R"("items":)"), 8, "\"" + c.list + "\":");
            cv_test::RandomPages record(seed, c.record_names, {"display_name"});
            if (const std::string head = record.record(); head.starts_with("{") && head.size() > 2)
                body = head.substr(0, head.size() - 1) + "," + body.substr(1);
            if (!c.needs.empty() && seed % 5 != 0) body.insert(1, "\"" + c.needs + "\":\"n\",");
            routes.on(Method::Get, c.path, [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
            api::ApiClient client(routes.transport());
            std::string expected;
            std::string expected_error;
            try {
                const json whole = api::get(client, c.path, c.needs);
                out.clear();
                c.view(env(false).streams(), whole);
                expected = out.str();
            } catch (const cv_core::Error& e) {
                expected_error = e.full_text();
            }
            out.clear();
            if (expected_error.empty()) {
                ASSERT_EQ(run(c.args), 0) << body;
                ASSERT_EQ(out.str(), expected) << c.args[0] << " seed " << seed << "\n" << body.substr(0, 600);
            } else {
                ASSERT_EQ(error(c.args), expected_error) << body.substr(0, 600);
            }
        }
    }
}

// A reply without items, or with null ones, is a list without items: the
// table is its header, the JSON the reply as it came.
TEST_F(ListsRead, AReplyWithoutItemsIsAListWithout) {
    for (const std::string body : {R"({"items":null,"next_cursor":"c1"})", R"({"total":0})", "{}"}) {
        routes.on(Method::Get, "/api/v1/secrets", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        EXPECT_EQ(run({"secret", "list"}), 0);
        EXPECT_EQ(out.str(), "NAME  OWNER  CURRENT  MIN ASSURANCE  SPEC REFS  AGENTS\n") << body;
        out.clear();
        EXPECT_EQ(run({"-o", "json", "secret", "list"}), 0);
        EXPECT_EQ(out.str(), json::parse(body).dump(2) + "\n") << body;
    }
}

// A reply that is no list page fails the command that reads one reply,
// naming its call, and prints nothing.
TEST_F(ListsRead, AReplyThatIsNoListPageFailsNamingTheCall) {
    const std::string broken = ": the reply is not a JSON object holding the list's \"items\"; check the server URL "
                               "and any proxy on the way";
    for (const std::string body : {"<html>sign in</html>", "", R"({"items":{}})", "[1]", R"({"items":[{"name":)"}) {
        routes.on(Method::Get, "/api/v1/secrets", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        for (bool json_mode : {false, true}) {
            std::vector<std::string> args{"secret", "list"};
            if (json_mode) args.insert(args.begin(), {"-o", "json"});
            out.clear();
            EXPECT_EQ(error(args), "GET https://api.test/api/v1/secrets" + broken) << body;
            EXPECT_EQ(out.str(), "") << body;
        }
    }
}

}  // namespace
}  // namespace va_deveziru
