#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/error.hpp"

// The one file layer: whole-file reads with a bound, and whole-file writes
// that replace a file atomically. Failures are thrown as cv_core::Error
// carrying the system's message alone ("No such file or directory"); the
// caller adds the path in whatever form its messages take.
namespace cv_core::fs {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives up ownership; the descriptor is left open.
    int release() noexcept;
    // Closes now and throws the system's error when that fails: on some file
    // systems a write error shows only here. Closing an empty one does nothing.
    void close();

private:
    int fd_ = -1;
};

// Bounds and checks of a whole-file read.
struct ReadLimits {
    // Past this size the read stops with "file is larger than {} bytes", so
    // a device or an endless file cannot exhaust memory.
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
    // A final symbolic link is refused instead of followed, so a link swapped
    // in after a directory walk listed a regular file is not read through.
    bool no_follow = false;
    // Content that is not valid UTF-8 is refused with "not valid UTF-8".
    bool utf8 = false;
    // Anything but a regular file (a FIFO, a device, a directory) is refused
    // with "not a regular file" before a byte is read.
    bool regular_only = false;
    // The file is opened without waiting (O_NONBLOCK), so a FIFO put in its
    // place stalls neither the open nor, with `regular_only`, the read.
    bool no_block = false;
};

// Why a read failed, for callers whose messages tell the cases apart.
enum class ReadFailure { system, too_large, not_utf8, not_regular };

// What `read_file` throws: the message alone (the system's own text for a
// system error), with the case it stands for.
class ReadError : public Error {
public:
    ReadError(ReadFailure failure, std::string message) : Error(std::move(message)), failure_(failure) {}
    ReadFailure failure() const noexcept { return failure_; }

private:
    ReadFailure failure_;
};

// The whole content of `path`, the only way the program reads a file whole.
// Throws ReadError: the system's error (a missing file is "No such file or
// directory") or a refusal of `limits`.
std::string read_file(const std::filesystem::path& path, const ReadLimits& limits = {});
// `read_file` into `buffer`, which keeps its memory from one file to the
// next: a walk over thousands of files reads each without allocating. The
// view is of `buffer` and lasts until it changes.
std::string_view read_file_into(const std::filesystem::path& path, std::string& buffer, const ReadLimits& limits = {});
// `read_file_into` of `name` in the open directory `dir`: a walk that keeps
// each directory open spares the kernel a walk of the whole path per file.
std::string_view read_file_into_at(int dir, const char* name, std::string& buffer, const ReadLimits& limits = {});
// Reads file after file for a walk over thousands of them, as
// `read_file_into_at` reads each, at fewer system calls a file: a file's end
// is the read that gives nothing (no `fstat` for its size), and the
// descriptors of the files read are closed together, a run of consecutive
// numbers by one `close_range`. Every descriptor it holds is its own, so no
// other is ever closed; it holds at most `held_max` and closes them when it
// is destroyed, or at once where the process runs out of descriptors.
class WalkReader {
public:
    static constexpr std::size_t held_max = 64;

    WalkReader() = default;
    WalkReader(const WalkReader&) = delete;
    WalkReader& operator=(const WalkReader&) = delete;
    ~WalkReader();

    // The content of `name` in the open directory `dir` (AT_FDCWD: the
    // working directory), read into `room`: the view is of `room`'s first
    // bytes and lasts until `room` changes; `room` keeps its size, grown as a
    // file needs, as the room for the next file, so one string serves a whole
    // walk without clearing its bytes. `limits.regular_only` asks `fstat`
    // before reading, as `read_file` does. Throws ReadError as `read_file`.
    std::string_view read_at(int dir, const char* name, std::string& room, const ReadLimits& limits = {});

private:
    void close_held() noexcept;

    std::vector<int> held_;
};
// `read_file`, but a file that does not exist gives nothing instead of an error.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path, const ReadLimits& limits = {});

// What a replacement keeps of the old file's extended attributes. An access
// list can open a file to others, so a file meant to be private keeps the
// others (its label) but not its access lists.
enum class KeptXattrs { none, all, all_but_access_lists };

