/*
 * Tests the shared steps of an import: reading and listing the input, naming and building layers,
 * placing them on paths, checking them and reporting the result. A layer is built as a JSON
 * document, written as TOML and checked; what the spec check finds becomes a warning on the layer,
 * while unusable input, a bad or repeated path or text that is not UTF-8 raises an error.
 * append_layer settles path clashes as layers are collected, and check_paths and check_layers
 * refuse what is still wrong before anything is written. Expected errors are compared as whole
 * strings through error_text.
 */
#include "cv-spec/importing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cv-core/error.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = cv_spec::importing;
using nlohmann::json;

// Runs `fn` and gives the full text of the cv_core::Error it throws, or "no error". With a plain
// string for both outcomes, one table can hold accepted and refused cases. Other exception types
// are not caught and fail the test.
std::string error_text(const auto& fn) {
    try {
        fn();
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "no error";
}

// A directory of its own for each test, removed afterwards.
class ImportingFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, std::string_view content) { return scratch_.write(name, content); }

    cv_test::TempDir scratch_;
    // Must stay below `scratch_`: members are initialised in the order they are declared, and this
    // one asks `scratch_` for its path.
    const fs::path dir_ = scratch_.path();
};

TEST(Normalize, KeepsDigitsLettersAndTheGivenCharacters) {
    struct Case {
        std::string_view text, kept, expected;
    };
    // The text is lower-cased, each run of characters outside a-z, 0-9 and `kept` becomes one
    // dash, and dashes at the ends are dropped. "--A__b--" with "_" kept thus gives "a__b", and "a
    // - - b" gives "a-b". Kept characters are not trimmed, so "__x__" stays whole. Text with
    // nothing usable gives an empty string, and `kept` may hold characters outside ASCII.
    const Case cases[] = {
        {"Web Servers", "", "web-servers"},
        {"--A__b--", "_", "a__b"},
        {"My.Conf", ".", "my.conf"},
        {"Pipeline.Main", "_", "pipeline-main"},
        {"My Beats-Input!", "_", "my-beats-input"},
        {"__x__", "_", "__x__"},
        {"!!!", "_", ""},
        {"", ".", ""},
        {"a - - b", "", "a-b"},
        {"x.y_z", "._", "x.y_z"},
        // Full lower-casing: U+0130 becomes "i" and a combining dot, which
        // is no letter a to z; the Kelvin sign becomes "k".
        {"\u0130x", "", "i-x"},
        {"\u212A9", "", "k9"},
        {"Stra\u00DFe", "", "stra-e"},
        {"\u00C0B", "", "b"},
        {"caf\u00E9", "\u00E9", "caf\u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imp::normalize(c.text, c.kept), c.expected) << c.text;
    }
}

TEST(FileNames, NameStemAndExtension) {
    struct Case {
        std::string_view path;
        std::optional<std::string> name, stem, extension;
    };
    const std::nullopt_t none = std::nullopt;
    // A leading dot starts no extension, so ".conf" is all stem, while "..x" splits at its second
    // dot. "a." has an empty extension, which is not the same as none. Unlike std::filesystem, a
    // trailing slash or "/." is ignored, so "dir/sub/" is named "sub", and the extension comes
    // without its dot. A path that ends in ".." has no name at all.
    const Case cases[] = {
        {"telegraf.d/Outputs.Influx.conf", "Outputs.Influx.conf", "Outputs.Influx", "conf"},
        {"Agent.CONF", "Agent.CONF", "Agent", "CONF"},
        {".hidden", ".hidden", ".hidden", none},
        {".conf", ".conf", ".conf", none},
        {"a..b", "a..b", "a.", "b"},
        {"..x", "..x", ".", "x"},
        {"a.", "a.", "a", ""},
        {"plain", "plain", "plain", none},
        {"dir/sub/", "sub", "sub", none},
        {"dir/file.conf/.", "file.conf", "file", "conf"},
        {"../x.png", "x.png", "x", "png"},
        {"x/..", none, none, none},
        {"..", none, none, none},
        {"/", none, none, none},
        {"", none, none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imp::file_name(c.path), c.name) << c.path;
        EXPECT_EQ(imp::file_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(imp::extension(c.path), c.extension) << c.path;
    }
}

TEST_F(ImportingFiles, ReadInputTakesUtf8TextUpToTheLimit) {
    EXPECT_EQ(imp::read_input(write("a.conf", "x = \"\u00E9\"\n")), "x = \"\u00E9\"\n");
    EXPECT_EQ(imp::read_input(write("empty.conf", "")), "");
    // Exactly the limit is still accepted; the next test refuses one byte more.
    EXPECT_EQ(imp::read_input(write("full.conf", std::string(imp::max_input_bytes, 'a'))).size(),
              imp::max_input_bytes);
}

TEST_F(ImportingFiles, ReadInputRefusesWhatIsNoUsableText) {
    const std::string base = dir_.string();
    const fs::path big = write("big.conf", std::string(imp::max_input_bytes + 1, 'a'));
    EXPECT_EQ(error_text([&] { imp::read_input(big); }), "reading " + big.string() + ": larger than 16 MiB");
    // 0xE9 is an accented e in Latin-1. In UTF-8 it opens a sequence of three bytes, and the quote
    // after it cannot continue one.
    const fs::path latin1 = write("latin1.conf", "name = \"caf\xE9\"\n");
    EXPECT_EQ(error_text([&] { imp::read_input(latin1); }), "reading " + latin1.string() + ": not valid UTF-8");
    // The part after the path is the system's own error text, here for a missing file and below
    // for a directory opened as a file.
    EXPECT_EQ(error_text([&] { imp::read_input(dir_ / "missing.conf"); }),
              "reading " + base + "/missing.conf: No such file or directory");
    EXPECT_EQ(error_text([&] { imp::read_input(dir_); }), "reading " + base + ": Is a directory");
}

TEST_F(ImportingFiles, ListDirectorySortsByBytesAndFollowsLinks) {
    write("b.conf", "");
    write("a.conf", "");
    write("B.conf", "");
    write("\u00E9.conf", "");
    write("sub/x.conf", "");
    // A link is listed under its own name but with the kind of its target. The dangling one has no
    // target and is left out of the listing without an error.
    fs::create_symlink(dir_ / "a.conf", dir_ / "link.conf");
    fs::create_symlink(dir_ / "sub", dir_ / "linkdir");
    fs::create_symlink(dir_ / "gone.conf", dir_ / "dangling.conf");

    std::vector<std::string> seen;
    // Puts the name and both flags into one string, so a wrong flag shows up in the same
    // comparison as a wrong order.
    for (const imp::DirEntry& e : imp::list_directory(dir_)) {
        seen.push_back(e.name + (e.is_file ? " file" : "") + (e.is_directory ? " dir" : ""));
    }
    // Byte order puts "B" (0x42) before "a" (0x61) and the accented name, which starts with 0xC3,
    // last. "x.conf" is absent because the listing does not go down into "sub".
    EXPECT_EQ(seen, (std::vector<std::string>{"B.conf file", "a.conf file", "b.conf file", "link.conf file",
                                              "linkdir dir", "sub dir", "\u00E9.conf file"}));
    EXPECT_EQ(error_text([&] { imp::list_directory(dir_ / "nope"); }),
              "reading " + dir_.string() + "/nope: No such file or directory");
}

TEST(ReadToml, KeepsValuesAndWritesDatesAsText) {
    // JSON has no date type, so dates and times become strings in one fixed form: the fraction
    // .500 is cut to .5 and the offset +00:00 becomes Z. The big number is the largest signed
    // 64-bit integer and must not turn into a float. "${HOME}" has to come through without being
    // expanded.
    const json value = imp::read_toml("t.conf", R"(
b = 1
a = -2
big = 9223372036854775807
f = 0.1
on = true
when = 1979-05-27T07:32:00.500-07:00
utc = 1979-05-27T07:32:00+00:00
local = 1979-05-27T07:32:00
day = 1979-05-27
clock = 07:32:00
list = [1, "x", [2]]
[inputs.cpu]
percpu = true
[[inputs.disk]]
[[inputs.disk]]
env = "${HOME}"
)");
    const json expected = json::parse(R"({
        "a": -2, "b": 1, "big": 9223372036854775807, "f": 0.1, "on": true,
        "when": "1979-05-27T07:32:00.5-07:00", "utc": "1979-05-27T07:32:00Z",
        "local": "1979-05-27T07:32:00", "day": "1979-05-27", "clock": "07:32:00",
        "list": [1, "x", [2]],
        "inputs": {"cpu": {"percpu": true}, "disk": [{}, {"env": "${HOME}"}]}
    })");
    EXPECT_EQ(value, expected);
    std::vector<std::string> keys;
    // Comparing two JSON objects says nothing about the order of their keys, so it is checked by
    // walking them. The text has `b` before `a` to make the check count.
    for (const auto& [key, entry] : value.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(ReadToml, ErrorsNameTheSourceAndThePlace) {
    struct Case {
        std::string text, expected;
    };
    // 201 pieces joined by dots. Each piece but the last opens a table, so a single short-looking
    // line nests deeper than 128 as well.
    std::string dotted = "a";
    for (int i = 0; i < 200; ++i) dotted += ".a";
    // The place is where parsing stopped. In the first case that is the newline: the quote is at
    // column 5, "open" takes 6 to 9, and the line ends at 10. For a repeated key it is the new
    // value, at column 5, and not the key.
    const Case cases[] = {
        {"a = \"open\n", "x.conf: not valid TOML: invalid string: unescaped control characters other than TAB (U+0009) are "
         "explicitly prohibited at line 1, column 10"},
        {"[a]\nk = 1\n[a]\n", "x.conf: not valid TOML: invalid table header: cannot redefine existing table 'a' at line 3, column 1"},
        {"k = 1\nk = 2\n", "x.conf: not valid TOML: invalid key-value pair: cannot redefine existing integer 'k' at line 2, column 5"},
        {"k = " + std::string(200, '[') + std::string(200, ']') + "\n", "x.conf: not valid TOML: nesting deeper than 128"},
        {dotted + " = 1\n", "x.conf: not valid TOML: nesting deeper than 128"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text([&] { imp::read_toml("x.conf", c.text); }), c.expected) << c.text.substr(0, 40);
    }
}

TEST(StripNulls, RemovesNullsAtEveryDepth) {
    // Nulls are taken out of arrays too, so later elements move up. A container left with nothing
    // stays as an empty one: [null] becomes [] and {"f": null} becomes {}.
    json value = json::parse(R"({"a": null, "b": [1, null, {"c": null, "d": [null]}], "e": {"f": null}})");
    imp::strip_nulls(value);
    EXPECT_EQ(value, json::parse(R"({"b": [1, {"d": []}], "e": {}})"));
}

TEST(LayerDocument, ShapesMetadataAndSelector) {
    imp::ImportOptions options;
    options.owner = "ops";
    options.precedence = -3;
    // The nulls must be gone from the document at each level. The first number is 2^64 - 1, above
    // the signed 64-bit range of TOML integers, so it is carried as a float.
    options.selector = json::parse(R"({"matchLabels": {"env": "prod", "gone": null},
        "matchExpressions": [null, {"key": "n", "operator": "In", "values": [18446744073709551615, 5, null]}]})");
    const json doc = imp::layer_document("imported-cpu", "a/cpu.conf", options, cv_core::AgentKind::Telegraf);
    EXPECT_EQ(doc, json::parse(R"({
        "apiVersion": "v1alpha1", "kind": "Layer",
        "metadata": {"name": "imported-cpu", "owner": "ops", "description": "Imported from a/cpu.conf"},
        "spec": {"precedence": -3, "agentKind": "telegraf", "selector": {
            "matchLabels": {"env": "prod"},
            "matchExpressions": [{"key": "n", "operator": "In", "values": [1.8446744073709552e19, 5]}]}}
    })"));
    // Needed beside the comparison above, because JSON numbers of different kinds compare by
    // value: the unsigned integer would equal the expected float as well.
    EXPECT_TRUE(doc["spec"]["selector"]["matchExpressions"][0]["values"][0].is_number_float());

    options.selector = json();  // a null selector is an empty table, as no selector is
    EXPECT_EQ(imp::layer_document("n", "s", options, cv_core::AgentKind::Vector)["spec"]["selector"], json::object());
    options.selector.reset();
    EXPECT_EQ(imp::layer_document("n", "s", options, cv_core::AgentKind::Vector)["spec"]["selector"], json::object());
}

TEST(LayerPath, JoinsPrefixAndName) {
    // Slashes at the end of the prefix are reduced to one and each leading "imported-" is dropped,
    // even a repeated one, while "hiera-" stays. An empty prefix gives a path with a leading
    // slash, which check_paths refuses.
    EXPECT_EQ(imp::layer_path("layers/imported/", "imported-cpu"), "layers/imported/cpu.toml");
    EXPECT_EQ(imp::layer_path("layers//", "imported-imported-x"), "layers/x.toml");
    EXPECT_EQ(imp::layer_path("p", "hiera-a-b"), "p/hiera-a-b.toml");
    EXPECT_EQ(imp::layer_path("", "imported-x"), "/x.toml");
}

TEST(AppendLayer, MovesLaterLayersOffATakenPath) {
    std::vector<imp::ImportedLayer> layers;
    // The suffix goes onto the path that was just found taken, not onto the first one. The third
    // layer finds inputs.toml taken, then inputs-2.toml, and ends at inputs-2-2.toml.
    for (const char* source : {"inputs.conf", "telegraf.d/inputs.conf", "more/inputs.conf"}) {
        imp::append_layer(layers, {source, "layers/imported/inputs.toml", "c", {}, {}});
    }
    // The suffix is put before the first ".toml" in the path. Here that is in a directory name, so
    // the second layer moves to another directory.
    imp::append_layer(layers, {"x", "layers/x.toml.d/inputs.toml", "c", {}, {}});
    imp::append_layer(layers, {"y", "layers/x.toml.d/inputs.toml", "c", {}, {}});
    std::vector<std::string> paths;
    for (const auto& layer : layers) paths.push_back(layer.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"layers/imported/inputs.toml", "layers/imported/inputs-2.toml",
                                               "layers/imported/inputs-2-2.toml", "layers/x.toml.d/inputs.toml",
                                               "layers/x-2.toml.d/inputs.toml"}));
    EXPECT_EQ(layers[1].source, "telegraf.d/inputs.conf");

    // A finding that names its file names the file written; other warnings stay.
    std::vector<imp::ImportedLayer> judged;
    // Only the first text starts with the path and is rewritten when the layer moves. The last one
    // has the path further in, so it must stay.
    const std::vector<std::string> warnings{"layers/imported/in.toml: more than 10000 keys", "inputs.cpu: renamed",
                                            "top-level layers/imported/in.toml: x"};
    for (int i = 0; i < 2; ++i) imp::append_layer(judged, {"in.conf", "layers/imported/in.toml", "c", {}, warnings});
    EXPECT_EQ(judged[0].warnings, warnings);
    EXPECT_EQ(judged[1].warnings,
              (std::vector<std::string>{"layers/imported/in-2.toml: more than 10000 keys", "inputs.cpu: renamed",
                                        "top-level layers/imported/in.toml: x"}));
}

