#include "cv-core/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using cv_core::Error;
using cv_core::UsageError;

TEST(Error, ContextLinesStackOutermostFirst) {
    try {
        cv_core::with_context("loading contexts", [] {
            cv_core::with_context("reading /tmp/x.toml", []() -> int { throw Error("permission denied"); });
            return 0;
        });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "permission denied");
        EXPECT_EQ(e.full_text(), "loading contexts: reading /tmp/x.toml: permission denied");
        EXPECT_STREQ(e.what(), "loading contexts: reading /tmp/x.toml: permission denied");
    }
}

TEST(Error, KindSurvivesContext) {
    try {
        cv_core::with_context("resolving", [] { throw UsageError("give --kind"); });
        FAIL();
    } catch (const UsageError& e) {
        EXPECT_EQ(e.full_text(), "resolving: give --kind");
    }
}

TEST(Error, StandardExceptionsBecomeErrors) {
    try {
        cv_core::with_context("writing out.toml", [] { throw std::runtime_error("disk full"); });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.full_text(), "writing out.toml: disk full");
    }
}
