#pragma once

#include <cstddef>

#include <malloc.h>

namespace cv_test {

// The bytes of the heap in use now, small blocks and mapped ones: what a
// part holds is what this grows by while only it takes memory. Under the
// sanitizers, whose allocator the C library does not count, it stays 0.
inline std::size_t live_heap() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace cv_test
