#pragma once

// The subcommands of `journey` (list, show, run, runs, run-show, try,
// explore, import-chrome) and of `journey explore` (start, do, snapshot,
// stop, list, runners, pair). Nothing is checked here beyond the command
// line's form: names, files, selectors and sizes are the handlers' to judge.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct ExploreCommand {
    // Which of URL, --app and --journey wins is the handler's decision; the
    // line only keeps URL and --app apart.
    struct Start {
        static constexpr std::string_view group_name = "Start";
        std::optional<std::string> url;
        std::optional<std::string> app;
        std::optional<std::filesystem::path> journey;
        // One host per --allow, in command-line order.
        std::vector<std::string> allow;
        std::optional<std::string> viewport;
        std::optional<std::string> runner;
        std::optional<std::filesystem::path> screenshot;
        static std::vector<cli::Field<Start>> fields();
    };
    // Without --session the handler takes the caller's one open session.
    struct Do {
        static constexpr std::string_view group_name = "Do";
        std::optional<std::string> script;
        std::optional<std::filesystem::path> file;
        std::optional<std::filesystem::path> screenshot;
        std::optional<std::string> session;
        static std::vector<cli::Field<Do>> fields();
    };
    struct Snapshot {
        static constexpr std::string_view group_name = "Snapshot";
        std::optional<std::filesystem::path> screenshot;
        std::optional<std::string> session;
        static std::vector<cli::Field<Snapshot>> fields();
    };
    struct Stop {
        static constexpr std::string_view group_name = "Stop";
        std::optional<std::string> session;
        static std::vector<cli::Field<Stop>> fields();
    };
    struct List {};
    struct Runners {};
    struct Pair {};
    std::variant<Start, Do, Snapshot, Stop, List, Runners, Pair> value;
    static const rows::Table<ExploreCommand> rows;
};

struct JourneyCommand {
    struct List {
        static constexpr std::string_view group_name = "List";
        // Passed to the server as typed.
        std::optional<std::string> status;
        static std::vector<cli::Field<List>> fields();
    };
    struct Show {
        static constexpr std::string_view group_name = "Show";
        std::string name;
        static std::vector<cli::Field<Show>> fields();
    };
    // Without a runner the journey runs on all of its runners.
    struct Run {
        static constexpr std::string_view group_name = "Run";
        std::string name;
        std::optional<std::string> runner;
        static std::vector<cli::Field<Run>> fields();
    };
    struct Runs {
        static constexpr std::string_view group_name = "Runs";
        std::string name;
        bool all = false;
        static std::vector<cli::Field<Runs>> fields();
    };
    struct RunShow {
        static constexpr std::string_view group_name = "RunShow";
        std::string run;
        std::optional<std::filesystem::path> evidence;
        static std::vector<cli::Field<RunShow>> fields();
    };
    struct Try {
        static constexpr std::string_view group_name = "Try";
        std::filesystem::path file;
        std::optional<std::filesystem::path> out;
        std::optional<std::string> runner;
        static std::vector<cli::Field<Try>> fields();
    };
    struct Explore {
        ExploreCommand command;
    };
    // Without an owner the journey gets a placeholder to fill in.
    struct ImportChrome {
        static constexpr std::string_view group_name = "ImportChrome";
        std::string name;
        std::filesystem::path file;
        std::optional<std::string> owner;
        std::optional<std::string> selector;
        std::optional<std::string> interval;
        static std::vector<cli::Field<ImportChrome>> fields();
    };
    std::variant<List, Show, Run, Runs, RunShow, Try, Explore, ImportChrome> value;
    static const rows::Table<JourneyCommand> rows;
};

}  // namespace va_deveziru
