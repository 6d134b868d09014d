#pragma once

// The subcommands of `rollout` (list, show, start, the actions on a rollout, wait)
// and of `pin` (list, create, delete).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// What the six rollout actions share. The id goes to the server as typed
// ("RO-7" stays "RO-7"); the server decides whether a reason is needed.
struct RolloutAct {
    std::string ro;
    std::optional<std::string> reason;

    static std::vector<cli::Field<RolloutAct>> fields();
};

struct RolloutCommand {
    struct List {
        std::optional<std::string> state;
        static std::vector<cli::Field<List>> fields();
    };
    struct Show {
        std::string ro;
        static std::vector<cli::Field<Show>> fields();
    };
    // Without `to`, the rollout goes to the latest revision.
    struct Start {
        AgentKind kind{};
        std::optional<std::int64_t> to;
        std::optional<std::string> policy;
        static std::vector<cli::Field<Start>> fields();
    };
    // Each action carries its word: the subcommand's name and the last
    // segment of the path it posts to.
    struct Pause {
        static constexpr std::string_view word = "pause";
        RolloutAct act;
    };
    struct Resume {
        static constexpr std::string_view word = "resume";
        RolloutAct act;
    };
    struct Advance {
        static constexpr std::string_view word = "advance";
        RolloutAct act;
    };
    struct Abort {
        static constexpr std::string_view word = "abort";
        RolloutAct act;
    };
    struct Approve {
        static constexpr std::string_view word = "approve";
        RolloutAct act;
    };
    struct StartStage {
        static constexpr std::string_view word = "start-stage";
        RolloutAct act;
    };
    struct Wait {
        std::string ro;
        static std::vector<cli::Field<Wait>> fields();
    };
    std::variant<List, Show, Start, Pause, Resume, Advance, Abort, Approve, StartStage, Wait> value;
    static const rows::Table<RolloutCommand> rows;
};

// The line only checks forms; which combinations make a pin (a selector with
// kinds, or one host's agent) is the handler's to decide.
struct PinCommand {
    struct List {};
    struct Create {
        std::int64_t revision = 0;
        std::optional<std::string> selector;
        // In the order given, repeats kept.
        std::vector<AgentKind> kind;
        std::optional<std::string> agent;
        std::string reason;
        // RFC 3339 texts, passed on unchecked.
        std::optional<std::string> from;
        std::optional<std::string> until;
        static std::vector<cli::Field<Create>> fields();
    };
    struct Delete {
        std::string id;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Delete> value;
    static const rows::Table<PinCommand> rows;
};

}  // namespace va_deveziru
