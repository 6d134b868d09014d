#include "va-deveziru/cli/root.hpp"

#include <array>
#include <cstddef>

namespace va_deveziru {

using cli::Arg;
using cli::ArgGroup;
using cli::CommandDef;
using cli::Matches;

// ------------------------------------------------------------- global options

void Global::define_args(CommandDef& cmd) {
    cmd.add(ArgGroup{"Global", {"output", "no_wait", "context"}});
    cmd.add(Arg::option("output")
                .short_('o')
                .parse_with(parser_of<OutputFormat>())
                .default_value(default_output_text())
                .about("Output format: tables for people, or the API response unchanged")
                .global());
    cmd.add(Arg::flag("no_wait").about("Print the operation id instead of waiting for long operations").global());
    cmd.add(Arg::option("context")
                .env_var("CORVCLI_CONTEXT")
                .about("Context to use instead of the current one")
                .global());
}

Global Global::from_matches(const Matches& m) {
    Global g;
    g.output = m.required<OutputFormat>("output");
    g.no_wait = m.flag("no_wait");
    g.context = m.one<std::string>("context");
    return g;
}

// ------------------------------------------------------------ login, context

void LoginArgs::define_args(CommandDef& cmd) {
    cmd.add(ArgGroup{"LoginArgs", {"server", "name", "ca_cert"}});
    cmd.add(Arg::option("server").required().about("Tenant (or platform) URL, e.g. https://acme.corvane.example"));
    cmd.add(Arg::option("name").about("Context name (default: the server's host name)"));
    cmd.add(Arg::option("ca_cert")
                .value("FILE")
                .parse_with(cli::ValueParser::path())
                .about("CA certificates (PEM) to trust for the server, kept with the context (a private CA)"));
}

LoginArgs LoginArgs::from_matches(const Matches& m) {
    LoginArgs a;
    a.server = m.required<std::string>("server");
    a.name = m.one<std::string>("name");
    a.ca_cert = m.one<std::filesystem::path>("ca_cert");
    return a;
}

void ContextCommand::define_subcommands(CommandDef& cmd) {
    cmd.add(CommandDef("list", "List contexts"));
    CommandDef use("use", "Make a context current");
    use.add(ArgGroup{"Use", {"name"}});
    use.add(Arg::positional("name").required());
    cmd.add(std::move(use));
}

ContextCommand ContextCommand::from_matches(const Matches& m) {
    auto [name, sub] = m.required_subcommand();
    if (name == "use") return {Use{sub.required<std::string>("name")}};
    if (name == "list") return {List{}};
    throw cli::unrecognized_subcommand(name);
}

// ------------------------------------------------------- top-level commands

namespace {

// One row of the top-level table: how the command is built and read back.
struct TopLevel {
    std::string_view name;
    std::string_view about;
    bool group;  // carries a subcommand enumeration: a subcommand is required
    void (*define)(CommandDef&);
    Command (*read)(const Matches&);
    std::size_t index;  // of its variant in Command::Value
};

template <class V, std::size_t I = 0>
constexpr std::size_t index_of() {
    static_assert(I < std::variant_size_v<Command::Value>, "not a variant of Command");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Command::Value>, V>) return I;
    else return index_of<V, I + 1>();
}

// A command without payload.
template <class V>
constexpr TopLevel bare(std::string_view name, std::string_view about) {
    return {name, about, false, [](CommandDef&) {}, [](const Matches&) { return Command{V{}}; }, index_of<V>()};
}

// A command carrying an argument record.
template <class V, class P>
constexpr TopLevel record(std::string_view name, std::string_view about) {
    return {name, about, false, [](CommandDef& c) { P::define_args(c); },
            [](const Matches& m) { return Command{V{P::from_matches(m)}}; }, index_of<V>()};
}

// A command carrying a subcommand enumeration.
template <class V, class P>
constexpr TopLevel group(std::string_view name, std::string_view about,
                         void (*define)(CommandDef&) = [](CommandDef& c) { P::define_subcommands(c); }) {
    return {name, about, true, define, [](const Matches& m) { return Command{V{P::from_matches(m)}}; },
            index_of<V>()};
}

void define_tenant(CommandDef& cmd) { cmd.add(CommandDef("show", "Limits and usage")); }

using C = Command;

constexpr std::array<TopLevel, 44> top_level{{
    record<C::Login, LoginArgs>("login", "Store a context (server and API token) and make it current"),
    group<C::Context, ContextCommand>("context", "List or switch contexts"),
    record<C::Commands, CommandsArgs>("commands", "Print the command registry (names, arguments, effects)"),
    group<C::Spec, SpecCommand>("spec", "Spec trees"),
    bare<C::Status>("status", "Changed files against the base; the change set and its state"),
    record<C::Diff, DiffArgs>("diff", "Diff of the overlay"),
    record<C::Log, LogArgs>("log", "Revisions that changed a file, or the whole spec"),
    record<C::Restore, RestoreArgs>("restore", "Write the files' content at revision N into the working copy"),
    bare<C::Rebase>("rebase", "Move the working copy to the latest revision, merging the overlay three-way"),
    record<C::Validate, ValidateArgs>("validate", "L0\u2013L2 diagnostics of the base plus the overlay"),
    record<C::Render, RenderArgs>("render", "Render the config of a host's agent"),
    record<C::Explain, ExplainArgs>("explain", "Provenance of an instance or option"),
    record<C::Impact, ImpactArgs>("impact", "The impact set and the approval requirements that would apply"),
    group<C::Changeset, ChangesetCommand>("changeset", "Change sets"),
    record<C::Hosts, HostsArgs>("hosts", "Hosts with their labels; also the way to test a selector"),
    group<C::Host, HostCommand>("host", "One host"),
    record<C::Agents, AgentsArgs>("agents", "Agent instances"),
    group<C::Agent, AgentCommand>("agent", "One agent instance"),
    bare<C::Placements>("placements", "Placements with their picks and shortfall"),
    group<C::Inventory, InventoryCommand>("inventory", "Inventory records pushed to an inventory connection"),
    group<C::Targets, TargetsCommand>("targets", "Target sets: their targets, versions and pushes"),
    bare<C::Releases>("releases", "The release pointer per agent kind"),
    group<C::Rollout, RolloutCommand>("rollout", "Rollouts"),
    group<C::Pin, PinCommand>("pin", "Pins"),
    group<C::Secret, SecretCommand>("secret", "Secret values"),
    group<C::Journey, JourneyCommand>("journey", "Journeys"),
    record<C::TelegrafParse, TelegrafParseArgs>("telegraf-parse", "Run a Telegraf parser on samples in local wasm"),
    record<C::VectorVrl, VectorVrlArgs>("vector-vrl", "Run a VRL program (a remap source) on events in local wasm"),
    record<C::Mib, MibArgs>("mib", "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects"),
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
    group<C::Tenant, TenantCommand>("tenant", "The tenant", &define_tenant),
    group<C::Platform, PlatformCommand>("platform", "Platform administration (platform admins)"),
}};

constexpr bool rows_follow_variants() {
    for (std::size_t i = 0; i < top_level.size(); ++i)
        if (top_level[i].index != i) return false;
    return top_level.size() == std::variant_size_v<Command::Value>;
}
static_assert(rows_follow_variants(), "the top-level rows must follow the order of Command's variants");

}  // namespace

