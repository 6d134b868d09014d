#include "cv-core/heap.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cv_core::heap {

void reserve(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    // glibc's own ceiling for the threshold on 64-bit systems; below it,
    // large blocks come from the heap, where freed ones are reused.
    constexpr int mmap_threshold = 32 << 20;
    if (bytes < huge_page) return;
    if (mallopt(M_MMAP_THRESHOLD, mmap_threshold) == 0) return;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes * 2, INT32_MAX)));
    mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, INT32_MAX)));
    // A block the free top of the heap cannot hold makes malloc grow the
    // heap by the block and the padding at once; freed, the block stays there.
    void* probe = std::malloc(huge_page);
    if (probe == nullptr) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(probe) + huge_page - 1) & ~(huge_page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(huge_page - 1);
    std::free(probe);
    // The probe sits near the top of the one range that sbrk grows; a heap
    // made of mappings instead is left alone. Where huge pages are refused,
    // the memory is still there, in small pages.
    if (end > begin && end - begin <= bytes + 2 * huge_page) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)bytes;
#endif
}

}  // namespace cv_core::heap
