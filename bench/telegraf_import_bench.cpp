// A Telegraf configuration of 1,000 plugin tables (with sub-tables, aliases
// and environment references, about 250 KB) converted into its layer in
// process: TOML reading, the layer's canonical text and its spec check.
// Run: build/bench/telegraf-bench
// build/bench/telegraf-bench --emit FILE writes the configuration, for a
// side-by-side run of another TOML reader on the same text.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "smoke.hpp"
#include "cv-spec/file.hpp"
#include "cv-telegraf/convert.hpp"

namespace {

// Set during static initialisation, so the smoke variable is read before `main` runs. Five tables
// are enough for the smoke run to meet each case of `plugin` once.
const std::size_t plugin_tables = cv_bench::sized<std::size_t>(1000, 5);

std::string n(std::size_t i) { return std::to_string(i); }

// Gives one table with its sub-tables, the kind chosen by i % 5. In TOML a sub-table of an array
// belongs to the latest entry of that array, so the lines of a case must stay together and in
// order.
std::string plugin(std::size_t i) {
    std::string t;
    switch (i % 5) {
        case 0:
            // Puts a reference inside a URL, beside a URL without one, and the @{vault:...} form
            // as a whole value. For i = 5 the port is 8005 and the token is token_5.
            t = "[[inputs.http]]\n  alias = \"Service " + n(i) + "\"\n  urls = [\"https://${API_HOST}:" + n(8000 + i) +
                "/metrics\", \"https://backup-" + n(i) + ".example.com/metrics\"]\n  method = \"GET\"\n"
                "  timeout = \"5s\"\n  bearer_token = \"@{vault:token_" + n(i) + "}\"\n  data_format = \"json\"\n"
                "  json_string_fields = [\"status\", \"version\"]\n";
            break;
        case 1:
            // The braced variable carries the index, so each of these tables refers to its own,
            // while $SNMP_COMMUNITY, written without braces, is the same in all of them.
            t = "[[inputs.snmp]]\n  agents = [\"udp://${SWITCH_" + n(i) + "}:161\"]\n  version = 2\n"
                "  community = \"$SNMP_COMMUNITY\"\n  [[inputs.snmp.field]]\n    name = \"uptime\"\n"
                "    oid = \"DISMAN-EVENT-MIB::sysUpTimeInstance\"\n  [[inputs.snmp.table]]\n"
                "    oid = \"IF-MIB::ifTable\"\n    [[inputs.snmp.table.field]]\n      oid = \"IF-MIB::ifDescr\"\n"
                "      is_tag = true\n";
            break;
        case 2:
            t = "[[inputs.exec]]\n  commands = [\"/usr/local/bin/collect --set " + n(i) + "\"]\n"
                "  timeout = \"10s\"\n  interval = \"" + n(10 + i % 50) + "s\"\n  data_format = \"influx\"\n"
                "  [inputs.exec.tags]\n    team = \"team-" + n(i % 17) + "\"\n    env = \"${ENV}\"\n";
            break;
        case 3:
            t = "[[outputs.influxdb_v2]]\n  urls = [\"http://${INFLUX_HOST}:8086\"]\n  token = \"$INFLUX_TOKEN\"\n"
                "  organization = \"org-" + n(i % 9) + "\"\n  bucket = \"bucket-" + n(i) + "\"\n"
                "  [outputs.influxdb_v2.tagpass]\n    host = [\"web-*\", \"api-*\"]\n";
            break;
        default:
            t = "[[processors.rename]]\n  order = " + n(i) + "\n  [[processors.rename.replace]]\n"
                "    measurement = \"cpu_" + n(i) + "\"\n    dest = \"cpu\"\n";
            break;
    }
    return "# plugin " + n(i) + ", collected every interval\n" + t + "\n";
}

std::string config() {
    std::string text = "# generated for the benchmark\n[global_tags]\n  dc = \"${DC}\"\n  rack = 5\n\n"
                       "[agent]\n  interval = \"10s\"\n  round_interval = true\n  flush_interval = \"10s\"\n"
                       "  hostname = \"\"\n\n";
    for (std::size_t i = 0; i < plugin_tables; ++i) text += plugin(i);
    return text;
}

void BM_ConvertConfig(benchmark::State& state) {
    // The text is built before the timed loop, so only the conversion is measured. `warnings`
    // lives outside the loop to carry the count of the last pass to the counter below.
    const std::string text = config();
    std::size_t warnings = 0;
    for (auto _ : state) {
        auto layer = cv_telegraf::telegraf::convert_config("telegraf.conf", "imported-telegraf", text, {});
        warnings = layer.warnings.size();
        benchmark::DoNotOptimize(layer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_ConvertConfig)->Unit(benchmark::kMillisecond);

// The stages of the conversion on their own: reading the input, and the
// spec check of the layer text it makes.
void BM_ReadToml(benchmark::State& state) {
    const std::string text = config();
    for (auto _ : state) benchmark::DoNotOptimize(cv_spec::importing::read_toml("telegraf.conf", text));
}
BENCHMARK(BM_ReadToml)->Unit(benchmark::kMillisecond);

void BM_CheckLayer(benchmark::State& state) {
    // Converted once outside the loop, so the time covers just the check. The check gets the path
    // and text the conversion produced, and layer_bytes is the size of that text, not of the
    // input.
    const auto layer = cv_telegraf::telegraf::convert_config("telegraf.conf", "imported-telegraf", config(), {});
    for (auto _ : state) benchmark::DoNotOptimize(cv_spec::file::check_canonical(layer.path, layer.content));
    state.counters["layer_bytes"] = static_cast<double>(layer.content.size());
}
BENCHMARK(BM_CheckLayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Handled before `benchmark::Initialize`, so this option does not reach the library. With the
    // smoke variable set, the written text has five tables, as in the benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) {
        // Binary mode keeps the line ends as they are in memory, and the temporary stream closes
        // at the end of the statement, which writes out its buffer.
        std::ofstream(argv[2], std::ios::binary) << config();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
