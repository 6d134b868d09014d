/*
 * Runs the import of a Hiera 5 hierarchy into Telegraf layers from end to end. Each test builds a
 * small hierarchy in a fresh directory, imports it, and checks the layers, their warnings, the
 * notes on the whole import, or the text of the error that ended it. Layers come in the order of
 * the hierarchy's levels, and within a level by file name. Precedence falls by 100 from level to
 * level and ends at 100 for the last, so a more specific level overrides a more general one.
 */
#include "cv-telegraf/hiera.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-spec/parse.hpp"

namespace {

namespace fs = std::filesystem;
using cv_telegraf::hiera::HieraImport;
using cv_telegraf::hiera::HieraOptions;
using nlohmann::json;

// A hierarchy written into a fresh directory, removed afterwards.
class Hierarchy {
public:
    // Keys are paths relative to the new directory. An empty map leaves the directory empty, which
    // is how the case of a missing hiera.yaml is set up.
    explicit Hierarchy(const std::map<std::string, std::string>& files) {
        std::string pattern = (fs::temp_directory_path() / "corvcli-hiera-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        root_ = pattern;
        for (const auto& [path, text] : files) write(path, text);
    }
    ~Hierarchy() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // An existing file is truncated, so a test can start from a shared set of files and replace
    // single ones before it imports.
    void write(const std::string& path, const std::string& text) const {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    const fs::path& root() const { return root_; }
    HieraImport import(const HieraOptions& options = {}) const { return cv_telegraf::hiera::import(root_, options); }
    // Only cv_core::Error is turned into text; another exception escapes and fails the test. The
    // fixed text for success makes an import that should have been refused show up plainly in the
    // comparison.
    std::string error(const HieraOptions& options = {}) const {
        try {
            import(options);
        } catch (const cv_core::Error& e) {
            return e.full_text();
        }
        return "(no error)";
    }

private:
    fs::path root_;
};

// Reads the layer's TOML text back as JSON, so that tests compare values whatever the layout or
// key order of the text.
json document(const cv_telegraf::hiera::ImportedLayer& layer) { return cv_spec::parse::parse_toml(layer.content); }

// A control repository as Puppet's documentation lays one out, with the
// Telegraf module's data keys.
const std::string control_repo_hiera = R"yaml(---
version: 5
defaults:
  datadir: data
  data_hash: yaml_data
hierarchy:
  - name: "Per-node data"
    path: "nodes/%{trusted.certname}.yaml"
  - name: "Secret data (encrypted)"
    lookup_key: eyaml_lookup_key
    paths:
      - "secrets/nodes/%{trusted.certname}.eyaml"
      - "secrets/common.eyaml"
    options:
      pkcs7_private_key: /etc/puppetlabs/puppet/eyaml/private_key.pkcs7.pem
      pkcs7_public_key:  /etc/puppetlabs/puppet/eyaml/public_key.pkcs7.pem
  - name: "Per-OS defaults"
    path: "os/%{facts.os.family}.yaml"
  - name: "Common data"
    path: "common.yaml"
)yaml";

// The data mixes the shapes the import has to take: a plugin given as a list of tables (nginx) and
// as a single table (influxdb), an anchor with a merge key, and a key of another module,
// ntp::servers, which must give neither an instance nor a warning.
const std::map<std::string, std::string> control_repo = {
    {"hiera.yaml", control_repo_hiera},
    {"data/nodes/web1.example.com.yaml", R"yaml(---
telegraf::inputs:
  nginx:
    - urls:
        - "http://localhost/nginx_status"
      response_timeout: "5s"
)yaml"},
    {"data/secrets/common.eyaml", R"yaml(---
telegraf::outputs:
  influxdb_v2:
    token: ENC[PKCS7,MIIBiQYJKoZIhvcNAQcDoIIBejCCAXYCAQAxggEhMIIBHQIBADAFMAACAQEw]
)yaml"},
    {"data/os/Debian.yaml", R"yaml(---
cpu_defaults: &cpu_defaults
  percpu: yes
  totalcpu: true
  collect_cpu_time: false
telegraf::inputs:
  cpu:
    <<: *cpu_defaults
    totalcpu: false
  disk:
    ignore_fs: ["tmpfs", "devtmpfs", "devfs"]
)yaml"},
    {"data/os/RedHat.yaml", R"yaml(---
telegraf::inputs:
  cpu:
    percpu: true
)yaml"},
    {"data/common.yaml", R"yaml(---
telegraf::interval: "60s"
telegraf::flush_interval: "60s"
telegraf::global_tags:
  dc: "eu-west-1"
telegraf::outputs:
  influxdb:
    urls: ["http://influxdb.example.com:8086"]
    database: "telegraf"
telegraf::secretstores:
  os:
    id: "secretstore"
ntp::servers:
  - 0.pool.ntp.org
)yaml"},
};

TEST(HieraImport, ControlRepositoryBecomesOneLayerPerDataFile) {
    Hierarchy h(control_repo);
    HieraImport result = h.import();
    // Five data files give four layers, since secrets/common.eyaml is not read. Debian and RedHat
    // share a level and follow each other by name.
    ASSERT_EQ(result.layers.size(), 4u);

    const auto& node = result.layers[0];
    EXPECT_EQ(node.source, "data/nodes/web1.example.com.yaml");
    // The directory comes from the level's name, in lower case with hyphens for spaces, and the
    // file name from the value the path's variable captured.
    EXPECT_EQ(node.path, "layers/hiera/per-node-data/web1.example.com.toml");
    EXPECT_EQ(node.instances, (std::vector<std::string>{"inputs.nginx"}));
    json doc = document(node);
    EXPECT_EQ(doc["metadata"]["name"], "hiera-per-node-data-web1.example.com");
    // Four levels are counted from the bottom: common data is 100, per-OS 200, the eyaml level
    // would be 300, and per-node is 400.
    EXPECT_EQ(doc["spec"]["precedence"], 400);
    // trusted.certname maps to the label host.name without any option being set.
    EXPECT_EQ(doc["spec"]["selector"], json::parse(R"({"matchLabels": {"host.name": "web1.example.com"}})"));
    EXPECT_EQ(doc["spec"]["instances"]["inputs.nginx"]["options"]["urls"][0], "http://localhost/nginx_status");

    // The eyaml level has no .yaml data files; it still counts for precedence.
    const auto& debian = result.layers[1];
    EXPECT_EQ(debian.path, "layers/hiera/per-os-defaults/debian.toml");
    doc = document(debian);
    EXPECT_EQ(doc["spec"]["precedence"], 200);
    // Only the path is lower-cased. The selector keeps "Debian" as the file name spells it,
    // because label values are compared as written.
    EXPECT_EQ(doc["spec"]["selector"], json::parse(R"({"matchLabels": {"os.family": "Debian"}})"));
    // The merge key brings in all three defaults, then the table's own "totalcpu: false" wins over
    // the merged true. The plain word "yes" is read as a boolean here, not as text.
    EXPECT_EQ(doc["spec"]["instances"]["inputs.cpu"]["options"],
              json::parse(R"({"percpu": true, "totalcpu": false, "collect_cpu_time": false})"));
    EXPECT_EQ(result.layers[2].path, "layers/hiera/per-os-defaults/redhat.toml");

    const auto& common = result.layers[3];
    EXPECT_EQ(common.path, "layers/hiera/common-data/common.toml");
    // Loose settings such as telegraf::interval are gathered into one "settings.agent" instance,
    // while telegraf::global_tags becomes the layer's tags and is no instance.
    EXPECT_EQ(common.instances, (std::vector<std::string>{"outputs.influxdb", "settings.agent"}));
    doc = document(common);
    EXPECT_EQ(doc["metadata"]["name"], "hiera-common-data-common");
    EXPECT_EQ(doc["spec"]["precedence"], 100);
    // A path without variables sets no condition, so the selector is an empty table.
    EXPECT_EQ(doc["spec"]["selector"], json::object());
    EXPECT_EQ(doc["spec"]["tags"], json::parse(R"({"dc": "eu-west-1"})"));
    EXPECT_EQ(doc["spec"]["instances"]["settings.agent"]["options"],
              json::parse(R"({"interval": "60s", "flush_interval": "60s"})"));
    EXPECT_EQ(common.warnings, (std::vector<std::string>{
                                   "telegraf::secretstores is not a Telegraf setting the import knows; not imported"}));

    // telegraf::outputs stands in common.yaml and in the eyaml file, but as the latter is not
    // read, it counts once and gets no note.
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{
                  "telegraf::inputs is set at 3 levels with first-found lookup: in Puppet the most specific one "
                  "replaces the others, as layers they add up; remove instances a more specific level drops with "
                  "ensure = \"absent\""}));
}

