// Preloaded into the program by end-to-end tests: every write(2) to a file
// whose name is CV_FULL_DISK_FILE fails as it does on a full disk, so the
// program's own way from the failed call to its message is what is seen.

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether `fd` is open on a file of the name the test chose.
bool is_full(int fd) {
    const char* name = std::getenv("CV_FULL_DISK_FILE");
    if (name == nullptr || *name == '\0') return false;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return false;
    target[size] = '\0';
    const char* base = std::strrchr(target, '/');
    return base != nullptr && std::strcmp(base + 1, name) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    if (is_full(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return ::syscall(SYS_write, fd, bytes, count);
}
