// A Logstash pipeline directory of 20 files (about 250 KB, 2,000 plugins,
// conditionals three deep) imported into its layers in process: reading
// the files, parsing, the conversion and the spec check of every layer.
// Run: build/bench/logstash-bench
// build/bench/logstash-bench --emit DIR writes the directory, for a run of
// the whole program on it (hyperfine 'corvcli import logstash DIR').

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "smoke.hpp"
#include "cv-logstash/import.hpp"
#include "cv-lscl/parse.hpp"

namespace {

namespace fs = std::filesystem;
namespace logstash = cv_logstash::logstash;

const std::size_t files = cv_bench::sized<std::size_t>(20, 2);
// Six filters a block, with two inputs and two outputs: 100 plugins a file.
constexpr std::size_t blocks = 16;

std::string n(std::size_t i) { return std::to_string(i); }

// Nests three conditionals: the app test, the response test and the clientip test. The six filters
// are a grok, a drop, three mutates and a date. Both numbers go into the app name, as in app-3-5
// for file 3 and block 5, which keeps the outer conditions, the grok tags and the "missing" ids
// distinct between blocks.
std::string block(std::size_t f, std::size_t b) {
    const std::string app = "app-" + n(f) + "-" + n(b);
    return "  # requests of " + app + "\n"
           "  if [fields][app] == \"" + app + "\" {\n"
           "    grok {\n"
           "      match => { \"message\" => \"%{COMBINEDAPACHELOG} %{NUMBER:duration_ms:int}\" }\n"
           "      tag_on_failure => [\"_grok_" + app + "\"]\n"
           "    }\n"
           "    if [response] =~ /^5\\d\\d/ {\n"
           "      if [clientip] in [\"10.0.0.1\", \"10.0.0.2\"] {\n"
           "        drop { }\n"
           "      }\n"
           "      mutate {\n"
           "        add_tag => [\"server_error\"]\n"
           "        add_field => { \"team\" => \"team-" + n(b % 7) + "\" \"env\" => \"${ENV}\" }\n"
           "      }\n"
           "    } else if [response] == \"404\" {\n"
           "      mutate { replace => { \"message\" => \"%{request} missing\" } id => \"missing " + app + "\" }\n"
           "    } else {\n"
           "      date { match => [\"timestamp\", \"dd/MMM/yyyy:HH:mm:ss Z\"] target => \"@timestamp\" }\n"
           "    }\n"
           "  } else {\n"
           "    mutate { add_tag => [\"other\"] remove_field => [\"agent\", \"ecs\"] }\n"
           "  }\n";
}

// Opens and closes its own input, filter and output sections, so each file parses alone, which
// BM_ParseOnly relies on. File 3 listens on port 5047 under the id "beats 3"; no two files share a
// port.
std::string pipeline_file(std::size_t f) {
    std::string text = "# pipeline part " + n(f) + "\ninput {\n"
                       "  beats { port => " + n(5044 + f) + " ssl_enabled => true id => \"beats " + n(f) + "\" }\n"
                       "  file {\n    path => [\"/var/log/app-" + n(f) + "/*.log\"]\n"
                       "    sincedb_path => \"/var/lib/logstash/sincedb-" + n(f) + "\"\n    start_position => \"beginning\"\n  }\n"
                       "}\n\nfilter {\n";
    for (std::size_t b = 0; b < blocks; ++b) text += block(f, b);
    text += "}\n\noutput {\n"
            "  if \"_grokparsefailure\" in [tags] {\n"
            "    file { path => \"/var/log/logstash/failed-" + n(f) + "-%{+YYYY-MM-dd}.log\" codec => line { format => \"%{message}\" } }\n"
            "  } else {\n"
            "    elasticsearch {\n      hosts => [\"https://es01:9200\", \"https://es02:9200\"]\n"
            "      user => \"logstash_internal\"\n      password => \"${ES_PASSWORD}\"\n"
            "      index => \"%{[@metadata][beat]}-" + n(f) + "-%{+YYYY.MM.dd}\"\n    }\n"
            "  }\n}\n";
    return text;
}

// Writes every file and returns the sum of their sizes, which becomes the input size in the
// figures. It serves both the temporary directory and --emit.
std::size_t emit(const fs::path& dir) {
    fs::create_directories(dir);
    std::size_t bytes = 0;
    for (std::size_t f = 0; f < files; ++f) {
        const std::string text = pipeline_file(f);
        bytes += text.size();
        // Counting from 10 gives all 20 names two digits, 10-part.conf to 29-part.conf, so sorting
        // by name keeps the order of the numbers. Binary mode keeps the size on disk equal to the
        // bytes counted.
        std::ofstream(dir / (n(10 + f) + "-part.conf"), std::ios::binary) << text;
    }
    return bytes;
}

// The generated directory, made once and removed at exit.
struct Directory {
    // The process id in the name keeps simultaneous runs out of each other's directory.
    Directory() : path(fs::temp_directory_path() / ("logstash-bench-" + std::to_string(::getpid()))) {
        bytes = emit(path);
    }
    // Runs when the static in directory() is destroyed at normal exit. --emit never builds this
    // object, so what it writes stays.
    ~Directory() { fs::remove_all(path); }
    fs::path path;
    std::size_t bytes = 0;
};

// Built on the first call, which BM_ImportDirectory makes ahead of its timed loop, so the writing
// is not measured.
const Directory& directory() {
    static const Directory dir;
    return dir;
}

void BM_ImportDirectory(benchmark::State& state) {
    const Directory& dir = directory();
    std::size_t instances = 0;
    std::size_t warnings = 0;
    for (auto _ : state) {
        auto layers = logstash::import(dir.path, {});
        // Reset on each pass, so the counters show one import and not a sum that grows with the
        // iterations.
        instances = warnings = 0;
        for (const auto& layer : layers) {
            instances += layer.instances.size();
            warnings += layer.warnings.size();
        }
        benchmark::DoNotOptimize(layers);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dir.bytes));
    state.counters["input_bytes"] = static_cast<double>(dir.bytes);
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_ImportDirectory)->Unit(benchmark::kMillisecond);

// The parse alone, over the same texts, to tell it from the conversion.
void BM_ParseOnly(benchmark::State& state) {
    // The texts are built in memory before the loop, so no file reading is timed: the gap to
    // BM_ImportDirectory covers reading as well as the conversion and the spec check.
    std::vector<std::string> texts(files);
    for (std::size_t f = 0; f < files; ++f) texts[f] = pipeline_file(f);
    for (auto _ : state) {
        for (const std::string& text : texts) benchmark::DoNotOptimize(cv_lscl::lscl::parse(text, false));
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Tested before benchmark::Initialize, since the flag is this program's own. It counts only
    // with exactly one argument after it; other command lines go on to the benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) {
        emit(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
