#include "va-deveziru/cmds/workcopy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/file.hpp"
#include "va-deveziru/cmds/workcopy_pending.hpp"

namespace va_deveziru {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::os_error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

constexpr const char* meta_dir = ".corvane";

Error with_line(Error error, std::string line) {
    error.add_context(std::move(line));
    return error;
}

// The pieces of a path as the working copy compares them: empty pieces (a
// trailing separator) and "." pieces after the first are dropped.
std::vector<fs::path> pieces(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& piece : path) {
        if (piece.empty()) continue;
        if (piece == "." && !out.empty()) continue;
        out.push_back(piece);
    }
    return out;
}

std::string piece_text(const fs::path& piece) { return cv_core::text::lossy_utf8(piece.native()); }

// The pieces of `path` after those of `root`, or nullopt when `path` is not
// below `root`.
std::optional<std::vector<fs::path>> remainder(const fs::path& root, const fs::path& path) {
    const std::vector<fs::path> base = pieces(root);
    std::vector<fs::path> all = pieces(path);
    if (all.size() < base.size()) return std::nullopt;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (all[i] != base[i]) return std::nullopt;
    }
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(base.size()));
    return all;
}

std::string join_pieces(const std::vector<fs::path>& list) {
    return cv_core::text::join(list, "/", piece_text);
}

// The directories between `root` and the spec file `path` (root/a, root/a/b
// for "a/b/c.toml"), after checking that `path` stays inside `root`: it must
// be a spec path, and none of those directories may be a symbolic link, which
// would carry the write or delete somewhere else.
std::vector<fs::path> inner_dirs(const fs::path& root, std::string_view path) {
    if (!cv_spec::file::is_spec_path(path)) throw Error(fill("{} is not a spec path", {path}));
    std::vector<fs::path> dirs;
    fs::path dir = root;
    for (std::size_t start = 0, slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
        dir /= std::string(path.substr(start, slash - start));
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(dir, ec))) {
            throw Error(fill("{} is a symbolic link; the working copy writes only below real directories",
                             {dir.string()}));
        }
        dirs.push_back(dir);
    }
    return dirs;
}

// Rejects a second occurrence of a key that base.json gives meaning to.
class DuplicateKeys {
public:
    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            Scope scope = Scope::Other;
            if (event == json::parse_event_t::object_start) {
                if (stack_.empty()) scope = Scope::Top;
                else if (stack_.size() == 1 && stack_.back().last_key == "change_set") scope = Scope::ChangeSet;
            }
            stack_.push_back({scope, {}, {}});
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!stack_.empty()) stack_.pop_back();
            break;
        case json::parse_event_t::key: {
            Level& level = stack_.back();
            level.last_key = parsed.get<std::string>();
            const bool named = (level.scope == Scope::Top && (level.last_key == "revision" || level.last_key == "change_set")) ||
                               (level.scope == Scope::ChangeSet &&
                                (level.last_key == "id" || level.last_key == "number" || level.last_key == "state"));
            if (named && !level.seen.insert(level.last_key).second) {
                throw Error(fill("duplicate field `{}`", {level.last_key}));
            }
            break;
        }
        case json::parse_event_t::value: break;
        }
        return true;
    }

private:
    enum class Scope : std::uint8_t { Top, ChangeSet, Other };
    struct Level {
        Scope scope;
        std::set<std::string> seen;
        std::string last_key;
    };
    std::vector<Level> stack_;
};

std::int64_t int64_member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw Error(fill("missing field `{}`", {key}));
    const json& value = *found;
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
        return value.get<std::int64_t>();
    }
    throw Error(fill("invalid type for `{}`: expected a 64-bit integer", {key}));
}

std::optional<std::string> text_member(const json& object, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end() || (!required && found->is_null())) {
        if (required) throw Error(fill("missing field `{}`", {key}));
        return std::nullopt;
    }
    if (!found->is_string()) throw Error(fill("invalid type for `{}`: expected a string", {key}));
    return found->get<std::string>();
}

}  // namespace