TEST(CheckAndWarn, CanonicalTextOrTheFindingsAsWarnings) {
    imp::ImportOptions options;
    json doc = imp::layer_document("imported-cpu", "cpu.conf", options, cv_core::AgentKind::Telegraf);
    doc["spec"]["instances"]["inputs.cpu"]["options"] = {{"percpu", true}};
    const std::string text = imp::write_layer(doc);
    std::vector<std::string> warnings{"earlier"};
    // The text is already canonical, so it comes back unchanged, and a clean check leaves the
    // warnings of earlier steps alone.
    EXPECT_EQ(imp::check_and_warn("layers/imported/cpu.toml", text, warnings), text);
    EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});

    doc["metadata"]["name"] = "Bad Name";
    const std::string bad = imp::write_layer(doc);
    // A refused text is given back as it was. The finding is added after the warnings already
    // there, with its key path in front.
    EXPECT_EQ(imp::check_and_warn("layers/imported/cpu.toml", bad, warnings), bad);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[1].starts_with("metadata.name: ")) << warnings[1];

    // A finding that names no key names its file.
    std::vector<std::string> path_warnings;
    imp::check_and_warn("/cpu.toml", text, path_warnings);
    EXPECT_EQ(path_warnings, std::vector<std::string>{"/cpu.toml: invalid spec path /cpu.toml"});
    json many = imp::layer_document("imported-cpu", "cpu.conf", options, cv_core::AgentKind::Telegraf);
    // These 10000 instances and the keys of the document around them go over the limit of 10000.
    for (int i = 0; i < 10000; ++i) many["spec"]["instances"]["inputs.cpu." + std::to_string(i)] = json::object();
    std::vector<std::string> limit_warnings;
    // This call passes the document and not its text, and must give what write_layer makes of it.
    EXPECT_EQ(imp::check_and_warn("layers/imported/cpu.toml", many, limit_warnings), imp::write_layer(many));
    EXPECT_EQ(limit_warnings, std::vector<std::string>{"layers/imported/cpu.toml: more than 10000 keys"});
}

