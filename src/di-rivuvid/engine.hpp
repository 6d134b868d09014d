#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv_wasm::js_engine {
struct Compiled;
}

// The compile step of the journey script check: a real JavaScript engine
// parses the script, so syntax errors read as the engine reports them.
// Nothing is ever run, and nothing outlives one call.
namespace di_rivuvid::engine {

// GC heap of the throw-away context of one compile.
inline constexpr std::size_t memory_limit = 64 * 1024 * 1024;
// The script's name for the engine; stack texts name it with a colon.
inline constexpr const char* file_name = "journey.js";

struct CompileError {
    std::optional<std::uint32_t> line;  // 1-based, as the engine reports it
    std::string message;

    bool operator==(const CompileError&) const = default;
};

// Compiles `script` as a classic global script named journey.js from line
// 1 in a fresh context, never running it. Nothing on success. A script with
// a NUL byte fails before the engine sees it. Throws cv_core::Error only
// when the engine cannot be loaded at all.
std::optional<CompileError> compile(std::string_view script);

// The error of what a compile left pending: for an Error object, its
// message behind "{name}: " (unless the name is missing, empty or "Error")
// and the line from its stack text, else its lineNumber; for a string, the
// string; for anything else "uncaught {type}".
CompileError exception_message(const cv_wasm::js_engine::Compiled& thrown);

// The decimal digits right after the first "journey.js:" of a stack text,
// as an unsigned 32-bit number; nothing when there are none or they
// overflow.
std::optional<std::uint32_t> line_of(std::string_view stack);

}  // namespace di_rivuvid::engine
