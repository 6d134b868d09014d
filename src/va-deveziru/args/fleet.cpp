#include "va-deveziru/args/fleet.hpp"

namespace va_deveziru {

using cli::Arg;

void HostsArgs::define_args(cli::CommandDef& cmd) {
    cmd.add(cli::ArgGroup{"HostsArgs", {"selector", "kind", "sort"}});
    cmd.add(Arg::option("selector").about("Selector in the short form, e.g. 'stage in (prod),!decommissioned'"));
    cmd.add(Arg::option("kind").about("Host kind (server, client, pod)"));
    // "-name" sorts descending, so a value may begin with "-".
    cmd.add(Arg::option("sort")
                .allow_hyphen_values()
                .about("Order: name, kind, owner or last_seen_at; a leading '-' descends"));
}

HostsArgs HostsArgs::from_matches(const cli::Matches& m) {
    HostsArgs a;
    a.selector = m.one<std::string>("selector");
    a.kind = m.one<std::string>("kind");
    a.sort = m.one<std::string>("sort");
    return a;
}

}  // namespace va_deveziru
