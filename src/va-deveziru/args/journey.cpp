/*
 * Builds the command line of `journey` and, one level below it, of `journey explore`. At each
 * level, field lists map arguments to struct members, and a row table then joins each subcommand's
 * name to its handler, setup and effect. The explore level has its own table, which the journey
 * level reaches through a subgroup row for J::Explore. Both tables are checked against their
 * variants at compile time.
 */
#include "va-deveziru/args/journey.hpp"

#include <array>

#include "va-deveziru/cmds/journey.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;
using E = ExploreCommand;
using J = JourneyCommand;

namespace {

// Sets no help text, so a caller chains value() or about() where it wants them; `evidence` uses
// the option bare.
Arg path_option(std::string id) { return Arg::option(std::move(id)).parse_with(ValueParser::path()); }

// The help is a parameter because the default differs: `explore start` and `try` let the server
// pick a runner, while `run` without one uses all runners of the journey.
Arg runner_option(std::string_view help) { return Arg::option("runner").about(std::string(help)); }

constexpr std::string_view exploration_runner_help =
    "Exploration runner: host name or agent id (default: picked by the server)";

}  // namespace

// ------------------------------------------------------------------- explore

std::vector<cli::Field<E::Start>> E::Start::fields() {
    // Neither url nor app is required, because a Journey file can supply the target; a line with
    // no target at all also gets past the parser. The names in conflicts_with are argument ids, so
    // renaming one argument means changing the other's entry too. No default_value backs the
    // 1280x800 in the help: an omitted --viewport leaves the member as nullopt.
    return {
        bind<&Start::url>(Arg::positional("url").conflicts_with("app")),
        bind<&Start::app>(Arg::option("app").conflicts_with("url").about(
            "Start this app on a runner that explores desktop apps (instead of a URL)")),
        bind<&Start::journey>(path_option("journey").about(
            "Take startUrl, allowHosts and viewport (or the app) from this Journey file")),
        // One value per occurrence: a comma stays inside the host.
        bind<&Start::allow>(Arg::option("allow").value("HOST").repeatable().about(
            "Allowed host besides the start URL's (repeatable; *.example.com stands for the subdomains of "
            "example.com)")),
        bind<&Start::viewport>(Arg::option("viewport").about("Viewport WIDTHxHEIGHT (default 1280x800)")),
        bind<&Start::runner>(runner_option(exploration_runner_help)),
        bind<&Start::screenshot>(path_option("screenshot").value("FILE").about("Save a screenshot of the page (PNG)")),
    };
}

// script and file are both optional and not tied to each other, so the parser lets through either,
// both or neither. script is a single positional, so a fragment with spaces has to be quoted in
// the shell, as in the help's example.
std::vector<cli::Field<E::Do>> E::Do::fields() {
    return {
        bind<&Do::script>(Arg::positional("script").about(
            "Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'")),
        bind<&Do::file>(path_option("file").about("Read the fragment from this file instead")),
        bind<&Do::screenshot>(path_option("screenshot").value("FILE").about(
            "Save a screenshot of the page after the fragment (PNG)")),
        bind<&Do::session>(Arg::option("session")),
    };
}

std::vector<cli::Field<E::Snapshot>> E::Snapshot::fields() {
    return {
        bind<&Snapshot::screenshot>(path_option("screenshot").value("FILE")),
        bind<&Snapshot::session>(Arg::option("session")),
    };
}

std::vector<cli::Field<E::Stop>> E::Stop::fields() { return {bind<&Stop::session>(Arg::option("session"))}; }

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;

