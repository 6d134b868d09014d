#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct corvcli_js_api;

// The JavaScript engine, SpiderMonkey, in the corvcli-js module beside the
// program. It is opened and initialised on first use, once per process, and
// never shut down: only the commands that compile or run scripts pay for
// loading it.
namespace cv_wasm::js_engine {

// The module's path: CORVCLI_JS_MODULE when set (tests point it at their
// build), else corvcli-js.so in the directory of the running program.
std::string module_path();

// Opens the module and initialises the engine, once per process; later
// calls return at once. Throws cv_core::Error when the module is missing or
// does not fit this program; a failed start is tried again on the next call.
void start();

// The module's interface, for the WebAssembly host; starts the engine first
// (and throws as `start` does).
const corvcli_js_api& api();

// What a compile left pending, read field by field (see Compiled).
enum class Thrown { Nothing, ErrorObject, String, Other, NoEngine };

struct Compiled {
    Thrown thrown = Thrown::Nothing;
    // ErrorObject: the `message`, `name` and `stack` properties that are
    // strings; String: the thrown string in `message`.
    std::optional<std::string> message;
    std::optional<std::string> name;
    std::optional<std::string> stack;
    // ErrorObject: `lineNumber` when it is a number.
    std::optional<double> line_number;
    // Other: the value's type name ("undefined", "object", ...).
    std::string type_name;
};

// Compiles `source` as a classic script named `file` from line 1, in a
// context of its own whose GC heap is limited to `heap_limit` bytes, and
// never runs it. Starts the engine first (and throws as `start` does).
Compiled compile(std::string_view source, const char* file, std::size_t heap_limit);

}  // namespace cv_wasm::js_engine
