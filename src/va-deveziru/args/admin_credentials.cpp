/*
 * Sets up four command groups in the same way: `service-account`, `token`, `trust-anchor` and
 * `zone`. The `fields()` functions bind struct members to arguments, and one table per group links
 * command names to handlers in the order of that group's variant. The groups share no state. A
 * change to a command usually touches its struct, its `fields()` and its row together, and the
 * assertions below the tables stop the build when table and variant drift apart.
 */
#include "va-deveziru/args/admin_credentials.hpp"

#include <array>

#include "va-deveziru/cmds/admin_credentials.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using SA = ServiceAccountCommand;
using TK = TokenCommand;
using TA = TrustAnchorCommand;
using ZC = ZoneCommand;

std::vector<cli::Field<SA::Create>> SA::Create::fields() {
    // The two options land in `std::optional` members, so the handler can tell an option left out
    // from one given as an empty text.
    return {
        bind<&Create::name>(Arg::positional("name").required()),
        bind<&Create::description>(Arg::option("description")),
        bind<&Create::owner>(Arg::option("owner")),
    };
}
std::vector<cli::Field<SA::Delete>> SA::Delete::fields() {
    return {bind<&Delete::account>(Arg::positional("account").required())};
}

std::vector<cli::Field<TK::Create>> TK::Create::fields() {
    // Roles are given one per option: `--role viewer --role ops` yields two entries, while `--role
    // viewer,ops` yields the single entry `viewer,ops`. The option is not required, so the list
    // can arrive empty.
    return {
        bind<&Create::name>(Arg::positional("name").required()),
        bind<&Create::service_account>(
            Arg::option("service_account").about("Owner service account (default: yourself)")),
        bind<&Create::roles>(Arg::option("roles").long_("role").repeatable()),
        bind<&Create::expires>(Arg::option("expires").about("Expiry (RFC 3339)")),
    };
}
std::vector<cli::Field<TK::Revoke>> TK::Revoke::fields() {
    return {bind<&Revoke::id>(Arg::positional("id").required())};
}

std::vector<cli::Field<TA::Create>> TA::Create::fields() {
    // `ca_file` is an option and yet required: its member is a plain path, which has no state for
    // "not given". The path parser matches the member's type, and the other values stay text.
    return {
        bind<&Create::name>(Arg::positional("name").required()),
        bind<&Create::ca_file>(
            Arg::option("ca_file").required().parse_with(cli::ValueParser::path()).about("CA certificate(s), PEM")),
        bind<&Create::crl_url>(Arg::option("crl_url")),
        bind<&Create::host_mapping>(Arg::option("host_mapping")),
    };
}
std::vector<cli::Field<TA::Delete>> TA::Delete::fields() {
    return {bind<&Delete::id>(Arg::positional("id").required())};
}

std::vector<cli::Field<ZC::Create>> ZC::Create::fields() {
    // The order matters: `cidr` takes the first word and `labels`, declared with `many()`, the
    // rest. `zone create CIDR site=a env=b` gives two labels. As `labels` is required too, a CIDR
    // alone is refused.
    return {
        bind<&Create::cidr>(Arg::positional("cidr").required()),
        bind<&Create::labels>(Arg::positional("labels").required().many()),
    };
}
std::vector<cli::Field<ZC::Delete>> ZC::Delete::fields() {
    return {bind<&Delete::id>(Arg::positional("id").required())};
}

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;

// `list` is marked as a remote read and the two commands that change accounts as remote writes; a
// new row has to choose its effect by what its handler does on the server.
constexpr std::array<Row<SA>, 3> service_account_rows{{
    leaf<SA, cmds::admin::service_account_list>("list", "Service accounts", S::Server, Effect::RemoteRead),
    leaf<SA, cmds::admin::service_account_create>("create", "Create a service account", S::Server, Effect::RemoteWrite),
    leaf<SA, cmds::admin::service_account_delete>("delete", "Delete a service account", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(SA::value), service_account_rows.size()>(service_account_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

constexpr std::array<Row<TK>, 3> token_rows{{
    leaf<TK, cmds::admin::token_list>("list", "API tokens", S::Server, Effect::RemoteRead),
    leaf<TK, cmds::admin::token_create>("create", "Create a token; prints it once", S::Server, Effect::RemoteWrite),
    leaf<TK, cmds::admin::token_revoke>("revoke", "Revoke a token", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(TK::value), token_rows.size()>(token_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

constexpr std::array<Row<TA>, 3> trust_anchor_rows{{
    leaf<TA, cmds::admin::trust_anchor_list>("list", "Trust anchors", S::Server, Effect::RemoteRead),
    leaf<TA, cmds::admin::trust_anchor_create>("create", "Add a trust anchor", S::Server, Effect::RemoteWrite),
    leaf<TA, cmds::admin::trust_anchor_delete>("delete", "Delete a trust anchor", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(TA::value), trust_anchor_rows.size()>(trust_anchor_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

constexpr std::array<Row<ZC>, 3> zone_rows{{
    leaf<ZC, cmds::admin::zone_list>("list", "Network zones", S::Server, Effect::RemoteRead),
    leaf<ZC, cmds::admin::zone_create>("create", "Create a zone: CIDR KEY=VALUE\u2026", S::Server, Effect::RemoteWrite),
    leaf<ZC, cmds::admin::zone_delete>("delete", "Delete a zone", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(ZC::value), zone_rows.size()>(zone_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

// These definitions stand after the unnamed namespace closes, because a static member can only be
// defined in a namespace that encloses its class. The arrays above have internal linkage, so other
// sources reach the rows through these members.
const rows::Table<SA> SA::rows = service_account_rows;

const rows::Table<TK> TK::rows = token_rows;

const rows::Table<TA> TA::rows = trust_anchor_rows;

const rows::Table<ZC> ZC::rows = zone_rows;

}  // namespace va_deveziru
