/*
 * Describes the command line of the local tools, of the imports and of the catalog. Each fields()
 * ties a record's members to Arg descriptions, which carry the parsers, defaults and help texts.
 * The two row tables then join every alternative of a command variant to its name, help text,
 * handler, setup and effect. The tables are indexed by the variant's position, so rows and
 * alternatives have to keep the same order, and a static_assert beside each table checks this at
 * build time.
 */
#include "va-deveziru/args/tools.hpp"

#include <array>

#include "va-deveziru/cmds/tools.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using cli::ValueParser;

namespace {

// Required is built in here, so callers add only what differs, such as many() or a value name. The
// path parser turns down an empty argument but, unlike the text parser, does not insist on valid
// UTF-8.
Arg path_positional(std::string id) {
    return Arg::positional(std::move(id)).parse_with(ValueParser::path()).required();
}

// Stays optional unless the caller chains required(): --config and --program do, while --local
// does not and therefore binds to an optional member.
Arg path_option(std::string id) { return Arg::option(std::move(id)).parse_with(ValueParser::path()); }

// The options every import of layers shares, in the order of the help.
Arg owner_arg() { return Arg::option("owner").default_value("admins").about("Owner team of the layers"); }
// Has no default_value, because the default is described in words only; the member is an optional,
// so a handler can tell an omitted selector from a typed one.
Arg selector_arg() { return Arg::option("selector").about("Selector of the layers, short form (default: every host)"); }
// The default is handed over as text, like a typed value, and help_text prints that same text. It
// comes from default_precedence_text(), not from the 0 that the records give the member.
Arg precedence_arg() {
    return Arg::option("precedence").parse_with(ValueParser::i64()).default_value(default_precedence_text());
}
// Text rather than a path, matching the std::string members. The Hiera import does not use this
// helper, since its layers go to a different default directory; a change here leaves that one
// alone.
Arg prefix_arg() {
    return Arg::option("prefix").default_value("layers/imported").about("Directory of the layers in the working copy");
}

}  // namespace

// ---- local tools ------------------------------------------------------------

std::vector<cli::Field<TelegrafParseArgs>> TelegrafParseArgs::fields() {
    using A = TelegrafParseArgs;
    // Ids are spelled as identifiers and Arg::option derives the rest: "metric_name" becomes the
    // option --metric-name with the value name METRIC_NAME.
    return {
        bind<&A::version>(Arg::option("version").about(
            "Telegraf version (default: the most common among the tenant's Telegraf agents)")),
        bind<&A::parser>(Arg::option("parser").required().about("Parser (data_format), e.g. json_v2")),
        bind<&A::config>(path_option("config").required().about("Parser config (TOML)")),
        bind<&A::metric_name>(Arg::option("metric_name")),
        bind<&A::time>(Arg::option("time").about("Time for metrics without a timestamp (RFC 3339)")),
        bind<&A::samples>(path_positional("samples").many()),
    };
}

std::vector<cli::Field<VectorVrlArgs>> VectorVrlArgs::fields() {
    using A = VectorVrlArgs;
    // The program is taken as a path while time and timezone stay plain text, so a malformed time
    // or an unknown zone gets past this list and has to be caught by the handler.
    return {
        bind<&A::version>(Arg::option("version").about(
            "Vector version (default: the most common among the tenant's Vector agents)")),
        bind<&A::program>(
            path_option("program").required().about("The VRL program (the `source` of a remap transform)")),
        bind<&A::time>(Arg::option("time").about("What now() returns (RFC 3339; default: the current time)")),
        bind<&A::timezone>(
            Arg::option("timezone").about("Timezone for functions taking one (IANA name; default UTC)")),
        bind<&A::events>(
            path_positional("events").many().about("Event files: a JSON array, one JSON value, or JSON lines")),
    };
}

