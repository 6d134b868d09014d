/*
 * Defines the arguments of `agent` and of the nested `agent diagnostics`. Most subcommands of
 * `agent` start with the same HOST and `--kind`, which `with_agent_ref` puts in front of their own
 * fields and reads into `agent_ref`. The diagnostics commands take a bare HOST instead, since they
 * concern the Elastic Agent on that host and need no kind. Two row tables follow, one for each
 * level, and the outer one refers to the inner through a subgroup row.
 */
#include "va-deveziru/args/fleet_agent.hpp"

#include <array>

#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/fleet_enroll.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;

namespace {

// HOST and --kind, read into the record's `agent_ref`; they come before the
// subcommand's own arguments.
template <class R>
std::vector<cli::Field<R>> with_agent_ref(std::vector<cli::Field<R>> own = {}) {
    // Written out rather than bound, because the targets lie inside `r.agent_ref`. The host is
    // read with `required`, which relies on the argument being declared required; the kind is read
    // with `one`, as it may be absent and then means the host's only agent.
    std::vector<cli::Field<R>> fields{
        {Arg::positional("host").required(),
         [](const cli::Matches& m, const std::string& id, R& r) { r.agent_ref.host = m.required<std::string>(id); }},
        {Arg::option("kind").parse_with(parser_of<AgentKind>()).about("Agent kind (default: the host's only agent)"),
         [](const cli::Matches& m, const std::string& id, R& r) { r.agent_ref.kind = m.one<AgentKind>(id); }},
    };
    // The order matters for positionals: in `agent approve web1 env=prod` the first word has to be
    // the host and the second a label. A `many()` positional placed ahead of HOST would compete
    // for its word. `own` was passed by value, so its entries can be moved out.
    for (cli::Field<R>& field : own) fields.push_back(std::move(field));
    return fields;
}

// The words that `--which` accepts, with those of `--measure` below. The defaults in
// `Pipeline::fields`, `applied` and `received`, are drawn from these lists, so renaming one means
// changing both places.
std::vector<std::string> pipeline_whiches() { return {"applied", "served", "desired"}; }
std::vector<std::string> pipeline_measures() {
    return {"received", "sent", "discarded", "errors", "buffer_events", "buffer_bytes", "utilization"};
}

}  // namespace

// ------------------------------------------------------------ diagnostics

std::vector<cli::Field<DiagnosticsCommand::Request>> DiagnosticsCommand::Request::fields() {
    return {
        bind<&Request::host>(Arg::positional("host").required()),
        bind<&Request::cpu>(Arg::flag("cpu").about("Add a CPU profile")),
    };
}

std::vector<cli::Field<DiagnosticsCommand::List>> DiagnosticsCommand::List::fields() {
    return {bind<&List::host>(Arg::positional("host").required())};
}

// The host alone does not settle which bundle is meant, as it can have several requests; the
// action id picks one.
std::vector<cli::Field<DiagnosticsCommand::Download>> DiagnosticsCommand::Download::fields() {
    return {
        bind<&Download::host>(Arg::positional("host").required()),
        bind<&Download::action>(Arg::positional("action").required().about("The request's action id")),
        bind<&Download::out>(Arg::option("out")
                                 .parse_with(cli::ValueParser::path())
                                 .about("Output file (default: the bundle's name)")),
    };
}

// ------------------------------------------------------------------ agent

using A = AgentCommand;

// The empty default of `own` leaves just HOST and `--kind`, as it does for Events, Release,
// RevokeCredential and Forget.
std::vector<cli::Field<A::Show>> A::Show::fields() { return with_agent_ref<Show>(); }

std::vector<cli::Field<A::Config>> A::Config::fields() {
    return with_agent_ref<Config>({
        bind<&Config::desired>(Arg::flag("desired")),
        bind<&Config::served>(Arg::flag("served")),
        bind<&Config::applied>(Arg::flag("applied")),
    });
}

// A relation between arguments cannot be stated on a single field, so the group is added to the
// command itself. It refers to the flags by id, and these names must match the ids used in
// `fields()`.
void A::Config::shape(cli::CommandDef& cmd) {
    cmd.add(cli::ArgGroup{"which", {"desired", "served", "applied"}, false});
}

// Each option has a default, so the members are filled even when nothing is typed: `agent pipeline
// web1` asks for the applied config, the `received` measure and 15 minutes. The parser holds
// minutes to the range from 5 to 60, so 4 or 90 is refused before the handler runs.
std::vector<cli::Field<A::Pipeline>> A::Pipeline::fields() {
    return with_agent_ref<Pipeline>({
        bind<&Pipeline::which>(
            Arg::option("which").parse_with(cli::ValueParser::one_of(pipeline_whiches())).default_value("applied")),
        bind<&Pipeline::measure>(Arg::option("measure")
                                     .parse_with(cli::ValueParser::one_of(pipeline_measures()))
                                     .default_value("received")),
        bind<&Pipeline::minutes>(
            Arg::option("minutes").parse_with(cli::ValueParser::integer(5, 60)).default_value("15")),
    });
}

