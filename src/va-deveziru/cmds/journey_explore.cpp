#include <string>

#include "cv-core/error.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/journey.hpp"

namespace va_deveziru::cmds::journey {

// Not built yet: fails plainly, sending nothing and printing nothing.
output::ExitStatus explore(ExploreCommand, const CommandEnv&) {
    throw cv_core::Error("the journey explore command is not available yet");
}

}  // namespace va_deveziru::cmds::journey
