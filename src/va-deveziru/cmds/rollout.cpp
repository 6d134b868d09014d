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
    return print_reply_lists(env, rollout_post("/api/v1/rollouts", body), api::Reads::Result, {},
                             render::started_reads, render::rollout_started);
}

std::string rollout_path(std::string_view ro) { return "/api/v1/rollouts/" + api::encode_segment(ro); }

namespace rollout {

ExitStatus act(RolloutAct act, std::string_view action, const CommandEnv& env) {
    const json body = {{"reason", or_null(std::move(act.reason))}};
    const std::string path = rollout_path(act.ro) + "/" + std::string(action);
    return print_reply_lists(env, rollout_post(path, body), api::Reads::Result, {}, render::acted_reads,
                             render::rollout_action_result);
}

std::string progress_line(const json& rollout, const render::RecordLists& lists) {
    // Server texts headed for a terminal: control characters are shown, not
    // obeyed, a progress line stays one line, and each text is cut to a
    // bound. The number's JSON text is one line already.
    using cv_core::text::excerpt;
    std::string number;
    static constexpr std::array<std::string_view, 1> number_at{"number"};
    render::append_compact(number, lists, number_at);
    const std::string* state = text_member(rollout, "state");
    std::string line = "RO-" + excerpt(number) + " " + line_text(state ? *state : "");
    if (const std::optional<json> stage = render::current_stage(member(rollout, "current_stage"), lists)) {
        line += output::one_line(fmt::format(": stage {} {} {}/{}", excerpt(output::cell(*stage, "name")),
                                             excerpt(output::cell(*stage, "state")),
                                             render::count_of(member(*stage, "agents_applied")),
                                             render::count_of(member(*stage, "agents_total"))));
    }
    return line;
}

namespace {

// What the progress lines and the view of the rollout read: the state, of
// the current stage and the halt reason no more than a scalar, the rest as
// the view reads it (the number and revisions written from their text,
// the change sets and stages walked).
constexpr std::array<std::string_view, 8> wait_members{
    "number", "agent_kind", "state", "halt_reason", "policy", "created_at", "created_by", "current_stage"};
const render::RecordReads wait_reads{wait_members, {.cells = 0b1110010, .parts = 0b10001101, .within = {}}};

}  // namespace

ExitStatus wait(std::string_view ro, const CommandEnv& env) {
    const std::string path = rollout_path(ro);
    std::string last_line;
    for (;;) {
        RecordAndText read = read_reply_and_body(env.client(), api::Request(api::Method::Get, path),
                                                 api::Reads::Object, "number", wait_reads);
        const json& rollout = read.record;
        std::string line = progress_line(rollout, ReplyLists(read.body));
        if (line != last_line) output::err_line(env.streams(), line);
        last_line = std::move(line);
        const std::string* state = text_member(rollout, "state");
        if (state && (*state == "completed" || *state == "halted" || *state == "aborted")) {
            // No line is compared after this one: let go of it first.
            std::string().swap(last_line);
            if (env.json) print_held_json(env, *hold_body(read.body));
            else write_record_lists(env.streams(), rollout, read.body, render::rollout_view.show);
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
    return print_reply_lists(env, rollout_post("/api/v1/pins", body), api::Reads::Result, {}, render::pin_made_reads,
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
