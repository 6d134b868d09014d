#pragma once

// The arguments of `hosts`, the host list.

#include <optional>
#include <string>
#include <vector>

#include "va-deveziru/cli/model.hpp"

namespace va_deveziru {

// All three travel to the server as typed: the client checks only that the
// selector parses, and leaves kinds and sort keys to the server.
struct HostsArgs {
    std::optional<std::string> selector;
    std::optional<std::string> kind;
    std::optional<std::string> sort;

    static std::vector<cli::Field<HostsArgs>> fields();
};

}  // namespace va_deveziru
