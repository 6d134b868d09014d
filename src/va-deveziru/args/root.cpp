/*
 * Builds the command tree of the client and turns an argument list into a typed Cli or a
 * ParseError. parse_cli has root_command assemble the tree, passes it to cli::parse and, once the
 * line is accepted, reads the matches back into a Global and one Command. Defining and reading
 * draw on the same sources, so they cannot drift apart: fields() ties options to struct members,
 * and the row tables tie subcommands to variant alternatives. Rows and alternatives are matched by
 * position, which a static_assert checks for both tables here.
 */
#include "va-deveziru/args/root.hpp"

#include <array>
#include <cstddef>

#include "va-deveziru/cmds/commands.hpp"
#include "va-deveziru/cmds/contexts.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/tools.hpp"
#include "va-deveziru/cmds/workcopy_commands.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::CommandDef;
using cli::Matches;

// ------------------------------------------------------------- global options

std::vector<cli::Field<Global>> Global::fields() {
    // The default for output is given as text, in the form a user would type, while the field
    // itself holds an OutputFormat. The context option has no default: with neither the option nor
    // its environment variable the field stays empty, which later code can tell apart from a
    // chosen name.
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
    // Only the server is required. A missing name stays empty in the record instead of being
    // filled in here, because its default depends on the server given on the same line; the login
    // handler has to work it out.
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

// The two flags are independent and may be given together: one chooses the form of the output, the
// other narrows which commands appear in it.
std::vector<cli::Field<CommandsArgs>> CommandsArgs::fields() {
    return {
        cli::bind<&CommandsArgs::json>(Arg::flag("json").about("Print the registry as JSON (for the browser assistant)")),
        cli::bind<&CommandsArgs::assistant>(Arg::flag("assistant").about("Only the commands the assistant's shell offers")),
    };
}

// The name is taken as typed. Nothing at this level compares it with the stored contexts, so an
// unknown name gets as far as the handler.
std::vector<cli::Field<ContextCommand::Use>> ContextCommand::Use::fields() {
    return {cli::bind<&Use::name>(Arg::positional("name").required())};
}

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;
using E = Effect;

// Both rows ask for the Contexts setup, not Server, since they work on locally stored contexts.
// They differ in effect: list only reads, while use changes which context is current and so counts
// as LocalStage.
constexpr std::array<Row<ContextCommand>, 2> context_rows{{
    leaf<ContextCommand, cmds::context_list>("list", "List contexts", S::Contexts, E::LocalRead).not_for_assistant(),
    leaf<ContextCommand, cmds::context_use>("use", "Make a context current", S::Contexts, E::LocalStage)
        .not_for_assistant(),
}};
// Swapping the two rows, or adding an alternative to ContextCommand without a row, stops the build
// here instead of pairing a command with the wrong row.
static_assert(rows::follow_variant<decltype(ContextCommand::value), context_rows.size()>(context_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

// The array is local to this source; the static member is how other sources reach it.
const rows::Table<ContextCommand> ContextCommand::rows = context_rows;

// ------------------------------------------------------- top-level commands

namespace {

using TopLevel = Row<Command>;
using C = Command;
using cmds::CommandEnv;
using output::ExitStatus;

// A command without payload.
template <class V, ExitStatus (*Handler)(const CommandEnv&)>
constexpr TopLevel bare(std::string_view name, std::string_view about, Setup setup, Effect effect) {
    // V stands in for the payload type as well, because there is no argument record to read. The
    // read and run set below replace whatever leaf_row put there: read ignores the matches and
    // builds an empty V, and run drops the command and passes only the environment. Both lambdas
    // get V and Handler as template arguments, so they need no captures.
    TopLevel row = rows::leaf_row<Command, V, V>(name, about, setup, effect);
    row.read = [](const Matches&) { return Command{V{}}; };
    row.run = [](Command&&, const CommandEnv& env) { return Handler(env); };
    return row;
}

// A command carrying the argument record its handler takes, as `args`.
template <class V, auto Handler>
constexpr TopLevel record(std::string_view name, std::string_view about, Setup setup, Effect effect) {
    // V must be a struct whose member is the record, such as Diff with its DiffArgs; the handler
    // is written against the record and needs to know nothing of Command.
    return rows::wrapped<Command, V, Handler>(name, about, setup, effect);
}

// A command carrying a subcommand enumeration as `command`.
template <class V>
constexpr TopLevel group(std::string_view name, std::string_view about) {
    // No setup or effect is passed, because a group does nothing by itself: the rows of the inner
    // table state them for each subcommand. In context, for example, list is a LocalRead and use a
    // LocalStage.
    return rows::subgroup<Command, V>(name, about);
}

// A new command needs a struct in Command, an entry in its Value variant, a row at the same
// position here and a larger array size. Pick the helper by payload: bare for an empty struct,
// record for one with args, group for one with command. Setup is what must be ready before the
// handler runs, so restore and rebase, which alter the working copy, ask for WorkingCopyWrite
// where status and diff ask for WorkingCopy.
constexpr std::array<TopLevel, 44> top_level{{
    record<C::Login, cmds::login>("login", "Store a context (server and API token) and make it current", S::Contexts,
                                  E::RemoteRead)
        .not_for_assistant(),
    group<C::Context>("context", "List or switch contexts"),
    record<C::Commands, cmds::commands>("commands", "Print the command registry (names, arguments, effects)", S::None,
                                        E::LocalRead)
        .not_for_assistant(),
    group<C::Spec>("spec", "Spec trees"),
    bare<C::Status, cmds::status>("status", "Changed files against the base; the change set and its state",
                                  S::WorkingCopy, E::LocalRead),
    record<C::Diff, cmds::diff>("diff", "Diff of the overlay", S::WorkingCopy, E::LocalRead),
    record<C::Log, cmds::log>("log", "Revisions that changed a file, or the whole spec", S::WorkingCopy,
                              E::RemoteRead),
    record<C::Restore, cmds::restore>("restore", "Write the files' content at revision N into the working copy",
                                      S::WorkingCopyWrite, E::LocalStage),
    bare<C::Rebase, cmds::rebase>("rebase",
                                  "Move the working copy to the latest revision, merging the overlay three-way",
                                  S::WorkingCopyWrite, E::LocalStage),
    record<C::Validate, cmds::validate>("validate", "L0\u2013L2 diagnostics of the base plus the overlay",
                                        S::WorkingCopy, E::RemoteRead),
    record<C::Render, cmds::render>("render", "Render the config of a host's agent", S::WorkingCopy, E::RemoteRead),
    record<C::Explain, cmds::explain>("explain", "Provenance of an instance or option", S::WorkingCopy,
                                      E::RemoteRead),
    record<C::Impact, cmds::impact>("impact", "The impact set and the approval requirements that would apply",
                                    S::WorkingCopy, E::RemoteRead),
    group<C::Changeset>("changeset", "Change sets"),
    record<C::Hosts, cmds::hosts>("hosts", "Hosts with their labels; also the way to test a selector", S::Server,
                                  E::RemoteRead),
    group<C::Host>("host", "One host"),
    record<C::Agents, cmds::agents>("agents", "Agent instances", S::Server, E::RemoteRead),
    group<C::Agent>("agent", "One agent instance"),
    bare<C::Placements, cmds::placements>("placements", "Placements with their picks and shortfall", S::Server,
                                          E::RemoteRead),
    group<C::Inventory>("inventory", "Inventory records pushed to an inventory connection"),
    group<C::Targets>("targets", "Target sets: their targets, versions and pushes"),
    bare<C::Releases, cmds::releases>("releases", "The release pointer per agent kind", S::Server, E::RemoteRead),
    group<C::Rollout>("rollout", "Rollouts"),
    group<C::Pin>("pin", "Pins"),
    group<C::Secret>("secret", "Secret values"),
    group<C::Journey>("journey", "Journeys"),
    record<C::TelegrafParse, cmds::tools::telegraf_parse>(
        "telegraf-parse", "Run a Telegraf parser on samples in local wasm", S::Server, E::LocalRead),
    record<C::VectorVrl, cmds::tools::vector_vrl>(
        "vector-vrl", "Run a VRL program (a remap source) on events in local wasm", S::Server, E::LocalRead),
    record<C::Mib, cmds::tools::mib>(
        "mib", "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects", S::None, E::LocalRead),
    group<C::Import>("import", "Import existing agent configs into the working copy"),
    group<C::Catalog>("catalog", "Plugins and options of the catalog"),
    group<C::User>("user", "Tenant members"),
    group<C::Team>("team", "Teams"),
    group<C::RoleBinding>("role-binding", "Role bindings"),
    group<C::Connection>("connection", "Connections to outside systems that write labels"),
    group<C::ServiceAccount>("service-account", "Service accounts"),
    group<C::Token>("token", "API tokens"),
    group<C::EnrollmentToken>("enrollment-token", "Enrollment tokens"),
    group<C::TrustAnchor>("trust-anchor", "Trust anchors"),
    group<C::Zone>("zone", "Network zones"),
    group<C::Audit>("audit", "Audit chain and export"),
    group<C::Assistant>("assistant", "Assistant settings"),
    group<C::Tenant>("tenant", "The tenant"),
    group<C::Platform>("platform", "Platform administration (platform admins)"),
}};
// Command::name() indexes this table with the variant's index, so a row out of place would report
// another command's name.
static_assert(rows::follow_variant<Command::Value, top_level.size()>(top_level),
              "the top-level rows must follow the order of Command's variants");

}  // namespace

const rows::Table<Command> Command::rows = top_level;

// Copies and moves reach these members because the converting constructor template excludes
// Command itself. Without that constraint, copying a non-const Command would prefer the template
// and try to build the variant from a whole Command.
Command::Command(const Command&) = default;
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(const Command&) = default;
Command& Command::operator=(Command&&) noexcept = default;
Command::~Command() = default;

// Works by position: a RoleBinding has index 33, and row 33 is "role-binding". For a group this is
// the outer word only, so `context use lab` gives "context".
std::string_view Command::name() const { return top_level[value.index()].name; }

// Unlike name(), this depends on the subcommand held inside a group, whose own rows carry the
// setup.
Setup Command::setup() const { return rows::setup(*this); }

void Command::define_subcommands(CommandDef& root) { rows::define<Command>(root); }

// Expects the matches of an accepted line. For `context use lab` the result is a Context holding a
// ContextCommand, which holds a Use with the name "lab".
Command Command::from_matches(const Matches& root) { return rows::read<Command>(root); }

// Both parts are read from the root's matches, even when a global option was typed after a
// subcommand, as in `context list --context lab`.
Cli Cli::from_matches(const Matches& root) {
    Global global = cli::read_record<Global>(root);
    return Cli{std::move(global), Command::from_matches(root)};
}

// ------------------------------------------------------------ the root

CommandDef root_command(std::string_view version) {
    CommandDef root(std::string(program_name), "");
    cli::define_record<Global>(root);
    Command::define_subcommands(root);
    // A line that names no command is not accepted, so Command::from_matches can count on finding
    // one.
    root.require_subcommand();
    // The text is copied, so the caller's view need not outlive the call.
    root.version = std::string(version);
    root.about = "Command-line client of the Corvane management API";
    return root;
}

// The tree is built anew for each call and lives until the typed result has been read.
CliOutcome parse_cli(std::span<const std::string> args, const cli::EnvLookup& env, std::string_view version) {
    CommandDef root = root_command(version);
    cli::Outcome outcome = cli::parse(root, args, env);
    // The error is moved out of the outcome, a local about to go away; any other outcome is taken
    // to be Matches.
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) return std::move(*error);
    return Cli::from_matches(std::get<Matches>(outcome));
}

}  // namespace va_deveziru
