/*
 * Holds two YAML readers against each other: where parse_by_libyaml gives a value,
 * parse_by_yaml_cpp must give one with the same JSON text, under three schemas. readers_disagree
 * makes the comparison for hand-picked texts, for seeded random documents with damaged copies, and
 * for the YAML files under the test data directory. Agreement would also hold if the libyaml
 * reader declined everything, so further checks demand that it serves common texts, a minimum of
 * generated ones, and the fixtures yaml-cpp can read.
 */
#include "cv-spec/yaml.hpp"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"

// libyaml reads first, yaml-cpp where libyaml cannot vouch for its reading:
// wherever libyaml gives a value, yaml-cpp's reading must be the same value.
namespace {

using cv_spec::yaml::Schema;
using nlohmann::json;

constexpr Schema readers_schemas[] = {Schema::hiera, Schema::vector, Schema::beats};

// Declining has two forms, an empty optional and a cv_core::Error, and both count as not served.
// An exception of another type passes through and fails the test.
bool libyaml_serves(std::string_view text, Schema schema) {
    try {
        return cv_spec::yaml::parse_by_libyaml(text, schema).has_value();
    } catch (const cv_core::Error&) {
        return false;
    }
}

// The failure, or "" when libyaml gave no value or yaml-cpp read the same.
std::string readers_disagree(std::string_view text, Schema schema) {
    // Texts that libyaml declines end here, so `fast` holds a value when it is dereferenced below.
    if (!libyaml_serves(text, schema)) return "";
    const std::optional<json> fast = cv_spec::yaml::parse_by_libyaml(text, schema);
    try {
        const json slow = cv_spec::yaml::parse_by_yaml_cpp(text, schema);
        // Compares the dumped text because json equality is both too lax and too strict here: it
        // takes 5 and 5.0 as equal, while their dumps differ, and it finds NaN unequal to itself,
        // while both sides dump it as null.
        if (slow.dump() == fast->dump()) return "";
        return "libyaml " + fast->dump() + ", yaml-cpp " + slow.dump();
    } catch (const cv_core::Error& e) {
        // A text that libyaml serves and yaml-cpp refuses is a disagreement as well. The reverse
        // is allowed and has returned already.
        return "libyaml " + fast->dump() + ", yaml-cpp fails: " + e.full_text();
    }
}

void expect_readers_agree(std::string_view text) {
    for (Schema schema : readers_schemas) {
        const std::string failure = readers_disagree(text, schema);
        EXPECT_EQ(failure, "") << "schema " << static_cast<int>(schema) << ", text:\n" << text;
    }
}

// Texts where YAML 1.1 and 1.2, or the two libraries, part ways.
const char* const readers_cases[] = {
    "a: 1\nb: [x, y]\nc: {d: e}\n",
    "v: !!str null\nw: !!null x\nx: !t ~\ny: ! 5\nz: !!int '7'\n",
    "~: 1\nnull: 2\nNull: 3\nNULL: 4\nnUll: 5\n",
    "? a\n? b\n: c\n",
    "{a, b: , : c}\n",
    "[a: b, c]\n",
    "[a:b, {x:y}, http://h:1/p]\n",
    "a: b:c\n",
    "a: |\n  x\n   y\n\n  z\n\n\nb: >\n  x\n   y\n\n  z\n  w\n",
    "a: |+\n  x\n\n\nb: |-\n  y\n\n",
    "a: |2\n    x\n   y\n",
    "- >\n\n  folded\n  text\n\n\n  more\n",
    "a: 'x\n\n  y'\nb: \"p\\\n  q  \\\n  r\"\n",
    "a: x\n\n  y\n\n\n  z\n",
    "a: \"\\_\\N\\L\\P\\/\\e\\0\\x41\\u00e9\\U0001F600\"\n",
    "a: &x 1\nb: &x 2\nc: *x\n",
    "a: &x [1, &x 2, *x]\n",
    "&x a: &y b\n*y : *x\n",
    "a: 1\r\nb: |\r\n  x\r\n  y\r\n",
    "a: 1\rb: 2\n",
    "a: x\xc2\x85y\n",
    "a: x\xe2\x80\xa8y\n",
    "a: 1\n\xef\xbb\xbf" "b: 2\n",
    "\xef\xbb\xbf" "a: 1\n",
    "\xef\xbb\xbf" "a: &x 1\nb: *x\n",
    "%YAML 1.1\n---\na: 1\n",
    "%TAG !! tag:example.com,2000:\n---\na: !!str 5\n",
    "--- a\n...\n",
    "---\n---\n",
    "a\n...\n...\n",
    "...\n",
    "--- |\n  x\n--- ~\n",
    "a:\tb\nc:\t\t[d,\te]\n",
    "a: b\t# c\n",
    "- a\n-\tb\n",
    "a:\n- b\n- c\n",
    "a:\n  - b\n  -\n    c: d\n",
    "- - a\n  - b\n- ? c\n  : d\n",
    "a: -b\nc: ?d\ne: :f\n",
    "a: 'x''y'\nb: \"x\\\"y\"\n",
    "'a': b\n\"c\": d\n",
    "a: [\n  b,\n  c\n  ]\n",
    "a: {\n b: c,\n d: e\n }\n",
    "a: 0o17\nb: 0x_1\nc: 1e3\nd: .NaN\n",
    "<<: {a: 1}\nb: 2\n",
    "a: &m {x: 1}\nb:\n  <<: *m\n  <<: {y: 2}\n",
    "!!map {a: 1}\n",
    "!!seq [a]\n",
    "a: !!binary aGk=\n",
    "a: b # c\n# d\ne: f #g\n",
    "#c\n",
    "a: x #not\n  y\n",
    "key with spaces: value with spaces\n",
    "a: \"\xc3\xa9\"\n\xc3\xa9: 1\n",
    "? |\n  block key\n: v\n",
    "a: [b, c]: d\n",
    "[a, b]\n",
    "a: 1\n---\n",
    "a: 1\n--- ~\n",
    "a: 1\n---\nnUll\n",
};

// A text passes as well when libyaml declines it. In readers_cases the byte order mark is a
// literal of its own because a \x escape takes in every hex digit that follows, and the next
// letter is an a or a b.
TEST(YamlReaders, ChosenTextsReadAlike) {
    for (const char* text : readers_cases) expect_readers_agree(text);
}

TEST(YamlReaders, LibyamlReadsCommonTexts) {
    // The fast reader must serve what the importers meet, or it serves nothing.
    for (const char* text : {"a: 1\nb: [x, y]\nc: {d: e}\n", "a: |\n  x\n", "a: &x 1\nb: *x\n",
                             "<<: {a: 1}\nb: 2\n", "a: 1\r\nb: 2\r\n", "\xef\xbb\xbf" "a: &x 1\nb: *x\n"}) {
        EXPECT_TRUE(libyaml_serves(text, Schema::beats)) << text;
    }
}

// Random documents: nested block and flow collections of every kind of
// scalar, with anchors, aliases, merge keys, tags and comments, then the
// same texts with a few characters changed, so that many are near misses.
class YamlTextMaker {
public:
    explicit YamlTextMaker(unsigned seed) : random_(seed) {}

