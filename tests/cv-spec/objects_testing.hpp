#pragma once

#include "cv-spec/read_error.hpp"

#include <nlohmann/json.hpp>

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
