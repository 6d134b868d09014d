#include "cv-core/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <string_view>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_core::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t read_chunk = 65536;

[[noreturn]] void fail_read(int errno_value) { throw ReadError(ReadFailure::system, os_error(errno_value).message()); }

[[noreturn]] void fail_too_large(std::uint64_t bound) {
    throw ReadError(ReadFailure::too_large, text::fill("file is larger than {} bytes", {std::to_string(bound)}));
}

// Reads to the end of `fd` into `bytes`, which is emptied first and keeps
// its memory; nothing when the file is empty.
void read_into(int fd, const ReadLimits& limits, std::string& bytes) {
    bytes.clear();
    // A regular file is read straight into a string of its size: no chunk
    // is copied and the string never grows. Whatever else there is (a file
    // that grew meanwhile, a pipe) goes on through the buffer below.
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (limits.regular_only) {
        if (!stated) fail_read(errno);
        if (!S_ISREG(st.st_mode)) throw ReadError(ReadFailure::not_regular, "not a regular file");
    }
    if (stated && S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= limits.max_bytes) {
        const auto size = static_cast<std::size_t>(st.st_size);
        // One byte more than the file holds is asked for: a read that comes
        // back short once the stated size is in has met the end, and no
        // further read is needed to learn it.
        bytes.resize(size + 1);
        std::size_t filled = 0;
        bool ended = false;
        while (!ended && filled < bytes.size()) {
            const std::size_t asked = bytes.size() - filled;
            const ssize_t n = ::read(fd, bytes.data() + filled, asked);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail_read(errno);
            }
            filled += static_cast<std::size_t>(n);
            ended = n == 0 || (filled >= size && static_cast<std::size_t>(n) < asked);
        }
        bytes.resize(filled);
        if (ended) return;
        // The file grew since it was stated; the rest goes through the chunks.
        if (bytes.size() > limits.max_bytes) fail_too_large(limits.max_bytes);
    }
    char buffer[read_chunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_read(errno);
        }
        if (n == 0) return;
        if (bytes.size() + static_cast<std::size_t>(n) > limits.max_bytes) fail_too_large(limits.max_bytes);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void check_text(std::string_view bytes, const ReadLimits& limits) {
    if (limits.utf8 && !text::is_valid_utf8(bytes)) throw ReadError(ReadFailure::not_utf8, "not valid UTF-8");
}

std::string read_checked(int fd, const ReadLimits& limits) {
    std::string bytes;
    read_into(fd, limits, bytes);
    check_text(bytes, limits);
    return bytes;
}

UniqueFd open_for_reading(int dir, const char* name, const ReadLimits& limits) {
    const int flags = O_RDONLY | O_CLOEXEC | (limits.no_follow ? O_NOFOLLOW : 0) | (limits.no_block ? O_NONBLOCK : 0);
    for (;;) {
        const int fd = ::openat(dir, name, flags);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return UniqueFd();
    }
}

UniqueFd open_for_reading(const stdfs::path& path, const ReadLimits& limits) {
    return open_for_reading(AT_FDCWD, path.c_str(), limits);
}

// The permissions the new file takes: those asked for, else those of the
// regular file it replaces, else none set (the umask applies).
std::optional<mode_t> target_mode(const WriteOptions& options, const struct stat* old) {
    if (options.mode) return *options.mode & 07777;
    if (old != nullptr && S_ISREG(old->st_mode)) return old->st_mode & 07777;
    return std::nullopt;
}

// The names of the extended attributes of `path` (no link followed), or
// none where the file system keeps none.
std::vector<std::string> xattr_names(const stdfs::path& path) {
    std::string list;
    for (;;) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            throw os_error(errno);
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::llistxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        // The list grew between the two calls: ask for its size again.
        if (errno != ERANGE) throw os_error(errno);
    }
    std::vector<std::string> names;
    for (std::string_view rest = list; !rest.empty();) {
        const std::size_t end = rest.find('\0');
        if (end != 0) names.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

// The value of one attribute, or none when it went away meanwhile.
std::optional<std::string> xattr_value(const stdfs::path& path, const std::string& name) {
    std::string value;
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;
            throw os_error(errno);
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) throw os_error(errno);
    }
}

