#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/output/output.hpp"

// What `journey explore` is made of (its entry, `journey::explore`, is
// declared with the other journey handlers): picking the session to act on, and
// showing a session answer, its screenshot saved as a file when asked for.
// Texts of the page are shown terminal-safe in table mode; JSON output and
// the screenshot file keep what the server sent.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace journey {

// `--viewport` WIDTHxHEIGHT (the first "x" or "X" splits it) as the object
// {"width", "height"}. Each side is an optional "+" and decimal digits only,
// at most 4294967295. Throws the usage error "--viewport {text}: expected
// WIDTHxHEIGHT".
nlohmann::json parse_viewport(std::string_view text);

// The session to act on: `session` when given (nothing is sent), else the
// caller's one open session from GET "/api/v1/explore-sessions" (its "id",
// or "" when that is no text). Throws the usage errors "no open exploration
// session: journey explore start URL" and "{n} open exploration sessions:
// pass --session (journey explore list)".
std::string pick_session(const std::optional<std::string>& session, const CommandEnv& env);

// Takes the "screenshot" out of an answer object, always, and when it is a
// text and `file` is given, writes its Base64-decoded bytes to `file` joined
// to the working directory (missing parent directories created, an existing
// file replaced). Gives the path written. Throws "{path}: {reason}" when the
// directories or the file cannot be made and when the screenshot is not
// strict Base64; nothing is written then.
std::optional<std::filesystem::path> save_screenshot(const CommandEnv& env, nlohmann::json& answer,
                                                     const std::optional<std::filesystem::path>& file);

// The table-mode text of a session answer: the session line, the result
// line, the page or window line, the output and the snapshot, which always
// follows its heading and gets no line end added.
void write_session(output::TextOut& out, const nlohmann::json& answer);

// Sends `request`, reads its answer (a mutation's result), saves the
// screenshot, then prints the answer: in JSON mode from its text, without
// "screenshot" and with "screenshot_file" naming the file written; in table
// mode `write_session` and "wrote {path}". Nothing is printed when saving
// fails. Exit status 0 when the answer's "result" is "passed", else 3.
output::ExitStatus show_session_result(api::Request request, const std::optional<std::filesystem::path>& file,
                                       const CommandEnv& env);

}  // namespace journey

}  // namespace va_deveziru::cmds
