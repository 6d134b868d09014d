/*
 * Describes the arguments of the secret subcommands and links each subcommand to its handler. The
 * fields() functions serve both to define the arguments and to fill the matching struct, which the
 * row's handler then receives. The rows must keep the order of SecretCommand's variant.
 */
#include "va-deveziru/args/secret.hpp"

#include <array>

#include "va-deveziru/cmds/secret.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using SE = SecretCommand;

// Both filters are optional and can be combined; an omitted owner stays empty rather than becoming
// an empty text.
std::vector<cli::Field<SE::List>> SE::List::fields() {
    return {
        bind<&List::owner>(Arg::option("owner")),
        bind<&List::unset>(Arg::flag("unset").about("Only referenced secrets without a value")),
    };
}

std::vector<cli::Field<SE::Show>> SE::Show::fields() {
    return {bind<&Show::name>(Arg::positional("name").required())};
}

// No argument takes the secret value itself, so it does not end up in the process arguments.
std::vector<cli::Field<SE::Set>> SE::Set::fields() {
    return {
        bind<&Set::name>(Arg::positional("name").required()),
        bind<&Set::from_file>(Arg::option("from_file").parse_with(cli::ValueParser::path())),
        bind<&Set::message>(Arg::option("message").short_('m')),
    };
}

// The version is checked as an integer but kept as text: `disable db 3` stores "3", not the number
// 3.
std::vector<cli::Field<SE::Disable>> SE::Disable::fields() {
    return {
        bind<&Disable::name>(Arg::positional("name").required()),
        bind<&Disable::version>(Arg::positional("version").required().parse_with(cli::ValueParser::i64_text())),
    };
}

std::vector<cli::Field<SE::Deliveries>> SE::Deliveries::fields() {
    return {bind<&Deliveries::name>(Arg::positional("name").required())};
}

namespace {

using rows::leaf;

// All five need the server. Only set and disable are marked RemoteWrite; a subcommand that changes
// something on the server must carry that effect too.
constexpr std::array<rows::Row<SE>, 5> secret_rows{{
    leaf<SE, cmds::secret_list>("list", "Secrets with owner, current version and use; never values", Setup::Server,
                               Effect::RemoteRead),
    leaf<SE, cmds::secret_show>("show", "Versions and the agents that reference it", Setup::Server, Effect::RemoteRead),
    leaf<SE, cmds::secret_set>("set", "Write a new version, read from stdin or a file", Setup::Server,
                              Effect::RemoteWrite),
    leaf<SE, cmds::secret_disable>("disable", "Disable a version; agents fall back to the previous one", Setup::Server,
                                  Effect::RemoteWrite),
    leaf<SE, cmds::secret_deliveries>("deliveries", "Delivery audit", Setup::Server, Effect::RemoteRead),
}};
// Position ties a row to its alternative: Disable has index 3, so it must be the fourth row.
static_assert(rows::follow_variant<decltype(SE::value), secret_rows.size()>(secret_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<SE> SE::rows = secret_rows;

}  // namespace va_deveziru