fs::path normalize_path(const fs::path& path) {
    std::vector<fs::path> built;
    for (const fs::path& piece : path) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!built.empty() && !built.back().has_root_directory() && !built.back().has_root_name()) {
                built.pop_back();
            }
            continue;
        }
        built.push_back(piece);
    }
    fs::path out;
    for (const fs::path& piece : built) out /= piece;
    return out;
}

bool path_selected(std::string_view path, const std::set<std::string>& args) {
    if (args.empty()) return true;
    for (const std::string& arg : args) {
        if (arg.empty() || arg == path) return true;
        std::string_view dir = arg;
        while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
        const std::string prefix = std::string(dir) + '/';
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

namespace workcopy {

json to_json(const ChangeSetRef& change_set) {
    json out = {{"id", change_set.id}, {"number", change_set.number}};
    if (change_set.state) out["state"] = *change_set.state;
    return out;
}

std::string base_info_text(const BaseInfo& base) {
    nlohmann::ordered_json out;
    out["revision"] = base.revision;
    if (base.change_set) {
        nlohmann::ordered_json change_set;
        change_set["id"] = base.change_set->id;
        change_set["number"] = base.change_set->number;
        if (base.change_set->state) change_set["state"] = *base.change_set->state;
        out["change_set"] = std::move(change_set);
    }
    return out.dump(2) + "\n";
}

BaseInfo parse_base_info(std::string_view text) {
    const json value = cv_core::json::parse(text, DuplicateKeys{});
    if (!value.is_object()) throw Error("invalid type: expected an object");
    BaseInfo base;
    base.revision = int64_member(value, "revision");
    const auto change_set = value.find("change_set");
    if (change_set != value.end() && !change_set->is_null()) {
        if (!change_set->is_object()) throw Error("invalid type for `change_set`: expected an object");
        base.change_set = ChangeSetRef{*text_member(*change_set, "id", true), int64_member(*change_set, "number"),
                                       text_member(*change_set, "state", false)};
    }
    return base;
}

std::optional<WorkCopy> find(const fs::path& start) {
    for (fs::path dir = start;;) {
        const fs::path candidate = dir / meta_dir / "base.json";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            // A base.json reached through a link is the user's own set-up.
            try {
                return WorkCopy{dir, parse_base_info(cv_core::fs::read_file(candidate))};
            } catch (Error& e) {
                e.add_context(fill("reading {}", {candidate.string()}));
                throw;
            }
        }
        fs::path parent = dir.parent_path();
        if (parent == dir) return std::nullopt;
        dir = std::move(parent);
    }
}

WorkCopy open(const fs::path& start) {
    std::optional<WorkCopy> found = find(start);
    if (!found) throw Error("not in a working copy (run `corvcli spec pull` first)");
    // Until a stopped run is finished its files are half old, half new.
    if (std::optional<std::string> command = pending_command(found->root)) {
        throw cv_core::UsageError(
            fill("an interrupted {} is not finished; run `corvcli {}` again", {*command, *command}));
    }
    return std::move(*found);
}

namespace {

// A spec file found by a walk: its spec path, and its name in the walk's
// directory `dir`.
struct TreeFile {
    std::string path;
    std::string name;
    std::size_t dir;
};

// The spec files under a directory in byte order of their paths, unread,
// and the directories they are in.
struct Tree {
    std::vector<fs::path> dirs;
    std::vector<TreeFile> files;

    fs::path full(const TreeFile& file) const { return dirs[file.dir] / file.name; }
};

// An entry of a listed directory.
struct DirEntry {
    std::string key;   // the name as text, with '/' after a directory's
    std::string name;  // the name as the directory holds it
    bool directory;
};

// The subdirectories and the regular files named *.toml of `current`,
// unsorted; hidden names and symbolic links are left out.
std::vector<DirEntry> list_dir(const fs::path& current) {
    std::vector<DirEntry> entries;
    const cv_core::fs::UniqueFd fd(::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw with_line(os_error(errno), fill("reading {}", {current.string()}));
    // The kernel's records themselves, as readdir hands them out one by
    // one, without the checks and flags a directory stream sets up first.
    alignas(dirent64) char records[32768];
    for (;;) {
        const ssize_t filled = ::getdents64(fd.get(), records, sizeof records);
        if (filled < 0) {
            if (errno == EINTR) continue;
            throw with_line(os_error(errno), fill("reading {}", {current.string()}));
        }
        if (filled == 0) break;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(records + at);
            at += entry->d_reclen;
            // A deleted entry some file systems leave, which readdir skips.
            if (entry->d_ino == 0) continue;
            const std::string_view raw = entry->d_name;
            if (raw.starts_with('.')) continue;
            // The listing's own file types: no file is looked at twice. A
            // file system that does not give them is asked, without
            // following a link.
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    throw with_line(os_error(errno), fill("reading {}", {(current / entry->d_name).string()}));
                }
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                entries.push_back({cv_core::text::lossy_utf8(raw) + '/', std::string(raw), true});
                continue;
            }
            // Only regular files are read (a FIFO or device named *.toml
            // would block the read or never end), and never through a link.
            if (type != DT_REG || raw.size() < 5 || !raw.ends_with(".toml")) continue;
            entries.push_back({cv_core::text::lossy_utf8(raw), std::string(raw), false});
        }
    }
    return entries;
}

Tree list_tree(const fs::path& dir) {
    Tree tree;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return tree;
    // Each directory's entries in the byte order of their keys: a
    // directory's files sort between its key and the next, so the walk
    // meets the paths in byte order.
    std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& current,
                                                                       const std::string& prefix) {
        std::vector<DirEntry> entries = list_dir(current);
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.key < b.key; });
        const std::size_t here = tree.dirs.size();
        tree.dirs.push_back(current);
        for (DirEntry& entry : entries) {
            std::string path = prefix + entry.key;
            if (entry.directory) {
                walk(current / entry.name, path);
            } else if (cv_spec::file::is_spec_path(path)) {
                tree.files.push_back({std::move(path), std::move(entry.name), here});
            }
        }
    };
    walk(dir, std::string());
    return tree;
}

