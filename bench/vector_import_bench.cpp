// Converting a large Vector configuration, TOML and YAML, in process.
//
//   build/bench/vector-bench                      run the benchmarks
//   build/bench/vector-bench --write-inputs=DIR   write the inputs as
//       DIR/vector-1000.toml and DIR/vector-1000.yaml and stop, for
//       bench/vector_compare.sh to time Python's readers on the same texts

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "smoke.hpp"
#include "cv-vector/import.hpp"

namespace {

// The same configuration in both formats. A change to one text in `make_inputs` needs the matching
// change in the other, or the TOML and YAML times no longer compare.
struct Inputs {
    std::string toml;
    std::string yaml;
};

// 1,000 components, about 250 bytes each: files and journals read, VRL
// remaps and routes between them, Elasticsearch sinks with credentials. One
// id in ten needs renaming, so inputs have renames to follow.
Inputs make_inputs(int components) {
    Inputs out;
    out.toml = "data_dir = \"/var/lib/vector\"\n\n[api]\nenabled = true\n\n";
    out.yaml = "data_dir: /var/lib/vector\napi:\n  enabled: true\n";
    // YAML wants a top-level key once, with its children under it, so the three sections gather in
    // strings of their own. TOML names the full path in each header, so `out.toml` takes the
    // components of a group one after another.
    std::string sources_yaml = "sources:\n";
    std::string transforms_yaml = "transforms:\n";
    std::string sinks_yaml = "sinks:\n";
    // A group is a source, a remap, a route and a sink, chained by their inputs. 1000 components
    // give 250 groups and 8 give 2; the division drops a remainder, so 10 would also give 2.
    const int groups = components / 4;
    for (int i = 0; i < groups; ++i) {
        const std::string n = std::to_string(i);
        // Groups 0, 10, 20 and so on get an id with spaces and capitals, such as App Source 0. The
        // remap's inputs reuse this string, so both stay equal. The smoke run's groups 0 and 1
        // cover both forms.
        const std::string source = i % 10 == 0 ? "App Source " + n : "app_source_" + n;
        // The header quotes the id because a bare TOML key cannot hold spaces. Dotted keys such as
        // fingerprint.lines build the same nested tables that the YAML text spells out by
        // indentation.
        out.toml += "[sources.\"" + source + "\"]\ntype = \"file\"\ninclude = [\"/var/log/app" + n +
                    "/*.log\", \"/var/log/app" + n + "/*.err\"]\nread_from = \"beginning\"\nignore_older_secs = 600\n"
                    "fingerprint.strategy = \"checksum\"\nfingerprint.lines = 4\nmultiline.timeout_ms = 1000\n\n";
        sources_yaml += "  " + source + ":\n    type: file\n    include: [\"/var/log/app" + n +
                        "/*.log\", \"/var/log/app" + n + "/*.err\"]\n    read_from: beginning\n    ignore_older_secs: 600\n"
                        "    fingerprint:\n      strategy: checksum\n      lines: 4\n    multiline:\n      timeout_ms: 1000\n";
        // The script reads the same from both formats: TOML drops the line break right after the
        // opening quotes, the YAML block strips its indentation, and both keep the final line
        // break.
        out.toml += "[transforms.parse_" + n + "]\ntype = \"remap\"\ninputs = [\"" + source +
                    "\"]\ndrop_on_error = true\nsource = '''\n. = parse_json!(.message)\n"
                    ".env = \"${DEPLOY_ENV:-prod}\"\n.host = get_hostname!()\n"
                    "if .level == \"debug\" { abort }\n.received_at = now()\n'''\n\n";
        transforms_yaml += "  parse_" + n + ":\n    type: remap\n    inputs: [\"" + source +
                           "\"]\n    drop_on_error: true\n    source: |\n      . = parse_json!(.message)\n"
                           "      .env = \"${DEPLOY_ENV:-prod}\"\n      .host = get_hostname!()\n"
                           "      if .level == \"debug\" { abort }\n      .received_at = now()\n";
        // The conditions hold double quotes, so both formats wrap them in single quotes, where
        // these need no escaping. The keys errors and audit are the outputs the sink lists as
        // route_N.errors and route_N.audit, so the names must change together.
        out.toml += "[transforms.route_" + n + "]\ntype = \"route\"\ninputs = [\"parse_" + n +
                    "\"]\nroute.errors = '.level == \"error\"'\nroute.audit = 'starts_with(.message, \"audit\")'\n\n";
        transforms_yaml += "  route_" + n + ":\n    type: route\n    inputs: [parse_" + n +
                           "]\n    route:\n      errors: '.level == \"error\"'\n      audit: 'starts_with(.message, \"audit\")'\n";
        out.toml += "[sinks.es_" + n + "]\ntype = \"elasticsearch\"\ninputs = [\"route_" + n + ".errors\", \"route_" + n +
                    ".audit\"]\nendpoints = [\"https://es" + n +
                    ".internal:9200\"]\nauth.strategy = \"basic\"\nauth.user = \"vector\"\nauth.password = \"${ES_PASSWORD}\"\n"
                    "bulk.index = \"app-%Y.%m.%d\"\nbatch.max_events = 1000\nbuffer.type = \"disk\"\nbuffer.max_size = 268435488\n\n";
        sinks_yaml += "  es_" + n + ":\n    type: elasticsearch\n    inputs: [route_" + n + ".errors, route_" + n +
                      ".audit]\n    endpoints: [\"https://es" + n +
                      ".internal:9200\"]\n    auth:\n      strategy: basic\n      user: vector\n      password: \"${ES_PASSWORD}\"\n"
                      "    bulk:\n      index: \"app-%Y.%m.%d\"\n    batch:\n      max_events: 1000\n"
                      "    buffer:\n      type: disk\n      max_size: 268435488\n";
    }
    out.yaml += sources_yaml + transforms_yaml + sinks_yaml;
    return out;
}

// Built on the first call and returned by reference from then on, so the benchmarks and the
// written files share the same texts.
const Inputs& inputs() {
    static const Inputs made = make_inputs(cv_bench::sized(1000, 8));
    return made;
}

// Each pass reads the text and converts the result, so the time holds both; the read benchmarks
// below repeat the inner call alone. Throughput counts the bytes of the given text, and the two
// formats differ in length, so compare them by time.
void convert(benchmark::State& state, const char* name, const std::string& text) {
    for (auto _ : state) {
        auto layer = cv_vector::vector::convert_config(name, cv_vector::vector::read_config_file(name, text), {});
        benchmark::DoNotOptimize(layer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_VectorToml1000(benchmark::State& state) { convert(state, "vector.toml", inputs().toml); }
void BM_VectorYaml1000(benchmark::State& state) { convert(state, "vector.yaml", inputs().yaml); }

// Reading alone, to tell the parsers' share from the conversion's.
void BM_VectorTomlRead1000(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cv_vector::vector::read_config_file("vector.toml", inputs().toml));
}
void BM_VectorYamlRead1000(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cv_vector::vector::read_config_file("vector.yaml", inputs().yaml));
}

BENCHMARK(BM_VectorToml1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorYaml1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorTomlRead1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorYamlRead1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* write_flag = "--write-inputs=";
    // Writing is chosen by a single argument that starts with the flag. Moving the pointer past
    // the prefix leaves the directory, so --write-inputs=out gives out.
    if (argc == 2 && std::strncmp(argv[1], write_flag, std::strlen(write_flag)) == 0) {
        const std::filesystem::path dir = argv[1] + std::strlen(write_flag);
        // An output stream does not create directories, so missing ones are made first.
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "vector-1000.toml", std::ios::binary) << inputs().toml;
        std::ofstream(dir / "vector-1000.yaml", std::ios::binary) << inputs().yaml;
        std::cout << "toml " << inputs().toml.size() << " bytes, yaml " << inputs().yaml.size() << " bytes\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
