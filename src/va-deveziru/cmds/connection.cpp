/*
 * Turns each connection subcommand into requests under one collection path and prints what comes
 * back. Handlers that take a name build their address with path(), requests with a body are made
 * by connection_request(), and shared helpers send them and shape the output. Files, standard
 * input and labels are read and checked before the request goes out, so a malformed one ends the
 * command with nothing sent. run goes further than the others: it starts an operation, waits for
 * it, then looks at the newest run to choose the exit status.
 */
#include "va-deveziru/cmds/connection.hpp"

#include <array>
#include <istream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/connection.hpp"

namespace va_deveziru::cmds::connection {

using cv_core::Error;
using nlohmann::json;
using ExitStatus = output::ExitStatus;
using C = ConnectionCommand;

namespace {

constexpr std::string_view collection = "/api/v1/connections";

// One JSON value on standard input, followed by nothing but white space.
// Whatever goes wrong, the message is the same and quotes nothing read.
json read_discovery_stdin(std::istream& input) {
    static constexpr std::string_view message = "expected Cloud discovery JSON on stdin";
    try {
        const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
        if (input.bad()) throw Error(std::string(message));
        return json_from_text(text);
    } catch (const std::exception&) {
        // Parse failures land here as well; their own wording is dropped instead of being carried
        // along.
        throw Error(std::string(message));
    }
}

std::string text_of(const json& reply, std::string_view key) { return output::cell(reply, key); }

// Anything but a string counts as no match, so a state that is null or a number never reads as
// held or failed.
bool state_is(const json& value, std::string_view state) {
    const json& s = output::member(value, "state");
    return s.is_string() && s.get_ref<const std::string&>() == state;
}

// Gives an empty text for a value that is not a string, which lets cloud_export compare the step
// without a type check of its own.
std::string state_text(const json& reply, std::string_view key) {
    const json& v = output::member(reply, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// What the lines and views of the replies below read of them.
constexpr std::array<std::string_view, 1> connection_name_member{"name"};
// The confirmation line of cloud_export reads exactly these four, so the two have to change
// together.
constexpr std::array<std::string_view, 4> cloud_export_members{"step", "secret", "route", "change_set_id"};

// What a run reads of the operation it started, and of the operation over:
// no more than a scalar.
constexpr std::array<std::string_view, 1> operation_id_member{"id"};
constexpr std::array<std::string_view, 1> operation_state_member{"state"};
const render::RecordReads operation_id_reads{operation_id_member, {.cells = 0, .parts = 1, .within = {}}};
const render::RecordReads operation_state_reads{operation_state_member, {.cells = 0, .parts = 1, .within = {}}};

// A request of `method` to `path` with `body`.
api::Request connection_request(api::Method method, std::string path, const json& body) {
    return api::Request(method, std::move(path)).json(body);
}

}  // namespace

ExitStatus list(ConnectionCommand::List, const CommandEnv& env) {
    return print_reply(render::connections_list(env.streams()), env, collection);
}

ExitStatus show(ConnectionCommand::Show c, const CommandEnv& env) {
    return print_record(env, path(c.connection), "name", render::connection_detail_view);
}

ExitStatus create(ConnectionCommand::Create c, const CommandEnv& env) {
    json body = read_json_file(env.cwd / c.file);
    return print_reply_ok(env, connection_request(api::Method::Post, std::string(collection), body),
                          {connection_name_member, {}},
                          [](const json& reply) { return "created connection " + text_of(reply, "name"); });
}

ExitStatus update(ConnectionCommand::Update c, const CommandEnv& env) {
    json body = read_json_file(env.cwd / c.file);
    // The address uses the name as typed but the message takes it from the reply, so the line
    // shows the name the server answered with, even where the two differ.
    return print_reply_ok(env, connection_request(api::Method::Patch, path(c.connection), body),
                          {connection_name_member, {}},
                          [](const json& reply) { return "updated connection " + text_of(reply, "name"); });
}

ExitStatus remove(ConnectionCommand::Delete c, const CommandEnv& env) {
    api::delete_(env.client(), path(c.connection));
    // The name as typed, whatever the server replied.
    return output::print_ok(env.streams(), nullptr, "deleted connection " + output::sanitize(c.connection));
}

ExitStatus runs(ConnectionCommand::Runs c, const CommandEnv& env) {
    return print_reply(render::connection_runs_list(env.streams()), env, path(c.connection) + "/runs");
}

ExitStatus run(ConnectionCommand::Run c, const CommandEnv& env) {
    // Kept in a variable because it serves twice: to start the run, and after the wait to list the
    // newest one.
    const std::string base = path(c.connection);
    // Sends an empty JSON object and keeps two forms of the reply: a small record holding the id
    // for the plain output, and the full text for JSON output and for the wait.
    RecordAndText started =
        read_reply_and_body(env.client(), connection_request(api::Method::Post, base + "/run", json::object()),
                            api::Reads::Result, {}, operation_id_reads);
    // Without a wait the outcome is not known yet, so the status is 0 once the operation has been
    // started.
    if (env.no_wait) {
        if (env.json) return print_held_json(env, *hold_body(started.body));
        render::created_id(env.streams(), started.record);
        return 0;
    }
    // The body is moved away here, so started.body must not be read below this point.
    const RecordAndText operation = wait_operation(env, std::move(started.body), operation_state_reads);
    // The first run listed alone is shown, read from its text.
    bool held = false;
    print_first_item(env, base + "/runs?limit=1", [&](const render::RecordLists& newest) {
        // Set before the JSON early return, because the exit status depends on it in both output
        // modes.
        held = state_is(newest.object({}, operation_state_reads), "held");
        if (env.json) return;
        output::TextOut out(env.streams());
        render::connection_run_of(out, newest);
        out.finish();
    });
    // The || binds tighter than the ?:, so this reads (failed or held) ? 3 : 0. An operation that
    // did not fail still gives 3 when the newest run is held, for example one waiting for apply or
    // discard.
    return state_is(operation.record, "failed") || held ? 3 : 0;
}

ExitStatus apply(ConnectionCommand::Apply c, const CommandEnv& env) {
    // The run id is encoded like the connection name, so an id such as a/b stays one segment
    // instead of reaching a deeper address.
    return print_reply_record(
        env,
        connection_request(api::Method::Post, path(c.connection) + "/runs/" + api::encode_segment(c.run) + "/apply",
                           json::object()),
        api::Reads::Result, {}, render::connection_run_reads, render::connection_run);
}

ExitStatus discard(ConnectionCommand::Discard c, const CommandEnv& env) {
    // The reply is not used for the message; the run id is repeated as typed, sanitized before it
    // is printed.
    return print_reply_ok(
        env,
        connection_request(api::Method::Post, path(c.connection) + "/runs/" + api::encode_segment(c.run) + "/discard",
                           json::object()),
        no_members, [&](const json&) { return "discarded run " + output::sanitize(c.run); });
}

ExitStatus cloud_setup(ConnectionCommand::CloudSetup c, const CommandEnv& env) {
    // The record is shown as its JSON in both outputs.
    return print_record_json(env, path(c.connection) + "/grafana-cloud");
}

ExitStatus cloud_discover(ConnectionCommand::CloudDiscover c, const CommandEnv& env) {
    // A dash selects standard input; a file really named - can still be given as ./-.
    json body = c.file == "-" ? read_discovery_stdin(env.input) : read_json_file(env.cwd / c.file);
    // Shown as its JSON in both outputs.
    return print_held_json(
        env, *hold_reply(env, connection_request(api::Method::Post, "/api/v1/connections/grafana-cloud/discover", body),
                         api::Reads::Result));
}

ExitStatus cloud_manage(ConnectionCommand::CloudManage c, const CommandEnv& env) {
    // The action goes into the body as given, without being compared with a list here, and the
    // same text opens the confirmation line.
    return print_reply_ok(
        env,
        connection_request(api::Method::Post, path(c.connection) + "/grafana-cloud/manage", json{{"action", c.action}}),
        no_members, [&](const json&) { return c.action + ": done"; });
}

ExitStatus cloud_export(ConnectionCommand::CloudExport c, const CommandEnv& env) {
    // Checked before anything is sent.
    std::map<std::string, std::string> labels;
    for (const std::string& label : c.labels) {
        const std::size_t eq = label.find('=');
        if (eq == std::string::npos)
            throw Error(cv_core::text::fill("--label {}: expected KEY=VALUE", {output::sanitize(label)}));
        // The first = splits the label: team=a=b gives the key team with the value a=b, and team=
        // gives an empty value. When a key is repeated, the last one wins.
        labels[label.substr(0, eq)] = label.substr(eq + 1);
    }
    // A change set that was not given is sent as an explicit null rather than left out, and
    // without labels the map becomes an empty object, so the body has the same seven members on
    // each call.
    json body{{"layer_path", c.layer_path},
              {"signal", c.signal},
              {"change_set_id", c.change_set ? json(*c.change_set) : json(nullptr)},
              {"measurements", c.measurements},
              {"inputs", c.inputs},
              {"labels", labels},
              {"min_assurance", c.min_assurance}};
    return print_reply_ok(env,
                          connection_request(api::Method::Post, path(c.connection) + "/grafana-cloud/export", body),
                          {cloud_export_members, {}}, [](const json& reply) {
                              // Only the step writer reports a Secret; any other step, or one that
                              // is not a string, is worded as a Route.
                              const std::string drafted = state_text(reply, "step") == "writer"
                                                              ? "writer Secret " + text_of(reply, "secret")
                                                              : "Route " + text_of(reply, "route");
                              return cv_core::text::fill(
                                  "drafted the {} in change set {}; merge it, then run cloud-export "
                                  "again for the next step",
                                  {drafted, text_of(reply, "change_set_id")});
                          });
}

// The result has no trailing slash, since callers append their own part, such as /runs or
// /grafana-cloud.
std::string path(std::string_view name) { return std::string(collection) + "/" + api::encode_segment(name); }

}  // namespace va_deveziru::cmds::connection
