/*
 * Checks the import of files and directories from disk, and the report of inputs that a local
 * directory runs as well. The fixture writes configurations into a temporary directory,
 * telegraf::import turns them into a list of layers, and summary reduces that list to lines that
 * fix which files were taken, in what order and under which paths. The report tests then hand two
 * such lists to report_side_by_side, which adds warnings to the first. Bad input is expected to
 * throw cv_core::Error for the import as a whole.
 */
#include "cv-telegraf/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cv-core/error.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace telegraf = cv_telegraf::telegraf;
using telegraf::ImportedLayer;
using Texts = std::vector<std::string>;

class TelegrafFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, std::string_view content) { return scratch_.write(name, content); }

    // Imports with default options and returns the error's full text, or a marker that makes the
    // comparison fail readably when nothing was thrown.
    std::string error_text(const fs::path& path) {
        try {
            telegraf::import(path, {});
        } catch (const cv_core::Error& e) {
            return e.full_text();
        }
        return "no error";
    }

    // Must stay declared before dir_, which is initialised from it; members are initialised in
    // declaration order.
    cv_test::TempDir scratch_;
    const fs::path dir_ = scratch_.path();
};

// "source → path [instances]" of every layer, in order.
Texts summary(const std::vector<ImportedLayer>& layers) {
    Texts out;
    // Warnings are left out of the line, so tests that care about them compare them separately.
    for (const ImportedLayer& layer : layers) {
        std::string line = layer.source + " → " + layer.path;
        for (const std::string& key : layer.instances) line += " " + key;
        out.push_back(line);
    }
    return out;
}

// A file named directly is taken even as .CONF, which a directory scan passes over. Its source is
// the bare file name, and only the last extension is removed: Outputs.Influx.conf keeps its inner
// dot and becomes outputs.influx.
TEST_F(TelegrafFiles, SingleFileIsImportedWhateverItsExtension) {
    write("etc/telegraf/telegraf.conf", "[[inputs.cpu]]\n");
    write("etc/Agent.CONF", "[agent]\n");
    write("etc/Outputs.Influx.conf", "[[outputs.influxdb]]\n");
    const auto layers = telegraf::import(dir_ / "etc/telegraf/telegraf.conf", {});
    EXPECT_EQ(summary(layers), Texts{"telegraf.conf → layers/imported/telegraf.toml inputs.cpu"});
    EXPECT_NE(layers[0].content.find("name = \"imported-telegraf\""), std::string::npos);
    EXPECT_EQ(summary(telegraf::import(dir_ / "etc/Agent.CONF", {})),
              Texts{"Agent.CONF → layers/imported/agent.toml settings.agent"});
    const auto influx = telegraf::import(dir_ / "etc/Outputs.Influx.conf", {});
    EXPECT_EQ(summary(influx), Texts{"Outputs.Influx.conf → layers/imported/outputs.influx.toml outputs.influxdb"});
    EXPECT_NE(influx[0].content.find("name = \"imported-outputs.influx\""), std::string::npos);
}

// Only *.conf files directly in the directory and directly in telegraf.d are expected, matched
// with case. Deeper folders, other folders, .CONF, .conf.bak and a bare .conf stay out. The result
// is sorted by source across both places, and a stem already used gets -2, so
// telegraf.d/inputs.conf becomes inputs-2.toml.
TEST_F(TelegrafFiles, DirectoryTakesConfFilesAndTelegrafD) {
    write("telegraf.conf", "[agent]\n");
    write("telegraf.d/telegraf.conf", "[[inputs.mem]]\n");
    write("inputs.conf", "[[inputs.cpu]]\n[[inputs.cpu]]\n");
    write("telegraf.d/inputs.conf", "[[inputs.disk]]\n");
    write("telegraf.d/more/inputs.conf", "[[inputs.net]]\n");
    write("other/x.conf", "[[inputs.net]]\n");
    write("Agent.CONF", "[[inputs.net]]\n");
    // This text is not valid TOML, so taking the file by mistake would end the import with an
    // error.
    write("notes.txt", "not toml");
    write(".conf", "not toml");
    write("telegraf.d/old.conf.bak", "[[inputs.net]]\n");
    // On Linux the backslash is an ordinary character, so this is one file in the top directory.
    // Its source is expected with a slash, and the layer is named after the part behind it.
    write("win\\net.conf", "[[inputs.net]]\n");
    // A link to a file is followed but imported under its own name, so the same plugins appear
    // twice.
    fs::create_symlink(dir_ / "inputs.conf", dir_ / "linked.conf");
    EXPECT_EQ(summary(telegraf::import(dir_, {})),
              (Texts{"inputs.conf → layers/imported/inputs.toml inputs.cpu inputs.cpu.2",
                     "linked.conf → layers/imported/linked.toml inputs.cpu inputs.cpu.2",
                     "telegraf.conf → layers/imported/telegraf.toml settings.agent",
                     "telegraf.d/inputs.conf → layers/imported/inputs-2.toml inputs.disk",
                     "telegraf.d/telegraf.conf → layers/imported/telegraf-2.toml inputs.mem",
                     "win/net.conf → layers/imported/net.toml inputs.net"}));
}

