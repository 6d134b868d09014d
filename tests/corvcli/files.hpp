/*
 * Reads and writes whole files as raw bytes: writing replaces old content after creating the
 * parent folders, and reading a file that cannot be opened gives an empty string.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/fake_server.hpp"

namespace corvcli::testing {

using cv_test::TempDir;

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace corvcli::testing