TEST(CheckPaths, RefusesPathsOutsideTheCopyAndSharedPaths) {
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    };
    // Each path is judged before repeats are looked for: with "a.toml" given twice and "/c.toml"
    // last, "/c.toml" is the one named. No paths at all is fine, and an empty path is refused,
    // which leaves nothing before the space in its message.
    const Case cases[] = {
        {{"layers/a.toml", "layers/b.toml"}, "no error"},
        {{}, "no error"},
        {{"layers/a.toml", "/inputs.toml"}, "/inputs.toml is not a spec path"},
        {{"../x/inputs.toml"}, "../x/inputs.toml is not a spec path"},
        {{".corvane/inputs.toml"}, ".corvane/inputs.toml is not a spec path"},
        {{""}, " is not a spec path"},
        {{"a.toml", "b.toml", "a.toml", "/c.toml"}, "/c.toml is not a spec path"},
        {{"a.toml", "b.toml", "a.toml"}, "a.toml is written twice by this import"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text([&] { imp::check_paths(c.paths); }), c.expected);
    }
    const std::vector<imp::ImportedLayer> layers{{"s", "a.toml", "", {}, {}}, {"t", "a.toml", "", {}, {}}};
    EXPECT_EQ(error_text([&] { imp::check_layer_paths(layers); }), "a.toml is written twice by this import");
}

