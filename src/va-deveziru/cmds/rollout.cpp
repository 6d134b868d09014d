#include "va-deveziru/cmds/rollout.hpp"

#include <fmt/format.h>

#include <array>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/archive.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/rollout.hpp"

namespace va_deveziru::cmds {

using cv_core::text::fill;
using nlohmann::json;
using output::ExitStatus;
using output::member;

namespace {

// JSON null for an option that was not given.
json or_null(std::optional<std::string> text) { return text ? json(std::move(*text)) : json(nullptr); }

// What the lines of a started rollout, and of one acted on, read of it.
constexpr std::array<std::string_view, 4> started_members{"number", "agent_kind", "from_revision", "to_revision"};
constexpr std::array<std::string_view, 2> acted_members{"number", "state"};
// What the line of a pin made reads of it.
constexpr std::array<std::string_view, 3> pin_made_members{"id", "revision", "agents"};

// A POST of `body` to `path`.
api::Request rollout_post(std::string path, const json& body) {
    return api::Request(api::Method::Post, std::move(path)).json(body);
}

}  // namespace

ExitStatus rollout_list(RolloutCommand::List args, const CommandEnv& env) {
    const std::string path = api::with_query("/api/v1/rollouts", {{"state", std::move(args.state)}});
    return print_pages(render::rollouts_list(env.streams()), env, path);
}

ExitStatus rollout_show(RolloutCommand::Show args, const CommandEnv& env) {
    return print_record(env, rollout_path(args.ro), "number", render::rollout_view);
}

ExitStatus rollout_start(RolloutCommand::Start args, const CommandEnv& env) {
    const std::int64_t to = args.to ? *args.to : workcopy::latest_revision(env.client());
    const json body = {
        {"agent_kind", word(args.kind)},
        {"to_revision", to},
        {"policy", or_null(std::move(args.policy))},
    };
    return print_reply_record(env, rollout_post("/api/v1/rollouts", body), api::Reads::Result, {},
                              {started_members, {}}, render::rollout_started);
}

std::string rollout_path(std::string_view ro) { return "/api/v1/rollouts/" + api::encode_segment(ro); }

namespace rollout {

ExitStatus act(RolloutAct act, std::string_view action, const CommandEnv& env) {
    const json body = {{"reason", or_null(std::move(act.reason))}};
    const std::string path = rollout_path(act.ro) + "/" + std::string(action);
    return print_reply_record(env, rollout_post(path, body), api::Reads::Result, {}, {acted_members, {}},
                              render::rollout_action_result);
}

std::string progress_line(const json& rollout) {
    const std::string* state = text_member(rollout, "state");
    std::string line = fill("RO-{} {}", {output::json_text(member(rollout, "number")), state ? *state : ""});
    if (const json* stage = render::current_stage(rollout)) {
        line += fmt::format(": stage {} {} {}/{}", output::cell(*stage, "name"), output::cell(*stage, "state"),
                            render::count_of(member(*stage, "agents_applied")),
                            render::count_of(member(*stage, "agents_total")));
    }
    // Server texts headed for a terminal: control characters are shown, not
    // obeyed, and a progress line stays one line.
    return output::one_line(line);
}

namespace {

// What the progress lines and the view of the rollout read: the state, the
// numbers, revisions and stages whole, of the halt reason no more than a
// text, the rest as cells.
constexpr std::array<std::string_view, 12> wait_members{
    "number", "agent_kind", "state", "halt_reason", "from_revision", "to_revision", "change_sets", "policy",
    "created_at", "created_by", "stages", "current_stage"};
const render::RecordReads wait_reads{wait_members, {.cells = 0b1110000010, .parts = 0b1000, .within = {}}};

}  // namespace

ExitStatus wait(std::string_view ro, const CommandEnv& env) {
    const std::string path = rollout_path(ro);
    std::string last_line;
    for (;;) {
        const RecordAndText read = read_record_and_text(env, path, "number", wait_reads);
        const json& rollout = read.record;
        std::string line = progress_line(rollout);
        if (line != last_line) {
            output::err_line(env.streams(), line);
            last_line = std::move(line);
        }
        const std::string* state = text_member(rollout, "state");
        if (state && (*state == "completed" || *state == "halted" || *state == "aborted")) {
            if (read.text) print_held_json(env, *read.text);
            else render::rollout_show(env.streams(), rollout);
            return *state == "completed" ? 0 : 3;
        }
        env.client().wait(env.poll_interval);
    }
}

}  // namespace rollout

ExitStatus rollout_wait(RolloutCommand::Wait args, const CommandEnv& env) { return rollout::wait(args.ro, env); }

// ----------------------------------------------------------------------- pin

namespace {

// Every check comes before the first request: a refused pin sends nothing,
// not even the host look-up.
json pin_body(PinCommand::Create create, const CommandEnv& env) {
    json body = {
        {"revision", create.revision},
        {"reason", std::move(create.reason)},
        {"starts_at", or_null(std::move(create.from))},
        {"expires_at", or_null(std::move(create.until))},
    };
    if (create.selector) {
        if (create.kind.empty()) throw cv_core::UsageError("a selector pin needs --kind");
        body["selector"] = cv_core::selector::to_json(parse_selector_arg(*create.selector));
        json kinds = json::array();
        for (AgentKind kind : create.kind) kinds.push_back(word(kind));
        body["agent_kinds"] = std::move(kinds);
        return body;
    }
    if (!create.agent) throw cv_core::UsageError("give --selector with --kind, or --agent HOST");
    if (create.kind.size() > 1) throw cv_core::UsageError("an agent pin takes one --kind");
    const std::optional<AgentKind> kind = create.kind.empty() ? std::nullopt : std::optional(create.kind.front());
    const json agent = resolve_agent(env, *create.agent, kind);
    // A null agent_id names no agent; the server must not be left to guess.
    const json& id = member(agent, "id");
    if (!id.is_string()) throw cv_core::Error(fill("the agent on host {} has no id", {*create.agent}));
    body["agent_id"] = id;
    return body;
}

}  // namespace

ExitStatus pin_list(PinCommand::List, const CommandEnv& env) {
    return print_reply(render::pins_list(env.streams()), env, "/api/v1/pins");
}

ExitStatus pin_create(PinCommand::Create create, const CommandEnv& env) {
    const json body = pin_body(std::move(create), env);
    return print_reply_record(env, rollout_post("/api/v1/pins", body), api::Reads::Result, {}, {pin_made_members, {}},
                              render::pin_created);
}

// The reply is not read: the id as typed says what went.
ExitStatus pin_delete(PinCommand::Delete args, const CommandEnv& env) {
    api::delete_(env.client(), "/api/v1/pins/" + api::encode_segment(args.id));
    if (env.json) output::print_json(env.streams(), json{{"deleted", args.id}});
    else output::writeln_out(env.streams(), "deleted pin " + args.id);
    return 0;
}

}  // namespace va_deveziru::cmds
