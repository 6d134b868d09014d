#pragma once

#include "cv-spec/read_error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <string>

// The error text of a read that is expected to fail, or "(no error)".
template <class F>
std::string read_failure(F&& read) {
    try {
        read();
    } catch (const cv_spec::ReadError& e) {
        return e.text();
    }
    return "(no error)";
}

inline nlohmann::json parse_json(const std::string& text) { return nlohmann::json::parse(text); }

// One read expected to fail: what it shows, the reader, the input as JSON
// text and the whole error text.
struct FailCase {
    const char* what;
    std::function<void(const nlohmann::json&)> read;
    const char* input;
    const char* error;
};

inline void expect_failures(std::initializer_list<FailCase> cases) {
    for (const auto& c : cases) {
        const nlohmann::json value = parse_json(c.input);
        EXPECT_EQ(read_failure([&] { c.read(value); }), c.error) << c.what << ": " << c.input;
    }
}

// Reads `input` with `read`, writes the record back and compares the result
// with `written` (both as JSON text).
template <class Read>
void expect_written(Read read, const char* input, const char* written) {
    const auto record = read(parse_json(input));
    EXPECT_EQ(record.serialize(), parse_json(written)) << input;
    // What was written reads back as the same record.
    EXPECT_EQ(read(record.serialize()), record) << input;
}
