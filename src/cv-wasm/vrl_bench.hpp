#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The VRL test bench: a VRL program and its events on the VRL module's
// standard input, the module's verdict from its standard output (exchange
// version 1).
namespace cv_wasm {

struct VrlRequest {
    std::uint32_t abi = 1;
    std::string program;
    std::vector<nlohmann::json> events;
    // Absent: the run fills in the current time.
    std::optional<std::string> default_time;
    // Absent: left out of the request (the module's default is UTC).
    std::optional<std::string> timezone;

    // Compact JSON in the order above; events with their keys sorted.
    std::string encode() const;
};

struct VrlLabel {
    std::string message;
    bool primary = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct VrlDiagnostic {
    std::string severity;
    std::uint64_t code = 0;
    std::string message;
    std::vector<VrlLabel> labels;
    std::vector<std::string> notes;
};

struct VrlResult {
    // As the module reports it; null counts as given.
    nlohmann::json event;
    std::optional<nlohmann::json> output;
    bool dropped = false;
    std::optional<std::string> error;
};

struct VrlResponse {
    std::uint32_t abi = 0;
    std::string vector_version;
    std::string vrl_version;
    bool compiled = false;
    std::vector<VrlDiagnostic> diagnostics;
    std::string diagnostics_text;
    std::vector<VrlResult> results;

    // Every member of every record; absent `output` and `error` as null.
    nlohmann::json serialize() const;

    // Reads the output first as a refusal (an `error` text gives Rejected
    // with it), then as the response; a fault of either read is Response.
    static VrlResponse decode(std::string_view output);
    // Only the second read.
    static VrlResponse read(std::string_view output);
};

namespace wasm {

// Runs the VRL module once on the request in a host of its own (5 s,
// 512 MiB, 32 MiB request and output), with compiled forms kept in
// `cache_dir`; the module's bytes go once the engine holds its own copy.
// The module's abi is not checked. Throws WasmError.
VrlResponse run_vrl(std::filesystem::path cache_dir, std::string module, VrlRequest request);

}  // namespace wasm
}  // namespace cv_wasm
