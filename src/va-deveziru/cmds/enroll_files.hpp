#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The files that agent enrolment leaves on a host, and the text edits that
// make them: credential files, the Vector bootstrap with /etc/default/vector
// and its systemd drop-in, and the managed blocks of Logstash's settings and
// service environment.
//
// Every file is replaced whole through a temporary sibling, never written
// through a symbolic link (none in the directories from the write's base down
// to it, nor at the file), and gets its owner and permissions before its
// first byte, so a failure leaves the old file whole and a secret is never
// readable by others, not even for a moment.
//
// An enrolment spends its token, so everything that could make these writes
// fail here is checked before it is sent (`check_target`, `read_identity_file`,
// `read_existing`): a refused run leaves no host enrolled without its files.
namespace va_deveziru::cmds::enroll_files {

namespace stdfs = std::filesystem;

// Where files go: the directory below which every directory must be a real
// one (created 0755 when missing, the base itself and its missing parents
// too), and the group that credential files are
// handed to (root:group 0640) so the agent can read them; without a group
// they are 0600.
struct Place {
    stdfs::path base;
    std::optional<gid_t> group;
};

// `fixed` (an absolute agent-side path) placed under `root`: every leading
// "/" removed, the rest joined on.
stdfs::path under_root(const stdfs::path& root, std::string_view fixed);

// The numeric id of `name` in the group file under `root` (etc/group): the
// third field of the line whose first field is the name, an unsigned 32-bit
// decimal with an optional "+". Nothing when the file cannot be read as text
// or no line fits.
std::optional<gid_t> group_id(const stdfs::path& root, std::string_view name);

// The group credential files are handed to: `group_id` of `name` under the
// root when this process runs as root, else none (0600 files of the user).
std::optional<gid_t> agent_group(const stdfs::path& root, std::string_view name);

// Checks, changing nothing, that `path` can be written at `place` as the
// writes below will: every existing directory from the base down is a real
// one (no link, no file in the way), the file is no link and no directory,
// and the nearest existing directory takes new entries. Throws what the
// write would, "{path} is a symbolic link; refusing to write through it" or
// "{path}: {reason}".
void check_target(const Place& place, const stdfs::path& path);

// Removes the temporaries that a killed write of `path` left beside it
// (hidden siblings named as cv_core::fs::temp_sibling names them for that
// file); every other file stays, and a directory that cannot be listed is
// left alone.
void remove_leftover_temporaries(const stdfs::path& path);

// Writes a file that holds an agent's secret: its directories are created,
// the file made 0600 (0640 and the place's group with one) before the first
// byte. It keeps the extended attributes (a label) of the file it replaces,
// but not its access lists. Throws "writing {path}: {reason}".
void write_credential_file(const Place& place, const stdfs::path& path, std::string_view content);
// Writes a file that keeps what it had: the owner, permissions and extended
// attributes of the file it replaces, 0644 for a new one.
void write_in_place(const Place& place, const stdfs::path& path, std::string_view content);

// The existing text of a file that is edited, "" when it does not exist.
// Throws "{path}: {reason}" when it cannot be read or is not UTF-8: text
// that cannot be read is never taken as empty and written over.
std::string read_existing(const stdfs::path& path);

// A client identity or CA file to copy under the root: the destination
// under the root, and the source's text, none when both already are the
// same file.
struct IdentityCopy {
    stdfs::path destination;
    std::optional<std::string> text;
};
// Reads `source` (joined onto `cwd`) for `destination` under the place's
// base and checks the destination with `check_target`. Throws
// "{source}: {reason}" when it cannot be read or is not UTF-8.
IdentityCopy read_identity_file(const Place& place, const stdfs::path& cwd, const stdfs::path& source,
                                std::string_view destination);
// Writes what `read_identity_file` read as a credential file; gives the destination.
stdfs::path install_identity_file(const Place& place, const IdentityCopy& copy);
// Both in one.
stdfs::path install_identity_file(const Place& place, const stdfs::path& cwd, const stdfs::path& source,
                                  std::string_view destination);

// ---- Vector ----------------------------------------------------------------

inline constexpr std::string_view vector_bootstrap = "/etc/vector/corvane.toml";
inline constexpr std::string_view vector_default = "/etc/default/vector";
inline constexpr std::string_view vector_drop_in = "/etc/systemd/system/vector.service.d/corvane.conf";
extern const std::string_view vector_drop_in_text;

// "VECTOR_CONFIG=/etc/vector/corvane.toml\n": the bootstrap as the service sees it.
std::string vector_config_line();
// The text of /etc/default/vector without its VECTOR_CONFIG= lines (leading
// white space skipped; "export VECTOR_CONFIG=" stays), every line ended by "\n".
std::string strip_vector_config_lines(std::string_view text);

// ---- Logstash --------------------------------------------------------------

// The text without its managed blocks ("# BEGIN corvane" to "# END corvane",
// an unended one to the end), kept lines ended by "\n".
std::string strip_managed_block(std::string_view text);
// A refusal of logstash.yml: why Corvane cannot own its pipeline settings.
struct Refusal {
    std::string message;
};
// logstash.yml without its old block, an empty line, then `block`; or the
// refusal when a top-level key sets an owned setting or a nested path/config map.
std::variant<std::string, Refusal> merge_logstash_yml(std::string_view existing, std::string_view block);
// Whether the line assigns CORVANE_CONFIG_URL, RUBYOPT or SSL_CERT_FILE
// (leading white space and any "export " skipped).
bool is_managed_env_line(std::string_view line);
// The environment file without its old block and owned assignments, then `block`.
std::string merge_logstash_env(std::string_view existing, std::string_view block);
// The value of the first (trimmed) "CORVANE_CONFIG_URL=" line.
std::optional<std::string> config_url_from_env(std::string_view text);
// The "cvl_" segment before a final "/pipeline.conf".
std::optional<std::string> pipeline_id_from_config_url(std::string_view url);

}  // namespace va_deveziru::cmds::enroll_files
