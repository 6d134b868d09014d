// WebAssembly in SpiderMonkey: a module compiled once and shared, and runs
// that each make their own context on the calling thread. The imports are
// the program's: a glue script builds them over two natives.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <js/ArrayBuffer.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/WasmModule.h>

#include "corvcli-js/engine.hpp"

struct corvcli_js_wasm_module {
    RefPtr<JS::WasmModule> module;
};

namespace corvcli_js {
namespace {

// The GC heap of a context that compiles or runs a module; linear memory
// lies outside it.
constexpr std::uint32_t heap_limit = 64 * 1024 * 1024;

struct Run {
    const corvcli_js_wasm_run* params = nullptr;
    JSContext* cx = nullptr;
    std::atomic<bool> expired{false};
    bool exited = false;
    std::int32_t status = 0;
};

thread_local Run* current = nullptr;

// A context with a global and the standard classes, destroyed with it.
class Context {
public:
    Context() {
        cx_ = JS_NewContext(heap_limit);
        if (!cx_) return;
        JS_SetNativeStackQuota(cx_, stack_quota());
        if (!JS::InitSelfHostedCode(cx_)) return;
        JS::RealmOptions options;
        global_.emplace(cx_, JS_NewGlobalObject(cx_, &global_class, nullptr, JS::FireOnNewGlobalHook, options));
        if (!*global_) return;
        realm_.emplace(cx_, *global_);
        ready_ = JS::InitRealmStandardClasses(cx_);
    }
    ~Context() {
        realm_.reset();
        global_.reset();
        if (cx_) JS_DestroyContext(cx_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    JSContext* cx() const { return cx_; }
    bool ready() const { return ready_; }
    JS::HandleObject global() const { return *global_; }

private:
    JSContext* cx_ = nullptr;
    std::optional<JS::RootedObject> global_;
    std::optional<JSAutoRealm> realm_;
    bool ready_ = false;
};

// The pending exception's text: an error's `message` when `message_only`
// and it has one, else the value as a string.
corvcli_js_text exception_text(JSContext* cx, bool message_only) {
    JS::RootedValue thrown(cx);
    if (!JS_IsExceptionPending(cx) || !JS_GetPendingException(cx, &thrown)) {
        JS_ClearPendingException(cx);
        static constexpr char text[] = "the engine stopped the module (out of memory or native stack)";
        return copy_text(text, sizeof text - 1);
    }
    JS_ClearPendingException(cx);
    if (message_only && thrown.isObject()) {
        JS::RootedObject obj(cx, &thrown.toObject());
        JS::RootedValue message(cx);
        if (JS_GetProperty(cx, obj, "message", &message) && message.isString()) return utf8_of(cx, message);
        JS_ClearPendingException(cx);
    }
    JS::RootedString str(cx, JS::ToString(cx, thrown));
    if (!str) {
        JS_ClearPendingException(cx);
        static constexpr char text[] = "an exception without text";
        return copy_text(text, sizeof text - 1);
    }
    JS::RootedValue value(cx, JS::StringValue(str));
    return utf8_of(cx, value);
}

bool interrupt_callback(JSContext*) { return !(current && current->expired.load()); }

bool native_call(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 2 || !current) {
        JS_ReportErrorASCII(cx, "wasi call without its arguments");
        return false;
    }
    std::uint32_t words[16];
    const std::size_t count = std::min<std::size_t>(argc - 2, 16);
    for (std::size_t i = 0; i < count; ++i) {
        double n = 0;
        if (!JS::ToNumber(cx, args[2 + i], &n)) return false;
        words[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(n));
    }
    const auto index = static_cast<std::uint32_t>(args[0].toNumber());
    std::int32_t result = 0;
    {
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
        JS::AutoCheckCannotGC nogc;
        if (args[1].isObject() && JS::IsArrayBufferObject(&args[1].toObject())) {
            JSObject* buffer = &args[1].toObject();
            bool shared = false;
            size = JS::GetArrayBufferByteLength(buffer);
            data = JS::GetArrayBufferData(buffer, &shared, nogc);
        }
        result = current->params->call(current->params->state, index, words, count, data, size);
    }
    args.rval().setInt32(result);
    return true;
}

bool native_exit(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double n = 0;
    if (argc < 1 || !JS::ToNumber(cx, args[0], &n)) return false;
    current->exited = true;
    current->status = static_cast<std::int32_t>(static_cast<std::int64_t>(n));
    args.rval().setUndefined();
    return true;
}

void compile_module(const std::uint8_t* bytes, std::size_t length, corvcli_js_wasm_compiled* out) {
    Context context;
    JSContext* cx = context.cx();
    if (!context.ready()) {
        static constexpr char text[] = "the JavaScript engine could not start";
        out->error = copy_text(text, sizeof text - 1);
        return;
    }
    JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, length));
    JS::RootedValue wasm(cx), ctor(cx);
    JS::RootedObject module(cx);
    bool ok = buffer != nullptr;
    if (ok) {
        JS::AutoCheckCannotGC nogc;
        bool shared = false;
        std::memcpy(JS::GetArrayBufferData(buffer, &shared, nogc), bytes, length);
    }
    ok = ok && JS_GetProperty(cx, context.global(), "WebAssembly", &wasm) && wasm.isObject();
    if (ok) {
        JS::RootedObject wasm_object(cx, &wasm.toObject());
        ok = JS_GetProperty(cx, wasm_object, "Module", &ctor);
    }
    if (ok) {
        JS::RootedValueArray<1> args(cx);
        args[0].setObject(*buffer);
        ok = JS::Construct(cx, ctor, JS::HandleValueArray(args), &module);
    }
    if (!ok) {
        out->error = exception_text(cx, true);
        return;
    }
    out->module = new corvcli_js_wasm_module{JS::GetWasmModule(module)};
}

void run_module(const corvcli_js_wasm_run* params, corvcli_js_wasm_outcome* out) {
    Run run;
    run.params = params;
    Context context;
    JSContext* cx = context.cx();
    if (!context.ready()) {
        static constexpr char text[] = "the JavaScript engine could not start";
        out->ending = corvcli_js_wasm_trapped;
        out->text = copy_text(text, sizeof text - 1);
        return;
    }
    run.cx = cx;
    current = &run;
    JS_AddInterruptCallback(cx, interrupt_callback);
    params->started(params->state, &run);

    JS::CompileOptions options(cx);
    options.setFileAndLine("wasi-glue.js", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue glue(cx), result(cx);
    bool ok = source.init(cx, params->glue, params->glue_length, JS::SourceOwnership::Borrowed) &&
              JS::Evaluate(cx, options, source, &glue);
    JS::RootedValueArray<3> args(cx);
    if (ok) {
        JSFunction* call = JS_NewFunction(cx, native_call, 2, 0, "call");
        JSFunction* exit = call ? JS_NewFunction(cx, native_exit, 1, 0, "exit") : nullptr;
        JSObject* module = exit ? params->module->module->createObject(cx) : nullptr;
        ok = module != nullptr;
        if (ok) {
            args[0].setObject(*JS_GetFunctionObject(call));
            args[1].setObject(*JS_GetFunctionObject(exit));
            args[2].setObject(*module);
        }
    }
    ok = ok && JS_CallFunctionValue(cx, nullptr, glue, JS::HandleValueArray(args), &result);
    if (run.exited) {
        out->ending = corvcli_js_wasm_exited;
        out->status = run.status;
        JS_ClearPendingException(cx);
    } else if (run.expired.load()) {
        out->ending = corvcli_js_wasm_interrupted;
        JS_ClearPendingException(cx);
    } else if (!ok) {
        out->ending = corvcli_js_wasm_trapped;
        out->text = exception_text(cx, false);
    } else {
        out->ending = corvcli_js_wasm_returned;
    }
    params->ending(params->state);
    current = nullptr;
}

}  // namespace

void wasm_compile(const std::uint8_t* bytes, std::size_t length, corvcli_js_wasm_compiled* out) noexcept {
    *out = corvcli_js_wasm_compiled{};
    try {
        compile_module(bytes, length, out);
    } catch (...) {
        static constexpr char text[] = "the JavaScript engine failed";
        if (!out->error.data && !out->module) out->error = copy_text(text, sizeof text - 1);
    }
    wait_for_tasks();
}

void wasm_release_module(corvcli_js_wasm_module* module) noexcept { delete module; }

void wasm_run(const corvcli_js_wasm_run* params, corvcli_js_wasm_outcome* out) noexcept {
    *out = corvcli_js_wasm_outcome{};
    try {
        run_module(params, out);
    } catch (...) {
        static constexpr char text[] = "the JavaScript engine failed";
        out->ending = corvcli_js_wasm_trapped;
        if (!out->text.data) out->text = copy_text(text, sizeof text - 1);
    }
    current = nullptr;
    wait_for_tasks();
}

void wasm_interrupt(void* token) noexcept {
    auto* run = static_cast<Run*>(token);
    run->expired.store(true);
    JS_RequestInterruptCallback(run->cx);
}

void release_text(corvcli_js_text* text) noexcept {
    std::free(text->data);
    *text = corvcli_js_text{};
}

}  // namespace corvcli_js
