// The argument helpers, the diagnostic line and the predicates over reply items.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/output/pieces.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;

// The message of the error `fn` throws, with whether it was a usage error.
template <class F>
std::pair<std::string, bool> error_of(F&& fn) {
    // The usage error is caught first because it derives from cv_core::Error. With the handlers
    // swapped, the general one would take it and report false.
    try {
        fn();
    } catch (const cv_core::UsageError& e) {
        return {e.full_text(), true};
    } catch (const cv_core::Error& e) {
        return {e.full_text(), false};
    }
    return {"no error", false};
}

using Usage = std::pair<std::string, bool>;
// These two build the expected pair for error_of, so one comparison checks both the text and the
// kind of error.
Usage usage(std::string text) { return {std::move(text), true}; }
Usage plain(std::string text) { return {std::move(text), false}; }

TEST(ParseKeyValues, SplitsAtTheFirstEqualsSignAndKeepsTheLaterKey) {
    using Map = std::map<std::string, std::string>;
    // "a=b=c" is cut after "a" and leaves "b=c" as the value, "k=" gives an empty value, and "x=2"
    // replaces the "1" stored before it.
    EXPECT_EQ(cmds::parse_key_values({"a=b=c", "k=", "x=1", "x=2"}), (Map{{"a", "b=c"}, {"k", ""}, {"x", "2"}}));
    EXPECT_EQ(cmds::parse_key_values({}), Map{});
    for (const char* bad : {"=x", "x"}) {
        // A good item stands ahead of the bad one: a single fault fails the whole call, and the
        // message names the faulty item. "=x" has an empty key, "x" has no equals sign.
        EXPECT_EQ(error_of([&] { cmds::parse_key_values({"ok=1", bad}); }),
                  usage(std::string("expected KEY=VALUE, got ") + bad));
    }
}

TEST(ParseSelectorArg, AFaultIsAUsageError) {
    EXPECT_EQ(cmds::parse_selector_arg("stage in (prod),!decommissioned"),
              cv_core::selector::parse_short("stage in (prod),!decommissioned"));
    // The capital S makes the label key invalid. The parser's own text follows the "invalid
    // selector: " prefix.
    EXPECT_EQ(error_of([] { cmds::parse_selector_arg("Stage=prod"); }),
              usage("invalid selector: invalid label key Stage"));
}

TEST(IsCsvPath, ComparesTheLastExtensionIgnoringCase) {
    // A trailing slash does not hide the extension, as "/tmp/x.csv/" shows.
    for (const char* yes : {"hosts.CSV", "hosts.csv", "dir.d/a.Csv", "/tmp/x.csv/"}) EXPECT_TRUE(cmds::is_csv_path(yes)) << yes;
    // ".csv" is a name with a leading dot and no extension, and in "dir.csv/hosts" the extension
    // belongs to the directory, so neither counts.
    for (const char* no : {"hosts.csv.json", "csv", ".csv", "hosts.", "dir.csv/hosts", "..", "hosts.tsv"}) {
        EXPECT_FALSE(cmds::is_csv_path(no)) << no;
    }
}

TEST(JsonArrayItems, ReadsTheFindingsItCanAndSkipsTheRest) {
    const json list = json::array({
        {{"level", "schema"}, {"severity", "warning"}, {"code", "schema.x"}, {"message", "odd"}, {"host", "web-1"}},
        "not a finding",
        {{"level", "spec"}, {"severity", "error"}, {"code", "spec.y"}, {"message", "bad"}, {"file", "a.toml"}},
    });
    const std::vector<cv_spec::Diagnostic> items = json_array_items(list);
    // An assertion rather than an expectation, since the lines below index both items.
    ASSERT_EQ(items.size(), 2u);
    // Only a host: the location is " [web-1]", so two blanks follow the level.
    EXPECT_EQ(diagnostic_line(items[0]), "warning [schema]  [web-1]: odd (schema.x)");
    EXPECT_EQ(diagnostic_line(items[1]), "error [spec] a.toml: bad (spec.y)");
    // An object that holds the list under a member is not itself an array, so it yields nothing,
    // and neither does null. No error is thrown for either.
    EXPECT_TRUE(json_array_items(json{{"diagnostics", list}}).empty());
    EXPECT_TRUE(json_array_items(nullptr).empty());
}

