#include "va-deveziru/args/fleet_agent.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;

namespace {

// HOST and --kind, read into the record's `agent_ref`; they come before the
// subcommand's own arguments.
template <class R>
std::vector<cli::Field<R>> with_agent_ref(std::vector<cli::Field<R>> own = {}) {
    std::vector<cli::Field<R>> fields{
        {Arg::positional("host").required(),
         [](const cli::Matches& m, const std::string& id, R& r) { r.agent_ref.host = m.required<std::string>(id); }},
        {Arg::option("kind").parse_with(parser_of<AgentKind>()).about("Agent kind (default: the host's only agent)"),
         [](const cli::Matches& m, const std::string& id, R& r) { r.agent_ref.kind = m.one<AgentKind>(id); }},
    };
    for (cli::Field<R>& field : own) fields.push_back(std::move(field));
    return fields;
}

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

std::vector<cli::Field<A::Show>> A::Show::fields() { return with_agent_ref<Show>(); }

std::vector<cli::Field<A::Config>> A::Config::fields() {
    return with_agent_ref<Config>({
        bind<&Config::desired>(Arg::flag("desired")),
        bind<&Config::served>(Arg::flag("served")),
        bind<&Config::applied>(Arg::flag("applied")),
    });
}

void A::Config::shape(cli::CommandDef& cmd) {
    cmd.add(cli::ArgGroup{"which", {"desired", "served", "applied"}, false});
}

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

std::vector<cli::Field<A::Approve>> A::Approve::fields() {
    return with_agent_ref<Approve>({bind<&Approve::labels>(Arg::positional("labels").many().about("KEY=VALUE manual labels"))});
}

std::vector<cli::Field<A::Quarantine>> A::Quarantine::fields() {
    return with_agent_ref<Quarantine>({bind<&Quarantine::reason>(Arg::option("reason").required())});
}

std::vector<cli::Field<A::Release>> A::Release::fields() { return with_agent_ref<Release>(); }

std::vector<cli::Field<A::Action>> A::Action::fields() {
    return with_agent_ref<Action>({
        bind<&Action::action>(Arg::positional("action").required().about("settings, or upgrade (a retry, without data)")),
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

constexpr std::array<Row<D>, 3> diagnostics_rows{{
    leaf<D, D::Request, S::Server>("request", "Ask the Elastic Agent on HOST for a bundle (REQUEST_DIAGNOSTICS)"),
    leaf<D, D::List, S::Server>("list", "Requests and bundles of the Elastic Agent on HOST"),
    leaf<D, D::Download, S::Server>("download",
                                    "Download a ready bundle (secret-admin; recorded as a secret delivery)"),
}};
static_assert(rows::follow_variant<decltype(D::value), diagnostics_rows.size()>(diagnostics_rows));

constexpr std::array<Row<A>, 13> agent_rows{{
    leaf<A, A::Show, S::Server>("show", "Health, sync and reason, desired/served/applied, flags, identity"),
    leaf<A, A::Config, S::Server>("config", "A rendered config of the agent"),
    leaf<A, A::Pipeline, S::Server>("pipeline", "Native Vector component graph and runtime history"),
    leaf<A, A::Logs, S::Server>("logs", "Heartbeat logs, or component and unit state for Elastic Agent"),
    leaf<A, A::Events, S::Server>("events", "Status transitions"),
    leaf<A, A::Approve, S::Server>("approve", "Approve a pending enrollment, optionally setting manual labels"),
    leaf<A, A::Quarantine, S::Server>("quarantine", "Stop config and secret delivery"),
    leaf<A, A::Release, S::Server>("release", "Resume config and secret delivery"),
    leaf<A, A::Action, S::Server>("action", "Queue an action (Elastic Agent), e.g. settings log_level=debug"),
    rows::subgroup<A, A::Diagnostics>("diagnostics", "Elastic Agent diagnostics bundles"),
    leaf<A, A::RevokeCredential, S::Server>("revoke-credential", "Force re-enrollment"),
    leaf<A, A::Forget, S::Server>("forget", "Forget the instance"),
    leaf<A, A::Enroll, S::Server>("enroll", "Enroll this machine and write the env file"),
}};
static_assert(rows::follow_variant<decltype(A::value), agent_rows.size()>(agent_rows));

}  // namespace

void D::define_subcommands(cli::CommandDef& cmd) { rows::define<D>(cmd, diagnostics_rows); }
D D::from_matches(const cli::Matches& m) { return rows::read<D>(m, diagnostics_rows); }
Setup D::setup() const { return rows::setup<D>(*this, diagnostics_rows); }

void A::define_subcommands(cli::CommandDef& cmd) { rows::define<A>(cmd, agent_rows); }
A A::from_matches(const cli::Matches& m) { return rows::read<A>(m, agent_rows); }
Setup A::setup() const { return rows::setup<A>(*this, agent_rows); }

}  // namespace va_deveziru
