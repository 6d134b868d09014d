// The lists printed as their replies are read, one page or one reply at a
// time, building only what their rows show: each prints what the views of
// the replies built whole print.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/record_views.hpp"
#include "../support/combined_pages.hpp"
#include "../support/random_pages.hpp"
#include "../support/same_text.hpp"
#include "../support/whole_pages.hpp"
#include "../support/whole_replies.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/rollout.hpp"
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

    using View = void (*)(const output::Streams&, const json&);

    // `args` over the one page `page`, served at `path`, print what the
    // list `whole` makes prints of the page's items read whole.
    void expect_page_as_whole(const std::vector<std::string>& args, const std::string& path, const std::string& page,
                              render::PagedList (*whole)(const output::Streams&), render::Pages pages) {
        serve_pages(path, {page});
        out.clear();
        ASSERT_EQ(run(args), 0);
        const std::string shown = out.str();
        out.clear();
        render::PagedList list = whole(env(false).streams());
        cv_test::add_pages_whole(list, {page});
        list.finish(pages);
        EXPECT_TRUE(cv_test::same_text(shown, out.str())) << page.substr(0, 300);
    }

    // `args` run over `body`, served at `path` whatever the query, print
    // what `view` prints of the record `api::get` reads of it, or fail as
    // that fails.
    void expect_view_of_whole(const std::vector<std::string>& args, const std::string& path, const std::string& needs,
                              View view, const std::string& body) {
        routes.on(Method::Get, path.substr(0, path.find('?')),
                  [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        api::ApiClient client(routes.transport());
        std::string expected;
        std::string expected_error;
        try {
            const json record = cv_test::get(client, path, needs);
            out.clear();
            view(env(false).streams(), record);
            expected = out.str();
        } catch (const cv_core::Error& e) {
            expected_error = e.full_text();
        }
        out.clear();
        if (expected_error.empty()) {
            ASSERT_EQ(run(args), 0) << body.substr(0, 600);
            ASSERT_TRUE(cv_test::same_text(out.str(), expected)) << args[0] << "\n" << body.substr(0, 600);
        } else {
            ASSERT_EQ(error(args), expected_error) << body.substr(0, 600);
        }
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

// Puts two items that are lists (`cv_test::list_element`) first among the
// items of `page`.
void insert_list_items(std::string& page, unsigned seed) {
    const std::size_t at = page.find(R"("items":[)") + 9;
    page.insert(at, cv_test::list_element(seed) + "," + cv_test::list_element(seed + 4) + (page[at] == ']' ? "" : ","));
}

// `journey runs` leaves out, in both outputs, the runs whose "result" at
// its last naming is the text "passed", whatever else it holds or the run
// holds (huge members, runs held as their events, deep nesting, runs that
// are lists or scalars), "--all" none: the table is that of the runs read
// whole, the JSON that of the pages read whole, those runs dropped.
TEST_F(ListsRead, JourneyRunsLeaveOutThePassedRunsOfThePagesReadWhole) {
    const std::string path = "/api/v1/journeys/j/runs";
    const std::vector<std::string> names{"id", "runner", "result", "started_at", "duration_ms", "message", "log"};
    const std::string huge = cv_test::huge_value(90000);
    const std::string deep = std::string(60, '[') + R"({"result":"passed"})" + std::string(60, ']');
    const auto run_of = [](std::string_view members) { return "{" + std::string(members) + "}"; };
    const auto page = [](const std::vector<std::string>& runs, std::string_view next, std::string_view around = {}) {
        std::string text = R"({"items":[)";
        for (std::size_t i = 0; i < runs.size(); ++i) text += (i ? "," : "") + runs[i];
        return text + "]" + std::string(around) + R"(,"next_cursor":)" + std::string(next) + "}";
    };
    // Runs of every hostile shape, on pages of their own and over pages.
    std::vector<std::vector<std::string>> hostile{
        {page({run_of(R"("id":"a","result":"passed")"), run_of(R"("id":"b","result":"passed","result":"failed")"),
               run_of(R"("id":"c","result":"failed","result":"passed")"), run_of(R"("result":{"display_name":"passed"})"),
               run_of(R"("result":["passed"])"), run_of(R"("result":"pass\u0065d","message":"\u001b")"),
               run_of(R"("result":"passed ")"), run_of(R"("result":null)"), R"(["passed"])", R"("passed")", "7",
               run_of(R"("result":"passed","log":)" + huge), run_of(R"("log":)" + huge + R"(,"result":"passed")"),
               run_of(R"("result":"failed","log":)" + huge + R"(,"result":"passed")"),
               run_of(R"("result":"passed","log":)" + huge + R"(,"result":"failed")"),
               run_of(R"("log":)" + huge + R"(,"id":"kept")"), run_of(R"("result":"passed","message":)" + deep),
               run_of(R"("message":)" + deep + R"(,"id":"deep")"),
               run_of(R"("result":"passed","m":")" + std::string(70000, 'x') + "\"")},
              "null")},
        // "items" named twice on a page: the last naming counts.
        {page({run_of(R"("result":"failed","id":"gone")"), run_of(R"("result":"passed")")}, "null",
              R"(,"items":[{"result":"passed","id":"p"},{"result":"failed","id":"kept"},{"id":"x","result":"passed"}])")},
        {page({run_of(R"("result":"passed","log":)" + huge), run_of(R"("id":"1")")}, R"("c1")",
              R"(,"items":[{"id":"2","log":)" + huge + R"(},{"result":"passed"}])"),
         page({run_of(R"("result":"passed")"), run_of(R"("id":"3","result":"failed")"), run_of(R"("result":"passed")")}, "null")},
        // Every run left out, and pages of runs as many as a shape holds.
        {page({run_of(R"("result":"passed")"), run_of(R"("result":"passed","id":"x")")}, R"("c1")"),
         page(std::vector<std::string>(600, run_of(R"("id":"r","result":"passed","started_at":"2024-05-01T10:20:30Z")")),
              R"("c2")"),
         page(std::vector<std::string>(300, run_of(R"("id":"r","result":"failed","duration_ms":1.5)")), "null")},
        {page({}, "null", R"(,"items":null)")},
    };
    // The first of them after a byte-order mark.
    hostile.push_back({"\xef\xbb\xbf" + hostile.front().front()});
    const unsigned seeds = 30;
    for (unsigned seed = 1; seed <= seeds + hostile.size(); ++seed) {
        cv_test::RandomPages random(seed, names, {"name", "result", "display_name"});
        std::vector<std::string> pages{random.page(12, "c1"), random.page(12, "c2"), random.page(12, "")};
        // Texts of the random pages that pass, "passed" in every other one.
        for (std::string& text : pages) {
            for (const std::string old : {"\"prod\"", "\"h1\""}) {
                for (std::size_t at = 0; seed % 2 == 0 && (at = text.find(old, at)) != std::string::npos;)
                    text.replace(at, old.size(), "\"passed\"");
            }
        }
        if (seed % 3 == 1) insert_list_items(pages.front(), seed);
        if (seed > seeds) pages = hostile[seed - seeds - 1];
        serve_pages(path, pages);
        api::ApiClient client(routes.transport());
        json left = cv_test::combined_pages(client, path);
        json kept = json::array();
        for (json& item : left["items"]) {
            if (output::member(item, "result") != "passed") kept.push_back(std::move(item));
        }
        left["items"] = std::move(kept);
        const json all = cv_test::combined_pages(client, path);
        for (const bool every : {false, true}) {
            for (const bool json_mode : {false, true}) {
                std::vector<std::string> args{"journey", "runs", "j"};
                if (every) args.push_back("--all");
                if (json_mode) args.insert(args.begin(), {"-o", "json"});
                out.clear();
                ASSERT_EQ(run(args), 0);
                const std::string shown = out.str();
                out.clear();
                const output::Streams streams = env(json_mode).streams();
                if (json_mode) {
                    output::print_json(streams, every ? all : left);
                } else {
                    render::PagedList whole = render::journey_runs_list(streams, every);
                    cv_test::add_pages_whole(whole, pages);
                    whole.finish(render::Pages::all);
                }
                ASSERT_TRUE(cv_test::same_text(shown, out.str()))
                    << "seed " << seed << (every ? " --all" : "") << (json_mode ? " -o json\n" : "\n")
                    << pages[0].substr(0, 600);
            }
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
        // The list as it was, its items read whole, where it is not `make`'s.
        Make whole = {};
        // The members its rows show as their JSON text, written from the
        // page's: huge lists, objects and texts, and odd numbers, in pages
        // of their own.
        std::vector<std::string> texts = {};
    };
    const std::vector<std::string> runners{"total", "passed", "failed", "error", "stale", "name", "display_name"};
    // A selector of many labels and expressions (as a text member it is
    // read member by member), valid or not by its last label.
    const auto big_selector = [](bool valid) {
        std::string text = R"({"matchExpressions":[)";
        for (int i = 0; i < 1500; ++i)
            text += (i ? "," : "") + std::string(R"({"key":"k)") + std::to_string(i) + R"(","operator":"Exists"})";
        text += R"(],"matchLabels":{)";
        for (int i = 0; i < 2500; ++i) text += R"("l)" + std::to_string(i) + R"(":"v\u00e9",)";
        return text + (valid ? R"("z":"a"}})" : R"("Z":"a"},"display_name":"n"})");
    };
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
         {"number", "state", "approved", "validated", "author", "base_revision", "title", "id"}, {"a", "display_name"},
         cv_test::rollout_whole::change_sets_list, {"number", "base_revision"}},
        {{"rollout", "list"}, "/api/v1/rollouts", render::Pages::all, render::rollouts_list,
         {"number", "agent_kind", "state", "from_revision", "to_revision", "current_stage", "stages", "created_at"},
         {"name", "display_name"}, cv_test::rollout_whole::rollouts_list,
         {"number", "from_revision", "to_revision", "stages"}},
        {{"pin", "list"}, "/api/v1/pins", render::Pages::one, render::pins_list,
         {"id", "revision", "agent_id", "agent_kinds", "selector", "agents", "active_now", "starts_at", "reason"},
         {"matchLabels", "env"}, cv_test::rollout_whole::pins_list, {"revision", "selector", "agent_id"}},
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
         {"revision", "created_at", "created_by", "change_set", "change", "message"}, {"a"},
         [](const output::Streams& s) { return cv_test::rollout_whole::revision_log_list(s, false); }, {"revision"}},
        {{"log", "a.yaml"}, "/api/v1/spec/history", render::Pages::one,
         [](const output::Streams& s) { return render::revision_log_list(s, true); },
         {"revision", "created_at", "created_by", "change_set", "change", "message"}, {"a"},
         [](const output::Streams& s) { return cv_test::rollout_whole::revision_log_list(s, true); }, {"revision"}},
    };
    // Values a member shown as its JSON text holds in the pages of its own:
    // long lists, objects and texts, escapes, C1 controls, DEL, numbers of
    // every form, nothing.
    const std::vector<std::string> odd_texts{
        cv_test::huge_value(90000), cv_test::huge_value(70000, true), R"([1,{"a":"\u0085","a":[]}])",
        R"({"b":1,"a":"\u007f\n"})", "[]", "{}", R"("a\u009b\r\nb")", "1.5e300", "18446744073709551616", "-0.0",
        "null", "\"" + std::string(70000, 'x') + "\\u0085\"", "-1180591620717411434497", "4.9e-324", "-1e-400",
        "[1" + std::string(300, '0') + ",2.5e-310]",
        // Selectors, and lists of stages.
        R"({"matchLabels":{"env":"prod","a\u0062":"x"},"matchExpressions":[{"key":"k","operator":"In","values":["a"]}]})",
        R"({"matchLabels":{},"matchExpressions":[]})", R"({"matchLabels":{"env":"a","env":7}})",
        R"([{"name":"a"},{"name":"b\u001b","name":"c"},3,{"idx":1}])", big_selector(false), big_selector(true)};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 15 + (c.texts.empty() ? 0 : 4); ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            std::vector<std::string> pages{random.page(10, "c1"), random.page(10, "c2"), random.page(10, "")};
            if (c.pages == render::Pages::one) pages = {random.page(20, seed % 2 == 0 ? "c1" : "")};
            // A reply may open with a byte-order mark.
            if (seed % 4 == 1) pages[0].insert(0, "\xef\xbb\xbf");
            if (seed > 15) {
                // Items holding the odd values in turn, a member named twice
                // (the last naming counts), items that are no object.
                std::string page = R"({"items":[)";
                for (std::size_t i = 0; i < odd_texts.size(); ++i) {
                    page += i == 0 ? "{" : ",{";
                    for (std::size_t t = 0; t < c.texts.size(); ++t) {
                        const std::string& name = c.texts[(t + seed) % c.texts.size()];
                        if (t != 0) page += ",";
                        if ((i + seed) % 3 == 0) page += "\"" + name + "\":" + odd_texts[(i + 5) % odd_texts.size()] + ",";
                        page += "\"" + name + "\":" + odd_texts[(i + t + seed) % odd_texts.size()];
                    }
                    page += R"(,"state":"s","created_at":"2024-05-01T10:20:30.5Z"},7)";
                }
                page += R"(],"next_cursor":)";
                pages = {page + (c.pages == render::Pages::all ? R"("c1"})" : "null}")};
                if (c.pages == render::Pages::all) pages.push_back(random.page(5, ""));
            }
            // Now and then items that are lists, first on the first page.
            if (seed % 3 == 1) insert_list_items(pages.front(), seed);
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
                    render::PagedList whole = (c.whole ? c.whole : c.make)(env(false).streams());
                    cv_test::add_pages_whole(whole, pages);
                    whole.finish(c.pages);
                }
                ASSERT_TRUE(cv_test::same_text(shown, out.str()))
                    << c.args[0] << " " << c.args.back() << " seed " << seed << (json_mode ? " -o json\n" : "\n")
                    << pages[0].substr(0, 600);
            }
        }
    }
}