TEST(HieraImport, HashMergeInLookupOptionsSilencesTheFirstFoundNote) {
    Hierarchy h(control_repo);
    // The two forms of "merge" are both used: a table with a strategy, and a plain word. Inputs
    // remain set in the web1, RedHat and common files, and the deep strategy alone keeps them out
    // of the notes.
    h.write("data/common.yaml", R"yaml(---
lookup_options:
  telegraf::inputs:
    merge:
      strategy: deep
      merge_hash_arrays: true
  telegraf::outputs:
    merge: first
telegraf::inputs:
  mem: {}
telegraf::outputs:
  file: {files: ["stdout"]}
)yaml");
    // Puts outputs into a second file. Their merge is "first", the same as the default lookup, so
    // the note must still appear for them.
    h.write("data/os/Debian.yaml", "telegraf::outputs:\n  file: {}\n");
    EXPECT_EQ(h.import().notes,
              (std::vector<std::string>{
                  "telegraf::outputs is set at 2 levels with first-found lookup: in Puppet the most specific one "
                  "replaces the others, as layers they add up; remove instances a more specific level drops with "
                  "ensure = \"absent\""}));
}

TEST(HieraImport, VariablesBecomeLabelsThroughFactsOrTheirOwnNames) {
    Hierarchy h({{"hiera.yaml", R"yaml(version: 5
hierarchy:
  - name: Per-role
    paths: ["roles/%{::role}.yaml", "roles/%{Role}/%{ facts.networking.fqdn }.yaml"]
  - name: Per-datacenter
    path: "dc/%{trusted.extensions.pp_datacenter}.yaml"
)yaml"},
                 {"data/roles/web.yaml", "telegraf::inputs: {nginx: {}}\n"},
                 {"data/roles/db/db1.example.com.yaml", "telegraf::inputs: {postgresql: {}}\n"},
                 {"data/dc/Fra_1.yaml", "telegraf::inputs: {ping: {urls: [gw]}}\n"}});
    HieraImport plain = h.import();
    // Three data files give two layers. %{Role} differs from %{::role} by its capital letter and
    // finds no label key, and one such variable drops the whole file, although the fqdn beside it
    // has a label.
    ASSERT_EQ(plain.layers.size(), 2u);
    EXPECT_EQ(document(plain.layers[0])["spec"]["selector"], json::parse(R"({"matchLabels": {"role": "web"}})"));
    EXPECT_EQ(plain.layers[0].path, "layers/hiera/per-role/web.toml");
    // A trusted extension is labelled by the last part of its name, pp_datacenter. The value
    // "Fra_1" stays as it is in the selector and becomes "fra-1" in the path, where the underscore
    // turns into a hyphen.
    EXPECT_EQ(document(plain.layers[1])["spec"]["selector"],
              json::parse(R"({"matchLabels": {"pp_datacenter": "Fra_1"}})"));
    EXPECT_EQ(plain.layers[1].path, "layers/hiera/per-datacenter/fra-1.toml");
    // The skipped file still counts for the first-found note.
    const std::string first_found =
        "telegraf::inputs is set at 3 levels with first-found lookup: in Puppet the most specific one replaces the "
        "others, as layers they add up; remove instances a more specific level drops with ensure = \"absent\"";
    EXPECT_EQ(plain.notes, (std::vector<std::string>{
                               "data/roles/db/db1.example.com.yaml: %{Role} has no label key (use --fact Role=LABEL); "
                               "skipped",
                               first_found}));

    HieraOptions options;
    // Keys are the short names, without "::" or the "trusted.extensions." prefix, and an entry
    // replaces the default label. The mapping is applied once: Role becomes "role" and is not
    // carried on to "app.kubernetes.io/role" by the entry for role.
    options.facts = {{"Role", "role"}, {"role", "app.kubernetes.io/role"}, {"pp_datacenter", "dc"}};
    HieraImport with_facts = h.import(options);
    ASSERT_EQ(with_facts.layers.size(), 3u);
    EXPECT_EQ(document(with_facts.layers[0])["spec"]["selector"],
              json::parse(R"({"matchLabels": {"app.kubernetes.io/role": "web"}})"));
    EXPECT_EQ(document(with_facts.layers[1])["spec"]["selector"],
              json::parse(R"({"matchLabels": {"role": "db", "host.name": "db1.example.com"}})"));
    // With several variables in a path, the captured values are joined by a hyphen in pattern
    // order: "db" and "db1.example.com".
    EXPECT_EQ(with_facts.layers[1].path, "layers/hiera/per-role/db-db1.example.com.toml");
    EXPECT_EQ(document(with_facts.layers[2])["spec"]["selector"], json::parse(R"({"matchLabels": {"dc": "Fra_1"}})"));
    EXPECT_EQ(with_facts.notes, std::vector<std::string>{first_found});
}

