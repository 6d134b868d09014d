/*
 * Describes the arguments of the working-copy commands and ties the `spec` subcommands to their
 * handlers. Each fields() list pairs a record's members with their Arg descriptions. The `spec`
 * rows follow the alternatives of SpecCommand::value, which a static_assert checks.
 */
#include "va-deveziru/args/workcopy.hpp"

#include <array>

#include "va-deveziru/values.hpp"

#include "va-deveziru/cmds/workcopy_commands.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;

std::vector<cli::Field<PullArgs>> PullArgs::fields() {
    // Both arguments may be left out and have no default_value: the fallbacks depend on where and
    // when the command runs, so the help texts describe them and the members stay empty.
    return {
        bind<&PullArgs::dir>(
            Arg::positional("dir").parse_with(ValueParser::path()).about("Directory (default: the current directory)")),
        bind<&PullArgs::revision>(
            Arg::option("revision").parse_with(ValueParser::i64()).about("Revision (default: the latest)")),
    };
}

std::vector<cli::Field<DiffArgs>> DiffArgs::fields() {
    // Not required, so no paths at all is a normal call and means a diff without limits.
    return {
        bind<&DiffArgs::paths>(Arg::positional("paths").many().about("Limit the diff to these files or directories")),
        bind<&DiffArgs::stat>(Arg::flag("stat").about("Summary per file; repeated replacements are grouped")),
    };
}

std::vector<cli::Field<LogArgs>> LogArgs::fields() {
    return {
        bind<&LogArgs::path>(Arg::positional("path").about("A file; without it, the revisions of the whole spec")),
        bind<&LogArgs::limit>(
            Arg::option("limit").parse_with(ValueParser::i64()).default_value(default_log_limit_text())),
    };
}

std::vector<cli::Field<RestoreArgs>> RestoreArgs::fields() {
    // Unlike in `diff`, at least one path must be given, so leaving the paths out cannot be taken
    // to mean every file.
    return {
        bind<&RestoreArgs::revision>(Arg::option("revision")
                                         .parse_with(ValueParser::i64())
                                         .required()
                                         .about("Revision to take the content from")),
        bind<&RestoreArgs::paths>(Arg::positional("paths").many().required().about("Files to restore")),
    };
}

namespace {

using rows::leaf;
using rows::Row;

// Pull writes local files, yet its effect is remote-read: the setup covers the writing, and the
// effect tells how the server is touched.
constexpr std::array<Row<SpecCommand>, 2> spec_rows{{
    // The working copy it writes is the one at --dir, made when missing.
    leaf<SpecCommand, cmds::spec_pull>("pull",
                                       "Write the spec tree of a revision into a directory (default: latest revision)",
                                       Setup::WorkingCopyWrite, Effect::RemoteRead),
    leaf<SpecCommand, cmds::spec_rules>(
        "rules", "Print the generated Prometheus rules, including earlier template alert versions", Setup::Server,
        Effect::RemoteRead),
}};
static_assert(rows::follow_variant<decltype(SpecCommand::value), spec_rows.size()>(spec_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<SpecCommand> SpecCommand::rows = spec_rows;

}  // namespace va_deveziru