struct WriteOptions {
    // The new file's permission bits, applied exactly (the umask does not
    // narrow them) before the first byte is written. Without one the file
    // keeps the permissions of the regular file it replaces; a new file gets
    // 0666 narrowed by the umask.
    std::optional<mode_t> mode = std::nullopt;
    // The new file's owner and group, set before the first byte is written
    // (changing the owner takes the privilege to). Without them the file
    // belongs to the writer, unless `keep_owner` holds.
    std::optional<uid_t> owner = std::nullopt;
    std::optional<gid_t> group = std::nullopt;
    // The new file takes the owner and group of the regular file it replaces
    // (where `owner` and `group` do not say otherwise); when that is not
    // allowed the write fails and the old file stays.
    bool keep_owner = false;
    // Flushes the file to disk before the rename and the directory after it,
    // so the new content survives a crash once the call returns.
    bool sync = true;
    // Holds an exclusive lock on the directory from before the temporary file
    // is made until after the rename, so writers that all lock never interleave.
    bool lock = false;
    // The caller holds that lock already, through a descriptor of its own
    // (as around a read, change and write of the file): none is taken here,
    // since a second one would wait on the first forever.
    bool lock_held = false;
    // Refuses a symbolic link at `path` with "refusing to replace a symbolic
    // link"; without it the link itself is replaced and its target left alone.
    bool no_follow = false;
    // A fixed name for the temporary file, for files whose format names their
    // sibling; a fresh hidden name otherwise. A leftover file of that name is
    // removed first. Two writers sharing one name would rename each other's
    // half-written file, so a fixed name always takes the lock.
    std::optional<std::filesystem::path> temp = std::nullopt;
    // Leaves the temporary file where it is when the write or the rename
    // fails, for callers whose errors name it; it is removed otherwise.
    bool keep_temp = false;
    // Which extended attributes of the regular file it replaces the new file
    // takes (SELinux labels, access lists, user attributes), as a write into
    // the old file would have kept them. They are set before the first byte;
    // a file system without them is no error, any other failure is.
    KeptXattrs keep_xattrs = KeptXattrs::none;
};

// What `write_file_atomic` throws when the new content was written in full
// but could not be renamed over `path`, so callers can name `path` rather
// than the temporary file.
class RenameError : public Error {
public:
    using Error::Error;
};

// A hidden, randomly named sibling of `path` (".{name}.tmp-{10 characters}"),
// for staging what replaces it; a directory walk skips it like any hidden entry.
std::filesystem::path temp_sibling(const std::filesystem::path& path);
// Whether `name` (a file name alone) has the form `temp_sibling` gives a
// temporary of `path`, so what a killed writer of `path` left can be told
// apart from every other file beside it.
bool is_temp_sibling(const std::filesystem::path& name, const std::filesystem::path& path);
// The file name a `temp_sibling` name stands in for (cut at 64 bytes, as
// `temp_sibling` cuts it), or nothing when `name` does not have that form.
std::optional<std::string_view> temp_sibling_target(std::string_view name);

// Writes all of `bytes` to `fd`, going on after a short or interrupted write.
// Throws the system's error.
void write_all(int fd, std::string_view bytes);

// How `link_unnamed` ended.
enum class Linked { done, unsupported, exists };
// Writes `bytes` as an unnamed file in the directory `dir` and links it in
// as `name` (both relative to the directory `at`, or to the working
// directory with AT_FDCWD): a process killed before the link leaves nothing
// behind, and the directory changes once instead of three times (a
// temporary made, renamed away, the name added). Never replaces a file:
// `exists` where `name` is taken, `unsupported` where the file system makes
// no unnamed files; in both cases nothing is left. Throws the system's other
// errors.
Linked link_unnamed(int at, const char* dir, const char* name, std::string_view bytes);

// Replaces `path` with `bytes` through a hidden temporary sibling (created
// with O_EXCL|O_NOFOLLOW, so nothing planted there is written through) and a
// rename: readers see the old file or the new one, never a torn one. On any
// failure the temporary file is removed (unless `keep_temp`) and the old file
// is left as it was. The directory must exist. Throws the system's error, as
// a RenameError when only the rename failed.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});

// A path as text for messages: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// "{path}: {message}": the one shape of an error about a file the user
// named, as in "/etc/x.conf: No such file or directory".
Error path_error(const std::filesystem::path& path, std::string_view message);

// Makes `dir` and its missing parents; fails with "{dir}: {system message}".
void make_directories(const std::filesystem::path& dir);

// `write_file_atomic` with the file's name in front of its failure.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace cv_core::fs