std::vector<cli::Field<MibArgs>> MibArgs::fields() {
    using A = MibArgs;
    // The id "objects" would give --objects; long_() makes it --object, since each use names one
    // object, while the id stays as it is. The instance always has a value through its default, so
    // it does not tell whether --telegraf was given.
    return {
        bind<&A::objects>(Arg::option("objects").long_("object").value("NAME").repeatable().about(
            "Only these objects and those below them; with --telegraf, the objects to poll")),
        bind<&A::telegraf>(Arg::flag("telegraf").about("Print inputs.snmp options with numeric OIDs for the objects")),
        bind<&A::instance>(Arg::option("instance")
                               .value("KEY")
                               .default_value("inputs.snmp")
                               .about("Instance key of the printed options")),
        bind<&A::files>(path_positional("files").value("FILE").many().about(
            "MIB files; names resolve across them and the SNMPv2-SMI roots")),
    };
}

// ---- import -------------------------------------------------------------------

std::vector<cli::Field<ImportTelegrafArgs>> ImportTelegrafArgs::fields() {
    using A = ImportTelegrafArgs;
    // Without --local the member stays empty, which is how the handler knows that no side-by-side
    // directory was named.
    return {
        bind<&A::dir>(path_positional("dir").about("telegraf.conf or a directory of *.conf files")),
        bind<&A::local>(path_option("local").about(
            "Side-by-side mode: the config directory that stays on the hosts; its input plugins that the import "
            "also defines are reported")),
        bind<&A::owner>(owner_arg()),
        bind<&A::selector>(selector_arg()),
        bind<&A::precedence>(precedence_arg()),
        bind<&A::prefix>(prefix_arg()),
    };
}

std::vector<cli::Field<ImportVectorArgs>> ImportVectorArgs::fields() {
    using A = ImportVectorArgs;
    // Three imports read this list: vector, filebeat and winlogbeat. The help text of the path
    // therefore names no product, and an option added here appears in all three commands.
    return {
        bind<&A::path>(path_positional("path").about("A config file or a config directory")),
        bind<&A::owner>(owner_arg()),
        bind<&A::selector>(selector_arg()),
        bind<&A::precedence>(precedence_arg()),
        bind<&A::prefix>(prefix_arg()),
    };
}

std::vector<cli::Field<ImportLogstashArgs>> ImportLogstashArgs::fields() {
    using A = ImportLogstashArgs;
    // The shared options plus one flag, which reads as false when it is not given.
    return {
        bind<&A::path>(path_positional("path").about("A pipeline config file, or a directory of them (one pipeline)")),
        bind<&A::owner>(owner_arg()),
        bind<&A::selector>(selector_arg()),
        bind<&A::precedence>(precedence_arg()),
        bind<&A::prefix>(prefix_arg()),
        bind<&A::escapes>(Arg::flag("escapes").about("The config is read with config.support_escapes: true")),
    };
}

std::vector<cli::Field<ImportHieraArgs>> ImportHieraArgs::fields() {
    using A = ImportHieraArgs;
    // The prefix is written out here because its default and its help text differ from the shared
    // ones. Each --fact arrives as one string: "::datacenter=dc" is not split at this point, so a
    // missing "=" is for the handler to notice.
    return {
        bind<&A::dir>(path_positional("dir").about("The directory with hiera.yaml (a Puppet environment or module)")),
        bind<&A::owner>(owner_arg()),
        bind<&A::prefix>(Arg::option("prefix").default_value("layers/hiera").about(
            "Directory of the layers in the working copy, one subdirectory per level")),
        bind<&A::facts>(Arg::option("facts").long_("fact").value("VAR=LABEL").repeatable().about(
            "The label a fact or variable of the hierarchy's paths corresponds to, e.g. ::datacenter=dc "
            "(repeatable)")),
    };
}

