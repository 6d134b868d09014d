#pragma once

// Payloads of top-level commands whose own arguments and subcommands are
// defined together with those commands. Until a command's definition lands,
// its group offers no subcommand (so the group shows its help, as every group
// given nothing does).
//
// To land one: define the record (with `fields()`) or the enumeration (with
// its rows) in its group's module under args/, remove its line here and
// include that module below.

#include <string_view>
#include <variant>

#include "va-deveziru/args/admin.hpp"
#include "va-deveziru/args/admin_credentials.hpp"
#include "va-deveziru/args/admin_members.hpp"
#include "va-deveziru/args/admin_platform.hpp"
#include "va-deveziru/args/changeset.hpp"
#include "va-deveziru/args/connection.hpp"
#include "va-deveziru/args/fleet.hpp"
#include "va-deveziru/args/fleet_agent.hpp"
#include "va-deveziru/args/fleet_inventory.hpp"
#include "va-deveziru/args/journey.hpp"
#include "va-deveziru/args/preview.hpp"
#include "va-deveziru/args/rollout.hpp"
#include "va-deveziru/args/secret.hpp"
#include "va-deveziru/args/targets.hpp"
#include "va-deveziru/args/tools.hpp"
#include "va-deveziru/args/workcopy.hpp"
#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru {

// A subcommand enumeration without subcommands yet: the parser never lets a
// command line through to its reader.
template <class Tag>
struct PendingCommand {
    static void define_subcommands(cli::CommandDef&) {}
    static PendingCommand from_matches(const cli::Matches& m) {
        cli::internal_error("no row reads the subcommand " + std::string(m.required_subcommand().first));
    }
    // Never runs: its arm fails before anything is set up.
    Setup setup() const { return Setup::None; }
};

}  // namespace va_deveziru
