#pragma once

// The subcommands of `targets`: target sets, their versions, runs and pushes.
// Version numbers are 32-bit: the parser refuses anything wider.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

namespace targets_args {

// A subcommand whose one argument is the set's name; the tag keeps each
// subcommand its own type.
template <class Tag>
struct Named {
    std::string name;
    static std::vector<cli::Field<Named>> fields() {
        return {cli::bind<&Named::name>(cli::Arg::positional("name").required())};
    }
};

}  // namespace targets_args

struct TargetsCommand {
    struct List {};
    struct Show {
        std::string name;
        std::optional<std::int32_t> version;
        std::optional<std::string> q;
        static std::vector<cli::Field<Show>> fields();
    };
    using Versions = targets_args::Named<struct VersionsTag>;
    // Without `against`, the server compares with the version before.
    struct Diff {
        std::string name;
        std::int32_t version = 0;
        std::optional<std::int32_t> against;
        static std::vector<cli::Field<Diff>> fields();
    };
    using Runs = targets_args::Named<struct RunsTag>;
    struct Push {
        std::string name;
        std::filesystem::path file;
        bool dry_run = false;
        static std::vector<cli::Field<Push>> fields();
    };
    std::variant<List, Show, Versions, Diff, Runs, Push> value;
    static const rows::Table<TargetsCommand> rows;
};

}  // namespace va_deveziru
