#include "cv-core/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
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

// The directory holding `path`, as open() and rename() name it.
stdfs::path dir_of(const stdfs::path& path) {
    stdfs::path dir = path.parent_path();
    return dir.empty() ? stdfs::path(".") : dir;
}

// Creates the temporary file. A name already taken (a leftover, or a link
// someone planted) is never opened: a drawn name is drawn again, a fixed
// name is removed first (the caller holds the lock).
UniqueFd create_temp(const stdfs::path& path, const WriteOptions& options, stdfs::path& temp) {
    if (options.temp && ::unlink(options.temp->c_str()) != 0 && errno != ENOENT) throw os_error(errno);
    for (int attempt = 0;; ++attempt) {
        temp = options.temp ? *options.temp : temp_sibling(path);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return UniqueFd(fd);
        if (errno == EINTR || (errno == EEXIST && !options.temp && attempt < 100)) continue;
        throw os_error(errno);
    }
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

Linked link_unnamed(int at, const char* dir, const char* name, std::string_view bytes) {
    UniqueFd fd(::openat(at, dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Linked::unsupported;
        throw os_error(errno);
    }
    write_all(fd.get(), bytes);
    // Without the privilege to link a descriptor itself (before Linux 6.10),
    // its name under /proc does.
    if (::linkat(fd.get(), "", at, name, AT_EMPTY_PATH) != 0) {
        if (errno == EEXIST) return Linked::exists;
        if (errno != ENOENT && errno != EPERM) throw os_error(errno);
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), at, name, AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) return Linked::exists;
            if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return Linked::unsupported;
            throw os_error(errno);
        }
    }
    fd.close();
    return Linked::done;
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
    if (limits.regular_only) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) fail_read(errno);
        if (!S_ISREG(st.st_mode)) throw ReadError(ReadFailure::not_regular, "not a regular file");
    }
    const std::uint64_t bound = limits.max_bytes;
    std::size_t filled = 0;
    for (;;) {
        // The room grows where a file fills it; a whole walk's files mostly
        // fit the first room, and each is read by one read and the read
        // that gives nothing.
        if (filled == room.size()) room.resize(std::max(read_chunk, room.size() * 2));
        std::size_t asked = room.size() - filled;
        // At most one byte past the bound, which tells a larger file.
        if (bound - filled < asked - 1) asked = static_cast<std::size_t>(bound - filled) + 1;
        const ssize_t n = ::read(fd.get(), room.data() + filled, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_read(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled > bound) fail_too_large(bound);
    }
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

void write_file_atomic(const stdfs::path& path, std::string_view bytes, const WriteOptions& options) {
    const bool lock = (options.lock || options.temp.has_value()) && !options.lock_held;
    UniqueFd dir;
    if (lock || options.sync) {
        dir = UniqueFd(::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) throw os_error(errno);
    }
    // The lock sits on the directory: the file itself is replaced by the
    // rename, and a separate lock file would be one more thing left behind.
    if (lock) {
        while (::flock(dir.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throw os_error(errno);
        }
    }

    struct stat old {};
    const bool has_old = ::lstat(path.c_str(), &old) == 0;
    if (has_old && options.no_follow && S_ISLNK(old.st_mode)) throw Error("refusing to replace a symbolic link");

    stdfs::path temp;
    UniqueFd file = create_temp(path, options, temp);
    try {
        // Before the first byte: a file meant to be private never holds its
        // content under wider permissions, not even for a moment. The owner
        // goes first, as changing it may clear permission bits.
        const bool replaces = has_old && S_ISREG(old.st_mode) && options.keep_owner;
        const std::optional<uid_t> owner = options.owner ? options.owner : replaces ? std::optional(old.st_uid) : std::nullopt;
        const std::optional<gid_t> group = options.group ? options.group : replaces ? std::optional(old.st_gid) : std::nullopt;
        if (owner || group) {
            if (::fchown(file.get(), owner.value_or(static_cast<uid_t>(-1)), group.value_or(static_cast<gid_t>(-1))) != 0) {
                throw os_error(errno);
            }
        }
        if (const std::optional<mode_t> mode = target_mode(options, has_old ? &old : nullptr)) {
            if (::fchmod(file.get(), *mode) != 0) throw os_error(errno);
        }
        // After the mode: an access list set now keeps the mode bits it implies.
        if (options.keep_xattrs != KeptXattrs::none && has_old && S_ISREG(old.st_mode)) {
            copy_xattrs(path, file.get(), options.keep_xattrs);
        }
        write_all(file.get(), bytes);
        if (options.sync && ::fsync(file.get()) != 0) throw os_error(errno);
        file.close();
        if (::rename(temp.c_str(), path.c_str()) != 0) throw RenameError(os_error(errno).message());
    } catch (...) {
        if (!options.keep_temp) ::unlink(temp.c_str());
        throw;
    }
    // Makes the rename itself durable. The new file is already in place, so
    // a failure here (some file systems cannot sync a directory) is not
    // reported as a failed write.
    if (options.sync) ::fsync(dir.get());
}

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

Error path_error(const std::filesystem::path& path, std::string_view message) {
    return Error(text::fill("{}: {}", {path_text(path), message}));
}

void make_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw path_error(dir, os_error(ec).message());
}

void replace_file(const std::filesystem::path& path, std::string_view bytes) {
    with_context(path_text(path), [&] { write_file_atomic(path, bytes); });
}

}  // namespace cv_core::fs
