#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cv-wasm/default_time.hpp"
#include "cv-wasm/host_types.hpp"

// What the two test benches share around a run.
namespace cv_wasm::wasm {

// The exchange version this host speaks.
inline constexpr std::uint32_t bench_abi = 1;

// The host settings of a bench run: no fuel, 5 s, 512 MiB of memory, 32 MiB
// of request and output, compiled forms kept in `cache_dir`.
HostConfig bench_config(std::filesystem::path cache_dir);

// InvalidRequest "abi {} is not supported, this host speaks 1" for another abi.
void check_abi(std::uint32_t abi);

// The run's instant: the given RFC 3339 text read (left as it is), else the
// current time, read once and written into `default_time` in UTC.
Instant request_time(std::optional<std::string>& default_time);

}  // namespace cv_wasm::wasm