// The selectors of pins (valid or not, small or read member by member,
// lists, labels or expressions named twice, a display name) print as those
// of the pins read whole.
TEST_F(ListsRead, PinSelectorsPrintAsThoseOfThePinsReadWhole) {
    const auto big = [](std::string_view labels_tail, std::string_view tail) {
        std::string text = R"({"matchExpressions":[)";
        for (int i = 0; i < 1500; ++i)
            text += (i ? "," : "") + std::string(R"({"key":"k)") + std::to_string(i) + R"(","operator":"Exists"})";
        text += R"(],"matchLabels":{)";
        for (int i = 0; i < 2500; ++i) text += R"("l)" + std::to_string(i) + R"(":"v\u00e9",)";
        return text + std::string(labels_tail) + "}" + std::string(tail) + "}";
    };
    const std::vector<std::string> selectors{
        big(R"("z":"a")", ""), big(R"("Z":"a")", ""), big(R"("z":"a")", R"(,"display_name":"n\u001b")"),
        big(R"("z":1)", ""), big(R"("z":"a")", R"(,"other":[1,{"a":2}])"), big(R"("z":"a")", R"(,"matchLabels":[])"),
        big(R"("z":"a")", R"(,"matchExpressions":[{"key":"k"}])"), big(R"("z":"a")", R"(,"display_name":7)"),
        "{" + std::string(70000, ' ') + "}", R"({"matchLabels":{},"matchExpressions":[])" + std::string(70000, ' ') + "}",
        R"({"matchLabels":{"env":"prod"}})", R"({"matchLabels":{"env":"a","env":7}})", R"({"display_name":"d"})",
        R"({"matchLabels":{"env":"a\u0085\u009b\u007f\t\u00e9"}})", R"({"matchLabels":{"env":"a\u001b\nb"}})",
        cv_test::huge_value(90000), cv_test::huge_value(70000, true), R"([[],{},[1,[2]],{"display_name":"x"},"\u001b"])",
        "[]", "{}", "null", R"("t\u0085")", "18446744073709551616"};
    // A page of its own for each: one only nlohmann-json reads is read
    // whole.
    for (std::size_t i = 0; i <= selectors.size(); ++i) {
        std::string page = R"({"items":[)";
        for (std::size_t k = 0; i < selectors.size() && k < 2; ++k)
            page += (k ? "," : "") + std::string(R"({"id":"p","agent_kinds":)") +
                    (k ? R"(["telegraf","a\u001b\n"])" : R"("\u0085")") + R"(,"selector":)" + selectors[i] + "}";
        if (i == selectors.size()) {
            page += R"({"agent_id":[1],"selector":{"matchLabels":{"a":"b"}}},{"selector":{"a":1},"selector":{}},)";
            page += R"({"agent_id":"a\u001b\n","selector":[1]})";
        }
        page += R"(],"next_cursor":null})";
        expect_page_as_whole({"pin", "list"}, "/api/v1/pins", page, cv_test::rollout_whole::pins_list,
                             render::Pages::one);
    }
}

// Expressions of pins' selectors too long to be built whole (values past a
// part of 8,192, a value that does not read in a later part, operators that
// take one value or none, fields unknown or named twice, values that are
// no list) print as those of the pins read whole.
TEST_F(ListsRead, LongSelectorExpressionsPrintAsThoseOfThePinsReadWhole) {
    // A list of `n` texts, the one at `at` replaced by `odd`.
    const auto values = [](int n, int at = -1, std::string_view odd = "") {
        std::string text = "[";
        for (int i = 0; i < n; ++i) {
            if (i) text += ',';
            text += i == at ? std::string(odd) : R"("v)" + std::to_string(i) + "\"";
        }
        return text + "]";
    };
    const auto in = [&](const std::string& list) { return R"({"key":"k","operator":"In","values":)" + list + "}"; };
    const std::vector<std::string> expressions{
        in(values(10000)), in(values(10000, 9000, "7")), in(values(10000, 9000, "1.5")), in(values(10000, 3, "[]")),
        in(values(10000, 9999, "{}")), in(values(10000, 8192, "null")), in(values(8192)), in(values(8193)),
        in(values(16384)), in(values(10000, 0, R"("\u00e9\u001b")")),
        R"({"key":"k","operator":"Glob","values":)" + values(10000, 8500, R"("a[")") + "}",
        R"({"key":"k","operator":"Gt","values":)" + values(10000) + "}",
        R"({"key":"k","operator":"Exists","values":)" + values(10000) + "}",
        R"({"key":"k","operator":"In","values":[)" + std::string(70000, ' ') + "]}",
        R"({"key":"k","operator":"In","x":1,"values":)" + values(10000) + "}",
        R"({"key":"K","operator":"In","values":)" + values(10000) + "}",
        R"({"key":[1],"operator":"In","values":)" + values(10000) + "}",
        R"({"key":"k","values":)" + values(10000) + "}",
        R"({"key":"k","operator":"In","values":)" + values(10000, 5, "1.5") + R"(,"values":["a"]})",
        R"({"key":"k","operator":"In","values":["a"],"values":)" + values(10000, 5, "1.5") + "}",
        R"({"key":"k","operator":"In","values":")" + std::string(70000, 'a') + "\"}",
        "[" + values(10000) + "]", "{" + std::string(70000, ' ') + "}",
        in(values(10000)) + R"(,{"key":"k","operator":"In","values":[]})"};
    for (const std::string& expression : expressions) {
        const std::string page = R"({"items":[{"id":"p","agent_kinds":"telegraf","selector":{"matchExpressions":[)" +
                                 expression + R"(]}}],"next_cursor":null})";
        expect_page_as_whole({"pin", "list"}, "/api/v1/pins", page, cv_test::rollout_whole::pins_list,
                             render::Pages::one);
    }
}

