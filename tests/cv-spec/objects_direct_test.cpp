/*
 * Compares two ways of reading a spec document from TOML: directly from the parsed table, and
 * through JSON and parse_document, which serves as the reference. read_alike runs a text through
 * both and fails the running test if the direct reading takes something the reference refuses or
 * reads differently; its return value tells whether the direct reading took the text. The tests
 * feed it handmade cases with a known answer, documents around the key limit, the shared fixtures
 * and randomly edited copies of those fixtures.
 */
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "cv-spec/document.hpp"
#include "cv-spec/parse.hpp"

#include "fixtures_testing.hpp"

// A named namespace: the helpers' names recur in the folder's other tests,
// which share a compilation unit with these.
namespace direct_reading {

namespace objects = cv_spec::objects;
namespace parse = cv_spec::parse;

// The object a text reads into the long way, or none where it is refused.
std::optional<objects::SpecObject> read_through_json(const std::string& text) {
    // Only cv_core::Error counts as a refusal; an exception of another type passes through and
    // fails the test.
    try {
        return objects::parse_document(parse::parse_toml(text));
    } catch (const cv_core::Error&) {
        return std::nullopt;
    }
}

// None comes back in two cases that callers cannot tell apart: read_table refuses the text, or
// read_document_direct declines the table.
std::optional<objects::SpecObject> read_direct(const std::string& text) {
    toml::table table;
    try {
        table = parse::read_table(text);
    } catch (const cv_core::Error&) {
        return std::nullopt;
    }
    // This call stands outside the try, so an exception from the direct reading fails the test and
    // is not taken for declining.
    return objects::read_document_direct(table);
}

// The direct reading gives what the long way gives, or declines; it never
// reads a text the long way refuses. Whether it read is returned.
bool read_alike(const std::string& name, const std::string& text) {
    const auto direct = read_direct(text);
    const auto long_way = read_through_json(text);
    // False says only that the direct reading declined; the long way's result is not looked at. A
    // case marked false can thus be one that the long way reads or one that it refuses.
    if (!direct) return false;
    EXPECT_TRUE(long_way) << name << ": read directly, refused the long way";
    // EXPECT_TRUE has recorded the mismatch but does not stop the function, so this return keeps
    // the lines below from reading an empty optional. The answer is still true because the direct
    // reading did take the text.
    if (!long_way) return true;
    EXPECT_EQ(direct->kind, long_way->kind) << name;
    EXPECT_EQ(direct->metadata, long_way->metadata) << name;
    EXPECT_TRUE(direct->body == long_way->body) << name;
    // The JSON library's equality takes 5 for 5.0; the written text does not.
    EXPECT_EQ(objects::to_json(*direct).dump(), objects::to_json(*long_way).dump()) << name;
    return true;
}

// The first line is the same as the one doc() starts with; the api version case uses its length,
// 23 characters, to replace just that line.
const std::string meta = "apiVersion = \"v1alpha1\"\n[metadata]\nname = \"web\"\nowner = \"team-a\"\n";

// The spec text lands right after the [spec] header, so its plain keys must come before any table
// header it opens. The name can be set for the Settings rows, where "telegraf" is read and
// "telegraph" is refused.
std::string doc(const std::string& kind, const std::string& spec, const std::string& name = "web") {
    return "apiVersion = \"v1alpha1\"\nkind = \"" + kind + "\"\n[metadata]\nname = \"" + name +
           "\"\nowner = \"team-a\"\n[spec]\n" + spec;
}

// The extra text may hold more spec keys and then open tables of its own. It must not repeat
// precedence, agentKind or selector, since TOML refuses a key defined twice; rows that vary those
// call doc() or replace the text instead.
std::string layer(const std::string& extra) {
    return doc("Layer", "precedence = 100\nagentKind = \"telegraf\"\nselector = {}\n" + extra);
}

// A secret with only an empty grant is read directly, as the CRLF row shows, so a refusal comes
// from the text added here.
std::string secret(const std::string& extra) { return doc("Secret", "grant = {}\n" + extra); }

struct DirectCase {
    std::string name;
    std::string text;
    bool direct;  // whether the direct reading takes it
};

// Each row goes through read_alike, so a text that is read directly is compared with the long
// way's result as well as with the row's flag.
TEST(ReadDocumentDirect, ReadsAsTheLongWayOrDeclines) {
    // At the edges of the number types, maxLength 4294967295, the largest 32-bit unsigned value,
    // is read, while counts of 4294967296 and -1 are refused; precedence may be -3. A whole float
    // such as 5.0 is not taken for an integer. The selector labels row swaps out the 13 characters
    // of "selector = {}" at an offset found in an identical text. Text inserted at position 0
    // stands before the first header, so a key there is top level. The nesting row opens max_depth
    // brackets, which pass the limit together with the tables around them.
    const std::vector<DirectCase> cases = {
        // Read directly.
        {"layer", layer("routes = [\"m\"]\ntags = { a = \"1\" }\ntagsFromLabels = { b = \"role\" }\n"), true},
        {"layer with uses and instances",
         layer("[spec.uses.web]\ntemplate = \"nginx\"\nwith = { port = 80, ratio = 0.5, on = true, list = [1, -2] }\n"
               "tags = { t = \"x\" }\nnotes = \"n\"\n[spec.useDefaults]\nalertLabels = { s = \"page\" }\n"
               "[spec.instances.\"inputs.cpu\"]\nensure = \"absent\"\nraw = \"r\"\nnotes = \"n\"\n"
               "options = { a = [1, { b = \"c\" }], d = -5, e = 1.0 }\nmerge = { \"a.\\\"x y\\\"\" = \"append\" }\n"),
         true},
        {"layer precedence below zero", doc("Layer", "precedence = -3\nagentKind = \"vector\"\nselector = {}\n"), true},
        {"layer agent versions and upgrade",
         doc("Layer", "precedence = 1\nagentKind = \"elastic-agent\"\nselector = {}\nagentVersions = \">=8.1\"\n"
                      "upgradeTo = \"9.5.6\"\n"),
         true},
        {"selector labels", layer("").replace(layer("").find("selector = {}"), 13,
                                              "selector = { matchLabels = { role = \"web\", \"a.b/c\" = \"x\" } }"),
         true},
        {"selector expressions",
         doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\nselector.matchLabels.x = \"y\"\n"
                      "selector.matchExpressions = [{ key = \"role\", operator = \"In\", values = [\"a\", \"b\"] }]\n"),
         true},
        {"route", doc("Route", "agentKind = \"telegraf\"\nusableBy = { teams = [\"a\"] }\n[spec.output]\nplugin = \"p\"\n"),
         true},
        {"template",
         doc("Template", "agentKind = \"telegraf\"\nuseTag = \"svc\"\n[spec.params]\n"
                         "port = { type = \"integer\", default = 80, required = true, values = [\"1\"], alert = true }\n"
                         "[spec.instances.\"inputs.http\"]\nforEach = { param = \"ports\", tag = \"p\" }\n"
                         "options = { urls = [\"u\"] }\n[spec.alerts.Down]\nexpr = \"up == 0\"\nwindow = \"5m\"\n"
                         "for = \"10m\"\nlabels = { severity = \"page\" }\n"),
         true},
        {"secret", secret("minAssurance = \"high\"\nconstraints = { charset = \"printable\", maxLength = 4294967295 }\n"
                          "source = { connection = \"v\", path = \"p\", key = \"k\" }\n"),
         true},
        {"journey",
         doc("Journey", "interval = \"5m\"\ntimeout = \"1m\"\nselector = {}\nscript = \"s\"\nevidence = false\n"
                        "browser = { startUrl = \"u\", allowHosts = [\"h\"], viewport = { width = 1, height = 2 } }\n"
                        "secrets = { pw = { secretRef = \"db\" } }\n"),
         true},
        {"rollout policy",
         doc("RolloutPolicy", "appliesTo = { agentKinds = [\"telegraf\", \"vector\"] }\nguardrails = { maxNotReporting = 1 }\n"
                              "[[spec.stages]]\nname = \"a\"\nselector = {}\nbakeTime = \"1h\"\napproval = true\n"
                              "windows = [{ days = [\"mon\"], from = \"1\", to = \"2\", timeZone = \"UTC\" }]\n"),
         true},
        {"approval policy", doc("ApprovalPolicy", "anyHost = {}\nrequireExternalRef = true\n"), true},
        {"placement", doc("Placement", "among = {}\ncount = 3\nlabel = { a = \"b\" }\n"), true},
        {"targets", doc("Targets", "key = \"name\"\nmax = 5\nsource = { object = \"record:host\", networks = [\"n\"] }\n"),
         true},
        {"settings", doc("Settings", "renderLevel = 2\nheartbeat = { logLimit = 0 }\n", "telegraf"), true},
        {"metadata with labels and description",
         "apiVersion = \"v1alpha1\"\nkind = \"Placement\"\n[metadata]\nname = \"p\"\nowner = \"o\"\ndescription = \"d\"\n"
         "labels = { a = \"b\" }\n[spec]\namong = {}\ncount = 0\nlabel = {}\n",
         true},

        {"CRLF line ends, literal, multi-line and non-ASCII strings",
         "apiVersion = 'v1alpha1'\r\nkind = \"Secret\"\r\n[metadata]\r\nname = \"s\"\r\nowner = '''o\r\nwn'''\r\n"
         "description = \"\"\"caf\u00e9 \\\r\n  \u65e5\u672c\"\"\"\r\nlabels = { \"\u00fc\" = \"\u00e9\" }\r\n"
         "[spec]\r\ngrant = {}\r\n",
         true},
        {"non-ASCII in a comment and a string",
         layer("tags = { a = \"\u00e9\" }\n").insert(0, "# \u0100\n"), true},

        // Read only the long way, which takes them.
        {"record as an array", secret("source = [\"v\", \"p\"]\n"), false},
        {"no spec table", "apiVersion = \"v1alpha1\"\nkind = \"Settings\"\n[metadata]\nname = \"alerting\"\nowner = \"o\"\n",
         false},

        // Refused the long way.
        {"unknown top-level key", layer("").insert(0, "extra = 1\n"), false},
        {"api version", layer("").replace(0, meta.find('\n'), "apiVersion = \"v2\""), false},
        {"unknown kind", doc("Layers", "x = 1\n"), false},
        {"no metadata", "apiVersion = \"v1alpha1\"\nkind = \"Placement\"\n[spec]\namong = {}\ncount = 0\nlabel = {}\n",
         false},
        {"unknown metadata key", "apiVersion = \"v1alpha1\"\nkind = \"Placement\"\n[metadata]\nname = \"p\"\nowner = \"o\"\n"
                                 "x = 1\n[spec]\namong = {}\ncount = 0\nlabel = {}\n",
         false},
        {"unknown layer key", layer("extra = 1\n"), false},
        {"precedence a float", doc("Layer", "precedence = 1.0\nagentKind = \"telegraf\"\nselector = {}\n"), false},
        {"no selector", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\n"), false},
        {"corvane-agent layer", doc("Layer", "precedence = 1\nagentKind = \"corvane-agent\"\nselector = {}\n"), false},
        {"unknown agent kind", doc("Layer", "precedence = 1\nagentKind = \"Telegraf\"\nselector = {}\n"), false},
        {"bad agent versions", layer("agentVersions = \"~~\"\n"), false},
        {"upgrade of a telegraf layer", layer("upgradeTo = \"9.5.6\"\n"), false},
        {"upgrade to no version", doc("Layer", "precedence = 1\nagentKind = \"elastic-agent\"\nselector = {}\n"
                                               "upgradeTo = \"nine\"\n"),
         false},
        {"tag in both maps", layer("tags = { a = \"1\" }\ntagsFromLabels = { a = \"role\" }\n"), false},
        {"tag not a string", layer("tags = { a = 1 }\n"), false},
        {"route not a string", layer("routes = [\"a\", 2]\n"), false},
        {"bad label key", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\nselector.matchLabels.Role = \"a\"\n"), false},
        {"label not a string", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\nselector.matchLabels.a = 1\n"), false},
        {"unknown selector key", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\nselector.labels.a = \"b\"\n"), false},
        {"bad expression", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\n"
                                        "selector.matchExpressions = [{ key = \"a\", operator = \"Gt\" }]\n"),
         false},
        {"use without template", layer("[spec.uses.web]\nnotes = \"n\"\n"), false},
        {"instance ensure", layer("[spec.instances.\"inputs.cpu\"]\nensure = \"gone\"\n"), false},
        {"instance options not a table", layer("[spec.instances.\"inputs.cpu\"]\noptions = [1]\n"), false},
        {"instance merge directive", layer("[spec.instances.\"inputs.cpu\"]\nmerge = { a = \"prepend\" }\n"), false},
        {"instance merge key", layer("[spec.instances.\"inputs.cpu\"]\nmerge = { \"a..b\" = \"append\" }\n"), false},
        {"instance written with bare dots", layer("[spec.instances.inputs.cpu]\nx = 1\n"), false},
        {"route without output", doc("Route", "agentKind = \"telegraf\"\n"), false},
        {"route output not a table", doc("Route", "agentKind = \"telegraf\"\noutput = \"o\"\n"), false},
        {"usable by unknown key", doc("Route", "agentKind = \"telegraf\"\nusableBy = { team = [] }\noutput = {}\n"), false},
        {"template instance ensure", doc("Template", "agentKind = \"telegraf\"\n[spec.instances.a]\nensure = \"present\"\n"),
         false},
        {"template forEach without param", doc("Template", "agentKind = \"telegraf\"\n[spec.instances.a]\nforEach = {}\n"),
         false},
        {"param type", doc("Template", "agentKind = \"telegraf\"\nparams = { p = { type = \"text\" } }\n"), false},
        {"alert without window", doc("Template", "agentKind = \"telegraf\"\nalerts = { a = { for = \"1m\" } }\n"), false},
        {"u32 below zero", doc("Placement", "among = {}\ncount = -1\nlabel = {}\n"), false},
        {"u32 too large", doc("Placement", "among = {}\ncount = 4294967296\nlabel = {}\n"), false},
        {"u32 a whole float", doc("Placement", "among = {}\ncount = 5.0\nlabel = {}\n"), false},
        {"f64 a string", doc("RolloutPolicy", "appliesTo = { agentKinds = [] }\nstages = []\n"
                                              "guardrails = { maxNotReporting = \"1\" }\n"),
         false},
        {"bool an integer", doc("ApprovalPolicy", "anyHost = {}\nrequireExternalRef = 1\n"), false},
        {"missing required field", doc("Placement", "among = {}\ncount = 1\n"), false},
        {"unknown variant", secret("minAssurance = \"medium\"\n"), false},
        {"variant as a table", secret("minAssurance = { low = 1 }\n"), false},
        {"unknown settings", doc("Settings", "renderLevel = 2\n", "telegraph"), false},
        {"datetime", secret("x = 1979-05-27T07:32:00Z\n"), false},
        {"datetime in options", layer("[spec.instances.\"inputs.cpu\"]\noptions = { at = 07:32:00 }\n"), false},
        {"nan in options", layer("[spec.instances.\"inputs.cpu\"]\noptions = { x = nan }\n"), false},
        {"string over the limit",
         layer("[spec.instances.\"inputs.cpu\"]\noptions = { x = \"" + std::string(parse::max_string_bytes + 1, 'a') +
               "\" }\n"),
         false},
        {"nesting over the limit",
         layer("[spec.instances.\"inputs.cpu\"]\noptions = { x = " + std::string(parse::max_depth, '[') +
               std::string(parse::max_depth, ']') + " }\n"),
         false},
    };
    // The flag also catches a reader that starts to decline texts it should take, which read_alike
    // alone would let through.
    for (const auto& c : cases) EXPECT_EQ(read_alike(c.name, c.text), c.direct) << c.name;
}

