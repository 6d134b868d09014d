#include "va-deveziru/registry.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/cli/root.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

using cli::Arg;

std::vector<cli::Field<CommandsArgs>> CommandsArgs::fields() {
    return {
        cli::bind<&CommandsArgs::json>(Arg::flag("json").about("Print the registry as JSON (for the browser assistant)")),
        cli::bind<&CommandsArgs::assistant>(Arg::flag("assistant").about("Only the commands the assistant's shell offers")),
    };
}

namespace registry {

using E = Effect;

// Grouped by top-level command in the order of the help.
const std::array<EffectRow, 155> EFFECTS{{
    {"login", E::RemoteRead},
    {"context list", E::LocalRead}, {"context use", E::LocalStage},
    {"commands", E::LocalRead},
    {"spec pull", E::RemoteRead}, {"spec rules", E::RemoteRead},
    {"status", E::LocalRead},
    {"diff", E::LocalRead},
    {"log", E::RemoteRead},
    {"restore", E::LocalStage},
    {"rebase", E::LocalStage},
    {"validate", E::RemoteRead},
    {"render", E::RemoteRead},
    {"explain", E::RemoteRead},
    {"impact", E::RemoteRead},
    {"changeset submit", E::RemoteStage}, {"changeset validate", E::RemoteStage},
    {"changeset revert", E::RemoteStage}, {"changeset list", E::RemoteRead}, {"changeset show", E::RemoteRead},
    {"changeset review", E::RemoteWrite}, {"changeset merge", E::RemoteWrite}, {"changeset close", E::RemoteWrite},
    {"hosts", E::RemoteRead},
    {"host show", E::RemoteRead}, {"host label", E::RemoteWrite}, {"host owner", E::RemoteWrite},
    {"host forget", E::RemoteWrite},
    {"agents", E::RemoteRead}, {"agents summary", E::RemoteRead},
    {"agent show", E::RemoteRead}, {"agent config", E::RemoteRead}, {"agent pipeline", E::RemoteRead},
    {"agent logs", E::RemoteRead}, {"agent events", E::RemoteRead}, {"agent approve", E::RemoteWrite},
    {"agent quarantine", E::RemoteWrite}, {"agent release", E::RemoteWrite}, {"agent action", E::RemoteWrite},
    {"agent diagnostics request", E::RemoteWrite}, {"agent diagnostics list", E::RemoteRead},
    {"agent diagnostics download", E::RemoteWrite}, {"agent revoke-credential", E::RemoteWrite},
    {"agent forget", E::RemoteWrite}, {"agent enroll", E::RemoteWrite},
    {"placements", E::RemoteRead},
    {"inventory push", E::RemoteWrite}, {"inventory records", E::RemoteRead},
    {"targets list", E::RemoteRead}, {"targets show", E::RemoteRead}, {"targets versions", E::RemoteRead},
    {"targets diff", E::RemoteRead}, {"targets runs", E::RemoteRead}, {"targets push", E::RemoteWrite},
    {"releases", E::RemoteRead},
    {"rollout list", E::RemoteRead}, {"rollout show", E::RemoteRead}, {"rollout start", E::RemoteWrite},
    {"rollout pause", E::RemoteWrite}, {"rollout resume", E::RemoteWrite}, {"rollout advance", E::RemoteWrite},
    {"rollout abort", E::RemoteWrite}, {"rollout approve", E::RemoteWrite}, {"rollout start-stage", E::RemoteWrite},
    {"rollout wait", E::RemoteRead},
    {"pin list", E::RemoteRead}, {"pin create", E::RemoteWrite}, {"pin delete", E::RemoteWrite},
    {"secret list", E::RemoteRead}, {"secret show", E::RemoteRead}, {"secret set", E::RemoteWrite},
    {"secret disable", E::RemoteWrite}, {"secret deliveries", E::RemoteRead},
    {"journey list", E::RemoteRead}, {"journey show", E::RemoteRead}, {"journey run", E::RemoteRun},
    {"journey runs", E::RemoteRead}, {"journey run-show", E::RemoteRead}, {"journey try", E::RemoteRun},
    {"journey explore start", E::RemoteRun}, {"journey explore do", E::RemoteRun},
    {"journey explore snapshot", E::RemoteRun}, {"journey explore stop", E::RemoteRun},
    {"journey explore list", E::RemoteRead}, {"journey explore runners", E::RemoteRead},
    {"journey explore pair", E::RemoteWrite}, {"journey import-chrome", E::LocalStage},
    {"telegraf-parse", E::LocalRead},
    {"vector-vrl", E::LocalRead},
    {"mib", E::LocalRead},
    {"import telegraf", E::LocalStage}, {"import vector", E::LocalStage}, {"import logstash", E::LocalStage},
    {"import hiera", E::LocalStage}, {"import filebeat", E::LocalStage}, {"import winlogbeat", E::LocalStage},
    {"catalog search", E::RemoteRead}, {"catalog show", E::RemoteRead},
    {"user list", E::RemoteRead}, {"user add", E::RemoteWrite}, {"user disable", E::RemoteWrite},
    {"user enable", E::RemoteWrite},
    {"team list", E::RemoteRead}, {"team show", E::RemoteRead}, {"team create", E::RemoteWrite},
    {"team update", E::RemoteWrite}, {"team delete", E::RemoteWrite}, {"team member add", E::RemoteWrite},
    {"team member remove", E::RemoteWrite},
    {"role-binding list", E::RemoteRead}, {"role-binding create", E::RemoteWrite},
    {"role-binding review", E::RemoteWrite}, {"role-binding delete", E::RemoteWrite},
    {"connection list", E::RemoteRead}, {"connection show", E::RemoteRead}, {"connection create", E::RemoteWrite},
    {"connection update", E::RemoteWrite}, {"connection delete", E::RemoteWrite}, {"connection runs", E::RemoteRead},
    {"connection run", E::RemoteWrite}, {"connection apply", E::RemoteWrite}, {"connection discard", E::RemoteWrite},
    {"connection cloud-discover", E::RemoteWrite}, {"connection cloud-manage", E::RemoteWrite},
    {"connection cloud-setup", E::RemoteRead}, {"connection cloud-export", E::RemoteWrite},
    {"service-account list", E::RemoteRead}, {"service-account create", E::RemoteWrite},
    {"service-account delete", E::RemoteWrite},
    {"token list", E::RemoteRead}, {"token create", E::RemoteWrite}, {"token revoke", E::RemoteWrite},
    {"enrollment-token list", E::RemoteRead}, {"enrollment-token create", E::RemoteWrite},
    {"enrollment-token revoke", E::RemoteWrite},
    {"trust-anchor list", E::RemoteRead}, {"trust-anchor create", E::RemoteWrite},
    {"trust-anchor delete", E::RemoteWrite},
    {"zone list", E::RemoteRead}, {"zone create", E::RemoteWrite}, {"zone delete", E::RemoteWrite},
    {"audit events", E::RemoteRead}, {"audit sink list", E::RemoteRead}, {"audit sink create", E::RemoteWrite},
    {"audit sink update", E::RemoteWrite}, {"audit sink delete", E::RemoteWrite},
    {"assistant providers get", E::RemoteRead}, {"assistant providers set", E::RemoteWrite},
    {"tenant show", E::RemoteRead},
    {"platform tenant list", E::RemoteRead}, {"platform tenant show", E::RemoteRead},
    {"platform tenant update", E::RemoteWrite}, {"platform tenant delete", E::RemoteWrite},
    {"platform catalog import", E::RemoteWrite}, {"platform audit", E::RemoteRead},
}};

namespace {

// Commands the assistant's shell never offers although they change nothing
// on the server: they manage the client's own credentials and contexts, or
// list the registry itself.
constexpr std::array<std::string_view, 4> not_for_assistant{"login", "commands", "context list", "context use"};

bool offered_to_assistant(std::string_view path, Effect effect) {
    if (effect == Effect::RemoteWrite) return false;
    for (std::string_view name : not_for_assistant)
        if (name == path) return false;
    return true;
}

}  // namespace

std::string CommandPath::path() const {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

std::optional<ArgInfo> ArgInfo::from_arg(const Arg& arg) {
    ArgInfo info;
    info.name = arg.id;
    info.long_ = arg.long_name;
    info.short_ = arg.short_name;
    info.positional = arg.is_positional();
    info.required = arg.is_required;
    info.takes_value = arg.takes_value();
    // A value split at a delimiter also hands the record several values.
    info.multiple = arg.takes_value() && (arg.is_multiple() || arg.delimiter != 0);
    info.values = possible_value_names(arg);
    info.default_ = arg.default_text;
    info.help = arg.help;
    return info;
}

void walk(const std::vector<std::string>& prefix, const cli::CommandDef& command, std::vector<CommandPath>& out) {
    for (const cli::CommandDef& sub : command.subcommands()) {
        if (sub.name == "help") continue;
        std::vector<std::string> names = prefix;
        names.push_back(sub.name);
        // A command that requires a subcommand only groups others; one whose
        // subcommands are not defined yet cannot be run either.
        if (!sub.subcommand_required) out.push_back({names, &sub});
        if (sub.may_have_subcommands) walk(names, sub, out);
    }
}

std::optional<Effect> effect_of(std::string_view path) {
    for (const EffectRow& row : EFFECTS)
        if (row.path == path) return row.effect;
    return std::nullopt;
}

RegistryEntry entry_of(const cli::CommandDef& root, const CommandPath& found, Detail detail) {
    RegistryEntry entry;
    entry.name = found.path();
    const std::optional<Effect> effect = effect_of(entry.name);
    // Every runnable command needs its row; a definition added without one is
    // a fault of the program itself, reported like any other error.
    if (!effect) throw cv_core::Error("command " + entry.name + " has no effect in EFFECTS");
    entry.effect = *effect;
    entry.about = found.command->about;
    entry.assistant = offered_to_assistant(entry.name, entry.effect);
    if (detail == Detail::Listing) return entry;
    entry.usage = cli::usage_line(root, found.names);
    for (const Arg& arg : found.command->args())
        if (auto info = ArgInfo::from_arg(arg)) entry.args.push_back(std::move(*info));
    for (const Arg* arg : cli::global_args(root))
        if (auto info = ArgInfo::from_arg(*arg)) entry.args.push_back(std::move(*info));
    return entry;
}

std::vector<RegistryEntry> entries(Detail detail) {
    const cli::CommandDef root = root_command();
    std::vector<CommandPath> found;
    walk({}, root, found);
    std::vector<RegistryEntry> out;
    out.reserve(found.size());
    for (const CommandPath& command : found) out.push_back(entry_of(root, command, detail));
    return out;
}

std::vector<RegistryEntry> assistant_entries(Detail detail) {
    std::vector<RegistryEntry> out;
    for (RegistryEntry& entry : entries(detail))
        if (entry.assistant) out.push_back(std::move(entry));
    return out;
}

nlohmann::json to_json(const ArgInfo& arg) {
    nlohmann::json out{{"name", arg.name},
                       {"positional", arg.positional},
                       {"required", arg.required},
                       {"takes_value", arg.takes_value},
                       {"multiple", arg.multiple},
                       {"help", arg.help}};
    if (arg.long_) out["long"] = *arg.long_;
    if (arg.short_) out["short"] = std::string(1, *arg.short_);
    if (!arg.values.empty()) out["values"] = arg.values;
    if (arg.default_) out["default"] = *arg.default_;
    return out;
}

nlohmann::json to_json(const RegistryEntry& entry) {
    nlohmann::json args = nlohmann::json::array();
    for (const ArgInfo& arg : entry.args) args.push_back(to_json(arg));
    return {{"name", entry.name},   {"effect", as_str(entry.effect)}, {"about", entry.about},
            {"usage", entry.usage}, {"args", std::move(args)},        {"assistant", entry.assistant}};
}

nlohmann::json to_json(bool assistant) {
    nlohmann::json commands = nlohmann::json::array();
    for (const RegistryEntry& entry : assistant ? assistant_entries() : entries()) commands.push_back(to_json(entry));
    const cli::CommandDef root = root_command();
    nlohmann::json global_args = nlohmann::json::array();
    for (const Arg& arg : root.args())
        if (auto info = ArgInfo::from_arg(arg)) global_args.push_back(to_json(*info));
    return {{"program", assistant ? "cv" : std::string(program_name)},
            {"version", std::string(release_version)},
            {"global_args", std::move(global_args)},
            {"commands", std::move(commands)}};
}

}  // namespace registry
}  // namespace va_deveziru
