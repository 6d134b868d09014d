/*
 * Builds the command lines of `rollout` and `pin`, each as argument lists followed by a row table
 * that joins names to handlers, setups and effects. Six rollout commands, from pause to the start
 * of a stage, take the same arguments, so they share RolloutAct and one handler, which is told the
 * action by its word. The other commands have handlers of their own.
 */
#include "va-deveziru/args/rollout.hpp"

#include <array>

#include "va-deveziru/cmds/rollout.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using R = RolloutCommand;
using P = PinCommand;

// ------------------------------------------------------------------- rollout

std::vector<cli::Field<RolloutAct>> RolloutAct::fields() {
    // The list serves all six actions, so it cannot make reason required for just one of them: the
    // demand in StartStage's help is not enforced by the parser.
    return {
        bind<&RolloutAct::ro>(Arg::positional("ro").required()),
        bind<&RolloutAct::reason>(Arg::option("reason")),
    };
}

std::vector<cli::Field<R::List>> R::List::fields() { return {bind<&List::state>(Arg::option("state"))}; }

std::vector<cli::Field<R::Show>> R::Show::fields() { return {bind<&Show::ro>(Arg::positional("ro").required())}; }

// `to` has no default_value: the latest revision that the help promises is not filled in by the
// parser.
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
    Row<R> row = rows::leaf_row<R, A, RolloutAct>(A::word, about, Setup::Server, Effect::RemoteWrite);
    // Wraps the shared record twice, so that the variant remembers the action: for `pause` the
    // result is R{Pause{act}}.
    row.read = [](const cli::Matches& m) { return R{A{cli::read_record<RolloutAct>(m)}}; };
    // std::get<A> relies on this row's own read having built r; with another alternative inside it
    // would throw std::bad_variant_access. The arguments are moved out, so r is spent after the
    // call.
    row.run = [](R&& r, const cmds::CommandEnv& env) {
        return cmds::rollout::act(std::move(std::get<A>(r.value).act), A::word, env);
    };
    return row;
}

constexpr std::array<Row<R>, 10> rollout_rows{{
    leaf<R, cmds::rollout_list>("list", "Rollouts", Setup::Server, Effect::RemoteRead),
    leaf<R, cmds::rollout_show>("show", "Stages with agents and guardrail values", Setup::Server, Effect::RemoteRead),
    leaf<R, cmds::rollout_start>("start", "Start a rollout (default: to the latest revision)", Setup::Server,
                                 Effect::RemoteWrite),
    action<R::Pause>("Pause a rollout"),
    action<R::Resume>("Resume a paused or halted rollout"),
    action<R::Advance>("Advance to the next stage"),
    action<R::Abort>("Abort a rollout"),
    action<R::Approve>("Approve the next stage of a rollout whose policy asks for an approval"),
    action<R::StartStage>("Start the next stage now, outside its windows (--reason required)"),
    leaf<R, cmds::rollout_wait>("wait", "Wait until the rollout completes (exit 0), halts or is aborted (exit 3)",
                                Setup::Server, Effect::RemoteRead),
}};
// The rows made by action<> are checked like the others: Pause stands at index 3 here and has to
// be the fourth alternative of R::value.
static_assert(rows::follow_variant<decltype(R::value), rollout_rows.size()>(rollout_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<R> R::rows = rollout_rows;

// ----------------------------------------------------------------------- pin

std::vector<cli::Field<P::Create>> P::Create::fields() {
    // selector and agent exclude each other, but neither is required, so a line with neither
    // passes the parser. from and until get no date parser, so the RFC 3339 form named in their
    // help is not checked at this stage.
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

// `create` and `delete` change the server's pins and so are RemoteWrite; `list` is the only read.
constexpr std::array<Row<P>, 3> pin_rows{{
    leaf<P, cmds::pin_list>("list", "Pins, including scheduled ones", Setup::Server, Effect::RemoteRead),
    leaf<P, cmds::pin_create>("create", "Pin agents to a revision", Setup::Server, Effect::RemoteWrite),
    leaf<P, cmds::pin_delete>("delete", "Remove a pin; its agents follow the release again", Setup::Server,
                              Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(P::value), pin_rows.size()>(pin_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<P> P::rows = pin_rows;

}  // namespace va_deveziru