// Too many keys, counted over the whole document as the long way counts them.
TEST(ReadDocumentDirect, KeyLimit) {
    // Besides the options the document holds twelve keys: four at the top, two in metadata, four
    // in spec, then "inputs.cpu" and options. Taking 20 off the limit leaves room for them, so the
    // smaller text is read; with max_keys options the total goes over and the text is declined.
    for (std::size_t entries : {parse::max_keys - 20, parse::max_keys}) {
        std::string options;
        // Numbered names keep the keys distinct, since TOML refuses a key defined twice in one
        // table.
        for (std::size_t i = 0; i < entries; ++i) options += "k" + std::to_string(i) + " = 1\n";
        // The options header is the last one, so the generated lines all fall into that table.
        const std::string text = layer("[spec.instances.\"inputs.cpu\".options]\n" + options);
        EXPECT_EQ(read_alike(std::to_string(entries), text), entries < parse::max_keys) << entries;
    }
}

TEST(ReadDocumentDirect, Fixtures) {
    // A declined text is not compared, so without this count the test would pass even if the
    // direct reading declined every fixture.
    std::size_t read = 0;
    for (const std::string& text : spec_fixture_texts()) {
        // The first 200 characters serve as the name in failure messages; substr takes the whole
        // text when it is shorter.
        if (read_alike(text.substr(0, 200), text)) ++read;
    }
    EXPECT_GT(read, 20u);
}

