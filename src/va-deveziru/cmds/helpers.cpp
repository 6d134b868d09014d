/*
 * Gives command handlers the values they need from server replies, files and typed arguments, and
 * reports failure by throwing. Replies go through record readers that build just the members a
 * `RecordReads` names, while the reply's text travels along as `body`. `wait_operation` joins
 * these pieces: it takes the id from the first reply, then prints a changed progress line, waits
 * and polls until `is_over` says so. The checks on reply items rest on `text_member`, so a missing
 * member and one that is no text count alike.
 */
#include "va-deveziru/cmds/helpers.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::cmds {

using cv_core::Error;
using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// Folds A to Z alone, whatever the locale; other bytes, those of accented letters included, must
// be equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Puts the path in front of the reader's reason, so both file readers below report a failed read
// in the same form.
std::string read_bytes(const std::filesystem::path& path) {
    try {
        return cv_core::fs::read_file(path);
    } catch (const Error& e) {
        throw cv_core::fs::path_error(path, e.message());
    }
}

}  // namespace

// The pointer refers into `value`: it must not be used once `value` is changed or gone.
const std::string* text_member(const json& value, std::string_view name) {
    const json& member = output::member(value, name);
    return member.is_string() ? &member.get_ref<const std::string&>() : nullptr;
}

json resolve_agent(const CommandEnv& env, std::string_view host, std::optional<AgentKind> kind) {
    // The host's agents alone, whole.
    static constexpr std::array<std::string_view, 1> agents_member{"agents"};
    const json reply = read_record(env, "/api/v1/hosts/" + api::encode_segment(host), {}, {agents_member, {}});
    std::vector<json> agents;
    // An "agents" member that is no list leaves the vector empty and ends in the "no agent" errors
    // below.
    if (const json& list = output::member(reply, "agents"); list.is_array()) agents.assign(list.begin(), list.end());
    // Filtering comes before counting, so a host with two agents of different kinds still resolves
    // once a kind is given.
    agents = keep_agents_of_kind(std::move(agents), kind);
    if (agents.size() == 1) return std::move(agents.front());
    if (agents.empty()) {
        if (kind) throw Error(fill("host {} has no {} agent", {host, word(*kind)}));
        throw Error(fill("host {} has no agents", {host}));
    }
    // With a kind already given, `--kind` cannot narrow the choice further, so this is a plain
    // error; without one it is a usage error that names the option.
    if (kind) throw Error(fill("host {} has several {} agents", {host, word(*kind)}));
    throw UsageError(fill("host {} has several agents; give --kind", {host}));
}

std::string line_text(std::string_view text) { return output::one_line(cv_core::text::excerpt(text)); }

std::string line_cell(const json& record, std::string_view name) { return line_text(output::cell(record, name)); }

std::string progress_line(const json& operation) {
    const std::string* kind = text_member(operation, "kind");
    const std::string* state = text_member(operation, "state");
    // Server texts headed for a terminal: control characters are shown, not
    // obeyed, and a progress line stays one line.
    std::string line = line_text(kind ? *kind : "operation") + " " + line_text(state ? *state : "");
    // Progress is a fraction of one: 0.125 gives 12.5 and shows as 12%, 0.375 gives 37.5 and shows
    // as 38%. It is not clamped, so 1.5 shows as 150%.
    if (const json& progress = output::member(operation, "progress"); progress.is_number()) {
        // The default rounding mode takes an exact half to the even neighbour.
        const double percent = std::nearbyint(progress.get<double>() * 100.0);
        line += fmt::format(": {:.0f}%", percent);
    }
    return line;
}

std::string operation_error(std::string_view body) {
    // Of the error its detail, a scalar at most.
    static constexpr std::array<std::string_view, 1> error_member{"error"};
    static constexpr std::array<std::string_view, 1> detail_member{"detail"};
    static constexpr render::RecordReads detail_reads{detail_member, {.cells = 0, .parts = 1, .within = {}}};
    // The first pass builds the detail alone. The text of the whole error is taken only when that
    // is no text: {"error":{"detail":5}} reports {"detail":5}.
    const json error = ReplyLists(body).object(error_member, detail_reads);
    if (const std::string* detail = text_member(error, "detail")) return cv_core::text::excerpt(*detail);
    return compact_excerpt(*hold_member(body, "error"));
}

namespace {

// What a wait reads of an operation: its id, and what its progress line
// and its state read, each no more than a scalar.
constexpr std::array<std::string_view, 4> operation_members{"id", "kind", "state", "progress"};
// Each bit of `parts` stands for one entry of `operation_members`, the lowest bit for the first,
// so a new member needs its bit here too.
const render::RecordReads operation_reads{operation_members, {.cells = 0, .parts = 0b1111, .within = {}}};

// A state that is missing, no text or another word counts as still running, and the wait goes on.
bool is_over(const json& operation) {
    const std::string* state = text_member(operation, "state");
    return state && (*state == "succeeded" || *state == "failed");
}

}  // namespace