// The current stage of rollouts (its index of every kind, in stages of
// every shape: huge, named twice, elements that are no object or name
// twice) prints as that of the rollouts read whole.
TEST_F(ListsRead, RolloutStagesPrintAsThoseOfTheRolloutsReadWhole) {
    // Stages past the bound a member built with its item has, after
    // `first`: a list, or an object of as many members.
    const auto long_stages = [](std::string_view first, bool object) {
        std::string text = object ? "{" : "[";
        text += first;
        for (int i = 0; i < 3000; ++i)
            text += object ? R"(,"s)" + std::to_string(i) + R"(":{"name":"\u00e9"})"
                           : std::string(R"(,{"name":"s\u00e9","name":")") + std::to_string(i) + "\"}";
        return text + (object ? "}" : "]");
    };
    const std::vector<std::string> stages{
        R"([{"name":"a"},{"name":"b\u001b","name":"c"},3,{"idx":1},{"name":["x",{"display_name":"d"}]}])",
        cv_test::huge_value(90000), cv_test::huge_value(70000, true), "[]", "{}", "null", R"("s")", "7",
        // Too long to be built with the item, read by the page scanner.
        long_stages(R"({"name":"b\u001b","name":"c"},3,{"idx":1},{"name":["x",{"display_name":"d"}]})", false),
        long_stages(R"("0":{"name":"a"})", true)};
    const std::vector<std::string> indexes{"0", "1", "2", "3", "4", "5", "-1", "1.0", "\"1\"", "null", "18446744073709551615"};
    // A page of its own for each shape: one only nlohmann-json reads is
    // read whole.
    for (std::size_t i = 0; i <= stages.size(); ++i) {
        std::string page = R"({"items":[)";
        for (std::size_t j = 0; i < stages.size() && j < indexes.size(); ++j)
            page += (j ? "," : "") + std::string(R"({"number":1,"current_stage":)") + indexes[j] +
                    R"(,"stages":)" + stages[i] + "}";
        if (i == stages.size())
            page += R"({"stages":[{"name":"first"}],"current_stage":0,"stages":[{"name":"last"}]},[1],{"current_stage":0},)"
                    R"({"current_stage":1,"stages":)" + long_stages("7", false) + R"(,"stages":[{"name":"x"}]},)"
                    R"({"current_stage":1,"stages":[{"name":"x"}],"stages":)" + long_stages("7", false) + "}";
        page += R"(],"next_cursor":null})";
        expect_page_as_whole({"rollout", "list"}, "/api/v1/rollouts", page, cv_test::rollout_whole::rollouts_list,
                             render::Pages::all);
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
                                    R"({"wide":18446744073709551616,"tiny":4.9e-324})",
                                    "\xef\xbb\xbf " R"({"wider":-1180591620717411434497,"none":-1e-400,"t":2.5e-310})"};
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
        {R"({"name":"n","x":[1,-1e400]})", "a JSON object"},
        {" \xef\xbb\xbf" R"({"name":"n"})", "a JSON object"},
        {R"({"name":"n",)" "\xef\xbb\xbf" R"("x":1})", "a JSON object"},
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
        EXPECT_EQ(cv_test::error_of([&] { cv_test::get(client, "/record", "name"); }), unreadable + what + check);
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
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number", cv_test::rollout_whole::rollout_show,
         {"number", "agent_kind", "state", "halt_reason", "from_revision", "to_revision", "change_sets", "created_at",
          "stages"},
         {"name", "idx", "guardrails", "value", "ok", "bake_time", "agents_total"}},
        {{"connection", "show", "c"}, "/api/v1/connections/c", "name", cv_test::connection_detail_whole,
         {"name", "kind", "config", "credential_set", "label_keys", "held_run", "last_run"},
         {"id", "state", "effect", "display_name"}},
        {{"tenant", "show"}, "/api/v1/tenant", "slug", cv_test::tenant_detail_whole,
         {"slug", "display_name", "state", "usage", "limits", "x"}, {"hosts", "agents", "display_name"}},
        {{"targets", "show", "t"}, "/api/v1/targets/t", "name",
         cv_test::whole_record_view<render::target_set_view>,
         {"name", "owner", "version", "total", "held_run", "targets", "count"}, {"version", "id", "key", "attrs", "a"}},
        {{"targets", "show", "t", "--version", "3"}, "/api/v1/targets/t/versions/3", "version",
         cv_test::whole_record_view<render::target_version_view>,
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
         cv_test::agent_pipeline_whole, {"artifact_hash", "latest_sample_at", "topology"}, {"components", "edges", "id"}},
        {{"targets", "diff", "t", "2"}, "/api/v1/targets/t/versions/2/diff", "", cv_test::target_set_diff_whole,
         {"against", "version", "added", "changed"}, {"key", "attrs", "before", "after"}},
        {{"catalog", "show", "telegraf", "inputs.cpu", "--version", "1.30"}, "/api/v1/catalog/telegraf/1.30/plugins/inputs/cpu", "",
         [](const output::Streams& s, const json& reply) { cv_test::plugin_whole::plugin_detail(s, reply, AgentKind::Telegraf, "1.30"); },
         {"section", "plugin", "description", "schema", "sample"}, {"properties", "type", "display_name"}},
        {{"team", "show", "00000000-0000-0000-0000-000000000001"}, "/api/v1/teams/00000000-0000-0000-0000-000000000001",
         "", cv_test::whole_record_view<render::team_view>, {"slug", "display_name", "source", "id", "members"}, {"subject", "email", "id"}},
        {{"platform", "tenant", "show", "00000000-0000-0000-0000-000000000002"},
         "/api/v1/platform/tenants/00000000-0000-0000-0000-000000000002", "", render::object_detail,
         {"slug", "display_name", "state", "limits", "id"}, {"hosts", "display_name", "a"}},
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
            // A reply may open with a byte-order mark.
            if (seed % 7 == 3) body.insert(0, "\xef\xbb\xbf");
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, body)) << "seed " << seed;
        }
    }
}

// A record view's scalars shown as their JSON text, and its lists of them,
// holding huge lists, objects and texts, odd numbers, named twice, print as
// the view of the record built whole prints them.
TEST_F(ListsRead, ScalarsShownAsTheirTextPrintAsInTheRecordsBuiltWhole) {
    const std::string list = cv_test::huge_value(1400000);
    const std::string object = cv_test::huge_value(1200000, true);
    const std::string text = "\"" + std::string(900000, 'x') + "\\u0085\\u007f\\n\u00e9\"";
    const std::vector<std::string> bodies{
        R"({"number":)" + list + R"(,"from_revision":)" + object + R"(,"to_revision":)" + text +
            R"(,"change_sets":)" + list + R"(,"stages":[{"agents_applied":)" + list + R"(,"agents_total":2,"name":"a"}]})",
        R"({"number":7,"number":)" + object + R"(,"change_sets":[)" + list + R"(,{"b":1,"a":"\u009b"},"\u007f",-0.0],)" +
            R"("to_revision":1.5e300,"from_revision":18446744073709551616,"stages":[3,{"idx":)" + object + "}]}",
        R"({"number":[],"change_sets":{"a":[1]},"stages":{},"from_revision":{},"to_revision":"\r\n"})",
        R"({"number":null,"change_sets":[],"stages":[],"halt_reason":)" + text + R"(,"state":"halted"})"};
    for (const std::string& body : bodies) {
        ASSERT_NO_FATAL_FAILURE(expect_view_of_whole({"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number",
                                                     cv_test::rollout_whole::rollout_show, body));
    }
}

// The objects a record view walks member by member (their names out of key
// order, named twice, written with escapes, in one object or both, values of
// every kind, a number only nlohmann-json reads, objects that are no
// object or are named twice) print as those of the record built whole.
TEST_F(ListsRead, WalkedObjectsPrintAsTheObjectsOfTheRecordsBuiltWhole) {
    const std::vector<std::string> names{"seats", "s\\u0065ats", "hosts", "agents", "a\\u001bb", "z",
                                         "\u00e9t\u00e9", "0", "a_rather_long_quota_name"};
    const std::vector<std::string> values{"1", "\"x\"", "[1,2]", R"({"a":1,"b":[2]})", "null", "true", "-2.5", "{}"};
    std::mt19937 random(7);
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto object = [&](bool wide) {
        std::string text = "{";
        for (std::size_t n = pick(7); n != 0; --n) {
            if (text.size() > 1) text += ",";
            text += "\"" + names[pick(names.size())] + "\":" + (wide && pick(4) == 0 ? "18446744073709551616" : values[pick(values.size())]);
        }
        return text + "}";
    };
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::string body = R"({"slug":"acme","display_name":"A\u001b","state":"active")";
        const bool wide = seed % 9 == 0;
        body += ",\"usage\":" + (seed % 13 == 0 ? std::string("[1]") : object(wide));
        if (seed % 5 == 0) body += ",\"usage\":" + object(false);
        body += ",\"limits\":" + (seed % 11 == 0 ? std::string("\"none\"") : object(false));
        if (seed % 7 == 0) body += ",\"limits\":" + object(wide);
        body += "}";
        ASSERT_NO_FATAL_FAILURE(
            expect_view_of_whole({"tenant", "show"}, "/api/v1/tenant", "slug", cv_test::tenant_detail_whole, body))
            << "seed " << seed;
    }
}

// The list a record view ends with, read element by element: the elements
// as varied as a list page's items (shapes that change, members named
// twice, elements that are no object), beside the record's own members,
// which may name the list again.
TEST_F(ListsRead, RecordListsPrintAsTheListsOfTheRecordsBuiltWhole) {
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
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number", "stages", cv_test::rollout_whole::rollout_show,
         {"number", "state", "stages"},
         {"idx", "name", "state", "agents_applied", "agents_total", "bake_time", "guardrails"}},
        {{"team", "show", "00000000-0000-0000-0000-000000000001"}, "/api/v1/teams/00000000-0000-0000-0000-000000000001",
         "", "members", cv_test::whole_record_view<render::team_view>, {"slug", "members"}, {"display_name", "subject", "email", "id"}},
        {{"targets", "show", "t"}, "/api/v1/targets/t", "name", "targets", cv_test::whole_record_view<render::target_set_view>,
         {"name", "targets", "version"}, {"key", "address", "name", "attrs"}},
        {{"targets", "show", "t", "--version", "3"}, "/api/v1/targets/t/versions/3", "version", "targets",
         cv_test::whole_record_view<render::target_version_view>, {"count", "targets"}, {"key", "attrs"}},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            cv_test::RandomPages elements(seed, c.element_names, {"name", "value", "ok", "display_name"});
            std::string body = elements.page(1 + seed % 12, "");
            if (seed % 3 == 1) insert_list_items(body, seed);
            body.replace(body.find(R"("items":)"), 8, "\"" + c.list + "\":");
            // Now and then named before too: only the last naming counts.
            if (seed % 3 == 0) body.insert(1, "\"" + c.list + "\":[" + elements.record() + "," + elements.record() + "],");
            cv_test::RandomPages record(seed, c.record_names, {"display_name"});
            if (const std::string head = record.record(); head.starts_with("{") && head.size() > 2)
                body = head.substr(0, head.size() - 1) + "," + body.substr(1);
            if (!c.needs.empty() && seed % 5 != 0) body.insert(1, "\"" + c.needs + "\":\"n\",");
            if (seed % 7 == 3) body.insert(0, "\xef\xbb\xbf");
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, body)) << "seed " << seed;
        }
    }
}

// The reviews of a change set, as varied as the table's cells read them.
constexpr std::string_view walked_reviews =
    R"({"items":[{"reviewer":"ann","decision":"approve","current":true,"acting_teams":["a","b"],"created_at":"2026-01-02T03:04:05.5Z",
    "comment":"l\ngtm"},{"reviewer":{"display_name":"Bo"},"comment":[1,{"a":2}]},{}],"total":3})";

// The names of a connection's members, of its runs and of their effects, of
// the elements of their lists; of an agent's pipeline and of its tables'
// elements.
const std::vector<std::string> run_names{"name",   "config",  "limits", "held_run",      "last_run", "id",
                                         "state",  "effect",  "records",       "problem_count", "targets",
                                         "set",    "dropped_count", "agents_changed", "x"};
const std::vector<std::string> run_element_names{"host", "created", "labels", "change", "user",
                                                 "team", "code",    "key",    "detail"};
const std::vector<std::string> pipeline_names{"artifact_hash", "history_status", "latest_sample_at", "topology",
                                              "components",    "edges",          "x"};
const std::vector<std::string> pipeline_element_names{"id", "section", "component_type", "instance_key",
                                                      "source", "output", "target"};

// The spec objects that match the host `host show` shows.
constexpr std::string_view host_files_page =
    R"({"items":[{"path":"a.yaml","kind":"pipeline","precedence":2},{"path":"b\u001b"}],"next_cursor":null})";

// What `host show` printed of the host built whole and `host_files_page`.
void host_show_whole(const output::Streams& s, const json& host) {
    std::string text = cv_test::host_head_whole(host);
    const json files = json::parse(host_files_page);
    cv_test::append_indented_lines(text, output::items_table(files["items"], render::host_file_columns));
    output::write_out(s, text);
}

