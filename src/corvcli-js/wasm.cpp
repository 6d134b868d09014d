// WebAssembly in SpiderMonkey: a module compiled once and shared, and runs
// that each make their own context on the calling thread. The imports are
// the program's: a glue script builds them over two natives.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <js/ArrayBuffer.h>
#include <js/BuildId.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/StreamConsumer.h>
#include <js/WasmModule.h>
#include <jsfriendapi.h>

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
    bool stopped = false;
    std::int32_t status = 0;
};

thread_local Run* current = nullptr;

// A context with a global and the standard classes, destroyed with it.
class Context {
public:
    // `job_queues`: promise jobs and finished background tasks are queued
    // for js::RunJobs; the engine takes that only before self-hosting starts.
    explicit Context(bool job_queues = false) {
        cx_ = JS_NewContext(heap_limit);
        if (!cx_) return;
        if (job_queues && !js::UseInternalJobQueues(cx_)) return;
        JS_SetNativeStackQuota(cx_, stack_quota());
        if (!init_self_hosted(cx_)) return;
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
    // Returning false with nothing pending ends the run past any handler
    // of the module's. A call that returns after the deadline (a sleep the
    // deadline fell into) ends it too: the module must not go on, or end
    // well, as if it had had that time.
    if (result == corvcli_js_wasm_stop) {
        current->stopped = true;
        return false;
    }
    if (current->expired.load()) return false;
    args.rval().setInt32(result);
    return true;
}

bool native_exit(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double n = 0;
    if (argc < 1 || !JS::ToNumber(cx, args[0], &n)) return false;
    // An exit after the deadline is no success: the run took too long.
    if (current->expired.load()) return false;
    current->exited = true;
    current->status = static_cast<std::int32_t>(static_cast<std::int64_t>(n));
    args.rval().setUndefined();
    return true;
}

// Hands the optimized encoding to the program, on whichever thread
// finished compiling, from the engine's own buffer: an encoding is as large
// as the module, so no copy of it is made here. The engine holds a
// reference while it may still call; so does the compile.
class EncodingListener final : public JS::OptimizedEncodingListener {
public:
    explicit EncodingListener(const corvcli_js_wasm_source* source) : source_(source) {}
    MozExternalRefCountType MOZ_XPCOM_ABI AddRef() override { return ++refs_; }
    MozExternalRefCountType MOZ_XPCOM_ABI Release() override {
        const auto left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Called from the engine's frames; the program's `store` may not throw.
    // Once the compile stopped waiting the source may be gone: the encoding
    // is then dropped.
    void storeOptimizedEncoding(const std::uint8_t* bytes, std::size_t length) noexcept override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!source_) return;
        source_->store(source_->owner, bytes, length);
        stored_ = true;
        done_.notify_all();
    }
    // Waits at most `wait` for the encoding to be stored (and its store to
    // return); after this nothing more is handed over.
    void wait(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait_for(guard, wait, [this] { return stored_; });
        source_ = nullptr;
    }

private:
    ~EncodingListener() override = default;

    std::atomic<MozExternalRefCountType> refs_{0};
    std::mutex lock_;
    std::condition_variable done_;
    const corvcli_js_wasm_source* source_;
    bool stored_ = false;
};

// What the stream callback feeds the engine, found through the context.
struct Streamed {
    const corvcli_js_wasm_source* source;
    EncodingListener* listener;
};

// The engine asks for the bytes of the "response" handed to
// compileStreaming; they are all here already, so they go in at once, a
// chunk at a time. The engine copies what it is given, so the program's
// bytes may go once they are in.
bool consume_stream(JSContext* cx, JS::HandleObject, JS::MimeType, JS::StreamConsumer* consumer) {
    const auto* streamed = static_cast<const Streamed*>(JS_GetContextPrivate(cx));
    const corvcli_js_wasm_source& source = *streamed->source;
    const auto consumed = [&source] {
        if (source.consumed) source.consumed(source.owner);
    };
    if (source.encoding) {
        consumer->consumeOptimizedEncoding(source.encoding, source.encoding_length);
        consumed();
        return true;
    }
    for (std::size_t i = 0; i < source.chunk_count; ++i) {
        const corvcli_js_bytes& chunk = source.chunks[i];
        if (chunk.length > 0 && !consumer->consumeChunk(chunk.data, chunk.length)) return true;
    }
    consumed();
    consumer->streamEnd(streamed->listener);
    return true;
}

