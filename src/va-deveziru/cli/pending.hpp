#pragma once

// Payloads of top-level commands whose own arguments and subcommands are
// defined together with those commands. Until a command's definition lands,
// its record accepts no argument and its group offers no subcommand (so the
// group shows its help, as every group given nothing does).
//
// To land one: define the record or enumeration in its own module with
// `define_args` or `define_subcommands` and `from_matches`, remove its line
// here and include that module below.

#include <string_view>
#include <variant>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/args/fleet.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru {

// An argument record that takes no argument yet.
template <class Tag>
struct PendingArgs {
    static void define_args(cli::CommandDef&) {}
    static PendingArgs from_matches(const cli::Matches&) { return {}; }
};

// A subcommand enumeration without subcommands yet: the parser never lets a
// command line through to its reader.
template <class Tag>
struct PendingCommand {
    static void define_subcommands(cli::CommandDef&) {}
    static PendingCommand from_matches(const cli::Matches& m) {
        throw cli::unrecognized_subcommand(m.required_subcommand().first);
    }
};

using SpecCommand = PendingCommand<struct SpecCommandTag>;
using DiffArgs = PendingArgs<struct DiffArgsTag>;
using LogArgs = PendingArgs<struct LogArgsTag>;
using RestoreArgs = PendingArgs<struct RestoreArgsTag>;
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

// `tenant` has its one subcommand, `show`, from the start (its builder is
// part of the top-level commands); this is its reader.
struct TenantCommand {
    struct Show {};
    std::variant<Show> value;

    static TenantCommand from_matches(const cli::Matches& m) {
        std::string_view name = m.required_subcommand().first;
        if (name == "show") return {Show{}};
        throw cli::unrecognized_subcommand(name);
    }
};

}  // namespace va_deveziru
