#include "va-deveziru/cmds/commands.hpp"

#include <nlohmann/json.hpp>

#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru::cmds {

output::ExitStatus commands(CommandsArgs args, const CommandEnv& env) {
    const output::Streams s = env.streams();
    // Only --json chooses the document: scripts of the assistant ask for it
    // explicitly, and people who set --output json still get the table.
    if (args.json) {
        output::print_json(s, registry::to_json(args.assistant));
        return 0;
    }
    constexpr registry::Detail listing = registry::Detail::Listing;
    std::vector<output::Row> rows;
    for (registry::RegistryEntry& entry :
         args.assistant ? registry::assistant_entries(listing) : registry::entries(listing)) {
        rows.push_back({std::move(entry.name), std::string(as_str(entry.effect)), std::move(entry.about)});
    }
    output::write_out(s, output::table({"COMMAND", "EFFECT", "PURPOSE"}, rows));
    return 0;
}

}  // namespace va_deveziru::cmds
