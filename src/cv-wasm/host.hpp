#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cv-wasm/host_types.hpp"

struct corvcli_js_wasm_module;

// The sandbox that test-bench modules run in: WASI preview 1 only, the
// request on standard input, the reply from standard output, a fixed clock
// and random source, bounded memory, output and time. All operations may be
// called from several threads at once.
namespace cv_wasm {

// A compiled module whose imports were checked against preview 1; shared by
// the runs that use it, so an eviction never ends a run.
class LoadedModule {
public:
    LoadedModule(corvcli_js_wasm_module* compiled, std::optional<std::string> refusal)
        : compiled_(compiled), refusal_(std::move(refusal)) {}
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    corvcli_js_wasm_module* compiled() const noexcept { return compiled_; }
    // Why instantiating it fails, when it will.
    const std::optional<std::string>& refusal() const noexcept { return refusal_; }

private:
    corvcli_js_wasm_module* compiled_;
    std::optional<std::string> refusal_;
};

namespace wasm {
struct ActiveRun;
}

class Host {
public:
    // Throws WasmError: Compile when the engine cannot start or `fuel` is
    // set (this engine has no fuel metering), Cache when `cache_dir` cannot
    // be created.
    explicit Host(HostConfig config);
    // Stops and joins the epoch thread.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostConfig& config() const noexcept { return config_; }

    // Compiles and checks the module unless it is in memory already.
    ModuleId load(std::string_view bytes);
    // The same, taking the module's bytes: they go as soon as the engine
    // holds its own copy, before the compile ends.
    ModuleId load_taking(std::string bytes);
    // NotLoaded for an id that is not (or no longer) in memory.
    std::shared_ptr<const LoadedModule> module(const ModuleRef& ref);
    bool is_loaded(const ModuleId& id) const;

    // What names this engine in cache file names: SipHash-1-3 of the
    // engine's build id for optimized encodings and the memory limit.
    std::uint64_t engine_hash() const;
    // Compiles the module for this host's engine and returns its optimized
    // encoding, the form a cache file holds; nothing for a module with a
    // function too large to optimise, or when the engine did not deliver
    // the encoding in time. Throws Compile.
    std::optional<std::string> precompile(std::string_view bytes);

    // Runs the module once with `request` on its standard input and the
    // wall clock fixed at `time`; returns what it wrote to standard output.
    std::string run(const ModuleRef& ref, std::string_view request,
                    std::chrono::sys_time<std::chrono::nanoseconds> time);
    // The same, with the output decoded as `Reply` by its `Reply::decode`,
    // whose faults are the run's.
    template <class Reply>
    Reply run(const ModuleRef& ref, std::string_view request, std::chrono::sys_time<std::chrono::nanoseconds> time) {
        return Reply::decode(run(ref, request, time));
    }
    // Runs a module handed over whole, as `run` does: its bytes go once the
    // engine holds its own copy (`load_taking`), so they are not held
    // through the compile and the run.
    std::string run_taking(std::string module, std::string_view request,
                           std::chrono::sys_time<std::chrono::nanoseconds> time);
    template <class Reply>
    Reply run_taking(std::string module, std::string_view request,
                     std::chrono::sys_time<std::chrono::nanoseconds> time) {
        return Reply::decode(run_taking(std::move(module), request, time));
    }

private:
    ModuleId load(std::string_view bytes, std::string* owned);
    // InvalidRequest for a request past the host's limit.
    void check_request(std::string_view request) const;
    void epoch_loop();
    void arm(wasm::ActiveRun* run);
    void set_token(wasm::ActiveRun* run, void* token) noexcept;
    void disarm(wasm::ActiveRun* run) noexcept;

    HostConfig config_;
    std::string glue_;
    // Absent when the engine gave no build id: the cache is then not used.
    std::optional<std::uint64_t> engine_hash_;

    mutable std::shared_mutex loaded_lock_;
    std::deque<ModuleId> order_;
    std::unordered_map<ModuleId, std::shared_ptr<const LoadedModule>, ModuleIdHash> modules_;
    std::mutex load_lock_;

    std::atomic<std::uint64_t> epoch_{0};
    std::mutex runs_lock_;
    std::vector<wasm::ActiveRun*> runs_;
    std::atomic<bool> stop_{false};
    std::thread epoch_thread_;
};

}  // namespace cv_wasm
