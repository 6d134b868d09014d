/*
 * Repeats the POSIX write call, which may accept only part of a text.
 */
#include "va-deveziru/output/writer.hpp"

#include <cerrno>
#include <unistd.h>

#include "cv-core/error.hpp"

namespace va_deveziru::io {

void FdWriter::write_all(std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            // A signal came before any byte moved; retry unchanged.
            if (errno == EINTR) continue;
            throw cv_core::os_error(errno);
        }
        // No progress: left would not shrink, risking an endless loop.
        if (n == 0) throw cv_core::Error("failed to write whole buffer");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace va_deveziru::io
