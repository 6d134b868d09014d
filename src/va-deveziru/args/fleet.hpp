#pragma once

// The arguments of the fleet commands: `hosts` (the host list), `host` (one
// host) and `agents` (the agent list and its summary).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// All three travel to the server as typed: the client checks only that the
// selector parses, and leaves kinds and sort keys to the server.
struct HostsArgs {
    std::optional<std::string> selector;
    std::optional<std::string> kind;
    std::optional<std::string> sort;

    static std::vector<cli::Field<HostsArgs>> fields();
};

// The subcommands of `host`, in the order of the help.
struct HostCommand {
    struct Show {
        std::string host;
        static std::vector<cli::Field<Show>> fields();
    };
    // Each label is KEY=VALUE (set) or KEY- (remove); the handler reads them.
    struct Label {
        std::string host;
        std::vector<std::string> labels;
        static std::vector<cli::Field<Label>> fields();
    };
    struct Forget {
        std::string host;
        static std::vector<cli::Field<Forget>> fields();
    };
    // The parser asks for exactly one of --team and --none.
    struct Owner {
        std::string selector;
        std::optional<std::string> team;
        bool none = false;
        static std::vector<cli::Field<Owner>> fields();
    };
    std::variant<Show, Label, Forget, Owner> value;
    static const rows::Table<HostCommand> rows;
};

// The filter of the agent list. Only the kinds are checked; health, sync and
// version may each list several values, comma-separated, for the server.
struct AgentFilter {
    std::optional<std::string> selector;
    std::vector<AgentKind> kind;
    std::optional<std::string> health;
    std::optional<std::string> sync;
    std::optional<std::string> version;
};

// The one subcommand of `agents`.
struct AgentsCommand {
    struct Summary {
        std::vector<std::string> by;
        std::optional<std::string> selector;
        std::optional<AgentKind> kind;
        static std::vector<cli::Field<Summary>> fields();
    };
    std::variant<Summary> value;
    static const rows::Table<AgentsCommand> rows;
};

// `agents` lists agents; `agents summary` counts them instead. Once an option
// of `agents` is given, `summary` is no longer taken as a subcommand.
struct AgentsArgs {
    std::optional<std::string> sort;
    AgentFilter filter;
    std::optional<AgentsCommand> command;

    static std::vector<cli::Field<AgentsArgs>> fields();
    static void shape(cli::CommandDef& cmd);
    void read_shape(const cli::Matches& m);
};

}  // namespace va_deveziru
