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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "smoke.hpp"
#include "cv-core/heap.hpp"
#include "cv-elastic/sources.hpp"
#include "cv-spec/yaml.hpp"
#include "yaml_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace elastic = cv_elastic::elastic;

const int file_count = cv_bench::sized(100, 2);
constexpr int inputs_per_file = 5;

fs::path tree_dir() {
    const char* env = std::getenv("CV_BEATS_TREE");
    return env ? fs::path(env) : fs::temp_directory_path() / "corvcli-beats-bench";
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Five inputs of the kinds a host's inputs.d holds: filestream, log with
// json or multiline, container.
std::string inputs_file(int n) {
    std::ostringstream out;
    out << "# Inputs of service " << n << "\n";
    for (int i = 0; i < inputs_per_file; ++i) {
        const int id = n * inputs_per_file + i;
        out << "\n# Service " << id << ": read by the platform team's pipeline; owner on call rota "
            << "platform-" << id % 7 << ".\n# Keep the paths in step with the service's logrotate rules.\n";
        switch (i % 3) {
            case 0:
                out << "- type: filestream\n  id: svc-" << id << "\n  paths:\n    - /var/log/svc" << id
                    << "/*.log\n    - /var/log/svc" << id << "/archive/*.log\n"
                    << "  exclude_lines: ['^DBG', '^TRACE']\n  prospector.scanner.exclude_files: ['\\.gz$']\n"
                    << "  fields: {service: svc" << id << ", team: platform}\n  tags: [svc, filestream]\n";
                break;
            case 1:
                out << "- type: log\n  id: json-" << id << "\n  paths: [/var/log/app" << id << "/*.json]\n"
                    << "  json.keys_under_root: true\n  json.add_error_key: true\n  json.message_key: msg\n"
                    << "  close_inactive: 5m\n  scan_frequency: 10s\n  ignore_older: 24h\n"
                    << "  processors:\n    - drop_fields: {fields: [host.name, agent.id]}\n";
                break;
            default:
                out << "- type: log\n  id: java-" << id << "\n  paths: [/var/log/java" << id << "/app.log]\n"
                    << "  multiline.pattern: '^\\['\n  multiline.negate: true\n  multiline.match: after\n"
                    << "  multiline.max_lines: 1000\n  harvester_buffer_size: 32768\n  enabled: yes\n";
        }
    }
    return out.str();
}

const fs::path& tree() {
    static const fs::path dir = [] {
        fs::path d = tree_dir();
        write(d / "filebeat.yml", R"(filebeat.config.inputs:
  enabled: true
  path: ${path.config}/inputs.d/*.yml
  reload.enabled: false
filebeat.modules:
  - module: system
processors:
  - add_host_metadata:
  - add_cloud_metadata: ~
tags: [prod]
output.elasticsearch:
  hosts: ["https://es-01:9200", "https://es-02:9200"]
  api_key: ${ES_API_KEY}
  ssl.certificate_authorities: [/etc/pki/ca.pem]
logging.level: info
)");
        for (int i = 0; i < file_count; ++i) {
            write(d / "inputs.d" / ("svc" + std::to_string(i) + ".yml"), inputs_file(i));
        }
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
