#pragma once

// The arguments of `agent`: the subcommands that act on one agent of a host,
// and the Elastic Agent diagnostics bundles under `agent diagnostics`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/args/fleet_enroll.hpp"
#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// The agent a subcommand acts on: the host as typed, and the kind when the
// host runs more than one agent.
struct AgentRef {
    std::string host;
    std::optional<AgentKind> kind;
};

// The subcommands of `agent diagnostics`; they name the host's Elastic Agent,
// so none takes --kind.
struct DiagnosticsCommand {
    struct Request {
        std::string host;
        bool cpu = false;
        static std::vector<cli::Field<Request>> fields();
    };
    struct List {
        std::string host;
        static std::vector<cli::Field<List>> fields();
    };
    struct Download {
        std::string host;
        std::string action;
        std::optional<std::filesystem::path> out;
        static std::vector<cli::Field<Download>> fields();
    };
    std::variant<Request, List, Download> value;
    static const rows::Table<DiagnosticsCommand> rows;
};

// The subcommands of `agent`, in the order of the help. Every variant but
// `Diagnostics` starts with the agent it acts on (HOST and --kind).
struct AgentCommand {
    struct Show {
        AgentRef agent_ref;
        static std::vector<cli::Field<Show>> fields();
    };
    // At most one of the three flags; none means the desired config.
    struct Config {
        AgentRef agent_ref;
        bool desired = false;
        bool served = false;
        bool applied = false;
        static std::vector<cli::Field<Config>> fields();
        static void shape(cli::CommandDef& cmd);
        void read_shape(const cli::Matches&) {}
    };
    struct Pipeline {
        AgentRef agent_ref;
        std::string which;
        std::string measure;
        std::uint32_t minutes = 15;
        static std::vector<cli::Field<Pipeline>> fields();
    };
    struct Logs {
        AgentRef agent_ref;
        std::optional<std::string> level;
        static std::vector<cli::Field<Logs>> fields();
    };
    struct Events {
        AgentRef agent_ref;
        static std::vector<cli::Field<Events>> fields();
    };
    struct Approve {
        AgentRef agent_ref;
        std::vector<std::string> labels;
        static std::vector<cli::Field<Approve>> fields();
    };
    struct Quarantine {
        AgentRef agent_ref;
        std::string reason;
        static std::vector<cli::Field<Quarantine>> fields();
    };
    struct Release {
        AgentRef agent_ref;
        static std::vector<cli::Field<Release>> fields();
    };
    struct Action {
        AgentRef agent_ref;
        std::string action;
        std::vector<std::string> data;
        static std::vector<cli::Field<Action>> fields();
    };
    struct Diagnostics {
        DiagnosticsCommand command;
    };
    struct RevokeCredential {
        AgentRef agent_ref;
        static std::vector<cli::Field<RevokeCredential>> fields();
    };
    struct Forget {
        AgentRef agent_ref;
        static std::vector<cli::Field<Forget>> fields();
    };
    // Enrols the machine the program runs on; it names no existing agent.
    using Enroll = EnrollArgs;
    std::variant<Show, Config, Pipeline, Logs, Events, Approve, Quarantine, Release, Action, Diagnostics,
                 RevokeCredential, Forget, Enroll>
        value;
    static const rows::Table<AgentCommand> rows;
};

}  // namespace va_deveziru