void report_stream_error(JSContext* cx, std::size_t) { JS_ReportErrorASCII(cx, "the module could not be read"); }

// Compiles through the engine's streaming path, the one that can hand out
// an optimized encoding and take one back. Ion alone compiles a fresh
// module at once, so its encoding is ready when the compile settles, not
// after a background tier; a giant function gets the baseline compiler
// alone, which has no encoding.
void compile_module(const corvcli_js_wasm_source* source, corvcli_js_wasm_compiled* out) {
    Context context(true);
    JSContext* cx = context.cx();
    if (!context.ready()) {
        static constexpr char text[] = "the JavaScript engine could not start";
        out->error = copy_text(text, sizeof text - 1);
        return;
    }
    JS::ContextOptionsRef(cx).setWasmBaseline(source->baseline_only != 0).setWasmIon(source->baseline_only == 0);
    JS::InitConsumeStreamCallback(cx, consume_stream, report_stream_error);

    RefPtr<EncodingListener> listener;
    if (source->store && !source->encoding && !source->baseline_only) listener = new EncodingListener(source);
    // However the compile ends, nothing is handed over once it returned.
    struct Closing {
        EncodingListener* listener;
        ~Closing() {
            if (listener) listener->wait(std::chrono::milliseconds(0));
        }
    } closing{listener.get()};
    Streamed streamed{source, listener.get()};
    JS_SetContextPrivate(cx, &streamed);

    static constexpr char script[] = "WebAssembly.compileStreaming({})";
    JS::CompileOptions options(cx);
    options.setFileAndLine("wasm-compile.js", 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    JS::RootedValue promise(cx);
    bool ok = text.init(cx, script, sizeof script - 1, JS::SourceOwnership::Borrowed) &&
              JS::Evaluate(cx, options, text, &promise) && promise.isObject();
    // Runs the promise jobs, waiting for the compile on the helper threads.
    if (ok) js::RunJobs(cx);
    JS_SetContextPrivate(cx, nullptr);
    if (!ok) {
        out->error = exception_text(cx, true);
        return;
    }
    JS::RootedObject settled(cx, &promise.toObject());
    if (!JS::IsPromiseObject(settled) || JS::GetPromiseState(settled) == JS::PromiseState::Pending) {
        static constexpr char pending[] = "the engine did not finish compiling the module";
        out->error = copy_text(pending, sizeof pending - 1);
        return;
    }
    JS::RootedValue result(cx, JS::GetPromiseResult(settled));
    if (JS::GetPromiseState(settled) != JS::PromiseState::Fulfilled || !result.isObject()) {
        JS_SetPendingException(cx, result);
        out->error = exception_text(cx, true);
        return;
    }
    JS::RootedObject module(cx, &result.toObject());
    out->module = new corvcli_js_wasm_module{JS::GetWasmModule(module)};
    if (listener) listener->wait(std::chrono::milliseconds(source->wait_ms));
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
    } else if (run.stopped) {
        out->ending = corvcli_js_wasm_stopped;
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

void wasm_compile(const corvcli_js_wasm_source* source, corvcli_js_wasm_compiled* out) noexcept {
    *out = corvcli_js_wasm_compiled{};
    try {
        compile_module(source, out);
    } catch (...) {
        static constexpr char text[] = "the JavaScript engine failed";
        if (!out->error.data && !out->module) out->error = copy_text(text, sizeof text - 1);
    }
    wait_for_tasks();
}

void wasm_release_module(corvcli_js_wasm_module* module) noexcept { delete module; }

void wasm_build_id(corvcli_js_text* out) noexcept {
    *out = corvcli_js_text{};
    JS::BuildIdCharVector id;
    if (JS::GetOptimizedEncodingBuildId(&id)) *out = copy_text(id.begin(), id.length());
}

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
