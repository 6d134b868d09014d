/*
 * Loads a shared library at run time and calls a function found by name, and checks the messages
 * for a missing library and a missing function.
 */
#include "cv-core/shared_library.hpp"

#include <gtest/gtest.h>

#include "../support/errors.hpp"

namespace cv_core {
namespace {

TEST(SharedLibrary, AMissingLibraryIsOneLineNamingIt) {
    const std::string message = cv_test::message_of([] { SharedLibrary("libcorvcli-missing.so.9"); });
    // rfind from position 0 is a prefix test; the reason after the colon comes from the system and
    // is left open.
    EXPECT_EQ(message.rfind("cannot load libcorvcli-missing.so.9: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST(SharedLibrary, FindsFunctionsAndNamesTheOnesItLacks) {
    const SharedLibrary libc("libc.so.6");
    auto* length = libc.function<std::size_t(const char*)>("strlen");
    EXPECT_EQ(length("corvcli"), 7u);
    EXPECT_EQ(cv_test::message_of([&] { libc.function<void()>("corvcli_no_such_function"); }),
              "libc.so.6 has no function corvcli_no_such_function");
}

}  // namespace
}  // namespace cv_core
