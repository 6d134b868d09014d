/*
 * Covers the import of Vector configuration, from one file or a directory, and the reader below it
 * that turns TOML, YAML or JSON text into a JSON value. In a directory, a config file at the top
 * gives a layer of its own, while the files in component directories such as sources and sinks are
 * gathered into one more layer, which comes last and has the directory's name with ".d" as its
 * source. The import tests use stored sample data or a Scratch directory, and the reader tests
 * work on text alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-vector/import.hpp"

namespace {

namespace fs = std::filesystem;
using cv_vector::vector::ImportedLayer;
using cv_vector::vector::read_config_file;
using nlohmann::json;
using Strings = std::vector<std::string>;

const fs::path data = fs::path(CV_TEST_DATA) / "cv-vector" / "data";
const std::string renamed_note = " (component ids are [a-z0-9_-]; corvane* is reserved)";

// A fresh directory named `name` under a temporary one, removed afterwards.
class Scratch {
public:
    // The name matters because it shows up in results, such as the source "conf.d". It therefore
    // goes on a child of the randomly named directory, which keeps expected texts fixed.
    explicit Scratch(const std::string& name = "conf") {
        std::string pattern = (fs::temp_directory_path() / "cv-vector-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        root_ = pattern;
        dir_ = root_ / name;
        fs::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would remove the same tree a second time, and do so while the other object may still
    // be using it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& dir() const { return dir_; }
    // Binary mode writes the bytes as given, which the test with invalid UTF-8 relies on. The path
    // is returned so that it can be passed straight on to the function under test.
    fs::path write(const std::string& relative, const std::string& text) const {
        const fs::path file = dir_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    fs::path root_;
    fs::path dir_;
};

std::vector<ImportedLayer> import(const fs::path& path) { return cv_vector::vector::import(path, {}); }

std::string import_error(const fs::path& path) {
    try {
        import(path);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "(no error)";
}

std::string read_error(std::string_view name, std::string_view text) {
    try {
        read_config_file(name, text);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "(no error)";
}

Strings paths_of(const std::vector<ImportedLayer>& layers) {
    Strings paths;
    for (const ImportedLayer& layer : layers) paths.push_back(layer.path);
    return paths;
}

// Blanks the text from the first occurrence of start up to the line end, which stays. Without a
// line end, the count passed to erase is larger than what is left, and erase stops at the end of
// the text.
std::string without_line(std::string text, const std::string& start) {
    const std::size_t at = text.find(start);
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
}

TEST(VectorImport, OneConfigurationInEachFormatGivesOneLayer) {
    // A component's key is its kind, type and id joined by dots, and the list is sorted by key.
    const Strings instances = {
        "enrichment_tables.geoip.geoip",  "settings.global",          "sinks.elasticsearch.es",
        "sinks.loki.loki",                "sources.file.app-logs",    "sources.journald.journald",
        "sources.kubernetes_logs.k8s",    "transforms.remap.parse_app", "transforms.route.router",
    };
    std::string first_content;
    for (const std::string name : {"vector.yaml", "vector.toml", "vector.json"}) {
        SCOPED_TRACE(name);
        const auto layers = import(data / "full" / name);
        ASSERT_EQ(layers.size(), 1u);
        const ImportedLayer& layer = layers[0];
        EXPECT_EQ(layer.source, name);
        EXPECT_EQ(layer.path, "layers/imported/vector.toml");
        EXPECT_EQ(layer.instances, instances);
        EXPECT_EQ(layer.warnings,
                  (Strings{"top-level api is not imported", "sources.App Logs: renamed to app-logs" + renamed_note}));
        // The three spellings of one configuration differ only in where they came from.
        const std::string content = without_line(layer.content, "description = ");
        // The first format becomes the reference that the other two are compared with. The
        // description line had to go before that, because it names the source file.
        if (first_content.empty()) {
            first_content = content;
        } else {
            EXPECT_EQ(content, first_content);
        }
        const json document = cv_spec::importing::read_toml("layer", layer.content);
        const json& options = document["spec"]["instances"];
        // The rename of "App Logs" has to reach the inputs that refer to it, or the transform
        // would point at a source that no longer exists.
        EXPECT_EQ(options["transforms.remap.parse_app"]["options"]["inputs"], json::array({"app-logs"}));
        // References to environment variables pass through unexpanded, with their default, and so
        // does the password below.
        EXPECT_EQ(options["transforms.remap.parse_app"]["options"]["source"],
                  ". = parse_json!(.message)\n.env = \"${DEPLOY_ENV:-production}\"\nif .level == \"error\" {\n"
                  "  .alert = true\n}\n");
        // "router.errors" names one output of the route transform, and the part after the dot must
        // survive the import.
        EXPECT_EQ(options["sinks.loki.loki"]["options"]["inputs"], json::array({"router.errors"}));
        EXPECT_EQ(options["sinks.elasticsearch.es"]["options"]["auth"]["password"], "${ES_PASSWORD}");
        EXPECT_EQ(options["settings.global"]["options"],
                  (json{{"acknowledgements", {{"enabled", true}}}, {"data_dir", "/var/lib/vector"}}));
    }
}

TEST(VectorImport, DirectoryWithNamespacedComponents) {
    // The plain vector.yaml holds just global options and becomes the first layer. The component
    // files become the second, whose path and name drop the ".d" that its source carries.
    const auto layers = import(data / "namespaced");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].source, "vector.yaml");
    EXPECT_EQ(layers[0].instances, Strings{"settings.global"});
    const ImportedLayer& namespaced = layers[1];
    EXPECT_EQ(namespaced.source, "namespaced.d");
    EXPECT_EQ(namespaced.path, "layers/imported/namespaced.toml");
    EXPECT_EQ(namespaced.instances, (Strings{"sinks.elasticsearch.es", "sources.file.app-logs",
                                             "sources.journald.journald", "transforms.remap.parse_app"}));
    EXPECT_EQ(namespaced.warnings, Strings{"sources.App Logs: renamed to app-logs" + renamed_note});
    const json document = cv_spec::importing::read_toml("layer", namespaced.content);
    EXPECT_EQ(document["metadata"]["name"], "imported-namespaced");
    EXPECT_EQ(document["metadata"]["description"], "Imported from namespaced.d");
    EXPECT_EQ(document["spec"]["instances"]["transforms.remap.parse_app"]["options"]["inputs"],
              json::array({"app-logs"}));
}

TEST(VectorImport, LayersOfOnePathGetDistinctPaths) {
    Scratch scratch("conf");
    scratch.write("conf.toml", "data_dir = '/a'\n");
    scratch.write("conf.yaml", "data_dir: /b\n");
    scratch.write("conf.json", "{\"data_dir\": \"/c\"}");
    scratch.write("sources/in.toml", "type = 'stdin'\n");
    scratch.write("sinks/out.yaml", "type: console\ninputs: [in]\n");
    const auto layers = import(scratch.dir());
    // Files are taken by name, so the order is json, toml, yaml, and then the component layer. A
    // taken path gets "-2" appended until it is free: the fourth layer tries conf, conf-2 and
    // conf-2-2 before it settles on conf-2-2-2.
    EXPECT_EQ(paths_of(layers), (Strings{"layers/imported/conf.toml", "layers/imported/conf-2.toml",
                                         "layers/imported/conf-2-2.toml", "layers/imported/conf-2-2-2.toml"}));
    EXPECT_EQ(layers[3].source, "conf.d");
    EXPECT_EQ(layers[3].instances, (Strings{"sinks.console.out", "sources.stdin.in"}));
    for (const ImportedLayer& layer : layers) {
        // The closing quote is part of the search, so a name with a suffix would not match: the
        // layers differ in path and share one name.
        EXPECT_NE(layer.content.find("name = \"imported-conf\""), std::string::npos) << layer.content;
    }
}

TEST(VectorImport, PrefixHoldingTomlTakesTheSuffixThere) {
    Scratch scratch;
    scratch.write("vector.toml", "data_dir = '/a'\n");
    scratch.write("vector.yaml", "data_dir: /b\n");
    cv_vector::vector::ImportOptions options;
    options.prefix = "x.toml/layers";
    // The suffix goes in front of the first ".toml" in the whole path, prefix included. The two
    // paths are still distinct, but the second layer lands in another directory.
    EXPECT_EQ(paths_of(cv_vector::vector::import(scratch.dir(), options)),
              (Strings{"x.toml/layers/vector.toml", "x-2.toml/layers/vector.toml"}));
}

TEST(VectorImport, WhatADirectoryReads) {
    Scratch scratch("edge");
    // Each of these five entries is ignored for a reason of its own: an upper-case extension, an
    // unknown extension, a directory that is no component kind, a file one level too deep, and a
    // plain file where a component directory would be.
    scratch.write("VECTOR.TOML", "data_dir = '/upper'\n");
    scratch.write("notes.txt", "data_dir: /no\n");
    scratch.write("extra/vector.toml", "data_dir = '/nested'\n");
    scratch.write("sources/deeper/x.toml", "type = 'stdin'\n");
    scratch.write("transforms", "not a directory\n");
    EXPECT_EQ(import_error(scratch.dir()), "no Vector config files in " + scratch.dir().string());

    // The same upper-case file named on its own is read as TOML.
    const auto layers = import(scratch.dir() / "VECTOR.TOML");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].source, "VECTOR.TOML");
    EXPECT_EQ(layers[0].path, "layers/imported/vector.toml");

    // In a subdirectory the file stem is the id, as written.
    scratch.write("sources/My App.toml", "type = 'stdin'\n");
    const auto namespaced = import(scratch.dir());
    ASSERT_EQ(namespaced.size(), 1u);
    EXPECT_EQ(namespaced[0].instances, Strings{"sources.stdin.my-app"});
    EXPECT_EQ(namespaced[0].warnings, Strings{"sources.My App: renamed to my-app" + renamed_note});
}

TEST(VectorImport, LaterNamespacedFileWithTheSameStemWins) {
    Scratch scratch("conf");
    scratch.write("sources/app.json", R"({"type": "file", "include": ["/json"]})");
    scratch.write("sources/app.toml", "type = 'file'\ninclude = ['/toml']\n");
    scratch.write("sources/app.yml", "type: file\ninclude: [/yml]\n");
    const auto layers = import(scratch.dir());
    ASSERT_EQ(layers.size(), 1u);
    // The three files are read in name order, json, toml, yml, and each later one replaces the one
    // before. That makes two warnings, and the yml version remains.
    EXPECT_EQ(layers[0].warnings, (Strings{"conf.d: sources.app appears twice; the later one is kept",
                                           "conf.d: sources.app appears twice; the later one is kept"}));
    const json document = cv_spec::importing::read_toml("layer", layers[0].content);
    EXPECT_EQ(document["spec"]["instances"]["sources.file.app"]["options"]["include"], json::array({"/yml"}));
}

TEST(VectorImport, OneBadFileEndsTheWholeImport) {
    Scratch scratch("conf");
    scratch.write("a.toml", "data_dir = '/a'\n");
    // The api and tests keys give nothing to import, so this file has no content for a layer. That
    // is an error, and the good a.toml beside it does not save the import.
    scratch.write("b.yaml", "api: {enabled: true}\ntests: []\n");
    EXPECT_EQ(import_error(scratch.dir()), "b.yaml: no components or global options");

    Scratch nested("conf");
    nested.write("a.toml", "data_dir = '/a'\n");
    nested.write("sinks/out.toml", "type = [\n");
    // Errors in component files name the path relative to the imported directory, so two files
    // with the same name in different directories can be told apart.
    EXPECT_EQ(import_error(nested.dir()),
              "sinks/out.toml: not valid TOML: invalid array: encountered end-of-file at line 1, column 10");

    Scratch binary("conf");
    // The byte 0xff occurs nowhere in valid UTF-8, so the file is refused while it is being read,
    // before any YAML parsing.
    binary.write("a.yaml", "data_dir: \xff\n");
    EXPECT_EQ(import_error(binary.dir()), "reading " + (binary.dir() / "a.yaml").string() + ": not valid UTF-8");

    EXPECT_EQ(import_error(scratch.dir() / "missing"),
              "reading " + (scratch.dir() / "missing").string() + ": No such file or directory");
}

TEST(VectorImport, ConfigFilesOfADirectory) {
    Scratch scratch;
    // Only the last extension counts, and it must be in lower case. A name such as ".json" or
    // "toml" has no extension, so neither is a config file.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.toml", true},   {"a.yaml", true},      {"a.yml", true},  {"a.json", true},
        {"a.TOML", false},  {"a.Yaml", false},     {".json", false}, {"a.json.bak", false},
        {"a.conf", false},  {"toml", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cv_vector::vector::is_config_file(scratch.write(name, "x: 1\n")), expected);
    }
    // A fitting name is not enough: a directory and a missing path are both turned down, while a
    // link to a regular file is accepted.
    fs::create_directories(scratch.dir() / "sub.toml");
    EXPECT_FALSE(cv_vector::vector::is_config_file(scratch.dir() / "sub.toml"));
    EXPECT_FALSE(cv_vector::vector::is_config_file(scratch.dir() / "missing.toml"));
    fs::create_symlink(scratch.dir() / "a.toml", scratch.dir() / "link.toml");
    EXPECT_TRUE(cv_vector::vector::is_config_file(scratch.dir() / "link.toml"));
}

TEST(VectorRead, FormatFollowsTheExtension) {
    struct Case {
        std::string name;
        std::string text;
        json expected;
    };
    // Here the extension is matched in any case, unlike in a directory, and a name without a known
    // one is read as YAML. In YAML 0x1f is 31 and 0o17 is 8 + 7 = 15, but 010, "on" and "NO" stay
    // text. An empty or null document becomes an empty table, so callers can always look up keys.
    const std::vector<Case> cases = {
        {"a.toml", "x = 1979-05-27T07:32:00Z\n", {{"x", "1979-05-27T07:32:00Z"}}},
        {"A.TOML", "x = 'toml'\n", {{"x", "toml"}}},
        {"a.Json", R"({"x": [1, null]})", {{"x", {1, nullptr}}}},
        {"a.yml", "x: 0x1f\ny: 0o17\nz: 010\n", {{"x", 31}, {"y", 15}, {"z", "010"}}},
        {"a.conf", "x: on\ny: True\nz: NO\n", {{"x", "on"}, {"y", true}, {"z", "NO"}}},
        {"vector", "x: ~\n", {{"x", nullptr}}},
        {".toml", "x: yaml\n", {{"x", "yaml"}}},
        {"a.yaml", "", json::object()},
        {"a.yaml", "# only a comment\n", json::object()},
        {"a.json", "null", json::object()},
        {"a.yaml", "base: &b {x: 1}\nuse: {<<: *b, y: 2}\n", {{"base", {{"x", 1}}}, {"use", {{"x", 1}, {"y", 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.text);
        EXPECT_EQ(read_config_file(c.name, c.text), c.expected);
    }
    // Brackets inside strings, escaped quotes among them, do not count as nesting.
    const std::string brackets = std::string(300, '[') + "\\\"" + std::string(300, '{');
    EXPECT_EQ(read_config_file("a.json", "{\"vrl\": \"" + brackets + "\"}"),
              (json{{"vrl", std::string(300, '[') + "\"" + std::string(300, '{')}}));
}

TEST(VectorRead, BadInput) {
    // Far deeper than any limit, so the depth must be refused early instead of being followed down
    // by recursion.
    const std::string deep_yaml = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string deep_json = "{\"a\": " + deep_yaml + "}";
    std::string deep_toml = "a = ";
    deep_toml += deep_yaml;
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        const std::string prev(1, static_cast<char>(c - 1));
        bomb += std::string(1, c) + ": &" + c + " [";
        for (int i = 0; i < 10; ++i) bomb += (i ? ", *" : "*") + prev;
        bomb += "]\n";
    }
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // The deep YAML text has no table around it, so the 257th bracket, at column 257, is the first
    // beyond 256 levels. The TOML integer is 2^63, one more than a signed 64-bit value can hold.
    const std::vector<Case> cases = {
        {"x.json", "[1, 2]", "x.json: the top level is not a table"},
        {"x.yaml", "- a\n- b\n", "x.yaml: the top level is not a table"},
        {"x.yaml", "just text\n", "x.yaml: the top level is not a table"},
        {"x.json", "{\"a\": 1,}",
         "x.json: not valid JSON: parse error at line 1, column 9: syntax error while parsing object key - "
         "unexpected '}'; expected string literal"},
        {"x.toml", "[sources\n",
         "x.toml: not valid TOML: invalid table header: expected ']', saw '\\n' at line 1, column 9"},
        {"x.yaml", "a: [1, 2\n", "x.yaml: not valid YAML: end of sequence flow not found at line 2, column 1"},
        {"x.yaml", "a: 1\na: 2\n", "x.yaml: not valid YAML: duplicate key \"a\" at line 2, column 1"},
        {"x.yaml", "a: 1\n---\nb: 2\n",
         "x.yaml: not valid YAML: a file holds one document; found a second at line 2, column 1"},
        {"x.yaml", deep_yaml,
         "x.yaml: not valid YAML: collections nest deeper than 256 levels at line 1, column 257"},
        {"x.json", deep_json, "x.json: not valid JSON: nested more than 128 levels deep"},
        {"x.toml", deep_toml, "x.toml: not valid TOML: nesting deeper than 128"},
        {"x.toml", "a = 9223372036854775808\n",
         "x.toml: not valid TOML: invalid decimal integer: '9223372036854775808' is not representable in 64 bits "
         "at line 1, column 24"},
        {"x.yaml", bomb, "x.yaml: not valid YAML: aliases expand to more than 1000000 values at line 6, column 36"},
    };
    for (const Case& c : cases) {
        // The deep texts run to more than 20000 characters, so the trace shows just their first
        // 40.
        SCOPED_TRACE(c.name + ": " + c.text.substr(0, 40));
        EXPECT_EQ(read_error(c.name, c.text), c.error);
    }
}

}  // namespace
