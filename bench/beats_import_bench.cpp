// The Filebeat import of a filebeat.yml whose inputs.d holds 500 inputs
// (about 200 KB of YAML), against merely reading the same YAML.
//
// The tree is written to $CV_BEATS_TREE (default: a directory under the
// system's temporary directory) and left there, so that
//   python3 bench/yaml_load.py "$CV_BEATS_TREE"
// can time python3-yaml's C loader on the very same files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import_trees.hpp"
#include "smoke.hpp"
#include "cv-core/heap.hpp"
#include "cv-elastic/sources.hpp"
#include "cv-spec/yaml.hpp"
#include "yaml_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace elastic = cv_elastic::elastic;

const int file_count = cv_bench::sized(100, 2);
fs::path tree_dir() {
    const char* env = std::getenv("CV_BEATS_TREE");
    return env ? fs::path(env) : fs::temp_directory_path() / "corvcli-beats-bench";
}

const fs::path& tree() {
    static const fs::path dir = [] {
        fs::path d = tree_dir();
        cv_bench::import_trees::write_beats_tree(d, file_count);
        return d;
    }();
    return dir;
}

void BM_BeatsImport(benchmark::State& state) {
    // As `corvcli import` prepares the heap before it imports.
    cv_core::heap::reserve(std::size_t{64} << 20);
    const fs::path file = tree() / "filebeat.yml";
    for (auto _ : state) {
        auto result = elastic::import(elastic::BeatKind::filebeat, file, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BeatsImport)->Unit(benchmark::kMillisecond);
// The best of ten single imports in wall time: the statistic that
// bench/yaml_load.py reports for python3-yaml, so the two are read alike.
BENCHMARK(BM_BeatsImport)
    ->Name("BM_BeatsImport/best_of_10")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

void BM_BeatsYamlOnly(benchmark::State& state) { parse_yaml_files(state, tree(), ".yml", cv_spec::yaml::Schema::beats); }
BENCHMARK(BM_BeatsYamlOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
