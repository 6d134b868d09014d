/*
 * Checks how errors gather context on their way up through with_context. Each call puts its line
 * in front of the text while message() stays bare, and what() gives the same as full_text(). In
 * each test FAIL() is reached only if the exception was swallowed.
 */
#include "cv-core/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using cv_core::Error;
using cv_core::UsageError;

TEST(Error, ContextLinesStackOutermostFirst) {
    try {
        cv_core::with_context("loading contexts", [] {
            // The return type is spelled out because a body that only throws would deduce void,
            // and this call is to cover a callable that returns a value.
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
        // Were the context to turn the error into another type, the handler below would not match
        // and the exception would escape the test.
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

// Notes follow the message on lines of their own, below any context.
TEST(Error, NotesFollowOnTheirOwnLines) {
    try {
        // The note is attached before the context is added, yet the context must still join the
        // message's line, not the note's.
        cv_core::with_context("logging in", [] { throw Error("cannot reach x").add_note("pass --ca-cert"); });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.notes(), std::vector<std::string>{"pass --ca-cert"});
        EXPECT_EQ(e.full_text(), "logging in: cannot reach x\npass --ca-cert");
        EXPECT_STREQ(e.what(), "logging in: cannot reach x\npass --ca-cert");
    }
}
