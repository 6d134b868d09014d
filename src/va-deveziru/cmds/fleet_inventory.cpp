/*
 * Posts an inventory file to a connection and lists the connection's records. A push sends the
 * file's text in one request, and the same reply feeds both the printed output and the exit
 * status, so scripts can tell a held push from one that went through.
 */
#include "va-deveziru/cmds/fleet_inventory.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/connection.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/connection.hpp"
#include "va-deveziru/views/fleet_inventory.hpp"

namespace va_deveziru::cmds {

using nlohmann::json;
using ExitStatus = output::ExitStatus;
using I = InventoryCommand;

namespace {

// A missing or non-string state counts as not held; the type check must come first, since
// `get_ref` throws on another type.
bool state_is_held(const json& reply) {
    const json& state = output::member(reply, "state");
    return state.is_string() && state.get_ref<const std::string&>() == "held";
}

}  // namespace

ExitStatus inventory_push(InventoryCommand::Push c, const CommandEnv& env) {
    return push_file(env, connection::path(c.connection), c.file, c.dry_run);
}

ExitStatus inventory_records(InventoryCommand::Records c, const CommandEnv& env) {
    const std::string path = connection::path(c.connection) + "/records" + (c.missing ? "?missing=true" : "");
    return print_reply(render::inventory_records_list(env.streams()), env, path);
}

ExitStatus push_file(const CommandEnv& env, std::string_view object_path, const std::filesystem::path& file,
                     bool dry_run) {
    // An absolute `file` replaces `cwd` here, by the rules of path joining.
    const std::filesystem::path joined = env.cwd / file;
    std::string text = read_file_arg(joined);
    api::Request request(api::Method::Post, std::string(object_path) + "/push" + (dry_run ? "?dry_run=true" : ""));
    request.header("content-type", is_csv_path(joined) ? "text/csv" : "application/json");
    request.body = std::move(text);
    const RecordAndText read =
        read_reply_and_text(env, std::move(request), api::Reads::Object, {}, render::connection_run_reads);
    const json& reply = read.record;
    const json& exceeded = output::member(reply, "exceeded");
    // A dry run is judged by its `exceeded` list, a real push by its state: with --dry-run, one
    // entry in `exceeded` gives exit status 3, an empty or absent list 0.
    const bool held = dry_run ? exceeded.is_array() && !exceeded.empty() : state_is_held(reply);
    if (read.text)
        print_held_json(env, *read.text);
    else if (dry_run)
        render::push_dry_run(env.streams(), reply, held);
    else
        render::connection_run(env.streams(), reply);
    return held ? 3 : 0;
}

}  // namespace va_deveziru::cmds
