// The Hiera import over a control repository of three levels and 2,000 node
// files (about 1 MB of YAML), against merely reading the same YAML.
//
// The tree is written to $CV_HIERA_TREE (default: a directory under the
// system's temporary directory) and left there, so that
//   python3 bench/yaml_load.py "$CV_HIERA_TREE"
// can time python3-yaml's C loader on the very same files.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import_trees.hpp"
#include "smoke.hpp"
#include "cv-spec/yaml.hpp"
#include "yaml_files.hpp"
#include "cv-telegraf/hiera.hpp"

namespace {

namespace fs = std::filesystem;

const int node_count = cv_bench::sized(2000, 3);

fs::path tree_dir() {
    const char* env = std::getenv("CV_HIERA_TREE");
    return env ? fs::path(env) : fs::temp_directory_path() / "corvcli-hiera-bench";
}

const fs::path& tree() {
    static const fs::path dir = [] {
        fs::path d = tree_dir();
        cv_bench::import_trees::write_hiera_tree(d, node_count);
        return d;
    }();
    return dir;
}

void BM_HieraImport(benchmark::State& state) {
    const fs::path& dir = tree();
    for (auto _ : state) {
        auto result = cv_telegraf::hiera::import(dir, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_HieraImport)->Unit(benchmark::kMillisecond);

void BM_HieraYamlOnly(benchmark::State& state) { parse_yaml_files(state, tree(), ".yaml", cv_spec::yaml::Schema::hiera); }
BENCHMARK(BM_HieraYamlOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
