#pragma once

#include <filesystem>
#include <string_view>

#include "va-deveziru/args/fleet_inventory.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of `inventory`, and the file push that `inventory push` and
// `targets push` share.
namespace va_deveziru::cmds {

struct CommandEnv;

// `inventory push` and `inventory records`.
output::ExitStatus inventory_push(InventoryCommand::Push args, const CommandEnv& env);
output::ExitStatus inventory_records(InventoryCommand::Records args, const CommandEnv& env);

// Sends `file` (joined onto the working directory) unchanged to
// "{object_path}/push", with "?dry_run=true" for a dry run, as "text/csv"
// when its extension is csv in any case and "application/json" otherwise.
// Prints the dry run's effect (and the "would be held" line), or the run it
// started. Exit status 3 when a dry run exceeds a limit or the run is held,
// in both output modes. Throws the file's error before anything is sent (a
// file that is not UTF-8 too), the API error, or the reader's reason for a
// reply that is not JSON.
output::ExitStatus push_file(const CommandEnv& env, std::string_view object_path, const std::filesystem::path& file,
                             bool dry_run);

}  // namespace va_deveziru::cmds
