#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The Telegraf-parser test bench: one JSON request on a parser module's
// standard input, one JSON reply from its standard output (exchange
// version 1).
namespace cv_wasm {

struct ParseSample {
    // The sample file's last path component as the user wrote it.
    std::string name;
    // The file's bytes in standard Base64 with "=" padding.
    std::string data_b64;
};

struct ParseRequest {
    std::uint32_t abi = 1;
    std::string parser;
    std::string config_toml;
    std::optional<std::string> metric_name;
    // Absent: the run fills in the current time.
    std::optional<std::string> default_time;
    std::vector<ParseSample> samples;

    // Compact JSON, keys in the order above, absent ones left out.
    std::string encode() const;
};

struct Metric {
    std::string name;
    std::map<std::string, std::string> tags;
    std::map<std::string, nlohmann::json> fields;
    std::string time;

    nlohmann::json serialize() const;
};

struct SampleResult {
    std::string sample;
    std::vector<Metric> metrics;
    std::string line_protocol;
    std::vector<std::string> warnings;
    std::optional<std::string> error;

    // Every key present; `error` null when there is none.
    nlohmann::json serialize() const;
};

// The module's reply as it reads.
struct RawResponse {
    std::uint32_t abi = 0;
    std::string telegraf_version;
    std::optional<std::vector<SampleResult>> results;
    std::optional<std::vector<std::string>> parsers;
    std::optional<std::string> error;

    // Reads the reply strictly (Response with the reader's fault), then
    // Rejected with its `error`, then Response "module answered with abi {}"
    // for an abi other than 1.
    static RawResponse decode(std::string_view output);
    // Only the reading step.
    static RawResponse read(std::string_view output);
};

struct ParseResponse {
    std::uint32_t abi = 1;
    std::string telegraf_version;
    std::vector<SampleResult> results;

    nlohmann::json serialize() const;
};

namespace wasm {

// Runs the parser module once on the request in a host of its own (5 s,
// 512 MiB, 32 MiB request and output), with compiled forms kept in
// `cache_dir`; the module's bytes go once the engine holds its own copy.
// Throws WasmError.
ParseResponse run_telegraf_parser(std::filesystem::path cache_dir, std::string module, ParseRequest request);

}  // namespace wasm
}  // namespace cv_wasm
