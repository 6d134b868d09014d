#pragma once

#include <cstddef>

// The process heap, for commands that build a large working set once and
// exit: tens of thousands of small objects, a few large lists and one large
// output text.
namespace cv_core::heap {

// Grows the heap once by about `bytes`, asks for that range to be backed by
// huge pages (where the system allows it on request), and keeps memory that
// is freed for reuse instead of returning it to the system. Large lists then
// come from the same range rather than from mappings of their own. Four
// kilobyte pages would cost one fault each and crowd the TLB; a 2 MiB page
// costs one fault for five hundred of them. Process-wide and never undone;
// it only changes where memory comes from, and does nothing where the C
// library or the kernel does not support it.
void reserve(std::size_t bytes);

// Asks for the whole huge pages within `size` bytes from `data`, memory
// not yet written, to be backed by huge pages where the system allows it
// on request: for a buffer of hundreds of megabytes that the C library
// mapped on its own, whose four kilobyte pages would each cost a fault when
// first written. Does nothing where it cannot.
void prefer_huge_pages(void* data, std::size_t size);

// A range of memory of its own, `size` bytes or a little more, backed by
// huge pages where the system allows it on request: for a text that grows
// to hundreds of megabytes, whose four kilobyte pages would each cost a
// fault when first written. Throws std::bad_alloc when there is no memory.
class Block {
public:
    explicit Block(std::size_t size);
    Block(Block&& other) noexcept;
    Block& operator=(Block&&) = delete;
    ~Block();

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace cv_core::heap
