#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cv_test {

// Whether two texts are the same; else where they first differ, with a
// little of each from a bit before there and their sizes. A failure shows
// that instead of a line diff of the two, which for texts of megabytes
// would take more memory than a machine has.
inline ::testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const std::size_t at =
        static_cast<std::size_t>(std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                                               expected.begin())
                                     .first -
                                 actual.begin());
    const std::size_t from = at < 80 ? 0 : at - 80;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << at << " (sizes " << actual.size() << " and " << expected.size()
           << ")\n  actual:   " << ::testing::PrintToString(std::string(actual.substr(from, 240)))
           << "\n  expected: " << ::testing::PrintToString(std::string(expected.substr(from, 240)));
}

}  // namespace cv_test
