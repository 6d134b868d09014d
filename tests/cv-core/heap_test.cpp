#include "cv-core/heap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace heap = cv_core::heap;

// Reserving changes only where memory comes from: blocks large and small,
// freed and taken again, keep what is written into them.
TEST(Heap, ReserveLeavesAllocationWorking) {
    heap::reserve(0);
    heap::reserve(64 << 20);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint32_t> big(8 << 20);
        std::iota(big.begin(), big.end(), 0u);
        std::vector<std::string> small(10'000, std::string(40, 'x'));
        EXPECT_EQ(big.back(), (8u << 20) - 1);
        EXPECT_EQ(small.back(), std::string(40, 'x'));
    }
}
