#include "cv-core/heap.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cv_core::heap {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
}

void reserve(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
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

void prefer_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge_page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

Block::Block(std::size_t size) {
    size = (size + huge_page - 1) & ~(huge_page - 1);
    // Room to start the block on a huge page's boundary: only whole,
    // aligned huge pages can back it.
    mapped_ = size + huge_page;
    mapping_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::bad_alloc();
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(mapping_) + huge_page - 1) & ~(huge_page - 1);
    data_ = reinterpret_cast<char*>(begin);
    size_ = size;
#if defined(MADV_HUGEPAGE)
    ::madvise(data_, size_, MADV_HUGEPAGE);
#endif
}

Block::Block(Block&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

Block::~Block() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
}

}  // namespace cv_core::heap
