// What the command tree shows a user, kept as golden files: the registry
// (`commands`, as a table and as JSON, whole and the assistant's part) and the
// help of the root and of every command that has subcommands. A change to a
// name, an about text, an argument or an effect shows up here as a diff.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../support/golden.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/commands.hpp"

namespace va_deveziru {
namespace {

namespace fs = std::filesystem;

fs::path tree_golden(const std::string& name) { return fs::path(CV_TEST_DATA) / "va-deveziru/golden/tree" / name; }

std::string commands_output(bool json, bool assistant) {
    testing::CommandFixture f;
    EXPECT_EQ(cmds::commands(CommandsArgs{json, assistant}, f.env()), 0);
    return f.out.str();
}

TEST(CommandTreeGolden, Registry) {
    cv_test::expect_golden(tree_golden("commands.json"), commands_output(true, false));
    cv_test::expect_golden(tree_golden("commands_assistant.json"), commands_output(true, true));
    cv_test::expect_golden(tree_golden("commands.txt"), commands_output(false, false));
    cv_test::expect_golden(tree_golden("commands_assistant.txt"), commands_output(false, true));
}

// Every command below `command` (whose path is `prefix`) that has subcommands
// of its own, in help order.
void collect_levels(const std::vector<std::string>& prefix, const cli::CommandDef& command,
                    std::vector<std::vector<std::string>>& out) {
    for (const cli::CommandDef& sub : command.subcommands()) {
        if (sub.name == "help" || !sub.may_have_subcommands) continue;
        std::vector<std::string> path = prefix;
        path.push_back(sub.name);
        bool has_subcommands = false;
        for (const cli::CommandDef& below : sub.subcommands()) has_subcommands |= below.name != "help";
        if (!has_subcommands) continue;
        out.push_back(path);
        collect_levels(path, sub, out);
    }
}

std::string help_of(std::vector<std::string> path) {
    path.push_back("--help");
    const CliOutcome outcome = parse_cli(path, [](std::string_view) { return std::nullopt; });
    const auto* shown = std::get_if<cli::ParseError>(&outcome);
    if (shown == nullptr) return "accepted";
    EXPECT_EQ(shown->exit_code, 0);
    return shown->text;
}

TEST(CommandTreeGolden, HelpOfEveryLevel) {
    std::vector<std::vector<std::string>> levels{{}};
    collect_levels({}, root_command(), levels);
    std::set<std::string> expected;
    for (const std::vector<std::string>& path : levels) {
        std::string name = "help";
        for (const std::string& word : path) name += "_" + word;
        name += ".txt";
        expected.insert(name);
        cv_test::expect_golden(tree_golden(name), help_of(path));
    }
    // A level that is gone leaves no golden file behind.
    std::set<std::string> present;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree_golden("")))
        if (entry.path().filename().string().starts_with("help")) present.insert(entry.path().filename().string());
    EXPECT_EQ(present, expected);
}

}  // namespace
}  // namespace va_deveziru
