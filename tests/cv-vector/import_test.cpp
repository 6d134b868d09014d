/*
 * Checks how a parsed Vector configuration becomes an importable layer: component ids are
 * normalised, inputs follow the new ids, and what cannot be imported turns into warnings or an
 * error. Text goes through read_config_file into JSON, convert_config builds the layer, and
 * document_of parses the layer's TOML again so that the tests compare values. Tests that start
 * from JSON literals skip the first step. The helpers hold no state between tests, and many
 * expectations rest on JSON objects being walked in sorted key order, not in the order the text
 * was written.
 */
#include "cv-vector/import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv-core/error.hpp"

namespace {

using cv_vector::vector::convert_config;
using cv_vector::vector::ImportedLayer;
using cv_vector::vector::ImportOptions;
using cv_vector::vector::read_config_file;
using nlohmann::json;
using Strings = std::vector<std::string>;

const std::string import_renamed_note = " (component ids are [a-z0-9_-]; corvane* is reserved)";

// The fixed name vector.yaml is part of the expected results: it becomes layer.source, supplies
// the stem of the path and metadata name, and prefixes the warning about duplicate instances.
ImportedLayer convert_yaml(std::string_view text, const ImportOptions& options = {}) {
    return convert_config("vector.yaml", read_config_file("vector.yaml", text), options);
}

// The layer's document read back, to look at values rather than layout.
json document_of(const ImportedLayer& layer) { return cv_spec::importing::read_toml("layer", layer.content); }

// The instance key contains dots but is looked up as one key, not as a path. A key that is absent
// yields null here, because operator[] on a mutable JSON value inserts it, so a wrong key shows up
// as a failed comparison and not as an exception.
json options_of(const ImportedLayer& layer, const std::string& instance) {
    return document_of(layer)["spec"]["instances"][instance]["options"];
}

// Returns the error text so that failures can be compared as strings. The "(no error)" result
// makes an unexpected success fail with a readable difference. Exceptions other than
// cv_core::Error pass through and fail the test by themselves.
std::string error_of(std::string_view source, const json& configuration, const ImportOptions& options = {}) {
    try {
        convert_config(source, configuration, options);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "(no error)";
}

TEST(VectorConvert, RenamesComponentsAndFollowsThemThroughInputs) {
    const ImportedLayer layer = convert_yaml(R"(
data_dir: /var/lib/vector
api:
  enabled: true
sources:
  My Source:
    type: file
    include: [/var/log/app.log]
transforms:
  router:
    type: route
    inputs: ["My Source"]
    route:
      errors: '.level == "error"'
sinks:
  out:
    type: console
    inputs: [router.errors]
    encoding:
      codec: json
)");
    EXPECT_EQ(layer.source, "vector.yaml");
    EXPECT_EQ(layer.path, "layers/imported/vector.toml");
    // Instance keys are <section>.<type>.<id>, with top-level options gathered under
    // settings.global. The list is sorted by key, which is why sinks precede sources although the
    // YAML has them the other way round.
    EXPECT_EQ(layer.instances, (Strings{"settings.global", "sinks.console.out", "sources.file.my-source",
                                        "transforms.route.router"}));
    EXPECT_EQ(layer.warnings, (Strings{"top-level api is not imported", "sources.My Source: renamed to my-source" + import_renamed_note}));

    const json document = document_of(layer);
    EXPECT_EQ(document["metadata"], (json{{"name", "imported-vector"}, {"owner", "admins"},
                                          {"description", "Imported from vector.yaml"}}));
    EXPECT_EQ(document["spec"]["agentKind"], "vector");
    const json& instances = document["spec"]["instances"];
    EXPECT_EQ(instances["transforms.route.router"]["options"]["inputs"], json::array({"my-source"}));
    // The input names the route output "errors" of router. As router keeps its id, the reference
    // must come through untouched.
    EXPECT_EQ(instances["sinks.console.out"]["options"]["inputs"], json::array({"router.errors"}));
    EXPECT_EQ(instances["settings.global"]["options"], (json{{"data_dir", "/var/lib/vector"}}));
    // The type has moved into the instance key, so leaving it among the options would state it
    // twice.
    EXPECT_FALSE(instances["sources.file.my-source"]["options"].contains("type"));
}

TEST(VectorConvert, ComponentIds) {
    struct Case {
        std::string id;
        std::string expected;
    };
    // Ids are lower-cased, other characters become "-", and dashes at the ends are trimmed:
    // "Ünïcode" passes through "-n-code" to "n-code". An id with nothing left, such as "***",
    // becomes "c_". The reserved prefix is matched after lower-casing, so "Corvane Out" gets "c_"
    // in front just as "corvane_in" does.
    const std::vector<Case> cases = {
        {"app_1", "app_1"},
        {"edge-proxy", "edge-proxy"},
        {"My App", "my-app"},
        {"--edge--", "edge"},
        {"a.b", "a-b"},
        {"Ünïcode", "n-code"},  // lower-cased; letters beyond a-z become "-"
        {"***", "c_"},
        {"corvane_in", "c_corvane_in"},
        {"Corvane Out", "c_corvane-out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ImportedLayer layer = convert_config("v.json", json{{"sources", {{c.id, {{"type", "demo_logs"}}}}}}, {});
        const std::string& expected = c.expected;
        EXPECT_EQ(layer.instances, Strings{"sources.demo_logs." + expected});
        // An id that is already valid must produce no warning at all, so the table covers both the
        // silent and the reported path.
        if (expected == c.id) {
            EXPECT_EQ(layer.warnings, Strings{});
        } else {
            EXPECT_EQ(layer.warnings, Strings{"sources." + c.id + ": renamed to " + expected + import_renamed_note});
        }
    }
}

TEST(VectorConvert, InputsFollowRenamesOnly) {
    // Inputs are given here as a single string, a list and an object. The list mixes renamed
    // components with an output suffix, an empty suffix and a suffix of two parts, next to an
    // unrenamed component, an unknown one and a number.
    const json configuration = {
        {"sources", {{"Web Log", {{"type", "file"}}}, {"kept", {{"type", "stdin"}}}}},
        {"transforms",
         {{"Split Up", {{"type", "route"}, {"inputs", "Web Log"}}},
          {"one", {{"type", "remap"}, {"inputs", "Web Log"}}},
          {"many",
           {{"type", "remap"},
            {"inputs", {"Split Up.errors", "Split Up.", "kept", "elsewhere.out", 7, "Web Log.a.b"}}}},
          {"odd", {{"type", "remap"}, {"inputs", {{"Web Log", true}}}}}}},
    };
    const ImportedLayer layer = convert_config("v.json", configuration, {});
    const json instances = document_of(layer)["spec"]["instances"];
    EXPECT_EQ(instances["transforms.remap.one"]["options"]["inputs"], json::array({"web-log"}));
    // The component name ahead of the dot is replaced and the rest is kept, so "Web Log.a.b"
    // becomes "web-log.a.b" and "Split Up." keeps its trailing dot. Entries that match no renamed
    // component, including the number 7, stay in place and in order.
    EXPECT_EQ(instances["transforms.remap.many"]["options"]["inputs"],
              json::array({"split-up.errors", "split-up.", "kept", "elsewhere.out", 7, "web-log.a.b"}));
    // A lone string is wrapped into a list, but an object is neither wrapped nor searched for
    // names, so its "Web Log" key survives.
    EXPECT_EQ(instances["transforms.remap.odd"]["options"]["inputs"], (json{{"Web Log", true}}));
    EXPECT_EQ(instances["transforms.route.split-up"]["options"]["inputs"], json::array({"web-log"}));
}

TEST(VectorConvert, SkippedEntriesAreWarnedInOrder) {
    const ImportedLayer layer = convert_yaml(R"(
tests: []
provider: {type: http}
secret: {vault: {type: exec}}
enrichment_tables: [not, a, table]
sinks:
  z_last: {type: console}
  Bad Type: {type: Console-Out}
  no_type: {inputs: [a]}
  list_type: {type: [console]}
  scalar: 5
sources:
  in: {type: stdin}
)");
    EXPECT_EQ(layer.instances, (Strings{"sinks.console.z_last", "sources.stdin.in"}));
    // Two groups are expected. Top-level keys come first in sorted order, with the renames and
    // non-table entries of sinks at their place between secret and tests. Type problems follow
    // after the whole walk and use the new id, hence "sinks.Bad Type" in the rename but
    // "sinks.bad-type" in the type warning.
    EXPECT_EQ(layer.warnings, (Strings{
                                  "enrichment_tables is not a table; skipped",
                                  "top-level provider is not imported",
                                  "top-level secret is not imported",
                                  "sinks.Bad Type: renamed to bad-type" + import_renamed_note,
                                  "sinks.scalar is not a table; skipped",
                                  "top-level tests is not imported",
                                  "sinks.bad-type: type Console-Out not supported; skipped",
                                  "sinks.list_type has no type; skipped",
                                  "sinks.no_type has no type; skipped",
                              }));
}

TEST(VectorConvert, LaterComponentWithTheSameKeyWinsAndIsReported) {
    const ImportedLayer layer = convert_yaml(R"(
sources:
  app: {type: file, include: [/from/lower]}
  App: {type: file, include: [/from/upper]}
  APP: {type: stdin}
)");
    // All three ids normalise to app, yet they collide only when the type matches too: the stdin
    // component keeps its own key beside the file one.
    EXPECT_EQ(layer.instances, (Strings{"sources.file.app", "sources.stdin.app"}));
    EXPECT_EQ(layer.warnings, (Strings{
                                  "sources.APP: renamed to app" + import_renamed_note,
                                  "sources.App: renamed to app" + import_renamed_note,
                                  "vector.yaml: sources.file.app appears twice; the later one is kept",
                              }));
    // Later means later in sorted key order. "App" sorts before "app", so /from/lower replaces
    // /from/upper even though it is written first in the YAML.
    EXPECT_EQ(options_of(layer, "sources.file.app")["include"], json::array({"/from/lower"}));
}

TEST(VectorConvert, ValuesAreCarriedAsWritten) {
    // VRL, environment interpolation and secret references are Vector's to
    // resolve; YAML 1.2 leaves "yes" a text.
    const std::string vrl = ". = parse_json!(.message)\n.env = \"${DEPLOY_ENV:-production}\"\n\tif .x { .y = \"\\\\\" }\n";
    // The block scalar loses its six-space indent and keeps its final newline. The tab before "if"
    // is content, and the raw literal leaves both backslashes in place, which is what the vrl
    // string spells with escapes.
    const json configuration = read_config_file("vector.yaml", R"(
acknowledgements: {enabled: yes}
sinks:
  es:
    type: elasticsearch
    inputs: [fix]
    auth:
      password: "${ES_PASSWORD}"
      token: SECRET[vault.es]
    retries: [1, null, 2]
    compression: null
transforms:
  fix:
    type: remap
    inputs: [in]
    source: |
      . = parse_json!(.message)
      .env = "${DEPLOY_ENV:-production}"
      	if .x { .y = "\\" }
)");
    const ImportedLayer layer = convert_config("vector.yaml", configuration, {});
    EXPECT_EQ(options_of(layer, "settings.global"), (json{{"acknowledgements", {{"enabled", "yes"}}}}));
    EXPECT_EQ(options_of(layer, "transforms.remap.fix")["source"], vrl);
    // TOML has no null, so compression disappears and retries closes up from [1, null, 2] to [1,
    // 2].
    EXPECT_EQ(options_of(layer, "sinks.elasticsearch.es"),
              (json{{"inputs", {"fix"}},
                    {"auth", {{"password", "${ES_PASSWORD}"}, {"token", "SECRET[vault.es]"}}},
                    {"retries", {1, 2}}}));
}

TEST(VectorConvert, GlobalOptionsAloneMakeTheSettingsInstance) {
    const ImportedLayer layer = convert_yaml("data_dir: /data\nexpire_metrics_secs: 300\ntimezone: UTC\n");
    EXPECT_EQ(layer.instances, Strings{"settings.global"});
    EXPECT_EQ(options_of(layer, "settings.global"),
              (json{{"data_dir", "/data"}, {"expire_metrics_secs", 300}, {"timezone", "UTC"}}));
}

TEST(VectorConvert, NamesAndPaths) {
    struct Case {
        std::string source;
        std::string prefix;
        std::string name;
        std::string path;
    };
    // Directories and the last extension are dropped, so "Edge Nodes.v2.toml" keeps ".v2", while
    // the leading dot of ".hidden" does not start an extension. An empty source falls back to
    // vector. The name always gains "imported-", even when doubled, but the path leaves it out:
    // imported-x.yaml gives x.toml. Trailing slashes of the prefix are trimmed.
    const std::vector<Case> cases = {
        {"vector.d", "layers/imported", "imported-vector", "layers/imported/vector.toml"},
        {"imported-x.yaml", "layers/imported", "imported-imported-x", "layers/imported/x.toml"},
        {"Edge Nodes.v2.toml", "layers/imported", "imported-edge-nodes.v2", "layers/imported/edge-nodes.v2.toml"},
        {".hidden", "layers/imported", "imported-.hidden", "layers/imported/.hidden.toml"},
        {"", "layers/imported", "imported-vector", "layers/imported/vector.toml"},
        {"conf/vector.yaml", "layers/edge///", "imported-vector", "layers/edge/vector.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ImportOptions options;
        options.prefix = c.prefix;
        // One global option is enough to yield an instance; with an empty configuration
        // convert_config would throw before any name could be checked.
        const ImportedLayer layer = convert_config(c.source, json{{"data_dir", "/d"}}, options);
        EXPECT_EQ(document_of(layer)["metadata"]["name"], c.name);
        EXPECT_EQ(layer.path, c.path);
    }
}

TEST(VectorConvert, OptionsFillTheLayer) {
    ImportOptions options;
    options.owner = "edge-team";
    options.precedence = -5;
    // The null label checks that the selector is stripped of nulls like component options are.
    options.selector = json{{"matchLabels", {{"role", "edge"}, {"gone", nullptr}}}};
    const json document = document_of(convert_config("v.toml", json{{"data_dir", "/d"}}, options));
    EXPECT_EQ(document["metadata"]["owner"], "edge-team");
    EXPECT_EQ(document["spec"]["precedence"], -5);
    EXPECT_EQ(document["spec"]["selector"], (json{{"matchLabels", {{"role", "edge"}}}}));
}

TEST(VectorConvert, RefusedLayerIsKeptWithItsFindings) {
    // An empty type passes the type test but leaves the instance key with an
    // empty plugin, which the spec check judges.
    const ImportedLayer layer = convert_yaml("sources:\n  x: {type: ''}\n");
    EXPECT_EQ(layer.instances, Strings{"sources..x"});
    // A fatal assertion, because the next line indexes the first warning.
    ASSERT_EQ(layer.warnings.size(), 1u);
    EXPECT_EQ(layer.warnings[0], "spec.instances.\"sources..x\": instance key \"sources..x\" must be <section>.<plugin>[.<name>]");
    EXPECT_NE(layer.content.find("sources..x"), std::string::npos);
}

TEST(VectorConvert, Failures) {
    EXPECT_EQ(error_of("vector.yaml", json{{"api", {{"enabled", true}}}, {"tests", json::array()}}),
              "vector.yaml: no components or global options");
    // A component without a type is merely skipped elsewhere, but here nothing remains, so the
    // conversion fails as it does for an empty configuration.
    EXPECT_EQ(error_of("v.json", json{{"sinks", {{"x", {{"inputs", {"a"}}}}}}}),
              "v.json: no components or global options");
    EXPECT_EQ(error_of("v.json", json::object()), "v.json: no components or global options");
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The reported path
    // follows the instance in the layer, with type and options in it, and not the path in the
    // source configuration.
    EXPECT_EQ(error_of("v.json", json{{"sinks", {{"out", {{"type", "console"}, {"batch", {{"max", 9223372036854775808u}}}}}}}}),
              "not representable as TOML: sinks.console.out.options.batch.max: integer 9223372036854775808 is beyond "
              "the signed 64-bit range");
    EXPECT_EQ(error_of("v.yaml", read_config_file("v.yaml", "sinks:\n  out: {type: console, max: 9223372036854775808}\n")),
              "not representable as TOML: sinks.console.out.options.max: integer 9223372036854775808 is beyond the "
              "signed 64-bit range");
    // List positions in the path count from zero, so the second element is limits[1].
    EXPECT_EQ(error_of("v.json", json{{"limits", {1, 18446744073709551615u}}}),
              "not representable as TOML: settings.global.options.limits[1]: integer 18446744073709551615 is beyond "
              "the signed 64-bit range");
}

// The accepted side of the boundary, 2^63 - 1. It goes in as an unsigned JSON number, so the range
// test has to look at the value and not at the signedness.
TEST(VectorConvert, LargestSignedIntegerIsKept) {
    const ImportedLayer layer = convert_config("v.json", json{{"limit", 9223372036854775807u}}, {});
    EXPECT_EQ(options_of(layer, "settings.global")["limit"], 9223372036854775807);
}

TEST(VectorStripNulls, RemovesNullsAtEveryDepth) {
    const json stripped = cv_vector::vector::strip_nulls(
        json::parse(R"({"a": null, "b": [null, 1, [null], {"c": null, "d": [null, null]}], "e": {"f": null}})"));
    // Containers emptied by the removal are kept: [null] becomes [] and {"f": null} becomes {}. A
    // null at the very top has no container to be removed from, so it is returned as it is.
    EXPECT_EQ(stripped, json::parse(R"({"b": [1, [], {"d": []}], "e": {}})"));
    EXPECT_EQ(cv_vector::vector::strip_nulls(json(nullptr)), json(nullptr));
    EXPECT_EQ(cv_vector::vector::strip_nulls(json("x")), json("x"));
}

}  // namespace
