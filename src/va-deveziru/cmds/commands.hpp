#pragma once

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/args/root.hpp"

namespace va_deveziru::cmds {

struct CommandEnv;

// `commands`: the registry as a COMMAND, EFFECT, PURPOSE table, or with
// `--json` as its document; `--output` plays no part.
output::ExitStatus commands(CommandsArgs args, const CommandEnv& env);

}  // namespace va_deveziru::cmds
