#include "va-deveziru/cmds/workcopy_pending.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"

namespace va_deveziru::workcopy {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::os_error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

constexpr const char* meta_dir = ".corvane";

void default_writer(const fs::path& path, std::string_view bytes, WriteMode mode) {
    switch (mode) {
    case WriteMode::Replace: cv_core::fs::write_file_atomic(path, bytes, {.sync = false}); return;
    case WriteMode::ReplaceSynced: cv_core::fs::write_file_atomic(path, bytes, {.sync = true}); return;
    case WriteMode::Add: cv_core::fs::write_file_atomic(path, bytes, {.replace = false, .sync = false}); return;
    case WriteMode::Create: cv_core::fs::write_file_atomic(path, bytes, {.sync = false, .in_place = true}); return;
    }
}

FileWriter current_writer = default_writer;

// Moves `dir` aside under a hidden name first, so a deletion that stops
// halfway never leaves a partial tree under the real name.
void remove_tree(const fs::path& dir, std::string_view aside_name) {
    const fs::path aside = cv_core::fs::temp_sibling(dir.parent_path() / std::string(aside_name));
    cv_core::fs::move_entry(dir, aside);
    std::error_code ec;
    fs::remove_all(aside, ec);
}

// Makes the one directory `dir`; fails with "{dir}: {system message}".
void make_directory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0777) != 0) throw cv_core::fs::path_error(dir, errno);
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The directories of spec paths below one root, each made at most once: in
// a tree being staged no directory is checked, only made.
class StagedDirs {
public:
    explicit StagedDirs(fs::path root) : root_(std::move(root)) {}

    fs::path place(std::string_view path) {
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            const std::string_view dir = path.substr(0, slash);
            if (made_.contains(dir)) continue;
            const fs::path full = root_ / std::string(dir);
            if (::mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) {
                throw cv_core::fs::WriteError(full, os_error(errno).message());
            }
            made_.emplace(dir);
        }
        return root_ / std::string(path);
    }

private:
    fs::path root_;
    std::set<std::string, std::less<>> made_;
};

// Writes `text` for the file `shown` under its place in a record being
// staged, making the directories on its way. The staging names are the
// run's own and mean nothing to the user, so a failure there (a full disk)
// is the failure to write `shown`, under "writing {}" with its path.
void stage_file(StagedDirs& dirs, std::string_view path, const fs::path& shown, std::string_view text) {
    try {
        write_whole_file(dirs.place(path), text, WriteMode::Create);
    } catch (const cv_core::fs::WriteError& e) {
        Error error(e.message());
        error.add_context(fill("writing {}", {cv_core::fs::path_text(shown)}));
        throw error;
    } catch (const Error&) {
        rethrow_writing(shown);
    }
}

// What a working-copy path holds now.
enum class Held : std::uint8_t { Nothing, File, Other };

// The directories between the root and working files, each looked at once
// (lstat), however many files they hold: a symbolic link there would carry a
// write or delete out of the working copy, a file there stops every path
// below it, and a directory that is missing means so is every file below.
class WorkingDirs {
public:
    explicit WorkingDirs(fs::path root) : root_(std::move(root)) {}

    // Whether the directories of `path` exist; throws for one in the way.
    bool exist(std::string_view path) {
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            if (!look(path.substr(0, slash))) return false;
        }
        return true;
    }

    // Makes the directories of `path` that are missing.
    void make(std::string_view path) {
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            const std::string_view dir = path.substr(0, slash);
            if (look(dir)) continue;
            const fs::path full = root_ / std::string(dir);
            if (::mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) {
                Error error = cv_core::fs::new_entry_error(full, errno);
                error.add_context(fill("writing {}", {cv_core::fs::path_text(root_ / std::string(path))}));
                throw error;
            }
            state_[std::string(dir)] = true;
        }
    }

