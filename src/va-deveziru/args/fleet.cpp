#include "va-deveziru/args/fleet.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;

std::vector<cli::Field<HostsArgs>> HostsArgs::fields() {
    return {
        bind<&HostsArgs::selector>(
            Arg::option("selector").about("Selector in the short form, e.g. 'stage in (prod),!decommissioned'")),
        bind<&HostsArgs::kind>(Arg::option("kind").about("Host kind (server, client, pod)")),
        // "-name" sorts descending, so a value may begin with "-".
        bind<&HostsArgs::sort>(Arg::option("sort").allow_hyphen_values().about(
            "Order: name, kind, owner or last_seen_at; a leading '-' descends")),
    };
}

}  // namespace va_deveziru
