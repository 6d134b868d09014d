#include "va-deveziru/cmds/fleet.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/selector.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace va_deveziru::cmds {

output::ExitStatus hosts(HostsArgs args, const CommandEnv& env) {
    // Only checked here: the server reads the text as typed.
    if (args.selector) parse_selector_arg(*args.selector);
    const std::string path = api::with_query("/api/v1/hosts", {{"selector", std::move(args.selector)},
                                                               {"kind", std::move(args.kind)},
                                                               {"sort", std::move(args.sort)}});
    render::hosts_table(env.streams(), api::get_all(env.client(), path));
    return 0;
}

output::ExitStatus releases(const CommandEnv& env) {
    render::releases_table(env.streams(), api::get(env.client(), "/api/v1/releases"));
    return 0;
}

}  // namespace va_deveziru::cmds