RecordAndText wait_operation(const CommandEnv& env, std::string started, const render::RecordReads& reads, bool held) {
    json current = record_of_body(started, operation_reads);
    const std::string* id = text_member(current, "id");
    if (!id) throw Error(fill("no operation id in {}", {started.empty() ? "null" : body_excerpt(started)}));
    // `id` points into `current`, which each poll replaces, so the path is built once here and
    // `id` is not used after it.
    const std::string path = "/api/v1/operations/" + api::encode_segment(*id);

    std::string body = std::move(started);
    std::string last_line;
    // An operation that is already over in the first reply skips the loop: no progress line, no
    // wait, no poll.
    while (!is_over(current)) {
        std::string line = progress_line(current);
        // A progress line holds at least a space, so it differs from the empty `last_line` and the
        // first one is printed.
        if (line != last_line) {
            output::err_line(env.streams(), line);
            last_line = std::move(line);
        }
        env.client().wait(env.poll_interval);
        // The body before goes before the next is read.
        body.clear();
        // `clear` keeps the capacity; this asks for the memory back.
        body.shrink_to_fit();
        std::tie(current, body) = read_record_and_body(env.client(), path, {}, operation_reads);
    }
    // The loop built no more than the four members of `operation_reads`, so the last body is read
    // again for what the caller wants.
    RecordAndText done{record_of_body(body, reads), nullptr, {}};
    // Must come before the next line, which moves the text out of `body`.
    if (held && env.json) done.text = hold_body(body);
    done.body = std::move(body);
    return done;
}

cv_core::selector::Selector parse_selector_arg(std::string_view text) {
    try {
        return cv_core::selector::parse_short(text);
    } catch (const Error& e) {
        throw UsageError("invalid selector: " + e.full_text());
    }
}

json json_from_text(std::string_view text) { return cv_core::json::parse(text); }

json read_json_file(const std::filesystem::path& path) {
    // Stays outside the `try`: its error already names the path, and the handler below would add
    // it a second time.
    const std::string bytes = read_bytes(path);
    try {
        return json_from_text(bytes);
    } catch (const Error& e) {
        throw cv_core::fs::path_error(path, e.message());
    }
}

std::string read_file_arg(const std::filesystem::path& path) {
    std::string text = read_bytes(path);
    if (!cv_core::text::is_valid_utf8(text)) throw cv_core::fs::path_error(path, "stream did not contain valid UTF-8");
    return text;
}

std::map<std::string, std::string> parse_key_values(const std::vector<std::string>& items) {
    std::map<std::string, std::string> out;
    for (const std::string& item : items) {
        const std::size_t eq = item.find('=');
        // "=x" has an empty key and is refused like "x"; "a=" gives an empty value and "a=b=c"
        // gives "a" the value "b=c".
        if (eq == std::string::npos || eq == 0) throw UsageError("expected KEY=VALUE, got " + item);
        out[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return out;
}

json file_change(std::string path, std::optional<std::string> content) {
    json change = json::object();
    change["path"] = std::move(path);
    // Null means deletion, while an empty string means a file that is there but empty, so the two
    // must not be merged.
    change["content"] = content ? json(std::move(*content)) : json(nullptr);
    return change;
}

std::vector<json> overlay_file_entries(Overlay overlay) {
    std::vector<json> entries;
    entries.reserve(overlay.size());
    while (!overlay.empty()) {
        // A map's keys are const in place; only an extracted node lets the path be moved out.
        // Taking the first node each time keeps path order.
        auto node = overlay.extract(overlay.begin());
        entries.push_back(file_change(std::move(node.key()), std::move(node.mapped())));
    }
    return entries;
}

bool is_csv_path(const std::filesystem::path& path) {
    // "dir/hosts.csv/" names hosts.csv too.
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    // In "hosts.CSV" the last dot is at 5, so "CSV" is compared. A path such as "/" leaves the
    // name empty, with no dot to find.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    return equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "csv");
}

std::vector<json> keep_agents_of_kind(std::vector<json> agents, std::optional<AgentKind> kind) {
    if (!kind) return agents;
    std::erase_if(agents, [&](const json& agent) {
        const std::string* agent_kind = text_member(agent, "kind");
        // Once a kind is asked for, an agent without a "kind" text is dropped too.
        return !agent_kind || *agent_kind != word(*kind);
    });
    return agents;
}

std::optional<std::string> bundle_version_of_kind(const json& item, AgentKind kind) {
    const std::string* agent_kind = text_member(item, "agent_kind");
    const std::string* version = text_member(item, "version");
    // Bundle items carry their kind under "agent_kind", not "kind" as agents do. Another kind and
    // a missing version give the same empty result.
    if (!agent_kind || *agent_kind != word(kind) || !version) return std::nullopt;
    return *version;
}

bool matches_member(const json& item, std::string_view name) {
    for (std::string_view key : {"subject", "email", "display_name"}) {
        const std::string* text = text_member(item, key);
        // One of the three texts is enough, but it must match as a whole, not in part.
        if (text && equals_ignoring_ascii_case(*text, name)) return true;
    }
    return false;
}

}  // namespace va_deveziru::cmds
