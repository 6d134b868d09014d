#include "cv-wasm/vrl_bench.hpp"

#include <array>
#include <limits>

#include "cv-core/json.hpp"
#include "cv-wasm/bench_run.hpp"
#include "cv-wasm/host.hpp"
#include "cv-wasm/reply_reader.hpp"

namespace cv_wasm {

namespace {

using reply::Field;
using reply::PullReader;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

VrlLabel read_label(PullReader& r) {
    static constexpr std::array<Field, 4> fields{{
        {"message", true, true},
        {"primary", true, true},
        {"start", true, true},
        {"end", true, true},
    }};
    VrlLabel label;
    reply::read_record(r, "struct VrlLabel", fields, [&](std::size_t i) {
        switch (i) {
            case 0: label.message = r.string(); break;
            case 1: label.primary = r.boolean(); break;
            case 2: label.start = r.unsigned_integer(u64_max, "u64"); break;
            default: label.end = r.unsigned_integer(u64_max, "u64"); break;
        }
    });
    return label;
}

VrlDiagnostic read_diagnostic(PullReader& r) {
    static constexpr std::array<Field, 5> fields{{
        {"severity", true, true},
        {"code", true, true},
        {"message", true, true},
        {"labels", false, false},
        {"notes", false, false},
    }};
    VrlDiagnostic d;
    reply::read_record(r, "struct VrlDiagnostic", fields, [&](std::size_t i) {
        switch (i) {
            case 0: d.severity = r.string(); break;
            case 1: d.code = r.unsigned_integer(u64_max, "u64"); break;
            case 2: d.message = r.string(); break;
            case 3: reply::read_list(r, [&] { d.labels.push_back(read_label(r)); }); break;
            default: reply::read_list(r, [&] { d.notes.push_back(r.string()); }); break;
        }
    });
    return d;
}

// `output` and `error` may be null or left out of an object, but an array
// must reach them.
VrlResult read_result(PullReader& r) {
    static constexpr std::array<Field, 4> fields{{
        {"event", true, true},
        {"output", false, true},
        {"dropped", true, true},
        {"error", false, true},
    }};
    VrlResult result;
    reply::read_record(r, "struct VrlResult", fields, [&](std::size_t i) {
        switch (i) {
            case 0: result.event = r.value(); break;
            case 1:
                if (!r.null()) result.output = r.value();
                break;
            case 2: result.dropped = r.boolean(); break;
            default:
                if (!r.null()) result.error = r.string();
                break;
        }
    });
    return result;
}

// The refusal form: only `error` matters; an array holds it first.
std::optional<std::string> read_refusal(std::string_view output) {
    static constexpr std::array<Field, 1> fields{{{"error", false, false}}};
    PullReader r(output);
    std::optional<std::string> error;
    reply::read_record(r, "struct ErrorReply", fields, [&](std::size_t) {
        if (!r.null()) error = r.string();
    });
    r.finish();
    return error;
}

nlohmann::json label_json(const VrlLabel& l) {
    return {{"message", l.message}, {"primary", l.primary}, {"start", l.start}, {"end", l.end}};
}

nlohmann::json diagnostic_json(const VrlDiagnostic& d) {
    nlohmann::json labels = nlohmann::json::array();
    for (const VrlLabel& l : d.labels) labels.push_back(label_json(l));
    return {{"severity", d.severity},
            {"code", d.code},
            {"message", d.message},
            {"labels", std::move(labels)},
            {"notes", d.notes}};
}

nlohmann::json result_json(const VrlResult& r) {
    return {{"event", r.event},
            {"output", r.output ? *r.output : nlohmann::json(nullptr)},
            {"dropped", r.dropped},
            {"error", r.error ? nlohmann::json(*r.error) : nlohmann::json(nullptr)}};
}

}  // namespace

std::string VrlRequest::encode() const {
    std::string out;
    out.reserve(128 + program.size());
    out += "{\"abi\":";
    out += std::to_string(abi);
    out += ",\"program\":";
    cv_core::json::append_quoted(out, program);
    out += ",\"events\":[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i) out += ',';
        out += events[i].dump();
    }
    out += ']';
    if (default_time) {
        out += ",\"default_time\":";
        cv_core::json::append_quoted(out, *default_time);
    }
    if (timezone) {
        out += ",\"timezone\":";
        cv_core::json::append_quoted(out, *timezone);
    }
    out += '}';
    return out;
}

nlohmann::json VrlResponse::serialize() const {
    nlohmann::json diags = nlohmann::json::array();
    for (const VrlDiagnostic& d : diagnostics) diags.push_back(diagnostic_json(d));
    nlohmann::json res = nlohmann::json::array();
    for (const VrlResult& r : results) res.push_back(result_json(r));
    return {{"abi", abi},
            {"vector_version", vector_version},
            {"vrl_version", vrl_version},
            {"compiled", compiled},
            {"diagnostics", std::move(diags)},
            {"diagnostics_text", diagnostics_text},
            {"results", std::move(res)}};
}

VrlResponse VrlResponse::read(std::string_view output) {
    static constexpr std::array<Field, 7> fields{{
        {"abi", true, true},
        {"vector_version", true, true},
        {"vrl_version", true, true},
        {"compiled", true, true},
        {"diagnostics", false, false},
        {"diagnostics_text", false, false},
        {"results", false, false},
    }};
    PullReader r(output);
    VrlResponse out;
    reply::read_record(r, "struct VrlResponse", fields, [&](std::size_t i) {
        switch (i) {
            case 0: out.abi = static_cast<std::uint32_t>(r.unsigned_integer(4294967295u, "u32")); break;
            case 1: out.vector_version = r.string(); break;
            case 2: out.vrl_version = r.string(); break;
            case 3: out.compiled = r.boolean(); break;
            case 4: reply::read_list(r, [&] { out.diagnostics.push_back(read_diagnostic(r)); }); break;
            case 5: out.diagnostics_text = r.string(); break;
            default: reply::read_list(r, [&] { out.results.push_back(read_result(r)); }); break;
        }
    });
    r.finish();
    return out;
}

VrlResponse VrlResponse::decode(std::string_view output) {
    if (std::optional<std::string> refusal = read_refusal(output)) throw WasmError::rejected(std::move(*refusal));
    return read(output);
}

namespace wasm {

VrlResponse run_vrl(std::filesystem::path cache_dir, std::string_view module, VrlRequest request) {
    Host host(bench_config(std::move(cache_dir)));
    check_abi(request.abi);
    const Instant time = request_time(request.default_time);
    std::string encoded;
    try {
        encoded = request.encode();
    } catch (const nlohmann::json::exception& e) {
        throw WasmError::invalid_request(e.what());
    }
    return host.run<VrlResponse>(ModuleRef(module), encoded, time);
}

}  // namespace wasm
}  // namespace cv_wasm
