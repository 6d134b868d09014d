// The test benches' pieces that need no module: the run summary, the
// default version and the module cache's reading of its digest files.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/random_pages.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "cv-core/digest.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/cmds/tools.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;
using api::Method;
namespace tools = cmds::tools;

cv_wasm::Metric metric(json tags, json fields) {
    cv_wasm::Metric m;
    m.name = "m";
    for (const auto& [k, v] : tags.items()) m.tags[k] = v.get<std::string>();
    for (const auto& [k, v] : fields.items()) m.fields[k] = v;
    return m;
}

TEST(TelegrafSummary, CountsKeysAndNamesEveryTypeConflict) {
    std::vector<cv_wasm::SampleResult> results(3);
    // The types met under each name decide the conflicts. `value` is 1, then 1.5 and 1.0: integer
    // and float. `ok` is true, then null, which falls under "other". `big` is the largest unsigned
    // 64-bit number, then -1; both count as integer, so it is no conflict. Metrics add up to 2 + 1
    // + 0 = 3, and errors to 2 for the two results with an error set, one of which still brought a
    // metric.
    results[0].metrics = {metric({{"host", "a"}}, {{"value", 1}, {"ok", true}, {"big", 18446744073709551615u}}),
                          metric({{"dc", "x"}, {"host", "b"}}, {{"value", 1.5}, {"s", "t"}})};
    results[1].metrics = {metric(json::object(), {{"value", 1.0}, {"ok", nullptr}, {"big", -1}, {"s", json::array()}})};
    results[1].error = "bad";
    results[2].error = "";
    EXPECT_EQ(tools::telegraf_summary(results).dump(),
              R"({"errors":2,"field_keys":["big","ok","s","value"],"metrics":3,"tag_keys":["dc","host"],)"
              R"("type_conflicts":{"ok":["boolean","other"],"s":["other","string"],"value":["float","integer"]}})");
    EXPECT_EQ(tools::telegraf_summary({}).dump(),
              R"({"errors":0,"field_keys":[],"metrics":0,"tag_keys":[],"type_conflicts":{}})");
}

TEST(DefaultVersion, TheMostCommonVersionWinsAndTiesGoToTheNewer) {
    // The first two rows hold the same tie in both orders, so the place in the list cannot decide
    // it; compared as text, 1.9.0 would win over 1.30.2. In the third a release beats its own
    // pre-release, and in the fourth 7 agents outweigh the newer version's 5.
    const struct {
        json groups;
        std::string want;
    } cases[] = {
        {json::parse(R"([{"key":{"version":"1.9.0"},"count":5},{"key":{"version":"1.30.2"},"count":5}])"), "1.30.2"},
        {json::parse(R"([{"key":{"version":"1.30.2"},"count":5},{"key":{"version":"1.9.0"},"count":5}])"), "1.30.2"},
        {json::parse(R"([{"key":{"version":"1.10.0"},"count":5},{"key":{"version":"1.10.0-rc.1"},"count":5}])"), "1.10.0"},
        {json::parse(R"([{"key":{"version":"1.30.2"},"count":5},{"key":{"version":"1.9.0"},"count":7}])"), "1.9.0"},
        // Texts that are no versions compare byte by byte.
        {json::parse(R"([{"key":{"version":"1.10"},"count":5},{"key":{"version":"1.9"},"count":5}])"), "1.9"},
        // A missing or fractional count is 0; an empty or absent version is no candidate.
        {json::parse(R"([{"key":{"version":"2.0"},"count":2.5},{"key":{"version":"1.0"}},{"key":{"version":""},"count":9},{"count":9}])"),
         "2.0"},
    };
    for (const auto& c : cases) {
        testing::CommandFixture f;
        f.routes.on(Method::Get, "/api/v1/agents/summary", [&c](const cv_test::Call& call) {
            EXPECT_EQ(call.query.at("kind"), "telegraf");
            EXPECT_EQ(call.query.at("group_by"), "version");
            return cv_test::json_reply({{"groups", c.groups}});
        });
        EXPECT_EQ(tools::default_version(f.env(), "telegraf"), c.want) << c.groups;
    }
    for (const json& reply : {json{{"groups", json::array()}}, json{{"groups", "x"}}, json::object()}) {
        testing::CommandFixture f;
        f.routes.on(Method::Get, "/api/v1/agents/summary", [&reply](const cv_test::Call&) { return cv_test::json_reply(reply); });
        EXPECT_EQ(cv_test::failure_of([&] { tools::default_version(f.env(), "vector"); }),
                  "usage: no vector agents to take the version from; give --version");
    }
}