namespace {

using rows::Row;

using I = ImportCommand;

// An import: its alternative V wraps the argument record, which three imports
// share; each writes layers into the working copy.
template <class V, auto Handler>
constexpr Row<I> import_leaf(std::string_view name, std::string_view about) {
    // Setup and effect are fixed here so that the imports cannot drift apart. The wrapper structs
    // keep the alternatives distinct: Vector, Filebeat and Winlogbeat all hold an
    // ImportVectorArgs, and the variant needs a type of its own for each to tell the commands
    // apart.
    return rows::wrapped<I, V, Handler>(name, about, Setup::WorkingCopyWrite, Effect::LocalStage);
}

// Same order as the alternatives of ImportCommand::value; a new import needs its alternative and
// its row at the same position, and the array size raised.
constexpr std::array<Row<ImportCommand>, 6> import_rows{{
    import_leaf<I::Telegraf, cmds::tools::import_telegraf>("telegraf", "Turn a Telegraf config directory into layers"),
    import_leaf<I::Vector, cmds::tools::import_vector>("vector",
                                                       "Turn a Vector config file or config directory into layers"),
    import_leaf<I::Logstash, cmds::tools::import_logstash>(
        "logstash", "Turn a Logstash pipeline config file or directory into layers"),
    import_leaf<I::Hiera, cmds::tools::import_hiera>(
        "hiera", "Turn a Hiera 5 hierarchy's telegraf::* data into Telegraf layers, a precedence band per level"),
    import_leaf<I::Filebeat, cmds::tools::import_filebeat>("filebeat",
                                                           "Turn filebeat.yml, or a directory of Filebeat instances "
                                                           "of one host, into an Elastic Agent layer with routes"),
    import_leaf<I::Winlogbeat, cmds::tools::import_winlogbeat>(
        "winlogbeat", "Turn winlogbeat.yml, or a directory of Winlogbeat instances of one host, into an Elastic "
                      "Agent layer with routes"),
}};
// All rows have the same type, so two swapped rows would still compile without this check, and
// name() would then answer with another command's name.
static_assert(rows::follow_variant<decltype(ImportCommand::value), import_rows.size()>(import_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

// The index of the active alternative selects the row: a Filebeat value has index 4, and row 4 is
// named "filebeat".
std::string_view ImportCommand::name() const { return import_rows[value.index()].name; }
const rows::Table<ImportCommand> ImportCommand::rows = import_rows;

// ---- catalog ------------------------------------------------------------------

std::vector<cli::Field<CatalogCommand::Search>> CatalogCommand::Search::fields() {
    // The kind has a default here, whereas `catalog show` demands it. It is parsed by
    // parser_of<AgentKind>(), so the default text must be a word that this parser accepts.
    return {
        bind<&Search::query>(Arg::positional("query").required()),
        bind<&Search::kind>(
            Arg::option("kind").parse_with(parser_of<AgentKind>()).default_value(default_catalog_kind_text())),
        bind<&Search::version>(Arg::option("version")),
    };
}

std::vector<cli::Field<CatalogCommand::Show>> CatalogCommand::Show::fields() {
    // The kind is listed before the plugin, and usage_line prints positionals in the order the
    // command holds them. The plugin stays one string, with its section and name still joined by
    // the dot.
    return {
        bind<&Show::kind>(Arg::positional("kind").parse_with(parser_of<AgentKind>()).required()),
        bind<&Show::plugin>(Arg::positional("plugin").required().about("SECTION.PLUGIN, e.g. inputs.cpu")),
        bind<&Show::version>(Arg::option("version")),
    };
}

namespace {

using rows::leaf;

// These alternatives are argument records themselves, with their own fields(), so leaf() takes
// them without the wrapping that the imports need. Both commands ask the server and change nothing
// there, hence the remote-read effect.
constexpr std::array<Row<CatalogCommand>, 2> catalog_rows{{
    leaf<CatalogCommand, cmds::tools::catalog_search>("search", "Search plugins", Setup::Server, Effect::RemoteRead),
    leaf<CatalogCommand, cmds::tools::catalog_show>("show", "A plugin: options, schema, sample and docs", Setup::Server,
                                                    Effect::RemoteRead),
}};
static_assert(rows::follow_variant<decltype(CatalogCommand::value), catalog_rows.size()>(catalog_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<CatalogCommand> CatalogCommand::rows = catalog_rows;

}  // namespace va_deveziru
