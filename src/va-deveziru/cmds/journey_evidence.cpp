// `journey try` and `journey run-show`: single runs and the evidence they
// leave behind, stored as files when asked to.

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/importing.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/lists.hpp"

namespace va_deveziru::cmds::journey {

using nlohmann::json;
using cv_core::text::fill;
using output::ExitStatus;
using output::member;
using output::sanitize;
namespace fs = std::filesystem;

namespace {

using cv_core::fs::make_directories;
using cv_core::fs::path_text;
using cv_core::fs::replace_file;

// A text member shown in table mode, terminal-safe; nothing when it is no text.
std::optional<std::string> shown_text(const json& value, std::string_view key) {
    const std::string* text = text_member(value, key);
    if (!text) return std::nullopt;
    return sanitize(*text);
}

std::string run_path(std::string_view run) { return "/api/v1/journey-runs/" + api::encode_segment(run); }

// What a try answer's step line reads: members alone, so a step that is
// a list comes empty.
constexpr std::array<std::string_view, 4> try_step_members{"result", "name", "line", "error"};
const render::RecordReads try_step_reads{try_step_members, {.cells = 0, .parts = 0b1111, .within = {}}, false, true};

// Every trailing ".json" goes: snap-01.json gives snap-01.txt beside it.
std::string text_file_name(std::string_view name) {
    while (name.ends_with(".json")) name.remove_suffix(5);
    return std::string(name) + ".txt";
}

// The name an evidence part is stored under: the last component of its path.
// None for a part that names no file, or one that would replace the answer
// itself (its data then stays in result.json).
std::optional<std::string> part_name(const json& element) {
    const std::string* part = text_member(element, "part");
    std::optional<std::string> name = cv_spec::importing::file_name(part ? *part : "evidence");
    if (!name || name->empty() || *name == "result.json" || name->find('\0') != std::string::npos) return std::nullopt;
    return name;
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 1> evidence_at{"evidence"};
constexpr std::array<std::string_view, 1> steps_at{"steps"};

// What storing an evidence element reads of it: members alone.
constexpr std::array<std::string_view, 3> stored_members{"part", "data", "text"};
const render::RecordReads stored_reads{stored_members, {.cells = 0, .parts = 0b111, .within = {}}, false, true};

// What an element of the evidence loses in result.json once stored.
enum class Stored : std::uint8_t { nothing, data, data_and_text };

// The held text of an answer, written to `file` a mebibyte at a time.
void write_held(const fs::path& file, const HeldReply& text) {
    cv_core::fs::NewFile out(file);
    std::string buffer;
    const auto put = [&](std::string_view part) {
        buffer += part;
        if (buffer.size() < (std::size_t{1} << 20)) return;
        out.write(buffer);
        buffer.clear();
    };
    text.write(0, put);
    buffer += '\n';
    out.write(buffer);
    out.commit();
}

}  // namespace

std::vector<fs::path> write_try_output(const fs::path& dir, std::string& body) {
    make_directories(dir);
    std::vector<fs::path> written;
    std::vector<Stored> stored;
    const ReplyLists lists(body);
    lists.each(evidence_at, stored_reads, [&](const json& element) {
        Stored& taken = stored.emplace_back(Stored::nothing);
        if (!element.is_object()) return;
        const std::optional<std::string> name = part_name(element);
        if (!name) return;
        taken = Stored::data;
        const auto data = element.find("data");
        if (data == element.end() || !data->is_string()) return;
        const fs::path file = dir / *name;
        const std::optional<std::string> bytes = cv_core::digest::base64_decode(data->get_ref<const std::string&>());
        if (!bytes) throw cv_core::Error(fill("{}: data is not valid Base64", {path_text(file)}));
        replace_file(file, *bytes);
        written.push_back(file);
        taken = Stored::data_and_text;
        const auto text = element.find("text");
        if (text != element.end() && text->is_string()) {
            const fs::path text_file = dir / text_file_name(*name);
            replace_file(text_file, text->get_ref<const std::string&>());
            written.push_back(text_file);
        }
    });
    const fs::path result = dir / "result.json";
    const ElementEdits edits{"evidence", [&](std::size_t element, std::string_view name) {
                                 const Stored taken = element < stored.size() ? stored[element] : Stored::nothing;
                                 return (name == "data" && taken != Stored::nothing) ||
                                        (name == "text" && taken == Stored::data_and_text);
                             }};
    write_held(result, *hold_edited_in_place(body, {}, edits));
    written.insert(written.begin(), result);
    return written;
}

void print_try(output::TextOut& out, const json& reply, const render::RecordLists& lists) {
    out.add(fill("{}: {} in {} ms on {}\n",
                 {output::cell(reply, "journey"), output::cell(reply, "result"),
                  std::to_string(output::int64_of(member(reply, "duration_ms")).value_or(0)),
                  output::cell(member(reply, "runner"), "name")}));
    std::size_t number = 0;
    lists.each(steps_at, try_step_reads, [&](const json& step) {
        ++number;
        std::string line = number < 10 ? "  0" + std::to_string(number) : "  " + std::to_string(number);
        line += ' ' + shown_text(step, "result").value_or("-");
        line += ' ' + shown_text(step, "name").value_or("");
        if (const auto at = output::int64_of(member(step, "line"))) line += fill(" (line {})", {std::to_string(*at)});
        if (const auto error = shown_text(step, "error")) line += ": " + *error;
        out.add(line + "\n");
    });
    if (const auto message = shown_text(reply, "message")) out.add(*message + "\n");
    if (const auto text = shown_text(reply, "output"); text && !text->empty()) out.add("--- output\n" + *text + "\n");
}

namespace {

// What a try answer's text reads of it: its journey and result as cells,
// the runner's name, the rest as scalars at most; its steps are read from
// the reply element by element.
constexpr std::array<std::string_view, 6> try_members{"journey",     "result",  "runner",
                                                      "duration_ms", "message", "output"};
constexpr std::array<std::string_view, 1> runner_name{"name"};
const render::RecordReads try_reads{try_members, {.cells = 0b11, .parts = 0b111100, .within = runner_name}};

// 0 when the answer's "result" is the text "passed", else 3.
ExitStatus passed_answer(std::string_view body) {
    api::ListPageReader reader;
    std::optional<std::string_view> result;
    if (!reader.member_text(body, "result", result)) return passed_status(api::parse_body(body));
    return result && result->starts_with('"') && api::parse_body(*result) == "passed" ? 0 : 3;
}

}  // namespace

ExitStatus try_file(JourneyCommand::Try c, const CommandEnv& env) {
    const JourneyFile file = read_journey_file(env, c.file);
    json body{{"path", file.path}, {"content", file.text}};
    if (c.runner) body["runner"] = std::move(*c.runner);
    auto [reply, held, text] = read_reply_and_body(
        env.client(), api::Request(api::Method::Post, "/api/v1/tools/journeys/try").json(std::move(body)),
        api::Reads::Result, {}, try_reads);
    // Nothing: as null.
    if (reply.is_null()) text = "null";
    std::vector<fs::path> written;
    if (c.out) written = write_try_output(env.cwd / *c.out, text);
    const ExitStatus status = passed_answer(text);

    const output::Streams s = env.streams();
    if (s.json) {
        json files = json::array();
        for (const fs::path& path : written) files.push_back(path_text(path));
        const MemberEdit added{"files", &files};
        print_edited_json(env, std::move(text), {&added, 1}, {"evidence", [](std::size_t, std::string_view name) {
                                                                  return name == "data" || name == "text";
                                                              }});
    } else {
        output::TextOut out(s);
        print_try(out, reply, ReplyLists(text));
        out.finish();
        for (const fs::path& path : written) output::writeln_out(s, sanitize("wrote " + path_text(path)));
    }
    return status;
}

// ---- run-show -----------------------------------------------------------------

namespace {

std::string_view extension_of(const json& element) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> extensions{{
        {"application/json", "json"},
        {"image/jpeg", "jpg"},
        {"text/plain", "txt"},
        {"image/png", "png"},
        {"text/html", "html"},
    }};
    if (const std::string* type = text_member(element, "media_type")) {
        for (const auto& [media_type, extension] : extensions)
            if (*type == media_type) return extension;
    }
    return "bin";
}

// The server's kind as one file-name component: nothing in it can reach
// outside the evidence directory.
std::string kind_component(const json& element) {
    const std::string* kind = text_member(element, "kind");
    std::string name = kind ? *kind : "evidence";
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") return "evidence";
    return name;
}

std::int64_t idx_of(const json& element) { return output::int64_of(member(element, "idx")).value_or(0); }

}  // namespace

std::string evidence_file_name(const json& element) {
    return fill("{}-{}.{}", {std::to_string(idx_of(element)), kind_component(element), extension_of(element)});
}

namespace {

constexpr std::array<std::string_view, 3> evidence_members{"idx", "kind", "media_type"};
// What a file name reads of an evidence element: members alone.
const render::RecordReads evidence_reads{evidence_members, {.cells = 0, .parts = 0b111, .within = {}}, false, true};
constexpr std::array<std::string_view, 6> step_members{"result", "outcome", "name", "duration_ms", "error", "message"};
// What a step's line reads: members alone.
const render::RecordReads step_reads{step_members, {.cells = 0, .parts = 0b111111, .within = {}}, false, true};

// What the table of a run reads: of the message and the duration no more
// than a scalar, the rest as cells; its steps and evidence are read
// element by element from the reply.
constexpr std::array<std::string_view, 8> run_members{"result",   "id",         "journey", "runner",
                                                      "revision", "started_at", "message", "duration_ms"};
const render::RecordReads run_reads{run_members, {.cells = 0b111111, .parts = 0b11000000, .within = {}}};

// A step's line.
std::string step_line(const json& step) {
    std::string line = "  " + shown_text(step, "result").value_or(shown_text(step, "outcome").value_or("-"));
    line += ' ' + shown_text(step, "name").value_or("");
    if (const auto ms = output::int64_of(member(step, "duration_ms"))) line += fill(" ({} ms)", {std::to_string(*ms)});
    if (const auto error = shown_text(step, "error"))
        line += ": " + *error;
    else if (const auto message = shown_text(step, "message"))
        line += ": " + *message;
    return line + "\n";
}

// The table-mode text of a kept run: its block, its steps and its
// evidence, those read from `lists`.
void show_run(const output::Streams& s, const json& run, const render::RecordLists& lists) {
    std::string result = output::cell(run, "result");
    if (const auto message = shown_text(run, "message")) result += ": " + *message;
    const auto duration = output::int64_of(member(run, "duration_ms"));
    output::TextOut out(s);
    out.add(output::kv_block({
        {"run", output::cell(run, "id")},
        {"journey", output::cell(run, "journey")},
        {"runner", output::cell(run, "runner")},
        {"result", std::move(result)},
        {"revision", output::cell(run, "revision")},
        {"started", output::time_cell(run, "started_at")},
        {"duration", duration ? std::to_string(*duration) + " ms" : "-"},
    }));
    output::Section steps(out, "\nsteps:\n");
    lists.each(steps_at, step_reads, [&](const json& step) { steps.add(step_line(step)); });
    static constexpr std::array<output::Column, 5> columns{{
        {"IDX", "idx"},
        {"STEP", "step"},
        {"KIND", "kind"},
        {"TYPE", "media_type"},
        {"SIZE", "size"},
    }};
    render::PagedList evidence(s, columns);
    evidence.add_elements(lists, evidence_at);
    if (evidence.has_rows()) out.add("\nevidence:\n");
    out.finish();
    if (evidence.has_rows()) evidence.finish(render::Pages::one, "  ");
}

// Stores each evidence element of the run at `run` in `dir` (made with its
// parents), as `evidence_file_name` names it; gives the paths written.
std::vector<fs::path> store_evidence(const CommandEnv& env, std::string_view run, const fs::path& dir,
                                     const render::RecordLists& lists) {
    make_directories(dir);
    std::vector<fs::path> written;
    lists.each(evidence_at, evidence_reads, [&](const json& element) {
        const std::string bytes =
            api::get_bytes(env.client(), run_path(run) + "/evidence/" + std::to_string(idx_of(element)));
        const fs::path file = dir / evidence_file_name(element);
        replace_file(file, bytes);
        written.push_back(file);
    });
    return written;
}

}  // namespace

ExitStatus run_show(JourneyCommand::RunShow c, const CommandEnv& env) {
    const output::Streams s = env.streams();
    if (!s.json) {
        const auto [run, body] = read_record_and_body(env.client(), run_path(c.run), {}, run_reads);
        const ReplyLists lists(body);
        std::vector<fs::path> written;
        if (c.evidence) written = store_evidence(env, c.run, env.cwd / *c.evidence, lists);
        show_run(s, run, lists);
        for (const fs::path& path : written) output::writeln_out(s, sanitize("wrote " + path_text(path)));
        return 0;
    }
    if (!c.evidence) return print_record_json(env, run_path(c.run));
    // The run as it came, with the files written added.
    auto [run, body] = read_record_and_body(env.client(), run_path(c.run), {}, no_members);
    json files = json::array();
    for (const fs::path& path : store_evidence(env, c.run, env.cwd / *c.evidence, ReplyLists(body)))
        files.push_back(path_text(path));
    const MemberEdit added{"evidence_files", &files};
    return print_edited_json(env, std::move(body), {&added, 1});
}

}  // namespace va_deveziru::cmds::journey
