/*
 * Ties the two `inventory` subcommands to their arguments and handlers. The field lists say how a
 * line fills a Push or a Records, and the row table pairs each name with its handler, setup and
 * effect.
 */
#include "va-deveziru/args/fleet_inventory.hpp"

#include <array>

#include "va-deveziru/cmds/fleet_inventory.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using I = InventoryCommand;

std::vector<cli::Field<I::Push>> I::Push::fields() {
    return {
        bind<&Push::connection>(Arg::positional("connection").required()),
        bind<&Push::file>(Arg::positional("file").required().parse_with(cli::ValueParser::path())),
        bind<&Push::dry_run>(Arg::flag("dry_run").about("Print the effect; write nothing")),
    };
}

std::vector<cli::Field<I::Records>> I::Records::fields() {
    return {
        bind<&Records::connection>(Arg::positional("connection").required()),
        bind<&Records::missing>(Arg::flag("missing").about("Only records whose host never reported")),
    };
}

namespace {

using rows::leaf;

// The effect belongs to the row, not to the call: `push` stays RemoteWrite even when --dry-run is
// given.
constexpr std::array<rows::Row<I>, 2> inventory_rows{{
    leaf<I, cmds::inventory_push>("push", "Replace an inventory connection's records from a CSV or JSON file",
                                  Setup::Server, Effect::RemoteWrite),
    leaf<I, cmds::inventory_records>("records", "The connection's records and whether their hosts report",
                                     Setup::Server, Effect::RemoteRead),
}};
// Push is alternative 0 and Records 1; swapping the rows, or adding an alternative without a row,
// stops the build.
static_assert(rows::follow_variant<decltype(I::value), inventory_rows.size()>(inventory_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<I> I::rows = inventory_rows;

}  // namespace va_deveziru
