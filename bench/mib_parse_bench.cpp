// The MIB compiler's reader and resolution over the generated corpus of 50
// vendor modules (about 3.8 MB): mib::parse alone, and the tokenizer alone.
// Run: build/bench/mib-bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "smoke.hpp"
#include "do-vad/mib_resolve.hpp"
#include "mib_corpus.hpp"

namespace mib = do_vad::mib;

namespace {

// Builds the modules on the first call and returns the same vector from then on, so both
// benchmarks and the byte count work on identical input.
const std::vector<mib::MibFile>& corpus() {
    static const std::vector<mib::MibFile> files = [] {
        std::vector<mib::MibFile> out;
        // The generated list is a temporary that lives until the loop ends, so each text can be
        // moved out of it instead of copied.
        for (auto& m : cv_bench::smoke() ? mib_corpus::generate(2, 2) : mib_corpus::generate()) out.push_back({m.file_name, std::move(m.text)});
        return out;
    }();
    return files;
}

std::int64_t corpus_bytes() {
    std::int64_t n = 0;
    for (const auto& f : corpus()) n += static_cast<std::int64_t>(f.text.size());
    return n;
}

void BM_MibParse(benchmark::State& state) {
    // Fetched before the timed loop, so that generating the corpus on first use is not measured.
    const auto& files = corpus();
    std::size_t objects = 0;
    for (auto _ : state) {
        // `p` goes out of scope in every pass, so the time includes freeing the parse result.
        mib::MibParse p = mib::parse(files);
        objects = p.objects.size();
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_MibParse)->Unit(benchmark::kMillisecond);

void BM_MibTokenize(benchmark::State& state) {
    const auto& files = corpus();
    for (auto _ : state) {
        for (const auto& f : files) benchmark::DoNotOptimize(mib::tokenize(f.text));
    }
    // One iteration covers every file, so the total is passes times corpus size: 10 passes over
    // 3.8 MB count as 38 MB.
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_MibTokenize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
