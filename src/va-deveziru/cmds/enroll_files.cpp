/*
 * Checks, reads and writes the files of an agent enrollment and edits the agents' text
 * configuration. Path work goes through walk(), which refuses symbolic links below the place's
 * base: check_target() runs it without changing anything, and the two writers run it again with
 * creation on before their atomic write. The merge functions touch no file: they cut an earlier
 * managed block out of the existing text and append the new one, so repeated merges do not pile up
 * blocks that carry the markers. Callers carry the text between reading and writing.
 */
#include "va-deveziru/cmds/enroll_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"

namespace va_deveziru::cmds::enroll_files {

namespace {

using cv_core::Error;
using cv_core::text::fill;

// A line ends at "\n", a "\r" before it is not part of it, and a last piece
// without "\n" is a line too; an empty text has none.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The pieces are views into the caller's text, which must outlive them. "a\r\nb" gives "a" and
    // "b", and an unterminated last "b\r" keeps its "\r".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A fixed set instead of std::isspace, which follows the locale and is undefined for negative char
// values such as the bytes of non-ASCII UTF-8.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = trim_start(s);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string path_text(const stdfs::path& path) { return path.string(); }

[[noreturn]] void link_refused(const stdfs::path& path) {
    throw Error(fill("{} is a symbolic link; refusing to write through it", {path_text(path)}));
}

// The error number is a parameter so that it is taken at the call, before building the message can
// change errno.
[[noreturn]] void fail(const stdfs::path& path, int error) {
    throw cv_core::fs::path_error(path, cv_core::os_error(error).message());
}

// The directory from which `path`'s directories are walked, and the part of
// `path` below it: the place's base, or for a path outside the base its own
// directory.
std::pair<stdfs::path, stdfs::path> split_at_base(const Place& place, const stdfs::path& path) {
    // With the base /srv/root, /srv/root/etc/a.conf splits into /srv/root and etc/a.conf.
    // /opt/x/y.conf comes out as ../../opt/x/y.conf, which lies outside, so it splits into /opt/x
    // and y.conf. An empty result means the two cannot be related, for example one absolute and
    // one relative.
    const stdfs::path rel = path.lexically_relative(place.base);
    if (rel.empty() || *rel.begin() == "..") return {path.parent_path(), path.filename()};
    return {place.base, rel};
}

// Whether this process may add entries to the directory (a read-only mount
// or missing permission says no).
void check_writable(const stdfs::path& dir) {
    // Adding an entry needs both write and search permission. AT_EACCESS asks for the effective
    // user, whose rights the later writes are subject to, not the real one.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) fail(dir, errno);
}

// The base is the user's to name: links at and above it are followed, and
// only its missing directories are created (or, when checking, the nearest
// existing one must be a directory that takes them).
void prepare_base(const stdfs::path& base, bool create) {
    std::vector<stdfs::path> missing;
    stdfs::path dir = base;
    struct stat st {};
    // Climbs until something exists, collecting what is missing from the deepest up: for /a/b/c
    // with only /a present, the list is /a/b/c, then /a/b.
    while (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) fail(dir, errno);
        missing.push_back(dir);
        const stdfs::path parent = dir.parent_path();
        // The root is its own parent and a relative path runs out of parents; without this stop
        // the climb would never end.
        if (parent.empty() || parent == dir) fail(dir, ENOENT);
        dir = parent;
    }
    if (!S_ISDIR(st.st_mode)) fail(dir, ENOTDIR);
    if (!create) {
        // A base that already exists is not tested here, because walk() goes on to test the
        // directory that takes the new entry.
        if (!missing.empty()) check_writable(dir);
        return;
    }
    // Runs backwards so that each parent is made before its child. EEXIST is accepted, as another
    // process may have made the directory since the climb.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) fail(*it, errno);
    }
}

