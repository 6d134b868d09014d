/*
 * Pins the text format_explain gives for a list of entries, character for character. An entry
 * prints as a key line, followed by one arrow line for each of its sources in the order given. The
 * sources are built by hand as plain data, so nothing is read from disk and the named files need
 * not exist.
 */
#include "cv-spec/explain.hpp"

#include <gtest/gtest.h>

namespace {

using cv_spec::explain::ExplainEntry;
using cv_spec::explain::ExplainSource;
using cv_spec::explain::format_explain;
using nlohmann::json;

// Sources made here carry a precedence, which prints in brackets. A source built without one
// prints `route` in that place.
ExplainSource layer(std::string file, std::int64_t precedence) {
    ExplainSource s;
    s.file = std::move(file);
    s.precedence = precedence;
    return s;
}

TEST(Explain, OneKeyWonByOneLayer) {
    ExplainSource base = layer("layers/base.toml", 100);
    base.value = json(false);
    EXPECT_EQ(format_explain({ExplainEntry{"inputs.cpu.percpu", json(false), {base}}}),
              "inputs.cpu.percpu = false\n"
              "  \u2190 layers/base.toml  (100) false\n");
}

TEST(Explain, OriginsLabelsAndValues) {
    ExplainSource winner = layer("layers/web.toml", -5);
    winner.template_file = "templates/nginx.toml";
    winner.use = "nginx";
    winner.directive = "merge";
    // The newline in `a` makes the formatter choose the ''' form, and `a` prints before `b`
    // although the JSON has them the other way round.
    winner.value = json::parse(R"({"b": [1, 2.5], "a": "x\ny"})");

    ExplainSource reading = layer("layers/dns.toml", 0);
    reading.template_file = "templates/dns.toml";
    reading.use = "dns";
    reading.target_sets = {"a", "b"};

    ExplainSource route;
    route.file = "routes/out.toml";
    route.value = json("r");

    ExplainSource route_directive;
    route_directive.file = "routes/drop.toml";
    route_directive.directive = "remove";

    // A use or a template alone adds nothing to the line: the `via` and `use` parts print only
    // when both are set.
    ExplainSource use_only = layer("layers/u.toml", 7);
    use_only.use = "u";
    ExplainSource template_only = layer("layers/t.toml", 8);
    template_only.template_file = "templates/t.toml";

    // An entry without a value prints as `(removed)`, and the control byte 0x1B prints as an
    // escape.
    std::vector<ExplainEntry> entries{
        {"outputs.file", json::parse(R"({"b": [1, 2.5], "a": "x\ny"})"),
         {winner, reading, route, route_directive, use_only, template_only}},
        {"inputs.mem", std::nullopt, {}},
        {"inputs.disk", json("\x1B"), {}},
    };
    EXPECT_EQ(format_explain(entries),
              "outputs.file = { a = '''\nx\ny''', b = [1, 2.5] }\n"
              "  \u2190 templates/nginx.toml via layers/web.toml (use nginx)  (-5, merge) { a = '''\nx\ny''', "
              "b = [1, 2.5] }\n"
              "  \u2190 templates/dns.toml via layers/dns.toml (use dns, reading a, b)  (0)\n"
              "  \u2190 routes/out.toml  (route) \"r\"\n"
              "  \u2190 routes/drop.toml  (route, remove)\n"
              "  \u2190 layers/u.toml  (7)\n"
              "  \u2190 layers/t.toml  (8)\n"
              "inputs.mem = (removed)\n"
              "inputs.disk = \"\\u001B\"\n");
    EXPECT_EQ(format_explain({}), "");
}

}  // namespace
