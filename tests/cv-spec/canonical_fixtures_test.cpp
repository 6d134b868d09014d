// Every accepted spec file has exactly one canonical text: written once and
// read back, it writes again byte for byte. Each fixture's canonical text is
// also kept as a golden file, which shows where its comments went; set
// CV_UPDATE_GOLDEN=1 to write the golden files anew after a deliberate change.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cv-spec/canonical.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/parse.hpp"

namespace {

namespace fs = std::filesystem;
namespace canonical = cv_spec::canonical;

const fs::path fixtures = fs::path(CV_TEST_DATA) / "cv-spec" / "data" / "canonical";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        if (entry.is_regular_file() && entry.path().extension() == ".toml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Written {
    nlohmann::json document;
    std::string text;
};

// What the spec file check does with an accepted text.
Written canonical_of(const std::string& source) {
    auto object = cv_spec::objects::parse_document(cv_spec::parse::parse_toml(source));
    nlohmann::json document = cv_spec::objects::to_json(object);
    std::string text = canonical::canonical_text(document, object.kind, source);
    return {std::move(document), std::move(text)};
}

TEST(CanonicalFixtures, WrittenAgainByteForByte) {
    const auto files = fixture_files();
    ASSERT_GE(files.size(), 10u);
    const bool update = std::getenv("CV_UPDATE_GOLDEN") != nullptr;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string source = read_file(file);
        Written first;
        try {
            first = canonical_of(source);
        } catch (const cv_core::Error& e) {
            ADD_FAILURE() << "not accepted: " << e.full_text();
            continue;
        }
        // The check reads comments straight from text the reader accepted;
        // that must be what reading them on their own finds.
        EXPECT_EQ(cv_spec::toml_comments::scan(source), canonical::read_comments(source));

        Written second = canonical_of(first.text);
        EXPECT_EQ(second.text, first.text);
        EXPECT_EQ(second.document, first.document);

        const fs::path golden = fixtures / "expected" / file.filename();
        if (update) {
            std::ofstream(golden, std::ios::binary) << first.text;
        } else {
            EXPECT_EQ(first.text, read_file(golden));
        }
    }
}

}  // namespace