// The lists a record view walks, at its top or deeper in the record, read
// element by element, print as those of the record built whole.
TEST_F(ListsRead, WalkedListsPrintAsTheListsOfTheRecordsBuiltWhole) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
        View view;
        std::vector<std::vector<std::string>> lists;
        std::vector<std::string> record_names;
        std::vector<std::string> element_names;
        // Records written out: a list read again from its start (a cell
        // whose object names a member twice is read again built), one
        // only nlohmann-json reads.
        std::vector<std::string> bodies;
        // Another reply the command reads: its path and body.
        std::pair<std::string, std::string> other{};
        // Records of a shape the lists' generator does not make, by seed.
        std::string (*generated)(unsigned seed) = nullptr;
    };
    const std::vector<Case> cases{
        // Change sets and stages that are lists or objects, short and long,
        // beside numbers of every form; the current stage a list.
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", "number", cv_test::rollout_whole::rollout_show,
         {{"change_sets"}, {"stages"}}, {"number", "agent_kind", "state", "halt_reason", "to_revision", "x"},
         {"idx", "name", "state", "agents_applied", "agents_total", "bake_time", "guardrails", "value", "ok"},
         {R"({"number":1,"change_sets":[[],[1,[2,{"b":1,"a":""}]],{"b":[1],"a":{}},7,"",1.50,null,)"
          R"(["spec","error","c","m"]],"stages":[[{"name":"s"}],{"idx":0,"name":"a","guardrails":[[1],{"name":"g"}]},[]]})",
          R"({"number":2,"change_sets":[)" + cv_test::huge_value(300000) + "," + cv_test::huge_value(200000, true) +
              R"(],"stages":[)" + cv_test::huge_value(300000) + "]}"}},
        {{"targets", "diff", "t", "2"}, "/api/v1/targets/t/versions/2/diff", "", cv_test::target_set_diff_whole,
         {{"added"}, {"removed"}, {"changed"}}, {"against", "version", "x"}, {"key", "attrs", "before", "after"},
         {R"({"added":[{"key":"a","attrs":{"x":1}},{"key":"b","attrs":{"y":1,"y":[2]}},{"key":"c"}],"version":2})",
          R"({"added":[{"key":"a"}],"removed":[{"key":18446744073709551616}],"added":[{"key":"b"}]})",
          // Elements that are lists, nested, beside objects and scalars.
          R"({"added":[[1,[2]],{"key":"a","attrs":{"x":1}},[{"key":"b"}]],"removed":["x",[],[[{"key":"k"}]],null],)"
          R"("changed":[[{"before":{"key":"a"}}],{"before":{"key":"k","attrs":1},"after":{"key":"k2"}},7,[[]]]})"}},
        {{"changeset", "show", "7"}, "/api/v1/change-sets/7", "number",
         [](const output::Streams& s, const json& change_set) {
             output::write_out(s, cv_test::changeset_show_whole(change_set, json::parse(walked_reviews),
                                                                "https://api.test/change-sets/" +
                                                                    output::json_text(output::member(change_set, "number"))));
         },
         {{"validation", "diagnostics"}, {"impact", "groups"}, {"impact", "requirements"}, {"requirements"}},
         {"number", "title", "state", "validated", "agents_changed", "by_kind", "ok", "x"},
         {"level", "severity", "code", "message", "file", "line", "key", "count", "agents", "rule", "team", "pattern",
          "satisfied", "reason", "satisfied_by", "four_eyes"},
         {R"({"number":3,"validation":{"diagnostics":[{"level":"spec","severity":"error","code":"c","message":"m\nn","file":"f","line":2,"host":"h"},
              ["spec","warning","c2","m2"],{"level":"bad"},7,{"level":"spec","severity":"error","code":"c","message":"m","message":"\u001b"}]},
              "impact":{"agents_changed":2,"by_kind":{"a":1,"a":[2,3]},"groups":[{"key":{"stage":"p","zone":"a\nb","stage":[1]},"count":2},
              {"key":"x","agents":[1]},{},{"key":{"other":1},"count":{"display_name":"d"}}],
              "requirements":[{"rule":"r\u0007\nx","team":"t","four_eyes":true,"satisfied":true,"reason":"y\rz"},{"rule":{"a":1}}]},
              "requirements":[{"satisfied":true,"rule":"r","team":"t","pattern":"p","reason":"z","satisfied_by":["a",1,"b\u001b"]},
              {"rule":["x"],"pattern":"p","satisfied_by":"a"},{},3]})",
          R"({"number":4,"impact":[{"groups":[{"count":1}]}],"validation":[],"requirements":{"a":[1]},"title":{"x":1}})",
          R"({"number":5,"impact":{"groups":[]},"impact":{"by_kind":[],"groups":[{"key":{"a":18446744073709551616},"count":1}],
              "requirements":[]},"requirements":[],"validation":{"diagnostics":[]}})",
          R"({"number":6,"impact":{"groups":[{"key":{"a":1}}],"groups":"none","requirements":[{"rule":"a"}]},"impact":{}})",
          // Those who approved: texts with escapes among other values,
          // named twice, no list, empty, in requirements of every shape.
          R"({"number":8,"requirements":[ {"rule":"r","satisfied_by":["a\u001b",{"x":"y"},["b"],"c,\"]","\u00e9"] } ,
              {"satisfied_by":["first"],"rule":"s","satisfied_by":["last",null]},{"satisfied_by":[],"satisfied":true},
              {"satisfied_by":{"a":"b"}},{"satisfied_by":[1,2]},["x"],"y",{"satisfied_by":["z"],"satisfied_by":"z"}]})",
          R"({"number":9,"requirements":[{"rule":"r","satisfied_by":["a",18446744073709551616,"b"]}]})",
          // Findings written as lists: of four to eleven fields or more,
          // fields that are lists or objects, a level named twice.
          R"({"number":10,"validation":{"diagnostics":[["spec","error","c","m"],[{"schema":null},{"warning" : null },)"
          R"("c","m","f","p",3,"h","k","v","x"],["spec","error","c","m","f","p",3,"h","k","v","x","y"],)"
          R"([{"spec":[1],"spec":null},"info","c","m"],[{"spec":null,"schema":null},"error","c","m"],)"
          R"(["spec","error","c",["m"]],["spec","error","c",{"m":null}],[],[["spec","error","c","m"]],)"
          R"(["spec","error","c","m",null,null,4294967296],["spec","error","c","m",null,null,4294967295]]}})",
          // Scalars shown as their text, and cells, that are huge lists,
          // objects and texts, an impact's kinds among them.
          R"({"number":)" + cv_test::huge_value(1500000) + R"(,"base_revision":)" + cv_test::huge_value(1100000, true) +
              R"(,"validated":)" + cv_test::huge_value(1100000) + R"(,"title":")" + std::string(1100000, 't') +
              R"(\u0085\n","approved":[1],"state":)" + cv_test::huge_value(1100000, true) +
              R"(,"impact":{"by_kind":)" + cv_test::huge_value(1500000, true) + R"(,"agents_changed":[1,2]}})",
          R"({"number":[1],"number":)" + cv_test::huge_value(1100000, true) + R"(,"base_revision":"r\u001b","impact":{"by_kind":)" +
              cv_test::huge_value(1200000) + "}}"},
         {"/api/v1/change-sets/7/reviews", std::string(walked_reviews)}},
        {{"journey", "run-show", "R1"}, "/api/v1/journey-runs/R1", "",
         [](const output::Streams& s, const json& run) { output::write_out(s, cv_test::journey_run_whole(run)); },
         {{"steps"}, {"evidence"}}, {"id", "result", "message", "duration_ms", "runner", "x"},
         {"result", "outcome", "name", "duration_ms", "error", "message", "idx", "step", "kind", "media_type", "size"},
         {R"({"id":"R1","steps":[{"result":"passed","name":"a\nb","duration_ms":3},{"outcome":"x","error":{"a":1},"message":"m"},
              {"result":["r"],"outcome":"o","duration_ms":"7"},{"name":"n","name":"\u001b"},2,[]],
              "evidence":[{"idx":1,"step":2,"kind":"k","media_type":"image/png","size":9},{"idx":[1],"kind":{"display_name":"d"}},
              {"size":18446744073709551616}]})",
          R"({"steps":[],"evidence":[],"steps":{"a":[1]}})",
          R"({"steps":[{"name":"n"}],"evidence":[{"idx":1}],"steps":[],"evidence":[{"idx":2,"idx":3}]})"}},
        // One list of each run in turn: a run named twice counts once.
        {{"connection", "show", "c"}, "/api/v1/connections/c", "name", cv_test::connection_detail_whole,
         {{"held_run", "effect", "changes"}, {"last_run", "effect", "problems"}}, run_names, run_element_names,
         {R"({"held_run":{"id":"r1","effect":{"changes":[{"host":"h","created":true,"labels":{"env":{"before":"a","after":"b"}}},7]}},"last_run":{"id":"r1","effect":{"problem_count":1}}})",
          R"({"held_run":{"id":[1]},"last_run":{"id":[2],"effect":{"problem_count":2,"problems":[{"code":"c"}],"problems":[{"code":"d","key":"k","detail":"x\u001b"},null]}}})",
          R"({"held_run":{"id":{"a":1}},"last_run":{"id":{"a":1.0},"effect":{"changes":[{"host":"h"}]}}})",
          R"({"held_run":{"id":1},"last_run":{"id":1.0}})", R"({"held_run":{"id":"r1"},"last_run":{"state":"x"}})",
          // Label changes of every shape: out of key order, named twice,
          // with escapes, sides of every kind or named twice, no object, empty.
          R"({"held_run":{"id":"r3","effect":{"changes":[ {"host":"h1","labels":{"zone":{"before":"a","after":"b"},
              "env":{"after":"c\u001b","before":null},"z\u006fne":{"before":"x","before":"y"},"\u00e9":7,"a\nb":[1,{"before":"q"}]}} ,
              {"labels":{"env":{"after":"d"}},"host":"h2","labels":{},"created":true},{"host":"h3","labels":[{"before":"a"}]},
              {"labels":"x"},{"labels":{"k":{}},"labels":{"m":{"before":"1","after":["2"]}}},[{"labels":{"k":{}}}],null,
              {"host":"h4","labels":{"k":{"after":"v"}},"labels":null}]},"last_run":{"id":"r4"}}})",
          R"({"last_run":{"effect":{"changes":[{"host":"h","labels":{"b":{"before":"1"},"a":{"after":"2"}}},{"labels":{"c":{"after":18446744073709551616}}}]}}})",
          // Changes, member changes and problems that are lists.
          R"({"held_run":{"id":"r6","effect":{"changes":[[{"host":"h0","labels":{"k":{"after":"v"}}}],{"host":"h1"},[[1],[]]],)"
          R"("member_changes":[["add","u"],{"change":"add","user":"u","team":"t"}],"problem_count":1,)"
          R"("problems":[["c","k"],{"code":"c"},[[]]]}},"last_run":{"id":"r7"}})",
          R"({"last_run":{"effect":{"changes":[{"host":"h"}]},"effect":{"member_changes":[{"change":"add","user":"u","team":18446744073709551616}]}}})",
          // Configurations and limits of every kind, their texts made safe,
          // one written in several parts.
          R"({"config":{"b":"\u0085\u00e9\t","a":[1,{"z":1,"y":2}],"a":"again"},"limits":[1.50,2e3,-0,"\u009b"],"name":"n"})",
          R"({"name":"n","config":null,"config":"x","limits":{"b":{},"a":[]},"limits":{"rows":18446744073709551616}})",
          [] {
              std::string text;
              for (int i = 0; i < 30000; ++i) text += "\u00e9\u0085\u20ac";
              return R"({"name":"n","limits":"a )" + text + R"(","config":[")" + text + R"(",{"b":1,"a":2}]})";
          }()}},
        {{"connection", "show", "c"}, "/api/v1/connections/c", "name", cv_test::connection_detail_whole,
         {{"held_run", "effect", "member_changes"}, {"last_run", "effect", "changes"}}, run_names, run_element_names,
         {}},
        {{"connection", "show", "c"}, "/api/v1/connections/c", "name", cv_test::connection_detail_whole,
         {{"held_run", "effect", "targets", "dropped"}, {"last_run", "effect", "targets", "changes"}}, run_names,
         run_element_names,
         {R"({"name":"n","held_run":{"id":"r2","effect":{"targets":{"set":"s","dropped_count":3,"changes":[{"change":"add","key":"k"}],"dropped":["a\u001b",{"x":1},3]}}}})",
          R"({"name":"n","held_run":{"effect":{"targets":{"dropped":["a"]},"targets":[1],"changes":[{"host":"h"}]}}})",
          R"({"name":"n","held_run":{"id":"r5","effect":{"targets":{"set":"s","dropped_count":2,"changes":[["add","k"],{"change":"add","key":"k"},[[]]],)"
          R"("dropped":[["a",["b"]],"c",[]]}}}})"}},
        {{"agent", "pipeline", "web-1"}, "/api/v1/agents/ag-7/pipeline?which=applied&measure=received&minutes=15", "",
         cv_test::agent_pipeline_whole, {{"topology", "components"}}, pipeline_names, pipeline_element_names,
         {R"({"topology":{"components":[{"id":"a","section":"sources"}],"edges":[{"source":"a","target":"b"},1]}})",
          R"({"topology":{"edges":[{"source":"a"}]},"topology":{"components":[]}})"}},
        {{"agent", "pipeline", "web-1"}, "/api/v1/agents/ag-7/pipeline?which=applied&measure=received&minutes=15", "",
         cv_test::agent_pipeline_whole, {{"topology", "edges"}}, pipeline_names, pipeline_element_names, {}},
        // A plugin's options: each member of the schema's properties (out of
        // key order, named twice, written with escapes, of every kind), each
        // required if "required" names it (elements of every kind, named
        // twice), a schema or its properties named twice or no object.
        {{"catalog", "show", "telegraf", "inputs.cpu", "--version", "1.30"},
         "/api/v1/catalog/telegraf/1.30/plugins/inputs/cpu", "",
         [](const output::Streams& s, const json& reply) {
             cv_test::plugin_whole::plugin_detail(s, reply, AgentKind::Telegraf, "1.30");
         },
         {{"schema", "required"}, {"schema", "properties"}}, {"section", "plugin", "description", "sample", "x"},
         {"type", "default", "description", "a", "b"},
         {R"({"section":"inputs","schema":{"required":["zone",{"a":1},"p\u0065rcpu",["b"],7,null,"zone","gone"],
              "properties":{"zone":{"type":["string",null],"default":{"b":1,"a":2}},"percpu":{"type":"boolean","default":0,
              "description":"Per CPU\r\nmore"},"p\u0065rcpu":{"type":"int","description":"\u001b"},"a\nb":7,"empty":{},
              "list":[{"type":"x"}],"none":null,"text":"x","\u00e9":{"default":18446744073709551616,"type":1.5}}},"sample":"s"})",
          R"({"schema":{"properties":{"a":{}},"required":["a"]},"schema":{"required":["b"]},"sample":"x\r\n"})",
          R"({"schema":{"properties":{"a":{}},"required":["a","b"],"properties":{"b":{"type":"t"},"c":{}},"required":"b"}})",
          R"({"schema":{"properties":{},"required":["a"]}})", R"({"schema":[{"properties":{"a":{}}}]})",
          R"({"schema":null})", R"({"schema":{"properties":null,"required":[]}})", R"({"schema":{"properties":[{"a":{}}]}})",
          R"({"schema":{"required":)" + cv_test::huge_value(1200000) + R"(,"properties":{"a":{"default":)" +
              cv_test::huge_value(300000, true) + R"(},"b":{"type":)" + cv_test::huge_value(200000) + "}}}}",
          R"({"schema":{"properties":)" + cv_test::huge_value(1200000, true) + R"(,"required":["k7","k10\n",{"k1":1}]}})",
          // Cells wider than their headers, tabs and controls in names and
          // descriptions, a name named twice once with an escape, required
          // names absent or repeated; a sample's line ends of every kind.
          R"({"schema":{"properties":{"a":{"type":"t"},"b\tc":{"type":"x\ty","description":"one\ttwo\u0007 three\nfour",
              "default":"\t\u001b"},"b\u0009c":{"type":"again"},"c":7,"zz":{"type":"a type far wider than its header",
              "default":{"x":[1,"\t"]},"description":"a description wider than any row before it\r\nnext"}},
              "required":["b\tc","absent","b\u0009c","zz","zz"]},"sample":"a\r\n\r\r\nb\rc\r\n\u0085\r"})",
          R"({"schema":{"properties":{}},"sample":"\r\n"})", R"({"schema":{"properties":{"a":{}}},"sample":"\r"})",
          // Many options, each later one wider; a sample of many parts.
          [] {
              std::string options;
              for (int i = 0; i < 3000; ++i)
                  options += R"(,"o)" + std::to_string(i) + R"(":{"type":")" + std::string(i / 100, 't') + R"(\t","description":"d\td"})";
              std::string sample;
              for (int i = 0; i < 60000; ++i) sample += "line " + std::to_string(i) + R"(\r\n\u001b\tx\r\r\n\u00e9)";
              return R"({"schema":{"properties":{"z":{})" + options + R"(},"required":["o2999"]},"sample":")" + sample + "\"}";
          }(),
          // An option's shown members of every kind, huge, nested or named
          // twice, members it does not show, in that option or another; a
          // default whose line, and the header's, pass a written part.
          R"({"schema":{"properties":{"a":{"examples":)" + cv_test::huge_value(300000) + R"(,"type":"t","default":)" +
              cv_test::huge_value(300000) + R"(,"description":)" + cv_test::huge_value(200000, true) +
              R"(},"b":{"type":)" + cv_test::huge_value(300000, true) + R"(,"default":)" +
              cv_test::huge_value(300000, true) + R"(,"description":"one\r\ntwo","type":)" +
              cv_test::huge_value(200000) + R"(},"c":{"default":"\u001b\t\r\n","default":)" +
              cv_test::huge_value(1200000) + R"(,"description":)" + cv_test::huge_value(100000) +
              R"(,"description":"last"}}}})"},
         {},
         cv_test::plugin_options_reply},
        {{"host", "show", "h1"}, "/api/v1/hosts/h1", "name", host_show_whole, {{"label_sources"}, {"agents"}},
         {"name", "kind", "owner", "last_seen_at", "x"},
         {"key", "value", "source", "effective", "host_name", "kind", "version", "health", "sync", "sync_reason",
          "desired", "applied", "pending_approval", "quarantined"},
         {R"({"name":"h1","label_sources":[{"key":"env","value":"prod"}],"agents":[{"kind":"vector","desired":{"revision":3}},"x"]})",
          R"({"name":"h1","agents":[{"kind":"vector"}],"agents":{"kind":"x"},"label_sources":[]})"}},
    };
    // The host whose agent the agent commands show, and the spec objects
    // that match the host shown.
    serve(Method::Get, "/api/v1/hosts/web-1", {{"agents", {{{"id", "ag-7"}, {"kind", "telegraf"}}}}});
    routes.on(Method::Get, "/api/v1/spec/revisions/latest/files",
              [](const cv_test::Call&) { return cv_test::reply(200, std::string(host_files_page)); });
    for (const Case& c : cases) {
        if (!c.other.first.empty()) {
            routes.on(Method::Get, c.other.first,
                      [&c](const cv_test::Call&) { return cv_test::reply(200, c.other.second); });
        }
        for (const std::string& body : c.bodies)
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, body));
        for (unsigned seed = 1; c.generated != nullptr && seed <= 300; ++seed)
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, c.generated(seed)))
                << "seed " << seed;
        for (unsigned seed = 1; seed <= 60; ++seed) {
            std::string body = cv_test::record_with_lists(seed, c.lists, c.record_names, c.element_names);
            if (!c.needs.empty() && seed % 5 != 0) body.insert(1, "\"" + c.needs + "\":\"n\",");
            if (seed % 7 == 3) body.insert(0, "\xef\xbb\xbf");
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, body)) << "seed " << seed;
        }
    }
}

