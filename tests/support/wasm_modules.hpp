#pragma once

// The WebAssembly modules the tests assemble from their text at build time,
// in the folder CV_WASM_MODULES.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace cv_test {

// The bytes of "{name}.wasm"; a missing module fails the test.
inline std::string module_bytes(const std::string& name) {
    std::ifstream in(std::string(CV_WASM_MODULES) + "/" + name + ".wasm", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    EXPECT_FALSE(out.str().empty()) << name;
    return out.str();
}

}  // namespace cv_test
