#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/explain.hpp"
#include "va-deveziru/args/preview.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru::cmds {
struct CommandEnv;
}

// The preview requests: the working copy's changes sent as an overlay over
// its base revision to "/api/v1/preview/..." so the server can check,
// render, explain and count them before they become a change set, and the
// texts that explain and impact replies become for people.
namespace va_deveziru::preview {

// {"base_revision", "changes"} of the working copy found from `env.cwd`
// ("changes" empty with `base_only`), or {} outside a working copy. Throws
// what finding and reading the working copy throw.
nlohmann::json overlay_payload(const cmds::CommandEnv& env, bool base_only);

// The "target" of render and explain, from GET "/api/v1/hosts/{host}": the
// host's one agent of the kind as {"agent_id"}, else {"host", "agent_kind",
// "agent_version"}, which a `version` always gives. Without `kind` the
// host's agents must share one kind: the usage errors "host {} has no
// agents; give --kind" and "host {} has several agent kinds; give --kind".
nlohmann::json render_target(const cmds::CommandEnv& env, std::string_view host, std::optional<AgentKind> kind,
                             const std::optional<std::string>& version);


}  // namespace va_deveziru::preview

namespace va_deveziru::cmds {

// `validate`: the overlay with the levels syntax, spec and schema; the report
// limited to PATHS, which need a working copy and must exist in it. Status 3
// unless the reply's "ok" is true.
output::ExitStatus validate(ValidateArgs args, const CommandEnv& env);
// `render`: the configuration the agent would get, to standard output as it
// is, and its findings to standard error. Status 3 for an error finding with
// no rendered artifact.
output::ExitStatus render(RenderArgs args, const CommandEnv& env);
// `explain`: where the value of one key of the agent's configuration comes from.
output::ExitStatus explain(ExplainArgs args, const CommandEnv& env);
// `impact`: the agents the overlay would change, grouped by the `--by` keys.
output::ExitStatus impact(ImpactArgs args, const CommandEnv& env);

}  // namespace va_deveziru::cmds
