/*
 * Flattens the command tree into records and turns them into JSON. `entries` builds a tree, `walk`
 * collects pointers to its runnable commands, and `entry_of` copies what they point at into
 * records that own their text, so the tree can go once the list is built. `assistant_entries`
 * filters that list, and the JSON overload taking a flag joins either list with the root's own
 * arguments.
 */
#include "va-deveziru/registry.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru::registry {

using cli::Arg;

std::string CommandPath::path() const {
    std::string text;
    for (const std::string& name : names) {
        // The blank goes in only once there is text before it: {"hosts", "list"} gives "hosts
        // list", and an empty list gives an empty string.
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
        // The skip comes before the descent below, so whatever lies under a "help" command is left
        // out as well.
        if (sub.name == "help") continue;
        std::vector<std::string> names = prefix;
        names.push_back(sub.name);
        // A command that requires a subcommand only groups others; one whose
        // subcommands are not defined yet cannot be run either.
        if (!sub.subcommand_required) out.push_back({names, &sub});
        // Also reached for a group that was not added itself, since its subcommands may be
        // runnable: for a group "a" holding a runnable "b", only {"a", "b"} is appended.
        if (sub.may_have_subcommands) walk(names, sub, out);
    }
}

RegistryEntry entry_of(const cli::CommandDef& root, const CommandPath& found, Detail detail) {
    RegistryEntry entry;
    entry.name = found.path();
    // A row always gives its command an effect; a command defined by hand
    // without one is a fault of the program itself.
    if (!found.command->effect) throw cv_core::Error("command " + entry.name + " has no effect");
    entry.effect = *found.command->effect;
    entry.about = found.command->about;
    entry.assistant = found.command->for_assistant;
    // The effect has been checked by now, so a listing throws for a missing one just as a full
    // entry does.
    if (detail == Detail::Listing) return entry;
    entry.usage = cli::usage_line(root, found.names);
    for (const Arg& arg : found.command->args())
        if (auto info = ArgInfo::from_arg(arg)) entry.args.push_back(std::move(*info));
    for (const Arg* arg : cli::global_args(root))
        if (auto info = ArgInfo::from_arg(*arg)) entry.args.push_back(std::move(*info));
    return entry;
}

std::vector<RegistryEntry> entries(Detail detail) {
    // Kept in a local until the function returns: the pointers in `found` lead into this tree and
    // would dangle if it were a temporary.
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
    // Optional parts are left out rather than written as null or an empty list, so a reader has to
    // test for the key.
    if (arg.long_) out["long"] = *arg.long_;
    // A char assigned directly would be stored as a number, hence the string of one character.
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
    // Built again, because the tree inside `entries` is gone once that call returns.
    const cli::CommandDef root = root_command();
    nlohmann::json global_args = nlohmann::json::array();
    for (const Arg& arg : root.args())
        if (auto info = ArgInfo::from_arg(arg)) global_args.push_back(to_json(*info));
    return {{"program", assistant ? "cv" : std::string(program_name)},
            {"version", std::string(release_version)},
            {"global_args", std::move(global_args)},
            {"commands", std::move(commands)}};
}

}  // namespace va_deveziru::registry