// Reads the files of a listed tree one at a time into one buffer, opening
// each by its name in its directory, which stays open until a file of
// another one is read. The readers of one walk share `files`, so the
// descriptors of both trees' files are closed together.
class TreeReader {
public:
    TreeReader(const Tree& tree, cv_core::fs::WalkReader& files) : tree_(tree), files_(files) {}

    // The text of `file`, which lasts until the next read.
    std::string_view read(const TreeFile& file) {
        try {
            if (file.dir != open_dir_) {
                dir_ = cv_core::fs::UniqueFd(::open(tree_.dirs[file.dir].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                open_dir_ = dir_ ? file.dir : no_dir;
            }
            // Not through a link swapped in since the walk listed the file.
            const cv_core::fs::ReadLimits limits{.no_follow = true};
            // A directory that cannot be opened is left to the read by the
            // whole path, which fails as the file's own read would.
            const std::string_view text = dir_ ? files_.read_at(dir_.get(), file.name.c_str(), buffer_, limits)
                                               : files_.read_at(AT_FDCWD, tree_.full(file).c_str(), buffer_, limits);
            cv_spec::file::check_text(text);
            return text;
        } catch (Error& e) {
            e.add_context(fill("reading {}", {tree_.full(file).string()}));
            throw;
        }
    }

    // The text of the last read alone, which a caller that keeps it moves
    // out; the next read then takes a room of its own.
    std::string& text() noexcept { return buffer_; }

private:
    static constexpr std::size_t no_dir = static_cast<std::size_t>(-1);
    const Tree& tree_;
    cv_core::fs::WalkReader& files_;
    cv_core::fs::UniqueFd dir_;
    std::size_t open_dir_ = no_dir;
    std::string buffer_;
};

}  // namespace

void walk_tree(const fs::path& dir, const std::function<void(std::string path, std::string& text)>& visit) {
    // One buffer for every file, unless a visitor keeps the text.
    Tree tree = list_tree(dir);
    cv_core::fs::WalkReader files;
    TreeReader reader(tree, files);
    for (TreeFile& file : tree.files) {
        reader.read(file);
        visit(std::move(file.path), reader.text());
    }
}

FileMap read_tree(const fs::path& dir) {
    FileMap files;
    walk_tree(dir, [&](std::string path, std::string& text) {
        files.insert_or_assign(files.end(), std::move(path), std::move(text));
    });
    return files;
}

FileMap read_base(const WorkCopy& wc) { return read_tree(wc.root / meta_dir / "base"); }

FileMap read_tree_of(const WorkCopy& wc) { return read_tree(wc.root); }

void write_file(const fs::path& root, std::string_view path, std::string_view content) {
    const std::vector<fs::path> dirs = inner_dirs(root, path);
    const fs::path full = root / std::string(path);
    try {
        cv_core::fs::make_directories(root);
        // One level at a time: the checked directories are the only ones made.
        for (const fs::path& dir : dirs) {
            std::error_code ec;
            fs::create_directory(dir, ec);
            if (ec) throw cv_core::fs::new_entry_error(dir, ec.value());
        }
        write_whole_file(full, content, WriteMode::Replace);
    } catch (const Error&) {
        rethrow_writing(full);
    }
}

namespace {

// A symbolic link between the root and a file: refused without the context
// of the file being written.
class LinkOnTheWay : public Error {
public:
    using Error::Error;
};

}  // namespace

TreeWriter::TreeWriter(fs::path root) : root_(std::move(root)) {}

TreeWriter::~TreeWriter() {
    for (const auto& [path, fd] : dirs_) ::close(fd);
}

int TreeWriter::directory(std::string_view dir) {
    if (const auto found = dirs_.find(dir); found != dirs_.end()) return found->second;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int made = -1;
    if (dir.empty()) {
        cv_core::fs::make_directories(root_);
        made = ::open(root_.c_str(), flags);
        if (made < 0) throw cv_core::fs::path_error(root_, errno);
    } else {
        const std::size_t slash = dir.rfind('/');
        const int parent = directory(slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash));
        const std::string name(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
        const fs::path full = root_ / std::string(dir);
        if (::mkdirat(parent, name.c_str(), 0777) != 0) {
            if (errno != EEXIST) throw cv_core::fs::new_entry_error(full, errno);
            // What is there: a link would carry the writes out of the root.
            struct stat held {};
            if (::fstatat(parent, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
                throw cv_core::fs::path_error(full, errno);
            }
            if (S_ISLNK(held.st_mode)) {
                throw LinkOnTheWay(fill("{} is a symbolic link; the working copy writes only below real directories",
                                 {full.string()}));
            }
            if (!S_ISDIR(held.st_mode)) throw cv_core::fs::path_error(full, EEXIST);
        }
        made = ::openat(parent, name.c_str(), flags | O_NOFOLLOW);
        if (made < 0) throw cv_core::fs::path_error(full, errno);
    }
    return dirs_.emplace(std::string(dir), made).first->second;
}

void TreeWriter::write(std::string_view path, std::string_view content) {
    if (!cv_spec::file::is_spec_path(path)) throw Error(fill("{} is not a spec path", {path}));
    // A writer that tests put in place sees every file, as it sees write_file's.
    if (!usual_file_writer()) {
        write_file(root_, path, content);
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const fs::path full = root_ / std::string(path);
    try {
        const int dir = directory(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
        // The new file keeps the permissions of the regular file it replaces.
        cv_core::fs::write_file_at(dir, std::string(name), full, content, {.sync = false});
    } catch (const LinkOnTheWay&) {
        throw;  // refused before anything is written, as write_file words it
    } catch (const Error&) {
        rethrow_writing(full);
    }
}

void remove_file(const fs::path& root, std::string_view path) {
    const std::vector<fs::path> dirs = inner_dirs(root, path);
    const fs::path full = root / std::string(path);
    if (::unlink(full.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) throw cv_core::fs::path_error(full, errno);
    // Prune only the directories the path itself names, innermost first;
    // rmdir leaves a directory that still holds anything.
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
        if (::rmdir(dir->c_str()) != 0) break;
    }
}

void put_file(const WorkCopy& wc, std::string_view path, const std::optional<std::string>& content) {
    if (content) write_file(wc.root, path, *content);
    else remove_file(wc.root, path);
}

void write_base(const WorkCopy& wc, const FileMap& files) {
    const fs::path meta = wc.root / meta_dir;
    const fs::path base = meta / "base";
    cv_core::fs::make_directories(meta);

    // Build the new tree beside the old one and swap it in, so a failure on
    // the way leaves the old base whole.
    const fs::path staged = cv_core::fs::temp_sibling(meta / "base");
    std::error_code ec;
    if (!fs::create_directory(staged, ec) && ec) throw cv_core::fs::path_error(staged, ec);
    try {
        for (const auto& [path, text] : files) write_file(staged, path, text);
    } catch (...) {
        fs::remove_all(staged, ec);
        throw;
    }
    const fs::path old = cv_core::fs::temp_sibling(meta / "base-old");
    const bool had_old = fs::exists(fs::symlink_status(base, ec));
    try {
        if (had_old) cv_core::fs::move_entry(base, old);
    } catch (...) {
        fs::remove_all(staged, ec);
        throw;
    }
    try {
        cv_core::fs::move_entry(staged, base);
    } catch (...) {
        if (had_old) {
            try {
                cv_core::fs::move_entry(old, base);
            } catch (const Error&) {
                // The move's own failure is the one to report.
            }
        }
        fs::remove_all(staged, ec);
        throw;
    }
    if (had_old) {
        fs::remove_all(old, ec);
        if (ec) throw cv_core::fs::path_error(old, ec);
    }
}

void write_base_info(const WorkCopy& wc) {
    const fs::path meta = wc.root / meta_dir;
    cv_core::fs::make_directories(meta);
    remove_leftovers(wc.root);
    write_whole_file(meta / "base.json", base_info_text(wc.base), WriteMode::ReplaceSynced);
}

WorkCopy checkout(const fs::path& dir, const FileMap& files, std::int64_t revision,
                  std::optional<ChangeSetRef> change_set) {
    run_checkout(dir, files, revision, change_set);
    return WorkCopy{dir, BaseInfo{revision, std::move(change_set)}};
}

PendingOutcome run_checkout(const fs::path& dir, FileMap files, std::int64_t revision,
                            std::optional<ChangeSetRef> change_set) {
    cv_core::fs::make_directories(dir);
    const FileMap old_base = read_tree(dir / meta_dir / "base");
    const std::size_t count = files.size();
    Pending pending{"spec pull", BaseInfo{revision, std::move(change_set)}, std::move(files), {}, {}, 0};
    // The working files take the new base's texts: viewed, not copied.
    for (const auto& [path, text] : old_base) {
        if (!pending.base_files.contains(path)) pending.updates.emplace(path, std::nullopt);
    }
    for (const auto& [path, text] : pending.base_files) pending.updates.emplace(path, text);
    pending.result = {{"dir", cv_core::text::lossy_utf8(dir.native())}, {"files", count}, {"revision", revision}};
    return run_pending(dir, pending);
}

bool is_temporary_name(std::string_view name) {
    // The name it stands in for is cut at 64 bytes.
    const std::optional<std::string_view> file = cv_core::fs::temp_sibling_target(name);
    return file && (file->ends_with(".toml") || file->size() == 64);
}

void remove_temporaries(const fs::path& root, const std::vector<std::string>& paths) {
    std::set<std::string_view> dirs;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        dirs.insert(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
    }
    for (const std::string_view dir : dirs) {
        const fs::path full = dir.empty() ? root : root / std::string(dir);
        std::error_code ec;
        // A directory that is a link or is missing holds none of ours.
        if (!fs::is_directory(fs::symlink_status(full, ec))) continue;
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(full, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (is_temporary_name(it->path().filename().native()) && it->is_regular_file(ec)) stale.push_back(it->path());
        }
        for (const fs::path& path : stale) ::unlink(path.c_str());
    }
}

bool same_content(std::string_view path, std::string_view working, std::string_view base) {
    if (working == base) return true;
    const auto checked = cv_spec::file::check_canonical(path, working);
    return checked.ok() && *checked.value == base;
}

Overlay diff_trees(const FileMap& base, const FileMap& working) {
    Overlay out;
    for (const auto& [path, text] : working) {
        const auto found = base.find(path);
        if (found != base.end() && same_content(path, text, found->second)) continue;
        out.emplace(path, text);
    }
    for (const auto& [path, text] : base) {
        if (!working.contains(path)) out.emplace(path, std::nullopt);
    }
    return out;
}

Overlay diff_working(const FileMap& base, const fs::path& root) {
    Overlay out;
    // Both sides come in byte order of their paths, so one pass over the
    // base finds each working file's base and the base files that are gone.
    auto next_base = base.begin();
    walk_tree(root, [&](std::string path, std::string& text) {
        for (; next_base != base.end() && next_base->first < path; ++next_base) out.emplace(next_base->first, std::nullopt);
        if (next_base != base.end() && next_base->first == path) {
            const bool same = same_content(path, text, next_base->second);
            ++next_base;
            if (same) return;
        }
        out.emplace(std::move(path), std::move(text));
    });
    for (; next_base != base.end(); ++next_base) out.emplace(next_base->first, std::nullopt);
    return out;
}

Overlay overlay(const WorkCopy& wc) { return diff_working(read_base(wc), wc.root); }

TreeChanges tree_changes(const WorkCopy& wc) {
    const Tree base = list_tree(wc.root / meta_dir / "base");
    const Tree working = list_tree(wc.root);
    // Each side's files go through one buffer; only changed texts are kept.
    cv_core::fs::WalkReader files;
    TreeReader base_reader(base, files);
    TreeReader working_reader(working, files);
    TreeChanges out;
    auto gone = [&](const TreeFile& file) {
        base_reader.read(file);
        out.overlay.emplace(file.path, std::nullopt);
    };
    auto next_base = base.files.begin();
    for (const TreeFile& file : working.files) {
        for (; next_base != base.files.end() && next_base->path < file.path; ++next_base) gone(*next_base);
        const std::string_view text = working_reader.read(file);
        const bool has_base = next_base != base.files.end() && next_base->path == file.path;
        const std::string_view old = has_base ? base_reader.read(*next_base++) : std::string_view();
        if (has_base && text == old) continue;
        // The check that compares the file with its base also tells how it
        // fails, so a changed file is checked once.
        const auto checked = cv_spec::file::check_file(file.path, text);
        if (has_base && checked.ok() && checked.value->canonical == old) continue;
        if (!has_base) out.added.insert(file.path);
        if (!checked.ok()) out.findings.emplace(file.path, checked.diagnostics.size());
        out.overlay.emplace(file.path, std::move(working_reader.text()));
    }
    for (; next_base != base.files.end(); ++next_base) gone(*next_base);
    return out;
}

std::string rel_string(const fs::path& root, const fs::path& path) {
    if (std::optional<std::vector<fs::path>> rest = remainder(root, path)) return join_pieces(*rest);
    return join_pieces(pieces(path));
}

std::string relative_path(const WorkCopy& wc, const fs::path& cwd, std::string_view arg) {
    const fs::path full = normalize_path(cwd / fs::path(std::string(arg)));
    const fs::path root = normalize_path(wc.root);
    std::optional<std::vector<fs::path>> rest = remainder(root, full);
    if (!rest) throw Error(fill("{} is outside the working copy {}", {arg, wc.root.string()}));
    return join_pieces(*rest);
}

}  // namespace workcopy
}  // namespace va_deveziru
