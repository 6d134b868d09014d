#pragma once

// The arguments of the administration commands about the tenant and the
// platform: `audit` (with `audit sink`), `assistant providers`, `tenant` and
// `platform`. No file is opened and no tenant looked up while parsing.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

// Sinks are addressed by id alone.
struct AuditSinkCommand {
    struct List {};
    struct Create {
        std::filesystem::path file;
        static std::vector<cli::Field<Create>> fields();
    };
    struct Update {
        std::string id;
        std::filesystem::path file;
        static std::vector<cli::Field<Update>> fields();
    };
    struct Delete {
        std::string id;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Update, Delete> value;
    static const rows::Table<AuditSinkCommand> rows;
};

struct AuditCommand {
    // The filters travel as typed; only the KIND/ID form of `object` is
    // checked, by the handler.
    struct Events {
        std::optional<std::string> object;
        std::optional<std::string> actor;
        std::optional<std::string> since;
        std::optional<std::string> action;
        static std::vector<cli::Field<Events>> fields();
    };
    struct Sink {
        AuditSinkCommand command;
    };
    std::variant<Events, Sink> value;
    static const rows::Table<AuditCommand> rows;
};

struct AssistantProvidersCommand {
    struct Get {};
    struct Set {
        std::filesystem::path file;
        static std::vector<cli::Field<Set>> fields();
    };
    std::variant<Get, Set> value;
    static const rows::Table<AssistantProvidersCommand> rows;
};

struct AssistantCommand {
    struct Providers {
        AssistantProvidersCommand command;
    };
    std::variant<Providers> value;
    static const rows::Table<AssistantCommand> rows;
};

struct TenantCommand {
    struct Show {};
    std::variant<Show> value;
    static const rows::Table<TenantCommand> rows;
};

// A tenant is named by its slug or its id.
struct PlatformTenantCommand {
    struct List {};
    struct Show {
        std::string tenant;
        static std::vector<cli::Field<Show>> fields();
    };
    struct Update {
        std::string tenant;
        // The JSON patch body.
        std::filesystem::path file;
        static std::vector<cli::Field<Update>> fields();
    };
    struct Delete {
        std::string tenant;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Show, Update, Delete> value;
    static const rows::Table<PlatformTenantCommand> rows;
};

struct PlatformCatalogCommand {
    // A signed catalog bundle, sent as it is.
    struct Import {
        std::filesystem::path file;
        static std::vector<cli::Field<Import>> fields();
    };
    std::variant<Import> value;
    static const rows::Table<PlatformCatalogCommand> rows;
};

struct PlatformCommand {
    struct Tenant {
        PlatformTenantCommand command;
    };
    struct Catalog {
        PlatformCatalogCommand command;
    };
    struct Audit {
        // A tenant's slug or id.
        std::optional<std::string> tenant;
        std::optional<std::string> action;
        static std::vector<cli::Field<Audit>> fields();
    };
    std::variant<Tenant, Catalog, Audit> value;
    static const rows::Table<PlatformCommand> rows;
};

}  // namespace va_deveziru
