/*
 * Describes the arguments of the target set subcommands and links each one to its handler. Show,
 * Diff and Push bind their own fields here, while Versions and Runs take theirs from the shared
 * Named template. The rows then pair every alternative of the variant with a handler, in variant
 * order.
 */
#include "va-deveziru/args/targets.hpp"

#include <array>

#include "va-deveziru/cmds/targets.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;
using T = TargetsCommand;

// Version is parsed to a number here, so 2147483647 is the largest one accepted. The text for q is
// passed on as typed.
std::vector<cli::Field<T::Show>> T::Show::fields() {
    return {
        bind<&Show::name>(Arg::positional("name").required()),
        bind<&Show::version>(
            Arg::option("version").parse_with(ValueParser::i32()).about("A kept version instead of the current one")),
        bind<&Show::q>(Arg::option("q").about("Only targets whose key, address, name or an attribute contains this")),
    };
}

// The newer version is positional and the older one an option: `diff core 7 --against 4` gives
// version 7 and against 4, and `diff core 7` leaves against empty.
std::vector<cli::Field<T::Diff>> T::Diff::fields() {
    return {
        bind<&Diff::name>(Arg::positional("name").required()),
        bind<&Diff::version>(Arg::positional("version").required().parse_with(ValueParser::i32())),
        bind<&Diff::against>(Arg::option("against")
                                 .parse_with(ValueParser::i32())
                                 .about("The earlier version; default the one before")),
    };
}

// Name and file are positional, so their order on the command line is fixed: the set first, then
// the file.
std::vector<cli::Field<T::Push>> T::Push::fields() {
    return {
        bind<&Push::name>(Arg::positional("name").required()),
        bind<&Push::file>(Arg::positional("file").required().parse_with(ValueParser::path())),
        bind<&Push::dry_run>(Arg::flag("dry_run").about("Print the effect; write nothing")),
    };
}

namespace {

using rows::leaf;
using S = Setup;

// Versions and Runs have the same single field but different tags. Without the tags they would be
// one type, and the variant could not tell the two subcommands apart. The effect belongs to the
// subcommand, not the line typed, so push counts as RemoteWrite even with its dry run flag.
constexpr std::array<rows::Row<T>, 6> targets_rows{{
    leaf<T, cmds::targets_list>("list", "Target sets with their source, current version and the uses that read them",
                                S::Server, Effect::RemoteRead),
    leaf<T, cmds::targets_show>("show", "A set's targets, of its current version or of one version", S::Server,
                                Effect::RemoteRead),
    leaf<T, cmds::targets_versions>("versions", "The kept versions of a set", S::Server, Effect::RemoteRead),
    leaf<T, cmds::targets_diff>("diff", "Targets added, removed and changed between two versions", S::Server,
                                Effect::RemoteRead),
    leaf<T, cmds::targets_runs>("runs", "A set's runs", S::Server, Effect::RemoteRead),
    leaf<T, cmds::targets_push>("push", "Replace a pushed set's targets from a CSV or JSON file", S::Server,
                                Effect::RemoteWrite),
}};
// Moving a subcommand in the variant means moving its row as well, or the build stops here.
static_assert(rows::follow_variant<decltype(T::value), targets_rows.size()>(targets_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<T> T::rows = targets_rows;

}  // namespace va_deveziru
