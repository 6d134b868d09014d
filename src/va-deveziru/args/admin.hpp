#pragma once

// The arguments of the administration commands: `enrollment-token`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// `enrollment-token`: its texts reach the handler as typed; labels are split
// there, and mode and expiry are the server's to judge.
struct EnrollmentTokenCommand {
    struct List {};
    struct Create {
        std::string name;
        AgentKind kind{};
        std::vector<std::string> labels;
        std::optional<std::string> host_kind;
        std::optional<std::string> owner;
        std::optional<std::string> mode;
        bool requires_approval = false;
        std::optional<std::int64_t> max_uses;
        std::optional<std::string> expires;

        static std::vector<cli::Field<Create>> fields();
    };
    struct Revoke {
        // A token's name or id.
        std::string id;

        static std::vector<cli::Field<Revoke>> fields();
    };
    std::variant<List, Create, Revoke> value;
    static const rows::Table<EnrollmentTokenCommand> rows;
};

}  // namespace va_deveziru
