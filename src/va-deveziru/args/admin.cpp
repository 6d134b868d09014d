/*
 * Declares what `enrollment-token` accepts and which handler runs for each of its commands.
 * `fields()` ties the members of a command's struct to arguments, and the table gives the command
 * its name, help, handler and effect, at the position its struct has in the variant `value`.
 * `List` is empty and has no `fields()`, so `list` brings no arguments of its own.
 */
#include "va-deveziru/args/admin.hpp"

#include <array>

#include "va-deveziru/cmds/admin.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using ET = EnrollmentTokenCommand;

std::vector<cli::Field<ET::Create>> ET::Create::fields() {
    // `kind` is required because its member is not optional: left out, it would look the same as
    // `AgentKind{}`. The option for `labels` is spelled in the singular and given once per label,
    // so `--label a=1 --label b=2` yields two texts.
    return {
        bind<&Create::name>(Arg::positional("name").required()),
        bind<&Create::kind>(Arg::option("kind").parse_with(parser_of<AgentKind>()).required()),
        bind<&Create::labels>(Arg::option("labels").long_("label").repeatable().about("KEY=VALUE enrollment labels")),
        bind<&Create::host_kind>(Arg::option("host_kind")),
        bind<&Create::owner>(Arg::option("owner").about("Owner team of the hosts it enrolls")),
        bind<&Create::mode>(Arg::option("mode").about("enroll or class")),
        bind<&Create::requires_approval>(Arg::flag("requires_approval")),
        bind<&Create::max_uses>(Arg::option("max_uses").parse_with(cli::ValueParser::i64())),
        bind<&Create::expires>(Arg::option("expires")),
    };
}

std::vector<cli::Field<ET::Revoke>> ET::Revoke::fields() {
    return {bind<&Revoke::id>(Arg::positional("id").required())};
}

namespace {

using rows::leaf;
using rows::Row;

// The length is written by hand: a fourth command takes a new alternative, a row at the same
// position and a 4 here.
constexpr std::array<Row<ET>, 3> enrollment_token_rows{{
    leaf<ET, cmds::enrollment_token_list>("list", "Enrollment tokens", Setup::Server, Effect::RemoteRead),
    leaf<ET, cmds::enrollment_token_create>("create", "Create an enrollment token; prints it and install snippets once",
                                            Setup::Server, Effect::RemoteWrite),
    leaf<ET, cmds::enrollment_token_revoke>("revoke", "Revoke an enrollment token", Setup::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(ET::value), enrollment_token_rows.size()>(enrollment_token_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<ET> ET::rows = enrollment_token_rows;

}  // namespace va_deveziru
