/*
 * Describes the arguments of `validate`, `render`, `explain` and `impact`, joining each to a
 * member of its record. It yields argument lists only and links no handlers.
 */
#include "va-deveziru/args/preview.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;

namespace {

// Leaves the help off, so `render` can add its own while `explain` uses the option bare; both
// accept the same kinds.
Arg kind_option() { return Arg::option("kind").parse_with(parser_of<AgentKind>()); }

}  // namespace

std::vector<cli::Field<ValidateArgs>> ValidateArgs::fields() {
    return {
        bind<&ValidateArgs::paths>(Arg::positional("paths").many().about("Only report diagnostics of these files")),
    };
}

std::vector<cli::Field<RenderArgs>> RenderArgs::fields() {
    return {
        bind<&RenderArgs::host>(Arg::positional("host").required()),
        bind<&RenderArgs::kind>(kind_option().about("Agent kind (default: the host's only agent)")),
        bind<&RenderArgs::version>(Arg::option("version").about("Render for a hypothetical agent of this version")),
        bind<&RenderArgs::base>(Arg::flag("base").about("Preview the base alone, without the overlay")),
    };
}

// key is kept whole: `inputs.cpu.options.percpu` arrives as one string, not split into instance
// key and option path.
std::vector<cli::Field<ExplainArgs>> ExplainArgs::fields() {
    return {
        bind<&ExplainArgs::host>(Arg::positional("host").required()),
        bind<&ExplainArgs::key>(Arg::positional("key").required().about(
            "Instance key, optionally with an option path: inputs.cpu.options.percpu")),
        bind<&ExplainArgs::kind>(kind_option()),
        bind<&ExplainArgs::base>(Arg::flag("base").about("Explain the base alone, without the overlay")),
    };
}

// Repeating and splitting combine: `--by owner,stage --by version` gives the three keys owner,
// stage and version.
std::vector<cli::Field<ImpactArgs>> ImpactArgs::fields() {
    return {
        bind<&ImpactArgs::by>(
            Arg::option("by").repeatable().split_at(',').about("Group by these keys, e.g. owner,stage,version")),
    };
}

}  // namespace va_deveziru
