/*
 * Carries out the commands on a spec working copy: pull, status, diff, log, restore and rebase,
 * plus printing the server's rules. Pull and rebase collect everything they will write first, then
 * hand it to a recorded run, and both print through print_outcome, so a resumed run is reported
 * like a fresh one. Both call resume before their own checks and requests. They look the working
 * copy up with workcopy::find, because workcopy::open refuses while a stopped run waits. Restore
 * keeps no such record and writes path by path.
 */
#include "va-deveziru/cmds/workcopy_commands.hpp"

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/archive.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/cmds/workcopy_diff.hpp"
#include "va-deveziru/cmds/workcopy_pending.hpp"
#include "va-deveziru/cmds/workcopy_rebase.hpp"
#include "va-deveziru/views/workcopy.hpp"

namespace va_deveziru::cmds {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;
using output::ExitStatus;

namespace {

using cv_core::fs::path_text;

// Takes the JSON value itself, so callers need not pick an integer type for a number from a
// recorded result.
std::string number_text(const json& value) { return output::json_text(value); }

// Whether `path` lies below `dir`, piece by piece (both normalised).
bool is_below(const fs::path& path, const fs::path& dir) {
    // Walks both paths in step. With dir "/a/wc", the path "/a/wc/layers" matches "/", "a" and
    // "wc" and has "layers" left, so it is below; "/a/wcx" fails at its last piece, which a plain
    // text prefix test would have accepted.
    auto p = path.begin();
    for (const fs::path& piece : dir) {
        // A path ending in a separator has an empty last piece, which must not need a match on the
        // other side.
        if (piece.empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != piece) return false;
        ++p;
    }
    // A piece left over means that `path` goes further than `dir`. For "/a/wc" against itself
    // nothing is left, so the answer is false.
    return p != path.end();
}

// What a finished checkout or rebase prints, from its recorded result.
ExitStatus print_outcome(const CommandEnv& env, const workcopy::PendingOutcome& outcome) {
    const output::Streams s = env.streams();
    const json& result = outcome.result;
    // The JSON form is the recorded result unchanged, so its keys are settled where the run was
    // recorded.
    if (s.json) {
        output::print_json(s, result);
        return outcome.exit_status;
    }
    // The command decides which keys are read below. `result` is const, and operator[] on a const
    // json object has undefined behaviour for a missing key, so these names must stay in step with
    // the recorded results: "dir", "files" and "revision" for a pull; "from", "revision",
    // "changed" and "conflicts" for a rebase.
    if (outcome.command == "spec pull") {
        output::writeln_out(s, fill("r{}: {} files in {}", {number_text(result["revision"]), number_text(result["files"]),
                                                            result["dir"].get<std::string>()}));
    } else {
        output::write_out(s, output::kv_block({
                                 {"rebased", fill("r{} \u2192 r{}", {number_text(result["from"]),
                                                                     number_text(result["revision"])})},
                                 {"files updated", std::to_string(result["changed"].size())},
                             }));
        for (const json& path : result["conflicts"]) output::writeln_out(s, "conflict: " + path.get<std::string>());
    }
    for (const std::string& path : outcome.kept) {
        output::writeln_out(s, fill("kept: {} (changed meanwhile; not overwritten)", {path}));
    }
    // The status comes from the record, so a rebase with conflicts that was stopped and then
    // resumed still ends with 3.
    return outcome.exit_status;
}

// Finishes a stopped run of `command` at `root`; refuses one of another command.
std::optional<ExitStatus> resume(const CommandEnv& env, const fs::path& root, std::string_view command) {
    // An empty return means that nothing waits and the caller goes on with its own work. A status
    // means that the stopped run is now finished and printed, and the caller must return it at
    // once.
    const std::optional<std::string> waiting = workcopy::pending_command(root);
    if (!waiting) return std::nullopt;
    // After a stopped rebase, `spec pull` ends here with "an interrupted rebase is not finished;
    // run `corvcli rebase` again".
    if (*waiting != command) {
        throw UsageError(fill("an interrupted {} is not finished; run `corvcli {}` again", {*waiting, *waiting}));
    }
    const std::optional<workcopy::PendingOutcome> outcome = workcopy::finish_pending(root);
    return print_outcome(env, *outcome);
}

// Of a change set, its state as a scalar at most.
constexpr std::array<std::string_view, 1> state_member{"state"};
// Shared by the two checks below, which look at no other member of the reply.
const render::RecordReads change_set_state_reads{state_member, {.cells = 0, .parts = 1, .within = {}}};

// Whether the change set is still one to keep: the server knows it and has
// not merged or closed it.
bool change_set_open(const CommandEnv& env, const ChangeSetRef& change_set) {
    const std::optional<json> reply = read_record_opt(
        env.client(), "/api/v1/change-sets/" + api::encode_segment(change_set.id), {}, change_set_state_reads);
    // A change set the server does not know counts as not open, so a pull forgets it.
    if (!reply) return false;
    const json& state = output::member(*reply, "state");
    // A state that is not a string counts as open.
    return !(state.is_string() && (state == "merged" || state == "closed"));
}

// Whether the server reports the change set merged or closed; one it no
// longer knows stays recorded.
bool change_set_done(const CommandEnv& env, const ChangeSetRef& change_set) {
    // Not the negation of change_set_open: for a change set the server does not know both answer
    // false, so a pull drops it while a rebase keeps it.
    const std::optional<json> reply = read_record_opt(
        env.client(), "/api/v1/change-sets/" + api::encode_segment(change_set.id), {}, change_set_state_reads);
    if (!reply) return false;
    const json& state = output::member(*reply, "state");
    return state.is_string() && (state == "merged" || state == "closed");
}

}  // namespace

ExitStatus spec_pull(PullArgs args, const CommandEnv& env) {
    // An absolute `dir` replaces the current directory here, as operator/ does for absolute paths;
    // a relative one is appended to it.
    const fs::path target = env.cwd / args.dir.value_or(".");
    const std::string shown = path_text(target);
    // Has to come before the checks below: a checkout stopped halfway leaves new files beside the
    // old base, and these would be counted as local changes.
    if (std::optional<ExitStatus> done = resume(env, target, "spec pull")) return *done;

    std::optional<WorkCopy> here;
    if (std::optional<WorkCopy> found = workcopy::find(target)) {
        // Without a `dir` the target ends in "/.", and normalising drops that piece, so that the
        // same directory compares equal however it was written.
        const fs::path root = normalize_path(found->root), inner = normalize_path(target);
        if (root == inner) {
            // Base files that were deleted count too, since the overlay has an entry for each.
            const std::size_t changed = workcopy::overlay(*found).size();
            if (changed > 0) {
                throw UsageError(fill("the working copy has {} changed file(s); submit them, or use `corvcli rebase`",
                                      {std::to_string(changed)}));
            }
            // Set only when the target itself is the working copy; the choice of change set
            // further down depends on it.
            here = std::move(found);
        } else if (is_below(inner, root)) {
            // The search climbs through the parents, so it also hits a working copy above the
            // target. Going on would nest one working copy in another.
            throw UsageError(fill("{} is inside the working copy {}", {shown, path_text(found->root)}));
        }
    }
    // A target that is not yet a working copy may hold other files, but no spec files, because the
    // checkout would write over those of the same path.
    if (!here) {
        std::error_code ec;
        // False for a target that does not exist, which therefore passes without a listing.
        if (fs::is_directory(target, ec)) {
            // Opened with an error code so that an unreadable directory is reported with its path.
            // An empty directory gives the end iterator, which spares the tree walk below.
            fs::directory_iterator it(target, ec);
            if (ec) {
                Error error = cv_core::os_error(ec);
                error.add_context(fill("reading {}", {shown}));
                throw error;
            }
            if (it != fs::directory_iterator() && !workcopy::read_tree(target).empty()) {
                throw UsageError(fill("{} already contains spec files", {shown}));
            }
        }
    }

    // The revision is fetched whole before run_checkout is called, so a failed request leaves the
    // directory as it was.
    const std::int64_t revision = args.revision ? *args.revision : workcopy::latest_revision(env.client());
    FileMap files = workcopy::fetch_revision(env.client(), revision);
    std::optional<ChangeSetRef> change_set;
    // The tests run from cheap to costly: the server is asked only when the same revision is
    // pulled again and a change set is recorded. With a base of r7, pulling r7 can keep the change
    // set and pulling r8 drops it.
    if (here && here->base.revision == revision && here->base.change_set &&
        change_set_open(env, *here->base.change_set)) {
        change_set = here->base.change_set;
    }
    return print_outcome(env, workcopy::run_checkout(target, std::move(files), revision, std::move(change_set)));
}

ExitStatus spec_rules(SpecCommand::Rules, const CommandEnv& env) {
    const api::Response reply = api::send_checked(env.client(), api::Request(api::Method::Get, "/api/v1/spec/rules"));
    // Checked before the write, so a reply that is not UTF-8 prints nothing.
    if (!cv_core::text::is_valid_utf8(reply.body)) throw Error("stream did not contain valid UTF-8");
    output::write_out(env.streams(), reply.body);
    return 0;
}

ExitStatus status(const CommandEnv& env) {
    const WorkCopy wc = workcopy::open(env.cwd);
    const workcopy::TreeChanges tree = workcopy::tree_changes(wc);
    const Overlay& changes = tree.overlay;
    // An entry without text is a base file that is gone, so the `added` set matters only for
    // entries that have text.
    auto change_kind = [&](const std::string& path, const std::optional<std::string>& content) -> std::string_view {
        if (!content) return "deleted";
        return tree.added.contains(path) ? "added" : "modified";
    };
    const output::Streams s = env.streams();
    if (s.json) {
        json files = json::array();
        for (const auto& [path, content] : changes) {
            files.push_back({{"path", path}, {"change", change_kind(path, content)}});
        }
        // Without a change set the key is still present, with the value null.
        output::print_json(s, {{"root", path_text(wc.root)},
                               {"base_revision", wc.base.revision},
                               {"change_set", wc.base.change_set ? workcopy::to_json(*wc.base.change_set) : json()},
                               {"files", std::move(files)}});
        return 0;
    }
    std::string head = fill("base r{}", {std::to_string(wc.base.revision)});
    if (const auto& change_set = wc.base.change_set) {
        head += fill(", change set CS-{}", {std::to_string(change_set->number)});
        // This state was read from base.json and no request refreshes it, hence "when last
        // submitted".
        if (change_set->state) head += fill(" ({} when last submitted)", {output::sanitize(*change_set->state)});
    }
    output::writeln_out(s, head);
    if (changes.empty()) output::writeln_out(s, "no changes");
    for (const auto& [path, content] : changes) {
        const std::string_view kind = change_kind(path, content);
        std::string note;
        // Only files that fail their check have an entry, so the others get no note. A failing
        // file shows as "M layers/a.toml  (2 syntax error(s))".
        if (const auto failed = tree.findings.find(path); failed != tree.findings.end()) {
            note = fill("  ({} syntax error(s))", {std::to_string(failed->second)});
        }
        const char letter = kind == "deleted" ? 'D' : kind == "added" ? 'A' : 'M';
        output::writeln_out(s, fill("{} {}{}", {std::string(1, letter), output::sanitize(path), note}));
    }
    return 0;
}

ExitStatus diff(DiffArgs args, const CommandEnv& env) {
    const WorkCopy wc = workcopy::open(env.cwd);
    std::set<std::string> selected;
    // The arguments are resolved before any output, so one outside the working copy fails the
    // command with nothing printed. One that names the root becomes "" and selects every path, as
    // giving no argument does.
    for (const std::string& arg : args.paths) selected.insert(workcopy::relative_path(wc, env.cwd, arg));
    const FileMap base = workcopy::read_base(wc);
    Overlay kept;
    // The returned overlay lives until the loop ends, so the selected texts can be moved out of it
    // instead of copied.
    for (auto& [path, content] : workcopy::diff_working(base, wc.root)) {
        if (path_selected(path, selected)) kept.emplace(path, std::move(content));
    }
    // A missing side is diffed as empty text: the old side of an added file, the new side of a
    // deleted one.
    const auto unified = [&](const std::string& path, const std::optional<std::string>& content) {
        const auto old = base.find(path);
        return workcopy::unified_diff(path, old == base.end() ? std::string_view() : std::string_view(old->second),
                                      content ? std::string_view(*content) : std::string_view());
    };
    const output::Streams s = env.streams();
    // Tested before `--stat`, so the JSON form carries the full diffs even when both are asked
    // for.
    if (s.json) {
        json files = json::array();
        for (const auto& [path, content] : kept) {
            files.push_back({{"path", path},
                             {"change", workcopy::change_kind(base, path, content)},
                             {"unified", unified(path, content)}});
        }
        output::print_json(s, {{"from", wc.base.revision}, {"files", std::move(files)}});
    } else if (args.stat) {
        output::write_out(s, workcopy::diff_stat(base, kept));
    } else {
        for (const auto& [path, content] : kept) output::write_out(s, unified(path, content));
    }
    return 0;
}

ExitStatus log(LogArgs args, const CommandEnv& env) {
    // Outside a working copy a path goes to the server as typed.
    const std::optional<WorkCopy> wc = workcopy::find(env.cwd);
    std::optional<std::string> file;
    // In the directory "layers" of a working copy, "a.toml" becomes "layers/a.toml". The lookup
    // uses find and not open, so the log also works outside a working copy and while a stopped run
    // waits.
    if (args.path) file = wc ? workcopy::relative_path(*wc, env.cwd, *args.path) : *args.path;
    const std::string limit = std::to_string(args.limit);
    const std::string path = file ? api::with_query("/api/v1/spec/history", {{"path", file}, {"limit", limit}})
                                  : api::with_query("/api/v1/spec/revisions", {{"limit", limit}});
    return print_reply(render::revision_log_list(env.streams(), file.has_value()), env, path);
}

ExitStatus restore(RestoreArgs args, const CommandEnv& env) {
    const WorkCopy wc = workcopy::open(env.cwd);
    const std::string revision = std::to_string(args.revision);
    const output::Streams s = env.streams();
    json items = json::array();
    // The paths are handled one after another, so an error at the third leaves the first two
    // restored. The text lines are printed as it goes, the JSON only after the last path.
    for (const std::string& arg : args.paths) {
        const std::string path = workcopy::relative_path(wc, env.cwd, arg);
        // Only spec files: the server's answer must never reach base.json,
        // the base tree or a file that is no part of the spec.
        if (!cv_spec::file::is_spec_path(path)) throw UsageError(fill("{} is not a spec file", {path}));
        // Clears what a write stopped midway left in this file's directory, since no pending
        // record of a restore exists to do it.
        workcopy::remove_temporaries(wc.root, {path});
        const std::string target =
            api::with_query(fill("/api/v1/spec/revisions/{}/files", {revision}), {{"path", path}});
        // Sent unchecked because 404 is an ordinary answer here. The body is written to the file
        // as it comes, so the request asks for TOML.
        const api::Response reply =
            api::send(env.client(), api::Request(api::Method::Get, target).header("accept", "application/toml"));
        bool deleted = false;
        if (reply.status == 200) {
            // Comes before put_file, so a bad body leaves the working file as it was.
            if (!cv_core::text::is_valid_utf8(reply.body)) throw Error("stream did not contain valid UTF-8");
            workcopy::put_file(wc, path, reply.body);
        } else if (reply.status == 404) {
            // A 404 can mean that the revision lacks the file or that there is no such revision.
            // Without this second request, a mistyped revision number would delete the working
            // file.
            if (!read_record_opt(env.client(), fill("/api/v1/spec/revisions/{}", {revision}), {}, no_members)) {
                throw Error(fill("revision {} does not exist", {revision}));
            }
            workcopy::put_file(wc, path, std::nullopt);
            deleted = true;
        } else {
            // Sent again for the error that send_checked raises. Should this second try succeed,
            // the throw below still ends the command with the first status.
            api::send_checked(env.client(), api::Request(api::Method::Get, target));
            throw Error(fill("HTTP {}", {std::to_string(reply.status)}));
        }
        items.push_back({{"path", path}, {"revision", args.revision}, {"deleted", deleted}});
        if (!s.json) {
            output::writeln_out(s, fill("{} {} from r{}", {deleted ? "removed (absent at)" : "restored",
                                                           output::sanitize(path), revision}));
        }
    }
    if (s.json) output::print_json(s, {{"items", std::move(items)}});
    return 0;
}

ExitStatus rebase(const CommandEnv& env) {
    // `found` is dereferenced right after the next check, which relies on open throwing when there
    // is no working copy.
    std::optional<WorkCopy> found = workcopy::find(env.cwd);
    if (!found) workcopy::open(env.cwd);  // throws its "not in a working copy"
    if (std::optional<ExitStatus> done = resume(env, found->root, "rebase")) return *done;
    WorkCopy wc = std::move(*found);

    const std::int64_t latest = workcopy::latest_revision(env.client());
    // Dropped only in memory here. It reaches base.json through write_base_info below or through
    // the BaseInfo of the recorded run.
    if (wc.base.change_set && change_set_done(env, *wc.base.change_set)) wc.base.change_set.reset();
    if (latest == wc.base.revision) {
        // Written even though no file changes, because the change set may just have been dropped.
        workcopy::write_base_info(wc);
        const output::Streams s = env.streams();
        if (s.json) {
            output::print_json(s, {{"revision", latest}, {"changed", json::array()}, {"conflicts", json::array()}});
        } else {
            output::writeln_out(s, fill("already at the latest revision r{}", {std::to_string(latest)}));
        }
        return 0;
    }

    // The revision first, while its archive is unpacked beside nothing
    // else; both trees go once merged: the record's plan reads each working
    // file it replaces again, beside the new revision and the merges.
    FileMap files = workcopy::fetch_revision(env.client(), latest);
    // Declared outside the block so that the merge result outlives the two trees, which are freed
    // at its end.
    workcopy::RebaseResult rebased;
    {
        FileMap base = workcopy::read_base(wc);
        const FileMap working = workcopy::read_tree_of(wc);
        rebased = workcopy::rebase_files(std::move(base), working, files, latest);
    }

    json changed = json::array();
    for (const auto& [path, content] : rebased.updates) changed.push_back(path);
    // `wc.base` still holds the old revision here, which gives "from". The result is stored with
    // the run, and print_outcome reads these keys from it.
    const json result = {{"from", wc.base.revision},
                         {"revision", latest},
                         {"changed", std::move(changed)},
                         {"conflicts", rebased.conflicts}};
    // Conflicts do not stop the rebase: the run goes ahead and the status 3 reports them.
    const int exit_status = rebased.conflicts.empty() ? 0 : 3;
    // Everything is computed before the first write; the record lets a
    // stopped rebase be finished without merging any file twice.
    return print_outcome(env, workcopy::run_pending(wc.root, {"rebase", BaseInfo{latest, wc.base.change_set},
                                                              std::move(files), workcopy::updates_of(rebased.updates),
                                                              result,
                                                              exit_status}));
}

}  // namespace va_deveziru::cmds