TEST(HieraImport, LevelsReadOnlyYamlDataAndEachFileOnce) {
    // The first three levels are each refused for a different reason: another data_hash, a uri,
    // and mapped_paths. The last two are read, one from the default datadir and one from a datadir
    // of its own.
    Hierarchy h({{"hiera.yaml", R"yaml(version: 5
defaults: {datadir: hieradata}
hierarchy:
  - {name: "Json", path: "common.yaml", data_hash: json_data}
  - {name: "Remote", uri: "http://example.com", data_hash: yaml_data}
  - {name: "Mapped", mapped_paths: [services, tmp, "svc/%{tmp}.yaml"]}
  - name: Both
    path: "common.yaml"
    glob: "*.yaml"
    data_hash: yaml_data
  - {path: "common.yaml", datadir: other}
)yaml"},
                 {"hieradata/common.yaml", "telegraf::inputs: {cpu: {}}\n"},
                 {"hieradata/zz.yaml", "telegraf::interval: 10s\n"},
                 {"other/common.yaml", "telegraf::inputs: {mem: {}}\n"}});
    HieraImport result = h.import();
    ASSERT_EQ(result.layers.size(), 3u);
    // common.yaml is named by the level's path and found again by its glob, yet gives one layer;
    // zz.yaml comes from the glob alone.
    EXPECT_EQ(result.layers[0].path, "layers/hiera/both/common.toml");
    EXPECT_EQ(result.layers[1].path, "layers/hiera/both/zz.toml");
    EXPECT_EQ(result.layers[1].instances, (std::vector<std::string>{"settings.agent"}));
    EXPECT_EQ(result.layers[2].source, "other/common.yaml");
    // A level without a name gets the directory "level".
    EXPECT_EQ(result.layers[2].path, "layers/hiera/level/common.toml");
    EXPECT_EQ(document(result.layers[2])["spec"]["precedence"], 100);
    // Notes on skipped levels come first, in hierarchy order, and the lookup note follows.
    // Telegraf inputs are counted once for each of the two common.yaml files.
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{
                  "level Json: only yaml_data with path, paths, glob or globs is imported; skipped",
                  "level Remote: only yaml_data with path, paths, glob or globs is imported; skipped",
                  "level Mapped: only yaml_data with path, paths, glob or globs is imported; skipped",
                  "telegraf::inputs is set at 2 levels with first-found lookup: in Puppet the most specific one "
                  "replaces the others, as layers they add up; remove instances a more specific level drops with "
                  "ensure = \"absent\""}));
}

