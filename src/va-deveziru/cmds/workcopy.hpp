#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The working copy: a directory holding the spec files of one revision for
// the user to edit, beside the hidden directory ".corvane" that records the
// base revision ("base.json") and keeps its files ("base/"). Everything here
// is local and synchronous; nothing talks to the server.
//
// Paths inside a working copy ("spec paths") are '/'-separated texts that
// pass cv_spec::file::is_spec_path. Every write and delete stays inside the
// root it is given: a path that is not a spec path, or that would pass
// through a symbolic link below the root, is refused before anything is
// touched. Files are replaced whole (cv_core::fs::NewFile), so a failed
// write leaves the old file whole.
namespace va_deveziru {

// Spec path to file text (UTF-8), in byte order of the paths.
using FileMap = std::map<std::string, std::string>;
// The working copy's changes against its base: spec path to new text, or
// nullopt for a base file that is gone, in byte order of the paths.
// Unchanged paths have no entry.
using Overlay = std::map<std::string, std::optional<std::string>>;

// The change set a working copy submits to.
struct ChangeSetRef {
    std::string id;
    std::int64_t number = 0;  // shown as "CS-{}"
    std::optional<std::string> state;

    bool operator==(const ChangeSetRef&) const = default;
};

// The base record kept in ".corvane/base.json".
struct BaseInfo {
    std::int64_t revision = 0;
    std::optional<ChangeSetRef> change_set;

    bool operator==(const BaseInfo&) const = default;
};

// An opened working copy. `root` is kept exactly as it was reached.
struct WorkCopy {
    std::filesystem::path root;
    BaseInfo base;
};

// The lexical normalisation of `path`: "." pieces dropped, each ".." removing
// the piece before it (never a root). The file system is not consulted.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Whether `path` is selected by the path arguments `args`: every path when
// `args` is empty or holds "", else a path equal to an argument or below one
// ("layers" and "layers/" select "layers/a.toml", not "layersx.toml").
bool path_selected(std::string_view path, const std::set<std::string>& args);

namespace workcopy {

// The JSON form of a change set: {"id", "number", "state" when known}.
nlohmann::json to_json(const ChangeSetRef& change_set);
// The text of base.json: two-space indented, keys in declaration order, no
// "change_set" key without one, and a final newline.
std::string base_info_text(const BaseInfo& base);
// Reads base.json's text. Throws the JSON reader's message, or "missing field
// `{}`", "duplicate field `{}`" or "invalid type for `{}`: expected {}".
BaseInfo parse_base_info(std::string_view text);

// The working copy holding `start`: the first directory, from `start` up
// through its lexical parents, with a regular file ".corvane/base.json".
// Throws under "reading {}" with its path when that file cannot be read or
// parsed.
std::optional<WorkCopy> find(const std::filesystem::path& start);
// `find`, throwing "not in a working copy (run `corvcli spec pull` first)"
// when there is none, and the usage error "an interrupted {} is not
// finished; run `corvcli {}` again" while a stopped run waits to be finished.
WorkCopy open(const std::filesystem::path& start);

// Makes `dir` the working copy of `revision` holding `files`: deletes the
// working files of the old base that `files` lacks, writes every file of
// `files` over whatever is there, then records the new base with
// `change_set`. Files the old base never had are left alone; local changes
// are not checked for. Runs as a recorded "spec pull" (workcopy_pending.hpp)
// whose result is {"dir", "files", "revision"}, so a killed run is finished
// by the next `spec pull`.
WorkCopy checkout(const std::filesystem::path& dir, const FileMap& files, std::int64_t revision,
                  std::optional<ChangeSetRef> change_set = std::nullopt);

// Whether `name` is one of the hidden temporaries that a write of a spec file
// makes beside it (".{name}.tmp-" and ten characters; cv_core::fs::temp_sibling).
bool is_temporary_name(std::string_view name);
// Deletes the temporaries that stopped writes left in the directories of
// `paths` below `root`, listing each directory once. Other hidden files stay.
void remove_temporaries(const std::filesystem::path& root, const std::vector<std::string>& paths);

// The spec files under `dir` keyed by their path relative to it; an empty
// map when `dir` is no directory. Hidden entries, symbolic links, names not
// ending in ".toml" and paths that are no spec path are skipped. Throws
// "reading {}: {}" for a directory that cannot be listed or a file that
// cannot be read or is not UTF-8.
FileMap read_tree(const std::filesystem::path& dir);
// The files `read_tree` reads, handed to `visit` one at a time in byte order
// of their paths, each read into the one buffer of the walk, which holds the
// text alone: `visit` may move it out to keep it, and otherwise it lasts
// until `visit` returns. Throws as `read_tree` does.
void walk_tree(const std::filesystem::path& dir,
               const std::function<void(std::string path, std::string& text)>& visit);
// The base files (`read_tree` of ".corvane/base").
FileMap read_base(const WorkCopy& wc);
// The working files (`read_tree` of the root).
FileMap read_tree_of(const WorkCopy& wc);

// Replaces the base files with `files`. The new tree is built beside the old
// one and swapped in, so a failure leaves the old base as it was.
void write_base(const WorkCopy& wc, const FileMap& files);
// Writes `wc.base` to ".corvane/base.json", replacing the file.
void write_base_info(const WorkCopy& wc);

// Writes the working file when `content` is set, deletes it otherwise.
void put_file(const WorkCopy& wc, std::string_view path, const std::optional<std::string>& content);
// Writes root/path, creating missing directories. Throws "writing {}: {}".
void write_file(const std::filesystem::path& root, std::string_view path, std::string_view content);
// Writes many files below one root as `write_file` writes each, with the
// same checks, errors and permissions, but each directory on their way is
// looked at, made and opened once and the files are written relative to it
// (cv_core::fs::NewFile). Files are written in the order given; a failure
// leaves the earlier ones written.
class TreeWriter {
public:
    explicit TreeWriter(std::filesystem::path root);
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;
    ~TreeWriter();

