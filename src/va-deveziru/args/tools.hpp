#pragma once

// The arguments of the local tools (`telegraf-parse`, `vector-vrl`, `mib`),
// of `import` and of `catalog`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// ---- local tools ------------------------------------------------------------
// Versions, names and times pass as typed and no file is opened here: the
// handlers check them.

struct TelegrafParseArgs {
    // The command's own --version: the root's version flag stays at the root.
    std::optional<std::string> version;
    std::string parser;
    std::filesystem::path config;
    std::optional<std::string> metric_name;
    std::optional<std::string> time;
    std::vector<std::filesystem::path> samples;

    static std::vector<cli::Field<TelegrafParseArgs>> fields();
};

struct VectorVrlArgs {
    std::optional<std::string> version;
    // Always a file, even when it looks like VRL source.
    std::filesystem::path program;
    std::optional<std::string> time;
    std::optional<std::string> timezone;
    std::vector<std::filesystem::path> events;

    static std::vector<cli::Field<VectorVrlArgs>> fields();
};

struct MibArgs {
    // One name per --object, so "--object a x y" is one object and two files.
    std::vector<std::string> objects;
    bool telegraf = false;
    std::string instance;
    std::vector<std::filesystem::path> files;

    static std::vector<cli::Field<MibArgs>> fields();
};

// ---- import -------------------------------------------------------------------
// Paths, selectors and facts pass as typed; the import commands check them.

struct ImportTelegrafArgs {
    std::filesystem::path dir;
    std::optional<std::filesystem::path> local;
    std::string owner;
    std::optional<std::string> selector;
    std::int64_t precedence = 0;
    std::string prefix;

    static std::vector<cli::Field<ImportTelegrafArgs>> fields();
};

// Also the arguments of `import filebeat` and `import winlogbeat`.
struct ImportVectorArgs {
    std::filesystem::path path;
    std::string owner;
    std::optional<std::string> selector;
    std::int64_t precedence = 0;
    std::string prefix;

    static std::vector<cli::Field<ImportVectorArgs>> fields();
};

struct ImportLogstashArgs {
    std::filesystem::path path;
    std::string owner;
    std::optional<std::string> selector;
    std::int64_t precedence = 0;
    std::string prefix;
    bool escapes = false;

    static std::vector<cli::Field<ImportLogstashArgs>> fields();
};

// No selector or precedence: every level of the hierarchy gets its own band.
struct ImportHieraArgs {
    std::filesystem::path dir;
    std::string owner;
    std::string prefix;
    std::vector<std::string> facts;  // "VAR=LABEL", as typed

    static std::vector<cli::Field<ImportHieraArgs>> fields();
};

struct ImportCommand {
    struct Telegraf { ImportTelegrafArgs args; };
    struct Vector { ImportVectorArgs args; };
    struct Logstash { ImportLogstashArgs args; };
    struct Hiera { ImportHieraArgs args; };
    struct Filebeat { ImportVectorArgs args; };
    struct Winlogbeat { ImportVectorArgs args; };
    std::variant<Telegraf, Vector, Logstash, Hiera, Filebeat, Winlogbeat> value;

    // The subcommand's name ("filebeat").
    std::string_view name() const;
    static const rows::Table<ImportCommand> rows;
};

// ---- catalog ------------------------------------------------------------------

struct CatalogCommand {
    struct Search {
        std::string query;
        AgentKind kind = AgentKind::Telegraf;
        std::optional<std::string> version;
        static std::vector<cli::Field<Search>> fields();
    };
    struct Show {
        AgentKind kind = AgentKind::Telegraf;
        std::string plugin;  // SECTION.PLUGIN, checked by the handler
        std::optional<std::string> version;
        static std::vector<cli::Field<Show>> fields();
    };
    std::variant<Search, Show> value;
    static const rows::Table<CatalogCommand> rows;
};

}  // namespace va_deveziru
