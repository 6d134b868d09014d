// Real-world pipelines, written after Logstash's documentation, go through
// the parser and the JSON conversion of every plugin's settings. What each
// gives is kept as a golden file under data/pipelines/expected; set
// CV_UPDATE_GOLDEN=1 to write the golden files anew after a deliberate change.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "cv-lscl/parse.hpp"
#include "cv-lscl/values.hpp"

namespace {

namespace fs = std::filesystem;
using cv_lscl::LsclConfig;
using cv_lscl::LsclError;
using cv_lscl::LsclPlugin;
using cv_lscl::testing::corpus_files;
using cv_lscl::testing::PluginPlace;
using cv_lscl::testing::pipelines_dir;
using cv_lscl::testing::read_file;
using nlohmann::json;

// Pipelines that rely on config.support_escapes say so in their name.
bool wants_escapes(const fs::path& file) { return file.filename().string().starts_with("escapes"); }

// Every plugin in walk order with its place and its settings as JSON; the
// text of a refused pipeline as its error.
json converted(const std::string& text, bool escapes) {
    auto result = cv_lscl::lscl::parse(text, escapes);
    if (const auto* error = std::get_if<LsclError>(&result)) return "error: " + error->display();
    json plugins = json::array();
    cv_lscl::testing::for_each_plugin(std::get<LsclConfig>(result), [&](const LsclPlugin& plugin,
                                                                         const PluginPlace& place) {
        json entry = json::object();
        entry["plugin"] = std::string(cv_lscl::section_keyword(place.section)) + "." + plugin.name;
        if (!place.within.empty()) entry["within"] = place.within;
        entry["options"] = cv_lscl::lscl::attributes_to_json(plugin.attributes, escapes, true);
        plugins.push_back(std::move(entry));
    });
    return plugins;
}

TEST(LsclCorpus, EveryPipelineParsesAndConverts) {
    const auto files = corpus_files();
    ASSERT_GE(files.size(), 12u);
    const bool update = std::getenv("CV_UPDATE_GOLDEN") != nullptr;
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, pipelines_dir).generic_string();
        SCOPED_TRACE(relative);
        const json plugins = converted(read_file(file), wants_escapes(file));
        ASSERT_TRUE(plugins.is_array()) << plugins.get<std::string>();
        EXPECT_FALSE(plugins.empty());

        std::string golden_name = relative;
        std::replace(golden_name.begin(), golden_name.end(), '/', '_');
        const fs::path golden = pipelines_dir / "expected" / (fs::path(golden_name).stem().string() + ".json");
        const std::string text = plugins.dump(2) + "\n";
        if (update) {
            std::ofstream(golden, std::ios::binary) << text;
        } else {
            EXPECT_EQ(text, read_file(golden));
        }
    }
}

// The files of a split pipeline are read one by one; put together they
// are still one pipeline with the same plugins.
TEST(LsclCorpus, SplitPipelineReadsTheSameWhole) {
    std::string whole;
    json one_by_one = json::array();
    for (const fs::path& file : corpus_files()) {
        if (file.parent_path().filename() != "split") continue;
        const std::string text = read_file(file);
        whole += text;
        for (json& plugin : converted(text, false)) one_by_one.push_back(std::move(plugin));
    }
    ASSERT_EQ(one_by_one.size(), 9u);
    EXPECT_EQ(converted(whole, false), one_by_one);
}

// Carriage returns end lines and nothing else: the same pipeline with bare
// line feeds gives the same settings.
TEST(LsclCorpus, CrLfLineEndsChangeNoValue) {
    const std::string crlf = read_file(pipelines_dir / "crlf-windows.conf");
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    std::string lf;
    for (char c : crlf) {
        if (c != '\r') lf += c;
    }
    EXPECT_EQ(converted(crlf, false), converted(lf, false));
}

}  // namespace
