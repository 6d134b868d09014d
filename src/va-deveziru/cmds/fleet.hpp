#pragma once

#include "va-deveziru/args/fleet.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the fleet commands: the host list.
namespace va_deveziru::cmds {

struct CommandEnv;

// `hosts`: checks the selector (a bad one is a usage error and nothing is
// sent), fetches every page of "/api/v1/hosts" with the selector, kind and
// sort as typed, and prints the host list.
output::ExitStatus hosts(HostsArgs args, const CommandEnv& env);

// `releases`: the release pointer of each agent kind, one request.
output::ExitStatus releases(const CommandEnv& env);

}  // namespace va_deveziru::cmds
