#pragma once

// The subcommands of `inventory`: push records from a file, list them.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct InventoryCommand {
    struct Push {
        std::string connection;
        std::filesystem::path file;
        bool dry_run = false;
        static std::vector<cli::Field<Push>> fields();
    };
    struct Records {
        std::string connection;
        bool missing = false;
        static std::vector<cli::Field<Records>> fields();
    };
    std::variant<Push, Records> value;
    static const rows::Table<InventoryCommand> rows;
};

}  // namespace va_deveziru
