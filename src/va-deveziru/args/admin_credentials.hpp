#pragma once

// The arguments of the administration commands about credentials and where
// agents may connect from: `service-account`, `token`, `trust-anchor` and
// `zone`. Texts reach the handlers as typed: expiry times, CIDRs and labels
// are split or judged there, or by the server.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct ServiceAccountCommand {
    struct List {};
    struct Create {
        std::string name;
        std::optional<std::string> description;
        std::optional<std::string> owner;
        static std::vector<cli::Field<Create>> fields();
    };
    // An account's name or id.
    struct Delete {
        std::string account;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Delete> value;
    static const rows::Table<ServiceAccountCommand> rows;
};

struct TokenCommand {
    struct List {};
    struct Create {
        std::string name;
        // The owner's name or id; absent: the caller.
        std::optional<std::string> service_account;
        // In command-line order, never split at commas.
        std::vector<std::string> roles;
        std::optional<std::string> expires;
        static std::vector<cli::Field<Create>> fields();
    };
    struct Revoke {
        std::string id;
        static std::vector<cli::Field<Revoke>> fields();
    };
    std::variant<List, Create, Revoke> value;
    static const rows::Table<TokenCommand> rows;
};

struct TrustAnchorCommand {
    struct List {};
    struct Create {
        std::string name;
        // Not opened until the command runs.
        std::filesystem::path ca_file;
        std::optional<std::string> crl_url;
        std::optional<std::string> host_mapping;
        static std::vector<cli::Field<Create>> fields();
    };
    // An anchor's name or id.
    struct Delete {
        std::string id;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Delete> value;
    static const rows::Table<TrustAnchorCommand> rows;
};

struct ZoneCommand {
    struct List {};
    struct Create {
        std::string cidr;
        // KEY=VALUE texts, at least one.
        std::vector<std::string> labels;
        static std::vector<cli::Field<Create>> fields();
    };
    // A zone's CIDR, exactly as listed, or its id.
    struct Delete {
        std::string id;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Delete> value;
    static const rows::Table<ZoneCommand> rows;
};

}  // namespace va_deveziru
