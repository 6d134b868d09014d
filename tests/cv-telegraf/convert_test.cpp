/*
 * Checks how one Telegraf configuration text becomes a layer: its instance keys, path, stored text
 * and warnings, and the errors that stop it. Text goes through convert_config, directly or by way
 * of the convert helper, and the returned ImportedLayer is compared field by field, its content
 * against short excerpts or golden files. Input that converts only in part is expected to leave
 * warnings in the layer, while text that is not TOML, or holds nothing to import, is expected to
 * throw cv_core::Error.
 */
#include "cv-telegraf/convert.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cv-core/error.hpp"
#include "cv-spec/file.hpp"

namespace {

namespace fs = std::filesystem;
using cv_telegraf::telegraf::convert_config;
using cv_telegraf::telegraf::ImportedLayer;
using cv_telegraf::telegraf::ImportOptions;
using cv_telegraf::telegraf::normalize_name;
using Texts = std::vector<std::string>;

const fs::path data = fs::path(CV_TEST_DATA) / "cv-telegraf" / "data";

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// text difference in expect_golden and not as an error here.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Compares with a golden file; CV_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& text, const fs::path& golden) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it back. Only the presence of the variable counts, so a
    // value of 0 rewrites too.
    if (std::getenv("CV_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, read_text(golden)) << golden;
}

// The fixed source t.conf is what error texts begin with, and the name imported-t gives the file
// name t.toml.
ImportedLayer convert(std::string_view text, const ImportOptions& options = {}) {
    return convert_config("t.conf", "imported-t", text, options);
}

// Returns a marker instead of failing when nothing is thrown, so the caller's comparison prints
// which input was wrongly accepted. Exceptions of other types pass through and fail the test.
std::string error_text(std::string_view text) {
    try {
        convert(text);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "no error";
}

// The second argument lists characters that survive besides letters and digits. Others become a
// dash, and dashes at the ends are trimmed: "--A__b--" with "_" kept gives "a__b", while "a_b.c"
// with nothing kept gives "a-b-c".
TEST(NormalizeName, KeepsTheExtraCharacters) {
    EXPECT_EQ(normalize_name("Web Servers", {}), "web-servers");
    EXPECT_EQ(normalize_name("--A__b--", {"_"}), "a__b");
    EXPECT_EQ(normalize_name("My.Conf", {"."}), "my.conf");
    EXPECT_EQ(normalize_name("a_b.c", {"_", "."}), "a_b.c");
    EXPECT_EQ(normalize_name("a_b.c", {}), "a-b-c");
}

TEST(ConvertConfig, SampleConfigurationBecomesACanonicalLayer) {
    const ImportedLayer layer =
        convert_config("telegraf.conf", "imported-telegraf", read_text(data / "sample" / "telegraf.conf"), {});
    EXPECT_EQ(layer.source, "telegraf.conf");
    EXPECT_EQ(layer.path, "layers/imported/telegraf.toml");
    // Instances are expected in sorted key order, whatever their order in the source. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(layer.instances, (Texts{"inputs.cpu", "inputs.disk", "inputs.diskio", "inputs.kernel", "inputs.mem",
                                      "inputs.processes", "inputs.swap", "inputs.system", "outputs.influxdb",
                                      "settings.agent"}));
    EXPECT_EQ(layer.warnings, Texts{});
    expect_golden(layer.content, data / "sample" / "telegraf.toml");
    // Accepted text is stored canonical: checking it again changes nothing.
    EXPECT_EQ(cv_spec::file::check_canonical(layer.path, layer.content).value, layer.content);
}

TEST(ConvertConfig, SnmpSubTablesAndReferencesStayAsWritten) {
    // The importing machine's environment never enters a layer.
    ::setenv("SWITCH_HOST", "10.0.0.1", 1);
    ::setenv("SNMP_COMMUNITY", "secret", 1);
    const ImportedLayer layer = convert_config("snmp.conf", "imported-snmp", read_text(data / "snmp.conf"), {});
    EXPECT_EQ(layer.instances, (Texts{"inputs.snmp.core-switch", "outputs.file"}));
    EXPECT_EQ(layer.warnings, Texts{});
    expect_golden(layer.content, data / "snmp.toml");
    // The golden comparison could be rewritten along with a wrong result; these two searches still
    // fail if a variable's value replaces its reference.
    EXPECT_EQ(layer.content.find("10.0.0.1"), std::string::npos);
    EXPECT_EQ(layer.content.find("secret"), std::string::npos);
}

