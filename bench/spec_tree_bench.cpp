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
#include "cv-spec/canonical.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/file.hpp"
#include "cv-spec/parse.hpp"
#include "cv-spec/toml_comments.hpp"

namespace {

const std::size_t tree_size = cv_bench::sized<std::size_t>(5000, 20);

struct SpecFile {
    std::string path;
    std::string text;
};

std::string n(std::size_t i) { return std::to_string(i); }

std::string head(std::string_view kind, const std::string& name, const std::string& owner) {
    return "# generated for the benchmark\napiVersion = \"v1alpha1\"\nkind = \"" + std::string(kind) +
           "\"\n\n[metadata]\nname = \"" + name + "\"\nowner = \"" + owner + "\"\n";
}

std::string layer(std::size_t i) {
    std::string t = head("Layer", "web-" + n(i), "team-" + n(i % 17));
    t += "labels = { tier = \"web\", site = \"s" + n(i % 5) + "\" }\n\n[spec]\n";
    t += "# applied after the base layers\nprecedence = " + n(100 + i % 300) + "\n";
    t += "agentKind = \"telegraf\"\nselector.matchLabels.role = \"web-" + n(i % 40) + "\"\n";
    t += "routes = [\"metrics-main\"]  # the shared output\n";
    t += "tags = { team = \"team-" + n(i % 17) + "\", env = \"prod\" }\n\n";
    t += "[spec.uses.nginx]\ntemplate = \"nginx\"\nwith = { port = " + n(8000 + i % 100) + ", path = \"/status\" }\n\n";
    for (std::size_t k = 0; k < 1 + i % 4; ++k) {
        t += "# instance " + n(k) + "\n[spec.instances.\"inputs.exec." + n(k) + "\"]\n";
        t += "notes = \"collects metric set " + n(k) + "\"\n";
        t += "[spec.instances.\"inputs.exec." + n(k) + "\".options]\n";
        t += "commands = [\"/usr/local/bin/collect --set " + n(k) + "\"]\ntimeout = \"5s\"\ninterval = \"" +
             n(10 + k) + "s\"\ndata_format = \"influx\"\n";
        t += "tagpass = { host = [\"web-*\", \"api-*\"] }\n";
    }
    t += "\n# end of layer\n";
    return t;
}

std::string template_(std::size_t i) {
    std::string t = head("Template", "tpl-" + n(i), "platform");
    t += "\n[spec]\nagentKind = \"telegraf\"\nuseTag = \"svc\"\n\n[spec.params]\n";
    t += "port = { type = \"integer\", default = 80, description = \"status port\" }\n";
    t += "ports = { type = \"list\", default = [80, 443] }\n\n";
    t += "[spec.instances.\"inputs.http\"]\nforEach = { param = \"ports\" }\n";
    t += "[spec.instances.\"inputs.http\".options]\nurls = [{ each = true, format = \"http://localhost:{}/\" }]\n";
    t += "\n[spec.alerts.InstanceDown]\nexpr = \"up == 0\"\nwindow = \"5m\"\nfor = \"10m\"\nlabels = { severity = \"page\" }\n";
    return t;
}

std::string route(std::size_t i) {
    std::string t = head("Route", "route-" + n(i), "platform");
    t += "\n[spec]\nagentKind = \"telegraf\"\nusableBy = { teams = [\"web\", \"db\"] }\n\n";
    t += "[spec.output]\nplugin = \"outputs.prometheus_client\"\n[spec.output.options]\nlisten = \":" + n(9000 + i % 999) +
         "\"\nmetric_version = 2\n";
    return t;
}

std::string secret(std::size_t i) {
    std::string t = head("Secret", "secret_" + n(i), "db");
    t += "\n[spec]\nminAssurance = \"high\"\ngrant = { matchLabels = { role = \"db\" } }\n";
    t += "[spec.source]\nconnection = \"vault\"\npath = \"kv/s" + n(i) + "\"\n";
    return t;
}

std::string rollout(std::size_t i) {
    std::string t = head("RolloutPolicy", "rollout-" + n(i), "platform");
    t += "\n[spec]\nappliesTo = { agentKinds = [\"telegraf\"] }\n[spec.guardrails]\nmaxNotReporting = 0.1\n";
    t += "# canaries first\n[[spec.stages]]\nname = \"canary\"\nselector = { matchLabels = { stage = \"canary\" } }\n"
         "bakeTime = \"1h\"\n[[spec.stages]]\nname = \"all\"\nselector = {}\n";
    return t;
}

// Mostly layers, as in a real working copy, and some of every other kind.
std::vector<SpecFile> generate_tree() {
    std::vector<SpecFile> files;
    files.reserve(tree_size);
    for (std::size_t i = 0; i < tree_size; ++i) {
        switch (i % 10) {
            case 0: files.push_back({"templates/t" + n(i) + ".toml", template_(i)}); break;
            case 1: files.push_back({"routes/r" + n(i) + ".toml", route(i)}); break;
            case 2: files.push_back({"secrets/s" + n(i) + ".toml", secret(i)}); break;
            case 3: files.push_back({"policies/rollout/p" + n(i) + ".toml", rollout(i)}); break;
            default: files.push_back({"layers/team-" + n(i % 17) + "/l" + n(i) + ".toml", layer(i)}); break;
        }
    }
    return files;
}

const std::vector<SpecFile>& tree() {
    static const std::vector<SpecFile> files = generate_tree();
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

void BM_ScanComments(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : tree()) benchmark::DoNotOptimize(cv_spec::toml_comments::scan(file.text));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree().size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree_bytes()));
}
BENCHMARK(BM_ScanComments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
