/*
 * Fixes the limits of a bench run, rejects an exchange version other than the host's own, and
 * settles the run's instant, either parsed from the caller's text or taken from the system clock.
 */
#include "cv-wasm/bench_run.hpp"

#include <chrono>

namespace cv_wasm::wasm {

HostConfig bench_config(std::filesystem::path cache_dir) {
    HostConfig config;
    config.fuel = std::nullopt;
    config.cache_dir = std::move(cache_dir);
    config.timeout = std::chrono::seconds(5);
    config.max_memory = 536870912;
    config.max_output = 33554432;
    config.max_request = 33554432;
    config.max_modules = 8;
    return config;
}

void check_abi(std::uint32_t abi) {
    if (abi != bench_abi) {
        throw WasmError::invalid_request("abi " + std::to_string(abi) + " is not supported, this host speaks " +
                                         std::to_string(bench_abi));
    }
}

Instant request_time(std::optional<std::string>& default_time) {
    if (default_time) return parse_default_time(*default_time).instant;
    const Instant now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    // Written to the nanosecond where needed, so parsing this text later gives the instant
    // returned here.
    default_time = now_rfc3339(now);
    return now;
}

}  // namespace cv_wasm::wasm
