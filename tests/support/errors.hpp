#pragma once

// What a call throws, as text, so tests compare exact error texts. Every
// test binary shares these instead of its own try/catch helpers.

#include <string>
#include <utility>

#include "cv-core/error.hpp"

namespace cv_test {

// Said when the call threw nothing.
inline constexpr const char* no_error = "(no error)";

// The full text of the cv_core::Error that `fn` throws (context lines and
// message joined by ": "), or `no_error`. Other exceptions pass through.
template <class F>
std::string error_of(F&& fn) {
    try {
        std::forward<F>(fn)();
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return no_error;
}

// The innermost message only, without context lines.
template <class F>
std::string message_of(F&& fn) {
    try {
        std::forward<F>(fn)();
    } catch (const cv_core::Error& e) {
        return e.message();
    }
    return no_error;
}

// As `error_of`, with "usage: " before the text of a usage error, so a test
// tells a refused command line from a failed command.
template <class F>
std::string failure_of(F&& fn) {
    try {
        std::forward<F>(fn)();
    } catch (const cv_core::UsageError& e) {
        return "usage: " + e.full_text();
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return no_error;
}

}  // namespace cv_test
