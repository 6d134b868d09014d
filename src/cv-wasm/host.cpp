#include "cv-wasm/host.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "cv-wasm/js_abi.hpp"
#include "cv-wasm/js_engine.hpp"
#include "cv-wasm/module_cache.hpp"
#include "cv-wasm/wasi.hpp"
#include "cv-wasm/wasm_binary.hpp"

namespace cv_wasm {
namespace wasm {

// A run between its context's start and end: the epoch thread interrupts
// it through `token`, while it is set, once the epoch reaches `deadline`.
struct ActiveRun {
    std::uint64_t deadline = 0;
    void* token = nullptr;
    bool fired = false;
};

}  // namespace wasm

namespace {

constexpr auto tick = std::chrono::milliseconds(10);

// The script that builds the preview 1 imports over the engine's two
// natives, instantiates the module and calls `_start`. An i64 argument
// crosses as two unsigned 32-bit halves, low first; proc_exit records its
// status and throws, which ends the run wherever the module was.
std::string glue_script() {
    std::string s =
        "(function (call, exit, module) {\n"
        "  let memory = null;\n"
        "  const buffer = () => memory === null ? null : memory.buffer;\n"
        "  const lo = (x) => Number(x & 0xffffffffn);\n"
        "  const hi = (x) => Number((x >> 32n) & 0xffffffffn);\n"
        "  const wasi = {\n";
    const auto functions = wasi::functions();
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const auto& f = functions[i];
        std::string params, words;
        for (std::size_t p = 0; p < f.params.size(); ++p) {
            const std::string a = "a" + std::to_string(p);
            params += (p ? ", " : "") + a;
            words += f.params[p] == 'I' ? ", lo(" + a + "), hi(" + a + ")" : ", " + a;
        }
        s += "    " + std::string(f.name) + ": (" + params + ") => ";
        if (i == wasi::proc_exit_index()) s += "{ exit(a0); throw exit; },\n";
        else s += "call(" + std::to_string(i) + ", buffer()" + words + "),\n";
    }
    s += "  };\n"
         "  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi });\n"
         "  if (instance.exports.memory instanceof WebAssembly.Memory) memory = instance.exports.memory;\n"
         "  const start = instance.exports._start;\n"
         "  if (typeof start !== 'function') throw new Error('failed to find function export `_start`');\n"
         "  start();\n"
         "})\n";
    return s;
}

// What one run's engine callbacks reach.
struct RunState {
    Host* host;
    wasi::Context context;
    wasm::ActiveRun active;
    // Why an import stopped the run: its deadline came within the call, or
    // the call failed with `failure`.
    bool timed_out = false;
    std::exception_ptr failure;
};

// Called from the engine's frames, which no exception may cross: a failure
// is kept in the run's state and the run stopped, to be thrown once the
// engine has returned.
std::int32_t call_import(void* state, std::uint32_t index, const std::uint32_t* words, std::size_t count,
                         std::uint8_t* memory, std::size_t memory_size) noexcept {
    auto* run = static_cast<RunState*>(state);
    const auto functions = wasi::functions();
    if (index >= functions.size()) return static_cast<std::int32_t>(wasi::Errno::nosys);
    std::uint64_t args[16];
    std::size_t n = 0, w = 0;
    for (char type : functions[index].params) {
        if (w >= count) return static_cast<std::int32_t>(wasi::Errno::inval);
        if (type == 'I') {
            if (w + 1 >= count) return static_cast<std::int32_t>(wasi::Errno::inval);
            args[n++] = std::uint64_t(words[w]) | std::uint64_t(words[w + 1]) << 32;
            w += 2;
        } else {
            args[n++] = words[w++];
        }
    }
    try {
        const std::int32_t result = run->context.call(index, std::span<const std::uint64_t>(args, n),
                                                      std::span<std::uint8_t>(memory, memory ? memory_size : 0));
        if (result != wasi::deadline_passed) return result;
        run->timed_out = true;
    } catch (...) {
        run->failure = std::current_exception();
    }
    return corvcli_js_wasm_stop;
}

std::string take_text(corvcli_js_text& text) {
    std::string out = text.data ? std::string(text.data, text.size) : std::string();
    js_engine::api().release_text(&text);
    return out;
}

// Past this size a function body is compiled by the baseline compiler
// alone: optimising such a function (the generated tables of a Go program)
// takes minutes. Baseline code has no optimized encoding, so such a module
// leaves no cache file.
constexpr std::size_t giant_function = 1 << 20;

// How long a compile waits for the optimized encoding once the module is
// compiled; past it the run goes ahead and nothing is cached.
constexpr unsigned encoding_wait_ms = 30000;

struct ReleaseModule {
    void operator()(corvcli_js_wasm_module* module) const { js_engine::api().wasm_release_module(module); }
};
using ModulePtr = std::unique_ptr<corvcli_js_wasm_module, ReleaseModule>;

// What the engine's callbacks reach during one compile: the module's bytes
// when they are the host's to let go, and where a fresh encoding goes.
struct Compiling {
    // Emptied once the engine holds its own copy of the module.
    std::string* bytes = nullptr;
    // Called with the optimized encoding where the engine holds it: an
    // encoding is as large as the module, so it is never copied out.
    std::function<void(std::string_view)> store;
    // What `store` threw, thrown once the engine has returned.
    std::exception_ptr failure;
};

void store_encoding(void* owner, const std::uint8_t* bytes, std::size_t length) noexcept {
    auto* compiling = static_cast<Compiling*>(owner);
    try {
        compiling->store(std::string_view(reinterpret_cast<const char*>(bytes), length));
    } catch (...) {
        compiling->failure = std::current_exception();
    }
}

void let_go_of_bytes(void* owner) noexcept { std::string().swap(*static_cast<Compiling*>(owner)->bytes); }

// Compiles the module made of `chunks` in the engine; Compile with the
// engine's message, else what `compiling`'s store threw.
ModulePtr compile(std::span<const std::string_view> chunks, bool baseline_only, Compiling* compiling = nullptr) {
    std::vector<corvcli_js_bytes> parts;
    parts.reserve(chunks.size());
    for (std::string_view chunk : chunks)
        parts.push_back({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    corvcli_js_wasm_source source{};
    source.chunks = parts.data();
    source.chunk_count = parts.size();
    source.owner = compiling;
    source.store = compiling && compiling->store ? store_encoding : nullptr;
    source.consumed = compiling && compiling->bytes ? let_go_of_bytes : nullptr;
    source.baseline_only = baseline_only;
    source.wait_ms = encoding_wait_ms;
    corvcli_js_wasm_compiled compiled{};
    js_engine::api().wasm_compile(&source, &compiled);
    std::string error = take_text(compiled.error);
    if (!compiled.module) throw WasmError::compile(std::move(error));
    ModulePtr module(compiled.module);
    if (compiling && compiling->failure) std::rethrow_exception(compiling->failure);
    return module;
}

// The module prepared for a host with `max_memory`; Compile when its
// sections cannot be read.
wasm_binary::Prepared prepare(std::string_view bytes, std::size_t max_memory) {
    auto prepared = wasm_binary::prepare(bytes, max_memory);
    if (!prepared.readable) {
        // The engine names what is wrong with the bytes; should it accept
        // what could not be read here, no limit could be set on it.
        compile(std::span<const std::string_view>(&bytes, 1), false);
        throw WasmError::compile("the module's sections could not be read");
    }
    return prepared;
}

// The module an optimized encoding holds; empty when the engine refuses it.
ModulePtr from_encoding(std::string_view encoding) {
    corvcli_js_wasm_source source{};
    source.encoding = reinterpret_cast<const std::uint8_t*>(encoding.data());
    source.encoding_length = encoding.size();
    corvcli_js_wasm_compiled compiled{};
    js_engine::api().wasm_compile(&source, &compiled);
    take_text(compiled.error);
    return ModulePtr(compiled.module);
}

// The compiled module through the cache directory: the file's encoding
// when the file is whole and was made for this module and engine, else a
// fresh compile whose encoding replaces the file, written as the engine
// hands it over. The engine checks nothing in an encoding it is given, so
// only a file that passed the header check reaches it; the file's text goes
// once the engine has read it. `owned`, when given, is emptied once the
// engine holds its copy of the module.
ModulePtr cached_compile(const std::filesystem::path& dir, std::uint64_t engine_hash, const ModuleId& id,
                         std::span<const std::string_view> chunks, bool giant, std::string* owned) {
    Compiling compiling{owned, {}, {}};
    if (giant) return compile(chunks, true, &compiling);
    const auto path = dir / module_cache::file_name(id, engine_hash);
    if (const auto payload = module_cache::read(path, id, engine_hash)) {
        if (auto module = from_encoding(*payload)) return module;
    }
    compiling.store = [&](std::string_view encoding) { module_cache::write(path, id, engine_hash, encoding); };
    return compile(chunks, false, &compiling);
}

}  // namespace

LoadedModule::~LoadedModule() {
    if (compiled_) js_engine::api().wasm_release_module(compiled_);
}

Host::Host(HostConfig config) : config_(std::move(config)), glue_(glue_script()) {
    if (config_.fuel) throw WasmError::compile("fuel metering is not supported by this engine");
    try {
        js_engine::start();
    } catch (const cv_core::Error& e) {
        throw WasmError::compile(e.full_text());
    }
    // The memory limit is written into the module before it compiles, so
    // code compiled under one limit is no use under another.
    corvcli_js_text build_id{};
    js_engine::api().wasm_build_id(&build_id);
    const std::string key = take_text(build_id);
    if (!key.empty())
        engine_hash_ = module_cache::engine_hash(key + '\0' + "max_memory " + std::to_string(config_.max_memory));
    if (config_.cache_dir) {
        // Compiled code is loaded into the process: only its owner may write there.
        std::error_code ec;
        std::filesystem::create_directories(*config_.cache_dir, ec);
        if (!ec) ::chmod(config_.cache_dir->c_str(), 0700);
        if (ec) throw WasmError::cache(*config_.cache_dir, cv_core::os_error(ec).message());
    }
    try {
        epoch_thread_ = std::thread([this] { epoch_loop(); });
    } catch (const std::system_error& e) {
        throw WasmError::compile("starting the epoch thread: " + cv_core::os_error(e.code()).message());
    }
    pthread_setname_np(epoch_thread_.native_handle(), "cv-wasm-epoch");
}

Host::~Host() {
    stop_.store(true, std::memory_order_release);
    if (epoch_thread_.joinable()) epoch_thread_.join();
}

void Host::epoch_loop() {
    while (!stop_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(tick);
        const std::uint64_t now = epoch_.fetch_add(1) + 1;
        std::lock_guard<std::mutex> guard(runs_lock_);
        for (wasm::ActiveRun* run : runs_) {
            if (run->fired || !run->token || now < run->deadline) continue;
            run->fired = true;
            js_engine::api().wasm_interrupt(run->token);
        }
    }
}

// A run joins the list before the engine starts it, since the engine's
// callbacks may not throw and a list that grows may; they only set and
// clear the token. Interrupts happen under `runs_lock_`, and the token is
// cleared under it before the run's context ends, so no interrupt reaches
// a context that is gone.
void Host::arm(wasm::ActiveRun* run) {
    std::lock_guard<std::mutex> guard(runs_lock_);
    runs_.push_back(run);
}

void Host::set_token(wasm::ActiveRun* run, void* token) noexcept {
    std::lock_guard<std::mutex> guard(runs_lock_);
    run->token = token;
}

void Host::disarm(wasm::ActiveRun* run) noexcept {
    std::lock_guard<std::mutex> guard(runs_lock_);
    runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
}

bool Host::is_loaded(const ModuleId& id) const {
    std::shared_lock<std::shared_mutex> guard(loaded_lock_);
    return modules_.contains(id);
}

ModuleId Host::load(std::string_view bytes) { return load(bytes, nullptr); }

ModuleId Host::load_taking(std::string bytes) { return load(bytes, &bytes); }

ModuleId Host::load(std::string_view bytes, std::string* owned) {
    const ModuleId id = ModuleId::of(bytes);
    if (is_loaded(id)) return id;
    std::lock_guard<std::mutex> load_guard(load_lock_);
    if (is_loaded(id)) return id;

    auto prepared = prepare(bytes, config_.max_memory);
    const bool giant = prepared.largest_function > giant_function;
    const auto chunks = prepared.chunks(bytes);
    // Without a build id nothing tells this engine's encodings from another's.
    Compiling compiling{owned, {}, {}};
    auto compiled = config_.cache_dir && engine_hash_
                        ? cached_compile(*config_.cache_dir, *engine_hash_, id, chunks, giant, owned)
                        : compile(chunks, giant, &compiling);
    auto loaded = std::make_shared<const LoadedModule>(compiled.release(), std::move(prepared.refusal));
    if (prepared.import_error) throw WasmError::instantiate(*prepared.import_error);

    std::unique_lock<std::shared_mutex> guard(loaded_lock_);
    modules_.emplace(id, std::move(loaded));
    order_.push_back(id);
    while (order_.size() > std::max<std::size_t>(config_.max_modules, 1)) {
        modules_.erase(order_.front());
        order_.pop_front();
    }
    return id;
}

std::uint64_t Host::engine_hash() const { return engine_hash_.value_or(0); }

std::optional<std::string> Host::precompile(std::string_view bytes) {
    const auto prepared = prepare(bytes, config_.max_memory);
    if (prepared.largest_function > giant_function) return std::nullopt;
    std::optional<std::string> encoding;
    Compiling compiling{nullptr, [&encoding](std::string_view produced) { encoding.emplace(produced); }, {}};
    compile(prepared.chunks(bytes), false, &compiling);
    return encoding;
}

std::shared_ptr<const LoadedModule> Host::module(const ModuleRef& ref) {
    const ModuleId id = std::holds_alternative<ModuleId>(ref) ? std::get<ModuleId>(ref)
                                                              : load(std::get<std::string_view>(ref));
    std::shared_lock<std::shared_mutex> guard(loaded_lock_);
    const auto found = modules_.find(id);
    if (found == modules_.end()) throw WasmError::not_loaded(id);
    return found->second;
}

std::string Host::run_taking(std::string module, std::string_view request,
                             std::chrono::sys_time<std::chrono::nanoseconds> time) {
    check_request(request);
    const ModuleId id = load_taking(std::move(module));
    return run(id, request, time);
}

void Host::check_request(std::string_view request) const {
    if (request.size() > config_.max_request)
        throw WasmError::invalid_request("request larger than " + std::to_string(config_.max_request) + " bytes");
}

std::string Host::run(const ModuleRef& ref, std::string_view request,
                      std::chrono::sys_time<std::chrono::nanoseconds> time) {
    check_request(request);
    const auto loaded = module(ref);
    if (loaded->refusal()) throw WasmError::trap(*loaded->refusal(), "");

    RunState state{this, wasi::Context(request, wasm::clock_time(time), config_.max_output), {}, false, {}};
    const std::int64_t ms = std::max<std::int64_t>(config_.timeout.count(), 0) / 1000000;
    const auto ticks = static_cast<std::uint64_t>(std::max<std::int64_t>(ms / 10, 1));

    corvcli_js_wasm_run params{};
    params.module = loaded->compiled();
    params.glue = glue_.data();
    params.glue_length = glue_.size();
    params.state = &state;
    params.call = call_import;
    params.started = [](void* s, void* token) noexcept {
        auto* run = static_cast<RunState*>(s);
        run->host->set_token(&run->active, token);
    };
    params.ending = [](void* s) noexcept {
        auto* run = static_cast<RunState*>(s);
        run->host->set_token(&run->active, nullptr);
    };
    // Armed here, after every compile, so loading never eats into the run's
    // time. One deadline for the module's code and for its sleeps in the host.
    state.active.deadline = epoch_.load() + ticks;
    state.context.set_deadline(std::chrono::steady_clock::now() + ticks * tick);
    arm(&state.active);

    corvcli_js_wasm_outcome outcome{};
    js_engine::api().wasm_run(&params, &outcome);
    disarm(&state.active);
    wasm::RunOutcome result;
    switch (outcome.ending) {
        case corvcli_js_wasm_returned: result.ending = wasm::Ending::Returned; break;
        case corvcli_js_wasm_exited: result.ending = wasm::Ending::Exited; break;
        case corvcli_js_wasm_interrupted: result.ending = wasm::Ending::Interrupted; break;
        case corvcli_js_wasm_stopped:
            result.ending = state.timed_out ? wasm::Ending::Interrupted : wasm::Ending::Trapped;
            break;
        default: result.ending = wasm::Ending::Trapped; break;
    }
    result.status = outcome.status;
    result.text = take_text(outcome.text);
    if (state.failure) std::rethrow_exception(state.failure);
    if (auto error = wasm::classify(result, config_.timeout, state.context.err().bytes())) throw std::move(*error);
    return state.context.out().bytes();
}

}  // namespace cv_wasm
