/*
 * Feeds TOML documents to parse_document and pins either success or the complete error message.
 * Reading stops at the first fault, so many cases contain several and thereby fix the order of the
 * checks. Small helpers build a document around the part under test, outcome turns the result into
 * text, and run compares it with the table. The last tests look into the parsed object or call
 * instance_error directly.
 */
#include "cv-spec/document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-spec/parse.hpp"

using cv_spec::objects::parse_document;
using nlohmann::json;

namespace {

// Ends inside [metadata], so a top-level key such as kind has to be put in front of it and a table
// header behind it. The name "web" suits the kinds used here except Settings, where the name
// chooses the reader.
const std::string head = R"(apiVersion = "v1alpha1"
[metadata]
name = "web"
owner = "team-a"
)";

// "ok" or the message of a document read from TOML text.
std::string outcome(const std::string& text) {
    // Reading the TOML and reading the document share this try block, so a cv_core::Error from
    // either one becomes the text to compare.
    try {
        parse_document(cv_spec::parse::parse_toml(text));
        return "ok";
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
}

// The kind goes before head; after it, the line would be read as a metadata key.
std::string doc(const std::string& kind, const std::string& spec) {
    return "kind = \"" + kind + "\"\n" + head + "[spec]\n" + spec;
}

// Holds the smallest valid layer, so a case adds only what it is about. One that changes
// precedence, agentKind or selector must use doc instead, because TOML forbids defining a key
// twice.
std::string layer(const std::string& extra) {
    return doc("Layer", "precedence = 100\nagentKind = \"telegraf\"\nselector = {}\n" + extra);
}

struct Case {
    std::string name;
    std::string text;
    std::string outcome;
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case name tells
// which one failed.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.name;
}

}  // namespace

TEST(ParseDocument, TopLevel) {
    // The order of checks is stray keys, apiVersion, kind, metadata, then spec. Stray keys win
    // even when apiVersion is missing, and the alphabetically first is named, so extra and not
    // zeta. With spec = 5 and no owner, the owner is reported. A missing spec is read like an
    // empty table: the layer complains about its first required key, whereas spec = 5 is refused
    // as the wrong type.
    run({
        {"not a table", "", "missing apiVersion"},
        {"stray keys name the first", "zeta = 1\nextra = 2\n", "unknown top-level key \"extra\""},
        {"apiVersion a number", "apiVersion = 1\n", "missing apiVersion"},
        {"apiVersion v2", "apiVersion = \"v2\"\n", "unsupported apiVersion \"v2\", expected \"v1alpha1\""},
        {"no kind", "apiVersion = \"v1alpha1\"\n", "missing kind"},
        {"kind in lower case", "apiVersion = \"v1alpha1\"\nkind = \"layer\"\n", "unknown SpecKind \"layer\""},
        {"no metadata", "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n", "missing [metadata]"},
        {"no owner, before the spec",
         "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\nspec = 5\n[metadata]\nname = \"x\"\n",
         "metadata: missing field `owner`"},
        {"layer without spec", "kind = \"Layer\"\n" + head, "spec: missing or non-integer precedence"},
        {"secret without spec", "kind = \"Secret\"\n" + head, "spec: missing field `grant`"},
        {"layer spec a number", "kind = \"Layer\"\nspec = 5\n" + head, "spec: expected a table"},
        {"secret spec a number", "kind = \"Secret\"\nspec = 5\n" + head,
         "spec: invalid type: integer `5`, expected struct Secret"},
        {"settings name with a capital", "kind = \"Settings\"\n" + head + "[spec]\nbogus = 1\n",
         "spec: unknown Settings object \"web\"; expected one of telegraf, elastic-agent, vector, logstash, "
         "journeys, retention, assistant, alerting"},
        {"journey reader's location", doc("Journey", "interval = \"1m\"\n[spec.browser]\nstartUrl = \"x\"\nviewport = {width = \"w\", height = 1}\n"),
         "spec: browser.viewport.width: invalid type: string \"w\", expected u32"},
    });
    // The name is judged before the body, so without any spec the complaint is the same as for a
    // spec with an unknown key.
    EXPECT_EQ(outcome("kind = \"Settings\"\n" + head), "spec: unknown Settings object \"web\"; expected one of "
                                                      "telegraf, elastic-agent, vector, logstash, journeys, "
                                                      "retention, assistant, alerting");
}

