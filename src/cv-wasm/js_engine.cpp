#include "cv-wasm/js_engine.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "cv-core/error.hpp"
#include "cv-core/shared_library.hpp"
#include "cv-wasm/js_abi.hpp"

namespace cv_wasm::js_engine {
namespace {

constexpr const char* module_name = "corvcli-js.so";
constexpr const char* module_variable = "CORVCLI_JS_MODULE";

// Set once by `start`, under `start_lock`; a caller that saw it set may use
// it without the lock.
std::mutex start_lock;
std::atomic<const corvcli_js_api*> loaded{nullptr};

// What to do about a module that is missing or foreign: the variable a
// test or a user set names the wrong file, or the installation lost it.
std::string remedy() {
    const char* set = std::getenv(module_variable);
    return set && *set ? std::string("check ") + module_variable : "reinstall corvcli";
}

const corvcli_js_api* open_module() {
    const std::string path = module_path();
    std::string why;
    const auto* api = static_cast<const corvcli_js_api*>(
        cv_core::open_module(path, js_abi::entry_symbol, [](const void* found) {
            return static_cast<const corvcli_js_api*>(found)->abi_version == js_abi::version;
        }, why));
    if (!api && !why.empty()) {
        // The loader mostly names the file itself; a library the module
        // needs is named instead when that one is missing.
        if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
        throw cv_core::Error("cannot load the JavaScript engine " + path + ": " + why + "; " + remedy());
    }
    if (!api) throw cv_core::Error(path + " is not the JavaScript engine of this corvcli; " + remedy());
    if (const char* failure = api->init())
        throw cv_core::Error("cannot start the JavaScript engine " + path + ": " + failure);
    return api;
}

std::optional<std::string> take(const corvcli_js_text& text) {
    if (!text.data) return std::nullopt;
    return std::string(text.data, text.size);
}

}  // namespace

std::string module_path() { return cv_core::module_path(module_variable, module_name); }

// Not std::call_once: it runs its function inside pthread_once, and an
// exception thrown through that C frame ends the program (its C++ runtime
// linked in statically) with SIGABRT instead of reaching the error printer.
void start() {
    if (loaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(start_lock);
    if (loaded.load(std::memory_order_relaxed)) return;
    loaded.store(open_module(), std::memory_order_release);
}

const corvcli_js_api& api() {
    start();
    return *loaded.load(std::memory_order_acquire);
}

Compiled compile(std::string_view source, const char* file, std::size_t heap_limit) {
    const corvcli_js_api& engine = api();
    corvcli_js_compile_result result{};
    engine.compile(source.data(), source.size(), file, heap_limit, &result);
    Compiled out;
    switch (result.thrown) {
        case corvcli_js_nothing: out.thrown = Thrown::Nothing; break;
        case corvcli_js_error_object: out.thrown = Thrown::ErrorObject; break;
        case corvcli_js_string: out.thrown = Thrown::String; break;
        case corvcli_js_other: out.thrown = Thrown::Other; break;
        default: out.thrown = Thrown::NoEngine; break;
    }
    out.message = take(result.message);
    out.name = take(result.name);
    out.stack = take(result.stack);
    if (result.has_line_number) out.line_number = result.line_number;
    if (result.type_name) out.type_name = result.type_name;
    engine.release(&result);
    return out;
}

}  // namespace cv_wasm::js_engine
