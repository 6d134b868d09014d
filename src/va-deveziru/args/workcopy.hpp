/*
 * Plain records that carry the parsed arguments to the command handlers. Each record's static
 * fields() says which argument fills which member, and SpecCommand's variant holds the chosen
 * subcommand, whose position selects its row in the table.
 */
#pragma once

// The arguments of `spec` and of the working-copy commands: `spec pull`,
// `spec rules`, `diff`, `log` and `restore` (`status` and `rebase` take none).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct PullArgs {
    static constexpr std::string_view group_name = "PullArgs";
    std::optional<std::filesystem::path> dir;
    std::optional<std::int64_t> revision;

    static std::vector<cli::Field<PullArgs>> fields();
};

struct SpecCommand {
    using Pull = PullArgs;
    // Empty, since the command takes no arguments, but the variant still needs a type to stand for
    // it.
    struct Rules {};
    // The order must match the rows of the table; a static_assert next to them checks it.
    std::variant<Pull, Rules> value;
    static const rows::Table<SpecCommand> rows;
};

struct DiffArgs {
    static constexpr std::string_view group_name = "DiffArgs";
    std::vector<std::string> paths;
    bool stat = false;

    static std::vector<cli::Field<DiffArgs>> fields();
};

struct LogArgs {
    static constexpr std::string_view group_name = "LogArgs";
    std::optional<std::string> path;
    // Holds only until a value is bound; the command line's own default comes from
    // default_log_limit_text().
    std::int64_t limit = 20;

    static std::vector<cli::Field<LogArgs>> fields();
};

struct RestoreArgs {
    static constexpr std::string_view group_name = "RestoreArgs";
    std::int64_t revision = 0;
    std::vector<std::string> paths;

    static std::vector<cli::Field<RestoreArgs>> fields();
};

}  // namespace va_deveziru