private:
    // Whether `dir` is a real directory (false: missing).
    bool look(std::string_view dir) {
        if (const auto found = state_.find(dir); found != state_.end()) return found->second;
        const fs::path full = root_ / std::string(dir);
        struct stat st {};
        bool is_dir = false;
        if (::lstat(full.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                throw Error(fill("{} is a symbolic link; the working copy writes only below real directories",
                                 {full.string()}));
            }
            if (!S_ISDIR(st.st_mode)) {
                throw Error(fill("{} is in the way: it is no directory; move it elsewhere and run the command again",
                                 {cv_core::fs::path_text(full)}));
            }
            is_dir = true;
        } else if (errno != ENOENT) {
            Error error = os_error(errno);
            error.add_context(fill("reading {}", {cv_core::fs::path_text(full)}));
            throw error;
        }
        state_.emplace(std::string(dir), is_dir);
        return is_dir;
    }

    fs::path root_;
    std::map<std::string, bool, std::less<>> state_;
};

// What `full` holds; a regular file's text goes into `text`.
Held probe(const fs::path& full, std::string& text) {
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
        if (errno == ENOENT) return Held::Nothing;
        Error error = os_error(errno);
        error.add_context(fill("reading {}", {cv_core::fs::path_text(full)}));
        throw error;
    }
    if (!S_ISREG(st.st_mode)) return Held::Other;
    try {
        text = cv_core::fs::read_file(full, {.no_follow = true});
    } catch (Error& e) {
        e.add_context(fill("reading {}", {cv_core::fs::path_text(full)}));
        throw;
    }
    return Held::File;
}

// One working file a run writes or deletes, and what it held before.
struct Step {
    std::string path;
    std::optional<std::string_view> text;  // the new text; nothing to delete
    std::optional<std::string> before;  // digest of its text before; nothing: no file
    bool staged = false;                // the text is kept under "files/", not "base/"
};