// The fixtures with lines taken out, repeated, or put in from a list of
// lines that are right in some places and wrong in others: whatever the
// direct reading takes, the long way takes alike.
TEST(ReadDocumentDirect, EditedFixtures) {
    // Some of these lines are table headers, which change the meaning of what follows:
    // "[metadata]" put into a spec defines that table twice, which TOML refuses, while
    // "[spec.uses.x]" moves the keys after it into another table. Values of a wrong type or range
    // are mixed in, such as "count = 5.0" and "maxLength = 4294967296", one above the 32-bit
    // range.
    const std::vector<std::string> lines_to_put = {
        "x = 1", "count = -1", "count = 5.0", "enabled = 1", "tags = { a = 1 }",
        "selector = { matchLabels = { A = \"b\" } }", "ensure = \"absent\"", "merge = { a = \"append\" }",
        "options = 5", "raw = 1", "notes = \"n\"", "precedence = 1.5", "agentKind = \"vector\"",
        "agentKind = \"corvane-agent\"", "default = 1979-05-27", "value = nan", "forEach = { param = \"p\" }",
        "with = { a = [1, 2.5, \"x\"] }", "useTag = 3", "minAssurance = \"low\"", "maxLength = 4294967296",
        "key = \"name\"", "[spec.uses.x]", "template = \"t\"", "[spec.instances.\"inputs.cpu\"]", "[spec.params.p]",
        "type = \"list\"", "[[spec.stages]]", "name = \"s\"", "selector = {}", "upgradeTo = \"1.2.3\"",
        "agentVersions = \">=1\"", "[spec]", "[metadata]", "labels = { a = \"b\" }", "output = { a = 1 }",
        "usableBy = { teams = [] }", "routes = []"};
    // The fixed seed starts the generator in the same state on each run, so a failure can be
    // repeated with the same build, fixtures and lines. Changing the list above can change which
    // edits are made.
    std::mt19937 random(7);
    std::size_t read = 0;
    // The whole edited text is also passed as its name, so a failure prints the document that
    // caused it.
    for (const std::string& fixture : spec_fixture_texts())
        for (const std::string& text : edited_texts(fixture, lines_to_put, random))
            if (read_alike(text, text)) ++read;
    // Edits can break a document, and a declined text is not compared. More than 100 must still be
    // read directly, or the test would say little about the two ways agreeing.
    EXPECT_GT(read, 100u);
}

}  // namespace direct_reading
