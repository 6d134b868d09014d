// Damaged copies of the corpus pipelines, from fixed seeds: whatever the
// bytes, parsing gives a tree or an error (never a crash or a hang), every
// tree converts to JSON, and a comment line in front moves an error down
// exactly one line. Best run under the sanitizers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "corpus.hpp"
#include "cv-lscl/parse.hpp"
#include "cv-lscl/values.hpp"
#include "mutate.hpp"

namespace {

using cv_lscl::LsclConfig;
using cv_lscl::LsclError;
using cv_lscl::LsclPlugin;
using cv_lscl::testing::PluginPlace;

constexpr int mutations_per_file = 250;

void check_error(const std::string& text, const LsclError& error) {
    EXPECT_FALSE(error.message.empty());
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_GE(error.line, 1u);
    EXPECT_LE(error.line, lines);
    EXPECT_GE(error.column, 1u);
    EXPECT_LE(error.column, text.size() + 1);
}

// Each attribute name is one member, repeated names merged into it.
void check_tree(const LsclConfig& config, bool escapes) {
    cv_lscl::testing::for_each_plugin(config, [&](const LsclPlugin& plugin, const PluginPlace&) {
        const nlohmann::json options = cv_lscl::lscl::attributes_to_json(plugin.attributes, escapes, true);
        std::set<std::string> names;
        for (const auto& attribute : plugin.attributes) names.insert(attribute.name);
        ASSERT_TRUE(options.is_object());
        EXPECT_EQ(options.size(), names.size());
        for (const std::string& name : names) EXPECT_TRUE(options.contains(name)) << name;
    });
}

TEST(LsclFuzz, DamagedPipelinesGiveATreeOrAnError) {
    const auto files = cv_lscl::testing::corpus_files();
    ASSERT_FALSE(files.empty());
    int trees = 0;
    int errors = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::string original = cv_lscl::testing::read_file(files[f]);
        cv_lscl::testing::Mutator mutate(static_cast<std::uint32_t>(1000 + f));
        for (int i = 0; i < mutations_per_file; ++i) {
            const std::string text = mutate(original);
            const bool escapes = i % 2 == 1;
            SCOPED_TRACE(files[f].filename().string() + " #" + std::to_string(i));
            auto result = cv_lscl::lscl::parse(text, escapes);
            auto moved = cv_lscl::lscl::parse("# moved down\n" + text, escapes);
            ASSERT_EQ(result.index(), moved.index());
            if (const auto* error = std::get_if<LsclError>(&result)) {
                ++errors;
                check_error(text, *error);
                const auto& shifted = std::get<LsclError>(moved);
                EXPECT_EQ(shifted.message, error->message);
                EXPECT_EQ(shifted.line, error->line + 1);
                EXPECT_EQ(shifted.column, error->column);
            } else {
                ++trees;
                check_tree(std::get<LsclConfig>(result), escapes);
            }
        }
    }
    // Both outcomes must occur, or the mutations test too little.
    EXPECT_GT(trees, 0);
    EXPECT_GT(errors, 0);
}

}  // namespace
