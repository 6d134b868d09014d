#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cv-core/error.hpp"

// The one file layer: whole-file reads with a bound, and writes that add or
// replace a file atomically. A read's failure is thrown as cv_core::Error
// carrying the system's message alone ("No such file or directory"), the
// caller adding the path in whatever form its messages take; a write's
// names the path it concerns (WriteError).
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
// `read_file_into_at` reads each, at three system calls a file: the size
// from `fstat` sizes the room, and a read that comes back short of one byte
// more meets the end; the descriptors of the files read are closed together,
// a run of consecutive numbers by one `close_range`. Every descriptor it
// holds is its own, so no other is ever closed; it holds at most `held_max`
// and closes them when it is destroyed, or at once where the process runs
// out of descriptors.
class WalkReader {
public:
    static constexpr std::size_t held_max = 64;

    WalkReader() = default;
    WalkReader(const WalkReader&) = delete;
    WalkReader& operator=(const WalkReader&) = delete;
    ~WalkReader();

    // The content of `name` in the open directory `dir` (AT_FDCWD: the
    // working directory), read into `room`, which then holds that content
    // alone: the view is of it and lasts until `room` changes, and a caller
    // that keeps the text moves `room` out. Otherwise `room` keeps its memory
    // as the room for the next file, so one string serves a whole walk, grown
    // at once to what a larger file needs without copying what it held.
    // Throws ReadError as `read_file`.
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
    // Whether a file already under the name is replaced. Without, the write
    // never replaces one, however it came there meanwhile: it fails with
    // "File exists" and leaves that file as it is.
    bool replace = true;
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
    // Flushes the file to disk before it takes its name and the directory
    // after, so the new content survives a crash once the write returns.
    bool sync = true;
    // Holds an exclusive lock on the directory from before the temporary file
    // is made until after it takes its name, so writers that all lock never
    // interleave.
    bool lock = false;
    // The caller holds that lock already, through a descriptor of its own
    // (as around a read, change and write of the file): none is taken here,
    // since a second one would wait on the first forever.
    bool lock_held = false;
    // Refuses a symbolic link at the name with "refusing to replace a
    // symbolic link"; without it the link itself is replaced and its target
    // left alone.
    bool no_follow = false;
    // A fixed name for the temporary file, for files whose format names their
    // sibling; a fresh hidden name otherwise. A leftover file of that name is
    // removed first. Two writers sharing one name would put each other's
    // half-written file in place, so a fixed name always takes the lock.
    std::optional<std::filesystem::path> temp = std::nullopt;
    // Leaves the temporary file where it is when the write fails, for
    // callers whose errors name it; it is removed otherwise.
    bool keep_temp = false;
    // Which extended attributes of the regular file it replaces the new file
    // takes (SELinux labels, access lists, user attributes), as a write into
    // the old file would have kept them. They are set before the first byte;
    // a file system without them is no error, any other failure is.
    KeptXattrs keep_xattrs = KeptXattrs::none;
    // The file is made under its own name at once (never one that is there:
    // "File exists") and written there, with no temporary: for a directory
    // that is itself being built under a hidden name and goes whole when the
    // build stops.
    bool in_place = false;
};

// What the writer throws: the system's message (or a refusal) under the
// path it concerns, "PATH: message". `message()` is the cause alone, for
// callers that word the path their own way.
class WriteError : public Error {
public:
    WriteError(std::filesystem::path path, std::string message);
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// What the writer throws when the new content was written in full but could
// not take its name, so callers can tell it from a failure to write the
// temporary file.
class RenameError : public WriteError {
public:
    using WriteError::WriteError;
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

// The one way the program adds or replaces a file: the content goes to a
// file without the name (unnamed, where the file system makes such files
// and no file is there yet, else a hidden temporary sibling created with
// O_EXCL|O_NOFOLLOW, so nothing planted there is written through), which
// takes the name only once it is complete. Readers see the old file or the
// new one, never a torn one, and a process killed on the way leaves the old
// file (and at most a temporary sibling, which `is_temp_sibling` tells
// apart). Every failure is a WriteError naming the file, or its directory
// where that refuses the new entry (a directory the writer may not change
// while the file itself is writable), after which the old file is as it was
// and the temporary is gone (unless `keep_temp`). The directory must exist.
class NewFile {
public:
    // The file `name` in the open directory `dir`; with AT_FDCWD, `name` is
    // a path from the working directory. `shown` is the path errors name,
    // and the one the old file's extended attributes are read by.
    NewFile(int dir, std::string name, std::filesystem::path shown, const WriteOptions& options = {});
    // The file `path`.
    explicit NewFile(const std::filesystem::path& path, const WriteOptions& options = {});
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Removes what did not take its name.
    ~NewFile();

    // Appends `bytes`.
    void write(std::string_view bytes);
    // Drops everything written so far, to write the content again.
    void restart();
    // The number of bytes written since the start or the last `restart`.
    std::uint64_t size() const noexcept { return size_; }
    // Puts the file in place under its name.
    void commit();

private:
    [[noreturn]] void fail(int errno_value) const;
    // `fail` of a call that makes, removes or renames an entry of the
    // directory: one the directory refuses names the directory.
    [[noreturn]] void fail_in_dir(int errno_value) const;
    [[noreturn]] void fail_rename(int errno_value) const;
    void make_file();
    void discard() noexcept;

    int at_ = -1;
    std::string name_;
    std::filesystem::path shown_;
    WriteOptions options_;
    UniqueFd dir_;   // the directory, opened here to lock or sync it
    UniqueFd file_;
    std::string temp_;  // the temporary's name, relative to `at_`; empty: none
    bool unnamed_ = false;
    bool done_ = false;
    std::uint64_t size_ = 0;
};

// Inside a catch block: rethrows the error with `line` as its outermost
// context line ("writing {}" with the path), a WriteError's own naming of
// `path` dropped for it, since the line names it.
[[noreturn]] void rethrow_under(std::string line, const std::filesystem::path& path);

// A NewFile of `path` holding `bytes`.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});
// A NewFile of `name` in `dir` holding `bytes`.
void write_file_at(int dir, std::string name, const std::filesystem::path& shown, std::string_view bytes,
                   const WriteOptions& options = {});

// Moves the entry `from` (a file or a whole directory) to `to` within one
// file system, as one step: what `to` named before (a file, or an empty
// directory) is replaced. Fails with "{to}: {system message}".
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// What the file system is taken to offer, for tests of the ways the writer
// takes where it offers less. Gives what was set before.
struct Offered {
    bool unnamed_files = true;       // O_TMPFILE
    bool noreplace_moves = true;     // RENAME_NOREPLACE
};
Offered set_offered(Offered offered);

// A path as text for messages: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// "{path}: {message}": the one shape of an error about a file the user
// named, as in "/etc/x.conf: No such file or directory".
Error path_error(const std::filesystem::path& path, std::string_view message);
// The same with the system's message for `errno_value`, or for an error code
// of the standard library: how a failed call on `path` is worded.
Error path_error(const std::filesystem::path& path, int errno_value);
Error path_error(const std::filesystem::path& path, const std::error_code& code);

// The error of a failure to make `entry` (a file or a folder) in its
// directory: "{directory}: {system message}" where the directory refuses
// it (this process may not change it), "{entry}: {system message}" otherwise.
Error new_entry_error(const std::filesystem::path& entry, int errno_value);

// Makes `dir` and its missing parents, one at a time; fails with
// `new_entry_error` of the one that could not be made.
void make_directories(const std::filesystem::path& dir);

// `write_file_atomic`, synced: its failures name the file.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace cv_core::fs