// Walks every directory from the place's base down to `path`'s parent:
// each must be a real directory, and `path` itself no link and no directory.
// With `create` the missing directories are made; without, nothing changes
// and the nearest existing directory must take the new entries.
void walk(const Place& place, const stdfs::path& path, bool create) {
    auto [dir, rel] = split_at_base(place, path);
    // A bare file name has an empty parent, which stat cannot look up; "." stands for the same
    // directory.
    if (dir.empty()) dir = ".";
    struct stat st {};
    if (!create && ::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
        // Nothing below a missing base exists yet: no link can be in the way.
        prepare_base(dir, false);
        return;
    }
    prepare_base(dir, create);
    // Only the directories are visited; the last part, the file itself, is tested after the loop.
    for (const stdfs::path& part : rel.parent_path()) {
        if (part == ".") continue;
        const stdfs::path parent = dir;
        dir /= part;
        // lstat looks at the entry itself, so a link shows up as a link and is refused below
        // instead of being followed.
        if (::lstat(dir.c_str(), &st) != 0) {
            if (errno != ENOENT) fail(dir, errno);
            if (!create) {
                // Below the first missing directory nothing exists either, so the check can end
                // once its parent is known to take entries.
                check_writable(parent);
                return;
            }
            // A directory just made here needs no type test. With EEXIST something else appeared
            // in the meantime, so it is looked up again and has to pass the same tests as one
            // found at first.
            if (::mkdir(dir.c_str(), 0755) == 0) continue;
            if (errno != EEXIST) fail(dir, errno);
            if (::lstat(dir.c_str(), &st) != 0) fail(dir, errno);
        }
        if (S_ISLNK(st.st_mode)) link_refused(dir);
        if (!S_ISDIR(st.st_mode)) fail(dir, ENOTDIR);
    }
    // A target that does not exist yet is fine, since the writers create it.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) link_refused(path);
        if (S_ISDIR(st.st_mode)) fail(path, EISDIR);
    }
    if (!create) check_writable(dir);
}

void write(const stdfs::path& path, std::string_view content, const cv_core::fs::WriteOptions& options) {
    try {
        cv_core::fs::write_file_atomic(path, content, options);
    } catch (const Error&) {
        cv_core::fs::rethrow_under(fill("writing {}", {path_text(path)}), path);
    }
}

// merge_logstash_yml() uses this list twice: to match top-level keys, and to name the settings in
// its message about nested maps.
constexpr std::array<std::string_view, 5> owned_settings{
    "path.config", "config.string", "config.reload.automatic", "config.reload.interval", "config.support_escapes"};

constexpr std::array<std::string_view, 3> owned_variables{"CORVANE_CONFIG_URL", "RUBYOPT", "SSL_CERT_FILE"};

// A logstash.yml line's top-level key, unquoted; nothing for a comment, an
// indented line or a line without ":".
std::optional<std::string_view> top_level_key(std::string_view line) {
    // The comment is cut off before the colon is looked for, so "# a: b" yields no key, while
    // "'path.config': /x" yields path.config.
    const std::string_view content = line.substr(0, line.find('#'));
    if (!content.empty() && (content.front() == ' ' || content.front() == '\t')) return std::nullopt;
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view key = trim(content.substr(0, colon));
    while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.remove_suffix(1);
    return key;
}

}  // namespace

// In systemd an empty ExecStartPre= or ExecReload= clears the commands the main unit defined
// instead of adding one. An interval of 0 turns start rate limiting off, so repeated failures do
// not stop the restarts, which come 10 seconds apart. The setting under [Service] is the older
// spelling of the same limit.
const std::string_view vector_drop_in_text =
    "# Written by Corvane enrollment (docs/agents/vector.md \u00a72).\n"
    "[Unit]\n"
    "StartLimitIntervalSec=0\n"
    "\n"
    "[Service]\n"
    "ExecStartPre=\n"
    "ExecReload=\n"
    "RestartSec=10s\n"
    "StartLimitInterval=0\n";

stdfs::path under_root(const stdfs::path& root, std::string_view fixed) {
    while (fixed.starts_with('/')) fixed.remove_prefix(1);
    return root / stdfs::path(fixed);
}

// Looks the group up in the group file below root, not in the running system's database, because
// the ids of another root may differ. An unreadable or non-UTF-8 file counts as no such group.
std::optional<gid_t> group_id(const stdfs::path& root, std::string_view name) {
    std::optional<std::string> text;
    try {
        text = cv_core::fs::read_file_if_exists(under_root(root, "etc/group"));
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!text || !cv_core::text::is_valid_utf8(*text)) return std::nullopt;
    for (std::string_view line : lines_of(*text)) {
        std::array<std::string_view, 3> fields;
        std::size_t n = 0;
        // Splits off at most three fields: vector:x:998: gives vector, x and 998, and the member
        // list is ignored. A line with fewer fields is skipped below.
        while (n < fields.size()) {
            const std::size_t colon = line.find(':');
            fields[n++] = line.substr(0, colon);
            if (colon == std::string_view::npos) break;
            line.remove_prefix(colon + 1);
        }
        if (n < 3 || fields[0] != name) continue;
        std::string_view number = fields[2];
        // std::from_chars does not accept a leading plus sign, so one is removed first.
        if (number.starts_with('+')) number.remove_prefix(1);
        std::uint32_t id = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
        // The first line with this name decides. A number that is empty, has trailing text or
        // exceeds 32 bits gives no group, and the search does not go on.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
        return static_cast<gid_t>(id);
    }
    return std::nullopt;
}