TEST(ConvertConfig, InstanceKeysAndWarnings) {
    struct Case {
        std::string text;
        Texts instances, warnings;
    };
    // Repeated plugins without alias are numbered from 2 with a dot, repeated aliases with a dash:
    // Web, Web, web gives web, web-2, web-3, since aliases are compared after normalising, and
    // each rename is warned of with the alias as written. For "!!!" the normalised alias is empty,
    // so the second one is the bare suffix, "inputs.cpu.-2". An alias that is not a string is
    // ignored. Warnings follow the byte order of the keys, table by table, which puts inputs.Cpu
    // before inputs.cpu and top-level interval after both.
    const Case cases[] = {
        {"[agent]\n", {"settings.agent"}, {}},
        {"[[inputs.cpu]]\n[[inputs.cpu]]\n[[inputs.cpu]]\n", {"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3"}, {}},
        {"[[inputs.cpu]]\nalias = \"Web\"\n[[inputs.cpu]]\nalias = \"Web\"\n[[inputs.cpu]]\nalias = \"web\"\n",
         {"inputs.cpu.web", "inputs.cpu.web-2", "inputs.cpu.web-3"},
         {"inputs.cpu.web-2: alias Web was taken; renamed", "inputs.cpu.web-3: alias web was taken; renamed"}},
        // An alias that normalises to nothing keys the plugin by its name.
        {"[[inputs.cpu]]\nalias = \"!!!\"\n[[inputs.cpu]]\nalias = \"!!!\"\n", {"inputs.cpu", "inputs.cpu.-2"}, {}},
        // A plugin without alias counts on past an alias that took its key.
        {"[[inputs.cpu]]\nalias = \"2\"\n[[inputs.cpu]]\n[[inputs.cpu]]\n",
         {"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3"}, {}},
        {"[[inputs.cpu]]\n[[inputs.cpu]]\n[[inputs.cpu]]\nalias = \"3\"\n[[inputs.cpu]]\n",
         {"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3", "inputs.cpu.4"}, {}},
        {"[[inputs.cpu]]\nalias = 7\n", {"inputs.cpu"}, {}},
        {"[[inputs.cpu]]\nalias = \"Front_End.1\"\n", {"inputs.cpu.front_end-1"}, {}},
        {"[inputs.mem]\n[[outputs.file]]\n[processors.rename]\n[aggregators.minmax]\n[secretstores.os]\n",
         {"aggregators.minmax", "inputs.mem", "outputs.file", "processors.rename", "secretstores.os"}, {}},
        // Elements of a plugin array that are not tables are dropped silently.
        {"[[inputs.mem]]\n[inputs]\nnet = [1, {a = 1}]\nnone = []\n", {"inputs.mem", "inputs.net"}, {}},
        {"interval = \"10s\"\nagent = 1\n[inputs]\ncpu = 5\nCpu = {}\n\"dot.ted\" = {}\n[[inputs.mem]]\n"
         "[[outputs.file]]\n[web]\n",
         {"inputs.mem", "outputs.file"},
         {"top-level agent is not imported", "inputs.Cpu: plugin name not supported; skipped",
          "inputs.cpu is not a table; skipped", "inputs.dot.ted: plugin name not supported; skipped",
          "top-level interval is not imported", "top-level web is not imported"}},
        {"outputs = 3\n[global_tags]\na = \"b\"\n", {}, {"top-level outputs is not imported"}},
    };
    for (const Case& c : cases) {
        // An Error thrown here would leave the loop and fail the test, so each text must hold at
        // least one plugin, [agent] or a tag. The last case passes on its tag alone, with no
        // instances.
        const ImportedLayer layer = convert(c.text);
        EXPECT_EQ(layer.instances, c.instances) << c.text;
        EXPECT_EQ(layer.warnings, c.warnings) << c.text;
    }
}

// The alias lives on in the instance key, so it is taken out of the options, also when it is a
// number and gave no key. Agent options stay, even an empty hostname, and come out sorted by name.
TEST(ConvertConfig, OptionsAliasRemovedAndAgentKeptWhole) {
    const ImportedLayer layer = convert(
        "[agent]\ninterval = \"10s\"\nhostname = \"\"\n[[inputs.cpu]]\nalias = \"web\"\npercpu = true\n"
        "[[inputs.cpu]]\nalias = 3\n");
    EXPECT_EQ(layer.content.find("alias"), std::string::npos) << layer.content;
    EXPECT_NE(layer.content.find("[spec.instances.\"inputs.cpu.web\".options]\npercpu = true\n"), std::string::npos)
        << layer.content;
    EXPECT_NE(layer.content.find("[spec.instances.\"settings.agent\".options]\nhostname = \"\"\ninterval = \"10s\"\n"),
              std::string::npos)
        << layer.content;
}

