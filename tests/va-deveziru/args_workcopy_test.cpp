// `spec`, `diff`, `log` and `restore` read into their records, and the
// command lines they refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "va-deveziru/args/root.hpp"

namespace va_deveziru {
namespace {

using Kind = cli::ParseError::Kind;

// Every test here parses with an empty environment and a fixed version string, so the outcome
// depends on the arguments alone.
CliOutcome args_workcopy_parse(std::vector<std::string> args) { return parse_cli(args, cli::no_env(), "1.0.0-rc.5"); }

// A refused line throws with the parser's own text, so the failing test shows why. V must be the
// command that was actually parsed, because std::get throws on any other alternative.
template <class V>
V read(std::vector<std::string> args) {
    CliOutcome outcome = args_workcopy_parse(std::move(args));
    if (auto* e = std::get_if<cli::ParseError>(&outcome)) throw std::runtime_error(e->text);
    return std::get<V>(std::get<Cli>(outcome).command.value);
}

// The counterpart of read: here an accepted command line is the failure, and a refused one yields
// its kind.
Kind refusal(std::vector<std::string> args) {
    CliOutcome outcome = args_workcopy_parse(std::move(args));
    if (!std::holds_alternative<cli::ParseError>(outcome)) throw std::runtime_error("accepted");
    return std::get<cli::ParseError>(outcome).kind;
}

TEST(WorkcopyArgs, SpecPullTakesADirectoryAndARevision) {
    auto pull = std::get<SpecCommand::Pull>(read<Command::Spec>({"spec", "pull"}).command.value);
    EXPECT_EQ(pull.dir, std::nullopt);
    EXPECT_EQ(pull.revision, std::nullopt);
    pull = std::get<SpecCommand::Pull>(read<Command::Spec>({"spec", "pull", "out", "--revision", "7"}).command.value);
    EXPECT_EQ(pull.dir, std::filesystem::path("out"));
    EXPECT_EQ(pull.revision, 7);
    // Revision 0 is a value of its own and must not collapse into the nullopt that stands for no
    // --revision.
    pull = std::get<SpecCommand::Pull>(read<Command::Spec>({"spec", "pull", "--revision", "0"}).command.value);
    EXPECT_EQ(pull.revision, 0);
    EXPECT_TRUE(std::holds_alternative<SpecCommand::Rules>(read<Command::Spec>({"spec", "rules"}).command.value));
    EXPECT_EQ(refusal({"spec"}), Kind::HelpForMissingCommand);
}

TEST(WorkcopyArgs, DiffLogAndRestoreRecords) {
    DiffArgs diff = read<Command::Diff>({"diff"}).args;
    EXPECT_TRUE(diff.paths.empty());
    EXPECT_FALSE(diff.stat);
    diff = read<Command::Diff>({"diff", "--stat", "a", "b", "c"}).args;
    EXPECT_EQ(diff.paths, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(diff.stat);

    LogArgs log = read<Command::Log>({"log"}).args;
    EXPECT_EQ(log.path, std::nullopt);
    EXPECT_EQ(log.limit, 20);
    log = read<Command::Log>({"log", "a.toml", "--limit", "5"}).args;
    EXPECT_EQ(log.path, "a.toml");
    EXPECT_EQ(log.limit, 5);
    EXPECT_EQ(read<Command::Log>({"log", "--limit", "0"}).args.limit, 0);
    // The equals sign ties -5 to the option. Written as a separate word, as in the table of
    // refusals below, -5 is not taken as the value and the parser reports MissingValue.
    EXPECT_EQ(read<Command::Log>({"log", "--limit=-5"}).args.limit, -5);

    const RestoreArgs restore = read<Command::Restore>({"restore", "--revision", "3", "x.toml", "y.toml"}).args;
    EXPECT_EQ(restore.revision, 3);
    EXPECT_EQ(restore.paths, (std::vector<std::string>{"x.toml", "y.toml"}));
}

TEST(WorkcopyArgs, RefusesWhatTheRecordsCannotHold) {
    // 9223372036854775808 is 2^63, one above the largest signed 64-bit integer, so it is refused
    // rather than wrapped. The two restore rows drop the revision and the paths in turn, which
    // shows that each is required.
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases{
        {{"spec", "pull", "--revision", "abc"}, Kind::InvalidValue},
        {{"spec", "pull", "--revision", "1.5"}, Kind::InvalidValue},
        {{"spec", "pull", "--revision", "9223372036854775808"}, Kind::InvalidValue},
        {{"spec", "other"}, Kind::UnrecognizedSubcommand},
        {{"log", "--limit", "-5"}, Kind::MissingValue},
        {{"restore", "x.toml"}, Kind::MissingRequired},
        {{"restore", "--revision", "3"}, Kind::MissingRequired},
        {{"status", "x"}, Kind::UnknownArgument},
        {{"rebase", "--stat"}, Kind::UnknownArgument},
    };
    for (const auto& [args, kind] : cases) {
        // The last argument differs in every row, so it is enough to tell which case failed.
        SCOPED_TRACE(args.back());
        EXPECT_EQ(refusal(args), kind);
    }
}

}  // namespace
}  // namespace va_deveziru
