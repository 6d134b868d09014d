#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/objects_secrets.hpp"
#include "va-deveziru/args/journey.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Handlers of `journey`: the journey list and detail, runs started now and
// kept runs with their evidence, a Journey file tried once on an exploration
// runner, exploration sessions, and Chrome Recorder imports. Texts from the
// server are shown terminal-safe in table mode; JSON output and the files
// written keep them as they came.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace journey {

// A Journey file read and checked for sending.
struct JourneyFile {
    std::string path;  // its spec path, '/'-separated
    std::string text;  // as read, not its canonical form
    cv_spec::objects::Journey journey;
};

// The `journey` subcommands. Exit status 3 when a run or try did not pass,
// 0 otherwise; errors are thrown.
output::ExitStatus list(JourneyCommand::List args, const CommandEnv& env);
output::ExitStatus show(JourneyCommand::Show args, const CommandEnv& env);
output::ExitStatus run_now(JourneyCommand::Run args, const CommandEnv& env);
output::ExitStatus runs(JourneyCommand::Runs args, const CommandEnv& env);
output::ExitStatus import_chrome(JourneyCommand::ImportChrome args, const CommandEnv& env);

// `journey try`: checks the Journey file, sends it to be run once, stores
// the answer when asked to and prints it. Exit status as `passed_status`.
output::ExitStatus try_file(JourneyCommand::Try command, const CommandEnv& env);

// `journey run-show`: one kept run, its evidence downloaded when asked to.
// Exit status 0, whatever the run's result.
output::ExitStatus run_show(JourneyCommand::RunShow command, const CommandEnv& env);

// Runs one `journey explore` subcommand.
output::ExitStatus explore_start(ExploreCommand::Start args, const CommandEnv& env);
output::ExitStatus explore_do(ExploreCommand::Do args, const CommandEnv& env);
output::ExitStatus explore_snapshot(ExploreCommand::Snapshot args, const CommandEnv& env);
output::ExitStatus explore_stop(ExploreCommand::Stop args, const CommandEnv& env);
output::ExitStatus explore_list(ExploreCommand::List, const CommandEnv& env);
output::ExitStatus explore_runners(ExploreCommand::Runners, const CommandEnv& env);
output::ExitStatus explore_pair(ExploreCommand::Pair, const CommandEnv& env);

// Reads FILE (joined to the working directory) and checks it under its spec
// path: inside a working copy the path from its root, otherwise
// "journeys/{last component of FILE}". Throws "{path}: {reason}" when the
// file cannot be read, "{FILE}: {messages}" (joined with "; ") when the check
// refuses it, and the usage error "{FILE} is a {kind}, not a Journey".
JourneyFile read_journey_file(const CommandEnv& env, const std::filesystem::path& file);

// 0 when the reply's "result" is the text "passed", else 3.
output::ExitStatus passed_status(const nlohmann::json& reply);

// Stores a try answer, the JSON text `body`, in `dir` (made with its
// parents): each evidence element's Base64 "data" as the file named by the
// last component of its "part", its "text" beside it as "{name without
// trailing .json}.txt", then the answer without what was written as
// "result.json", written from its text; `body` is left as a text of that
// answer. Elements without a usable name keep their data in result.json.
// Gives the written paths, result.json first. Throws "{path}: {reason}" for
// a failed write and for data that is not Base64.
std::vector<std::filesystem::path> write_try_output(const std::filesystem::path& dir, std::string& body);

// Writes the table-mode text of a try answer: the summary line, a line per
// step (its steps read from `lists` one by one), the message and the output.
void print_try(output::TextOut& out, const nlohmann::json& reply, const render::RecordLists& lists);

// The file name of a run's evidence element: "{idx}-{kind}.{extension}",
// the kind made one safe file-name component.
std::string evidence_file_name(const nlohmann::json& element);

}  // namespace journey

}  // namespace va_deveziru::cmds
