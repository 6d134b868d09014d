#pragma once

#include <string>

#include "va-deveziru/args/tools.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of the tools group: the plugin catalog and the imports of other
// agents' configurations into the working copy.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace tools {

// The largest version text, in plain byte order ("1.9.0" beats "1.10.0"),
// among the catalog bundles of `kind`, from one GET of
// "/api/v1/catalog/bundles". Throws "no catalog bundle for {kind}" when
// there is none, and API errors as they come.
std::string catalog_bundle(const CommandEnv& env, AgentKind kind);

// `catalog search` and `catalog show`: the version given, else the largest
// bundle's; then the plugin search or the one plugin. A plugin argument
// without "." is the usage error "expected SECTION.PLUGIN, e.g. inputs.cpu",
// raised before anything is sent.
output::ExitStatus catalog(CatalogCommand command, const CommandEnv& env);

// `import ...`: runs the subcommand's import.
output::ExitStatus import(ImportCommand command, const CommandEnv& env);

}  // namespace tools
}  // namespace va_deveziru::cmds