    void write(std::string_view path, std::string_view content);

private:
    // The directory `dir` below the root, made where missing and opened once.
    int directory(std::string_view dir);

    std::filesystem::path root_;
    // Open, owned by the writer.
    std::map<std::string, int, std::less<>> dirs_;
};
// Deletes root/path if present, then the directories that became empty,
// never `root` itself. Throws "{root/path}: {system message}" when the file
// is there but cannot be deleted.
void remove_file(const std::filesystem::path& root, std::string_view path);

// Whether a working file counts as unchanged against its base file: the
// same bytes, or a file that passes its check with the base text as its
// canonical form.
bool same_content(std::string_view path, std::string_view working, std::string_view base);
// The changes of `working` against `base`.
Overlay diff_trees(const FileMap& base, const FileMap& working);
// `diff_trees` of `base` and the files under `root`, read one at a time.
Overlay diff_working(const FileMap& base, const std::filesystem::path& root);
// The working copy's changes: `diff_trees` of its base and working files.
Overlay overlay(const WorkCopy& wc);
// The working copy's changes with the paths among them that have no base
// file, each base and working file read once and none of them kept but the
// changed working files: what `status` shows. Each changed working file is
// checked once; those that fail their check are in `findings` with the
// number of findings.
struct TreeChanges {
    Overlay overlay;
    std::set<std::string> added;
    std::map<std::string, std::size_t> findings;
};
TreeChanges tree_changes(const WorkCopy& wc);

// `path` relative to `root` as a '/'-joined text; all of `path` when it is
// not below `root`, "" for `root` itself.
std::string rel_string(const std::filesystem::path& root, const std::filesystem::path& path);
// The spec path or directory prefix that the command-line argument `arg`,
// taken from `cwd`, names inside the working copy ("" for its root). Throws
// "{arg} is outside the working copy {root}".
std::string relative_path(const WorkCopy& wc, const std::filesystem::path& cwd, std::string_view arg);

}  // namespace workcopy
}  // namespace va_deveziru