// Each command that prints a record and a list reply together, run over
// random replies of members its view reads (and others) and replies that
// are not what it reads, prints in both outputs what it printed of the two
// read whole, and fails alike.
TEST_F(ListsRead, TwoReplyCommandsPrintWhatTheirRepliesReadWholePrint) {
    using Show = void (*)(const cmds::CommandEnv& env, const json& record, const json& list);
    struct Case {
        std::vector<std::string> args;
        std::string record_path;
        std::string needs;
        std::string list_path;
        std::string record_key;
        std::string list_key;
        Show show;
        std::vector<std::string> names;
        std::vector<std::string> nested;
        std::vector<std::string> item_names;
    };
    const std::vector<Case> cases{
        {{"host", "show", "h1"}, "/api/v1/hosts/h1", "name",
         "/api/v1/spec/revisions/latest/files?matches_host=h1", "host", "files",
         [](const cmds::CommandEnv& e, const json& host, const json& files) {
             // The last table indented as the ones before it.
             std::string text = cv_test::host_head_whole(host);
             const std::string table = output::items_table(output::member(files, "items"), render::host_file_columns);
             for (std::size_t at = 0; at < table.size();) {
                 const std::size_t end = table.find('\n', at) + 1;
                 text += "  " + table.substr(at, end - at);
                 at = end;
             }
             output::write_out(e.streams(), text);
         },
         {"name", "kind", "owner", "last_seen_at", "label_sources", "agents", "x"},
         {"key", "value", "source", "effective", "id", "kind", "health", "display_name"},
         {"path", "kind", "agent_kind", "precedence", "x"}},
        {{"changeset", "show", "7"}, "/api/v1/change-sets/7", "number", "/api/v1/change-sets/7/reviews", "change_set",
         "reviews",
         [](const cmds::CommandEnv& e, const json& change_set, const json& reviews) {
             output::write_out(e.streams(),
                               cv_test::changeset_show_whole(change_set, reviews,
                                                    changeset::web_link(e, output::member(change_set, "number"))));
         },
         {"number", "title", "state", "external_ref", "author", "base_revision", "files_changed", "validated",
          "approved", "validation", "impact", "requirements", "x"},
         {"ok", "diagnostics", "satisfied", "rule", "team", "reason", "satisfied_by", "display_name"},
         {"reviewer", "decision", "current", "acting_teams", "created_at", "comment", "x"}},
    };
    const std::vector<std::string> odd_records{"<html>sign in</html>", "null", "[1]", "\"text\"", "", R"({"a":)"};
    const std::vector<std::string> odd_lists{"<html>sign in</html>", "null", R"({"items":null,"next_cursor":null})",
                                             R"({"total":0})", R"({"items":{}})", "[]", R"({"items":[1,{"a":2}]})",
                                             R"({"items":[1,{"a":2}],"n":-1e400})", "\xef\xbb\xbf" R"({"items":[{"a":2}]})"};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            std::string record = random.record();
            // Mostly with the member it cannot be without.
            if (seed % 4 != 0) record.insert(1, "\"" + c.needs + "\":\"n\"" + (record.size() > 2 ? "," : ""));
            if (seed % 9 == 0) record = odd_records[seed / 9 % odd_records.size()];
            // A byte-order mark before it, or a number past a double's range
            // in it, which makes it no JSON.
            if (seed % 9 == 4) record.insert(0, "\xef\xbb\xbf");
            if (seed % 13 == 6) record = "{\"" + c.needs + R"(":"n","x":[-1e400]})";
            cv_test::RandomPages items(seed, c.item_names, {"display_name", "a"});
            std::string list = items.page(8, "");
            if (seed % 5 == 0) list = odd_lists[seed / 5 % odd_lists.size()];
            routes.on(Method::Get, c.record_path, [&record](const cv_test::Call&) { return cv_test::reply(200, record); });
            routes.on(Method::Get, c.list_path.substr(0, c.list_path.find('?')), [&list](const cv_test::Call&) { return cv_test::reply(200, list); });
            api::ApiClient client(routes.transport());
            std::string expected_json;
            std::string expected_table;
            std::string expected_error;
            try {
                const json whole_record = cv_test::get(client, c.record_path, c.needs);
                const json whole_list = cv_test::get_list(client, c.list_path);
                out.clear();
                output::print_json(env(true).streams(), json{{c.record_key, whole_record}, {c.list_key, whole_list}});
                expected_json = out.str();
                out.clear();
                c.show(env(false), whole_record, whole_list);
                expected_table = out.str();
            } catch (const cv_core::Error& e) {
                expected_error = e.full_text();
            }
            for (bool json_mode : {false, true}) {
                std::vector<std::string> args = c.args;
                if (json_mode) args.insert(args.begin(), {"-o", "json"});
                out.clear();
                if (expected_error.empty()) {
                    ASSERT_EQ(run(args), 0) << record << "\n" << list;
                    ASSERT_EQ(out.str(), json_mode ? expected_json : expected_table)
                        << c.args[0] << " seed " << seed << (json_mode ? " -o json\n" : "\n") << record.substr(0, 600)
                        << "\n" << list.substr(0, 600);
                } else {
                    ASSERT_EQ(error(args), expected_error) << record.substr(0, 600) << "\n" << list.substr(0, 600);
                    ASSERT_EQ(out.str(), "");
                }
            }
        }
    }
}

