#include "va-deveziru/args/admin_platform.hpp"

#include <array>

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using AC = AuditCommand;
using ASC = AuditSinkCommand;
using AS = AssistantCommand;
using APC = AssistantProvidersCommand;
using TN = TenantCommand;
using PC = PlatformCommand;
using PTC = PlatformTenantCommand;
using PCC = PlatformCatalogCommand;

namespace {

Arg path_arg(std::string id) { return Arg::positional(std::move(id)).required().parse_with(cli::ValueParser::path()); }

}  // namespace

std::vector<cli::Field<AC::Events>> AC::Events::fields() {
    return {
        bind<&Events::object>(Arg::option("object").about("KIND/ID")),
        bind<&Events::actor>(Arg::option("actor")),
        bind<&Events::since>(Arg::option("since").about("RFC 3339")),
        bind<&Events::action>(Arg::option("action")),
    };
}
std::vector<cli::Field<ASC::Create>> ASC::Create::fields() { return {bind<&Create::file>(path_arg("file"))}; }
std::vector<cli::Field<ASC::Update>> ASC::Update::fields() {
    return {bind<&Update::id>(Arg::positional("id").required()), bind<&Update::file>(path_arg("file"))};
}
std::vector<cli::Field<ASC::Delete>> ASC::Delete::fields() {
    return {bind<&Delete::id>(Arg::positional("id").required())};
}

std::vector<cli::Field<APC::Set>> APC::Set::fields() { return {bind<&Set::file>(path_arg("file"))}; }

std::vector<cli::Field<PTC::Show>> PTC::Show::fields() {
    return {bind<&Show::tenant>(Arg::positional("tenant").required())};
}
std::vector<cli::Field<PTC::Update>> PTC::Update::fields() {
    return {bind<&Update::tenant>(Arg::positional("tenant").required()), bind<&Update::file>(path_arg("file"))};
}
std::vector<cli::Field<PTC::Delete>> PTC::Delete::fields() {
    return {bind<&Delete::tenant>(Arg::positional("tenant").required())};
}
std::vector<cli::Field<PCC::Import>> PCC::Import::fields() { return {bind<&Import::file>(path_arg("file"))}; }
std::vector<cli::Field<PC::Audit>> PC::Audit::fields() {
    return {bind<&Audit::tenant>(Arg::option("tenant")), bind<&Audit::action>(Arg::option("action"))};
}

namespace {

using rows::leaf;
using rows::Row;
using rows::subgroup;
using S = Setup;

constexpr std::array<Row<ASC>, 4> audit_sink_rows{{
    leaf<ASC, ASC::List, S::Server>("list", "Audit sinks"),
    leaf<ASC, ASC::Create, S::Server>("create",
                                      "Create a sink from a JSON file (kind, config, credential, start_after_seq)"),
    leaf<ASC, ASC::Update, S::Server>("update", "Update a sink from a JSON file"),
    leaf<ASC, ASC::Delete, S::Server>("delete", "Delete a sink"),
}};
static_assert(rows::follow_variant<decltype(ASC::value), audit_sink_rows.size()>(audit_sink_rows));

constexpr std::array<Row<AC>, 2> audit_rows{{
    leaf<AC, AC::Events, S::Server>("events", "Audit events"),
    subgroup<AC, AC::Sink>("sink", "Audit sinks"),
}};
static_assert(rows::follow_variant<decltype(AC::value), audit_rows.size()>(audit_rows));

constexpr std::array<Row<APC>, 2> providers_rows{{
    leaf<APC, APC::Get, S::Server>("get", "The providers"),
    leaf<APC, APC::Set, S::Server>("set", "Replace the provider list from a JSON file ({\"items\": [...]})"),
}};
static_assert(rows::follow_variant<decltype(APC::value), providers_rows.size()>(providers_rows));

constexpr std::array<Row<AS>, 1> assistant_rows{{
    subgroup<AS, AS::Providers>("providers", "LLM providers"),
}};
static_assert(rows::follow_variant<decltype(AS::value), assistant_rows.size()>(assistant_rows));

constexpr std::array<Row<TN>, 1> tenant_rows{{
    leaf<TN, TN::Show, S::Server>("show", "Limits and usage"),
}};
static_assert(rows::follow_variant<decltype(TN::value), tenant_rows.size()>(tenant_rows));

constexpr std::array<Row<PTC>, 4> platform_tenant_rows{{
    leaf<PTC, PTC::List, S::Server>("list", "Tenants"),
    leaf<PTC, PTC::Show, S::Server>("show", "A tenant"),
    leaf<PTC, PTC::Update, S::Server>("update", "Update a tenant (JSON patch body from a file)"),
    leaf<PTC, PTC::Delete, S::Server>("delete", "Delete a tenant"),
}};
static_assert(rows::follow_variant<decltype(PTC::value), platform_tenant_rows.size()>(platform_tenant_rows));

constexpr std::array<Row<PCC>, 1> platform_catalog_rows{{
    leaf<PCC, PCC::Import, S::Server>("import", "Import a signed catalog bundle"),
}};
static_assert(rows::follow_variant<decltype(PCC::value), platform_catalog_rows.size()>(platform_catalog_rows));

constexpr std::array<Row<PC>, 3> platform_rows{{
    subgroup<PC, PC::Tenant>("tenant", "Tenants"),
    subgroup<PC, PC::Catalog>("catalog", "Catalog bundles"),
    leaf<PC, PC::Audit, S::Server>("audit", "Platform audit events"),
}};
static_assert(rows::follow_variant<decltype(PC::value), platform_rows.size()>(platform_rows));

}  // namespace

