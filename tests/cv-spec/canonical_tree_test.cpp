/*
 * Checks that a canonical::Tree built straight from a spec object equals the one built from the
 * object's JSON value, and that both give the same canonical text. written_alike does the
 * comparing: it reads a TOML text, builds both trees, and compares them through describe before
 * comparing the written texts. Hand-written documents must all read; edited fixtures may fail to
 * read, and those that do read are counted. The last test fills a tree by hand, to check that
 * clearing and repeated keys work.
 */
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-spec/canonical.hpp"
#include "cv-spec/canonical_tree.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/parse.hpp"

#include "fixtures_testing.hpp"

// A named namespace: the folder's tests share compilation units.
namespace object_tree {

namespace canonical = cv_spec::canonical;
namespace objects = cv_spec::objects;
using canonical::Tree;
using canonical::ValueType;

// Every key, type and value of the tree, one per line, so two trees compare
// as texts and a difference shows where it is. Floats bit for bit: the
// layout writes -0.0 apart from 0.0.
void describe(const Tree& tree, const Tree::Node& node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // The root and the elements of arrays have an empty key, so their lines start with the colon.
    out += std::string(node.key) + ": ";
    switch (node.type) {
        case ValueType::null: out += "null"; break;
        case ValueType::boolean: out += node.as.boolean ? "true" : "false"; break;
        // The type is part of the text, so a 1 stored as signed in one tree and as unsigned in the
        // other counts as a difference.
        case ValueType::integer: out += "int " + std::to_string(node.as.integer); break;
        case ValueType::unsigned_integer: out += "uint " + std::to_string(node.as.unsigned_integer); break;
        case ValueType::floating:
            // std::to_string on the double itself prints six decimals, so 5e-324 would look the
            // same as 0.
            out += "float " + std::to_string(std::bit_cast<std::uint64_t>(node.as.floating));
            break;
        // Built from pointer and length, so a zero byte inside the text does not cut it short.
        case ValueType::string: out += "\"" + std::string(node.as.text.data, node.as.text.size) + "\""; break;
        case ValueType::array:
        case ValueType::object:
            out += node.type == ValueType::array ? "[\n" : "{\n";
            for (std::uint32_t i = 0; i < node.as.children.count; ++i) {
                // The children of a node lie next to each other in nodes(), so the first index and
                // the count are enough to find them.
                describe(tree, tree.nodes()[node.as.children.first + i], depth + 1, out);
            }
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            out += node.type == ValueType::array ? "]" : "}";
            break;
    }
    out += '\n';
}

std::string describe(const Tree& tree) {
    std::string out;
    describe(tree, tree.root(), 0, out);
    return out;
}

// An empty result means the text was refused with a cv_core::Error. Any other exception passes
// through and fails the test.
std::optional<objects::SpecObject> read(const std::string& text) {
    try {
        return objects::parse_document(cv_spec::parse::parse_toml(text));
    } catch (const cv_core::Error&) {
        return std::nullopt;
    }
}

// The object's tree is the tree of its JSON value, and the canonical text
// written from either is the same. Gives whether the text read.
bool written_alike(const std::string& name, const std::string& text) {
    const auto object = read(text);
    // A text that does not read is not a failure here; the caller decides whether that matters.
    if (!object) return false;
    const nlohmann::json document = objects::to_json(*object);
    Tree from_object;
    objects::to_tree(*object, from_object);
    Tree from_json;
    from_json.json({}, document);
    // Both comparisons use EXPECT, so the second still runs after the first fails. The result
    // stays true then, as it tells only whether the text was read.
    EXPECT_EQ(describe(from_object), describe(from_json)) << name;
    EXPECT_EQ(canonical::canonical_text(from_object, object->kind, text),
              canonical::canonical_text(document, object->kind, text))
        << name;
    return true;
}

// The spec text is appended as it is, after the open [metadata] table, so it must begin with a
// header of its own or its keys would land in the metadata.
std::string of_kind(const std::string& kind, const std::string& spec, const std::string& name = "web") {
    return "apiVersion = \"v1alpha1\"\nkind = \"" + kind + "\"\n[metadata]\nname = \"" + name +
           "\"\nowner = \"team-a\"\n" + spec;
}

TEST(ObjectTree, WritesAsTheJsonValue) {
    // The numbers sit at the edges: negative zero, the smallest subnormal double 5e-324 and the
    // largest signed 64-bit integer. Keys that are empty, dotted, quoted or outside ASCII test the
    // ordering and joining of names.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"selector expressions",
         of_kind("Layer", "[spec]\nprecedence = -3\nagentKind = \"telegraf\"\nselector = { matchExpressions = "
                          "[{ key = \"b\", operator = \"In\", values = [\"x\", \"y\"] }, { key = \"a\", operator = "
                          "\"Exists\" }], matchLabels = { z = \"1\", a = \"2\" } }\n")},
        {"merge keys joined",
         of_kind("Layer", "[spec]\nprecedence = 1\nagentKind = \"telegraf\"\nselector = {}\n"
                          "[spec.instances.\"inputs.cpu\"]\nensure = \"absent\"\nraw = \"r\"\nnotes = \"n\"\n"
                          "merge = { \"a.b\" = \"append\", '\"c d\".e' = \"append\", z = \"append\" }\n"
                          "[spec.instances.\"inputs.cpu\".options]\nf = -0.0\ng = 1e300\nh = 5e-324\ni = "
                          "9223372036854775807\nj = [[1, 2], [{ k = 1 }]]\n")},
        {"options in byte order, not as written",
         of_kind("Layer", "[spec]\nprecedence = 1\nagentKind = \"vector\"\nselector = {}\ntags = { b = \"1\", "
                          "A = \"2\", \"é\" = \"3\", \"\" = \"4\" }\n[spec.uses.\"z z\"]\ntemplate = \"t\"\nwith = "
                          "{ b = 1.5, a = { c = true } }\n[spec.uses.a]\ntemplate = \"u\"\nalertLabels = { x = "
                          "\"y\" }\n")},
        {"template instances and params",
         of_kind("Template", "[spec]\nagentKind = \"telegraf\"\nusableBy = { teams = [\"b\", \"a\"] }\nuseTag = "
                             "\"role\"\n[spec.params.p]\ntype = \"list\"\ndefault = [\"a\"]\nrequired = true\n"
                             "[spec.instances.\"inputs.x\"]\nforEach = { param = \"p\", tag = \"t\" }\n"
                             "[spec.instances.\"inputs.x\".options]\nu = { param = \"p\" }\n")},
        {"route output", of_kind("Route", "[spec]\nagentKind = \"telegraf\"\n[spec.output]\nb = 2\na = { c = [] }\n")},
        {"settings", of_kind("Settings", "[spec]\nheartbeat = { interval = \"30s\" }\n", "telegraf")},
        {"vector settings", of_kind("Settings", "[spec]\nprojectedLabels = [\"b\", \"a\"]\n[spec.telemetry]\n"
                                                "enabled = false\ninterval = \"1m\"\n", "vector")},
        {"logstash settings", of_kind("Settings", "[spec]\npollInterval = \"5s\"\n[spec.heartbeat]\ncaFile = \"x\"\n",
                                      "logstash")},
        {"journey settings", of_kind("Settings", "[spec]\nfailedRunsKept = 3\nmetricLabels = [\"a\"]\n", "journeys")},
        {"assistant settings", of_kind("Settings", "[spec]\npromptAddendum = '''two\nlines'''\n", "assistant")},
        {"rollout", of_kind("RolloutPolicy", "[spec]\nappliesTo = { agentKinds = [\"vector\", \"telegraf\"] }\n[[spec.stages]]\nname = \"a\"\n"
                                             "selector = { matchLabels = { a = \"b\" } }\nbakeTime = \"1m\"\n")},
        {"no spec table", of_kind("Settings", "", "retention")},
    };
    // The result is checked too, because a case that does not read would otherwise skip its
    // comparisons unnoticed.
    for (const auto& [name, text] : cases) EXPECT_TRUE(written_alike(name, text)) << name;
}