// Each command that reads a few members of a record, run over random
// records of members it reads (and others) and replies that are not
// records, prints and sends what it did with the record read whole (the
// view over `api::get`'s value, printed whole in JSON mode), and fails
// alike.
TEST_F(ListsRead, CommandsReadingFewMembersActAsOnTheRecordReadWhole) {
    // What the command printed of the record read whole; its exit status.
    using Expect = output::ExitStatus (*)(const cmds::CommandEnv& env, const json& record, const json& answer);
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
        Expect expect;
        std::vector<std::string> names;
        std::vector<std::string> nested;
        // Appended to a record, as the last of its members.
        std::string last;
        // A POST the command sends after, its path and answer.
        std::string post;
        json answer;
        // Records written out, after the random ones.
        std::vector<std::string> bodies = {};
    };
    // Scalars shown as their text, or sent back, that are huge lists,
    // objects and texts, odd numbers, named twice.
    const std::string huge_list = cv_test::huge_value(1100000);
    const std::string huge_object = cv_test::huge_value(300000, true);
    const std::string long_text = "\"" + std::string(600000, 'x') + "\\u0085\\u007f\u00e9" + std::string(500000, 'y') + "\"";
    const std::vector<Case> cases{
        {{"rollout", "wait", "RO-1"}, "/api/v1/rollouts/RO-1", "number",
         [](const cmds::CommandEnv& e, const json& rollout, const json&) -> output::ExitStatus {
             output::err_line(e.streams(), cv_test::rollout_whole::progress_line(rollout));
             cv_test::rollout_whole::rollout_show(e.streams(), rollout);
             return output::member(rollout, "state") == "completed" ? 0 : 3;
         },
         {"number", "agent_kind", "state", "halt_reason", "to_revision", "stages", "current_stage", "created_at", "x"},
         {"name", "state", "agents_applied", "agents_total", "display_name"}, R"("state":"completed")", "", nullptr},
        {{"rollout", "wait", "RO-1"}, "/api/v1/rollouts/RO-1", "number",
         [](const cmds::CommandEnv& e, const json& rollout, const json&) -> output::ExitStatus {
             output::err_line(e.streams(), cv_test::rollout_whole::progress_line(rollout));
             cv_test::rollout_whole::rollout_show(e.streams(), rollout);
             return output::member(rollout, "state") == "completed" ? 0 : 3;
         },
         {"state", "current_stage", "stages", "policy", "from_revision"}, {"name", "state", "agents_applied"},
         R"("state":"halted","current_stage":0)", "", nullptr,
         {R"({"number":)" + huge_list + R"(,"state":"completed","from_revision":)" + huge_object + R"(,"to_revision":)" +
              long_text + R"(,"number":[1,{"b":2,"a":"\u009b"}],"current_stage":1,"stages":[{"name":"a"},)" +
              R"({"name":"b\u0085","state":"s","agents_applied":)" + huge_object + R"(,"agents_total":7}],"change_sets":)" +
              huge_list + "}",
          R"({"number":1.5e300,"state":"halted","to_revision":18446744073709551616,"from_revision":-0.0,)" +
              std::string(R"("current_stage":)") + huge_list + R"(,"stages":[],"change_sets":[[1,2],{"a":1},"\u007f",null]})",
          R"({"state":"aborted","number":)" + long_text + R"(,"stages":[{"agents_total":)" + huge_object +
              R"(},3,[],{"idx":)" + huge_list + R"(}],"current_stage":0,"change_sets":[]})",
          // The current stage a list: no stage is shown.
          R"({"state":"completed","number":3,"current_stage":1,"stages":[{"name":"a"},[{"name":"b","state":"s"}]],)"
          R"("change_sets":[[4],{"a":5}]})",
          R"({"state":"halted","number":3,"current_stage":0,"stages":[)" + huge_list + R"(,{"name":"b"}]})"}},
        {{"journey", "run-show", "R1"}, "/api/v1/journey-runs/R1", "",
         [](const cmds::CommandEnv& e, const json& run, const json&) -> output::ExitStatus {
             if (e.json) output::print_json(e.streams(), run);
             else output::write_out(e.streams(), cv_test::journey_run_whole(run));
             return 0;
         },
         {"result", "id", "runner", "started_at", "message", "duration_ms", "steps", "evidence", "x"},
         {"idx", "kind", "name", "result", "error", "display_name"}, "", "", nullptr},
        {{"changeset", "validate", "7"}, "/api/v1/change-sets/7", "",
         [](const cmds::CommandEnv& e, const json& change_set, const json&) -> output::ExitStatus {
             const bool passed = changeset::validation_passed(change_set);
             cv_test::change_set_validation_whole(e.streams(), change_set, passed);
             return passed ? 0 : 3;
         },
         {"number", "validation", "validated", "digest", "x"}, {"ok", "diagnostics", "path", "message"}, "",
         "/api/v1/change-sets/7/validate", {{"id", "op"}, {"state", "succeeded"}}},
        {{"changeset", "validate", "7"}, "/api/v1/change-sets/7", "",
         [](const cmds::CommandEnv& e, const json& change_set, const json&) -> output::ExitStatus {
             const bool passed = changeset::validation_passed(change_set);
             cv_test::change_set_validation_whole(e.streams(), change_set, passed);
             return passed ? 0 : 3;
         },
         {"number", "validated", "x"}, {"a"},
         R"("validation":{"diagnostics":[{"level":"spec","severity":"error","code":"c","message":"m\nn","file":"f","line":2},
            ["spec","warning","c2","m2","g"],{"level":"bad"},7,{"level":"spec","severity":"error","code":"c","message":"m",
            "message":"\u001b","path":"p","host":"h"}],"ok":true,"diagnostics":[{"level":"spec","severity":"warning",
            "code":"d","message":"last","agent_kind":"k","agent_version":"1","host":"h2"},{"level":"spec","severity":"error","code":"e",
            "message":{"a":1}},{"severity":"error","level":"spec","code":"e","message":"x","line":1.5}]})",
         "/api/v1/change-sets/7/validate", {{"id", "op"}, {"state", "succeeded"}}},
        {{"changeset", "merge", "7"}, "/api/v1/change-sets/7", "",
         [](const cmds::CommandEnv& e, const json& change_set, const json& answer) -> output::ExitStatus {
             cv_test::change_set_merged_whole(e.streams(), answer, change_set);
             return 0;
         },
         {"number", "digest", "state", "x"}, {"a", "display_name"}, "", "/api/v1/change-sets/7/merge",
         {{"revision", 4}, {"rollouts", json::array()}},
         {R"({"number":)" + huge_list + R"(,"digest":"d"})", R"({"digest":)" + huge_object + R"(,"number":7,"digest":)" +
              huge_list + "}",
          R"({"digest":[1.5e300,-0.0,1e-7,18446744073709551616,"\u007f\u0085\u00e9\u001b\n",{"b":1,"a":2,"b":[]}]})",
          R"({"number":)" + long_text + R"(,"digest":)" + long_text + "}", R"({"digest":null,"number":null})"}},
        {{"changeset", "review", "7", "approve"}, "/api/v1/change-sets/7", "",
         [](const cmds::CommandEnv& e, const json& change_set, const json& answer) -> output::ExitStatus {
             cv_test::change_set_reviewed_whole(e.streams(), answer, change_set);
             return 0;
         },
         {"number", "digest", "x"}, {"a"}, "", "/api/v1/change-sets/7/reviews",
         {{"decision", "approve"}, {"acting_teams", {"t"}}},
         {R"({"number":)" + huge_object + R"(,"digest":"d"})", R"({"digest":)" + huge_list + "}",
          R"({"digest":{"z":1.0,"a":[2.50,1E3,-0],"\u0085k":"\u009f"},"number":[7]})"}},
    };
    const std::vector<std::string> odd_records{"<html>sign in</html>", "null", "[1]", "\"text\"", "", R"({"a":)"};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 40 + c.bodies.size(); ++seed) {
            cv_test::RandomPages random(seed, c.names, c.nested);
            std::string record = random.record();
            if (!c.needs.empty() && seed % 4 != 0)
                record.insert(1, "\"" + c.needs + "\":\"n\"" + (record.size() > 2 ? "," : ""));
            if (seed % 3 == 0 && c.args[1] == "validate")
                record.insert(1, std::string(R"("validated":true,"validation":{"ok":true},)"));
            if (!c.last.empty()) record.insert(record.size() - 1, (record.size() > 2 ? "," : "") + c.last);
            if (seed % 9 == 0) record = odd_records[seed / 9 % odd_records.size()];
            if (seed % 9 == 4) record.insert(0, "\xef\xbb\xbf");
            if (seed % 13 == 6) record = R"({"x":[1e400],"number":7})";
            if (seed > 40) record = c.bodies[seed - 41];
            routes.on(Method::Get, c.path, [&record](const cv_test::Call&) { return cv_test::reply(200, record); });
            std::string sent;
            if (!c.post.empty()) {
                routes.on(Method::Post, c.post, [&](const cv_test::Call& call) {
                    sent = call.request.body.value_or("");
                    return cv_test::json_reply(c.answer);
                });
            }
            api::ApiClient client(routes.transport());
            std::optional<json> whole;
            std::string expected_error;
            try {
                whole = cv_test::get(client, c.path, c.needs);
            } catch (const cv_core::Error& e) {
                expected_error = e.full_text();
            }
            for (bool json_mode : {false, true}) {
                std::vector<std::string> args = c.args;
                if (json_mode) args.insert(args.begin(), {"-o", "json"});
                SCOPED_TRACE(c.args[0] + " " + c.args[1] + " seed " + std::to_string(seed) +
                             (json_mode ? " -o json\n" : "\n") + record.substr(0, 600));
                out.clear();
                err.clear();
                sent.clear();
                if (!expected_error.empty()) {
                    ASSERT_EQ(error(args), expected_error);
                    ASSERT_EQ(out.str(), "");
                    continue;
                }
                const output::ExitStatus status = run(args);
                const std::string shown = out.str();
                const std::string progress = err.str();
                // What was sent, against what the body built whole with the
                // digest read whole sends.
                std::string body_whole;
                if (!sent.empty()) {
                    json body = json::parse(sent);
                    body["digest"] = output::member(*whole, "digest");
                    body_whole = api::Request(Method::Post, "/").json(body).body.value_or("");
                }
                out.clear();
                err.clear();
                cmds::CommandEnv& e = env(json_mode);
                ASSERT_EQ(status, c.expect(e, *whole, c.answer));
                ASSERT_TRUE(cv_test::same_text(progress, err.str()));
                ASSERT_TRUE(cv_test::same_text(shown, out.str()));
                if (!c.post.empty() && c.args[1] != "validate") {
                    ASSERT_TRUE(cv_test::same_text(sent, body_whole));
                    ASSERT_NE(sent.find(R"("digest":)"), std::string::npos);
                }
            }
        }
    }
    // Whose lookup of the caller narrows the list by a text id alone.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        cv_test::RandomPages random(seed, {"id", "display_name", "tenant"}, {"slug", "id"});
        std::string me = random.record();
        if (seed % 9 == 0) me = odd_records[seed / 9 % odd_records.size()];
        routes.on(Method::Get, "/api/v1/me", [&me](const cv_test::Call&) { return cv_test::reply(200, me); });
        std::string author = "none";
        routes.on(Method::Get, "/api/v1/change-sets", [&author](const cv_test::Call& call) {
            author = call.param("author");
            return cv_test::reply(200, R"({"items":[],"next_cursor":null})");
        });
        api::ApiClient client(routes.transport());
        SCOPED_TRACE(me);
        try {
            const json whole = cv_test::get(client, "/api/v1/me");
            const std::string* id = cmds::text_member(whole, "id");
            ASSERT_EQ(run({"changeset", "list", "--mine"}), 0);
            ASSERT_EQ(author, id ? *id : "");
        } catch (const cv_core::Error& e) {
            ASSERT_EQ(error({"changeset", "list", "--mine"}), e.full_text());
            ASSERT_EQ(author, "none");
        }
    }
}