    // anchors_ starts again at zero, so the numbers drawn for aliases refer to the present
    // document and not to an earlier one.
    std::string document() {
        std::string out;
        anchors_ = 0;
        if (chance(10)) out += pick({"---\n", "--- ", "%YAML 1.1\n---\n", "# head\n"});
        block_node(out, 0, 0);
        if (chance(10)) out += pick({"...\n", "---\n", "--- ~\n", "---\nx: 1\n", "# tail"});
        return out;
    }

    // Makes one to three edits at random byte positions, on a copy, so the caller keeps the
    // undamaged text.
    std::string mutated(std::string text) {
        static const char* const inserts[] = {" ",  "\t", "\n", "#",  ":",  "- ", "?",  ",",  "[", "]",
                                              "{",  "}",  "'",  "\"", "&a ", "*a", "!", "|", ">", "\\",
                                              "\r", "%",  "@",  "  ", "...", "---", "\xc2\xa0", "\xc3\xa9", "0", "~"};
        const int edits = 1 + below(3);
        // The test for empty text is needed because erasing can use up a short text, and below(0)
        // would ask for a range whose upper end is below its lower one.
        for (int i = 0; i < edits && !text.empty(); ++i) {
            // `at` is at most size - 1, so it is valid for insert, erase and assignment alike;
            // erase cuts its count short at the end of the text.
            const std::size_t at = below(static_cast<int>(text.size()));
            switch (below(3)) {
                case 0: text.insert(at, inserts[below(std::size(inserts))]); break;
                case 1: text.erase(at, 1 + below(2)); break;
                // Takes the first byte of the chosen insert. For "\xc3\xa9" that is a lone 0xC3,
                // so some texts stop being valid UTF-8.
                default: text[at] = inserts[below(std::size(inserts))][0]; break;
            }
        }
        return text;
    }

private:
    // Gives 0 to n - 1, as the distribution includes both ends; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }
    std::string pick(std::initializer_list<const char*> items) { return *(items.begin() + below(static_cast<int>(items.size()))); }