std::optional<gid_t> agent_group(const stdfs::path& root, std::string_view name) {
    // Only a privileged process may give a file to a group it does not belong to, so for other
    // users no group is looked up.
    if (::geteuid() != 0) return std::nullopt;
    return group_id(root, name);
}

void check_target(const Place& place, const stdfs::path& path) { walk(place, path, false); }

void remove_leftover_temporaries(const stdfs::path& path) {
    const stdfs::path dir = path.parent_path().empty() ? stdfs::path(".") : path.parent_path();
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    // Clean-up is best effort: a directory that is missing or cannot be listed is simply left, and
    // a failed increment ends the loop.
    if (ec) return;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (!cv_core::fs::is_temp_sibling(it->path().filename(), path)) continue;
        // A temporary is a plain file; anything else of that name is not ours.
        struct stat st {};
        // lstat keeps a link with a temporary's name from passing as the regular file it points
        // to.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
    }
}

void write_credential_file(const Place& place, const stdfs::path& path, std::string_view content) {
    walk(place, path, true);
    cv_core::fs::WriteOptions options;
    // With a group its members may read the file; without one only the owner can.
    options.mode = place.group ? 0640 : 0600;
    options.group = place.group;
    options.no_follow = true;
    // An access list carried over from the old file could let more users in than the mode above
    // allows.
    options.keep_xattrs = cv_core::fs::KeptXattrs::all_but_access_lists;
    write(path, content, options);
}

void write_in_place(const Place& place, const stdfs::path& path, std::string_view content) {
    walk(place, path, true);
    cv_core::fs::WriteOptions options;
    options.no_follow = true;
    options.keep_xattrs = cv_core::fs::KeptXattrs::all;
    struct stat st {};
    // walk() has already refused links and directories, so the other branch is mainly for a file
    // that does not exist yet, which gets an ordinary readable mode.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        options.keep_owner = true;
    } else {
        options.mode = 0644;
    }
    write(path, content, options);
}

std::string read_existing(const stdfs::path& path) {
    std::optional<std::string> text;
    try {
        text = cv_core::fs::read_file_if_exists(path);
    } catch (const Error& e) {
        throw cv_core::fs::path_error(path, e.message());
    }
    // A missing file reads as empty text, so the merge functions can treat a first enrollment like
    // any other.
    if (!text) return {};
    if (!cv_core::text::is_valid_utf8(*text)) {
        throw cv_core::fs::path_error(path, "stream did not contain valid UTF-8");
    }
    return std::move(*text);
}

IdentityCopy read_identity_file(const Place& place, const stdfs::path& cwd, const stdfs::path& source,
                                std::string_view destination) {
    const stdfs::path from = cwd / source;
    IdentityCopy copy{under_root(place.base, destination), std::nullopt};
    std::error_code a, b;
    const stdfs::path from_real = stdfs::canonical(from, a);
    const stdfs::path to_real = stdfs::canonical(copy.destination, b);
    // Source and destination are the same file, perhaps through a link, so the text stays unset
    // and nothing gets rewritten. When either path cannot be resolved, as with a destination not
    // there yet, the copy goes ahead.
    if (!a && !b && from_real == to_real) return copy;
    try {
        copy.text = cv_core::fs::read_file(from);
    } catch (const Error& e) {
        throw cv_core::fs::path_error(from, e.message());
    }
    if (!cv_core::text::is_valid_utf8(*copy.text)) {
        throw cv_core::fs::path_error(from, "stream did not contain valid UTF-8");
    }
    // Tests the destination while nothing has been changed, so an obstacle shows before
    // install_identity_file() runs.
    check_target(place, copy.destination);
    return copy;
}

stdfs::path install_identity_file(const Place& place, const IdentityCopy& copy) {
    // No text means that the file is already in place, and only its path is needed.
    if (copy.text) write_credential_file(place, copy.destination, *copy.text);
    return copy.destination;
}

