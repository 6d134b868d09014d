// The test benches' reply reader on a parser reply for a 3,000-line sample
// (about 0.9 MB: every metric in JSON and again in line protocol), beside
// nlohmann's DOM parse of the same text, which checks far less.
// Run: build/bench/bench-reply-bench

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

#include "smoke.hpp"
#include "cv-wasm/telegraf_bench.hpp"

namespace {

std::string n(std::size_t i) { return std::to_string(i); }

// One sample of `lines` metrics, each with three tags and four fields of
// mixed types, as a parser module answers for it.
std::string parser_reply(std::size_t lines) {
    std::string metrics;
    std::string protocol;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string t = n(1714557600 + i);
        if (i) metrics += ',';
        metrics += R"({"name":"nginx_access","tags":{"host":"web-)" + n(i % 16) + R"(","method":"GET","status":")" +
                   n(200 + i % 5) + R"("},"fields":{"bytes":)" + n(512 + i) + R"(,"duration_ms":)" + n(i % 97) + "." + n(i % 10) +
                   R"(,"path":"/api/v1/items/)" + n(i) + R"(","cached":)" + (i % 2 ? "true" : "false") +
                   R"(},"time":")" + t + R"(000000000"})";
        protocol += "nginx_access,host=web-" + n(i % 16) + ",method=GET,status=" + n(200 + i % 5) +
                    " bytes=" + n(512 + i) + "i,duration_ms=" + n(i % 97) + "." + n(i % 10) + ",path=\\\"/api/v1/items/" + n(i) +
                    "\\\",cached=" + (i % 2 ? "true" : "false") + " " + t + "000000000\\n";
    }
    return R"({"abi":1,"telegraf_version":"1.30.0","parsers":["json_v2","influx"],"results":[{"sample":"access.json","metrics":[)" +
           metrics + R"(],"line_protocol":")" + protocol + R"(","warnings":[]}]})" + "\n";
}

const std::string& reply() {
    static const std::string text = parser_reply(cv_bench::sized<std::size_t>(3000, 30));
    return text;
}

void BM_ReplyReader(benchmark::State& state) {
    const std::string& text = reply();
    for (auto _ : state) {
        cv_wasm::RawResponse raw = cv_wasm::RawResponse::decode(text);
        benchmark::DoNotOptimize(raw);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReplyReader)->Unit(benchmark::kMillisecond);

void BM_NlohmannDom(benchmark::State& state) {
    const std::string& text = reply();
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