    // What some entries mean depends on where they land: in a flow collection "a, b" makes two
    // entries and "x]" closes a sequence, while in block context each is one scalar.
    std::string plain() {
        return pick({"a", "value", "yes", "No", "on", "y", "~", "null", "NULL", "Null", "nUll", "true", "False",
                     "010", "0x1F", "0o17", "1_000", "-5", "+3", "1.5", "1e3", ".inf", "-.Inf", ".nan", "x y z",
                     "a:b", "a#b", "http://h:8/p?q=1", "-x", "10s", "<<", "@x", "a, b", "x]", "5.", "2024-01-02",
                     "\xc3\xa9t\xc3\xa9", "a\tb", "%x", "!x", "x!"});
    }

    std::string quoted() {
        return pick({"'q'", "''", "'it''s'", "'a\n  b'", "\"d\"", "\"\"", "\"\\n\\t\\\\\"", "\"\\_\\N\\L\\P\"",
                     "\"a\\\n  b\"", "\"\\x41\\u00e9\"", "\"\\/\"", "\"\\e\\a\\0\"", "\"#x\"", "'#y'", "\"<<\"",
                     "\"yes\"", "\"\\uD800\"", "\"a\n\n  b\"", "'a\n  # c'"});
    }

    // depth_indent is the node's indentation in spaces, or negative inside a flow collection. The
    // result ends in a line feed just when a block scalar was made, and block_node relies on that.
    std::string scalar(int depth_indent) {
        std::string props;
        if (chance(8)) props += "&a" + std::to_string(anchors_++) + " ";
        if (chance(8)) props += pick({"!!str ", "!t ", "! ", "!!int ", "!!null ", "!!map ", "!<tag:x> "});
        // An alias takes no properties, so those drawn above are dropped. The counter may already
        // have moved for a dropped anchor, so some texts hold an alias that no anchor answers.
        if (anchors_ > 0 && chance(10)) return "*a" + std::to_string(below(anchors_));
        switch (below(4)) {
            case 0: return props + quoted();
            case 1: {
                // Block scalars cannot stand inside flow collections, so this draw falls back to a
                // plain scalar there.
                if (depth_indent < 0) return props + plain();
                std::string indent(static_cast<std::size_t>(depth_indent + 2), ' ');
                std::string s = props + pick({"|", "|-", "|+", ">", ">-", ">+", "|2", ">1"}) + "\n";
                const int lines = 1 + below(4);
                for (int i = 0; i < lines; ++i) {
                    if (chance(20)) {
                        s += "\n";
                        continue;
                    }
                    // The occasional extra space makes a line more indented than its neighbours,
                    // and folded scalars keep the line breaks around such lines instead of turning
                    // them into spaces.
                    s += indent + (chance(20) ? " " : "") + pick({"line", "x y", "# not", "  more", "\tz"}) + "\n";
                }
                if (chance(30)) s += "\n";
                return s;
            }
            default: return props + plain();
        }
    }

    void flow_node(std::string& out, int depth) {
        // Depth 4 yields a scalar whatever the draw, which ends the recursion: at most four flow
        // collections nest.
        if (depth > 3 || chance(50)) {
            out += scalar(-1);
            return;
        }
        const bool map = chance(50);
        out += map ? "{" : "[";
        const int items = below(4);
        for (int i = 0; i < items; ++i) {
            if (i) out += pick({", ", ",", ",\n  ", " , "});
            if (map) {
                if (!chance(10)) out += pick({"k", "a", "'q'", "\"d\"", "<<", "~", ""}) + std::to_string(i);
                out += pick({": ", ":", " : ", ""});
            }
            flow_node(out, depth + 1);
        }
        // A comma before the closing bracket is valid after an entry, but with no items it gives
        // "[,]", which is not.
        if (chance(10)) out += ",";
        out += map ? "}" : "]";
    }

