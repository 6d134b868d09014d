#pragma once

// The subcommands of `secret`: list, show, set, disable and deliveries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct SecretCommand {
    struct List {
        std::optional<std::string> owner;
        bool unset = false;
        static std::vector<cli::Field<List>> fields();
    };
    struct Show {
        std::string name;
        static std::vector<cli::Field<Show>> fields();
    };
    // Without `from_file` the value is read from standard input.
    struct Set {
        std::string name;
        std::optional<std::filesystem::path> from_file;
        std::optional<std::string> message;
        static std::vector<cli::Field<Set>> fields();
    };
    struct Disable {
        std::string name;
        std::string version;  // a decimal integer, as typed
        static std::vector<cli::Field<Disable>> fields();
    };
    struct Deliveries {
        std::string name;
        static std::vector<cli::Field<Deliveries>> fields();
    };
    std::variant<List, Show, Set, Disable, Deliveries> value;
    static const rows::Table<SecretCommand> rows;
};

}  // namespace va_deveziru
