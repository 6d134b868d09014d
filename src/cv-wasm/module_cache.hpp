#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cv-wasm/host_types.hpp"

// The files of the compiled-module cache. A file is native code that the
// engine loads without checking it, so each one carries a header that is
// checked in full first: magic, format version, the module's id, the
// engine hash, the payload's length and its SHA-256. A file that fails any
// check is ignored, recompiled and replaced.
namespace cv_wasm::module_cache {

inline constexpr std::uint32_t format_version = 1;
inline constexpr std::size_t header_size = 8 + 4 + 32 + 8 + 8 + 32;

// SipHash with `c` compression and `d` finalisation rounds and the 128-bit
// key (k0, k1).
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c, int d);
// SipHash-1-3 with both keys zero: how engine hashes are made.
std::uint64_t engine_hash(std::string_view compatibility_key);

// "{64 hex}-{16 hex}.cwasm".
std::string file_name(const ModuleId& id, std::uint64_t engine_hash);
// The file's path with ".cwasm" replaced by ".tmp{pid}-{counter}"; the
// counter belongs to the process and counts every name it hands out.
std::filesystem::path temporary_path(const std::filesystem::path& file);

// The header of a file holding `payload`.
std::string header(const ModuleId& id, std::uint64_t engine_hash, std::string_view payload);
// The header and the payload, as a file holds them.
std::string seal(const ModuleId& id, std::uint64_t engine_hash, std::string_view payload);
// The payload of `sealed` when its header matches `id` and `engine_hash`
// and the payload is whole and unchanged; nothing otherwise.
std::optional<std::string> open(std::string_view sealed, const ModuleId& id, std::uint64_t engine_hash);
// Whether `open` accepts `sealed`.
bool opens(std::string_view sealed, const ModuleId& id, std::uint64_t engine_hash);

// The payload of the cache file at `path`, when it is a regular file
// (following links) that `open` accepts; nothing for anything else.
std::optional<std::string> read(const std::filesystem::path& path, const ModuleId& id, std::uint64_t engine_hash);

// Writes the sealed payload to a temporary file beside `path`, which then
// takes its place (cv_core::fs::NewFile). Throws WasmError Cache naming the
// temporary file when it cannot be written, or `path` when it cannot take
// the place; the temporary file is then left where it is.
void write(const std::filesystem::path& path, const ModuleId& id, std::uint64_t engine_hash,
           std::string_view payload);

}  // namespace cv_wasm::module_cache