TEST(ParseDocument, SettingsChosenByName) {
    std::string text = R"(apiVersion = "v1alpha1"
kind = "Settings"
[metadata]
name = "Telegraf"
owner = "ops"
)";
    // Names are compared with case, so "Telegraf" is unknown although "telegraf" is accepted
    // below.
    EXPECT_EQ(outcome(text), "spec: unknown Settings object \"Telegraf\"; expected one of telegraf, elastic-agent, "
                             "vector, logstash, journeys, retention, assistant, alerting");
    // Replaces the eight letters in place and leaves the rest equal, so only the capital decides
    // between failure and success. There is no [spec] table, which shows that these settings can
    // be read without one.
    text.replace(text.find("Telegraf"), 8, "telegraf");
    auto object = parse_document(cv_spec::parse::parse_toml(text));
    const auto& settings = std::get<cv_spec::objects::SettingsBody>(object.body);
    // The body is itself a variant with one alternative per settings object; telegraf, the first
    // name in the message above, is alternative 0.
    EXPECT_EQ(settings.index(), 0u);
}

TEST(ParseDocument, LayerBody) {
    // Several cases fix the order by holding a second fault: agentKind = 3 is reported although
    // the selector is missing too, and tags.b is reported before the unreadable tagsFromLabels.
    // Precedence must be a TOML integer, so 1.0 fails although it is whole. corvane-agent is a
    // known kind but is refused here with its own message, unlike the misspelt "Telegraf". With z
    // and b in both tag tables, the smaller key b is named. Faults from nested readers carry their
    // place, as in routes: [1], which counts from zero.
    run({
        {"minimal", layer(""), "ok"},
        {"negative precedence", doc("Layer", "precedence = -5\nagentKind = \"telegraf\"\nselector = {}\n"), "ok"},
        {"float precedence", doc("Layer", "precedence = 1.0\nagentKind = \"telegraf\"\nselector = {}\n"),
         "spec: missing or non-integer precedence"},
        {"unknown key", layer("bogus = 1\n"), "spec: unknown field \"bogus\""},
        {"no agent kind", doc("Layer", "precedence = 1\nselector = {}\n"), "spec: missing agentKind"},
        {"agent kind a number", doc("Layer", "precedence = 1\nagentKind = 3\n"), "spec: missing agentKind"},
        {"unknown agent kind", doc("Layer", "precedence = 1\nagentKind = \"Telegraf\"\n"),
         "spec: unknown AgentKind \"Telegraf\""},
        {"corvane-agent", doc("Layer", "precedence = 1\nagentKind = \"corvane-agent\"\n"),
         "spec: agentKind corvane-agent is configured by Journey objects"},
        {"agentVersions a number", layer("agentVersions = 5\n"), "spec: agentVersions must be a string"},
        {"agentVersions bad", layer("agentVersions = \">=1.x.2\"\n"),
         "spec: agentVersions \">=1.x.2\": only wildcards may follow a wildcard"},
        {"agentVersions good", layer("agentVersions = \">=1.28, <2\"\n"), "ok"},
        {"no selector", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\n"),
         "spec: missing selector (use selector = {} for every host)"},
        {"selector unreadable", doc("Layer", "precedence = 1\nagentKind = \"telegraf\"\nselector = 3\n"),
         "spec: selector: selector must be a table"},
        {"tags not a table", layer("tags = 1\n"), "spec: tags must be a table"},
        {"tag value a number before tagsFromLabels", layer("tags = {b = 1}\ntagsFromLabels = 3\n"),
         "spec: tags.b must be a string"},
        {"tagsFromLabels unreadable", layer("tagsFromLabels = {a = 1}\n"),
         "spec: tagsFromLabels: a: invalid type: integer `1`, expected a string (a table of tag name = label key)"},
        {"shared tags name the smallest", layer("tags = {z = \"1\", b = \"2\"}\ntagsFromLabels = {z = \"k\", b = \"k\"}\n"),
         "spec: tag b is both in tags and tagsFromLabels"},
        {"upgradeTo a number", layer("upgradeTo = 9\n"), "spec: upgradeTo must be a string"},
        {"upgradeTo on telegraf", layer("upgradeTo = \"9.5.6\"\n"), "spec: upgradeTo is for elastic-agent layers"},
        {"upgradeTo partial",
         doc("Layer", "precedence = 1\nagentKind = \"elastic-agent\"\nselector = {}\nupgradeTo = \"9.5\"\n"),
         "spec: upgradeTo \"9.5\" is not a version like 9.5.6"},
        {"upgradeTo full",
         doc("Layer", "precedence = 1\nagentKind = \"elastic-agent\"\nselector = {}\nupgradeTo = \"9.5.6\"\n"), "ok"},
        {"useDefaults unreadable", layer("useDefaults = {bogus = 1}\n"),
         "spec: useDefaults: bogus: unknown field `bogus`, expected `tags` or `alertLabels`"},
        {"use without template", layer("[spec.uses.web]\nwith = {}\n"),
         "spec: uses: web: missing field `template`"},
        {"routes unreadable", layer("routes = [\"a\", 5]\n"),
         "spec: routes: [1]: invalid type: integer `5`, expected a string"},
    });
}

