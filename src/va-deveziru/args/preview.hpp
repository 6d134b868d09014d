#pragma once

// The arguments of the preview commands: `validate`, `render`, `explain` and
// `impact`. Each record is also an argument group of its own name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

struct ValidateArgs {
    std::vector<std::string> paths;

    static constexpr std::string_view group_name = "ValidateArgs";
    static std::vector<cli::Field<ValidateArgs>> fields();
};

struct RenderArgs {
    std::string host;
    std::optional<AgentKind> kind;
    std::optional<std::string> version;
    bool base = false;

    static constexpr std::string_view group_name = "RenderArgs";
    static std::vector<cli::Field<RenderArgs>> fields();
};

struct ExplainArgs {
    std::string host;
    std::string key;
    std::optional<AgentKind> kind;
    bool base = false;

    static constexpr std::string_view group_name = "ExplainArgs";
    static std::vector<cli::Field<ExplainArgs>> fields();
};

struct ImpactArgs {
    std::vector<std::string> by;

    static constexpr std::string_view group_name = "ImpactArgs";
    static std::vector<cli::Field<ImpactArgs>> fields();
};

}  // namespace va_deveziru