    // Expects `out` to end just after the parent's "key:" or "-", or at the start of the document.
    // Kind 0 is a mapping, 1 a sequence and the rest a leaf; below depth 4 a leaf is forced, so
    // the recursion ends.
    void block_node(std::string& out, int indent, int depth) {
        const std::string pad(static_cast<std::size_t>(indent), ' ');
        const int kind = depth > 4 ? 2 : below(4);
        if (kind >= 2) {
            if (chance(50)) {
                flow_node(out, 0);
            } else {
                const std::string s = scalar(indent);
                out += s;
                // A block scalar has closed its own last line. Another line ending, above all " #
                // c", would land on a line of its own.
                if (!s.empty() && s.back() == '\n') return;
            }
            // The line feed is listed twice to double its weight, to two draws in five.
            out += pick({"\n", "\n", " # c\n", "\n\n", "\r\n"});
            return;
        }
        // A nested collection starts on the line after its parent's indicator, while leaves stay
        // on the same line.
        if (depth > 0) out += "\n";
        const int items = 1 + below(4);
        for (int i = 0; i < items; ++i) {
            if (chance(10)) out += pad + pick({"# comment\n", "#\n", "\n"});
            if (kind == 0) {
                // Numbers wrap at three, so in a mapping of four entries the last can repeat the
                // key of the first, for example a0 twice.
                out += pad + pick({"key", "a", "'q'", "\"d\"", "~", "yes", "010", "<<", "? x"}) + std::to_string(i % 3) +
                       (chance(5) ? "\t" : "") + pick({": ", ":  ", ":\t", ":"});
                if (chance(5)) out += "&m" + std::to_string(anchors_++) + " ";
            } else {
                out += pad + pick({"- ", "-  ", "-\t"});
            }
            block_node(out, indent + (kind == 1 && chance(50) ? 2 : 2), depth + 1);
        }
    }

    std::mt19937 random_;
    int anchors_ = 0;
};

TEST(YamlReaders, GeneratedTextsReadAlike) {
    // The fixed seed makes runs repeatable with one standard library. The values that
    // uniform_int_distribution draws are not fixed by the standard, so another library may produce
    // other texts.
    YamlTextMaker maker(20240611);
    int served = 0;
    int failures = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = maker.document();
        for (const std::string& t : {text, maker.mutated(text)}) {
            for (Schema schema : readers_schemas) {
                const std::string failure = readers_disagree(t, schema);
                EXPECT_EQ(failure, "") << "schema " << static_cast<int>(schema) << ", text:\n" << t;
                // FAIL returns from the test, which keeps a broad difference from printing
                // thousands of texts.
                if (!failure.empty() && ++failures == 40) FAIL() << "more readings differ";
                // Counted under one schema so that a text adds at most one: 4000 documents and
                // their damaged copies can give 8000.
                if (schema == Schema::beats && libyaml_serves(t, schema)) ++served;
            }
        }
    }
    // Most generated documents are YAML both read.
    EXPECT_GT(served, 2000);
}

}  // namespace

namespace {

TEST(YamlReaders, FixtureFilesReadAlike) {
    const std::filesystem::path root(CV_TEST_DATA);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".yml" && extension != ".yaml")) continue;
        // Binary mode hands CRLF line ends to the readers as they are in the file, also on
        // Windows.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        expect_readers_agree(text);
        // Real configurations are libyaml's to read, unless they fail.
        bool fails = false;
        try {
            cv_spec::yaml::parse_by_yaml_cpp(text, Schema::beats);
        } catch (const cv_core::Error&) {
            fails = true;
        }
        // Two bools that differ mean that exactly one is true: libyaml must serve the file if
        // yaml-cpp reads it, and must not if yaml-cpp fails.
        EXPECT_NE(libyaml_serves(text, Schema::beats), fails);
        ++files;
    }
    // Without this, a directory with no YAML in it would pass, since the loop would check nothing.
    EXPECT_GT(files, 10);
}

}  // namespace
