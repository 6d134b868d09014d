#pragma once

// The root command `corvcli`: its global options, the top-level commands,
// the arguments of `login` and `context`, and the typed `Cli` that every
// accepted command line becomes.
//
// Every level is a row table (cli/rows.hpp). An argument record binds its
// fields to their arguments in `fields()`; a subcommand enumeration has its
// rows, from which its definition, reading, setup and dispatch follow.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// The release text; the program start adds the source revision to it.
inline constexpr std::string_view release_version = "1.0.0-rc.5";
inline constexpr std::string_view program_name = "corvcli";

// The options accepted before the command and after any subcommand.
struct Global {
    OutputFormat output = OutputFormat::Table;
    bool no_wait = false;
    std::optional<std::string> context;  // --context, else CORVCLI_CONTEXT

    static std::vector<cli::Field<Global>> fields();
};

struct LoginArgs {
    std::string server;
    std::optional<std::string> name;
    std::optional<std::filesystem::path> ca_cert;

    static std::vector<cli::Field<LoginArgs>> fields();
};

// The arguments of `commands`.
struct CommandsArgs {
    bool json = false;
    bool assistant = false;

    static std::vector<cli::Field<CommandsArgs>> fields();
};

struct ContextCommand {
    struct List {};
    struct Use {
        std::string name;
        static std::vector<cli::Field<Use>> fields();
    };
    std::variant<List, Use> value;
    static const rows::Table<ContextCommand> rows;
};

// One of the top-level commands, in the order of the help. A variant
// carries its command's argument record (`args`) or subcommand enumeration
// (`command`); Status, Rebase, Placements and Releases carry nothing.
struct Command {
    struct Login { LoginArgs args; };
    struct Context { ContextCommand command; };
    struct Commands { CommandsArgs args; };
    struct Spec { SpecCommand command; };
    struct Status {};
    struct Diff { DiffArgs args; };
    struct Log { LogArgs args; };
    struct Restore { RestoreArgs args; };
    struct Rebase {};
    struct Validate { ValidateArgs args; };
    struct Render { RenderArgs args; };
    struct Explain { ExplainArgs args; };
    struct Impact { ImpactArgs args; };
    struct Changeset { ChangesetCommand command; };
    struct Hosts { HostsArgs args; };
    struct Host { HostCommand command; };
    struct Agents { AgentsArgs args; };
    struct Agent { AgentCommand command; };
    struct Placements {};
    struct Inventory { InventoryCommand command; };
    struct Targets { TargetsCommand command; };
    struct Releases {};
    struct Rollout { RolloutCommand command; };
    struct Pin { PinCommand command; };
    struct Secret { SecretCommand command; };
    struct Journey { JourneyCommand command; };
    struct TelegrafParse { TelegrafParseArgs args; };
    struct VectorVrl { VectorVrlArgs args; };
    struct Mib { MibArgs args; };
    struct Import { ImportCommand command; };
    struct Catalog { CatalogCommand command; };
    struct User { UserCommand command; };
    struct Team { TeamCommand command; };
    struct RoleBinding { RoleBindingCommand command; };
    struct Connection { ConnectionCommand command; };
    struct ServiceAccount { ServiceAccountCommand command; };
    struct Token { TokenCommand command; };
    struct EnrollmentToken { EnrollmentTokenCommand command; };
    struct TrustAnchor { TrustAnchorCommand command; };
    struct Zone { ZoneCommand command; };
    struct Audit { AuditCommand command; };
    struct Assistant { AssistantCommand command; };
    struct Tenant { TenantCommand command; };
    struct Platform { PlatformCommand command; };

    using Value = std::variant<Login, Context, Commands, Spec, Status, Diff, Log, Restore, Rebase, Validate, Render,
                               Explain, Impact, Changeset, Hosts, Host, Agents, Agent, Placements, Inventory,
                               Targets, Releases, Rollout, Pin, Secret, Journey, TelegrafParse, VectorVrl, Mib,
                               Import, Catalog, User, Team, RoleBinding, Connection, ServiceAccount, Token,
                               EnrollmentToken, TrustAnchor, Zone, Audit, Assistant, Tenant, Platform>;
    Value value;

    // Built from one of the alternatives above. Copying, moving and
    // destroying a command are defined once, with the commands: inline, they
    // would expand the whole tree of argument records in every source that
    // merely passes a command along.
    template <class Alt>
        requires(!std::is_same_v<std::remove_cvref_t<Alt>, Command>)
    Command(Alt&& alt) : value(std::forward<Alt>(alt)) {}
    Command(const Command&);
    Command(Command&&) noexcept;
    Command& operator=(const Command&);
    Command& operator=(Command&&) noexcept;
    ~Command();

    static const rows::Table<Command> rows;

    // The command's name on the command line ("role-binding").
    std::string_view name() const;
    // What the program start sets up before it runs.
    Setup setup() const;

    // Adds the top-level commands to the root, in order.
    static void define_subcommands(cli::CommandDef& root);
    static Command from_matches(const cli::Matches& root);
};

// An accepted command line.
struct Cli {
    Global global;
    Command command;

    static Cli from_matches(const cli::Matches& root);
};

// The whole command tree. `version` is what -V/--version print after the
// program name; the program start passes the release and source revision.
cli::CommandDef root_command(std::string_view version = release_version);

using CliOutcome = std::variant<Cli, cli::ParseError>;

// Reads the command line: `args` are the process arguments after the program
// name. A ParseError carries the text to print, its stream and exit status
// (help and version 0 on standard output; anything else 2 on standard error).
CliOutcome parse_cli(std::span<const std::string> args, const cli::EnvLookup& env,
                     std::string_view version = release_version);

}  // namespace va_deveziru