// A lookup keeps the first items it takes, each built of the members it
// reads, a scalar at most each, and counts them all, as over the reply read
// whole: over random pages (items named twice, items that are no object,
// pages that name "items" twice) and pages that are no list page.
TEST_F(ListsRead, LookupsFindWhatTheReplyReadWholeHolds) {
    const std::vector<std::string_view> members{"name", "kind"};
    const auto matches = [](const json& item) {
        const json& kind = output::member(item, "kind");
        return !kind.is_string() || kind.get_ref<const std::string&>() < "m";
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        cv_test::RandomPages random(seed, {"name", "kind", "labels", "owner"}, {"env", "display_name"});
        std::string body = random.page(seed % 14, "");
        if (seed % 9 == 0) body.insert(1, R"("items":[{"kind":"a"},{"kind":"b"}],)");
        if (seed % 31 == 0) body = "<html>" + body;
        routes.on(Method::Get, "/api/v1/things", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        std::vector<json> expected;
        std::size_t expected_count = 0;
        std::string expected_error;
        try {
            const json page = cv_test::get_list(env(false).client(), "/api/v1/things");
            for (const json& item : output::member(page, "items")) {
                if (!matches(item)) continue;
                if (expected_count++ >= 2) continue;
                json kept = item;
                // An item that is a list comes empty.
                if (kept.is_array()) kept = json::array();
                if (kept.is_object()) {
                    std::erase_if(kept.get_ref<json::object_t&>(),
                                  [](const auto& m) { return m.first != "name" && m.first != "kind"; });
                    // Of each member a scalar at most: a list or object comes empty.
                    for (auto& [name, value] : kept.items()) {
                        if (value.is_structured()) value = value.is_array() ? json::array() : json::object();
                    }
                }
                expected.push_back(kept);
            }
        } catch (const cv_core::Error& e) {
            expected_error = e.full_text();
        }
        std::size_t count = 0;
        try {
            const std::vector<json> found =
                cmds::matching_items(env(false), "/api/v1/things", render::Pages::one, members, matches, 2, &count);
            EXPECT_EQ(expected_error, "") << body;
            EXPECT_EQ(json(found), json(expected)) << body;
            EXPECT_EQ(count, expected_count) << body;
        } catch (const cv_core::Error& e) {
            EXPECT_EQ(e.full_text(), expected_error) << body;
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

// The member names the element walk below reads, and others.
const std::vector<std::string> walk_names{"a", "b", "a\\u0062", "[", "c,d", "x\\\"]}"};

// A random JSON value for the element walk: every kind, blanks between
// tokens, texts holding brackets, commas, quotes and escapes, members named
// twice (one name written with an escape), nested `depth` deep at most.
std::string walk_value(std::mt19937& random, int depth) {
    static const std::vector<std::string> blanks{"", "", "", " ", "\n\t ", "\r\n"};
    static const std::vector<std::string> scalars{
        "1", "-0", "2.5e3", "null", "true", "false", R"("")", R"("],}{[\"\\")", R"("\u00e9\u001b,")",
        R"("a\\")", "\"\u00e9t\u00e9\"", "18446744073709551615", "-9223372036854775808"};
    const auto blank = [&] { return blanks[random() % blanks.size()]; };
    const std::size_t kind = depth <= 0 ? 0 : random() % 5;
    if (kind < 2) return scalars[random() % scalars.size()];
    std::string text = kind == 2 ? "[" : "{";
    for (std::size_t n = random() % 5; n != 0; --n) {
        if (text.size() > 1) text += blank() + "," + blank();
        text += blank();
        if (kind != 2) text += "\"" + walk_names[random() % walk_names.size()] + "\"" + blank() + ":" + blank();
        text += walk_value(random, depth - 1) + blank();
    }
    return text + (kind == 2 ? "]" : "}");
}

// What a view can read of `lists`: the text of the value at `path` and of
// each member of each name below it, their members one by one, and their
// lists walked element by element, `depth` deep.
std::string walk_transcript(const render::RecordLists& lists, const std::vector<std::string_view>& path,
                            const render::RecordReads& reads, int depth) {
    std::string text;
    const auto put = [&text](std::string_view part) { text += part; };
    lists.compact_text(path, put);
    text += "\n";
    if (depth == 0) return text;
    for (const std::string& name : walk_names) {
        std::vector<std::string_view> below = path;
        below.push_back(name);
        text += "members of " + name + ":";
        const auto members = lists.members(below);
        for (std::size_t i = 0; i < members->size(); ++i) text += members->key(i) + "=" + members->value(i).dump() + ";";
        text += "\nelements of " + name + ":\n";
        // An element is built as `each` builds it, compared apart; here what
        // it holds.
        lists.each_with_lists(below, reads, [&](const json&, const render::RecordLists& within) {
            text += "element holding " + walk_transcript(within, {}, reads, depth - 1);
        });
    }
    return text;
}

// Each element of a list walked with its lists is the one `each` hands,
// and its lists, read from its text, hold what it holds built whole. An
// element that is no object is the one built whole, but that one that is a
// list comes empty to a view reading elements only through their members.
TEST(NestedWalk, ElementsWalkedWithTheirListsHoldWhatTheyHoldBuiltWhole) {
    static constexpr std::array<std::string_view, 3> reads_members{"a", "b", "["};
    const std::vector<render::RecordReads> reads_kinds{
        {{}, {}, false},
        {reads_members, {.cells = 0, .parts = 0, .within = {}}, false},
        {reads_members, {.cells = 0b001, .parts = 0b110, .within = {}}, false},
        {reads_members, {.cells = 0, .parts = 0b111, .within = {}}, true},
        {reads_members, {.cells = 0, .parts = 0b111, .within = {}}, false, true},
        {reads_members, {.cells = 0b011, .parts = 0, .within = {}}, true, true},
    };
    std::mt19937 random(76);
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::string body = "{\"l\":" + walk_value(random, 5) + ",\"l\" : [ " + walk_value(random, 4);
        for (std::size_t n = random() % 6; n != 0; --n) body += (n % 2 ? " , " : ",") + walk_value(random, 4);
        body += " ]";
        // Now and then a number only nlohmann-json reads: the record is read
        // built whole.
        if (seed % 10 == 0) body += ",\"w\":[18446744073709551616]";
        body += "}";
        const json whole = json::parse(body);
        const cmds::ReplyLists read(body);
        const render::ValueLists built(whole);
        const render::RecordReads& reads = reads_kinds[seed % reads_kinds.size()];
        static constexpr std::array<std::string_view, 1> list{"l"};
        std::vector<std::string> elements;
        read.each(list, reads, [&](const json& element) { elements.push_back(element.dump()); });
        std::vector<std::string> walked;
        std::string read_text;
        read.each_with_lists(list, reads, [&](const json& element, const render::RecordLists& within) {
            walked.push_back(element.dump());
            read_text += walk_transcript(within, {}, reads, 2);
        });
        std::string built_text;
        built.each_with_lists(list, reads, [&](const json&, const render::RecordLists& within) {
            built_text += walk_transcript(within, {}, reads, 2);
        });
        ASSERT_EQ(walked, elements) << body;
        ASSERT_EQ(read_text, built_text) << body;
        // Where the reply is read rather than built whole (a number only
        // nlohmann-json reads): elements that are no object.
        if (seed % 10 == 0) continue;
        std::vector<std::string> odd;
        built.each(list, reads, [&](const json& element) {
            if (element.is_object()) odd.emplace_back();
            else odd.push_back(reads.members_only && element.is_array() ? "[]" : element.dump());
        });
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (odd[i].empty()) continue;
            EXPECT_EQ(elements[i], odd[i]) << body;
        }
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

// JSON values as a hostile server writes them: scalars of every kind and
// form (numbers only nlohmann-json reads alike, texts with escapes,
// controls, characters past ASCII), lists and objects of them nested, deep
// chains, names named twice, out of order or with escapes, a
// `display_name`, white space between the tokens, and wide texts or lists.
class HostileValues {
public:
    explicit HostileValues(unsigned seed) : random_(seed) {}

    std::string value(int depth = 0) {
        const std::size_t kind = pick(depth > 4 ? 3 : 9);
        if (kind == 0) return pick_of(numbers);
        if (kind == 1) return pick_of(literals);
        if (kind == 2) return pick_of(texts);
        if (kind == 8) return chain();
        const bool object = kind >= 6;
        std::string text = object ? "{" : "[";
        for (std::size_t n = pick(5); n != 0; --n) {
            if (text.size() > 1) text += "," + space();
            if (object) text += pick_of(names) + space() + ":" + space();
            text += value(depth + 1);
        }
        return text + space() + (object ? "}" : "]");
    }

    // A value of more than 64 KiB: a wide text, list or object.
    std::string wide() {
        switch (pick(3)) {
            case 0: return "\"" + std::string(70000, 'w') + "\\u0085\"";
            case 1: return cv_test::huge_value(70000);
            default: return cv_test::huge_value(70000, true);
        }
    }

    // `shape` with each "@V" a value, each "@W" a wide one and each "@P" a
    // wide text.
    std::string fill(std::string shape) {
        for (std::size_t at = shape.find('@'); at != shape.npos; at = shape.find('@', at)) {
            const std::string v = shape[at + 1] == 'W'   ? wide()
                                  : shape[at + 1] == 'P' ? "\"" + std::string(70000, 'p') + "\""
                                                         : value();
            shape.replace(at, 2, v);
            at += v.size();
        }
        return shape;
    }

private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    std::string pick_of(const std::vector<std::string>& from) { return from[pick(from.size())]; }
    std::string space() { return pick(4) == 0 ? " \n\t" : ""; }
    // Lists and objects nested 30 deep.
    std::string chain() {
        const bool object = pick(2) == 0;
        std::string text;
        for (int i = 0; i < 30; ++i) text += object ? R"({"a":)" : "[";
        text += pick_of(numbers);
        for (int i = 0; i < 30; ++i) text += object ? "}" : "]";
        return text;
    }

    const std::vector<std::string> numbers{"0", "-0", "7", "-7", "1.0", "-0.0", "1.5e300", "1E2", "0.1",
                                           "18446744073709551616", "-9223372036854775809", "9223372036854775807",
                                           "4.9e-324", "-1e-400", "123456789012345678", "1234567890123456789"};
    const std::vector<std::string> literals{"true", "false", "null"};
    const std::vector<std::string> texts{
        R"("")", R"("a")", R"("a\u001b\nb")", R"("\u0085\u009b\u007f\r")", R"("\ud83d\ude00 \"q\" \\ \/")",
        "\"\u00e9t\u00e9 \u4e2d\"", R"("display_name")", R"("2026-01-02T03:04:05.123Z")", "\"v\u00a0\""};
    const std::vector<std::string> names{R"("a")", R"("b")", R"("a")", R"("display_name")", R"("display_name")",
                                         R"("z\u0041")", R"("\u001b")", R"("")", R"("before")", R"("after")",
                                         R"("k")", R"("\u00e9")"};
    std::mt19937 random_;
};

// A cell written from the text of a value is the cell of the value built,
// whatever the value.
TEST(CellsOfTexts, ACellWrittenFromItsTextIsTheCellOfTheValueBuilt) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        HostileValues values(seed);
        const std::string text = seed % 50 == 0 ? values.wide() : values.value();
        std::string cell = "r ";
        render::append_cell_of_text(cell, text);
        ASSERT_EQ(cell, "r " + output::value_text(json::parse(text))) << text.substr(0, 600);
    }
}

