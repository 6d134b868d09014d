#pragma once

#include <string>
#include <string_view>

#include "va-deveziru/args/connection.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of `connection`: connections, their runs and the Grafana Cloud
// steps. Connection files carry credentials: a file that is not JSON is
// reported by path, line and column, never by its text.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace connection {

// "/api/v1/connections/{name}", the name encoded as one path segment.
std::string path(std::string_view name);

// Runs one `connection` subcommand. Exit status 3 when `run` ends with a
// failed operation or a held newest run, 0 otherwise; errors are thrown.
output::ExitStatus list(ConnectionCommand::List, const CommandEnv& env);
output::ExitStatus show(ConnectionCommand::Show args, const CommandEnv& env);
output::ExitStatus create(ConnectionCommand::Create args, const CommandEnv& env);
output::ExitStatus update(ConnectionCommand::Update args, const CommandEnv& env);
output::ExitStatus remove(ConnectionCommand::Delete args, const CommandEnv& env);
output::ExitStatus runs(ConnectionCommand::Runs args, const CommandEnv& env);
output::ExitStatus run(ConnectionCommand::Run args, const CommandEnv& env);
output::ExitStatus apply(ConnectionCommand::Apply args, const CommandEnv& env);
output::ExitStatus discard(ConnectionCommand::Discard args, const CommandEnv& env);
output::ExitStatus cloud_setup(ConnectionCommand::CloudSetup args, const CommandEnv& env);
output::ExitStatus cloud_discover(ConnectionCommand::CloudDiscover args, const CommandEnv& env);
output::ExitStatus cloud_manage(ConnectionCommand::CloudManage args, const CommandEnv& env);
output::ExitStatus cloud_export(ConnectionCommand::CloudExport args, const CommandEnv& env);

}  // namespace connection

}  // namespace va_deveziru::cmds