void ASC::define_subcommands(cli::CommandDef& cmd) { rows::define<ASC>(cmd, audit_sink_rows); }
ASC ASC::from_matches(const cli::Matches& m) { return rows::read<ASC>(m, audit_sink_rows); }
Setup ASC::setup() const { return rows::setup<ASC>(*this, audit_sink_rows); }

void AC::define_subcommands(cli::CommandDef& cmd) { rows::define<AC>(cmd, audit_rows); }
AC AC::from_matches(const cli::Matches& m) { return rows::read<AC>(m, audit_rows); }
Setup AC::setup() const { return rows::setup<AC>(*this, audit_rows); }

void APC::define_subcommands(cli::CommandDef& cmd) { rows::define<APC>(cmd, providers_rows); }
APC APC::from_matches(const cli::Matches& m) { return rows::read<APC>(m, providers_rows); }
Setup APC::setup() const { return rows::setup<APC>(*this, providers_rows); }

void AS::define_subcommands(cli::CommandDef& cmd) { rows::define<AS>(cmd, assistant_rows); }
AS AS::from_matches(const cli::Matches& m) { return rows::read<AS>(m, assistant_rows); }
Setup AS::setup() const { return rows::setup<AS>(*this, assistant_rows); }

void TN::define_subcommands(cli::CommandDef& cmd) { rows::define<TN>(cmd, tenant_rows); }
TN TN::from_matches(const cli::Matches& m) { return rows::read<TN>(m, tenant_rows); }
Setup TN::setup() const { return rows::setup<TN>(*this, tenant_rows); }

void PTC::define_subcommands(cli::CommandDef& cmd) { rows::define<PTC>(cmd, platform_tenant_rows); }
PTC PTC::from_matches(const cli::Matches& m) { return rows::read<PTC>(m, platform_tenant_rows); }
Setup PTC::setup() const { return rows::setup<PTC>(*this, platform_tenant_rows); }

void PCC::define_subcommands(cli::CommandDef& cmd) { rows::define<PCC>(cmd, platform_catalog_rows); }
PCC PCC::from_matches(const cli::Matches& m) { return rows::read<PCC>(m, platform_catalog_rows); }
Setup PCC::setup() const { return rows::setup<PCC>(*this, platform_catalog_rows); }

void PC::define_subcommands(cli::CommandDef& cmd) { rows::define<PC>(cmd, platform_rows); }
PC PC::from_matches(const cli::Matches& m) { return rows::read<PC>(m, platform_rows); }
Setup PC::setup() const { return rows::setup<PC>(*this, platform_rows); }

}  // namespace va_deveziru