bool is_access_list(std::string_view name) {
    return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

void copy_xattrs(const stdfs::path& from, int to, KeptXattrs which) {
    for (const std::string& name : xattr_names(from)) {
        if (which == KeptXattrs::all_but_access_lists && is_access_list(name)) continue;
        const std::optional<std::string> value = xattr_value(from, name);
        if (!value) continue;
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0 && errno != ENOTSUP) {
            throw os_error(errno);
        }
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::close() {
    const int fd = release();
    // A close interrupted by a signal has still released the descriptor on
    // Linux; retrying could close one another thread just opened.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw os_error(errno);
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string read_file(const stdfs::path& path, const ReadLimits& limits) {
    UniqueFd fd = open_for_reading(path, limits);
    if (!fd) fail_read(errno);
    return read_checked(fd.get(), limits);
}

std::string_view read_file_into_at(int dir, const char* name, std::string& buffer, const ReadLimits& limits) {
    UniqueFd fd = open_for_reading(dir, name, limits);
    if (!fd) fail_read(errno);
    read_into(fd.get(), limits, buffer);
    check_text(buffer, limits);
    return buffer;
}

WalkReader::~WalkReader() { close_held(); }

std::string_view WalkReader::read_at(int dir, const char* name, std::string& room, const ReadLimits& limits) {
    UniqueFd fd = open_for_reading(dir, name, limits);
    if (!fd && (errno == EMFILE || errno == ENFILE) && !held_.empty()) {
        close_held();
        fd = open_for_reading(dir, name, limits);
    }
    if (!fd) fail_read(errno);
    // The size tells the room the file needs, and a read that comes back
    // short of one byte more than it has meets the end: no read that gives
    // nothing is needed to learn it.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail_read(errno);
    const bool regular = S_ISREG(st.st_mode);
    if (limits.regular_only && !regular) throw ReadError(ReadFailure::not_regular, "not a regular file");
    const std::uint64_t bound = limits.max_bytes;
    std::size_t size = regular && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (size > bound) fail_too_large(bound);
    // A file without a size (a pipe, a device, a file of /proc) starts with a chunk.
    std::size_t wanted = size > 0 ? size + 1 : read_chunk;
    std::size_t filled = 0;
    bool ended = false;
    while (!ended) {
        if (room.size() < wanted) {
            // Grown at once to what the file needs; what the room held
            // before is no longer needed, so it is not copied.
            if (room.capacity() < wanted) room.clear();
            room.resize(wanted);
        }
        std::size_t asked = room.size() - filled;
        // At most one byte past the bound, which tells a larger file.
        if (bound - filled < asked - 1) asked = static_cast<std::size_t>(bound - filled) + 1;
        const ssize_t n = ::read(fd.get(), room.data() + filled, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_read(errno);
        }
        filled += static_cast<std::size_t>(n);
        if (filled > bound) fail_too_large(bound);
        ended = n == 0 || (size > 0 && filled >= size && static_cast<std::size_t>(n) < asked);
        // A file that grew since it was stated, or one without a size (a
        // pipe, a device), goes on in a room twice as large.
        if (!ended && filled == room.size()) wanted = std::max(read_chunk, room.size() * 2);
    }
    // The room holds the text alone, so a caller that keeps it moves it out.
    room.resize(filled);
    const std::string_view bytes(room.data(), filled);
    check_text(bytes, limits);
    held_.push_back(fd.release());
    if (held_.size() >= held_max) close_held();
    return bytes;
}

void WalkReader::close_held() noexcept {
    // Files opened one after another mostly get consecutive numbers, so a
    // few runs cover them all. Only numbers held here are in a run.
    std::sort(held_.begin(), held_.end());
    for (std::size_t first = 0, end; first < held_.size(); first = end) {
        for (end = first + 1; end < held_.size() && held_[end] == held_[end - 1] + 1;) ++end;
        // Where the kernel has no close_range (before Linux 5.9), each alone.
        if (end - first > 1 && ::close_range(static_cast<unsigned>(held_[first]),
                                             static_cast<unsigned>(held_[end - 1]), 0) == 0) {
            continue;
        }
        for (std::size_t i = first; i < end; ++i) ::close(held_[i]);
    }
    held_.clear();
}

std::string_view read_file_into(const stdfs::path& path, std::string& buffer, const ReadLimits& limits) {
    return read_file_into_at(AT_FDCWD, path.c_str(), buffer, limits);
}

std::optional<std::string> read_file_if_exists(const stdfs::path& path, const ReadLimits& limits) {
    UniqueFd fd = open_for_reading(path, limits);
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        fail_read(errno);
    }
    return read_checked(fd.get(), limits);
}

stdfs::path temp_sibling(const stdfs::path& path) {
    // One generator a thread: concurrent writers never share its state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The name is cut short so that a long file name still leaves room for the suffix.
    std::string name = "." + path.filename().native().substr(0, 64) + ".tmp-";
    for (int i = 0; i < 10; ++i) name += digits[random() % 36];
    return path.parent_path() / name;
}

std::optional<std::string_view> temp_sibling_target(std::string_view name) {
    constexpr std::string_view mark = ".tmp-";
    constexpr std::size_t random = 10;
    if (!name.starts_with('.') || name.size() < 1 + mark.size() + random) return std::nullopt;
    const std::string_view tail = name.substr(name.size() - random);
    if (tail.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) return std::nullopt;
    if (name.substr(name.size() - random - mark.size(), mark.size()) != mark) return std::nullopt;
    return name.substr(1, name.size() - 1 - mark.size() - random);
}

bool is_temp_sibling(const stdfs::path& name, const stdfs::path& path) {
    const std::optional<std::string_view> target = temp_sibling_target(name.native());
    return target && *target == std::string_view(path.filename().native()).substr(0, 64);
}

namespace {

Offered offered;

// Whether a descriptor can be given a name through /proc, which is how an
// unnamed file is linked in without the privilege to link it directly
// (before Linux 6.10); asked once.
bool proc_fds() {
    static const bool present = ::access("/proc/self/fd", F_OK) == 0;
    return present;
}

// Whether a call on an entry of a directory failed for the directory's own
// sake: it may not be changed (or, sticky, not that way) by this process.
bool refused_by_directory(int errno_value) { return errno_value == EACCES || errno_value == EPERM; }

// The directory of `path` as messages name it.
stdfs::path directory_of(const stdfs::path& path) {
    stdfs::path dir = path.parent_path();
    return dir.empty() ? stdfs::path(".") : dir;
}

// The directory part of `name` as openat() takes it.
std::string dir_part(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

}  // namespace

Offered set_offered(Offered next) { return std::exchange(offered, next); }

WriteError::WriteError(stdfs::path path, std::string message) : Error(std::move(message)), path_(std::move(path)) {
    add_context(path_text(path_));
}

NewFile::NewFile(const stdfs::path& path, const WriteOptions& options)
    : NewFile(AT_FDCWD, path.native(), path, options) {}

NewFile::NewFile(int dir, std::string name, stdfs::path shown, const WriteOptions& options)
    : at_(dir), name_(std::move(name)), shown_(std::move(shown)), options_(options) {
    const bool lock = (options_.lock || options_.temp.has_value()) && !options_.lock_held;
    if (lock || (options_.sync && at_ == AT_FDCWD)) {
        const std::string where = at_ == AT_FDCWD ? dir_part(name_) : std::string(".");
        dir_ = UniqueFd(::openat(at_, where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir_) fail_in_dir(errno);
    }
    // The lock sits on the directory: the file itself is replaced, and a
    // separate lock file would be one more thing left behind.
    if (lock) {
        while (::flock(dir_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) fail(errno);
        }
    }
    make_file();
}

void NewFile::fail(int errno_value) const { throw WriteError(shown_, os_error(errno_value).message()); }

void NewFile::fail_in_dir(int errno_value) const {
    if (refused_by_directory(errno_value)) throw WriteError(directory_of(shown_), os_error(errno_value).message());
    fail(errno_value);
}

void NewFile::fail_rename(int errno_value) const {
    throw RenameError(refused_by_directory(errno_value) ? directory_of(shown_) : shown_, os_error(errno_value).message());
}

void NewFile::make_file() {
    struct stat old {};
    bool has_old = false;
    if (options_.in_place) {
        file_ = UniqueFd(::openat(at_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!file_) fail_in_dir(errno);
        // Made here, so a failure from now on removes it.
        temp_ = name_;
    } else {
        if (options_.replace) {
            has_old = ::fstatat(at_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
            if (!has_old && errno != ENOENT) fail(errno);
            if (has_old && options_.no_follow && S_ISLNK(old.st_mode)) {
                throw WriteError(shown_, "refusing to replace a symbolic link");
            }
        }
        // A new file is made unnamed where it can be: a process killed before
        // it is linked in leaves nothing behind.
        if (!has_old && !options_.temp && offered.unnamed_files && proc_fds()) {
            file_ = UniqueFd(::openat(at_, dir_part(name_).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
            if (file_) {
                unnamed_ = true;
            } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                fail_in_dir(errno);
            }
        }
        if (!file_) {
            // A name already taken (a leftover, or a link someone planted) is
            // never opened: a drawn name is drawn again, a fixed name is
            // removed first (the caller holds the lock).
            if (options_.temp && ::unlinkat(at_, options_.temp->c_str(), 0) != 0 && errno != ENOENT) fail_in_dir(errno);
            for (int attempt = 0;; ++attempt) {
                const std::string temp =
                    options_.temp ? options_.temp->native() : temp_sibling(stdfs::path(name_)).native();
                file_ = UniqueFd(::openat(at_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
                if (file_) {
                    temp_ = temp;
                    break;
                }
                if (errno == EINTR || (errno == EEXIST && !options_.temp && attempt < 100)) continue;
                fail_in_dir(errno);
            }
        }
    }
    try {
        // Before the first byte: a file meant to be private never holds its
        // content under wider permissions, not even for a moment. The owner
        // goes first, as changing it may clear permission bits.
        const bool replaces = has_old && S_ISREG(old.st_mode) && options_.keep_owner;
        const std::optional<uid_t> owner = options_.owner ? options_.owner : replaces ? std::optional(old.st_uid) : std::nullopt;
        const std::optional<gid_t> group = options_.group ? options_.group : replaces ? std::optional(old.st_gid) : std::nullopt;
        if (owner || group) {
            if (::fchown(file_.get(), owner.value_or(static_cast<uid_t>(-1)), group.value_or(static_cast<gid_t>(-1))) != 0) {
                fail(errno);
            }
        }
        if (const std::optional<mode_t> mode = target_mode(options_, has_old ? &old : nullptr)) {
            if (::fchmod(file_.get(), *mode) != 0) fail(errno);
        }
        // After the mode: an access list set now keeps the mode bits it implies.
        if (options_.keep_xattrs != KeptXattrs::none && has_old && S_ISREG(old.st_mode)) {
            try {
                copy_xattrs(shown_, file_.get(), options_.keep_xattrs);
            } catch (const WriteError&) {
                throw;
            } catch (const Error& e) {
                throw WriteError(shown_, e.message());
            }
        }
    } catch (...) {
        discard();
        throw;
    }
}

NewFile::~NewFile() {
    if (!done_) discard();
}

void NewFile::discard() noexcept {
    file_ = UniqueFd();
    if (!temp_.empty() && !options_.keep_temp) ::unlinkat(at_, temp_.c_str(), 0);
    temp_.clear();
    done_ = true;
}

void NewFile::write(std::string_view bytes) {
    try {
        write_all(file_.get(), bytes);
    } catch (const Error& e) {
        throw WriteError(shown_, e.message());
    }
    size_ += bytes.size();
}

void NewFile::restart() {
    if (::ftruncate(file_.get(), 0) != 0 || ::lseek(file_.get(), 0, SEEK_SET) != 0) fail(errno);
    size_ = 0;
}

void NewFile::commit() {
    // A failure on the way leaves the rest to the destructor.
    if (options_.sync && ::fsync(file_.get()) != 0) fail(errno);
    if (unnamed_) {
        // Without the privilege to link a descriptor itself, its name
        // under /proc does.
        const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
        if (::linkat(AT_FDCWD, self.c_str(), at_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST) fail_rename(errno);
            if (!options_.replace) throw RenameError(shown_, os_error(EEXIST).message());
            // Made meanwhile: the new file replaces it as a named one would.
            for (int attempt = 0; temp_.empty(); ++attempt) {
                const std::string temp = temp_sibling(stdfs::path(name_)).native();
                if (::linkat(AT_FDCWD, self.c_str(), at_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) temp_ = temp;
                else if (errno != EEXIST || attempt >= 100) fail_rename(errno);
            }
            unnamed_ = false;
        }
    }
    // A close can report what a write could not, on some file systems.
    try {
        file_.close();
    } catch (const Error& e) {
        throw WriteError(shown_, e.message());
    }
    if (!unnamed_ && !options_.in_place) {
        if (options_.replace) {
            if (::renameat(at_, temp_.c_str(), at_, name_.c_str()) != 0) fail_rename(errno);
        } else {
            // Never over a file made meanwhile: a move that refuses a
            // taken name, or where the file system has none, a second
            // link (which refuses one too) and the temporary's removal.
            int moved = -1;
            if (offered.noreplace_moves) {
                moved = ::renameat2(at_, temp_.c_str(), at_, name_.c_str(), RENAME_NOREPLACE);
                if (moved != 0 && errno != EINVAL && errno != ENOSYS) fail_rename(errno);
            }
            if (moved != 0) {
                if (::linkat(at_, temp_.c_str(), at_, name_.c_str(), 0) != 0) fail_rename(errno);
                ::unlinkat(at_, temp_.c_str(), 0);
            }
        }
    }
    temp_.clear();
    done_ = true;
    // Makes the new name itself durable. The file is already in place, so a
    // failure here (some file systems cannot sync a directory) is not
    // reported as a failed write.
    if (options_.sync) ::fsync(dir_ ? dir_.get() : at_);
    dir_ = UniqueFd();
}

void write_file_atomic(const stdfs::path& path, std::string_view bytes, const WriteOptions& options) {
    NewFile file(path, options);
    file.write(bytes);
    file.commit();
}

void write_file_at(int dir, std::string name, const stdfs::path& shown, std::string_view bytes,
                   const WriteOptions& options) {
    NewFile file(dir, std::move(name), shown, options);
    file.write(bytes);
    file.commit();
}

void rethrow_under(std::string line, const stdfs::path& path) {
    try {
        throw;
    } catch (const WriteError& e) {
        if (e.path() != path) {
            WriteError same = e;
            same.add_context(std::move(line));
            throw same;
        }
        Error error(e.message());
        error.add_context(std::move(line));
        throw error;
    } catch (Error& e) {
        e.add_context(std::move(line));
        throw;
    } catch (const std::exception& e) {
        Error error(e.what());
        error.add_context(std::move(line));
        throw error;
    }
}

void move_entry(const stdfs::path& from, const stdfs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw path_error(to, errno);
}

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

Error path_error(const std::filesystem::path& path, std::string_view message) {
    return Error(text::fill("{}: {}", {path_text(path), message}));
}

Error path_error(const std::filesystem::path& path, int errno_value) {
    return path_error(path, os_error(errno_value).message());
}

Error path_error(const std::filesystem::path& path, const std::error_code& code) {
    return path_error(path, os_error(code).message());
}

Error new_entry_error(const std::filesystem::path& entry, int errno_value) {
    return path_error(refused_by_directory(errno_value) ? directory_of(entry) : entry, errno_value);
}

void make_directories(const std::filesystem::path& dir) {
    // "a/b/" is "a/b", whose directory is "a".
    if (!dir.has_filename() && dir.has_relative_path()) return make_directories(dir.parent_path());
    if (dir.empty() || ::mkdir(dir.c_str(), 0777) == 0) return;
    int error = errno;
    // The parents first, each named by its own failure.
    if (error == ENOENT) {
        const stdfs::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) {
            make_directories(parent);
            if (::mkdir(dir.c_str(), 0777) == 0) return;
            error = errno;
        }
    }
    if (error == EEXIST) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        error = ENOTDIR;
    }
    throw new_entry_error(dir, error);
}

void replace_file(const std::filesystem::path& path, std::string_view bytes) { write_file_atomic(path, bytes); }

}  // namespace cv_core::fs