// Tags that are not strings are written as the text of their TOML value. Strings inside a list
// keep their quotes, which are then escaped: [1, "a"] becomes "[1, \"a\"]". Tags alone are enough
// for a layer, so no error is expected although there are no instances.
TEST(ConvertConfig, GlobalTagsBecomeText) {
    const ImportedLayer layer = convert(
        "[global_tags]\ndc = \"x\"\nrack = 5\non = true\nratio = 0.1\nlist = [1, \"a\"]\n"
        "when = 1979-05-27T07:32:00Z\nt = {k = 1}\nuser = \"${USER}\"\n");
    EXPECT_EQ(layer.instances, Texts{});
    EXPECT_EQ(layer.warnings, Texts{});
    EXPECT_NE(layer.content.find("[spec.tags]\n"
                                 "dc = \"x\"\n"
                                 "list = \"[1, \\\"a\\\"]\"\n"
                                 "on = \"true\"\n"
                                 "rack = \"5\"\n"
                                 "ratio = \"0.1\"\n"
                                 "t = \"{ k = 1 }\"\n"
                                 "user = \"${USER}\"\n"
                                 "when = \"1979-05-27T07:32:00Z\"\n"),
              std::string::npos)
        << layer.content;
}

TEST(ConvertConfig, OptionsShapeTheLayer) {
    ImportOptions options;
    options.owner = "web-team";
    options.precedence = 250;
    // The trailing slashes must collapse into one separator, giving layers/web/web.toml.
    options.prefix = "layers/web///";
    // TOML has no null, so the x entry is expected to vanish from the written selector while role
    // stays.
    options.selector = nlohmann::json::parse(R"({"matchLabels": {"role": "web", "x": null}})");
    // Both leading imported- parts are dropped from the file name, but metadata.name keeps the
    // name exactly as passed in.
    const ImportedLayer layer = convert_config("a/Web.conf", "imported-imported-web", "[[inputs.mem]]\n", options);
    EXPECT_EQ(layer.path, "layers/web/web.toml");
    EXPECT_EQ(layer.warnings, Texts{});
    // Compares the whole text, so key order, blank lines and the inline form of a plugin without
    // options are all fixed here.
    EXPECT_EQ(layer.content,
              "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"imported-imported-web\"\n"
              "owner = \"web-team\"\ndescription = \"Imported from a/Web.conf\"\n\n[spec]\nprecedence = 250\n"
              "agentKind = \"telegraf\"\nselector = { matchLabels = { role = \"web\" } }\n\n"
              "[spec.instances]\n\"inputs.mem\" = {}\n");
}

TEST(ConvertConfig, RefusedCheckKeepsTheTextAndWarns) {
    ImportOptions options;
    // An empty prefix leaves only the separator, so the path becomes /t.toml, which the spec check
    // refuses. The refusal arrives as a warning and the converted text is still returned.
    options.prefix = "";
    const ImportedLayer layer = convert("[[inputs.mem]]\n", options);
    EXPECT_EQ(layer.path, "/t.toml");
    EXPECT_EQ(layer.warnings, Texts{"/t.toml: invalid spec path /t.toml"});
    EXPECT_NE(layer.content.find("name = \"imported-t\""), std::string::npos);

    const ImportedLayer bad_name = convert_config("t.conf", "Imported T", "[[inputs.mem]]\n", {});
    // Stops the test unless there is exactly one warning, because the next line indexes the list.
    ASSERT_EQ(bad_name.warnings.size(), 1u);
    EXPECT_TRUE(bad_name.warnings[0].starts_with("metadata.name: ")) << bad_name.warnings[0];
    EXPECT_EQ(bad_name.path, "layers/imported/Imported T.toml");
}

TEST(ConvertConfig, ErrorsNameTheSource) {
    struct Case {
        std::string text, expected;
    };
    // An empty [global_tags] counts as nothing to import, and so does a plugin that would only be
    // skipped. Parser messages are compared word for word, positions included: in the unclosed
    // string the quote is at column 10, "open" fills 11 to 14, and the newline that breaks it is
    // at column 15.
    const Case cases[] = {
        {"", "t.conf: no plugins, [agent] or [global_tags]"},
        {"# only comments\n", "t.conf: no plugins, [agent] or [global_tags]"},
        {"[global_tags]\n", "t.conf: no plugins, [agent] or [global_tags]"},
        {"interval = \"10s\"\n[inputs]\ncpu = 1\n", "t.conf: no plugins, [agent] or [global_tags]"},
        {"[[inputs.cpu]]\npercpu = \"open\n", "t.conf: not valid TOML: invalid string: unescaped control characters "
                                               "other than TAB (U+0009) are explicitly prohibited at line 2, column 15"},
        {"[inputs.cpu]\n[inputs.cpu]\n",
         "t.conf: not valid TOML: invalid table header: cannot redefine existing table 'inputs.cpu' at line 2, column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.text), c.expected) << c.text;
}

}  // namespace
