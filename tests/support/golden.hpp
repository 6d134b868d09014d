#pragma once

// Long expected texts kept as golden files beside the tests. Set
// CV_UPDATE_GOLDEN=1 to write them anew after a deliberate change, then
// read the diff before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cv_test {

// Compares `actual` with the golden file `path` (or writes it, see above).
inline void expect_golden(const std::filesystem::path& path, const std::string& actual) {
    if (std::getenv("CV_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden file " << path << "; run with CV_UPDATE_GOLDEN=1 to write it";
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(actual, text.str()) << "golden file " << path;
}

}  // namespace cv_test
