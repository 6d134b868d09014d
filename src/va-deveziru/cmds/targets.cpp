/*
 * Turns the `targets` subcommands into API paths and passes each path on with the view that prints
 * its reply. Handlers for a named set start from `target_set_path` and append their own suffix or
 * query, so the name is encoded in one place. Every handler returns the status of the print or
 * push helper it ends in.
 */
#include "va-deveziru/cmds/targets.hpp"

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/fleet_inventory.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/targets.hpp"

namespace va_deveziru::cmds {

using ExitStatus = output::ExitStatus;
using T = TargetsCommand;

ExitStatus targets_list(TargetsCommand::List, const CommandEnv& env) {
    return print_reply(render::target_sets_list(env.streams()), env, "/api/v1/targets");
}

ExitStatus targets_show(TargetsCommand::Show c, const CommandEnv& env) {
    // For a set "web", version 4 with a filter gives "/api/v1/targets/web/versions/4"; the filter
    // "db" alone gives "/api/v1/targets/web?q=db".
    std::string path = target_set_path(c.name);
    // A kept version is shown whole: the filter applies to the current one only.
    if (c.version)
        path += "/versions/" + std::to_string(*c.version);
    else if (c.q)
        path += "?q=" + api::encode_segment(*c.q);
    // A set is known by its name, a kept version by its number.
    if (c.version) return print_record(env, path, "version", render::target_version_view);
    return print_record(env, path, "name", render::target_set_view);
}

ExitStatus targets_versions(TargetsCommand::Versions c, const CommandEnv& env) {
    return print_reply(render::target_set_versions_list(env.streams()), env, target_set_path(c.name) + "/versions");
}

ExitStatus targets_diff(TargetsCommand::Diff c, const CommandEnv& env) {
    std::string path = target_set_path(c.name) + "/versions/" + std::to_string(c.version) + "/diff";
    // Version 5 against 3 ends in "/versions/5/diff?against=3"; without `against` the request
    // names no second version, which leaves that choice to the server.
    if (c.against) path += "?against=" + std::to_string(*c.against);
    return print_record(env, path, {}, render::target_set_diff_view);
}

ExitStatus targets_runs(TargetsCommand::Runs c, const CommandEnv& env) {
    return print_reply(render::target_set_runs_list(env.streams()), env, target_set_path(c.name) + "/runs");
}

ExitStatus targets_push(TargetsCommand::Push c, const CommandEnv& env) {
    return push_file(env, target_set_path(c.name), c.file, c.dry_run);
}

// Encoding comes before callers append "/versions" or "?q=", so a "/" or "?" inside a name cannot
// change which resource is addressed.
std::string target_set_path(std::string_view name) { return "/api/v1/targets/" + api::encode_segment(name); }

}  // namespace va_deveziru::cmds
