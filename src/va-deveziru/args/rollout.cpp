#include "va-deveziru/args/rollout.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using R = RolloutCommand;
using P = PinCommand;

// ------------------------------------------------------------------- rollout

std::vector<cli::Field<RolloutAct>> RolloutAct::fields() {
    return {
        bind<&RolloutAct::ro>(Arg::positional("ro").required()),
        bind<&RolloutAct::reason>(Arg::option("reason")),
    };
}

std::vector<cli::Field<R::List>> R::List::fields() { return {bind<&List::state>(Arg::option("state"))}; }

std::vector<cli::Field<R::Show>> R::Show::fields() { return {bind<&Show::ro>(Arg::positional("ro").required())}; }

std::vector<cli::Field<R::Start>> R::Start::fields() {
    return {
        bind<&Start::kind>(Arg::positional("kind").required().parse_with(parser_of<AgentKind>())),
        bind<&Start::to>(Arg::option("to").parse_with(cli::ValueParser::i64())),
        bind<&Start::policy>(Arg::option("policy")),
    };
}

std::vector<cli::Field<R::Wait>> R::Wait::fields() { return {bind<&Wait::ro>(Arg::positional("ro").required())}; }

namespace {

using rows::leaf;
using rows::Row;

// The row of an action: its name is the action's word and its arguments are
// the shared RolloutAct's.
template <class A>
constexpr Row<R> action(std::string_view about) {
    return {A::word,
            about,
            false,
            [](cli::CommandDef& c) { cli::define_record<RolloutAct>(c); },
            [](const cli::Matches& m) { return R{A{cli::read_record<RolloutAct>(m)}}; },
            [](const R&) { return Setup::Server; },
            rows::index_of<decltype(R::value), A>()};
}

constexpr std::array<Row<R>, 10> rollout_rows{{
    leaf<R, R::List, Setup::Server>("list", "Rollouts"),
    leaf<R, R::Show, Setup::Server>("show", "Stages with agents and guardrail values"),
    leaf<R, R::Start, Setup::Server>("start", "Start a rollout (default: to the latest revision)"),
    action<R::Pause>("Pause a rollout"),
    action<R::Resume>("Resume a paused or halted rollout"),
    action<R::Advance>("Advance to the next stage"),
    action<R::Abort>("Abort a rollout"),
    action<R::Approve>("Approve the next stage of a rollout whose policy asks for an approval"),
    action<R::StartStage>("Start the next stage now, outside its windows (--reason required)"),
    leaf<R, R::Wait, Setup::Server>("wait", "Wait until the rollout completes (exit 0), halts or is aborted (exit 3)"),
}};
static_assert(rows::follow_variant<decltype(R::value), rollout_rows.size()>(rollout_rows));

}  // namespace

void R::define_subcommands(cli::CommandDef& cmd) { rows::define<R>(cmd, rollout_rows); }
R R::from_matches(const cli::Matches& m) { return rows::read<R>(m, rollout_rows); }
Setup R::setup() const { return rows::setup<R>(*this, rollout_rows); }

// ----------------------------------------------------------------------- pin

std::vector<cli::Field<P::Create>> P::Create::fields() {
    return {
        bind<&Create::revision>(Arg::option("revision").required().parse_with(cli::ValueParser::i64())),
        bind<&Create::selector>(Arg::option("selector").conflicts_with("agent")),
        // Repeated, never split: "telegraf,vector" is no kind.
        bind<&Create::kind>(Arg::option("kind").repeatable().parse_with(parser_of<AgentKind>())),
        bind<&Create::agent>(Arg::option("agent").about("Pin one agent (host name)")),
        bind<&Create::reason>(Arg::option("reason").required()),
        bind<&Create::from>(Arg::option("from").about("Start time (RFC 3339)")),
        bind<&Create::until>(Arg::option("until").about("End time (RFC 3339)")),
    };
}

std::vector<cli::Field<P::Delete>> P::Delete::fields() { return {bind<&Delete::id>(Arg::positional("id").required())}; }

namespace {

constexpr std::array<Row<P>, 3> pin_rows{{
    leaf<P, P::List, Setup::Server>("list", "Pins, including scheduled ones"),
    leaf<P, P::Create, Setup::Server>("create", "Pin agents to a revision"),
    leaf<P, P::Delete, Setup::Server>("delete", "Remove a pin; its agents follow the release again"),
}};
static_assert(rows::follow_variant<decltype(P::value), pin_rows.size()>(pin_rows));

}  // namespace

void P::define_subcommands(cli::CommandDef& cmd) { rows::define<P>(cmd, pin_rows); }
P P::from_matches(const cli::Matches& m) { return rows::read<P>(m, pin_rows); }
Setup P::setup() const { return rows::setup<P>(*this, pin_rows); }

}  // namespace va_deveziru
