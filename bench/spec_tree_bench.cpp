// The local spec engine over a whole working copy: a generated tree of
// 5,000 spec files of every kind, each read under its limits, turned into
// its object and back into JSON, and written as canonical TOML with its
// comments. Run: build/bench/spec-bench

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "smoke.hpp"
#include "spec_tree.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/file.hpp"
#include "cv-spec/parse.hpp"
#include "cv-spec/toml_comments.hpp"

namespace {

const std::size_t tree_size = cv_bench::sized<std::size_t>(5000, 20);

using cv_bench::spec_tree::SpecFile;

const std::vector<SpecFile>& tree() {
    static const std::vector<SpecFile> files = cv_bench::spec_tree::generate_tree(tree_size);
    return files;
}

std::size_t tree_bytes() {
    std::size_t bytes = 0;
    for (const auto& file : tree()) bytes += file.text.size();
    return bytes;
}

// One accepted file, in the order of the spec file check: read the text
// under its limits, read the document into its object, write the object
// back as JSON, and make the canonical text with the source's comments.
// The whole check a file gets: path rule, reading under limits, document to
// object, validation and canonical text. A generated file that fails the check
// is a fault of the generator, so it stops the run.
std::string check_one(const SpecFile& file) {
    auto checked = cv_spec::file::check_canonical(file.path, file.text);
    if (!checked.ok()) throw std::runtime_error("generated file does not check: " + file.path);
    return std::move(*checked.value);
}

void BM_CheckTree(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : tree()) benchmark::DoNotOptimize(check_one(file));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree().size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree_bytes()));
}
BENCHMARK(BM_CheckTree)->Unit(benchmark::kMillisecond);

// The canonical part alone: the comment scan and the layout, from JSON
// documents read beforehand.
void BM_CanonicalWrite(benchmark::State& state) {
    struct Prepared {
        nlohmann::json document;
        cv_core::SpecKind kind;
        const std::string* source;
    };
    std::vector<Prepared> prepared;
    for (const auto& file : tree()) {
        auto object = cv_spec::objects::parse_document(cv_spec::parse::parse_toml(file.text));
        prepared.push_back({cv_spec::objects::to_json(object), object.kind, &file.text});
    }
    for (auto _ : state) {
        for (const auto& p : prepared) {
            benchmark::DoNotOptimize(cv_spec::canonical::canonical_text(p.document, p.kind, *p.source));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree().size()));
}
BENCHMARK(BM_CanonicalWrite)->Unit(benchmark::kMillisecond);

// The object back into JSON alone: the record writers and the hand-built
// bodies, from objects read beforehand.
void BM_ObjectToJson(benchmark::State& state) {
    std::vector<cv_spec::objects::SpecObject> objects;
    for (const auto& file : tree()) objects.push_back(cv_spec::objects::parse_document(cv_spec::parse::parse_toml(file.text)));
    for (auto _ : state) {
        for (const auto& object : objects) benchmark::DoNotOptimize(cv_spec::objects::to_json(object));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree().size()));
}
BENCHMARK(BM_ObjectToJson)->Unit(benchmark::kMillisecond);

// The comment scan the check runs: the index that views the text.
void BM_ScanComments(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : tree()) benchmark::DoNotOptimize(cv_spec::toml_comments::scan_index(file.text));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree().size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree_bytes()));
}
BENCHMARK(BM_ScanComments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
