// The Logstash pipeline reader over one large generated pipeline: parsing
// with the load checks, and parsing plus the JSON settings of every plugin.
// Two sizes, 1 MB (10,000 plugins) and 4 MB, show that time grows linearly
// with the text. Run: build/bench/lscl-bench

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <variant>

#include "smoke.hpp"
#include "cv-lscl/ast.hpp"
#include "cv-lscl/parse.hpp"
#include "cv-lscl/values.hpp"

namespace {

std::string n(std::size_t i) { return std::to_string(i); }

// One filter plugin of a few common shapes: hashes, arrays, numbers,
// quoted and bare values, about 70 bytes each.
std::string plugin(std::size_t i, const std::string& indent) {
    // The number picks the shape and goes into the text: 7 gives a date filter with the bare id
    // date_7. In case 3 it ends in 3 or 8, so its hash key never equals the fixed key "1"; in case
    // 4 the ratio is 4.5 or 9.5.
    switch (i % 5) {
        case 0:
            return indent + "grok { match => { \"message\" => \"%{IP:ip} %{WORD:verb_" + n(i) + "}\" } }\n";
        case 1:
            return indent + "mutate { add_field => { \"[app][shard]\" => '" + n(i % 64) +
                   "' } remove_field => [ \"tmp\" ] }\n";
        case 2:
            return indent + "date { match => [ \"ts\", \"ISO8601\" ] id => date_" + n(i) + " }\n";
        case 3:
            return indent + "translate {\n" + indent + "  dictionary => { \"1\" => \"one\" \"" + n(i) +
                   "\" => \"many\" }\n" + indent + "  exact => true\n" + indent + "}\n";
        default:
            return indent + "kv { source => \"msg\" include_keys => [ \"user\", \"action\" ] ratio => " +
                   n(i % 10) + ".5 }\n";
    }
}

// A condition of one of several kinds, so every expression alternative runs.
std::string condition(std::size_t i) {
    // Nested conditionals pass consecutive numbers, so their conditions differ in kind: they go at
    // most five deep, and the kinds repeat only after six.
    switch (i % 6) {
        case 0: return "[type] == \"app_" + n(i) + "\"";
        case 1: return "\"error\" in [tags] and [level] != \"debug\"";
        case 2: return "[host][name] =~ /^web-\\d+\\.example\\.com$/";
        case 3: return "[status] >= 500 or ([retries] > 3 and ![ok])";
        case 4: return "[service] not in [\"cart\", \"checkout\"]";
        default: return "[bytes] < 1048576 and [source][ip] in [\"10.0.0.1\", \"10.0.0.2\"]";
    }
}

// `plugins` filter plugins in blocks nested up to five conditionals deep,
// each conditional with an else-if and an else, between a small input and
// output section.
std::string pipeline(std::size_t plugins) {
    std::string text =
        "# generated for the benchmark\ninput {\n  beats { port => 5044 ssl_enabled => true }\n"
        "  kafka { topics => [\"a\", \"b\"] codec => json { charset => \"UTF-8\" } }\n}\n\nfilter {\n";
    std::size_t i = 0;
    // Depth cycles through 0 to 5. A full block of depth d holds 3 + 2d filters, three in the
    // innermost body and one in each else-if and else, so six blocks hold 48. Each filter is
    // guarded by i < plugins, so the count is met exactly, and each pass adds at least one, so the
    // loop ends.
    for (std::size_t block = 0; i < plugins; ++block) {
        const std::size_t depth = block % 6;
        std::string indent = "  ";
        for (std::size_t d = 0; d < depth; ++d) {
            text += indent + "if " + condition(block + d) + " {\n";
            indent += "  ";
        }
        for (std::size_t k = 0; k < 3 && i < plugins; ++k) text += plugin(i++, indent);
        // Closes the conditionals from the inside out, taking back two spaces of indent each time.
        // The braces are written even when the filters have run out, so the last block may have
        // empty bodies but stays balanced.
        for (std::size_t d = depth; d > 0; --d) {
            indent.resize(indent.size() - 2);
            // Two kinds on from the matching if, which the opening loop gave block + d - 1 in
            // terms of this d.
            text += indent + "} else if " + condition(block + d + 1) + " {\n";
            if (i < plugins) text += plugin(i++, indent + "  ");
            text += indent + "} else {\n";
            if (i < plugins) text += plugin(i++, indent + "  ");
            text += indent + "}\n";
        }
    }
    text += "}\n\noutput {\n  elasticsearch { hosts => [\"https://es:9200\"] password => \"${ES_PASSWORD}\" "
            "index => \"%{[@metadata][beat]}-%{+YYYY.MM.dd}\" }\n}\n";
    return text;
}

// The argument is a key, the number given to Arg below, and not the size built, which
// cv_bench::sized decides: 10'000 gets the first text, any other value the second. Both are built
// on the first call, ahead of the timed loop.
const std::string& text_of(std::size_t plugins) {
    static const std::string one = pipeline(cv_bench::sized<std::size_t>(10'000, 20));
    static const std::string four = pipeline(cv_bench::sized<std::size_t>(40'000, 40));
    return plugins == 10'000 ? one : four;
}

cv_lscl::LsclConfig parsed(const std::string& text) {
    auto result = cv_lscl::lscl::parse(text, false);
    // A refusal throws, since timing a parse that stopped early would give a meaningless figure.
    if (auto* error = std::get_if<cv_lscl::LsclError>(&result)) {
        throw std::runtime_error("generated pipeline refused: " + error->display());
    }
    // std::get yields a reference into the variant, so without the move the config would be copied
    // inside the timed loop.
    return std::move(std::get<cv_lscl::LsclConfig>(result));
}

// Converts each plugin's settings and recurses into the body of every clause, and of the else if
// there is one. The sum of the sizes gives the caller one value to hand to DoNotOptimize, so the
// conversions count as used.
std::size_t convert(const std::vector<cv_lscl::LsclElement>& elements) {
    std::size_t members = 0;
    for (const cv_lscl::LsclElement& element : elements) {
        if (const auto* p = std::get_if<cv_lscl::LsclPlugin>(&element.node)) {
            members += cv_lscl::lscl::attributes_to_json(p->attributes, false, true).size();
            continue;
        }
        const auto& branch = std::get<cv_lscl::LsclBranch>(element.node);
        for (const auto& clause : branch.clauses) members += convert(clause.body);
        if (branch.else_body) members += convert(*branch.else_body);
    }
    return members;
}

void ParseWithChecks(benchmark::State& state) {
    const std::string& text = text_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parsed(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void ParseAndConvert(benchmark::State& state) {
    const std::string& text = text_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Parses anew on every pass, so the cost of the conversion is the difference from
        // ParseWithChecks at the same size.
        const cv_lscl::LsclConfig config = parsed(text);
        std::size_t members = 0;
        for (const auto& section : config.sections) members += convert(section.elements);
        benchmark::DoNotOptimize(members);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

}  // namespace

BENCHMARK(ParseWithChecks)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndConvert)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