std::string_view Command::name() const { return top_level[value.index()].name; }

void Command::define_subcommands(CommandDef& root) {
    for (const TopLevel& row : top_level) {
        CommandDef cmd(std::string(row.name), "");
        if (row.group) cmd.require_subcommand();
        row.define(cmd);
        cmd.about = std::string(row.about);
        root.add(std::move(cmd));
    }
}

Command Command::from_matches(const Matches& root) {
    auto [name, sub] = root.required_subcommand();
    for (const TopLevel& row : top_level)
        if (row.name == name) return row.read(sub);
    throw cli::unrecognized_subcommand(name);
}

Cli Cli::from_matches(const Matches& root) {
    Global global = Global::from_matches(root);
    return Cli{std::move(global), Command::from_matches(root)};
}

// ------------------------------------------------------------ the root

CommandDef root_command(std::string_view version) {
    CommandDef root(std::string(program_name), "");
    root.add(ArgGroup{"Cli", {}});
    Global::define_args(root);
    Command::define_subcommands(root);
    root.require_subcommand();
    root.version = std::string(version);
    root.about = "Command-line client of the Corvane management API";
    return root;
}

CliOutcome parse_cli(std::span<const std::string> args, const cli::EnvLookup& env, std::string_view version) {
    CommandDef root = root_command(version);
    cli::Outcome outcome = cli::parse(root, args, env);
    if (auto* error = std::get_if<cli::ParseError>(&outcome)) return std::move(*error);
    try {
        return Cli::from_matches(std::get<Matches>(outcome));
    } catch (const cli::ReadError& e) {
        return cli::read_failure(e);
    }
}

}  // namespace va_deveziru
