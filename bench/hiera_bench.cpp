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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string node_file(int i) {
    std::ostringstream out;
    out << "---\n"
        << "defaults: &defaults\n"
        << "  percpu: true\n"
        << "  totalcpu: true\n"
        << "  collect_cpu_time: false\n"
        << "telegraf::global_tags:\n"
        << "  rack: \"r" << i % 40 << "\"\n"
        << "  role: web\n"
        << "telegraf::inputs:\n"
        << "  cpu:\n"
        << "    <<: *defaults\n"
        << "    totalcpu: false\n"
        << "  disk:\n"
        << "    ignore_fs: [tmpfs, devtmpfs, devfs, iso9660, overlay, aufs, squashfs]\n"
        << "  nginx:\n"
        << "    - urls: [\"http://web" << i << ".example.com/nginx_status\"]\n"
        << "      response_timeout: 5s\n"
        << "  http_response:\n"
        << "    - urls: [\"https://web" << i << ".example.com/health\"]\n"
        << "      method: GET\n"
        << "      follow_redirects: yes\n"
        << "telegraf::interval: 30s\n"
        << "ntp::servers: [0.pool.ntp.org]\n";
    return out.str();
}

const fs::path& tree() {
    static const fs::path dir = [] {
        fs::path d = tree_dir();
        write(d / "hiera.yaml", R"(---
version: 5
defaults:
  datadir: data
  data_hash: yaml_data
hierarchy:
  - name: "Per-node data"
    path: "nodes/%{trusted.certname}.yaml"
  - name: "Per-OS defaults"
    path: "os/%{facts.os.family}.yaml"
  - name: "Common data"
    path: "common.yaml"
)");
        write(d / "data/os/Debian.yaml", "telegraf::inputs:\n  mem: {}\n  swap: {}\n");
        write(d / "data/os/RedHat.yaml", "telegraf::inputs:\n  mem: {}\n");
        write(d / "data/common.yaml",
              "lookup_options:\n  telegraf::inputs:\n    merge: hash\n"
              "telegraf::outputs:\n  influxdb:\n    urls: [\"http://influxdb.example.com:8086\"]\n"
              "    database: telegraf\n");
        for (int i = 0; i < node_count; ++i) {
            write(d / "data/nodes" / ("web" + std::to_string(i) + ".example.com.yaml"), node_file(i));
        }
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