TEST(ParseDocument, RouteAndTemplateBodies) {
    // A missing output and one of the wrong type give the same message, as a route needs a table
    // there either way. For usableBy, an unknown key is reported without its location, while a
    // teams value of the wrong type names usableBy.teams. A template needs nothing but agentKind
    // and, like a layer, refuses corvane-agent.
    run({
        {"route", doc("Route", "agentKind = \"vector\"\noutput = {}\n"), "ok"},
        {"route without output", doc("Route", "agentKind = \"vector\"\n"), "spec: route needs an [spec.output] table"},
        {"route output a text", doc("Route", "agentKind = \"vector\"\noutput = \"x\"\n"),
         "spec: route needs an [spec.output] table"},
        {"usableBy a text", doc("Route", "agentKind = \"vector\"\nusableBy = \"x\"\noutput = {}\n"),
         "spec: expected a table"},
        {"usableBy with team", doc("Route", "agentKind = \"vector\"\nusableBy = {team = []}\noutput = {}\n"),
         "spec: unknown field \"team\""},
        {"teams unreadable", doc("Route", "agentKind = \"vector\"\nusableBy = {teams = \"a\"}\noutput = {}\n"),
         "spec: usableBy.teams: invalid type: string \"a\", expected a sequence"},
        {"template", doc("Template", "agentKind = \"telegraf\"\n"), "ok"},
        {"template corvane", doc("Template", "agentKind = \"corvane-agent\"\n"),
         "spec: agentKind corvane-agent is configured by Journey objects"},
        {"useTag", doc("Template", "agentKind = \"telegraf\"\nuseTag = 1\n"), "spec: useTag must be a string"},
        {"params", doc("Template", "agentKind = \"telegraf\"\n[spec.params.p]\ntype = \"text\"\n"),
         "spec: params: p.type: unknown variant `text`, expected one of `string`, `integer`, `number`, "
         "`boolean`, `duration`, `list`, `table`, `secret`"},
        {"alerts", doc("Template", "agentKind = \"telegraf\"\nalerts = {a = 1}\n"),
         "spec: alerts: a: invalid type: integer `1`, expected struct Alert"},
    });
}

