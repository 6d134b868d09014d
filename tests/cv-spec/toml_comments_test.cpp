/*
 * Checks the scanner that collects the comments of a TOML text and files them under key paths. A
 * comment on a line of its own leads the next key or header, one after a value trails that key,
 * and those after the last key form the tail. The scanner judges for itself where strings, arrays
 * and headers end, so the tests dwell on texts where that is easy to get wrong. The local scan()
 * first has the TOML reader confirm the text; tests with broken texts call the library's scan
 * directly.
 */
#include "cv-spec/toml_comments.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cv-spec/canonical.hpp"

namespace {

using cv_spec::toml_comments::Comments;
using cv_spec::toml_comments::KeyPath;
using Lines = std::vector<std::string>;

// The scanner only ever sees text the TOML reader has accepted; so must its tests.
Comments scan(std::string_view text) {
    try {
        (void)toml::parse(text);
    } catch (const toml::parse_error& e) {
        // Not fatal: the scan still runs, so a mistyped test text shows this message next to the
        // result it led to.
        ADD_FAILURE() << "not TOML: " << e.description() << " at line " << e.source().begin.line;
    }
    return cv_spec::toml_comments::scan(text);
}

TEST(TomlComments, LeadingTrailingAndTail) {
    Comments c = scan(
        "# top of file\n"
        "\n"
        "#   second block  \n"
        "apiVersion = \"v1alpha1\"   # the version\n"
        "kind = \"Layer\"#tight\n"
        "\n"
        "# before metadata\n"
        "[metadata]  # on the header line: dropped\n"
        "  # indented\n"
        "name = \"web\"\n"
        "#\n"
        "owner = 'platform'\n"
        "# between the last key and the next header\n"
        "[spec]\n"
        "precedence = 100\n"
        "# the end\n"
        "\n"
        "# really the end\n");
    // The blank line does not part the two blocks above apiVersion; both lead it. White space
    // after a comment goes, the spaces behind the # stay, and a lone # is kept as a comment.
    EXPECT_EQ(c.leading, (std::map<KeyPath, Lines>{
                             {{"apiVersion"}, {"# top of file", "#   second block"}},
                             {{"metadata"}, {"# before metadata"}},
                             {{"metadata", "name"}, {"# indented"}},
                             {{"metadata", "owner"}, {"#"}},
                             {{"spec"}, {"# between the last key and the next header"}},
                         }));
    EXPECT_EQ(c.trailing, (std::map<KeyPath, std::string>{{{"apiVersion"}, "# the version"}, {{"kind"}, "#tight"}}));
    // No key or header follows these two, so there is nothing for them to lead, and the key before
    // them does not claim them.
    EXPECT_EQ(c.tail, (Lines{"# the end", "# really the end"}));
}

TEST(TomlComments, DottedKeysSettleOnTheLeaf) {
    Comments c = scan(
        "[spec]\n"
        "# above a dotted key\n"
        "selector.matchLabels.stage = \"prod\"  # after it\n"
        "# quoted segments\n"
        "instances . \"inputs.cpu\" . 'x y' = 1\n");
    // A path is the segments of the header followed by those of the dotted key. Quotes are taken
    // off, and the dot within "inputs.cpu" does not split it, so the second path has four
    // segments.
    EXPECT_EQ(c.leading, (std::map<KeyPath, Lines>{
                             {{"spec", "selector", "matchLabels", "stage"}, {"# above a dotted key"}},
                             {{"spec", "instances", "inputs.cpu", "x y"}, {"# quoted segments"}},
                         }));
    EXPECT_EQ(c.trailing,
              (std::map<KeyPath, std::string>{{{"spec", "selector", "matchLabels", "stage"}, "# after it"}}));
}

TEST(TomlComments, ArraysOfTablesCountTheirElements) {
    Comments c = scan(
        "[spec]\n"
        "[[spec.stages]]\n"
        "name = \"canary\"\n"
        "# second stage\n"
        "[[spec.stages]]  # header comment\n"
        "# its name\n"
        "name = \"all\"\n"
        "# its selector\n"
        "[spec.stages.selector]\n"
        "x = 1\n"
        "[[a]]\n"
        "[[a.b]]\n"
        "[[a]]\n"
        "# the first b of the second a\n"
        "[[a.b]]\n");
    // Elements count from 0, so the second [[spec.stages]] is "1", and [spec.stages.selector]
    // belongs to that latest element. The second [[a]] starts a new count for b, whose first
    // element there is "0" again.
    EXPECT_EQ(c.leading, (std::map<KeyPath, Lines>{
                             {{"spec", "stages", "1"}, {"# second stage"}},
                             {{"spec", "stages", "1", "name"}, {"# its name"}},
                             {{"spec", "stages", "1", "selector"}, {"# its selector"}},
                             {{"a", "1", "b", "0"}, {"# the first b of the second a"}},
                         }));
    // The one comment at the end of a line stands behind a header, and such comments are dropped.
    EXPECT_TRUE(c.trailing.empty());
}

TEST(TomlComments, ValuesThatSpanLinesOrHoldHashes) {
    Comments c = scan(
        "a = \"not # a comment\"  # a comment\n"
        "b = 'also # not'\n"
        "c = \"\"\"\n"
        "# inside a string\n"
        "\\\"\"\" still inside\n"
        "ends here\"\"\"\"\"  # after c\n"
        "d = '''\n"
        "# inside\n"
        "''''' # after d\n"
        "e = [\n"
        "  1, # inside an array\n"
        "  [\"]\", '#'], { x = \"}\" },\n"
        "  # a line inside\n"
        "]  # after e\n"
        "f = { g = [1, 2], h = \"{\" } # after f\n"
        "g = 1979-05-27 07:32:00Z # after g\n"
        "h = -1.5e+3#after h\n"
        "\"quoted \\\"key\\\" \\u00e9\" = true # after the quoted key\n");
    // b is absent because its # is inside the quotes. In c the backslash takes the first of three
    // quotes, and the two left do not close the string; of the five at its end, two are content
    // and three close. d ends the same way. Brackets inside the strings of e do not count towards
    // its nesting. The quoted key is filed with its escapes decoded, the last one as the bytes C3
    // A9.
    EXPECT_EQ(c.trailing, (std::map<KeyPath, std::string>{
                              {{"a"}, "# a comment"},
                              {{"c"}, "# after c"},
                              {{"d"}, "# after d"},
                              {{"e"}, "# after e"},
                              {{"f"}, "# after f"},
                              {{"g"}, "# after g"},
                              {{"h"}, "#after h"},
                              {{"quoted \"key\" \xC3\xA9"}, "# after the quoted key"},
                          }));
    // Nothing inside a value may leak out as a leading comment: neither the # lines in c and d nor
    // the comments within the array e.
    EXPECT_TRUE(c.leading.empty());
    EXPECT_TRUE(c.tail.empty());
}

TEST(TomlComments, LineEndingsAndWhiteSpace) {
    // Carriage returns belong to the line ending; every Unicode white space
    // (the no-break space ending a comment too) is trimmed; a missing last line feed is fine.
    Comments c = scan("\xEF\xBB\xBF# bom first\r\na = 1 # crlf\t\r\n\t # nbsp \xC2\xA0\r\nb = 2\r\n# last");
    // The byte order mark does not hide the # behind it, and the indented comment still counts as
    // a line of its own and leads b.
    EXPECT_EQ(c.leading,
              (std::map<KeyPath, Lines>{{{"a"}, {"# bom first"}}, {{"b"}, {"# nbsp"}}}));
    EXPECT_EQ(c.trailing, (std::map<KeyPath, std::string>{{{"a"}, "# crlf"}}));
    EXPECT_EQ(c.tail, (Lines{"# last"}));
}

TEST(TomlComments, WhatItCannotFollowGivesNothing) {
    // Each text goes wrong at another point: a missing value, an open string, header or array, no
    // key, two pairs on one line, an unknown escape in a key. The result must be empty as a whole,
    // so the sound "# ok" in the first text is given up too.
    for (const char* text : {"a = 1 # ok\nb = ", "# x\na = \"open\n", "# x\n[a\n", "# x\na = [1, 2\n",
                             "# x\n= 1\n", "# x\na = 1 b = 2\n", "# x\n\"\\q\" = 1\n"}) {
        // Calls the library directly, as the local scan() would report each of these texts as a
        // failure.
        EXPECT_TRUE(cv_spec::toml_comments::scan(text).empty()) << text;
    }
    EXPECT_TRUE(scan("").empty());
}

TEST(ReadComments, OnlyForTextTheTomlReaderAccepts) {
    namespace canonical = cv_spec::canonical;
    EXPECT_EQ(canonical::read_comments("# c\na = 1\n").leading, (std::map<KeyPath, Lines>{{{"a"}, {"# c"}}}));
    // The scanner could follow these, but they are not TOML.
    EXPECT_TRUE(canonical::read_comments("# c\na = 1\na = 2\n").empty());
    // A decimal integer in TOML may not start with a zero.
    EXPECT_TRUE(canonical::read_comments("# c\na = 01\n").empty());
    EXPECT_TRUE(canonical::read_comments("# c\n" + std::string(100000, '[')).empty());
}

// Cut and spliced texts, most of them no longer TOML, never lead the scanner
// outside the text (the sanitizer build watches); and a damaged text that the
// TOML reader still accepts keeps its comments.
TEST(TomlComments, DamagedTextsAreSafe) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(CV_TEST_DATA) / "cv-spec" / "data" / "canonical";
    // The fixed seed gives the same numbers on each run. Which file meets which numbers still
    // depends on the order of the directory iterator, which the standard leaves open.
    std::mt19937 random(7);
    const std::string splices[] = {"\"", "'", "'''", "\"\"\"", "[", "]", "[[", "{", "}", "#", "=", "\n", "\\", ".", " "};
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".toml") continue;
        // Binary mode keeps carriage returns, which text mode would strip on Windows.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string original = buffer.str();
        for (int round = 0; round < 200; ++round) {
            std::string text = original;
            // The + 1 makes the end of the text a possible place, so a cut may remove nothing and
            // a splice may be appended.
            std::size_t at = random() % (text.size() + 1);
            // Rounds 0, 3, 6 and so on cut the text, 67 of the 200; the other 133 insert one piece
            // of syntax.
            if (round % 3 == 0) {
                text.resize(at);
            } else {
                text.insert(at, splices[random() % std::size(splices)]);
            }
            bool accepted = true;
            try {
                (void)toml::parse(text);
            } catch (const toml::parse_error&) {
                accepted = false;
            }
            // Runs for refused texts as well, since staying inside the text must not depend on the
            // reader's verdict.
            Comments found = cv_spec::toml_comments::scan(text);
            // Looks for a # in the first column of a line; indented and trailing comments alone do
            // not call for a result.
            if (accepted && (text.starts_with("#") || text.find("\n#") != std::string::npos)) {
                EXPECT_FALSE(found.empty()) << text;
            }
        }
    }
}

}  // namespace
