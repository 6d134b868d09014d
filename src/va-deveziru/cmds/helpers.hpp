#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/diagnostic.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/values.hpp"

namespace cv_core::selector {
struct Selector;
}

// Small operations that many command handlers and the program start share:
// finding a host's one agent, waiting for a long server operation, reading
// arguments that need more than the parser, and one line per finding.
namespace va_deveziru::cmds {

struct CommandEnv;

// The one agent of `host` (of `kind` when given), from GET "/api/v1/hosts/{}".
// Throws "host {} has no agents" / "host {} has no {} agent", the usage error
// "host {} has several agents; give --kind", or "host {} has several {} agents";
// API errors as they come.
nlohmann::json resolve_agent(const CommandEnv& env, std::string_view host, std::optional<AgentKind> kind);

// Waits for the operation that the reply `started` (its body, which a
// reading took: a JSON object, or nothing) started, polling
// "/api/v1/operations/{id}" every `env.poll_interval` (through the API
// client's wait) and writing a progress line to standard error whenever its
// text changes; of each poll no more is read than that line and the state.
// Gives the final operation, state "succeeded" or "failed", as a reply
// reader does: built as `reads` says, its body, and with `held` in JSON mode
// its text. A failed operation is the caller's to judge, not an error here.
// Never reads `no_wait`. Throws "no operation id in {}" (an excerpt of the
// reply's compact text, "null" for nothing) when `started` has no text
// "id", and the error of a failed poll.
RecordAndText wait_operation(const CommandEnv& env, std::string started, const render::RecordReads& reads,
                             bool held = false);

// The progress line of a running operation: "{kind} {state}: {percent}%", or
// "{kind} {state}" without a numeric "progress"; kind "operation" when missing.
// Its texts each cut as `cv_core::text::excerpt` cuts.
std::string progress_line(const nlohmann::json& operation);

// What the error of a failed operation says, from the operation's reply
// `body`, for the line that reports it: the error's "detail" when that is a
// text, else the compact JSON text of "error" ("null" without one), cut as
// `cv_core::text::excerpt` cuts. The error is never built whole.
std::string operation_error(std::string_view body);

// A server's text headed for a line of the terminal: cut as
// `cv_core::text::excerpt` cuts, its control characters shown, not obeyed
// (`output::one_line`).
std::string line_text(std::string_view text);
// `line_text` of the cell of `record`'s member `name`.
std::string line_cell(const nlohmann::json& record, std::string_view name);

// A short-form selector typed on the command line; a fault is the usage
// error "invalid selector: {}". Callers send the text as typed, not this.
cv_core::selector::Selector parse_selector_arg(std::string_view text);

// One JSON value with nothing but white space around it, nested at most 128
// levels deep. Throws the reader's reason, which names line and column but
// quotes none of the text.
nlohmann::json json_from_text(std::string_view text);
// The whole file as one JSON document. Throws "{path}: {reason}" when it
// cannot be read or is not JSON (the reason as `json_from_text` gives it).
nlohmann::json read_json_file(const std::filesystem::path& path);
// The whole file as text. Throws "{path}: {reason}" when it cannot be read or
// is not valid UTF-8.
std::string read_file_arg(const std::filesystem::path& path);

// KEY=VALUE items (split at the first "="; the value may be empty) as a map;
// a later key wins. Throws the usage error "expected KEY=VALUE, got {}".
std::map<std::string, std::string> parse_key_values(const std::vector<std::string>& items);

// One changed file as preview and change-set requests send it:
// {"content": text or null for a deletion, "path": path}.
nlohmann::json file_change(std::string path, std::optional<std::string> content);
// A `file_change` per entry, in path order. Takes the overlay over so its
// texts move into the objects instead of being copied.
std::vector<nlohmann::json> overlay_file_entries(Overlay overlay);

// ---- Predicates over the items of replies ---------------------------------

// Whether the last component's extension is "csv" in any letter case
// ("hosts.CSV" yes; "csv", ".csv" and "hosts.csv.json" no).
bool is_csv_path(const std::filesystem::path& path);
// The agents whose "kind" text is `kind`'s word; all of them without a kind.
std::vector<nlohmann::json> keep_agents_of_kind(std::vector<nlohmann::json> agents, std::optional<AgentKind> kind);
// The "version" text of a catalog bundle item of `kind`.
std::optional<std::string> bundle_version_of_kind(const nlohmann::json& item, AgentKind kind);
// The member `name` of `value` when it is a text; nullptr otherwise.
const std::string* text_member(const nlohmann::json& value, std::string_view name);
// Whether the item's "subject", "email" or "display_name" is a text equal to
// `name`, ASCII letter case ignored.
bool matches_member(const nlohmann::json& item, std::string_view name);

}  // namespace va_deveziru::cmds
