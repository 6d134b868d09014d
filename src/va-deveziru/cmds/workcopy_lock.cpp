#include "va-deveziru/cmds/workcopy_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace va_deveziru::workcopy {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::fs::UniqueFd;
using cv_core::text::fill;

namespace {

// Whether the lock on `file` (open as `fd`) was had at once. A file system
// that keeps no locks, as some network ones, fails naming the file.
bool flock_now(int fd, int operation, const fs::path& file) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) throw cv_core::fs::path_error(file, cv_core::os_error(errno).message());
    }
}

// The process id an exclusive holder wrote into the file, if it is there yet.
std::optional<std::string> holder_pid(int fd) {
    char buffer[32];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return text;
}

// Who holds the lock we could not have, worded for the refusal.
Error refusal(int fd, Access access, const fs::path& root, const fs::path& file) {
    const std::string where = cv_core::fs::path_text(root);
    // A writer refused while only readers hold the lock gets a shared one.
    if (access == Access::Write && flock_now(fd, LOCK_SH, file)) {
        ::flock(fd, LOCK_UN);
        return Error(fill("another corvcli is reading the working copy {}; wait for it to finish", {where}));
    }
    if (const std::optional<std::string> pid = holder_pid(fd)) {
        return Error(fill("another corvcli (process {}) is changing the working copy {}; wait for it to finish",
                          {*pid, where}));
    }
    return Error(fill("another corvcli is changing the working copy {}; wait for it to finish", {where}));
}

bool same_file(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Makes `dir` and its missing parents, noting each one made, outermost first.
void make_noted(const fs::path& dir, std::vector<fs::path>& made) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) make_noted(parent, made);
    if (::mkdir(dir.c_str(), 0777) == 0) {
        made.push_back(dir);
    } else if (errno != EEXIST) {
        throw cv_core::fs::path_error(dir, cv_core::os_error(errno).message());
    }
}

}  // namespace

std::optional<fs::path> find_root(const fs::path& start) {
    for (fs::path dir = start;;) {
        std::error_code ec;
        if (fs::is_regular_file(dir / ".corvane" / "base.json", ec)) return dir;
        fs::path parent = dir.parent_path();
        if (parent == dir) return std::nullopt;
        dir = std::move(parent);
    }
}

Lock Lock::take(const fs::path& root, Access access) {
    Lock lock;
    lock.root_ = root;
    lock.access_ = access;
    if (access == Access::Write) make_noted(root / ".corvane", lock.made_);
    const fs::path file = root / ".corvane" / "lock";
    // A lock file that a releasing first pull removed meanwhile is no lock:
    // open the one now in place and lock again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd && access == Access::Read && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            // A working copy nobody may write to has no writer to keep out.
            if (!fd && (errno == ENOENT || errno == EACCES)) return lock;
        }
        if (!fd) throw cv_core::fs::path_error(file, cv_core::os_error(errno).message());
        if (!flock_now(fd.get(), access == Access::Write ? LOCK_EX : LOCK_SH, file)) {
            throw refusal(fd.get(), access, root, file);
        }
        if (!same_file(fd.get(), file)) continue;
        if (access == Access::Write) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd.get(), 0) == 0) {
                [[maybe_unused]] const ssize_t n = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
            }
        }
        lock.fd_ = std::move(fd);
        return lock;
    }
    throw Error(fill("{}: the lock file keeps being replaced", {cv_core::fs::path_text(file)}));
}

Lock::~Lock() {
    if (!fd_) return;
    // A writer takes its lock file with it, still holding it: whoever
    // opened the file meanwhile finds it gone once it has the lock, and opens
    // the one in place then (see `take`). Readers leave it, as another reader
    // may still hold it.
    if (access_ == Access::Write && ::unlink((root_ / ".corvane" / "lock").c_str()) == 0) {
        // Empty directories this run made: nothing came of it.
        for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) {
            if (::rmdir(dir->c_str()) != 0) break;
        }
    }
}

}  // namespace va_deveziru::workcopy