TEST(HieraImport, FilesWithoutTelegrafPluginsGiveNoLayer) {
    // Only d.yaml holds a plugin. The others hold an unknown telegraf key, a list at the top
    // level, and nothing at all. They are passed over without a note, and the import succeeds
    // because one file does give a layer; with none it ends in an error.
    Hierarchy h({{"hiera.yaml", "version: 5\nhierarchy:\n  - {name: All, glob: \"*.yaml\"}\n"},
                 {"data/a.yaml", "telegraf::secretstores: {os: {}}\nother: 1\n"},
                 {"data/b.yaml", "- a list\n"},
                 {"data/c.yaml", ""},
                 {"data/d.yaml", "telegraf::inputs: {cpu: {}}\ntelegraf::agent_extra: 1\n"}});
    HieraImport result = h.import();
    ASSERT_EQ(result.layers.size(), 1u);
    EXPECT_EQ(result.layers[0].source, "data/d.yaml");
    EXPECT_EQ(result.layers[0].warnings,
              (std::vector<std::string>{
                  "telegraf::agent_extra is not a Telegraf setting the import knows; not imported"}));
    EXPECT_TRUE(result.notes.empty());
}

// The layer text of data/b.yaml as data/a.yaml's would read without its
// "inputs.exec" instance.
std::string without_exec(std::string content) {
    // Each pair is replaced once, at its first occurrence. The first cuts the exec table and
    // leaves the line end before it; the others swap the layer's name and its source. A text that
    // is not found is left alone, so a change in the written form shows up as a mismatch in the
    // test.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\n\n[spec.instances.\"inputs.exec\".options]\ncommands = [\"x\\ty\"]\n", "\n"},
             {"hiera-all-b", "hiera-all-a"},
             {"data/b.yaml", "data/a.yaml"}}) {
        const std::size_t at = content.find(from);
        if (at != std::string::npos) content.replace(at, from.size(), to);
    }
    return content;
}

