/*
 * Turns the argument strings of a run into a typed Cli value, or into the parse error that stopped
 * it. parse_cli builds the command tree through root_command, parses against it, and hands the
 * matches to Cli::from_matches, which reads the global options and then the chosen command. One
 * constant table of top-level rows serves defining, reading, naming and setup alike. Reading finds
 * a row by the command's name, while naming and setup find it by the variant's index, so a row's
 * position has to equal the index of its alternative.
 */
#include "va-deveziru/cli/root.hpp"

#include <array>
#include <cstddef>

namespace va_deveziru {

using cli::Arg;
using cli::CommandDef;
using cli::Matches;

// ------------------------------------------------------------- global options

std::vector<cli::Field<Global>> Global::fields() {
    // All three options are marked global and are read back from the root's matches, not from a
    // subcommand's. The environment variable is resolved through the lookup that parse_cli passes
    // to the parser.
    return {
        cli::bind<&Global::output>(Arg::option("output")
                                       .short_('o')
                                       .parse_with(parser_of<OutputFormat>())
                                       .default_value(default_output_text())
                                       .about("Output format: tables for people, or the API response unchanged")
                                       .global()),
        cli::bind<&Global::no_wait>(
            Arg::flag("no_wait").about("Print the operation id instead of waiting for long operations").global()),
        cli::bind<&Global::context>(Arg::option("context")
                                        .env_var("CORVCLI_CONTEXT")
                                        .about("Context to use instead of the current one")
                                        .global()),
    };
}

// ------------------------------------------------------------ login, context

std::vector<cli::Field<LoginArgs>> LoginArgs::fields() {
    // Only the server is required. The default for the context name appears in the help text
    // alone: no default_value is set here, so the record does not carry the host name when the
    // option is left out.
    return {
        cli::bind<&LoginArgs::server>(
            Arg::option("server").required().about("Tenant (or platform) URL, e.g. https://acme.corvane.example")),
        cli::bind<&LoginArgs::name>(Arg::option("name").about("Context name (default: the server's host name)")),
        cli::bind<&LoginArgs::ca_cert>(
            Arg::option("ca_cert")
                .value("FILE")
                .parse_with(cli::ValueParser::path())
                .about("CA certificates (PEM) to trust for the server, kept with the context (a private CA)")),
    };
}

std::vector<cli::Field<ContextCommand::Use>> ContextCommand::Use::fields() {
    // Being required, a missing name is reported by the parser, before the record is read.
    return {cli::bind<&Use::name>(Arg::positional("name").required())};
}

namespace {

using rows::leaf;
using rows::Row;

// Both rows ask for the contexts store only, so neither command needs an API client. List comes
// first because it is the variant's first alternative.
constexpr std::array<Row<ContextCommand>, 2> context_rows{{
    leaf<ContextCommand, ContextCommand::List, Setup::Contexts>("list", "List contexts"),
    leaf<ContextCommand, ContextCommand::Use, Setup::Contexts>("use", "Make a context current"),
}};
// Compares each row's index with its position and the row count with the variant's size. Swapping
// the two rows, or adding an alternative without a row, stops the build.
static_assert(rows::follow_variant<decltype(ContextCommand::value), context_rows.size()>(context_rows));

}  // namespace

void ContextCommand::define_subcommands(CommandDef& cmd) { rows::define<ContextCommand>(cmd, context_rows); }
ContextCommand ContextCommand::from_matches(const Matches& m) { return rows::read<ContextCommand>(m, context_rows); }
Setup ContextCommand::setup() const { return rows::setup<ContextCommand>(*this, context_rows); }

// ------------------------------------------------------- top-level commands

namespace {

using TopLevel = Row<Command>;
using C = Command;

// A command without payload.
template <class V, Setup S>
constexpr TopLevel bare(std::string_view name, std::string_view about) {
    // The setup is a template parameter, not a function argument, because the lambdas must stay
    // captureless to become the plain function pointers a constant row holds. The matches are
    // ignored, since there is nothing to read.
    return {name, about, false, [](CommandDef&) {}, [](const Matches&) { return Command{V{}}; },
            [](const Command&) { return S; }, rows::index_of<Command::Value, V>(), false};
}

// A command carrying an argument record.
template <class V, class P, Setup S>
constexpr TopLevel record(std::string_view name, std::string_view about) {
    // define_record and read_record work from the same P, so the options offered and the options
    // read cannot drift apart. The last value tells a walk over the tree whether defining this
    // record may add subcommands.
    return {name, about, false, [](CommandDef& c) { cli::define_record<P>(c); },
            [](const Matches& m) { return Command{V{cli::read_record<P>(m)}}; }, [](const Command&) { return S; },
            rows::index_of<Command::Value, V>(), cli::Shaped<P>};
}

// A command carrying a subcommand enumeration; its rows say what each
// subcommand needs.
template <class V, class P>
constexpr TopLevel group(std::string_view name, std::string_view about) {
    // The setup is not fixed here but asked of the payload: for "context use NAME" the row passes
    // the question to ContextCommand::setup, which answers Setup::Contexts. std::get throws if the
    // value holds another alternative, so this relies on the row being found by the value's own
    // index.
    return {name,
            about,
            true,
            [](CommandDef& c) { P::define_subcommands(c); },
            [](const Matches& m) { return Command{V{P::from_matches(m)}}; },
            [](const Command& c) { return std::get<V>(c.value).command.setup(); },
            rows::index_of<Command::Value, V>()};
}

using S = Setup;

// A new command needs an alternative in Command's variant, a row at the same position and a higher
// count here. Should the count exceed the rows written, the spare entries are zero-filled with
// index 0 and the check below fails. Restore and rebase take the working copy for writing because
// they change it; commands such as status and diff only share it.
constexpr std::array<TopLevel, 44> top_level{{
    record<C::Login, LoginArgs, S::Contexts>("login", "Store a context (server and API token) and make it current"),
    group<C::Context, ContextCommand>("context", "List or switch contexts"),
    record<C::Commands, CommandsArgs, S::None>("commands", "Print the command registry (names, arguments, effects)"),
    group<C::Spec, SpecCommand>("spec", "Spec trees"),
    bare<C::Status, S::WorkingCopy>("status", "Changed files against the base; the change set and its state"),
    record<C::Diff, DiffArgs, S::WorkingCopy>("diff", "Diff of the overlay"),
    record<C::Log, LogArgs, S::WorkingCopy>("log", "Revisions that changed a file, or the whole spec"),
    record<C::Restore, RestoreArgs, S::WorkingCopyWrite>("restore",
                                                   "Write the files' content at revision N into the working copy"),
    bare<C::Rebase, S::WorkingCopyWrite>("rebase",
                                    "Move the working copy to the latest revision, merging the overlay three-way"),
    record<C::Validate, ValidateArgs, S::WorkingCopy>("validate", "L0\u2013L2 diagnostics of the base plus the overlay"),
    record<C::Render, RenderArgs, S::WorkingCopy>("render", "Render the config of a host's agent"),
    record<C::Explain, ExplainArgs, S::WorkingCopy>("explain", "Provenance of an instance or option"),
    record<C::Impact, ImpactArgs, S::WorkingCopy>("impact",
                                                 "The impact set and the approval requirements that would apply"),
    group<C::Changeset, ChangesetCommand>("changeset", "Change sets"),
    record<C::Hosts, HostsArgs, S::Server>("hosts", "Hosts with their labels; also the way to test a selector"),
    group<C::Host, HostCommand>("host", "One host"),
    record<C::Agents, AgentsArgs, S::Server>("agents", "Agent instances"),
    group<C::Agent, AgentCommand>("agent", "One agent instance"),
    bare<C::Placements, S::Server>("placements", "Placements with their picks and shortfall"),
    group<C::Inventory, InventoryCommand>("inventory", "Inventory records pushed to an inventory connection"),
    group<C::Targets, TargetsCommand>("targets", "Target sets: their targets, versions and pushes"),
    bare<C::Releases, S::Server>("releases", "The release pointer per agent kind"),
    group<C::Rollout, RolloutCommand>("rollout", "Rollouts"),
    group<C::Pin, PinCommand>("pin", "Pins"),
    group<C::Secret, SecretCommand>("secret", "Secret values"),
    group<C::Journey, JourneyCommand>("journey", "Journeys"),
    record<C::TelegrafParse, TelegrafParseArgs, S::Server>("telegraf-parse",
                                                           "Run a Telegraf parser on samples in local wasm"),
    record<C::VectorVrl, VectorVrlArgs, S::Server>("vector-vrl",
                                                   "Run a VRL program (a remap source) on events in local wasm"),
    record<C::Mib, MibArgs, S::None>("mib", "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects"),
    group<C::Import, ImportCommand>("import", "Import existing agent configs into the working copy"),
    group<C::Catalog, CatalogCommand>("catalog", "Plugins and options of the catalog"),
    group<C::User, UserCommand>("user", "Tenant members"),
    group<C::Team, TeamCommand>("team", "Teams"),
    group<C::RoleBinding, RoleBindingCommand>("role-binding", "Role bindings"),
    group<C::Connection, ConnectionCommand>("connection", "Connections to outside systems that write labels"),
    group<C::ServiceAccount, ServiceAccountCommand>("service-account", "Service accounts"),
    group<C::Token, TokenCommand>("token", "API tokens"),
    group<C::EnrollmentToken, EnrollmentTokenCommand>("enrollment-token", "Enrollment tokens"),
    group<C::TrustAnchor, TrustAnchorCommand>("trust-anchor", "Trust anchors"),
    group<C::Zone, ZoneCommand>("zone", "Network zones"),
    group<C::Audit, AuditCommand>("audit", "Audit chain and export"),
    group<C::Assistant, AssistantCommand>("assistant", "Assistant settings"),
    group<C::Tenant, TenantCommand>("tenant", "The tenant"),
    group<C::Platform, PlatformCommand>("platform", "Platform administration (platform admins)"),
}};
// Diff is alternative 5 and log is 6; with their rows swapped, position 5 would hold index 6 and
// the build would stop. Otherwise name() and setup() would answer for the wrong command.
static_assert(rows::follow_variant<Command::Value, top_level.size()>(top_level),
              "the top-level rows must follow the order of Command's variants");

}  // namespace

// Defaulted out of the class, so the code that copies, moves and destroys the variant over every
// payload is generated in this source file alone.
Command::Command(const Command&) = default;
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(const Command&) = default;
Command& Command::operator=(Command&&) noexcept = default;
Command::~Command() = default;

// The view points at a string literal in the table, so it stays valid after the Command is gone.
// The lookup is unchecked and needs a variant that holds a value.
std::string_view Command::name() const { return top_level[value.index()].name; }

Setup Command::setup() const { return rows::setup<Command>(*this, top_level); }

void Command::define_subcommands(CommandDef& root) { rows::define<Command>(root, top_level); }

Command Command::from_matches(const Matches& root) { return rows::read<Command>(root, top_level); }

Cli Cli::from_matches(const Matches& root) {
    // The global options and the command are both read from the same root matches; neither reading
    // depends on the other.
    Global global = cli::read_record<Global>(root);
    return Cli{std::move(global), Command::from_matches(root)};
}

// ------------------------------------------------------------ the root

CommandDef root_command(std::string_view version) {
    CommandDef root(std::string(program_name), "");
    cli::define_record<Global>(root);
    Command::define_subcommands(root);
    // Command::from_matches expects a chosen subcommand, so a command line without one has to end
    // in the parser.
    root.require_subcommand();
    root.version = std::string(version);
    root.about = "Command-line client of the Corvane management API";
    return root;
}

CliOutcome parse_cli(std::span<const std::string> args, const cli::EnvLookup& env, std::string_view version) {
    CommandDef root = root_command(version);
    cli::Outcome outcome = cli::parse(root, args, env);
    // The explicit move is needed: the error sits inside the outcome and is reached through a
    // pointer, so returning it plainly would copy it.
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) return std::move(*error);
    // Anything but an error is taken to be matches; a further kind of outcome would make std::get
    // throw and needs its own branch before this line. The reading happens while the command tree
    // and the outcome are still alive.
    return Cli::from_matches(std::get<Matches>(outcome));
}

}  // namespace va_deveziru
