#include "va-deveziru/args/journey.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;
using E = ExploreCommand;
using J = JourneyCommand;

namespace {

Arg path_option(std::string id) { return Arg::option(std::move(id)).parse_with(ValueParser::path()); }

Arg runner_option(std::string_view help) { return Arg::option("runner").about(std::string(help)); }

constexpr std::string_view exploration_runner_help =
    "Exploration runner: host name or agent id (default: picked by the server)";

}  // namespace

// ------------------------------------------------------------------- explore

std::vector<cli::Field<E::Start>> E::Start::fields() {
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

constexpr std::array<Row<E>, 7> explore_rows{{
    leaf<E, E::Start, S::Server>("start", "Open a session at URL, or at a Journey file's startUrl"),
    leaf<E, E::Do, S::Server>("do", "Run a script fragment against the session's page"),
    leaf<E, E::Snapshot, S::Server>("snapshot", "The page without acting"),
    leaf<E, E::Stop, S::Server>("stop", "End the session"),
    leaf<E, E::List, S::Server>("list", "Your open sessions"),
    leaf<E, E::Runners, S::Server>("runners", "Exploration runners you may use"),
    leaf<E, E::Pair, S::Server>("pair",
                                "A pairing code and the command that lends this computer as your exploration runner"),
}};
static_assert(rows::follow_variant<decltype(E::value), explore_rows.size()>(explore_rows));

}  // namespace

void E::define_subcommands(cli::CommandDef& cmd) { rows::define<E>(cmd, explore_rows); }
E E::from_matches(const cli::Matches& m) { return rows::read<E>(m, explore_rows); }
Setup E::setup() const { return rows::setup<E>(*this, explore_rows); }

// ------------------------------------------------------------------- journey

std::vector<cli::Field<J::List>> J::List::fields() { return {bind<&List::status>(Arg::option("status"))}; }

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

std::vector<cli::Field<J::RunShow>> J::RunShow::fields() {
    return {
        bind<&RunShow::run>(Arg::positional("run").required()),
        bind<&RunShow::evidence>(path_option("evidence")),
    };
}

std::vector<cli::Field<J::Try>> J::Try::fields() {
    return {
        bind<&Try::file>(Arg::positional("file").required().parse_with(ValueParser::path())),
        bind<&Try::out>(path_option("out").about("Write result.json, a snapshot per step and the last screenshot here")),
        bind<&Try::runner>(runner_option(exploration_runner_help)),
    };
}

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

constexpr std::array<Row<J>, 8> journey_rows{{
    leaf<J, J::List, S::Server>("list", "Journeys with runners and latest results"),
    leaf<J, J::Show, S::Server>("show", "A journey"),
    leaf<J, J::Run, S::Server>("run", "Run a journey now on its runners, or one"),
    leaf<J, J::Runs, S::Server>("runs", "Failed runs of a journey"),
    leaf<J, J::RunShow, S::Server>("run-show", "A run; --evidence downloads screenshot and snapshot"),
    leaf<J, J::Try, S::Server>("try", "Run a Journey file once on an exploration runner"),
    rows::subgroup<J, J::Explore>("explore", "Explore a target on an exploration runner"),
    // Local: the working copy is used when there is one, never required.
    leaf<J, J::ImportChrome, S::WorkingCopyWrite>("import-chrome", "Convert a Chrome Recorder export into a Journey file"),
}};
static_assert(rows::follow_variant<decltype(J::value), journey_rows.size()>(journey_rows));

}  // namespace

void J::define_subcommands(cli::CommandDef& cmd) { rows::define<J>(cmd, journey_rows); }
J J::from_matches(const cli::Matches& m) { return rows::read<J>(m, journey_rows); }
Setup J::setup() const { return rows::setup<J>(*this, journey_rows); }

}  // namespace va_deveziru