std::vector<cli::Field<A::Logs>> A::Logs::fields() {
    return with_agent_ref<Logs>({bind<&Logs::level>(Arg::option("level"))});
}

std::vector<cli::Field<A::Events>> A::Events::fields() { return with_agent_ref<Events>(); }

// Unlike `host label`, the labels are not required: `agent approve web1` approves with an empty
// list and sets none.
std::vector<cli::Field<A::Approve>> A::Approve::fields() {
    return with_agent_ref<Approve>(
        {bind<&Approve::labels>(Arg::positional("labels").many().about("KEY=VALUE manual labels"))});
}

// A quarantine must state its reason, while Release, which resumes delivery, asks for none.
std::vector<cli::Field<A::Quarantine>> A::Quarantine::fields() {
    return with_agent_ref<Quarantine>({bind<&Quarantine::reason>(Arg::option("reason").required())});
}

std::vector<cli::Field<A::Release>> A::Release::fields() { return with_agent_ref<Release>(); }

// In `agent action web1 settings log_level=debug` the host is web1, the action `settings` and the
// data one entry, `log_level=debug`. The data may be empty, as it is for an `upgrade` retry. The
// action has no value parser, so the two words in the help are not enforced here.
std::vector<cli::Field<A::Action>> A::Action::fields() {
    return with_agent_ref<Action>({
        bind<&Action::action>(
            Arg::positional("action").required().about("settings, or upgrade (a retry, without data)")),
        bind<&Action::data>(Arg::positional("data").many().about("KEY=VALUE data")),
    });
}

std::vector<cli::Field<A::RevokeCredential>> A::RevokeCredential::fields() {
    return with_agent_ref<RevokeCredential>();
}

std::vector<cli::Field<A::Forget>> A::Forget::fields() { return with_agent_ref<Forget>(); }

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;
using D = DiagnosticsCommand;

// `download` counts as a RemoteWrite although it fetches a file, in keeping with its help: the
// delivery is recorded as one of a secret.
constexpr std::array<Row<D>, 3> diagnostics_rows{{
    leaf<D, cmds::agent_diagnostics_request>(
        "request", "Ask the Elastic Agent on HOST for a bundle (REQUEST_DIAGNOSTICS)", S::Server, Effect::RemoteWrite),
    leaf<D, cmds::agent_diagnostics_list>("list", "Requests and bundles of the Elastic Agent on HOST", S::Server,
                                          Effect::RemoteRead),
    leaf<D, cmds::agent_diagnostics_download>("download",
                                              "Download a ready bundle (secret-admin; recorded as a secret delivery)",
                                              S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(D::value), diagnostics_rows.size()>(diagnostics_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// `diagnostics` is a subgroup and has no handler, Setup or Effect of its own; the rows of the
// inner table carry those. It still holds its place in the variant's order, between `action` and
// `revoke-credential`.
constexpr std::array<Row<A>, 13> agent_rows{{
    leaf<A, cmds::agent_show>("show", "Health, sync and reason, desired/served/applied, flags, identity", S::Server,
                              Effect::RemoteRead),
    leaf<A, cmds::agent_config>("config", "A rendered config of the agent", S::Server, Effect::RemoteRead),
    leaf<A, cmds::agent_pipeline>("pipeline", "Native Vector component graph and runtime history", S::Server,
                                  Effect::RemoteRead),
    leaf<A, cmds::agent_logs>("logs", "Heartbeat logs, or component and unit state for Elastic Agent", S::Server,
                              Effect::RemoteRead),
    leaf<A, cmds::agent_events>("events", "Status transitions", S::Server, Effect::RemoteRead),
    leaf<A, cmds::agent_approve>("approve", "Approve a pending enrollment, optionally setting manual labels", S::Server,
                                 Effect::RemoteWrite),
    leaf<A, cmds::agent_quarantine>("quarantine", "Stop config and secret delivery", S::Server, Effect::RemoteWrite),
    leaf<A, cmds::agent_release>("release", "Resume config and secret delivery", S::Server, Effect::RemoteWrite),
    leaf<A, cmds::agent_action>("action", "Queue an action (Elastic Agent), e.g. settings log_level=debug", S::Server,
                                Effect::RemoteWrite),
    rows::subgroup<A, A::Diagnostics>("diagnostics", "Elastic Agent diagnostics bundles"),
    leaf<A, cmds::agent_revoke_credential>("revoke-credential", "Force re-enrollment", S::Server, Effect::RemoteWrite),
    leaf<A, cmds::agent_forget>("forget", "Forget the instance", S::Server, Effect::RemoteWrite),
    leaf<A, cmds::fleet::enroll>("enroll", "Enroll this machine and write the env file", S::Server,
                                 Effect::RemoteWrite),
}};
// Covers this level alone; the subcommands of `diagnostics` are checked against their own variant
// above.
static_assert(rows::follow_variant<decltype(A::value), agent_rows.size()>(agent_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<D> D::rows = diagnostics_rows;

const rows::Table<A> A::rows = agent_rows;

}  // namespace va_deveziru
