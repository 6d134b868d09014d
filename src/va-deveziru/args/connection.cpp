/*
 * Defines the arguments of `connection` and the table that sends each subcommand to its handler.
 * Subcommands with arguments of their own get their fields here; those that take just a
 * connection, or a connection and a run, share the `Named` and `NamedRun` templates. Parsing
 * settles the number of words and a few fixed choices, and leaves file contents and names to the
 * handlers. The row table is checked against the variant before `rows` publishes it.
 */
#include "va-deveziru/args/connection.hpp"

#include <array>

#include "va-deveziru/cmds/connection.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;
using C = ConnectionCommand;

// No connection name is asked for, because a new connection takes its name and kind from the JSON
// file; Update names an existing one on the command line.
std::vector<cli::Field<C::Create>> C::Create::fields() {
    return {bind<&Create::file>(Arg::positional("file").required().parse_with(ValueParser::path()))};
}

std::vector<cli::Field<C::Update>> C::Update::fields() {
    return {
        bind<&Update::connection>(Arg::positional("connection").required()),
        bind<&Update::file>(Arg::positional("file").required().parse_with(ValueParser::path())),
    };
}

// Left without the path parser that create and update use: the word may be `-` for standard input,
// so it stays a plain string and the handler tells the two cases apart.
std::vector<cli::Field<C::CloudDiscover>> C::CloudDiscover::fields() {
    return {bind<&CloudDiscover::file>(Arg::positional("file").required())};
}

// The fixed list means that `action` reaches the handler as one of these three words, so a new
// action has to be added here as well as there. The Effect belongs to the subcommand, not to the
// action, so even `check` runs as a RemoteWrite.
std::vector<cli::Field<C::CloudManage>> C::CloudManage::fields() {
    return {
        bind<&CloudManage::connection>(Arg::positional("connection").required()),
        bind<&CloudManage::action>(
            Arg::positional("action").required().parse_with(ValueParser::one_of({"check", "renew", "disconnect"}))),
    };
}

// The ids of the repeatable options keep the plural of their members while the user types the
// singular, since each use adds one entry: `--label env=prod --label site=a` gives two labels.
// They lack the `many()` of the change set's `--as`, so a following word is not drawn in.
// `min_assurance` can be a plain string because its default, `low`, fills it when the option is
// absent; that default has to stay one of the listed words.
std::vector<cli::Field<C::CloudExport>> C::CloudExport::fields() {
    return {
        bind<&CloudExport::connection>(Arg::positional("connection").required()),
        bind<&CloudExport::layer_path>(Arg::positional("layer_path").required()),
        bind<&CloudExport::signal>(
            Arg::positional("signal").required().parse_with(ValueParser::one_of({"metrics", "logs"}))),
        bind<&CloudExport::change_set>(
            Arg::option("change_set").about("Add to this draft change set instead of a new one")),
        bind<&CloudExport::measurements>(Arg::option("measurements")
                                             .long_("measurement")
                                             .repeatable()
                                             .about("Telegraf: export only this measurement (repeatable)")),
        bind<&CloudExport::inputs>(Arg::option("inputs").long_("input").repeatable().about(
            "Vector: a component output the sink reads (repeatable)")),
        bind<&CloudExport::labels>(Arg::option("labels").long_("label").repeatable().about(
            "Vector logs: a static stream label KEY=VALUE (repeatable)")),
        bind<&CloudExport::min_assurance>(
            Arg::option("min_assurance").parse_with(ValueParser::one_of({"low", "high"})).default_value("low")),
    };
}

namespace {

using rows::leaf;
using S = Setup;

// Every row uses Setup::Server, so none of these commands asks for a working copy. The handler for
// `delete` is called `remove` because `delete` is a C++ keyword.
constexpr std::array<rows::Row<C>, 13> connection_rows{{
    leaf<C, cmds::connection::list>("list", "Connections with their last and held runs", S::Server, Effect::RemoteRead),
    leaf<C, cmds::connection::show>("show", "One connection", S::Server, Effect::RemoteRead),
    leaf<C, cmds::connection::create>(
        "create", "Create a connection from a JSON file (name, kind, config, credential, label_keys, limits)",
        S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::update>(
        "update", "Update a connection from a JSON file (config, credential, label_keys, limits, enabled)", S::Server,
        Effect::RemoteWrite),
    leaf<C, cmds::connection::remove>("delete", "Delete a connection with the labels it wrote", S::Server,
                                      Effect::RemoteWrite),
    leaf<C, cmds::connection::runs>("runs", "Runs, newest first", S::Server, Effect::RemoteRead),
    leaf<C, cmds::connection::run>("run", "Run a pulled connection now (directory: a team sync) and wait for it",
                                   S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::apply>("apply", "Apply a held run", S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::discard>("discard", "Discard a held run", S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::cloud_setup>(
        "cloud-setup", "Inspect a linked Grafana Cloud stack and the provider resources it owns (tenant admin)",
        S::Server, Effect::RemoteRead),
    leaf<C, cmds::connection::cloud_discover>(
        "cloud-discover", "Preview discovered endpoints with a management CAP JSON request (use - for stdin)",
        S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::cloud_manage>("cloud-manage",
                                            "Check, renew or disconnect the connection's management credential",
                                            S::Server, Effect::RemoteWrite),
    leaf<C, cmds::connection::cloud_export>(
        "cloud-export", "Draft the next step of sending a Layer's data to the stack: its writer Secret, then its Route",
        S::Server, Effect::RemoteWrite),
}};
// Show, Delete, Runs, Run and CloudSetup all hold the same single member, and only their tags make
// them different types. That is what lets this check notice the `delete` and `runs` rows trading
// places.
static_assert(rows::follow_variant<decltype(C::value), connection_rows.size()>(connection_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<C> C::rows = connection_rows;

}  // namespace va_deveziru
