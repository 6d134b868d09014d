#pragma once

// Payloads of top-level commands whose own arguments and subcommands are
// defined together with those commands. Until a command's definition lands,
// its record accepts no argument and its group offers no subcommand (so the
// group shows its help, as every group given nothing does).
//
// To land one: define the record (with `fields()`) or the enumeration (with
// its rows) in its group's module under args/, remove its line here and
// include that module below.

#include <string_view>
#include <variant>

#include "va-deveziru/args/fleet.hpp"
#include "va-deveziru/args/workcopy.hpp"
#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru {

// An argument record that takes no argument yet.
template <class Tag>
struct PendingArgs {
    static std::vector<cli::Field<PendingArgs>> fields() { return {}; }
};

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

using ValidateArgs = PendingArgs<struct ValidateArgsTag>;
using RenderArgs = PendingArgs<struct RenderArgsTag>;
using ExplainArgs = PendingArgs<struct ExplainArgsTag>;
using ImpactArgs = PendingArgs<struct ImpactArgsTag>;
using ChangesetCommand = PendingCommand<struct ChangesetCommandTag>;
using HostCommand = PendingCommand<struct HostCommandTag>;
using AgentsArgs = PendingArgs<struct AgentsArgsTag>;
using AgentCommand = PendingCommand<struct AgentCommandTag>;
using InventoryCommand = PendingCommand<struct InventoryCommandTag>;
using TargetsCommand = PendingCommand<struct TargetsCommandTag>;
using RolloutCommand = PendingCommand<struct RolloutCommandTag>;
using PinCommand = PendingCommand<struct PinCommandTag>;
using SecretCommand = PendingCommand<struct SecretCommandTag>;
using JourneyCommand = PendingCommand<struct JourneyCommandTag>;
using TelegrafParseArgs = PendingArgs<struct TelegrafParseArgsTag>;
using VectorVrlArgs = PendingArgs<struct VectorVrlArgsTag>;
using MibArgs = PendingArgs<struct MibArgsTag>;
using ImportCommand = PendingCommand<struct ImportCommandTag>;
using CatalogCommand = PendingCommand<struct CatalogCommandTag>;
using UserCommand = PendingCommand<struct UserCommandTag>;
using TeamCommand = PendingCommand<struct TeamCommandTag>;
using RoleBindingCommand = PendingCommand<struct RoleBindingCommandTag>;
using ConnectionCommand = PendingCommand<struct ConnectionCommandTag>;
using ServiceAccountCommand = PendingCommand<struct ServiceAccountCommandTag>;
using TokenCommand = PendingCommand<struct TokenCommandTag>;
using EnrollmentTokenCommand = PendingCommand<struct EnrollmentTokenCommandTag>;
using TrustAnchorCommand = PendingCommand<struct TrustAnchorCommandTag>;
using ZoneCommand = PendingCommand<struct ZoneCommandTag>;
using AuditCommand = PendingCommand<struct AuditCommandTag>;
using AssistantCommand = PendingCommand<struct AssistantCommandTag>;
using PlatformCommand = PendingCommand<struct PlatformCommandTag>;

// `tenant` has its one subcommand, `show`, from the start.
struct TenantCommand {
    struct Show {};
    std::variant<Show> value;

    static void define_subcommands(cli::CommandDef& cmd);
    static TenantCommand from_matches(const cli::Matches& m);
    Setup setup() const;
};

}  // namespace va_deveziru
