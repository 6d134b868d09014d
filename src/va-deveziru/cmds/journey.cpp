/*
 * Runs the `journey` subcommands that list, show and start journeys, turns a browser recording
 * into a Journey spec file, and reads such files for sending. The server commands build a path
 * from the encoded name and hand it to the shared readers and printers; a started run also turns
 * its results into the exit status. The import does its parsing and checking in memory first and
 * writes the spec last. `read_journey_file` goes the other way: it finds the spec path of a local
 * file, checks the text under it and gives back both with the parsed Journey.
 */
#include "va-deveziru/cmds/journey.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"
#include "cv-spec/importing.hpp"
#include "di-rivuvid/import.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/views/journey.hpp"

namespace va_deveziru::cmds::journey {

using nlohmann::json;
using cv_core::text::fill;
using output::ExitStatus;
using J = JourneyCommand;
namespace fs = std::filesystem;
namespace importing = cv_spec::importing;
namespace chrome = di_rivuvid::import;

namespace {

// The name is encoded by itself, before callers append a suffix such as "/runs".
std::string journey_path(std::string_view name) { return "/api/v1/journeys/" + api::encode_segment(name); }

}  // namespace

ExitStatus list(J::List c, const CommandEnv& env) {
    const std::string path = api::with_query("/api/v1/journeys", {{"status", std::move(c.status)}});
    return print_pages(render::journeys_list(env.streams()), env, path);
}

ExitStatus show(J::Show c, const CommandEnv& env) {
    return print_record(env, journey_path(c.name), "name", render::journey_view);
}

// 0 only when every runner passed: the reply's "items" is a list, each of
// whose elements has the "result" "passed" (so an empty list passes).
namespace {

ExitStatus all_passed(const render::RecordLists& reply) {
    static constexpr std::array<std::string_view, 1> results{"items"};
    bool list = false;
    // The JSON text of a list starts with "[". Without this test a reply with no elements to visit
    // would pass, whether its "items" is an empty list or no list at all.
    reply.value_text(results, [&](std::string_view text) { list = text.starts_with('['); });
    if (!list) return 3;
    // Of each result its "result", no more than a scalar.
    static constexpr std::array<std::string_view, 1> result{"result"};
    static const render::RecordReads reads{result, {.cells = 0, .parts = 1, .within = {}}, false, true};
    ExitStatus status = 0;
    reply.each(results, reads, [&](const json& item) {
        const std::string* text = text_member(item, "result");
        // Nothing sets the status back to 0, so passed, failed, passed gives 3. A result that is
        // missing or no text counts as not passed.
        if (!text || *text != "passed") status = 3;
    });
    return status;
}

}  // namespace

ExitStatus run_now(J::Run c, const CommandEnv& env) {
    json body = json::object();
    if (c.runner) body["runner"] = std::move(*c.runner);
    RecordAndText read = read_reply_and_body(
        env.client(), api::Request(api::Method::Post, journey_path(c.name) + "/runs").json(body), api::Reads::Result,
        {}, no_members);
    // The results read from the text one by one, never built whole.
    ExitStatus status = 3;
    {
        // The lists are read from the body's text when the reply is an object, and from the built
        // record otherwise. The enclosing block ends these readers before `read.body` is released
        // below.
        const std::optional<ReplyLists> text =
            read.record.is_object() ? std::optional<ReplyLists>(std::in_place, read.body) : std::nullopt;
        const render::ValueLists value(read.record);
        // The cast gives both branches one type, so the reference binds to whichever reader
        // applies without a copy.
        const render::RecordLists& lists = text ? static_cast<const render::RecordLists&>(*text) : value;
        // The results are gone through here for the status and again for the table, so the exit
        // status is the same in both output modes.
        status = all_passed(lists);
        if (!env.json) {
            render::journey_results_table(env.streams(), lists);
            return status;
        }
    }
    // The held text stands for the body, which goes before it is written.
    const std::unique_ptr<HeldReply> held = hold_body(read.body);
    // Swapping with an empty string gives up the buffer, which `clear` would keep; `held` must
    // exist by then.
    std::string().swap(read.body);
    print_held_json(env, *held);
    return status;
}

ExitStatus runs(J::Runs c, const CommandEnv& env) {
    return print_pages(render::journey_runs_list(env.streams(), c.all), env, journey_path(c.name) + "/runs");
}

// ---- import-chrome ------------------------------------------------------------

constexpr std::string_view owner_placeholder = "unowned";

// Tells where a value was typed and how long it is, but not the value itself, so the output does
// not repeat what was typed.
json typed_values_json(const std::vector<chrome::TypedValue>& values) {
    json list = json::array();
    for (const chrome::TypedValue& v : values)
        list.push_back(json{{"length", v.length}, {"line", v.line}, {"selector", v.selector}});
    return list;
}

ExitStatus import_chrome(J::ImportChrome c, const CommandEnv& env) {
    const fs::path export_path = env.cwd / c.file;
    const json recording = read_json_file(export_path);

    chrome::ChromeImportOptions options;
    options.name = c.name;
    // The placeholder keeps the owner filled in; the first note below then asks for the real team.
    options.owner = c.owner ? *c.owner : std::string(owner_placeholder);
    options.interval = c.interval;
    if (c.selector) options.selector = cv_core::selector::to_json(parse_selector_arg(*c.selector));
    const chrome::ImportedJourney imported = chrome::import_chrome(options, recording);

    // One list serves both modes: the owner note first, then the importer's warnings, then a note
    // for each typed value. JSON output gives it as "warnings".
    std::vector<std::string> notes;
    if (!c.owner) notes.push_back(fill("metadata.owner is {}: set the owning team", {owner_placeholder}));
    notes.insert(notes.end(), imported.warnings.begin(), imported.warnings.end());
    for (const chrome::TypedValue& v : imported.typed_values) {
        notes.push_back(fill("line {}: typed value ({} characters) for {} is a literal in the spec",
                             {std::to_string(v.line), std::to_string(v.length), v.selector}));
    }

    const std::optional<WorkCopy> wc = workcopy::find(env.cwd);
    // Outside a working copy the file lands under the current directory.
    const fs::path root = wc ? wc->root : env.cwd;
    // Comes before the two steps that touch the disk; keep that order, so that an error thrown
    // here leaves the files as they were.
    cv_spec::importing::check_text(imported.file, imported.text);
    if (cv_spec::file::is_spec_path(imported.file)) workcopy::remove_temporaries(root, {imported.file});
    workcopy::write_file(root, imported.file, imported.text);
    // A native path may hold bytes that are not UTF-8, which JSON text cannot carry.
    const std::string target = cv_core::text::lossy_utf8((root / imported.file).native());

    const output::Streams s = env.streams();
    if (s.json) {
        output::print_json(s, json{{"path", imported.file},
                                   {"file", target},
                                   {"warnings", notes},
                                   {"dropped_passwords", imported.dropped_passwords},
                                   {"typed_values", typed_values_json(imported.typed_values)}});
        // Warnings and dropped passwords do not change the exit status, here or in table mode.
        return 0;
    }
    // Selectors and titles come from the recording: they must not drive the terminal.
    output::writeln_out(s, output::sanitize("wrote " + target));
    if (imported.dropped_passwords != 0) {
        output::writeln_out(s, fill("dropped {} password value(s): use secret references",
                                    {std::to_string(imported.dropped_passwords)}));
    }
    for (const std::string& note : notes) output::writeln_out(s, output::sanitize("warning: " + note));
    return 0;
}

namespace {

// The spec path a Journey file is checked and sent under.
std::string spec_path_of(const CommandEnv& env, const fs::path& file, const fs::path& joined) {
    if (const std::optional<WorkCopy> wc = workcopy::find(env.cwd)) {
        // Lexically, piece by piece: a "." or ".." stays, for the check to refuse.
        auto root = wc->root.begin();
        auto piece = joined.begin();
        // Compares whole components, so "/w/copy2" is not taken to be inside "/w/copy".
        for (; root != wc->root.end() && piece != joined.end() && *root == *piece; ++root, ++piece) {}
        // A root given with a trailing "/" ends in an empty piece, which matches nothing.
        if (root != wc->root.end() && root->empty() && std::next(root) == wc->root.end()) ++root;
        // The whole root matched, and what is left is the spec path: root "/w/copy" and file
        // "/w/copy/journeys/a.yaml" leave "journeys/a.yaml".
        if (root == wc->root.end()) {
            std::string path;
            for (; piece != joined.end(); ++piece) {
                if (!path.empty()) path += '/';
                path += importing::path_text(*piece);
            }
            return path;
        }
    }
    // No working copy, or a file outside it: "../x/login.yaml" becomes "journeys/login.yaml". A
    // file argument with no last component gives just "journeys/".
    return "journeys/" + importing::file_name(importing::path_text(file)).value_or("");
}

}  // namespace

ExitStatus passed_status(const json& reply) {
    const std::string* result = text_member(reply, "result");
    // A reply without a "result" text counts as not passed.
    return result && *result == "passed" ? 0 : 3;
}

JourneyFile read_journey_file(const CommandEnv& env, const fs::path& file) {
    // An absolute `file` replaces the working directory here. A failed read names this joined
    // path, while the errors further down name the file as typed.
    const fs::path joined = env.cwd / file;
    std::string text = read_file_arg(joined);
    std::string path = spec_path_of(env, file, joined);
    auto checked = cv_spec::file::check_file(path, text);
    const std::string given = importing::path_text(file);
    if (!checked.ok()) {
        std::string messages;
        // All findings go into one message, so the user sees them together.
        for (const cv_spec::Diagnostic& d : checked.diagnostics) {
            if (!messages.empty()) messages += "; ";
            messages += d.message;
        }
        throw cv_core::Error(fill("{}: {}", {given, messages}));
    }
    cv_spec::objects::SpecObject& object = checked.value->object;
    // Must come before the `std::get` below, which throws `std::bad_variant_access` when the body
    // holds another kind.
    if (object.kind != cv_core::SpecKind::Journey)
        throw cv_core::UsageError(fill("{} is a {}, not a Journey", {given, object.kind.fmt()}));
    // `object` refers into `checked`, so the Journey is moved out of it, and `checked` is not used
    // after this.
    return {std::move(path), std::move(text), std::get<cv_spec::objects::Journey>(std::move(object.body))};
}

}  // namespace va_deveziru::cmds::journey
