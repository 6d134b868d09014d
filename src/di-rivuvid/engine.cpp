/*
 * Has the JavaScript engine compile a script and turns a failure into a message with, where one
 * can be found, a line. compile() passes what the engine threw to exception_message(), which
 * chooses the text by the kind of value and looks for the line in the stack text before the
 * error's own line number.
 */
#include "di-rivuvid/engine.hpp"

#include <cmath>
#include <limits>

#include "cv-wasm/js_engine.hpp"

namespace di_rivuvid::engine {
namespace {

using cv_wasm::js_engine::Compiled;
using cv_wasm::js_engine::Thrown;

// `lineNumber` read as an unsigned 32-bit number: a fraction is cut off;
// negative, too large or not a number gives nothing.
std::optional<std::uint32_t> line_number(const std::optional<double>& value) {
    // The range is tested before the cast because converting a double that does not fit the target
    // type is undefined behaviour.
    if (!value || std::isnan(*value) || *value < 0 || *value >= 4294967296.0) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::optional<CompileError> compile(std::string_view script) {
    if (script.find('\0') != std::string_view::npos) return CompileError{std::nullopt, "script contains a NUL byte"};
    const Compiled compiled = cv_wasm::js_engine::compile(script, file_name, memory_limit);
    if (compiled.thrown == Thrown::Nothing) return std::nullopt;
    return exception_message(compiled);
}

CompileError exception_message(const Compiled& thrown) {
    switch (thrown.thrown) {
        case Thrown::Nothing:
        case Thrown::NoEngine:
            return {std::nullopt, "Allocation failed while creating object"};
        case Thrown::String:
            return {std::nullopt, thrown.message.value_or("")};
        case Thrown::Other:
            return {std::nullopt, "uncaught " + thrown.type_name};
        case Thrown::ErrorObject:
            break;
    }
    std::optional<std::uint32_t> line;
    if (thrown.stack) line = line_of(*thrown.stack);
    if (!line) line = line_number(thrown.line_number);
    std::string message = thrown.message.value_or("");
    if (thrown.name && !thrown.name->empty() && *thrown.name != "Error") message = *thrown.name + ": " + message;
    return {line, std::move(message)};
}

std::optional<std::uint32_t> line_of(std::string_view stack) {
    constexpr std::string_view marker = "journey.js:";
    const std::size_t at = stack.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + marker.size(); i < stack.size() && stack[i] >= '0' && stack[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(stack[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow itself however long the run
        // of digits is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++digits;
    }
    // Tells a marker without digits from "journey.js:0", since value is 0 in both cases.
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace di_rivuvid::engine
