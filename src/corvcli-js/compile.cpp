// corvcli-js: the only code of the program that touches SpiderMonkey. It is
// a shared object of its own, opened on first use, so that commands that run
// no script never map the engine (nor let its exported symbols, getenv among
// them, stand in for the C library's).

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <js/Array.h>
#include <js/BuildId.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/HelperThreadAPI.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/Proxy.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>

#include "corvcli-js/engine.hpp"

namespace corvcli_js {

const JSClass global_class = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// What the engine may use of the native stack below the caller's frame.
// Deep nesting then ends in an InternalError instead of a crash; the margin
// covers the frames the parser runs between two checks.
std::size_t stack_quota() {
    constexpr std::size_t margin = 256 * 1024;
    constexpr std::size_t fallback = 512 * 1024;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return fallback;
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fallback;
    char here = 0;
    const auto available = static_cast<std::size_t>(&here - static_cast<char*>(low));
    if (available > size || available < 2 * margin) return available / 2;
    return available - margin;
}

// Every context needs the engine's self-hosted code; the first parses it
// and the rest decode what it left here, which the engine requires to stay
// alive until the process ends. Never changed once set.
namespace {

std::mutex self_hosted_lock;
std::vector<std::uint8_t>* self_hosted = nullptr;

// Called from the engine's frames, which no exception may cross: a copy
// that finds no memory fails the context's start instead.
bool keep_self_hosted(JSContext*, JS::SelfHostedCache cache) noexcept {
    try {
        std::lock_guard<std::mutex> guard(self_hosted_lock);
        if (!self_hosted) self_hosted = new std::vector<std::uint8_t>(cache.begin(), cache.end());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool init_self_hosted(JSContext* cx) {
    const std::vector<std::uint8_t>* cached = nullptr;
    {
        std::lock_guard<std::mutex> guard(self_hosted_lock);
        cached = self_hosted;
    }
    if (cached) return JS::InitSelfHostedCode(cx, JS::SelfHostedCache(cached->data(), cached->size()));
    return JS::InitSelfHostedCode(cx, nullptr, keep_self_hosted);
}

corvcli_js_text copy_text(const char* data, std::size_t size) {
    auto* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy) return {nullptr, 0};
    std::memcpy(copy, data, size);
    copy[size] = '\0';
    return {copy, size};
}

// The UTF-8 text of a string value; absent when it is no string or cannot
// be converted.
corvcli_js_text utf8_of(JSContext* cx, JS::HandleValue value) {
    if (!value.isString()) return {nullptr, 0};
    JS::RootedString str(cx, value.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) {
        JS_ClearPendingException(cx);
        return {nullptr, 0};
    }
    return copy_text(chars.get(), std::strlen(chars.get()));
}

namespace {

bool is_error_object(JSContext* cx, JS::HandleObject obj) {
    js::ESClass cls = js::ESClass::Other;
    if (!JS::GetBuiltinClass(cx, obj, &cls)) {
        JS_ClearPendingException(cx);
        return false;
    }
    return cls == js::ESClass::Error;
}

const char* type_name(JSContext* cx, JS::HandleValue value) {
    if (value.isUndefined()) return "undefined";
    if (value.isNull()) return "null";
    if (value.isBoolean()) return "bool";
    if (value.isInt32()) return "int";
    if (value.isDouble()) return "float";
    if (value.isString()) return "string";
    if (value.isSymbol()) return "symbol";
    if (value.isBigInt()) return "big_int";
    if (!value.isObject()) return "Unknown type";
    JS::RootedObject obj(cx, &value.toObject());
    bool array = false;
    if (JS::IsArrayObject(cx, obj, &array) && array) return "array";
    JS_ClearPendingException(cx);
    if (JS::IsConstructor(obj)) return "constructor";
    if (JS::IsCallable(obj)) return "function";
    if (JS::IsPromiseObject(obj)) return "promise";
    if (is_error_object(cx, obj)) return "exception";
    if (js::IsProxy(obj)) return "proxy";
    return "object";
}

void read_property(JSContext* cx, JS::HandleObject obj, const char* key, JS::MutableHandleValue out) {
    if (!JS_GetProperty(cx, obj, key, out)) {
        JS_ClearPendingException(cx);
        out.setUndefined();
    }
}

void read_exception(JSContext* cx, corvcli_js_compile_result* out) {
    JS::RootedValue thrown(cx);
    if (!JS_IsExceptionPending(cx) || !JS_GetPendingException(cx, &thrown)) {
        // An uncatchable failure (such as running out of memory) leaves no value.
        JS_ClearPendingException(cx);
        out->thrown = corvcli_js_other;
        out->type_name = "uninitialized";
        return;
    }
    JS_ClearPendingException(cx);
    if (thrown.isObject()) {
        JS::RootedObject obj(cx, &thrown.toObject());
        if (is_error_object(cx, obj)) {
            out->thrown = corvcli_js_error_object;
            JS::RootedValue value(cx);
            read_property(cx, obj, "message", &value);
            out->message = utf8_of(cx, value);
            read_property(cx, obj, "name", &value);
            out->name = utf8_of(cx, value);
            read_property(cx, obj, "stack", &value);
            out->stack = utf8_of(cx, value);
            read_property(cx, obj, "lineNumber", &value);
            if (value.isNumber()) {
                out->has_line_number = 1;
                out->line_number = value.toNumber();
            }
            return;
        }
    }
    if (thrown.isString()) {
        out->message = utf8_of(cx, thrown);
        if (out->message.data) {
            out->thrown = corvcli_js_string;
            return;
        }
    }
    out->thrown = corvcli_js_other;
    out->type_name = type_name(cx, thrown);
}

}  // namespace

// The engine's background work (GC sweeping and the like) runs on a thread
// started per task. Left to itself the engine keeps a pool of threads
// parked on a lock that the C library destroys at exit, under their feet:
// without JS_ShutDown that crashes the exiting process. So every compile
// waits, before it returns, until the threads it caused are gone; each one
// finishes its task (or finds none) and ends, and is joined, so that none
// is still being torn down when the process exits.
namespace {

std::mutex tasks_lock;
std::condition_variable tasks_done;
std::size_t tasks_running = 0;
// Started and not yet joined. Never destroyed: a process that exits
// without waiting (its module ended the run) must not find joinable
// threads in a destructor.
std::vector<std::thread>& task_threads = *new std::vector<std::thread>;

void task_finished() {
    std::lock_guard<std::mutex> guard(tasks_lock);
    --tasks_running;
    // Notified under the lock, so the waiter cannot return (and the process
    // end) while this thread still touches the condition variable.
    tasks_done.notify_all();
}

void dispatch_task(JS::DispatchReason) {
    {
        std::lock_guard<std::mutex> guard(tasks_lock);
        ++tasks_running;
    }
    try {
        std::thread thread([] {
            JS::RunHelperThreadTask();
            task_finished();
        });
        std::lock_guard<std::mutex> guard(tasks_lock);
        task_threads.push_back(std::move(thread));
    } catch (...) {
        task_finished();
    }
}

}  // namespace

void wait_for_tasks() {
    std::vector<std::thread> finished;
    {
        std::unique_lock<std::mutex> lock(tasks_lock);
        tasks_done.wait(lock, [] { return tasks_running == 0; });
        finished.swap(task_threads);
    }
    for (std::thread& thread : finished) thread.join();
}

namespace {

// The embedder's part of the optimized encodings' build id: the engine adds
// the processor's features. A cached encoding is only ever given back to an
// engine whose build id is the same, so the id names everything the
// encoding's layout depends on that the engine does not add itself.
bool build_id(JS::BuildIdCharVector* id) noexcept {
    try {
        const std::string text = "corvcli-js " + std::to_string(cv_wasm::js_abi::encoding_version) + " " +
                                 JS_GetImplementationVersion();
        return id->append(text.data(), text.size());
    } catch (...) {
        // No id: the program then keeps no compiled modules on disk.
        return false;
    }
}

}  // namespace

const char* init() {
    // Read by the engine from JS_Init on, so set before it.
    JS::SetProcessBuildIdOp(build_id);
    if (!JS_Init()) return "the JavaScript engine failed to initialise";
    JS::SetHelperThreadTaskCallback(dispatch_task, 2, 2 * 1024 * 1024);
    return nullptr;
}

void compile(const char* source, std::size_t length, const char* file, std::size_t heap_limit,
             corvcli_js_compile_result* out) {
    *out = corvcli_js_compile_result{};
    JSContext* cx = JS_NewContext(static_cast<std::uint32_t>(heap_limit));
    if (!cx) {
        out->thrown = corvcli_js_no_engine;
        return;
    }
    JS_SetNativeStackQuota(cx, stack_quota());
    if (!init_self_hosted(cx)) {
        out->thrown = corvcli_js_no_engine;
        JS_DestroyContext(cx);
        return;
    }
    {
        JS::RealmOptions options;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &global_class, nullptr, JS::FireOnNewGlobalHook, options));
        if (!global) {
            out->thrown = corvcli_js_no_engine;
        } else {
            JSAutoRealm realm(cx, global);
            JS::CompileOptions opts(cx);
            opts.setFileAndLine(file, 1);
            JS::SourceText<mozilla::Utf8Unit> text;
            bool ok = JS::InitRealmStandardClasses(cx) &&
                      text.init(cx, source, length, JS::SourceOwnership::Borrowed);
            if (ok) {
                JS::RootedScript script(cx, JS::Compile(cx, opts, text));
                ok = script != nullptr;
            }
            if (!ok) read_exception(cx, out);
        }
    }
    JS_DestroyContext(cx);
}

void release(corvcli_js_compile_result* result) {
    std::free(result->message.data);
    std::free(result->name.data);
    std::free(result->stack.data);
    *result = corvcli_js_compile_result{};
}

// Nothing may unwind into the program: any C++ exception becomes "no engine".
void compile_guarded(const char* source, std::size_t length, const char* file, std::size_t heap_limit,
                     corvcli_js_compile_result* out) noexcept {
    try {
        compile(source, length, file, heap_limit, out);
    } catch (...) {
        release(out);
        out->thrown = corvcli_js_no_engine;
    }
    wait_for_tasks();
}

const char* init_guarded() noexcept {
    try {
        return init();
    } catch (...) {
        return "the JavaScript engine failed to initialise";
    }
}

}  // namespace corvcli_js
