#pragma once

#include <cstddef>

// The boundary between the program and corvcli-js, the shared object that
// holds SpiderMonkey. Only plain C data crosses it: the module may carry its
// own C++ runtime, so no exception, allocator or standard type may pass.
// Texts the module returns are released by the module.
extern "C" {

// A text owned by the module; `data` is null when the value is absent.
struct corvcli_js_text {
    char* data;
    std::size_t size;
};

// What a failed compile left pending.
enum corvcli_js_thrown {
    corvcli_js_nothing = 0,       // compiled
    corvcli_js_error_object = 1,  // an Error instance: message, name, stack, line_number
    corvcli_js_string = 2,        // a string: message
    corvcli_js_other = 3,         // any other value: type_name
    corvcli_js_no_engine = 4,     // the context could not be created
};

struct corvcli_js_compile_result {
    int thrown;                   // a corvcli_js_thrown
    corvcli_js_text message;      // error object: `message` when a string; string: the string
    corvcli_js_text name;         // error object: `name` when a string
    corvcli_js_text stack;        // error object: `stack` when a string
    int has_line_number;          // error object: whether `lineNumber` is a number
    double line_number;
    const char* type_name;        // other: a static name such as "undefined" or "object"
};

struct corvcli_js_api {
    unsigned abi_version;
    // Initialises the engine; once per process. Null on success, else a
    // static message.
    const char* (*init)(void);
    // Compiles `source` (UTF-8, `length` bytes) as a classic script named
    // `file`, starting at line 1, in a context of its own with a GC heap of
    // `heap_limit` bytes; never runs it.
    void (*compile)(const char* source, std::size_t length, const char* file, std::size_t heap_limit,
                    corvcli_js_compile_result* out);
    void (*release)(corvcli_js_compile_result* result);
};

// The one symbol the program looks up.
const corvcli_js_api* corvcli_js_entry(void);

}  // extern "C"

namespace cv_wasm::js_abi {

// Raised whenever the layout or meaning of the structs above changes, so a
// module left over from another build is refused instead of misread.
inline constexpr unsigned version = 1;
inline constexpr const char* entry_symbol = "corvcli_js_entry";

}  // namespace cv_wasm::js_abi
