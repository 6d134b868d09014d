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
#include <optional>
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

// The canonical form of a source the test expects to be accepted; a test
// failure, and nothing, when it is not.
std::optional<Written> accepted_canonical(const std::string& source) {
    try {
        return canonical_of(source);
    } catch (const cv_core::Error& e) {
        ADD_FAILURE() << "not accepted: " << e.full_text();
        return std::nullopt;
    }
}

TEST(CanonicalFixtures, WrittenAgainByteForByte) {
    const auto files = fixture_files();
    ASSERT_GE(files.size(), 10u);
    const bool update = std::getenv("CV_UPDATE_GOLDEN") != nullptr;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string source = read_file(file);
        const std::optional<Written> accepted = accepted_canonical(source);
        if (!accepted) continue;
        const Written& first = *accepted;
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

// The check places the comments it finds in the source through an index
// that views the text; a caller that hands in comments as key-path maps
// goes through the same index built from the maps. Both must write what
// the maps say, wherever comments and keys sit.
TEST(CanonicalComments, SourceIndexWritesAsTheCommentMaps) {
    const std::string long_key(130, 'k');     // its length takes two bytes in an encoded path
    const std::string longer_key(20000, 'q');  // and three
    const std::string long_instance = "inputs.exec." + std::string(300, 'x');
    const std::string head = "apiVersion = \"v1alpha1\"\nkind = \"Route\"\n[metadata]\nname = \"r\"\nowner = \"t\"\n";
    struct Case {
        std::string source;
        std::vector<std::string> kept;  // parts of the canonical text
    };
    const std::vector<Case> cases = {
        // comments in odd places: above and after everything, between
        // headers, inside arrays and inline tables, after headers
        {"# top\n" + head + "# above spec\n[spec]  # after a header\nagentKind = \"vector\"  # kind\n"
            "# above output\n[spec.output]\n# a\na = [1, # inside\n  2]  # after a\nb = { c = 1 }  # after b\n"
            "# the end\n#\n",
         {"# top\napiVersion", "agentKind = \"vector\"  # kind\n", "# above output\n[spec.output]\n# a\na = [1, 2]  # after a\n",
          "b = { c = 1 }  # after b\n\n# the end\n#\n"}},
        // CRLF line ends, tabs and a no-break space before the line end
        {"# top\r\n" + std::string("apiVersion = \"v1alpha1\"\r\nkind = \"Route\"\r\n[metadata]\r\nname = \"r\"\r\n") +
            "owner = \"t\"\t# who \r\n[spec]\r\nagentKind = \"vector\"\r\n[spec.output]\r\n\t# x \xC2\xA0\r\nx = 1\r\n",
         {"# top\napiVersion", "owner = \"t\"  # who\n", "[spec.output]\n# x\nx = 1\n"}},
        // keys that need quotes, an empty key, unicode keys, a key that is a
        // dotted key's prefix, and keys long enough for longer length bytes
        {head + "[spec]\nagentKind = \"vector\"\n[spec.output]\n# quoted\n\"a b\" = 1  # ab\n# empty\n\"\" = 2\n"
            "# unicode\n\"\xC3\xA9t\xC3\xA9\" = 3 # e\n# escaped\n\"\\u0001\\\"x\" = 4\n# a.b\n\"a.b\" = 5\n"
            "# a then b\na.b = 6\n# long\n" + long_key + " = 7  # long\n# longer\n" + longer_key + " = 8\n",
         {"# empty\n\"\" = 2\n", "# escaped\n\"\\u0001\\\"x\" = 4\n", "# quoted\n\"a b\" = 1  # ab\n", "# a.b\n\"a.b\" = 5\n",
          "# long\n" + long_key + " = 7  # long\n", "# longer\n" + longer_key + " = 8\n", "# unicode\n\"\xC3\xA9t\xC3\xA9\" = 3  # e\n"}},
        // nested tables, arrays of tables and empty tables, some under
        // headers, some written inline, some needing no header of their own
        {head + "[spec]\nagentKind = \"vector\"\n# out\n[spec.output]\n# t\n[spec.output.t]\n# empty\n[spec.output.t.e]\n"
            "# deep\n[spec.output.t.d.e.f]\ng = 1  # g\n# first s\n[[spec.output.s]]\nn = 1  # n0\n# second s\n"
            "[[spec.output.s]]\n# n\nn = 2\n# its sub-table\n[spec.output.s.sub]\nm = 1\n# its array\n[[spec.output.s.arr]]\no = 1\n"
            "# second arr\n[[spec.output.s.arr]]\no = 2  # o\n",
         {"# out\n# first s\n[[spec.output.s]]\nn = 1  # n0\n", "# second s\n[[spec.output.s]]\n# n\nn = 2\n# its sub-table\nsub = { m = 1 }\n",
          "# second arr\n[[spec.output.s.arr]]\no = 2  # o\n", "# t\n[spec.output.t]\n# empty\ne = {}\n", "[spec.output.t.d.e]\n# deep\nf = { g = 1 }\n"}},
        // a layer whose instances go under headers without a table of their own
        {"apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n[metadata]\nname = \"l\"\nowner = \"t\"\n# spec\n[spec]\n"
            "precedence = 1\nselector = {}\nagentKind = \"telegraf\"\n# instance\n[spec.instances.\"inputs.cpu\"]\n# options\n[spec.instances.\"inputs.cpu\".options]\n"
            "percpu = true  # per cpu\n# last\n",
         {"# spec\n[spec]\n", "# instance\n# options\n[spec.instances.\"inputs.cpu\".options]\npercpu = true  # per cpu\n\n# last\n"}},
        // a table path long enough to be kept once for all the comments
        // below it, with comments on the header, its keys and a sub-table
        {"apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n[metadata]\nname = \"l\"\nowner = \"t\"\n[spec]\n"
            "precedence = 1\nselector = {}\nagentKind = \"telegraf\"\n# instance\n[spec.instances.\"" + long_instance +
            "\"]\n# notes\nnotes = 'n'  # tn\n# options\n[spec.instances.\"" + long_instance +
            "\".options]\n# a\na = 1  # ta\n# b\nb = 2\n# c.d\nc.d = 3  # tcd\n# z\nz = [1]\n",
         {"# instance\n", "# notes\nnotes = \"n\"  # tn\n", "# a\na = 1  # ta\n", "# b\nb = 2\n", "# z\n"}},
    };
    for (const Case& source_case : cases) {
        const std::string& source = source_case.source;
        SCOPED_TRACE(source.substr(0, 400));
        const std::optional<Written> accepted = accepted_canonical(source);
        if (!accepted) continue;
        const Written& first = *accepted;
        const auto kind = cv_spec::objects::parse_document(first.document).kind;
        const canonical::Comments maps = canonical::read_comments(source);
        EXPECT_FALSE(maps.empty());
        EXPECT_EQ(first.text, canonical::write_document(first.document, kind, maps));
        EXPECT_EQ(canonical_of(first.text).text, first.text);
        // Neither way may lose what both should keep.
        for (const std::string& kept : source_case.kept) EXPECT_NE(first.text.find(kept), std::string::npos) << kept;
    }
}

// A long table path is kept in the index once, not once per comment below
// it: a text of a long header and many commented keys would otherwise hold
// the header's keys thousands of times over.
TEST(CanonicalComments, LongTablePathKeptOnce) {
    std::string source = "[\"" + std::string(100000, 'h') + "\"]\n";
    for (int i = 0; i < 2000; ++i) source += "# " + std::to_string(i) + "\nk" + std::to_string(i) + " = 1  # t\n";
    const cv_spec::toml_comments::CommentIndex index = cv_spec::toml_comments::scan_index(source);
    ASSERT_EQ(index.entries.size(), 4000u);
    EXPECT_LT(index.keys.size(), source.size());
    std::string path;
    cv_spec::toml_comments::append_segment(path, std::string(100000, 'h'));
    cv_spec::toml_comments::append_segment(path, "k1999");
    const auto [begin, end] = index.find(path);
    ASSERT_EQ(end - begin, 2u);
    EXPECT_EQ(index.lines[index.entries[begin].first], "# 1999");
    EXPECT_TRUE(index.entries[begin + 1].trailing);
}

}  // namespace