// The four session commands count as RemoteRun, `snapshot` included although it does not act on
// the page. `list` and `runners` only read, and `pair` is a RemoteWrite. List, Runners and Pair
// are empty structs without fields(), and still get ordinary leaf rows.
constexpr std::array<Row<E>, 7> explore_rows{{
    leaf<E, cmds::journey::explore_start>("start", "Open a session at URL, or at a Journey file's startUrl", S::Server,
                                          Effect::RemoteRun),
    leaf<E, cmds::journey::explore_do>("do", "Run a script fragment against the session's page", S::Server,
                                       Effect::RemoteRun),
    leaf<E, cmds::journey::explore_snapshot>("snapshot", "The page without acting", S::Server, Effect::RemoteRun),
    leaf<E, cmds::journey::explore_stop>("stop", "End the session", S::Server, Effect::RemoteRun),
    leaf<E, cmds::journey::explore_list>("list", "Your open sessions", S::Server, Effect::RemoteRead),
    leaf<E, cmds::journey::explore_runners>("runners", "Exploration runners you may use", S::Server,
                                            Effect::RemoteRead),
    leaf<E, cmds::journey::explore_pair>(
        "pair", "A pairing code and the command that lends this computer as your exploration runner", S::Server,
        Effect::RemoteWrite),
}};
// Compares the seven rows with the alternatives of E::value: exchanging `do` and `snapshot` here,
// but not in the variant, fails the build.
static_assert(rows::follow_variant<decltype(E::value), explore_rows.size()>(explore_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<E> E::rows = explore_rows;

// ------------------------------------------------------------------- journey

std::vector<cli::Field<J::List>> J::List::fields() { return {bind<&List::status>(Arg::option("status"))}; }

// name is a plain string, unlike List's optional status, because required() ensures a value.
std::vector<cli::Field<J::Show>> J::Show::fields() { return {bind<&Show::name>(Arg::positional("name").required())}; }

std::vector<cli::Field<J::Run>> J::Run::fields() {
    return {
        bind<&Run::name>(Arg::positional("name").required()),
        bind<&Run::runner>(runner_option("One runner: host name or agent id (default: all runners of the journey)")),
    };
}

std::vector<cli::Field<J::Runs>> J::Runs::fields() {
    return {
        bind<&Runs::name>(Arg::positional("name").required()),
        bind<&Runs::all>(Arg::flag("all").about("Also passed runs")),
    };
}

// evidence is an option that takes a path, not a flag, so `--evidence` needs a value after it;
// when it is left out the member stays nullopt.
std::vector<cli::Field<J::RunShow>> J::RunShow::fields() {
    return {
        bind<&RunShow::run>(Arg::positional("run").required()),
        bind<&RunShow::evidence>(path_option("evidence")),
    };
}

// The path parser is spelled out for file because path_option makes only named options, and file
// is a positional.
std::vector<cli::Field<J::Try>> J::Try::fields() {
    return {
        bind<&Try::file>(Arg::positional("file").required().parse_with(ValueParser::path())),
        bind<&Try::out>(
            path_option("out").about("Write result.json, a snapshot per step and the last screenshot here")),
        bind<&Try::runner>(runner_option(exploration_runner_help)),
    };
}

// selector and interval stay strings as typed; a malformed one is not caught at this point.
std::vector<cli::Field<J::ImportChrome>> J::ImportChrome::fields() {
    return {
        bind<&ImportChrome::name>(Arg::positional("name").required()),
        bind<&ImportChrome::file>(Arg::positional("file").required().parse_with(ValueParser::path())),
        bind<&ImportChrome::owner>(Arg::option("owner").about("Owner team (default: a placeholder to fill in)")),
        bind<&ImportChrome::selector>(Arg::option("selector").about("Runner selector in the short form")),
        bind<&ImportChrome::interval>(Arg::option("interval")),
    };
}

namespace {

// `explore` is the one row without a handler, setup or effect: those are given by the rows of its
// own level. A new explore subcommand therefore goes into explore_rows and leaves this table as it
// is.
constexpr std::array<Row<J>, 8> journey_rows{{
    leaf<J, cmds::journey::list>("list", "Journeys with runners and latest results", S::Server, Effect::RemoteRead),
    leaf<J, cmds::journey::show>("show", "A journey", S::Server, Effect::RemoteRead),
    leaf<J, cmds::journey::run_now>("run", "Run a journey now on its runners, or one", S::Server, Effect::RemoteRun),
    leaf<J, cmds::journey::runs>("runs", "Failed runs of a journey", S::Server, Effect::RemoteRead),
    leaf<J, cmds::journey::run_show>("run-show", "A run; --evidence downloads screenshot and snapshot", S::Server,
                                     Effect::RemoteRead),
    leaf<J, cmds::journey::try_file>("try", "Run a Journey file once on an exploration runner", S::Server,
                                     Effect::RemoteRun),
    rows::subgroup<J, J::Explore>("explore", "Explore a target on an exploration runner"),
    // Local: the working copy is used when there is one, never required.
    leaf<J, cmds::journey::import_chrome>("import-chrome", "Convert a Chrome Recorder export into a Journey file",
                                          S::WorkingCopyWrite, Effect::LocalStage),
}};
// The subgroup row counts like a leaf: it has to stand at index 6, where Explore stands in
// J::value.
static_assert(rows::follow_variant<decltype(J::value), journey_rows.size()>(journey_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<J> J::rows = journey_rows;

}  // namespace va_deveziru