TEST_F(TelegrafFiles, TwentyPluginFilesWithEnvironmentReferences) {
    write("telegraf.conf", "[agent]\ninterval = \"${INTERVAL}\"\n[global_tags]\ndc = \"$DC\"\n");
    Texts expected{"telegraf.conf → layers/imported/telegraf.toml settings.agent"};
    for (int i = 0; i < 20; ++i) {
        // The zero padding makes name order equal number order; unpadded, 10 would sort before 2
        // and the expected list would not match.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        write("telegraf.d/Plugin " + n + ".conf",
              "[[inputs.http]]\nurls = [\"http://${HOST_" + n + "}/metrics\"]\n"
              "password = \"@{vault:http_" + n + "}\"\n[[outputs.file]]\nfiles = [\"$OUT\"]\n");
        expected.push_back("telegraf.d/Plugin " + n + ".conf → layers/imported/plugin-" + n +
                           ".toml inputs.http outputs.file");
    }
    const auto layers = telegraf::import(dir_, {});
    EXPECT_EQ(summary(layers), expected);
    // Index 0 is telegraf.conf, which sorts before telegraf.d, so index 7 holds Plugin 06.
    EXPECT_NE(layers[7].content.find("urls = [\"http://${HOST_06}/metrics\"]"), std::string::npos);
    EXPECT_NE(layers[7].content.find("password = \"@{vault:http_06}\""), std::string::npos);
    EXPECT_NE(layers[0].content.find("interval = \"${INTERVAL}\""), std::string::npos);
    for (const ImportedLayer& layer : layers) EXPECT_EQ(layer.warnings, Texts{}) << layer.source;
}

// A taken name gets -2 appended until it is free, without counting up: cpu is taken, cpu-2 is
// taken, so the third becomes cpu-2-2. CPU.conf sorts first by byte order and keeps the plain
// name. The test needs a file system that tells the two spellings apart.
TEST_F(TelegrafFiles, ThirdLayerOfOneStemGoesFurther) {
    write("cpu.conf", "[[inputs.cpu]]\n");
    write("CPU.conf", "[[inputs.cpu]]\n");
    write("telegraf.d/cpu.conf", "[[inputs.cpu]]\n");
    EXPECT_EQ(summary(telegraf::import(dir_, {})),
              (Texts{"CPU.conf → layers/imported/cpu.toml inputs.cpu", "cpu.conf → layers/imported/cpu-2.toml inputs.cpu",
                     "telegraf.d/cpu.conf → layers/imported/cpu-2-2.toml inputs.cpu"}));
}