// The values a view shows as their cells, or tests the type of, where the
// record or item holds them: values of every kind and shape, wide ones,
// named twice, print as in the view of the record (or page) built whole.
TEST_F(ListsRead, ShownValuesOfEveryShapePrintAsInTheRecordsBuiltWhole) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string needs;
        View view;
        std::vector<std::string> shapes;
    };
    const std::vector<Case> cases{
        {{"tenant", "show"}, "/api/v1/tenant", "slug", cv_test::tenant_detail_whole,
         {R"({"slug":"acme","usage":{"q1":@V,"q0":@V,"q1":@V,"q\u0032":@W},"limits":{"q1":@V,"q3":@V,"q0":@V}})",
          R"({"slug":"acme","usage":{"q":@W},"usage":{"q":@V,"r":@V},"limits":{"q":@W}})"}},
        {{"connection", "show", "c"}, "/api/v1/connections/c", "name", cv_test::connection_detail_whole,
         {R"({"name":"c","held_run":{"id":"r","effect":{"changes":[{"host":"h","labels":{"k":@V,"j":@V,"k":@V}},)"
          R"({"host":"g","labels":{"z":{"before":@V,"after":@V,"before":@V},"y":{"after":@W,"before":@V,"pad":@W}}}]}}})",
          R"({"name":"c","held_run":{"id":"r","effect":{"changes":[{"host":"h","labels":{"k":@W,"k":{"pad":@W,)"
          R"("before":"a","after":@V,"after":@V}}},{"host":"h","labels":@V}]}}})"}},
        {{"secret", "show", "s"}, "/api/v1/secrets/s", "name", cv_test::whole_record_view<render::secret_view>,
         {R"({"name":@V,"owner":@V,"description":@V,"min_assurance":@V,"grant":@V,"current_version":@V,)"
          R"("referenced_by":{"spec_objects":@V,"agents":@V,"agents":@V},"versions":[]})",
          R"({"name":"s","name":@W,"owner":@W,"grant":@W,"referenced_by":{"agents":@W},"versions":[{"version":1}]})"}},
        {{"journey", "show", "j"}, "/api/v1/journeys/j", "name", cv_test::whole_record_view<render::journey_view>,
         {R"({"name":@V,"owner":@V,"path":@V,"interval":@V,"timeout":@V,"selector":@V,"runners":@V,)"
          R"("last_run_at":@V,"unplaced_reason":@V,"runner_states":[]})",
          R"({"name":@W,"owner":@W,"selector":@W,"last_run_at":@W,"unplaced_reason":@W,"unplaced_reason":@V})"}},
        {{"host", "show", "h1"}, "/api/v1/hosts/h1", "name", host_show_whole,
         {R"({"name":@V,"kind":@V,"owner":@V,"last_seen_at":@V,"kind":@V,"label_sources":[],"agents":[]})",
          R"({"name":@W,"kind":@W,"owner":@W,"last_seen_at":@W})"}},
    };
    routes.on(Method::Get, "/api/v1/spec/revisions/latest/files",
              [](const cv_test::Call&) { return cv_test::reply(200, std::string(host_files_page)); });
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            HostileValues values(seed);
            std::string body = values.fill(c.shapes[seed % c.shapes.size()]);
            if (!c.needs.empty() && seed % 3 == 0) body.insert(1, "\"" + c.needs + "\":\"n\",");
            ASSERT_NO_FATAL_FAILURE(expect_view_of_whole(c.args, c.path, c.needs, c.view, body)) << "seed " << seed;
        }
    }
    // The pins' selectors: a member beside the labels, a label's value, a
    // display name, a list, each of every shape, in selectors short enough
    // to be built and in long ones (a wide label) read member by member.
    const std::vector<std::string> pin_shapes{
        R"({"id":"p","agent_kinds":["a"],"selector":{"matchLabels":{"k":@V,"env":@V,"k":@V,"pad":@P}}})",
        R"({"id":"p","selector":{"matchLabels":{"env":"a","pad":@P},"x":@V,"display_name":@V,"display_name":@V}})",
        R"({"id":"p","selector":{"display_name":@V,"matchLabels":{"pad":@P},"matchLabels":@V,"matchExpressions":@V}})",
        R"({"id":"p","agent_kinds":["a"],"selector":{"matchLabels":{"k":@V,"env":@V,"k":@V}}})",
        R"({"id":"p","selector":{"matchLabels":{"env":"a"},"x":@V,"display_name":@V,"display_name":@V}})",
        R"({"id":"p","selector":{"matchLabels":@V,"matchExpressions":@V}})",
        R"({"id":"p","selector":[@V,@V,@W]})",
        R"({"id":"p","selector":{"matchLabels":{"env":@W},"a":@W,"b":@V}})",
        R"({"id":"p","selector":{"matchLabels":{"env":"a","env":@V},"matchExpressions":[{"key":"k","operator":"Exists"}]}})",
        R"({"id":"p","selector":@V})"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        HostileValues values(seed);
        std::string page = R"({"items":[)";
        for (std::size_t k = 0; k < 3; ++k)
            page += (k ? "," : "") + values.fill(pin_shapes[(seed + k * 3) % pin_shapes.size()]);
        page += R"(],"next_cursor":null})";
        ASSERT_NO_FATAL_FAILURE(expect_page_as_whole({"pin", "list"}, "/api/v1/pins", page,
                                                     cv_test::rollout_whole::pins_list, render::Pages::one))
            << "seed " << seed;
    }
}

}  // namespace
}  // namespace va_deveziru
