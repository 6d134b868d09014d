/*
 * Turns a VRL test request into JSON text, runs the VRL module on it and turns the module's reply
 * back into structs. The field tables tell the shared reply reader which members a record has and
 * which may be left out, and the same tables serve serialize(). run_vrl goes through the request
 * checks and encode() before it hands over to the host. A reply is parsed twice by decode(), first
 * as a possible refusal and then as the full response.
 */
#include "cv-wasm/vrl_bench.hpp"

#include <array>

#include "cv-core/json.hpp"
#include "cv-wasm/bench_run.hpp"
#include "cv-wasm/host.hpp"
#include "cv-wasm/reply_reader.hpp"

namespace cv_wasm {

namespace {

// The refusal form: only `error` matters; an array holds it first.
struct ErrorReply {
    std::optional<std::string> error;
};

}  // namespace

namespace reply {

template <>
struct ReplyRecord<VrlLabel> {
    static constexpr std::string_view name = "struct VrlLabel";
    // The order of the entries matters: a reply that gives the record as an array is matched by
    // position, so moving an entry changes how such a reply is read.
    static constexpr std::array fields{
        field<&VrlLabel::message>("message", Need::required),
        field<&VrlLabel::primary>("primary", Need::required),
        field<&VrlLabel::start>("start", Need::required),
        field<&VrlLabel::end>("end", Need::required),
    };
};

template <>
struct ReplyRecord<VrlDiagnostic> {
    static constexpr std::string_view name = "struct VrlDiagnostic";
    // A diagnostic without labels or notes is still accepted, and both members start as empty
    // lists.
    static constexpr std::array fields{
        field<&VrlDiagnostic::severity>("severity", Need::required),
        field<&VrlDiagnostic::code>("code", Need::required),
        field<&VrlDiagnostic::message>("message", Need::required),
        field<&VrlDiagnostic::labels>("labels", Need::optional),
        field<&VrlDiagnostic::notes>("notes", Need::optional),
    };
};

// `output` and `error` may be null or left out of an object, but an array
// must reach them.
template <>
struct ReplyRecord<VrlResult> {
    static constexpr std::string_view name = "struct VrlResult";
    static constexpr std::array fields{
        field<&VrlResult::event>("event", Need::required),
        field<&VrlResult::output>("output", Need::positional),
        field<&VrlResult::dropped>("dropped", Need::required),
        field<&VrlResult::error>("error", Need::positional),
    };
};

template <>
struct ReplyRecord<VrlResponse> {
    static constexpr std::string_view name = "struct VrlResponse";
    static constexpr std::array fields{
        field<&VrlResponse::abi>("abi", Need::required),
        field<&VrlResponse::vector_version>("vector_version", Need::required),
        field<&VrlResponse::vrl_version>("vrl_version", Need::required),
        field<&VrlResponse::compiled>("compiled", Need::required),
        field<&VrlResponse::diagnostics>("diagnostics", Need::optional),
        field<&VrlResponse::diagnostics_text>("diagnostics_text", Need::optional),
        field<&VrlResponse::results>("results", Need::optional),
    };
};

template <>
struct ReplyRecord<ErrorReply> {
    static constexpr std::string_view name = "struct ErrorReply";
    static constexpr std::array fields{
        field<&ErrorReply::error>("error", Need::optional),
    };
};

}  // namespace reply

std::string VrlRequest::encode() const {
    std::string out;
    out.reserve(128 + program.size());
    out += "{\"abi\":";
    out += std::to_string(abi);
    out += ",\"program\":";
    cv_core::json::append_quoted(out, program);
    out += ",\"events\":[";
    // The comma goes in front of an event other than the first, so no events give `[]` and the
    // events 1 and 2 give `[1,2]`.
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

nlohmann::json VrlResponse::serialize() const { return reply::Value<VrlResponse>::write(*this); }

VrlResponse VrlResponse::read(std::string_view output) {
    reply::PullReader r(output);
    VrlResponse out = reply::Value<VrlResponse>::read(r);
    r.finish();
    return out;
}

VrlResponse VrlResponse::decode(std::string_view output) {
    reply::PullReader r(output);
    ErrorReply refusal = reply::Value<ErrorReply>::read(r);
    r.finish();
    // The output is read and finished before the error is looked at, so a fault found there is
    // reported ahead of the module's own refusal. An empty error text still counts as a refusal,
    // since the test is for presence.
    if (refusal.error) throw WasmError::rejected(std::move(*refusal.error));
    return read(output);
}

namespace wasm {

VrlResponse run_vrl(std::filesystem::path cache_dir, std::string module, VrlRequest request) {
    Host host(bench_config(std::move(cache_dir)));
    check_abi(request.abi);
    const Instant time = request_time(request.default_time);
    std::string encoded;
    try {
        // dump() throws when an event holds a string that is not valid UTF-8; the catch turns that
        // into an invalid request before the module is started.
        encoded = request.encode();
    } catch (const nlohmann::json::exception& e) {
        throw WasmError::invalid_request(e.what());
    }
    return host.run_taking<VrlResponse>(std::move(module), encoded, time);
}

}  // namespace wasm
}  // namespace cv_wasm
