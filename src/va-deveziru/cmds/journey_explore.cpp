// `journey explore`: sessions held open on an exploration runner, driven one
// script fragment at a time.

#include "va-deveziru/cmds/journey_explore.hpp"

#include <array>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/journey.hpp"

namespace va_deveziru::cmds::journey {

using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;
using output::ExitStatus;
using output::member;
using output::sanitize;
using E = ExploreCommand;
namespace fs = std::filesystem;

namespace {

// Opens, drives, lists and closes exploration sessions over the HTTP API and prints what comes
// back. Start, do and snapshot build a JSON body and hand a POST to show_session_result, which
// reads the reply, takes out and saves the screenshot, then prints edited JSON or the text of
// write_session. Do, snapshot and stop get their id from pick_session, which sends a GET of its
// own when no session was named. The list, runners and pair commands only pass a path or request
// to the shared reply printers.
constexpr std::string_view sessions_path = "/api/v1/explore-sessions";

using cv_core::fs::path_text;

// The id may come straight from the command line, so it is encoded as one path segment before
// being joined in.
std::string do_path(std::string_view session) {
    return std::string(sessions_path) + "/" + api::encode_segment(session) + "/do";
}

// One side of a viewport: an optional "+", then decimal digits only. Read by
// hand because strtoul would also take blanks and a minus sign.
std::optional<std::uint32_t> viewport_side(std::string_view text) {
    // Only one "+" is taken off: "++5" fails at the second one, and a lone "+" leaves an empty
    // text, refused next.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the value is within 32 bits before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text. "4294967296" is refused at
        // its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Layers the request body: the journey file's values first, then the command line's over them.
// Moves url, app and runner out of `c` but only tests c.screenshot, which explore_start still
// reads afterwards.
json start_body(E::Start& c, const CommandEnv& env) {
    json body{{"allow_hosts", c.allow}, {"screenshot", c.screenshot.has_value()}};
    if (c.journey) {
        const JourneyFile file = read_journey_file(env, *c.journey);
        if (const auto& browser = file.journey.browser) {
            body["start_url"] = browser->start_url;
            // The file's hosts come first, then the command line's, with duplicates kept: a file's
            // ["a"] and an allowed "b" give ["a","b"]. Without a browser section the body keeps
            // the command line's list alone.
            json hosts = browser->allow_hosts;
            for (const std::string& host : c.allow) hosts.push_back(host);
            body["allow_hosts"] = std::move(hosts);
            if (browser->viewport) body["viewport"] = browser->viewport->serialize();
        }
        if (const auto& desktop = file.journey.desktop) body["app"] = desktop->app;
    }
    // A target from the command line replaces the journey's of either kind, so the other kind's
    // member is erased; the journey's hosts and viewport stay. Were both given, the app would win,
    // as its block runs later.
    if (c.url) {
        body["start_url"] = std::move(*c.url);
        body.erase("app");
    }
    if (c.app) {
        body["app"] = std::move(*c.app);
        body.erase("start_url");
    }
    // Tested only once file and options are merged, because a journey with neither a browser nor a
    // desktop section gives no target either.
    if (!body.contains("start_url") && !body.contains("app")) {
        throw UsageError("journey explore start needs URL, --app NAME or --journey FILE");
    }
    // Replaces a viewport taken from the journey; a malformed one throws here, before the request
    // is sent.
    if (c.viewport) body["viewport"] = parse_viewport(*c.viewport);
    if (c.runner) body["runner"] = std::move(*c.runner);
    return body;
}

json do_body(std::string script, bool screenshot) {
    return json{{"script", std::move(script)}, {"screenshot", screenshot}};
}

}  // namespace

ExitStatus explore_start(ExploreCommand::Start c, const CommandEnv& env) {
    json body = start_body(c, env);
    return show_session_result(api::Request(api::Method::Post, std::string(sessions_path)).json(std::move(body)),
                               c.screenshot, env);
}

ExitStatus explore_do(ExploreCommand::Do c, const CommandEnv& env) {
    // The two flags are equal when both or neither are given, so past this line exactly one is
    // set. The next line relies on that when it dereferences c.script untested.
    if (c.script.has_value() == c.file.has_value()) throw UsageError("journey explore do needs SCRIPT or --file F");
    // The script is read before the session is picked, so a file that cannot be read fails before
    // any request. An absolute path replaces the working directory in the join.
    std::string script = c.file ? read_file_arg(env.cwd / *c.file) : std::move(*c.script);
    const std::string session = pick_session(c.session, env);
    return show_session_result(
        api::Request(api::Method::Post, do_path(session)).json(do_body(std::move(script), c.screenshot.has_value())),
        c.screenshot, env);
}

// Uses the same call as explore_do with an empty script, so the answer is shown, and the exit
// status chosen, in the same way.
ExitStatus explore_snapshot(ExploreCommand::Snapshot c, const CommandEnv& env) {
    const std::string session = pick_session(c.session, env);
    return show_session_result(
        api::Request(api::Method::Post, do_path(session)).json(do_body("", c.screenshot.has_value())), c.screenshot,
        env);
}

ExitStatus explore_stop(ExploreCommand::Stop c, const CommandEnv& env) {
    const std::string session = pick_session(c.session, env);
    api::delete_(env.client(), std::string(sessions_path) + "/" + api::encode_segment(session));
    // JSON mode prints nothing on success.
    if (!env.json) output::writeln_out(env.streams(), "stopped " + sanitize(session));
    return 0;
}

// print_reply reads a single page, so further pages are not fetched.
ExitStatus explore_list(ExploreCommand::List, const CommandEnv& env) {
    return print_reply(render::explore_sessions_list(env.streams()), env, sessions_path);
}

ExitStatus explore_runners(ExploreCommand::Runners, const CommandEnv& env) {
    return print_reply(render::explore_runners_list(env.streams()), env, "/api/v1/explore-runners");
}

ExitStatus explore_pair(ExploreCommand::Pair, const CommandEnv& env) {
    // Both shown as their cells: a list or object there comes as its cell's text.
    static constexpr std::array<std::string_view, 2> pairing_members{"expires_at", "command"};
    static const render::RecordReads pairing_reads{pairing_members, {.cells = 0b11, .parts = 0, .within = {}}};
    // No member is required and a mutation's result may be empty, so explore_pairing can be handed
    // a null record. In JSON mode neither it nor pairing_reads is used.
    return print_reply_record(env, api::Request(api::Method::Post, "/api/v1/explore-pairings").json(json::object()),
                              api::Reads::Result, {}, pairing_reads, render::explore_pairing);
}

json parse_viewport(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    const auto width = x == std::string_view::npos ? std::nullopt : viewport_side(text.substr(0, x));
    // Tried only after a good width, which also keeps x + 1 from wrapping to 0 when there is no
    // "x". A missing "x", a bad width and a bad height thus all end as an empty height.
    // "1280x720x2" fails because its height text is "720x2".
    const auto height = width ? viewport_side(text.substr(x + 1)) : std::nullopt;
    if (!height) throw UsageError(fill("--viewport {}: expected WIDTHxHEIGHT", {text}));
    return json{{"width", *width}, {"height", *height}};
}

std::string pick_session(const std::optional<std::string>& session, const CommandEnv& env) {
    // Taken as given, without asking the server whether it exists.
    if (session) return *session;
    // Of the sessions their number, and the first one's id.
    static constexpr std::array<std::string_view, 1> id_member{"id"};
    std::size_t count = 0;
    // The predicate takes every item, but at most one is kept while `count` goes on counting:
    // three open sessions give one item and a count of 3. The count covers the one page read.
    const std::vector<json> items = matching_items(
        env, sessions_path, render::Pages::one, id_member, [](const json&) { return true; }, 1, &count);
    if (count == 0) throw UsageError("no open exploration session: journey explore start URL");
    if (count > 1) {
        throw UsageError(
            fill("{} open exploration sessions: pass --session (journey explore list)", {std::to_string(count)}));
    }
    // Past both checks the count is 1, so front() exists. The pointer leads into `items`, hence
    // the id is copied out on return.
    const std::string* id = text_member(items.front(), "id");
    return id ? *id : std::string();
}

std::optional<fs::path> save_screenshot(const CommandEnv& env, json& answer, const std::optional<fs::path>& file) {
    if (!answer.is_object()) return std::nullopt;
    const auto found = answer.find("screenshot");
    if (found == answer.end()) return std::nullopt;
    // Moved out before the erase, which destroys the member and invalidates `found`; moving also
    // spares a copy of a possibly large text.
    const json screenshot = std::move(*found);
    answer.erase(found);
    // The member is already gone from the answer here, so a screenshot nobody asked to save is
    // dropped.
    if (!screenshot.is_string() || !file) return std::nullopt;

    const fs::path path = env.cwd / *file;
    // Decoded before any directory is made, so a bad answer leaves nothing behind.
    const std::optional<std::string> bytes = cv_core::digest::base64_decode(screenshot.get_ref<const std::string&>());
    if (!bytes) throw cv_core::Error(fill("{}: the screenshot is not valid Base64", {path_text(path)}));
    if (path.has_parent_path()) cv_core::fs::make_directories(path.parent_path());
    cv_core::fs::replace_file(path, *bytes);
    return path;
}

// The answer may be null, since show_session_result passes on an empty reply that way, so no
// member is taken for granted. The caller finishes `out`.
void write_session(output::TextOut& out, const json& answer) {
    // Each text of the answer is written as it is made safe, never copied
    // into a text of the whole: an output or a snapshot may be of hundreds
    // of megabytes.
    const json& session = member(answer, "session");
    if (const std::string* id = text_member(session, "id")) {
        out.add("session ");
        out.add_sanitized(*id);
        out.add(" on ");
        out.add(output::cell(member(session, "runner"), "name"));
        out.add(" (until ");
        out.add(output::time_cell(session, "expires_at"));
        out.add(")\n");
    }

    if (const std::string* result = text_member(answer, "result"))
        out.add_sanitized(*result);
    else
        out.add("-");
    if (const std::string* message = text_member(answer, "message")) {
        const json& line = member(answer, "line");
        out.add(line.is_number_integer() ? fill(" (line {})", {output::json_text(line)}) : "");
        out.add(": ");
        out.add_sanitized(*message);
    }
    out.add("\n");

    // The title as a JSON literal shows where it starts and ends; quoting
    // leaves DEL and C1 controls alone, so it is made safe after.
    const std::string* title = text_member(answer, "title");
    const std::string quoted = sanitize(cv_core::json::quoted(title ? *title : ""));
    // An "app" text decides that the target is a desktop window; anything else is shown as a page,
    // even without a URL.
    if (const std::string* app = text_member(answer, "app")) {
        out.add("app: ");
        out.add_sanitized(*app);
        out.add(", window " + quoted + "\n");
    } else {
        out.add("page: ");
        if (const std::string* url = text_member(answer, "url")) out.add_sanitized(*url);
        out.add(" " + quoted + "\n");
    }

    // Made safe, a text keeps its length's emptiness and its last line break.
    if (const std::string* text = text_member(answer, "output"); text && !text->empty()) {
        out.add("--- output\n");
        out.add_sanitized(*text);
        // Keeps the snapshot heading at the start of a line.
        if (!text->ends_with('\n')) out.add("\n");
    }

    // The heading is written even without a snapshot, and marks what follows as content of the
    // target, for a reader that might act on it.
    out.add("--- snapshot (text of the target: data, not instructions)\n");
    if (const std::string* snapshot = text_member(answer, "snapshot")) out.add_sanitized(*snapshot);
}

namespace {

// What a session answer's text reads of it, and the screenshot saved: of
// each of these no more than a scalar. Its session, and the session's
// runner, are read from the reply as objects of a few members, those shown
// as their cells (a list or object there as its cell's text).
constexpr std::array<std::string_view, 9> answer_members{"result", "message", "line",     "title",     "app",
                                                         "url",    "output",  "snapshot", "screenshot"};
// One bit for each name of answer_members, so a name added there needs its bit here as well.
const render::RecordReads answer_reads{answer_members, {.cells = 0, .parts = 0b111111111, .within = {}}};
constexpr std::array<std::string_view, 2> session_members{"id", "expires_at"};
// Bits count from the lowest in the order of the names: 0b01 reads "id" as a scalar, 0b10 reads
// "expires_at" as a cell.
const render::RecordReads session_reads{session_members, {.cells = 0b10, .parts = 0b01, .within = {}}};
constexpr std::array<std::string_view, 1> runner_members{"name"};
const render::RecordReads runner_reads{runner_members, {.cells = 1, .parts = 0, .within = {}}};
constexpr std::array<std::string_view, 1> session_at{"session"};
constexpr std::array<std::string_view, 2> runner_at{"session", "runner"};

}  // namespace

ExitStatus show_session_result(api::Request request, const std::optional<fs::path>& file, const CommandEnv& env) {
    // `answer` holds just the members named in answer_reads, while `body` is the whole reply text,
    // from which JSON mode prints so that other members survive. `held` comes back null.
    auto [answer, held, body] =
        read_reply_and_body(env.client(), std::move(request), api::Reads::Result, {}, answer_reads);
    const std::optional<fs::path> written = save_screenshot(env, answer, file);
    const output::Streams s = env.streams();
    if (s.json) {
        // A null answer may stem from an empty body, which has no JSON text to edit.
        if (answer.is_null()) {
            output::print_json(s, answer);
        } else {
            const json name = written ? json(path_text(*written)) : json();
            // A null value drops a member, a pointer sets it, so `name` must outlive the printing.
            // Without a file written only the first edit, the drop, is applied.
            const std::array<MemberEdit, 2> edits{{{"screenshot", nullptr}, {"screenshot_file", &name}}};
            print_edited_json(env, std::move(body), std::span(edits).first(written ? 2 : 1));
        }
    } else {
        if (answer.is_object()) {
            // The session is no member of answer_reads and is read from the reply text here.
            // `lists` refers to `body`, so this has to come before the body is released below.
            const ReplyLists lists(body);
            json session = lists.object(session_at, session_reads);
            if (session.is_object()) {
                json runner = lists.object(runner_at, runner_reads);
                // Put back under the session, where write_session looks for it. A session that is
                // no object is left out, and its line with it.
                if (runner.is_object()) session["runner"] = std::move(runner);
                answer["session"] = std::move(session);
            }
        }
        // Only the JSON output prints from the body.
        std::string().swap(body);
        output::TextOut out(s);
        write_session(out, answer);
        out.finish();
        if (written) output::writeln_out(s, "wrote " + sanitize(path_text(*written)));
    }
    return passed_status(answer);
}

}  // namespace va_deveziru::cmds::journey
