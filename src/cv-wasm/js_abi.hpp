#pragma once

#include <cstddef>
#include <cstdint>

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

// A compiled WebAssembly module held by the engine; shared by every run of
// it and freed by `wasm_release_module`.
struct corvcli_js_wasm_module;

// A run of bytes the program owns.
struct corvcli_js_bytes {
    const std::uint8_t* data;
    std::size_t length;
};

// What to compile: the module is its `chunks` one after another, handed to
// the engine as they lie, never joined. With `encoding` set the engine takes
// that optimized encoding (from an earlier compile of the same bytes by an
// engine with the same build id) instead of compiling the chunks; it checks
// nothing in it. `store` asks for the optimized encoding of a fresh compile:
// it is called at most once, on any thread, with the encoding where the
// engine holds it (gone once it returns), if it comes within `wait_ms`
// milliseconds; never after `wasm_compile` has returned. `consumed` is
// called once the engine holds its own copy of the chunks or the encoding,
// which the program may then let go. Both get `owner` and may not throw.
// `baseline_only` skips the optimizing tier, which leaves no encoding.
struct corvcli_js_wasm_source {
    const corvcli_js_bytes* chunks;
    std::size_t chunk_count;
    const std::uint8_t* encoding;
    std::size_t encoding_length;
    void* owner;
    void (*store)(void* owner, const std::uint8_t* bytes, std::size_t length);
    void (*consumed)(void* owner);
    int baseline_only;
    unsigned wait_ms;
};

struct corvcli_js_wasm_compiled {
    corvcli_js_wasm_module* module;  // null when the bytes are no valid module
    corvcli_js_text error;           // the engine's message when `module` is null
};

// What `call` returns instead of an import's result to end the run where
// it is: the program's side of the call failed, or the run's time ran out
// inside it. The run then ends as `corvcli_js_wasm_stopped`, and the
// program, which knows why, names the outcome.
inline constexpr std::int32_t corvcli_js_wasm_stop = -1;

// One run of a module. `glue` is a script whose value is a function
// (call, exit, module): it instantiates the module with the imports it
// builds over the two natives and runs its `_start`. `call(index, memory
// buffer, words...)` reaches `call` below with the words as unsigned 32-bit
// numbers; `exit(status)` records the status, after which the glue throws.
// The three callbacks are the program's code called from the engine's
// frames: none of them may throw.
struct corvcli_js_wasm_run {
    corvcli_js_wasm_module* module;
    const char* glue;
    std::size_t glue_length;
    void* state;
    // Returns the import's result (an error number of WASI preview 1) or
    // corvcli_js_wasm_stop; `memory` is null when the module has no
    // exported memory.
    std::int32_t (*call)(void* state, std::uint32_t index, const std::uint32_t* words, std::size_t count,
                         std::uint8_t* memory, std::size_t memory_size);
    // `token` names the run for `wasm_interrupt` from `started` until
    // `ending` returns; the engine calls `ending` before the run's context goes.
    void (*started)(void* state, void* token);
    void (*ending)(void* state);
};

enum corvcli_js_wasm_ending {
    corvcli_js_wasm_returned = 0,
    corvcli_js_wasm_exited = 1,       // status holds the exit status
    corvcli_js_wasm_interrupted = 2,  // stopped by wasm_interrupt, or its call returned after it
    corvcli_js_wasm_trapped = 3,      // text holds the engine's message
    corvcli_js_wasm_stopped = 4,      // `call` returned corvcli_js_wasm_stop
};

struct corvcli_js_wasm_outcome {
    int ending;  // a corvcli_js_wasm_ending
    std::int32_t status;
    corvcli_js_text text;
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
    // Compiles a WebAssembly module, or takes its optimized encoding.
    void (*wasm_compile)(const corvcli_js_wasm_source* source, corvcli_js_wasm_compiled* out);
    // The engine's build id for optimized encodings: this program's cache
    // format, the engine's version and the processor's features. Empty when
    // the engine cannot tell.
    void (*wasm_build_id)(corvcli_js_text* out);
    void (*wasm_release_module)(corvcli_js_wasm_module* module);
    // Runs on the calling thread, in a context of its own.
    void (*wasm_run)(const corvcli_js_wasm_run* run, corvcli_js_wasm_outcome* out);
    // Stops the run named by `token` at its next check; any thread may call it.
    void (*wasm_interrupt)(void* token);
    void (*release_text)(corvcli_js_text* text);
};

// The one symbol the program looks up.
const corvcli_js_api* corvcli_js_entry(void);

}  // extern "C"

namespace cv_wasm::js_abi {

// Raised whenever the layout or meaning of the structs above changes, so a
// module left over from another build is refused instead of misread.
inline constexpr unsigned version = 5;
// The number the engine's build id carries, and so the names of the cached
// encodings: raised only when what the engine is given to encode changes,
// not with every change of the structs.
inline constexpr unsigned encoding_version = 4;
inline constexpr const char* entry_symbol = "corvcli_js_entry";

}  // namespace cv_wasm::js_abi