TEST_F(TelegrafFiles, BadInputEndsTheImportNamingTheFile) {
    const std::string base = dir_.string();
    write("empty/notes.txt", "");
    // A missing directory reads the same as one without matching files.
    EXPECT_EQ(error_text(dir_ / "missing"), "no *.conf files in " + base + "/missing");
    EXPECT_EQ(error_text(dir_ / "empty"), "no *.conf files in " + base + "/empty");

    write("broken/a.conf", "[[inputs.cpu]]\n");
    // One bad file ends the import although a.conf is good. Conversion errors name the file
    // relative to the imported directory, while reading errors give the full path.
    write("broken/telegraf.d/b.conf", "[inputs.cpu]\nx = 1\n[inputs.cpu]\n");
    EXPECT_EQ(error_text(dir_ / "broken"),
              "telegraf.d/b.conf: not valid TOML: invalid table header: cannot redefine existing table "
              "'inputs.cpu' at line 3, column 1");

    // The escape ends at FC because n is not a hexadecimal digit. That lone byte cannot occur in
    // UTF-8.
    write("latin1/a.conf", "[global_tags]\ndc = \"M\xFCnchen\"\n");
    EXPECT_EQ(error_text(dir_ / "latin1"), "reading " + base + "/latin1/a.conf: not valid UTF-8");

    // One byte over the limit. The content is a single TOML comment, so only its size can cause
    // this refusal.
    write("huge/a.conf", std::string(cv_spec::importing::max_input_bytes + 1, '#'));
    EXPECT_EQ(error_text(dir_ / "huge"), "reading " + base + "/huge/a.conf: larger than 16 MiB");

    // The header has 301 parts, well over the limit of 128 that the message names.
    std::string deep = "[inputs";
    for (int i = 0; i < 300; ++i) deep += ".x";
    write("deep/a.conf", deep + "]\n");
    EXPECT_EQ(error_text(dir_ / "deep"), "a.conf: not valid TOML: nesting deeper than 128");

    write("nothing/a.conf", "# all commented out\n");
    EXPECT_EQ(error_text(dir_ / "nothing"), "a.conf: no plugins, [agent] or [global_tags]");
}

ImportedLayer layer_of(std::string source, Texts instances) {
    // The braces evaluate left to right, so the size is read before instances is moved from;
    // reordering these arguments could change the path.
    return ImportedLayer{std::move(source), "p/" + std::to_string(instances.size()) + ".toml", "", std::move(instances), {}};
}

TEST(SideBySide, WarnsOfInputsTheHostsAlsoRun) {
    std::vector<ImportedLayer> layers{
        layer_of("a.conf", {"inputs.cpu", "inputs.cpu.web-2", "inputs.disk", "outputs.file", "settings.agent"}),
        layer_of("b.conf", {"inputs.mem"}),
    };
    // A warning that is already there must stay in front of the added ones.
    layers[0].warnings = {"earlier"};
    const std::vector<ImportedLayer> local{
        layer_of("base.conf", {"inputs.cpu.2", "outputs.file"}),
        layer_of("hosts.conf", {"inputs.cpu.web", "inputs.diskio", "settings.agent"}),
    };
    // The result counts the warnings added. Keys match on kind and plugin name, without alias or
    // number: inputs.cpu and inputs.cpu.web-2 both meet inputs.cpu.2 and inputs.cpu.web, which
    // gives 2. The match is on the whole name, so inputs.disk does not meet inputs.diskio, and
    // shared outputs or settings are not reported.
    EXPECT_EQ(telegraf::report_side_by_side(layers, local), 2u);
    EXPECT_EQ(layers[0].warnings,
              (Texts{"earlier",
                     "inputs.cpu: inputs.cpu is also in the local directory (base.conf, hosts.conf); side by side, "
                     "Telegraf runs both",
                     "inputs.cpu.web-2: inputs.cpu is also in the local directory (base.conf, hosts.conf); side by "
                     "side, Telegraf runs both"}));
    EXPECT_EQ(layers[1].warnings, Texts{});
    EXPECT_EQ(telegraf::report_side_by_side(layers, {}), 0u);
}

TEST_F(TelegrafFiles, LocalDirectoryImportedTheSameWay) {
    write("etc/inputs.conf", "[[inputs.cpu]]\n[[inputs.cpu]]\n");
    write("etc/telegraf.d/inputs.conf", "[[inputs.mem]]\n");
    write("local/hosts.conf", "[[inputs.mem]]\n");
    // Not const, because report_side_by_side writes its warnings into these layers.
    auto layers = telegraf::import(dir_ / "etc", {});
    const auto local = telegraf::import(dir_ / "local", {});
    telegraf::report_side_by_side(layers, local);
    EXPECT_EQ(layers[0].warnings, Texts{});
    // Index 1 is telegraf.d/inputs.conf, renamed because the first file took the stem. The renamed
    // path plays no part in the match, which rests on the shared inputs.mem.
    EXPECT_EQ(layers[1].path, "layers/imported/inputs-2.toml");
    EXPECT_EQ(layers[1].warnings,
              Texts{"inputs.mem: inputs.mem is also in the local directory (hosts.conf); side by side, Telegraf runs both"});
}

}  // namespace