TEST(HieraImport, ValuesReadAsTheirTomlTextReadsBack) {
    // A data file whose values all read back from their TOML text as they
    // are skips the text; a tab in another value sends its twin through it.
    // Both must write the same instance, byte for byte.
    const std::string deep = std::string(60, '[') + "1" + std::string(60, ']');
    const std::string deeper = std::string(100, '[') + "1" + std::string(100, ']');
    // The list aims at the edges of each type: both ends of the 64-bit integers, negative zero,
    // the smallest positive double, infinity and NaN, control characters, and keys that need
    // quotes, the empty one included.
    for (const std::string& value : std::vector<std::string>{"1", "-1", "0", "9223372036854775807", "-9223372036854775808", "0x1F", "1.5", "-0.0", "1e300", "5e-324",
          ".inf", ".nan", "true", "yes", "\"é ü 日本 \\u2028\"", "'quoted \"text\" \\ back'", "\"\\u00e9\"",
          "\"a\\u0085b\"", "\"a\\u007fb\"", "\"\\t\"", "[1, -2, 3.25, [a, {b: c}]]", "{nested: {deeper: [x, 1]}}",
          "{\"key with space\": 1, \"é\": 2, \"a.b\": 3}", "{\"\": 1}", "[]", "{}", deep, deeper}) {
        SCOPED_TRACE(value);
        // Both twins hold this same cpu table, so the exec instance added to b.yaml, with its tab,
        // is their only difference in data.
        const std::string cpu = "telegraf::inputs:\n  cpu:\n    v: " + value + "\n";
        Hierarchy h({{"hiera.yaml", "version: 5\nhierarchy:\n  - {name: All, glob: \"*.yaml\"}\n"},
                     {"data/a.yaml", cpu},
                     {"data/b.yaml", cpu + "  exec:\n    commands: [\"x\\ty\"]\n"}});
        const HieraImport result = h.import();
        ASSERT_EQ(result.layers.size(), 2u);
        // Without this check the comparison below could pass even if the tab never reached the
        // second layer.
        EXPECT_NE(result.layers[1].content.find("inputs.exec"), std::string::npos);
        EXPECT_EQ(result.layers[0].content, without_exec(result.layers[1].content));
        // A finding that names no key names its file, each twin its own.
        std::vector<std::string> twin_warnings = result.layers[1].warnings;
        for (std::string& warning : twin_warnings) {
            // The prefix "layers/hiera/all/" is 17 characters long, so index 17 is the "b" of the
            // file name.
            if (warning.starts_with("layers/hiera/all/b.toml: ")) warning.replace(17, 1, "a");
        }
        EXPECT_EQ(result.layers[0].warnings, twin_warnings);
    }
}

struct Refusal {
    const char* what;
    std::map<std::string, std::string> files;
    std::string error;  // "{root}" stands for the hierarchy's directory
};

// No datadir is given, so the cases put their file under the default, data/.
const std::string one_level = "version: 5\nhierarchy:\n  - {name: Common, path: common.yaml}\n";