TEST(DefaultVersion, EveryOrderOfTheGroupsPicksTheSameVersion) {
    // Versions mixed with texts that are none, and versions of equal
    // precedence, all run by as many agents.
    const struct {
        // Comparing pairs by version where both are versions and by bytes otherwise would go round
        // in a circle: 1.10.0 beats 1.9.0, 1.9.0 beats 1.2x, and 1.2x beats 1.10.0. The wanted
        // results need a fixed order instead: a full version ranks above other text, so "nightly"
        // loses to 1.0.0+b, and equal precedence falls back to bytes, so +b beats +a.
        std::vector<std::string> versions;
        std::string want;
    } cases[] = {
        {{"1.10.0", "1.9.0", "1.2x"}, "1.10.0"},
        {{"1.0.0+b", "1.0.0-rc.1", "nightly", "1.0.0+a"}, "1.0.0+b"},
        {{"1.9", "1.10", "v2"}, "v2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> order = c.versions;
        // next_permutation steps upwards and returns false after the last order, so only a sorted
        // start visits them all: 6 orders for three versions, 24 for four.
        std::sort(order.begin(), order.end());
        do {
            json groups = json::array();
            for (const std::string& version : order) groups.push_back({{"key", {{"version", version}}}, {"count", 3}});
            testing::CommandFixture f;
            f.routes.on(Method::Get, "/api/v1/agents/summary",
                        [groups](const cv_test::Call&) { return cv_test::json_reply({{"groups", groups}}); });
            EXPECT_EQ(tools::default_version(f.env(), "telegraf"), c.want) << groups;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// The version the summary read whole gave, before its groups were read one
// by one; nothing when it names none.
std::optional<std::string> version_read_whole(const json& reply) {
    // Ranks with the two functions of the tools namespace and adds only the walk over the parsed
    // reply. A group that yields no entry is skipped, and `groups` that is no array leaves `best`
    // empty.
    std::optional<tools::VersionGroup> best;
    if (const json& groups = output::member(reply, "groups"); groups.is_array()) {
        for (const json& group : groups) {
            std::optional<tools::VersionGroup> entry = tools::version_group_entry(group);
            if (entry && (!best || tools::larger_version_group(*entry, *best))) best = std::move(entry);
        }
    }
    if (!best) return std::nullopt;
    return best->version;
}

// Over random summaries (groups, keys and versions named twice, values of
// every kind, lists and objects at any depth, groups that are no objects,
// shapes changing from group to group) and hostile ones, the version picked
// is the one the summary read whole gave.
TEST(DefaultVersion, PicksAsTheSummaryReadWhole) {
    // A group that would win with its count of 9, buried 120 lists deep. The bodies put it inside
    // a key, among the groups and in place of a count, and it may not become a candidate in any of
    // them.
    const std::string deep = std::string(120, '[') + R"({"key":{"version":"9"},"count":9})" + std::string(120, ']');
    // json::parse keeps the last of two members with one name, so the first body comes down to
    // version 1.0 with count 1, not 9. In the last body 18446744073709551616 is one more than an
    // unsigned 64-bit integer holds, and json::parse turns it into a floating-point number.
    std::vector<std::string> bodies{
        R"({"groups":[{"key":{"version":"9"},"count":9}],"groups":[{"key":{"version":"1.0"},"count":1}]})",
        R"({"groups":[{"key":{"version":"2.0","version":["3.0"]},"count":4},{"key":[{"version":"5"}],"count":8},)"
        R"({"key":{"version":"1.0"},"count":2,"count":"9"},{"key":{"version":"4"},"key":{"x":1},"count":5}]})",
        R"({"groups":[[{"key":{"version":"7"},"count":7}],7,"x",null,{"key":{"version":"1.1","x":{"version":"8"}},"count":1}]})",
        R"({"groups":{"key":{"version":"1"},"count":1}})",
        R"({"groups":[{"key":{"version":"4.0","x":)" + deep + R"(},"count":3},)" + deep + R"(,{"count":)" + deep +
            R"(,"key":{"version":"5.0"}}]})",
        R"({"groups":[{"key":{"version":"1.0"},"count":18446744073709551616},{"key":{"version":"2.0"},"count":-1}]})",
    };
    for (unsigned seed = 1; seed <= 80; ++seed) {
        // The seed fixes the page, so a failing body comes back on the next run; seed % 9 runs
        // through 0 to 8.
        std::string page = cv_test::RandomPages(seed, {"key", "count", "x"}, {"version", "count", "x"}).page(seed % 9, "c");
        // The 8 is the length of "items": with its quotes and colon. A page without that text
        // would make replace throw, as npos lies past the end.
        page.replace(page.find(R"("items":)"), 8, R"("groups":)");
        bodies.push_back(std::move(page));
    }
    for (const std::string& body : bodies) {
        testing::CommandFixture f;
        f.routes.on(Method::Get, "/api/v1/agents/summary",
                    [&body](const cv_test::Call&) { return cv_test::reply(200, body, "application/json"); });
        const std::optional<std::string> want = version_read_whole(json::parse(body));
        if (want) {
            ASSERT_EQ(tools::default_version(f.env(), "telegraf"), *want) << body;
        } else {
            ASSERT_EQ(cv_test::failure_of([&] { tools::default_version(f.env(), "telegraf"); }),
                      "usage: no telegraf agents to take the version from; give --version")
                << body;
        }
    }
}

// Gives each test its own cache directory. Its wasm folder holds modules named by their SHA-256,
// and beside them one .sha256 file per kind, version and module name that says which of them
// belongs to it.
class FetchWasm : public ::testing::Test {
protected:
    cmds::CommandEnv& env() {
        cmds::CommandEnv& e = f.env();
        e.cache_dir = cache.path();
        return e;
    }
    std::filesystem::path store() const { return cache / "wasm"; }

    testing::CommandFixture f;
    cv_test::TempDir cache;
    std::vector<std::string> tags;
};

TEST_F(FetchWasm, ADigestFileIsReadTrimmedAndTrustedOnlyAsADigest) {
    // The length is given because the bytes start with a NUL, at which a plain C string would end.
    const std::string module("\0asm-module", 11);
    const std::string digest = cv_core::digest::sha256_hex(module);
    f.routes.on(Method::Get, "/api/v1/catalog/*", [&](const cv_test::Call& call) {
        std::string tag = "-";
        for (const auto& [name, value] : call.request.headers)
            if (name == "if-none-match") tag = value;
        tags.push_back(tag);
        return cv_test::reply(200, module, "application/wasm");
    });
    cache.write("wasm/" + digest + ".wasm", module);
    const std::pair<std::string, std::string> cases[] = {
        {"  " + digest + "\r\n", "\"" + digest + "\""},
        {digest, "\"" + digest + "\""},
        // Upper-case hex, a path, a digest of no file: no entry.
        {cv_core::text::to_upper(digest), "-"},
        {"../wasm/" + digest, "-"},
        {std::string(64, 'a'), "-"},
        {std::string("\xff") + digest, "-"},
    };
    for (const auto& [content, tag] : cases) {
        // The slash of version "0.39/x" becomes an underscore in the file name, which keeps the
        // file in the one folder, while the request keeps the slash as %2F.
        cache.write("wasm/vector-0.39_x-vrl.sha256", content);
        EXPECT_EQ(tools::fetch_wasm(env(), "vector", "0.39/x", "vrl"), module);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags.back(), tag) << content;
    }
    EXPECT_EQ(f.requests().back(), "/api/v1/catalog/vector/0.39%2Fx/wasm/vrl");
    // The last case left a digest file with a stray FF byte; after the fetch it holds the digest
    // of the module received, with a newline.
    EXPECT_EQ(cv_core::fs::read_file(store() / "vector-0.39_x-vrl.sha256"), digest + "\n");
}

TEST_F(FetchWasm, TwoVersionsWithOneModuleShareItsFile) {
    f.routes.on(Method::Get, "/api/v1/catalog/*",
                [](const cv_test::Call&) { return cv_test::reply(200, "same", "application/wasm"); });
    tools::fetch_wasm(env(), "telegraf", "1.29.0", "parsers");
    tools::fetch_wasm(env(), "telegraf", "1.30.0", "parsers");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store())) names.push_back(entry.path().filename());
    // directory_iterator gives no set order. Sorted, the module comes first, as its name starts
    // with a hex digit and the others with "t".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{cv_core::digest::sha256_hex("same") + ".wasm",
                                               "telegraf-1.29.0-parsers.sha256", "telegraf-1.30.0-parsers.sha256"}));
}

TEST_F(FetchWasm, AStoreThatCannotBeMadeFailsBeforeAnyRequest) {
    cache.write("wasm", "a file");
    EXPECT_EQ(cv_test::error_of([&] { tools::fetch_wasm(env(), "vector", "1", "vrl"); }),
              (cache / "wasm").string() + ": Not a directory");
    EXPECT_TRUE(f.requests().empty());
    EXPECT_EQ(cv_test::error_of([&] { tools::ensure_dir(cache / "wasm/compiled"); }),
              (cache / "wasm/compiled").string() + ": Not a directory");
    // Absent parents are made along the way.
    EXPECT_EQ(cv_test::error_of([&] { tools::ensure_dir(cache / "new/a/b"); }), cv_test::no_error);
}

}  // namespace
}  // namespace va_deveziru
