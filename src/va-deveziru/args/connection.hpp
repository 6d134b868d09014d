#pragma once

// The subcommands of `connection`: connections, their runs, and the Grafana
// Cloud steps of a linked stack.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

namespace connection_args {

// A subcommand whose one argument is the connection's name; the tag keeps
// each subcommand its own type.
template <class Tag>
struct Named {
    std::string connection;
    static std::vector<cli::Field<Named>> fields() {
        return {cli::bind<&Named::connection>(cli::Arg::positional("connection").required())};
    }
};

// A connection and one of its runs.
template <class Tag>
struct NamedRun {
    std::string connection;
    std::string run;
    static std::vector<cli::Field<NamedRun>> fields() {
        return {
            cli::bind<&NamedRun::connection>(cli::Arg::positional("connection").required()),
            cli::bind<&NamedRun::run>(cli::Arg::positional("run").required()),
        };
    }
};

}  // namespace connection_args

struct ConnectionCommand {
    struct List {};
    using Show = connection_args::Named<struct ShowTag>;
    struct Create {
        std::filesystem::path file;
        static std::vector<cli::Field<Create>> fields();
    };
    struct Update {
        std::string connection;
        std::filesystem::path file;
        static std::vector<cli::Field<Update>> fields();
    };
    using Delete = connection_args::Named<struct DeleteTag>;
    using Runs = connection_args::Named<struct RunsTag>;
    using Run = connection_args::Named<struct RunTag>;
    using Apply = connection_args::NamedRun<struct ApplyTag>;
    using Discard = connection_args::NamedRun<struct DiscardTag>;
    using CloudSetup = connection_args::Named<struct CloudSetupTag>;
    // A path, or "-" for standard input.
    struct CloudDiscover {
        std::string file;
        static std::vector<cli::Field<CloudDiscover>> fields();
    };
    // `action` is "check", "renew" or "disconnect".
    struct CloudManage {
        std::string connection;
        std::string action;
        static std::vector<cli::Field<CloudManage>> fields();
    };
    // `signal` is "metrics" or "logs", `min_assurance` "low" or "high".
    // `labels` stay as typed (KEY=VALUE); the handler splits them.
    struct CloudExport {
        std::string connection;
        std::string layer_path;
        std::string signal;
        std::optional<std::string> change_set;
        std::vector<std::string> measurements;
        std::vector<std::string> inputs;
        std::vector<std::string> labels;
        std::string min_assurance;
        static std::vector<cli::Field<CloudExport>> fields();
    };

    std::variant<List, Show, Create, Update, Delete, Runs, Run, Apply, Discard, CloudSetup, CloudDiscover, CloudManage,
                 CloudExport>
        value;
    static const rows::Table<ConnectionCommand> rows;
};

}  // namespace va_deveziru