stdfs::path install_identity_file(const Place& place, const stdfs::path& cwd, const stdfs::path& source,
                                  std::string_view destination) {
    return install_identity_file(place, read_identity_file(place, cwd, source, destination));
}

std::string vector_config_line() { return fill("VECTOR_CONFIG={}\n", {vector_bootstrap}); }

std::string strip_vector_config_lines(std::string_view text) {
    std::string out;
    for (std::string_view line : lines_of(text)) {
        // Indented assignments are dropped too, while a commented one such as #VECTOR_CONFIG=
        // stays.
        if (trim_start(line).starts_with("VECTOR_CONFIG=")) continue;
        out += line;
        out += '\n';
    }
    return out;
}

std::string strip_managed_block(std::string_view text) {
    std::string out;
    bool inside = false;
    // Both marker lines go along with what lies between them, and a block without an END line runs
    // to the end of the text. Kept lines are written with "\n", so "\r\n" endings are not
    // preserved.
    for (std::string_view line : lines_of(text)) {
        if (line.starts_with("# BEGIN corvane")) {
            inside = true;
        } else if (inside) {
            if (line.starts_with("# END corvane")) inside = false;
        } else {
            out += line;
            out += '\n';
        }
    }
    return out;
}

std::variant<std::string, Refusal> merge_logstash_yml(std::string_view existing, std::string_view block) {
    // The earlier block goes first; otherwise the settings written by the last enrollment would
    // themselves cause the refusal below.
    std::string text = strip_managed_block(existing);
    for (std::string_view line : lines_of(text)) {
        const std::optional<std::string_view> key = top_level_key(line);
        if (!key) continue;
        // Indented lines yield no key, so an owned setting nested below path: or config: would go
        // unseen; the whole map is refused instead.
        if (*key == "path" || *key == "config") {
            const std::string owned = cv_core::text::join(owned_settings, ", ");
            return Refusal{fill("logstash.yml has a nested {}: map; write its settings flat ({}.\u2026) so Corvane can own {}",
                                {*key, *key, owned})};
        }
        for (std::string_view setting : owned_settings) {
            if (*key == setting) return Refusal{fill("{} is set in logstash.yml; remove it, Corvane sets it", {*key})};
        }
    }
    // Leaves one blank line before the block: "a: 1\n" gains a second "\n", while an empty text or
    // one already ending in a blank line gains nothing.
    if (!text.empty() && !text.ends_with("\n\n")) text += '\n';
    text += block;
    return text;
}

bool is_managed_env_line(std::string_view line) {
    line = trim_start(line);
    while (line.starts_with("export ")) line.remove_prefix(7);
    // The "=" belongs to the match, so RUBYOPT=x is managed while RUBYOPT_EXTRA=x is the user's
    // and stays.
    for (std::string_view name : owned_variables) {
        if (line.starts_with(fill("{}=", {name}))) return true;
    }
    return false;
}

std::string merge_logstash_env(std::string_view existing, std::string_view block) {
    const std::string kept = strip_managed_block(existing);
    std::string out;
    for (std::string_view line : lines_of(kept)) {
        // Unlike the yml merge, which refuses, a user's own assignment of a managed variable is
        // dropped here and the block supplies the value.
        if (is_managed_env_line(line)) continue;
        out += line;
        out += '\n';
    }
    out += block;
    return out;
}

std::optional<std::string> config_url_from_env(std::string_view text) {
    const std::string prefix = fill("{}=", {"CORVANE_CONFIG_URL"});
    for (std::string_view line : lines_of(text)) {
        // The first assignment wins. Blanks around the line are removed, but quotes around the
        // value are kept as part of it.
        line = trim(line);
        if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    }
    return std::nullopt;
}

std::optional<std::string> pipeline_id_from_config_url(std::string_view url) {
    constexpr std::string_view suffix = "/pipeline.conf";
    if (!url.ends_with(suffix)) return std::nullopt;
    url.remove_suffix(suffix.size());
    const std::size_t slash = url.rfind('/');
    // Takes the last segment before the suffix: /x/cvl_ab/pipeline.conf gives cvl_ab. A segment
    // without the cvl_ prefix gives nothing.
    const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
    if (segment.size() < 4 || !segment.starts_with("cvl_")) return std::nullopt;
    return std::string(segment);
}

}  // namespace va_deveziru::cmds::enroll_files
