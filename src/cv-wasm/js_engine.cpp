#include "cv-wasm/js_engine.hpp"

#include <mutex>

#include "cv-core/error.hpp"
#include "cv-core/shared_library.hpp"
#include "cv-wasm/js_abi.hpp"

namespace cv_wasm::js_engine {
namespace {

constexpr const char* module_name = "corvcli-js.so";

// Set once by `start`, under its once flag; read only after it returned.
const corvcli_js_api* loaded = nullptr;

const corvcli_js_api* open_module() {
    const std::string path = module_path();
    std::string why;
    const auto* api = static_cast<const corvcli_js_api*>(
        cv_core::open_module(path, js_abi::entry_symbol, [](const void* found) {
            return static_cast<const corvcli_js_api*>(found)->abi_version == js_abi::version;
        }, why));
    if (!api && !why.empty()) throw cv_core::Error("cannot load the JavaScript engine: " + why);
    if (!api) throw cv_core::Error(path + " is not the JavaScript engine of this corvcli; reinstall corvcli");
    if (const char* failure = api->init()) throw cv_core::Error(failure);
    return api;
}

std::optional<std::string> take(const corvcli_js_text& text) {
    if (!text.data) return std::nullopt;
    return std::string(text.data, text.size);
}

}  // namespace

std::string module_path() { return cv_core::module_path("CORVCLI_JS_MODULE", module_name); }

void start() {
    static std::once_flag once;
    std::call_once(once, [] { loaded = open_module(); });
}

const corvcli_js_api& api() {
    start();
    return *loaded;
}

Compiled compile(std::string_view source, const char* file, std::size_t heap_limit) {
    start();
    corvcli_js_compile_result result{};
    loaded->compile(source.data(), source.size(), file, heap_limit, &result);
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
    loaded->release(&result);
    return out;
}

}  // namespace cv_wasm::js_engine