// Each row pairs a hierarchy with the complete error text, position included, so a change of
// wording or of a limit has to be made here as well.
std::vector<Refusal> refusals() {
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 7; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    // In the deep nesting row the top-level table is level 1, so the 256th bracket opens level
    // 257. The key and its space fill 18 columns, which puts that bracket at 19 + 255 = 274.
    return {
        {"no hiera.yaml", {}, "reading {root}/hiera.yaml: No such file or directory"},
        {"version as text", {{"hiera.yaml", "version: \"5\"\nhierarchy: [{path: a.yaml}]\n"}},
         "hiera.yaml: only Hiera 5 hierarchies are imported"},
        {"version as float", {{"hiera.yaml", "version: 5.0\nhierarchy: [{path: a.yaml}]\n"}},
         "hiera.yaml: only Hiera 5 hierarchies are imported"},
        {"version 4", {{"hiera.yaml", "version: 4\nhierarchy: [{path: a.yaml}]\n"}},
         "hiera.yaml: only Hiera 5 hierarchies are imported"},
        {"Hiera 3 file", {{"hiera.yaml", ":backends:\n  - yaml\n"}},
         "hiera.yaml: only Hiera 5 hierarchies are imported"},
        {"empty hierarchy", {{"hiera.yaml", "version: 5\nhierarchy: []\n"}}, "hiera.yaml: no hierarchy"},
        {"hierarchy not a list", {{"hiera.yaml", "version: 5\nhierarchy: {a: 1}\n"}}, "hiera.yaml: no hierarchy"},
        {"malformed hiera.yaml", {{"hiera.yaml", "version: 5\n hierarchy: []\n"}},
         "hiera.yaml: not valid YAML: illegal map value at line 2, column 11"},
        {"malformed data", {{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs: {cpu: [}\n"}},
         "data/common.yaml: not valid YAML: illegal flow end at line 1, column 26"},
        {"alias bomb", {{"hiera.yaml", one_level}, {"data/common.yaml", bomb}},
         "data/common.yaml: not valid YAML: aliases expand to more than 1000000 values at line 6, column 45"},
        {"deep nesting",
         {{"hiera.yaml", one_level},
          {"data/common.yaml", "telegraf::inputs: " + std::string(10'000, '[') + std::string(10'000, ']') + "\n"}},
         "data/common.yaml: not valid YAML: collections nest deeper than 256 levels at line 1, column 274"},
        {"nesting the TOML reader refuses",
         {{"hiera.yaml", one_level},
          {"data/common.yaml",
           "telegraf::inputs: {cpu: {v: " + std::string(130, '[') + "1" + std::string(130, ']') + "}}\n"}},
         "data/common.yaml: not valid TOML: nesting deeper than 128"},
        {"null value", {{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs:\n  cpu:\n    percpu: ~\n"}},
         "not representable as TOML: inputs.cpu.percpu is null, which TOML cannot hold"},
        {"integer beyond TOML",
         {{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::metric_buffer_limit: 18446744073709551615\n"}},
         "not representable as TOML: agent.metric_buffer_limit is 18446744073709551615, beyond TOML's integers"},
        {"section not a table", {{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs: [cpu]\n"}},
         "data/common.yaml: no plugins, [agent] or [global_tags]"},
        {"nothing for Telegraf", {{"hiera.yaml", one_level}, {"data/common.yaml", "ntp::servers: [a]\n"}},
         "no data file of {root}/hiera.yaml sets telegraf::*"},
    };
}

TEST(HieraImport, BadInputEndsTheImportWithAClearError) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.what);
        Hierarchy h(r.files);
        std::string expected = r.error;
        // The directory's name is random, so it is filled in here. One replacement is enough, as
        // no expected text holds the placeholder twice.
        if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, h.root().string());
        EXPECT_EQ(h.error(), expected);
    }
}

TEST(HieraImport, ALayerIsJudgedAtThePathItIsWrittenAt) {
    // Within the length a spec path may have where the layer is written,
    // beyond it at a path made of the layer's name.
    HieraOptions options;
    // The prefix has 997 characters and "/common/common.toml" adds 19, so the layer is written at
    // a path of 1016.
    options.prefix = "layers/" + std::string(990, 'p');
    Hierarchy h({{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs: {cpu: {}}\n"}});
    const HieraImport result = h.import(options);
    ASSERT_EQ(result.layers.size(), 1u);
    EXPECT_EQ(result.layers[0].path, options.prefix + "/common/common.toml");
    EXPECT_EQ(result.layers[0].warnings, std::vector<std::string>{});
}

TEST(HieraImport, AnUnreadableDataFileEndsTheImport) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Hierarchy h({{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs: {cpu: {}}\n"}});
    // Unlike an unreadable directory, which the walk passes over, an unreadable data file is an
    // error, since its settings would go missing unnoticed. The cleanup still works, as deleting a
    // file needs rights on its directory and not on the file.
    fs::permissions(h.root() / "data/common.yaml", fs::perms::none);
    EXPECT_EQ(h.error(), "reading " + (h.root() / "data/common.yaml").string() + ": Permission denied");
}

TEST(HieraImport, ADataDirectoryLinkLoopEndsTheImport) {
    Hierarchy h({{"hiera.yaml", one_level}, {"data/common.yaml", "telegraf::inputs: {cpu: {}}\n"}});
    // The target ".." is resolved from data/, where the link lies, and so means the hierarchy's
    // root. The one level names a plain path, and the loop is still met, because the walk is not
    // narrowed to the files a level asks for.
    fs::create_directory_symlink("..", h.root() / "data/back");
    EXPECT_EQ(h.error(), (h.root() / "data/back").string() +
                             ": the link leads back into a directory it lies in; remove the link");
}

}  // namespace