TEST(Predicates, AgentsResultsBundlesMembers) {
    const std::vector<json> agents{{{"kind", "vector"}, {"id", 1}}, {{"id", 2}}, {{"kind", "telegraf"}, {"id", 3}}};
    // The agent without a kind is dropped once a kind is asked for, but stays when the filter is
    // empty.
    EXPECT_EQ(cmds::keep_agents_of_kind(agents, AgentKind::Vector), std::vector<json>{agents[0]});
    EXPECT_EQ(cmds::keep_agents_of_kind(agents, std::nullopt), agents);

    EXPECT_EQ(cmds::bundle_version_of_kind({{"agent_kind", "vector"}, {"version", "0.40.1"}}, AgentKind::Vector),
              "0.40.1");
    // The version must be text: the number 40 is not converted to "40". A bundle without an agent
    // kind gives no version either.
    EXPECT_EQ(cmds::bundle_version_of_kind({{"agent_kind", "vector"}, {"version", 40}}, AgentKind::Vector), std::nullopt);
    EXPECT_EQ(cmds::bundle_version_of_kind({{"version", "1.0"}}, AgentKind::Telegraf), std::nullopt);
    EXPECT_EQ(cmds::bundle_version_of_kind({{"agent_kind", "vector"}, {"version", "1"}}, AgentKind::Telegraf),
              std::nullopt);

    // Email and display name match whole and in either case. "Ada" is only part of the name, and
    // the numeric subject does not match the text "7".
    const json member{{"subject", 7}, {"email", "Ada@Example.org"}, {"display_name", "Ada L"}};
    EXPECT_TRUE(cmds::matches_member(member, "ada@example.ORG"));
    EXPECT_TRUE(cmds::matches_member(member, "ada l"));
    EXPECT_FALSE(cmds::matches_member(member, "7"));
    EXPECT_FALSE(cmds::matches_member(member, "Ada"));
}

class FileArgs : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // before the path is handed out. Binary mode writes them unchanged.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    cv_test::TempDir dir;
};

TEST_F(FileArgs, ReadJsonFile) {
    EXPECT_EQ(cmds::read_json_file(write("a.json", R"({"items": [1]})")), (json{{"items", {1}}}));
    // The closing brace is the seventh character, hence column 7 in the message.
    const auto bad = write("bad.json", "{\"a\": }");
    EXPECT_EQ(error_of([&] { cmds::read_json_file(bad); }),
              plain(bad.string() + ": parse error at line 1, column 7: syntax error while parsing value - "
                                   "unexpected '}'; expected '[', '{', or a literal"));
    const auto missing = dir / "missing.json";
    EXPECT_EQ(error_of([&] { cmds::read_json_file(missing); }), plain(missing.string() + ": No such file or directory"));
    // The brackets are balanced, so the text is valid JSON and only its depth of 200, over the
    // limit of 128, can be the fault.
    const auto deep = write("deep.json", std::string(200, '[') + std::string(200, ']'));
    EXPECT_EQ(error_of([&] { cmds::read_json_file(deep); }), plain(deep.string() + ": nested more than 128 levels deep"));
}

TEST_F(FileArgs, ReadFileArg) {
    EXPECT_EQ(cmds::read_file_arg(write("a.txt", "héllo\n")), "héllo\n");
    // The byte E9 opens a multi-byte sequence in UTF-8, but the "l" after it is no continuation
    // byte, so the text is refused instead of being repaired.
    const auto latin1 = write("b.txt", "h\xE9llo");
    EXPECT_EQ(error_of([&] { cmds::read_file_arg(latin1); }), plain(latin1.string() + ": stream did not contain valid UTF-8"));
    EXPECT_EQ(error_of([&] { cmds::read_file_arg(dir.path()); }), plain(dir.path().string() + ": Is a directory"));
}

}  // namespace
}  // namespace va_deveziru
