#include "va-deveziru/args/targets.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;
using T = TargetsCommand;

std::vector<cli::Field<T::Show>> T::Show::fields() {
    return {
        bind<&Show::name>(Arg::positional("name").required()),
        bind<&Show::version>(
            Arg::option("version").parse_with(ValueParser::i32()).about("A kept version instead of the current one")),
        bind<&Show::q>(Arg::option("q").about("Only targets whose key, address, name or an attribute contains this")),
    };
}

std::vector<cli::Field<T::Diff>> T::Diff::fields() {
    return {
        bind<&Diff::name>(Arg::positional("name").required()),
        bind<&Diff::version>(Arg::positional("version").required().parse_with(ValueParser::i32())),
        bind<&Diff::against>(Arg::option("against")
                                 .parse_with(ValueParser::i32())
                                 .about("The earlier version; default the one before")),
    };
}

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

constexpr std::array<rows::Row<T>, 6> targets_rows{{
    leaf<T, T::List, S::Server>("list", "Target sets with their source, current version and the uses that read them"),
    leaf<T, T::Show, S::Server>("show", "A set's targets, of its current version or of one version"),
    leaf<T, T::Versions, S::Server>("versions", "The kept versions of a set"),
    leaf<T, T::Diff, S::Server>("diff", "Targets added, removed and changed between two versions"),
    leaf<T, T::Runs, S::Server>("runs", "A set's runs"),
    leaf<T, T::Push, S::Server>("push", "Replace a pushed set's targets from a CSV or JSON file"),
}};
static_assert(rows::follow_variant<decltype(T::value), targets_rows.size()>(targets_rows));

}  // namespace

void T::define_subcommands(cli::CommandDef& cmd) { rows::define<T>(cmd, targets_rows); }
T T::from_matches(const cli::Matches& m) { return rows::read<T>(m, targets_rows); }
Setup T::setup() const { return rows::setup<T>(*this, targets_rows); }

}  // namespace va_deveziru
