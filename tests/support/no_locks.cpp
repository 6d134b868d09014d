// Preloaded into the program by end-to-end tests: every flock(2) fails as it
// does on a file system that keeps no locks (some network ones).

#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