TEST(ParseDocument, Instances) {
    // TOML splits a bare [spec.instances.inputs.cpu.options] into nested tables, so the instance
    // is called inputs and cpu looks like an unknown field. The message then joins the nested
    // names up to options into one quoted key, also for three parts as in outputs.prometheus.main.
    // A key that already contains a dot gets no such hint. Templates go through two passes: the
    // first applies their own rules to the instances, the second the rules shared with layers.
    // That is why b = 5 is reported before the bogus field in a, and why an empty merge is
    // refused.
    run({
        {"empty instances", layer("instances = {}\n"), "ok"},
        {"instances a list", layer("instances = []\n"), "spec: instances must be a table"},
        {"ensure capital", layer("[spec.instances.\"inputs.cpu\"]\nensure = \"Absent\"\n"),
         "spec: instances.\"inputs.cpu\".ensure must be \"present\" or \"absent\""},
        {"ensure true", layer("[spec.instances.\"inputs.cpu\"]\nensure = true\n"),
         "spec: instances.\"inputs.cpu\".ensure must be \"present\" or \"absent\""},
        {"options", layer("[spec.instances.\"inputs.cpu\"]\noptions = 1\n"),
         "spec: instances.\"inputs.cpu\".options must be a table"},
        {"merge not a table", layer("[spec.instances.\"inputs.cpu\"]\nmerge = 1\n"),
         "spec: instances.\"inputs.cpu\".merge must be a table"},
        {"merge prepend", layer("[spec.instances.\"inputs.cpu\"]\nmerge = {\"a.b\" = \"prepend\"}\n"),
         "spec: instances.\"inputs.cpu\".merge.\"a.b\": the only directive is append"},
        {"merge unterminated quote", layer("[spec.instances.\"inputs.cpu\"]\nmerge = {'\"a.b' = \"append\"}\n"),
         "spec: instances.\"inputs.cpu\".merge: unterminated quote in \"\\\"a.b\""},
        {"raw", layer("[spec.instances.\"inputs.cpu\"]\nraw = 1\n"), "spec: instances.\"inputs.cpu\".raw must be a string"},
        {"notes", layer("[spec.instances.\"inputs.cpu\"]\nnotes = []\n"),
         "spec: instances.\"inputs.cpu\".notes must be a string"},
        {"bare dotted key", layer("[spec.instances.inputs.cpu.options]\npercpu = true\n"),
         "spec: instances.\"inputs\": unknown field \"cpu\"; instance keys are one quoted key: "
         "[spec.instances.\"inputs.cpu\"]"},
        {"bare dotted key, three parts", layer("[spec.instances.outputs.prometheus.main.options]\nx = 1\n"),
         "spec: instances.\"outputs\": unknown field \"prometheus\"; instance keys are one quoted key: "
         "[spec.instances.\"outputs.prometheus.main\"]"},
        {"nested under a dotted key", layer("[spec.instances.\"inputs.cpu\".x.options]\ny = 1\n"),
         "spec: instances.\"inputs.cpu\": unknown field \"x\""},
        {"instance not a table", layer("[spec.instances]\ncpu = 1\n"), "spec: instances.\"cpu\": expected a table"},
        {"template ensure", doc("Template", "agentKind = \"telegraf\"\n[spec.instances.\"inputs.cpu\"]\nensure = \"absent\"\n"),
         "spec: instances.\"inputs.cpu\": template instances take no ensure"},
        {"template merge", doc("Template", "agentKind = \"telegraf\"\n[spec.instances.\"inputs.cpu\"]\nmerge = {}\n"),
         "spec: instances.\"inputs.cpu\": template instances take no merge"},
        {"template forEach without param",
         doc("Template", "agentKind = \"telegraf\"\n[spec.instances.\"inputs.cpu\"]\nforEach = {tag = \"t\"}\n"),
         "spec: instances.\"inputs.cpu\".forEach: missing field `param`"},
        {"template first pass first", doc("Template", "agentKind = \"telegraf\"\n[spec.instances]\na = {bogus = 1}\nb = 5\n"),
         "spec: instances.\"b\" must be a table"},
        {"template layer rules", doc("Template", "agentKind = \"telegraf\"\n[spec.instances]\na = {bogus = 1}\n"),
         "spec: instances.\"a\": unknown field \"bogus\""},
    });
}

TEST(InstanceError, SuggestsTheQuotedKey) {
    using cv_spec::objects::instance_error;
    // The hint depends on the value under the unknown field: a table suggests a split key and
    // gives "inputs.cpu", while the number in the next case is more likely a plain mistake and
    // gets no hint.
    EXPECT_EQ(instance_error("inputs", json{{"cpu", json::object()}}, "unknown field \"cpu\""),
              "instances.\"inputs\": unknown field \"cpu\"; instance keys are one quoted key: "
              "[spec.instances.\"inputs.cpu\"]");
    EXPECT_EQ(instance_error("inputs", json{{"cpu", 1}}, "unknown field \"cpu\""),
              "instances.\"inputs\": unknown field \"cpu\"");
    // With nothing nested in the instance, the message is just the quoted key and the given text.
    EXPECT_EQ(instance_error("inputs", json::object(), "e"), "instances.\"inputs\": e");
}

TEST(ParseDocument, ReadsTemplateInstancesWithForEach) {
    auto object = parse_document(cv_spec::parse::parse_toml(doc("Template", R"(agentKind = "telegraf"
[spec.instances."inputs.ping"]
forEach = {param = "hosts", tag = "host"}
options = {urls = [{ each = true }]}
notes = "n"
)")));
    // std::get throws if the body is of another kind, which fails the test. The references taken
    // here point into object, so it has to stay in scope.
    const auto& t = std::get<cv_spec::objects::Template>(object.body);
    // at throws for a missing key, where operator[] could not be used on a const map. The dotted
    // key is stored as one string, without its quotes.
    const auto& instance = t.instances.at("inputs.ping");
    // ASSERT ends the test here, because the next line dereferences the optional and would be
    // undefined if it were empty.
    ASSERT_TRUE(instance.for_each);
    EXPECT_EQ(instance.for_each->param, "hosts");
    EXPECT_EQ(instance.notes, "n");
    // Options stay as plain JSON: the each marker is kept for later and not replaced while
    // reading.
    EXPECT_EQ(instance.options, json::parse(R"({"urls":[{"each":true}]})"));
}
