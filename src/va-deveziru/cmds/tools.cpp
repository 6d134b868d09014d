#include "va-deveziru/cmds/tools.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/views/tools.hpp"

namespace va_deveziru::cmds::tools {

namespace {

using nlohmann::json;
using cv_core::text::fill;

// The version a catalog command reads: the one given, else the largest bundle's.
std::string catalog_version(const CommandEnv& env, AgentKind kind, std::optional<std::string> given) {
    return given ? std::move(*given) : catalog_bundle(env, kind);
}

// `catalog search`.
output::ExitStatus run_catalog(CatalogCommand::Search args, const CommandEnv& env) {
    const std::string version = catalog_version(env, args.kind, std::move(args.version));
    const std::string path = api::with_query(
        fill("/api/v1/catalog/{}/{}/plugins", {word(args.kind), api::encode_segment(version)}),
        {{"q", std::move(args.query)}});
    render::plugins_table(env.streams(), api::get(env.client(), path));
    return 0;
}

// `catalog show`.
output::ExitStatus run_catalog(CatalogCommand::Show args, const CommandEnv& env) {
    const std::size_t dot = args.plugin.find('.');
    if (dot == std::string::npos) throw cv_core::UsageError("expected SECTION.PLUGIN, e.g. inputs.cpu");
    const std::string_view section = std::string_view(args.plugin).substr(0, dot);
    const std::string_view name = std::string_view(args.plugin).substr(dot + 1);
    const std::string version = catalog_version(env, args.kind, std::move(args.version));
    const std::string path = fill("/api/v1/catalog/{}/{}/plugins/{}/{}",
                                  {word(args.kind), api::encode_segment(version), api::encode_segment(section),
                                   api::encode_segment(name)});
    render::plugin_detail(env.streams(), api::get(env.client(), path), args.kind, version);
    return 0;
}

// The arm of an import whose handler has not landed in this build.
[[noreturn]] output::ExitStatus not_available(const ImportCommand& command) {
    throw cv_core::Error(fill("the import {} command is not available yet", {command.name()}));
}

}  // namespace

std::string catalog_bundle(const CommandEnv& env, AgentKind kind) {
    const json reply = api::get(env.client(), "/api/v1/catalog/bundles");
    std::optional<std::string> largest;
    if (const json& items = output::member(reply, "items"); items.is_array()) {
        for (const json& item : items) {
            std::optional<std::string> version = bundle_version_of_kind(item, kind);
            // std::string compares bytes as unsigned, which is plain byte order.
            if (version && (!largest || *version > *largest)) largest = std::move(version);
        }
    }
    if (!largest) throw cv_core::Error(fill("no catalog bundle for {}", {word(kind)}));
    return *largest;
}

output::ExitStatus catalog(CatalogCommand command, const CommandEnv& env) {
    return std::visit([&env](auto& args) { return run_catalog(std::move(args), env); }, command.value);
}

output::ExitStatus import(ImportCommand command, const CommandEnv&) { return not_available(command); }

}  // namespace va_deveziru::cmds::tools
