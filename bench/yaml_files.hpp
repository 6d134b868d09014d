/*
 * Times the reading and parsing of YAML files with Google Benchmark. The paths are collected
 * before the timed loop, so walking the directory isn't measured, and each iteration reads and
 * parses the whole list.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-spec/yaml.hpp"

// Reads every file with `extension` below `dir` and parses its YAML, nothing
// more: what the comparison with python3-yaml's C loader measures.
inline void parse_yaml_files(benchmark::State& state, const std::filesystem::path& dir, std::string_view extension,
                             cv_spec::yaml::Schema schema) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // path::extension() includes the dot, so the argument must too, as in ".yaml".
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Reset on each iteration, so the counter reports one pass over the files, not the sum.
        bytes = 0;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += text.size();
            auto value = cv_spec::yaml::parse(text, schema);
            benchmark::DoNotOptimize(value);
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
