// The command registry: the walk over the command tree and the entries and
// document that `commands` prints. What each command is (its path, effect
// and arguments) is in the golden files of command_tree_test.cpp.

#include "va-deveziru/registry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/args/root.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;
using registry::CommandPath;
using registry::RegistryEntry;

// Paths as the user types them, in the order walk found them, so a comparison checks order as
// well. The walk starts from an empty prefix and the root's own name is not part of a path:
// "agents summary", not "corvcli agents summary".
std::vector<std::string> walked_paths(const cli::CommandDef& root) {
    std::vector<CommandPath> found;
    registry::walk({}, root, found);
    std::vector<std::string> paths;
    for (const CommandPath& f : found) paths.push_back(f.path());
    return paths;
}

// Each parent comes before its children, and siblings keep the order of add(). A command with
// children is listed itself unless it requires a subcommand: `agents` is, while `team` and
// `member` only lend their words to "team list" and "team member add".
TEST(Walk, CollectsRunnableCommandsInHelpOrderAndSkipsGroups) {
    cli::CommandDef root("corvcli", "");
    cli::CommandDef agents("agents", "Agent instances");
    agents.add(cli::CommandDef("summary", "Counts"));
    cli::CommandDef team("team", "Teams");
    team.require_subcommand();
    cli::CommandDef member("member", "Members");
    member.require_subcommand();
    member.add(cli::CommandDef("add", "Add"));
    team.add(cli::CommandDef("list", "List"));
    team.add(std::move(member));
    // A group with nothing in it yields no path at all, neither its own nor a child's.
    cli::CommandDef pending("journey", "Journeys");
    pending.require_subcommand();
    root.add(std::move(agents));
    // A leaf just like `status`, yet absent from the expected list: the walk leaves the help
    // command out.
    root.add(cli::CommandDef("help", "Print help"));
    root.add(std::move(team));
    root.add(std::move(pending));
    root.add(cli::CommandDef("status", "Changed files"));
    EXPECT_EQ(walked_paths(root), (std::vector<std::string>{"agents", "agents summary", "team list", "team member add",
                                                            "status"}));
}

TEST(EntryOf, ACommandWithoutAnEffectIsAnInternalError) {
    cli::CommandDef root("corvcli", "");
    cli::CommandDef extra("extra", "");
    extra.add(cli::CommandDef("thing", "A thing"));
    // Without this `extra` would be found too, ahead of its child, and found[0] would be the wrong
    // command.
    extra.require_subcommand();
    root.add(std::move(extra));
    std::vector<CommandPath> found;
    registry::walk({}, root, found);
    ASSERT_EQ(found.size(), 1u);
    // The narrower error is caught first, so a usage error fails the test instead of reaching the
    // text comparison.
    try {
        registry::entry_of(root, found[0]);
        ADD_FAILURE() << "no error";
    } catch (const cv_core::UsageError&) {
        ADD_FAILURE() << "a usage error";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "command extra thing has no effect");
    }
}

// The result refers into `entries`, so the vector has to outlive it. An unknown name throws, which
// fails the test with the name in the message.
const RegistryEntry& find(const std::vector<RegistryEntry>& entries, std::string_view name) {
    for (const RegistryEntry& e : entries)
        if (e.name == name) return e;
    throw std::logic_error("no entry " + std::string(name));
}

// Compared as an array, so the order counts: output, no_wait, context. A flag's default is the
// text "false", and an option without a default has no "default" member, as with context.
const json global_args = json::parse(R"([
  {"name": "output", "long": "output", "short": "o", "positional": false, "required": false, "takes_value": true,
   "multiple": false, "values": ["table", "json"], "default": "table",
   "help": "Output format: tables for people, or the API response unchanged"},
  {"name": "no_wait", "long": "no-wait", "positional": false, "required": false, "takes_value": false,
   "multiple": false, "default": "false", "help": "Print the operation id instead of waiting for long operations"},
  {"name": "context", "long": "context", "positional": false, "required": false, "takes_value": true,
   "multiple": false, "help": "Context to use instead of the current one"}
])");

TEST(Entries, EveryEntryHasItsUsageAndEndsWithTheGlobalArguments) {
    const std::vector<RegistryEntry> entries = registry::entries();
    ASSERT_FALSE(entries.empty());
    for (const RegistryEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.usage.rfind("corvcli " + e.name, 0), 0u) << e.usage;
        // An ASSERT, because the index below is unsigned: with 2 arguments, size() - 3 would wrap
        // to a huge number and the loop would collect nothing.
        ASSERT_GE(e.args.size(), 3u);
        json last3 = json::array();
        for (std::size_t i = e.args.size() - 3; i < e.args.size(); ++i) last3.push_back(registry::to_json(e.args[i]));
        EXPECT_EQ(last3, global_args);
        for (const registry::ArgInfo& a : e.args) EXPECT_NE(a.name, "help");
    }
}

