/*
 * Defines the arguments of `hosts`, `host` and `agents`. `hosts` has options alone, `host` has
 * subcommands alone, and `agents` has both: its own filter options plus an optional `summary`,
 * which `shape` adds to the command and `read_shape` collects after parsing. The row tables join
 * the subcommands to their handlers. Selectors, sort keys and most filter words travel as text;
 * agent kinds alone become an enum here.
 */
#include "va-deveziru/args/fleet.hpp"

#include <array>

#include "va-deveziru/cmds/fleet.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;

// All three are optional, so a bare `hosts` is valid. The kinds and sort keys named in the help
// are text for the reader and are not enforced, so they need changing by hand when the server's
// lists change.
std::vector<cli::Field<HostsArgs>> HostsArgs::fields() {
    return {
        bind<&HostsArgs::selector>(
            Arg::option("selector").about("Selector in the short form, e.g. 'stage in (prod),!decommissioned'")),
        bind<&HostsArgs::kind>(Arg::option("kind").about("Host kind (server, client, pod)")),
        // "-name" sorts descending, so a value may begin with "-".
        bind<&HostsArgs::sort>(Arg::option("sort").allow_hyphen_values().about(
            "Order: name, kind, owner or last_seen_at; a leading '-' descends")),
    };
}

// ------------------------------------------------------------------ host

std::vector<cli::Field<HostCommand::Show>> HostCommand::Show::fields() {
    return {bind<&Show::host>(Arg::positional("host").required())};
}

// `many()` with `required()` asks for at least one label: `host label web1 env=prod tier-` gives
// the labels `env=prod` and `tier-`, while `host label web1` is refused.
std::vector<cli::Field<HostCommand::Label>> HostCommand::Label::fields() {
    return {
        bind<&Label::host>(Arg::positional("host").required()),
        bind<&Label::labels>(Arg::positional("labels").many().required()),
    };
}

std::vector<cli::Field<HostCommand::Forget>> HostCommand::Forget::fields() {
    return {bind<&Forget::host>(Arg::positional("host").required())};
}

// Two rules together leave exactly one choice: with neither option, `--team` is reported as
// missing, and with both, `--none` conflicts with it. The selector is required as well, so the
// hosts to change must be named.
std::vector<cli::Field<HostCommand::Owner>> HostCommand::Owner::fields() {
    return {
        bind<&Owner::selector>(Arg::option("selector").required()),
        bind<&Owner::team>(Arg::option("team").required_unless_present("none").about("Team slug")),
        bind<&Owner::none>(Arg::flag("none").conflicts_with("team").about("Clear the owner")),
    };
}

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;
using H = HostCommand;

constexpr std::array<Row<HostCommand>, 4> host_rows{{
    leaf<H, cmds::host_show>("show", "Labels by source, agents, matching layers", S::Server, Effect::RemoteRead),
    leaf<H, cmds::host_label>("label", "Set (KEY=VALUE) or remove (KEY-) manual labels", S::Server,
                              Effect::RemoteWrite),
    leaf<H, cmds::host_forget>("forget", "Forget the host and revoke its agents' credentials", S::Server,
                               Effect::RemoteWrite),
    leaf<H, cmds::host_owner>("owner",
                              "Set or clear the owner team of the hosts a selector matches (an admin's assignment)",
                              S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(HostCommand::value), host_rows.size()>(host_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// A table even for a single command, so that `summary` is defined and read the same way as the
// subcommands of larger levels.
constexpr std::array<Row<AgentsCommand>, 1> agents_rows{{
    leaf<AgentsCommand, cmds::agents_summary>(
        "summary", "Counts grouped by health, sync, version, revisions or label keys", S::Server, Effect::RemoteRead),
}};
static_assert(rows::follow_variant<decltype(AgentsCommand::value), agents_rows.size()>(agents_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// A field of the filter, which sits inside AgentsArgs but whose options
// belong to `agents` itself.
template <auto Member>
cli::Field<AgentsArgs> filter_field(Arg arg) {
    // Built by hand because `bind` is used for members of the record itself, and these lie one
    // level down in `filter`. The lambda needs no capture: the member is a template argument.
    return {std::move(arg), [](const cli::Matches& m, const std::string& id, AgentsArgs& record) {
                using Type = typename cli::detail::MemberOf<Member>::type;
                // The reader is chosen by the member's type, so `kind` is read as a list of
                // AgentKind and `health` as an optional string through the same code.
                record.filter.*Member = cli::detail::ReadAs<Type>::read(m, id);
            }};
}

}  // namespace

const rows::Table<HostCommand> HostCommand::rows = host_rows;

// ---------------------------------------------------------------- agents

std::vector<cli::Field<AgentsCommand::Summary>> AgentsCommand::Summary::fields() {
    // Repeating and splitting add up: `--by health,sync --by version` gives three entries. `kind`
    // takes a single value here, unlike the list that `agents` itself accepts.
    return {
        bind<&Summary::by>(Arg::option("by").repeatable().split_at(',').required()),
        bind<&Summary::selector>(Arg::option("selector")),
        bind<&Summary::kind>(Arg::option("kind").parse_with(parser_of<AgentKind>())),
    };
}

const rows::Table<AgentsCommand> AgentsCommand::rows = agents_rows;

// `--kind A,B` is split and each part parsed as an AgentKind, whereas `--health A,B` stays the one
// string `A,B`, which the server takes apart.
std::vector<cli::Field<AgentsArgs>> AgentsArgs::fields() {
    return {
        filter_field<&AgentFilter::selector>(Arg::option("selector")),
        filter_field<&AgentFilter::kind>(
            Arg::option("kind")
                .parse_with(parser_of<AgentKind>())
                .repeatable()
                .split_at(',')
                .about("One or more kinds, comma-separated (as --health, --sync and --version)")),
        filter_field<&AgentFilter::health>(Arg::option("health")),
        filter_field<&AgentFilter::sync>(Arg::option("sync")),
        filter_field<&AgentFilter::version>(Arg::option("version")),
        // "-last_seen_at" sorts descending, so a value may begin with "-".
        bind<&AgentsArgs::sort>(Arg::option("sort").allow_hyphen_values().about(
            "Order: external_id, host_name, kind, health, sync, version, applied_revision or last_seen_at; "
            "a leading '-' descends")),
    };
}

// Without the conflict, `agents --selector X summary --by health` would put X into the list's
// `filter` and leave the summary's own `selector` empty.
void AgentsArgs::shape(cli::CommandDef& cmd) {
    rows::define<AgentsCommand>(cmd);
    cmd.conflict_args_with_subcommands();
}

// `command` stays empty for the plain list, which is how a caller tells `agents` from `agents
// summary`; `rows::read` is called just when a subcommand was matched.
void AgentsArgs::read_shape(const cli::Matches& m) {
    if (m.subcommand()) command = rows::read<AgentsCommand>(m);
}

}  // namespace va_deveziru