// Checks every update against the working copy before anything is recorded
// and notes what each path holds: everything that could stop the run half
// way refuses it here. Updates that are done already (the file holds the
// new text, or a file to delete is gone) drop out.
std::vector<Step> plan(const fs::path& root, const Pending& pending) {
    WorkingDirs dirs(root);
    std::vector<Step> steps;
    steps.reserve(pending.updates.size());
    for (const auto& [path, content] : pending.updates) {
        if (!cv_spec::file::is_spec_path(path)) throw Error(fill("{} is not a spec path", {path}));
        std::string text;
        const fs::path full = root / path;
        const Held held = dirs.exist(path) ? probe(full, text) : Held::Nothing;
        if (held == Held::Other) {
            throw Error(fill("{} is in the way: it is no regular file; move it elsewhere and run the command again",
                             {cv_core::fs::path_text(full)}));
        }
        if (held == Held::Nothing && !content) continue;
        if (held == Held::File && content && text == *content) continue;
        Step step{path, content, std::nullopt, false};
        if (held == Held::File) step.before = cv_core::digest::sha256_hex(text);
        if (content) {
            const auto base = pending.base_files.find(path);
            step.staged = base == pending.base_files.end() || base->second != *content;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

json step_json(const Step& step) {
    json out = {{"path", step.path}, {"before", step.before ? json(*step.before) : json()}};
    if (step.text) out["staged"] = step.staged;
    return out;
}

std::vector<Step> steps_of(const json& record) {
    std::vector<Step> steps;
    for (const char* key : {"write", "delete"}) {
        if (const auto found = record.find(key); found != record.end() && found->is_array()) {
            steps.reserve(steps.size() + found->size());
        }
    }
    for (const char* key : {"write", "delete"}) {
        const auto found = record.find(key);
        if (found == record.end() || !found->is_array()) throw Error(fill("no `{}` in the record", {key}));
        for (const json& item : *found) {
            Step step;
            step.path = item.at("path").get<std::string>();
            if (!cv_spec::file::is_spec_path(step.path)) throw Error(fill("{} is not a spec path", {step.path}));
            if (const json& before = item.at("before"); !before.is_null()) step.before = before.get<std::string>();
            if (key == std::string_view("write")) {
                step.staged = item.at("staged").get<bool>();
                step.text.emplace();
            }
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

std::optional<json> read_record(const fs::path& root) {
    const fs::path file = root / meta_dir / "pending" / "record.json";
    try {
        std::optional<std::string> text = cv_core::fs::read_file_if_exists(file);
        if (!text) return std::nullopt;
        json record = cv_core::json::parse(*text);
        if (!record.is_object() || !record.contains("command") || !record["command"].is_string()) {
            throw Error("not a record of an interrupted command");
        }
        return record;
    } catch (Error& e) {
        e.add_context(fill("reading {}", {file.string()}));
        throw;
    }
}

std::string read_staged(const fs::path& file) {
    try {
        return cv_core::fs::read_file(file);
    } catch (Error& e) {
        e.add_context(fill("reading {}", {file.string()}));
        throw;
    }
}

// Carries out the committed record below `root`. `texts` holds the new texts
// when the run that recorded them goes on, which found the working files as
// the record says a moment ago; a resumed run reads them back and looks
// at each working file again.
PendingOutcome carry_out(const fs::path& root, const json& record, const Updates* texts) {
    const fs::path meta = root / meta_dir;
    const fs::path dir = meta / "pending";
    std::vector<std::string> kept;

    // The new base tree still in the record means the working files and
    // base.json may not all be written yet: do it all (again).
    if (present(dir / "base")) {
        std::vector<Step> steps;
        try {
            steps = steps_of(record);
        } catch (const std::exception& e) {
            Error error(e.what());
            error.add_context(fill("reading {}", {(dir / "record.json").string()}));
            throw error;
        }
        std::vector<std::string> paths;
        for (const Step& step : steps) paths.push_back(step.path);
        remove_temporaries(root, paths);

        WorkingDirs dirs(root);
        for (const Step& step : steps) {
            const fs::path full = root / step.path;
            std::string now;
            Held held = step.before ? Held::File : Held::Nothing;
            if (!texts) held = dirs.exist(step.path) ? probe(full, now) : Held::Nothing;
            std::string staged;
            std::string_view text;
            if (step.text) {
                if (texts) {
                    text = *texts->at(step.path);
                } else {
                    staged = read_staged(dir / (step.staged ? "files" : "base") / step.path);
                    text = staged;
                }
                if (!texts && held == Held::File && now == text) continue;
            } else if (held == Held::Nothing) {
                continue;
            }
            // Only what the run found there may be replaced: anything else
            // was put there since, by someone else.
            bool as_found = true;
            if (!texts) {
                as_found = step.before ? held == Held::File && cv_core::digest::sha256_hex(now) == *step.before
                                       : held == Held::Nothing;
            }
            if (!as_found) {
                kept.push_back(step.path);
                continue;
            }
            if (!step.text) {
                remove_file(root, step.path);
                continue;
            }
            dirs.make(step.path);
            try {
                write_whole_file(full, text, held == Held::File ? WriteMode::Replace : WriteMode::Add);
            } catch (const Error&) {
                // A file made there since the run looked is someone else's.
                struct stat st {};
                if (held == Held::Nothing && ::lstat(full.c_str(), &st) == 0) {
                    kept.push_back(step.path);
                    continue;
                }
                rethrow_writing(full);
            }
        }
        if (!kept.empty()) write_whole_file(dir / "kept.json", json(kept).dump() + "\n", WriteMode::Replace);
        const auto base = record.find("base");
        if (base == record.end()) throw Error("no `base` in the record");
        write_base_info(WorkCopy{root, parse_base_info(base->dump())});
        if (present(meta / "base")) remove_tree(meta / "base", "base-old");
        cv_core::fs::move_entry(dir / "base", meta / "base");
    } else {
        const fs::path file = dir / "kept.json";
        cv_core::with_context(fill("reading {}", {file.string()}), [&] {
            if (std::optional<std::string> text = cv_core::fs::read_file_if_exists(file)) {
                kept = cv_core::json::parse(*text).get<std::vector<std::string>>();
            }
        });
    }
    remove_tree(dir, "pending-done");

    PendingOutcome outcome{record["command"].get<std::string>(), record.value("result", json()),
                           record.value("exit", 0), std::move(kept)};
    if (!outcome.kept.empty()) {
        outcome.result["kept"] = outcome.kept;
        outcome.exit_status = 3;
    }
    return outcome;
}

// Our own names in ".corvane": a staged or retired record or base tree, a
// base.json being replaced (see cv_core::fs::temp_sibling).
bool is_leftover(std::string_view name) {
    for (std::string_view stem : {".pending.tmp-", ".pending-done.tmp-", ".base.tmp-", ".base-old.tmp-",
                                  ".base.json.tmp-"}) {
        if (name.size() == stem.size() + 10 && name.starts_with(stem)) return true;
    }
    return false;
}

}  // namespace

Updates updates_of(const Overlay& overlay) {
    Updates out;
    for (const auto& [path, text] : overlay) {
        out.emplace_hint(out.end(), path, text ? std::optional<std::string_view>(*text) : std::nullopt);
    }
    return out;
}

FileWriter set_file_writer(FileWriter writer) { return std::exchange(current_writer, writer); }

bool usual_file_writer() { return current_writer == default_writer; }

void write_whole_file(const fs::path& path, std::string_view bytes, WriteMode mode) { current_writer(path, bytes, mode); }

void rethrow_writing(const fs::path& path) { cv_core::fs::rethrow_under(fill("writing {}", {path.string()}), path); }

void remove_leftovers(const fs::path& root) {
    const fs::path meta = root / meta_dir;
    std::error_code ec;
    fs::directory_iterator it(meta, ec);
    if (ec) return;
    std::vector<fs::path> stale;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (is_leftover(it->path().filename().native())) stale.push_back(it->path());
    }
    for (const fs::path& path : stale) fs::remove_all(path, ec);
}

std::optional<std::string> pending_command(const fs::path& root) {
    std::optional<json> record = read_record(root);
    if (!record) return std::nullopt;
    return (*record)["command"].get<std::string>();
}

PendingOutcome run_pending(const fs::path& root, const Pending& pending) {
    const fs::path meta = root / meta_dir;
    cv_core::fs::make_directories(meta);
    remove_leftovers(root);
    const std::vector<Step> steps = plan(root, pending);

    // Built under a hidden name and moved into place whole: a record that
    // exists is complete.
    const fs::path staged = cv_core::fs::temp_sibling(meta / "pending");
    make_directory(staged);
    json record;
    std::error_code ec;
    try {
        StagedDirs base(staged / "base"), files(staged / "files");
        make_directory(staged / "base");
        make_directory(staged / "files");
        // A base file is staged for the working file of its path.
        for (const auto& [path, text] : pending.base_files) stage_file(base, path, root / path, text);
        json writes = json::array(), deletes = json::array();
        for (const Step& step : steps) {
            if (step.text && step.staged) stage_file(files, step.path, root / step.path, *step.text);
            (step.text ? writes : deletes).push_back(step_json(step));
        }
        record = {{"command", pending.command},
                  {"base", cv_core::json::parse(base_info_text(pending.base))},
                  {"write", std::move(writes)},
                  {"delete", std::move(deletes)},
                  {"result", pending.result},
                  {"exit", pending.exit_status}};
        try {
            write_whole_file(staged / "record.json", record.dump(2) + "\n", WriteMode::Create);
        } catch (const Error&) {
            // Named where it is about to be.
            cv_core::fs::rethrow_under(fill("writing {}", {cv_core::fs::path_text(meta / "pending" / "record.json")}),
                                       staged / "record.json");
        }
        // One sync of the file system stands for one per file: nothing of
        // the record counts until the move below, which comes after it.
        const cv_core::fs::UniqueFd dir(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir || ::syncfs(dir.get()) != 0) throw cv_core::fs::path_error(staged, errno);
        cv_core::fs::move_entry(staged, meta / "pending");
    } catch (...) {
        fs::remove_all(staged, ec);
        throw;
    }
    const cv_core::fs::UniqueFd parent(::open(meta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) ::fsync(parent.get());
    return carry_out(root, record, &pending.updates);
}

std::optional<PendingOutcome> finish_pending(const fs::path& root) {
    std::optional<json> found = read_record(root);
    if (!found) return std::nullopt;
    remove_leftovers(root);
    return carry_out(root, *found, nullptr);
}

}  // namespace va_deveziru::workcopy