// The fixtures as they are, then with lines taken out, repeated or put in,
// so that parts a fixture leaves out or holds once are met too.
TEST(ObjectTree, FixturesAndTheirEditsWriteAsTheirJsonValue) {
    // Some of these lines are table headers, so putting one in moves the lines after it into
    // another table, as well as adding a table.
    const std::vector<std::string> lines = {
        "x = 1", "count = 5", "tags = { b = \"1\", a = \"2\" }", "selector = { matchLabels = { A = \"b\" } }",
        "ensure = \"absent\"", "merge = { \"a.b\" = \"append\" }", "notes = \"n\"", "raw = '''r\nq'''",
        "forEach = { param = \"p\" }", "with = { a = [1, 2.5, \"x\"], b = { c = 1 } }", "useTag = \"t\"",
        "minAssurance = \"low\"", "[spec.uses.x]", "template = \"t\"", "[spec.instances.\"inputs.cpu\"]",
        "[spec.instances.\"inputs.cpu\".options]", "[spec.params.p]", "type = \"list\"", "[[spec.stages]]",
        "name = \"s\"", "upgradeTo = \"1.2.3\"", "agentVersions = \">=1\"", "labels = { a = \"b\" }",
        "output = { a = 1 }", "usableBy = { teams = [\"x\"] }", "routes = [\"r\"]", "description = \"# not a comment\""};
    // A fixed seed starts the engine in the same state on each run.
    std::mt19937 random(11);
    std::size_t written = 0;
    for (const std::string& fixture : spec_fixture_texts()) {
        // The name appears in failure messages, so a fixture is cut to its first 200 bytes. An
        // edited text below is its own name in full, since it exists nowhere else.
        if (written_alike(fixture.substr(0, 200), fixture)) ++written;
        for (const std::string& text : edited_texts(fixture, lines, random))
            if (written_alike(text, text)) ++written;
    }
    // Many edits can make a text unreadable, and those compare nothing. The floor keeps the test
    // from passing when hardly any text was compared.
    EXPECT_GT(written, 150u);
}

// A tree is emptied for the next document, and a key set twice keeps its
// later value, as an assignment into a JSON object does.
TEST(ObjectTree, ClearedAndReused) {
    Tree tree;
    tree.begin_object({});
    tree.string("b", "first");
    tree.integer("a", 1);
    // Replaces the first b, so the description below shows two members and not three.
    tree.string("b", "second");
    tree.end();
    EXPECT_EQ(describe(tree), ": {\n  a: int 1\n  b: \"second\"\n}\n");
    tree.clear();
    tree.begin_object({});
    tree.begin_array("list");
    tree.boolean({}, true);
    // Closes the array; the next call closes the object around it. Each begin needs its own end,
    // innermost first.
    tree.end();
    tree.end();
    // Nothing of a or b is left after the clearing, and the array element, added with an empty
    // key, shows no name.
    EXPECT_EQ(describe(tree), ": {\n  list: [\n    : true\n  ]\n}\n");
}

}  // namespace object_tree
