/*
 * Sends samples to a parser module as JSON and turns its reply into a ParseResponse.
 * run_telegraf_parser encodes the request, has the host run the module and insists on results
 * before it builds the response. The ReplyRecord tables drive both directions: Value<T> walks them
 * to read a RawResponse and to serialize records. Reading only checks the form of a reply, while
 * decode also judges its error and abi.
 */
#include "cv-wasm/telegraf_bench.hpp"

#include <array>
#include <chrono>

#include "cv-core/json.hpp"
#include "cv-wasm/bench_run.hpp"
#include "cv-wasm/host.hpp"
#include "cv-wasm/reply_reader.hpp"

namespace cv_wasm {

namespace reply {

// Entries stand in the order of the array form, so moving one changes which replies are accepted.
// `["cpu"]` passes over the two optional fields and fails at time: "invalid length 3, expected
// struct Metric with 4 elements".
template <>
struct ReplyRecord<Metric> {
    static constexpr std::string_view name = "struct Metric";
    static constexpr std::array fields{
        field<&Metric::name>("name", Need::required),
        field<&Metric::tags>("tags", Need::optional),
        field<&Metric::fields>("fields", Need::optional),
        field<&Metric::time>("time", Need::required),
    };
};

// Only sample must be there; a missing key leaves its member as the new record had it.
template <>
struct ReplyRecord<SampleResult> {
    static constexpr std::string_view name = "struct SampleResult";
    static constexpr std::array fields{
        field<&SampleResult::sample>("sample", Need::required),
        field<&SampleResult::metrics>("metrics", Need::optional),
        field<&SampleResult::line_protocol>("line_protocol", Need::optional),
        field<&SampleResult::warnings>("warnings", Need::optional),
        field<&SampleResult::error>("error", Need::optional),
    };
};

// With just abi required, `{"abi":1}` reads without fault; whether error or results are present is
// judged after reading.
template <>
struct ReplyRecord<RawResponse> {
    static constexpr std::string_view name = "struct RawResponse";
    static constexpr std::array fields{
        field<&RawResponse::abi>("abi", Need::required),
        field<&RawResponse::telegraf_version>("telegraf_version", Need::optional),
        field<&RawResponse::results>("results", Need::optional),
        field<&RawResponse::parsers>("parsers", Need::optional),
        field<&RawResponse::error>("error", Need::optional),
    };
};

// Written only: the run builds it from the RawResponse it read.
template <>
struct ReplyRecord<ParseResponse> {
    static constexpr std::string_view name = "struct ParseResponse";
    // Need plays no part in writing: write_record puts every entry, whatever it says.
    static constexpr std::array fields{
        field<&ParseResponse::abi>("abi", Need::required),
        field<&ParseResponse::telegraf_version>("telegraf_version", Need::required),
        field<&ParseResponse::results>("results", Need::required),
    };
};

}  // namespace reply

std::string ParseRequest::encode() const {
    std::string out;
    // An estimate to save reallocations; the string still grows if escapes or the optional texts
    // need more.
    std::size_t size = 128 + parser.size() + config_toml.size();
    for (const ParseSample& s : samples) size += s.name.size() + s.data_b64.size() + 24;
    out.reserve(size);
    out += "{\"abi\":";
    out += std::to_string(abi);
    out += ",\"parser\":";
    cv_core::json::append_quoted(out, parser);
    out += ",\"config_toml\":";
    cv_core::json::append_quoted(out, config_toml);
    // An absent option leaves its key out, unlike write_record, which would put null.
    if (metric_name) {
        out += ",\"metric_name\":";
        cv_core::json::append_quoted(out, *metric_name);
    }
    if (default_time) {
        out += ",\"default_time\":";
        cv_core::json::append_quoted(out, *default_time);
    }
    out += ",\"samples\":[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i) out += ',';
        out += "{\"name\":";
        cv_core::json::append_quoted(out, samples[i].name);
        out += ",\"data_b64\":";
        cv_core::json::append_quoted(out, samples[i].data_b64);
        out += '}';
    }
    out += "]}";
    return out;
}

// These three go through the field tables above, so a new table entry shows up here without
// further change.
nlohmann::json Metric::serialize() const { return reply::Value<Metric>::write(*this); }
nlohmann::json SampleResult::serialize() const { return reply::Value<SampleResult>::write(*this); }
nlohmann::json ParseResponse::serialize() const { return reply::Value<ParseResponse>::write(*this); }

RawResponse RawResponse::read(std::string_view output) {
    reply::PullReader r(output);
    RawResponse out = reply::Value<RawResponse>::read(r);
    r.finish();
    return out;
}
RawResponse RawResponse::decode(std::string_view output) {
    RawResponse raw = read(output);
    // Tested before abi, so the module's own message wins when both are wrong.
    if (raw.error) throw WasmError::rejected(std::move(*raw.error));
    if (raw.abi != 1) throw WasmError::response("module answered with abi " + std::to_string(raw.abi));
    return raw;
}

namespace wasm {

ParseResponse run_telegraf_parser(std::filesystem::path cache_dir, std::string module, ParseRequest request) {
    Host host(bench_config(std::move(cache_dir)));
    check_abi(request.abi);
    const Instant time = request_time(request.default_time);
    const std::string encoded = request.encode();
    RawResponse raw = host.run_taking<RawResponse>(std::move(module), encoded, time);
    // The table lets results be absent, so that is caught here; an empty array passes.
    if (!raw.results) throw WasmError::response("no results");
    // parsers is read but not handed on.
    return ParseResponse{raw.abi, std::move(raw.telegraf_version), std::move(*raw.results)};
}

}  // namespace wasm
}  // namespace cv_wasm
