#include "cv-wasm/telegraf_bench.hpp"

#include <array>
#include <chrono>

#include "cv-core/json.hpp"
#include "cv-wasm/bench_run.hpp"
#include "cv-wasm/host.hpp"
#include "cv-wasm/reply_reader.hpp"

namespace cv_wasm {

namespace {

using reply::Field;
using reply::PullReader;

constexpr std::uint32_t u32_max = 4294967295u;

Metric read_metric(PullReader& r) {
    static constexpr std::array<Field, 4> fields{{
        {"name", true, true},
        {"tags", false, false},
        {"fields", false, false},
        {"time", true, true},
    }};
    Metric m;
    reply::read_record(r, "struct Metric", fields, [&](std::size_t i) {
        switch (i) {
            case 0: m.name = r.string(); break;
            case 1: m.tags = reply::read_text_map(r); break;
            case 2: m.fields = reply::read_value_map(r); break;
            default: m.time = r.string(); break;
        }
    });
    return m;
}

std::vector<std::string> read_texts(PullReader& r) {
    std::vector<std::string> out;
    reply::read_list(r, [&] { out.push_back(r.string()); });
    return out;
}

SampleResult read_sample_result(PullReader& r) {
    static constexpr std::array<Field, 5> fields{{
        {"sample", true, true},
        {"metrics", false, false},
        {"line_protocol", false, false},
        {"warnings", false, false},
        {"error", false, false},
    }};
    SampleResult s;
    reply::read_record(r, "struct SampleResult", fields, [&](std::size_t i) {
        switch (i) {
            case 0: s.sample = r.string(); break;
            case 1: reply::read_list(r, [&] { s.metrics.push_back(read_metric(r)); }); break;
            case 2: s.line_protocol = r.string(); break;
            case 3: s.warnings = read_texts(r); break;
            default:
                if (!r.null()) s.error = r.string();
                break;
        }
    });
    return s;
}

}  // namespace

std::string ParseRequest::encode() const {
    std::string out;
    std::size_t size = 128 + parser.size() + config_toml.size();
    for (const ParseSample& s : samples) size += s.name.size() + s.data_b64.size() + 24;
    out.reserve(size);
    out += "{\"abi\":";
    out += std::to_string(abi);
    out += ",\"parser\":";
    cv_core::json::append_quoted(out, parser);
    out += ",\"config_toml\":";
    cv_core::json::append_quoted(out, config_toml);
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

nlohmann::json Metric::serialize() const {
    nlohmann::json f = nlohmann::json::object();
    for (const auto& [key, value] : fields) f[key] = value;
    return {{"name", name}, {"tags", tags}, {"fields", std::move(f)}, {"time", time}};
}

nlohmann::json SampleResult::serialize() const {
    nlohmann::json m = nlohmann::json::array();
    for (const Metric& metric : metrics) m.push_back(metric.serialize());
    return {{"sample", sample},
            {"metrics", std::move(m)},
            {"line_protocol", line_protocol},
            {"warnings", warnings},
            {"error", error ? nlohmann::json(*error) : nlohmann::json(nullptr)}};
}

nlohmann::json ParseResponse::serialize() const {
    nlohmann::json r = nlohmann::json::array();
    for (const SampleResult& result : results) r.push_back(result.serialize());
    return {{"abi", abi}, {"telegraf_version", telegraf_version}, {"results", std::move(r)}};
}

RawResponse RawResponse::read(std::string_view output) {
    static constexpr std::array<Field, 5> fields{{
        {"abi", true, true},
        {"telegraf_version", false, false},
        {"results", false, false},
        {"parsers", false, false},
        {"error", false, false},
    }};
    PullReader r(output);
    RawResponse out;
    reply::read_record(r, "struct RawResponse", fields, [&](std::size_t i) {
        switch (i) {
            case 0: out.abi = static_cast<std::uint32_t>(r.unsigned_integer(u32_max, "u32")); break;
            case 1: out.telegraf_version = r.string(); break;
            case 2:
                if (r.null()) break;
                out.results.emplace();
                reply::read_list(r, [&] { out.results->push_back(read_sample_result(r)); });
                break;
            case 3:
                if (!r.null()) out.parsers = read_texts(r);
                break;
            default:
                if (!r.null()) out.error = r.string();
                break;
        }
    });
    r.finish();
    return out;
}

RawResponse RawResponse::decode(std::string_view output) {
    RawResponse raw = read(output);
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
    RawResponse raw = host.run<RawResponse>(ModuleRef(std::string_view(module)), encoded, time);
    if (!raw.results) throw WasmError::response("no results");
    return ParseResponse{raw.abi, std::move(raw.telegraf_version), std::move(*raw.results)};
}

}  // namespace wasm
}  // namespace cv_wasm