// Only a text the working copy would not read back at all is refused: what
// the spec check refuses is written as generated, its findings warnings.
TEST(CheckPaths, LayersAreRefusedWhenTheWorkingCopyWouldNotReadThemBack) {
    const imp::ImportOptions options;
    json doc = imp::layer_document("imported-cpu", "cpu.conf", options, cv_core::AgentKind::Telegraf);
    // The accented letter shows that valid text outside ASCII passes the UTF-8 check.
    doc["spec"]["instances"]["inputs.cpu"]["options"] = {{"name", "caf\u00e9"}};
    const std::string good = imp::write_layer(doc);
    json many = doc;
    for (int i = 0; i < 10000; ++i) many["spec"]["instances"]["inputs.cpu." + std::to_string(i)] = json::object();
    json misnamed = doc;
    misnamed["metadata"]["name"] = "Bad Name";
    misnamed["metadata"]["owner"] = "Bad Owner";
    const std::string cpu = "layers/imported/cpu.toml";
    const std::string mem = "layers/imported/mem.toml";
    // Paths are checked before texts: the third case has a broken text and a shared path, and the
    // path is reported. 0xA0 cannot begin a character, and 0xC3 needs a continuation byte where a
    // quote follows. Even an empty text passes, since it can be read back.
    const struct {
        std::vector<imp::ImportedLayer> layers;
        std::string expected;
    } cases[] = {
        {{{"s", cpu, good, {}, {}}, {"t", mem, good, {}, {}}}, "no error"},
        {{{"s", cpu, good, {}, {}}, {"t", mem, "x = \"\xA0\"\n", {}, {}}},
         mem + ": stream did not contain valid UTF-8"},
        {{{"s", cpu, "x = \"\xC3\"\n", {}, {}}, {"t", cpu, good, {}, {}}}, cpu + " is written twice by this import"},
        // Refused by the spec check, its limits included: written all the same.
        {{{"s", cpu, good, {}, {}}, {"t", mem, imp::write_layer(many), {}, {}}}, "no error"},
        {{{"s", cpu, "", {}, {}}}, "no error"},
        {{{"s", cpu, imp::write_layer(misnamed), {}, {}}}, "no error"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text([&] { imp::check_layers(c.layers); }), c.expected);
}

TEST(Report, LinesAndJsonOfEveryLayer) {
    const std::vector<imp::ImportedLayer> layers{
        {"telegraf.conf", "layers/imported/telegraf.toml", "text", {"inputs.cpu", "inputs.mem", "outputs.file"}, {}},
        {"telegraf.d/x.conf", "layers/imported/x.toml", "text", {"inputs.cpu"}, {"w1", "w2"}},
    };
    // The number in brackets counts the instances of the layer, and its warnings follow indented
    // below its own line.
    EXPECT_EQ(imp::report_lines(layers),
              (std::vector<std::string>{"telegraf.conf → layers/imported/telegraf.toml (3 instance(s))",
                                        "telegraf.d/x.conf → layers/imported/x.toml (1 instance(s))",
                                        "  warning: w1", "  warning: w2"}));
    // The text of a layer is left out of the JSON, and an empty warnings list is still written as
    // [].
    EXPECT_EQ(imp::layers_json(layers), json::parse(R"([
        {"source": "telegraf.conf", "path": "layers/imported/telegraf.toml",
         "instances": ["inputs.cpu", "inputs.mem", "outputs.file"], "warnings": []},
        {"source": "telegraf.d/x.conf", "path": "layers/imported/x.toml", "instances": ["inputs.cpu"],
         "warnings": ["w1", "w2"]}])"));
    EXPECT_TRUE(imp::report_lines({}).empty());
    // No layers must give an empty array and not null, so a reader can loop over it without a
    // special case.
    EXPECT_EQ(imp::layers_json({}), json::array());
}

}  // namespace