TEST(Entries, TheCommandsEntry) {
    const json entry = registry::to_json(find(registry::entries(), "commands"));
    json expected{{"name", "commands"},
                  {"effect", "local-read"},
                  {"about", "Print the command registry (names, arguments, effects)"},
                  {"usage", "corvcli commands [OPTIONS]"},
                  {"assistant", false},
                  {"args", json::parse(R"j([
                    {"name": "json", "long": "json", "positional": false, "required": false, "takes_value": false,
                     "multiple": false, "default": "false",
                     "help": "Print the registry as JSON (for the browser assistant)"},
                    {"name": "assistant", "long": "assistant", "positional": false, "required": false,
                     "takes_value": false, "multiple": false, "default": "false",
                     "help": "Only the commands the assistant's shell offers"}
                  ])j")}};
    // A command's own arguments come first and the global ones follow in their fixed order. The
    // whole entry is compared, so a member too many fails too.
    for (const json& g : global_args) expected["args"].push_back(g);
    EXPECT_EQ(entry, expected);
}

TEST(Entries, TheHostsEntry) {
    const std::vector<RegistryEntry> entries = registry::entries();
    const RegistryEntry& hosts = find(entries, "hosts");
    EXPECT_EQ(hosts.effect, Effect::RemoteRead);
    EXPECT_TRUE(hosts.assistant);
    EXPECT_EQ(hosts.about, "Hosts with their labels; also the way to test a selector");
    // Three of its own and the three global ones, so index 2 below is the last of its own.
    ASSERT_EQ(hosts.args.size(), 6u);
    EXPECT_EQ(registry::to_json(hosts.args[2]),
              json::parse(R"({"name": "sort", "long": "sort", "positional": false, "required": false,
                              "takes_value": true, "multiple": false,
                              "help": "Order: name, kind, owner or last_seen_at; a leading '-' descends"})"));
}

TEST(ArgInfo, PositionalsAndListsOfValues) {
    // A positional has neither "long" nor "short", and with no set of named values there is no
    // "values" member. many() is what makes "multiple" true.
    cli::Arg paths = cli::Arg::positional("paths").many().about("Files");
    EXPECT_EQ(registry::to_json(*registry::ArgInfo::from_arg(paths)),
              json::parse(R"({"name": "paths", "positional": true, "required": false, "takes_value": true,
                              "multiple": true, "help": "Files"})"));
    // With no about() the "help" member stays, as empty text. "values" lists the parser's names in
    // their own order.
    cli::Arg kinds = cli::Arg::option("kind").short_('k').repeatable().split_at(',').required();
    kinds.parser = cli::ValueParser::one_of(agent_kind_value_names());
    EXPECT_EQ(registry::to_json(*registry::ArgInfo::from_arg(kinds)),
              json::parse(R"({"name": "kind", "long": "kind", "short": "k", "positional": false, "required": true,
                              "takes_value": true, "multiple": true, "help": "",
                              "values": ["telegraf", "elastic-agent", "corvane-agent", "vector", "logstash"]})"));
}

TEST(AssistantEntries, LeaveOutWritesAndTheClientsOwnCommands) {
    const std::vector<RegistryEntry> all = registry::entries();
    const std::vector<RegistryEntry> offered = registry::assistant_entries();
    // Built from `all` in its order, so the comparison at the end shows that the filter neither
    // reorders nor loses a command.
    std::vector<std::string> expected;
    for (const RegistryEntry& e : all) {
        // Withheld by name, whatever their effect; any other command is offered unless it is a
        // remote write.
        const bool own = e.name == "login" || e.name == "commands" || e.name == "context list" || e.name == "context use";
        EXPECT_EQ(e.assistant, !own && e.effect != Effect::RemoteWrite) << e.name;
        if (e.assistant) expected.push_back(e.name);
    }
    std::vector<std::string> names;
    for (const RegistryEntry& e : offered) names.push_back(e.name);
    EXPECT_EQ(names, expected);
}

TEST(ToJson, TheDocument) {
    const json full = registry::to_json(false);
    EXPECT_EQ(full["program"], "corvcli");
    EXPECT_EQ(full["version"], "1.0.0-rc.5");
    EXPECT_EQ(full["global_args"], global_args);
    EXPECT_EQ(full["commands"].size(), registry::entries().size());
    // With the four members checked above, this leaves no room for a fifth.
    EXPECT_EQ(full.size(), 4u);

    const json offered = registry::to_json(true);
    EXPECT_EQ(offered["program"], "cv");
    EXPECT_EQ(offered["commands"].size(), registry::assistant_entries().size());
    for (const json& c : offered["commands"]) EXPECT_TRUE(c["assistant"].get<bool>()) << c["name"];
}

}  // namespace
}  // namespace va_deveziru
