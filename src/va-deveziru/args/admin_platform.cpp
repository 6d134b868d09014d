/*
 * Covers the commands for audit events and sinks, assistant providers, the tenant and the
 * platform. They form a tree: `audit`, `assistant` and `platform` have subgroup rows that lead to
 * tables of their own, while leaf rows end at a handler. Larger inputs such as sink settings or
 * catalog bundles are passed as file paths, built by one shared helper, so the arguments hold the
 * path and not the content. The `fields()` functions supply the arguments and the tables the
 * names, handlers and effects, in the order of the variants.
 */
#include "va-deveziru/args/admin_platform.hpp"

#include <array>

#include "va-deveziru/cmds/admin_platform.hpp"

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

// Makes a required positional argument that is parsed as a path. It takes the id by value and
// moves it on, and it stands in an unnamed namespace ahead of the `fields()` functions because
// they call it.
Arg path_arg(std::string id) { return Arg::positional(std::move(id)).required().parse_with(cli::ValueParser::path()); }

}  // namespace

std::vector<cli::Field<AC::Events>> AC::Events::fields() {
    // No filter is required, so `audit events` runs without any. The forms KIND/ID and RFC 3339
    // appear only in the help; no parser is attached here to check them.
    return {
        bind<&Events::object>(Arg::option("object").about("KIND/ID")),
        bind<&Events::actor>(Arg::option("actor")),
        bind<&Events::since>(Arg::option("since").about("RFC 3339")),
        bind<&Events::action>(Arg::option("action")),
    };
}
std::vector<cli::Field<ASC::Create>> ASC::Create::fields() { return {bind<&Create::file>(path_arg("file"))}; }
std::vector<cli::Field<ASC::Update>> ASC::Update::fields() {
    // The id comes first and the file second, as in `audit sink update ID FILE`. The same order
    // holds for `platform tenant update`, where the tenant comes before the file.
    return {bind<&Update::id>(Arg::positional("id").required()), bind<&Update::file>(path_arg("file"))};
}
std::vector<cli::Field<ASC::Delete>> ASC::Delete::fields() {
    return {bind<&Delete::id>(Arg::positional("id").required())};
}

// The file is the only argument: single providers cannot be named on the command line, since the
// command works on the list as a whole.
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
    // Both filters are optional. `tenant` is an option here, unlike in the `platform tenant`
    // commands, where it is a required positional argument, because this command can run without
    // naming one.
    return {bind<&Audit::tenant>(Arg::option("tenant")), bind<&Audit::action>(Arg::option("action"))};
}

namespace {

using rows::leaf;
using rows::Row;
using rows::subgroup;
using S = Setup;

// The help of `create` names the keys of the JSON file. The credential is among them, so it is
// handed over in the file and does not appear among the arguments.
constexpr std::array<Row<ASC>, 4> audit_sink_rows{{
    leaf<ASC, cmds::admin::audit_sink_list>("list", "Audit sinks", S::Server, Effect::RemoteRead),
    leaf<ASC, cmds::admin::audit_sink_create>(
        "create", "Create a sink from a JSON file (kind, config, credential, start_after_seq)", S::Server,
        Effect::RemoteWrite),
    leaf<ASC, cmds::admin::audit_sink_update>("update", "Update a sink from a JSON file", S::Server,
                                              Effect::RemoteWrite),
    leaf<ASC, cmds::admin::audit_sink_delete>("delete", "Delete a sink", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(ASC::value), audit_sink_rows.size()>(audit_sink_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// `events` ends at a handler, while `sink` opens the level described by `audit_sink_rows`. A
// subgroup row states neither setup nor effect; those belong to the leaf rows below it.
constexpr std::array<Row<AC>, 2> audit_rows{{
    leaf<AC, cmds::admin::audit_events>("events", "Audit events", S::Server, Effect::RemoteRead),
    subgroup<AC, AC::Sink>("sink", "Audit sinks"),
}};
static_assert(rows::follow_variant<decltype(AC::value), audit_rows.size()>(audit_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// By its help, `set` replaces the list and does not add to it: a file with two items stands for a
// list of just these two. To add a provider, the file must also hold the ones to keep.
constexpr std::array<Row<APC>, 2> providers_rows{{
    leaf<APC, cmds::admin::assistant_providers_get>("get", "The providers", S::Server, Effect::RemoteRead),
    leaf<APC, cmds::admin::assistant_providers_set>(
        "set", "Replace the provider list from a JSON file ({\"items\": [...]})", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(APC::value), providers_rows.size()>(providers_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// The level has no handler of its own. It only leads on to `providers`, so the full commands are
// `assistant providers get` and `assistant providers set`.
constexpr std::array<Row<AS>, 1> assistant_rows{{
    subgroup<AS, AS::Providers>("providers", "LLM providers"),
}};
static_assert(rows::follow_variant<decltype(AS::value), assistant_rows.size()>(assistant_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// A single read without arguments in its row. It is a different command from `platform tenant
// show`, which takes the tenant to show as a required argument.
constexpr std::array<Row<TN>, 1> tenant_rows{{
    leaf<TN, cmds::admin::tenant_show>("show", "Limits and usage", S::Server, Effect::RemoteRead),
}};
static_assert(rows::follow_variant<decltype(TN::value), tenant_rows.size()>(tenant_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

constexpr std::array<Row<PTC>, 4> platform_tenant_rows{{
    leaf<PTC, cmds::admin::platform_tenant_list>("list", "Tenants", S::Server, Effect::RemoteRead),
    leaf<PTC, cmds::admin::platform_tenant_show>("show", "A tenant", S::Server, Effect::RemoteRead),
    leaf<PTC, cmds::admin::platform_tenant_update>("update", "Update a tenant (JSON patch body from a file)", S::Server,
                                                   Effect::RemoteWrite),
    leaf<PTC, cmds::admin::platform_tenant_delete>("delete", "Delete a tenant", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(PTC::value), platform_tenant_rows.size()>(platform_tenant_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

constexpr std::array<Row<PCC>, 1> platform_catalog_rows{{
    leaf<PCC, cmds::admin::platform_catalog_import>("import", "Import a signed catalog bundle", S::Server,
                                                    Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(PCC::value), platform_catalog_rows.size()>(platform_catalog_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// Two subgroups come before the leaf `audit`, following the order of the variant. Sorting the rows
// by name or by kind would break the assertion below.
constexpr std::array<Row<PC>, 3> platform_rows{{
    subgroup<PC, PC::Tenant>("tenant", "Tenants"),
    subgroup<PC, PC::Catalog>("catalog", "Catalog bundles"),
    leaf<PC, cmds::admin::platform_audit>("audit", "Platform audit events", S::Server, Effect::RemoteRead),
}};
static_assert(rows::follow_variant<decltype(PC::value), platform_rows.size()>(platform_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

// One definition per level, the nested ones included: a subgroup's command struct has its own
// `rows`, separate from those of the level above. A new level needs its table, its assertion and a
// definition here.
const rows::Table<ASC> ASC::rows = audit_sink_rows;

const rows::Table<AC> AC::rows = audit_rows;

const rows::Table<APC> APC::rows = providers_rows;

const rows::Table<AS> AS::rows = assistant_rows;

const rows::Table<TN> TN::rows = tenant_rows;

const rows::Table<PTC> PTC::rows = platform_tenant_rows;

const rows::Table<PCC> PCC::rows = platform_catalog_rows;

const rows::Table<PC> PC::rows = platform_rows;

}  // namespace va_deveziru
