#include "va-deveziru/args/admin_credentials.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using SA = ServiceAccountCommand;
using TK = TokenCommand;
using TA = TrustAnchorCommand;
using ZC = ZoneCommand;

std::vector<cli::Field<SA::Create>> SA::Create::fields() {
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

constexpr std::array<Row<SA>, 3> service_account_rows{{
    leaf<SA, SA::List, S::Server>("list", "Service accounts"),
    leaf<SA, SA::Create, S::Server>("create", "Create a service account"),
    leaf<SA, SA::Delete, S::Server>("delete", "Delete a service account"),
}};
static_assert(rows::follow_variant<decltype(SA::value), service_account_rows.size()>(service_account_rows));

constexpr std::array<Row<TK>, 3> token_rows{{
    leaf<TK, TK::List, S::Server>("list", "API tokens"),
    leaf<TK, TK::Create, S::Server>("create", "Create a token; prints it once"),
    leaf<TK, TK::Revoke, S::Server>("revoke", "Revoke a token"),
}};
static_assert(rows::follow_variant<decltype(TK::value), token_rows.size()>(token_rows));

constexpr std::array<Row<TA>, 3> trust_anchor_rows{{
    leaf<TA, TA::List, S::Server>("list", "Trust anchors"),
    leaf<TA, TA::Create, S::Server>("create", "Add a trust anchor"),
    leaf<TA, TA::Delete, S::Server>("delete", "Delete a trust anchor"),
}};
static_assert(rows::follow_variant<decltype(TA::value), trust_anchor_rows.size()>(trust_anchor_rows));

constexpr std::array<Row<ZC>, 3> zone_rows{{
    leaf<ZC, ZC::List, S::Server>("list", "Network zones"),
    leaf<ZC, ZC::Create, S::Server>("create", "Create a zone: CIDR KEY=VALUE\u2026"),
    leaf<ZC, ZC::Delete, S::Server>("delete", "Delete a zone"),
}};
static_assert(rows::follow_variant<decltype(ZC::value), zone_rows.size()>(zone_rows));

}  // namespace

void SA::define_subcommands(cli::CommandDef& cmd) { rows::define<SA>(cmd, service_account_rows); }
SA SA::from_matches(const cli::Matches& m) { return rows::read<SA>(m, service_account_rows); }
Setup SA::setup() const { return rows::setup<SA>(*this, service_account_rows); }

void TK::define_subcommands(cli::CommandDef& cmd) { rows::define<TK>(cmd, token_rows); }
TK TK::from_matches(const cli::Matches& m) { return rows::read<TK>(m, token_rows); }
Setup TK::setup() const { return rows::setup<TK>(*this, token_rows); }

void TA::define_subcommands(cli::CommandDef& cmd) { rows::define<TA>(cmd, trust_anchor_rows); }
TA TA::from_matches(const cli::Matches& m) { return rows::read<TA>(m, trust_anchor_rows); }
Setup TA::setup() const { return rows::setup<TA>(*this, trust_anchor_rows); }

void ZC::define_subcommands(cli::CommandDef& cmd) { rows::define<ZC>(cmd, zone_rows); }
ZC ZC::from_matches(const cli::Matches& m) { return rows::read<ZC>(m, zone_rows); }
Setup ZC::setup() const { return rows::setup<ZC>(*this, zone_rows); }

}  // namespace va_deveziru
