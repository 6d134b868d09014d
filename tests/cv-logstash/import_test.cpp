/*
 * Checks the conversion of Logstash pipeline text, held in memory, into a layer with its path,
 * instance keys, warnings and TOML content. Most tests go through convert or error_text, which
 * give each call a fresh ImportState; tests of numbering across files pass one state to several
 * calls, since it carries the taken ids and the filter count. Instances are mostly compared after
 * reading the generated TOML back, so the written text is checked and not just the values in
 * memory. The last tests cover the helpers that join conditions and strip nulls.
 */
#include "cv-logstash/import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv-core/error.hpp"

namespace {

namespace logstash = cv_logstash::logstash;
namespace importing = cv_spec::importing;
using logstash::ConditionTerm;
using logstash::ImportedLayer;
using logstash::ImportOptions;
using nlohmann::json;
using Texts = std::vector<std::string>;

// "key options-as-compact-JSON" for every instance of the layer, read back
// from its TOML text.
Texts instances(const ImportedLayer& layer) {
    const json document = importing::read_toml(layer.path, layer.content);
    Texts out;
    // Iteration follows the sorted keys, not the order of the plugins in the source, so expected
    // lists are sorted: filter, input, output. An instance without an options table is shown as
    // {}.
    for (const auto& [key, instance] : document["spec"]["instances"].items()) {
        out.push_back(key + " " + instance.value("options", json::object()).dump());
    }
    return out;
}

// The state lives for one call only, so ids are all free and filter orders start at 0 in each
// conversion.
ImportedLayer convert(std::string_view text, const ImportOptions& options = {}) {
    logstash::ImportState state;
    return logstash::convert_pipeline(state, "main.conf", text, options);
}

// Returns "no error" when the conversion succeeds, which no expected message equals, so a missing
// error fails the comparison.
std::string error_text(std::string_view source, std::string_view text) {
    logstash::ImportState state;
    try {
        logstash::convert_pipeline(state, source, text, {});
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "no error";
}

TEST(LogstashConvert, OneFileIsOneCanonicalLayer) {
    const ImportedLayer layer = convert("input { beats { port => 5044 } }\noutput { stdout { } }\n");
    EXPECT_EQ(layer.source, "main.conf");
    EXPECT_EQ(layer.path, "layers/imported/main.toml");
    EXPECT_EQ(layer.instances, (Texts{"input.beats.beats", "output.stdout.stdout"}));
    EXPECT_EQ(layer.warnings, Texts{});
    // The whole text is pinned, including the defaults for owner, precedence and selector. The
    // instance without options comes first as an inline table: after the header of the next table,
    // TOML would read that line as part of the table.
    EXPECT_EQ(layer.content,
              "apiVersion = \"v1alpha1\"\n"
              "kind = \"Layer\"\n"
              "\n"
              "[metadata]\n"
              "name = \"imported-main\"\n"
              "owner = \"admins\"\n"
              "description = \"Imported from main.conf\"\n"
              "\n"
              "[spec]\n"
              "precedence = 400\n"
              "agentKind = \"logstash\"\n"
              "selector = {}\n"
              "\n"
              "[spec.instances]\n"
              "\"output.stdout.stdout\" = {}\n"
              "\n"
              "[spec.instances.\"input.beats.beats\".options]\n"
              "port = 5044\n");
}

TEST(LogstashConvert, OptionsShapeTheLayer) {
    ImportOptions options;
    options.owner = "web-team";
    // The slashes at the end must not reach the path, which is expected as
    // layers/logstash/pipeline.main.toml. Only the last extension is cut from the source name, so
    // the inner dot stays.
    options.prefix = "layers/logstash//";
    options.precedence = -5;
    options.selector = json{{"matchLabels", {{"role", "ingest"}}}};
    logstash::ImportState state;
    const ImportedLayer layer =
        logstash::convert_pipeline(state, "Pipeline.Main.conf", "input { stdin { } }", options);
    EXPECT_EQ(layer.path, "layers/logstash/pipeline.main.toml");
    const json document = importing::read_toml(layer.path, layer.content);
    // The description keeps the file name as given, while the name uses the lower-cased stem.
    EXPECT_EQ(document["metadata"].dump(),
              R"~({"description":"Imported from Pipeline.Main.conf","name":"imported-pipeline.main","owner":"web-team"})~");
    EXPECT_EQ(document["spec"]["precedence"].dump(), "-5");
    EXPECT_EQ(document["spec"]["selector"].dump(), R"~({"matchLabels":{"role":"ingest"}})~");
}

// Neither a path outside layers/ nor a bad owner stops the conversion. Warnings about renamed ids
// come first, then what the check of the finished layer finds, and the owner stays in the text
// unchanged.
TEST(LogstashConvert, RefusedLayerKeepsItsTextAndWarns) {
    ImportOptions options;
    options.owner = "Web Team";
    options.prefix = "imported/";
    const ImportedLayer layer = convert("input { stdin { id => \"corvane\" } }", options);
    EXPECT_EQ(layer.path, "imported/main.toml");
    EXPECT_EQ(layer.warnings,
              (Texts{
                  R"~(input stdin id "corvane": renamed to "c_corvane" (ids are [a-z0-9_-], unique; corvane* is reserved))~",
                  "imported/main.toml: a Layer must live under layers/",
                  R"~(metadata.owner: owner "Web Team" is not a team slug)~",
              }));
    EXPECT_NE(layer.content.find("owner = \"Web Team\"\n"), std::string::npos);
    EXPECT_EQ(instances(layer), Texts{"input.stdin.c_corvane {}"});
}

TEST(LogstashConvert, BranchesBecomeWhenConditions) {
    // Filters are numbered in source order in steps of 10, whichever branch they sit in: m1 0,
    // drop 10, grok 20, date 30, m2 40, m3 50. Nested branches are joined with and, and a later
    // branch negates those before it. The empty [x] branch yields no instance and uses no number,
    // but its negation must still reach m2. Outputs get a condition and no order.
    const ImportedLayer layer = convert(R"~(
filter {
  if [a] {
    if [b] { mutate { id => m1 } }
  } else {
    drop { }
  }
  if [type] == "syslog" { grok { } }
  else if [type] == "apache" { date { } }
  else if [x] { }
  else { mutate { id => m2 } }
  mutate { id => m3 }
}
output {
  if "_grokparsefailure" in [tags] { file { path => "/tmp/failed.log" } }
  else { elasticsearch { } }
}
)~");
    EXPECT_EQ(instances(layer),
              (Texts{
                  R"~(filter.date.date {"order":30,"when":"!([type] == \"syslog\") and ([type] == \"apache\")"})~",
                  R"~(filter.drop.drop {"order":10,"when":"!([a])"})~",
                  R"~(filter.grok.grok {"order":20,"when":"[type] == \"syslog\""})~",
                  R"~(filter.mutate.m1 {"order":0,"when":"([a]) and ([b])"})~",
                  R"~(filter.mutate.m2 {"order":40,"when":"!([type] == \"syslog\") and !([type] == \"apache\") and !([x])"})~",
                  R"~(filter.mutate.m3 {"order":50})~",
                  R"~(output.elasticsearch.elasticsearch {"when":"!(\"_grokparsefailure\" in [tags])"})~",
                  R"~(output.file.file {"path":"/tmp/failed.log","when":"\"_grokparsefailure\" in [tags]"})~",
              }));
    EXPECT_EQ(layer.warnings, Texts{});
}

// The plugins are kept and only their conditions are lost, so each loss is reported with the full
// joined condition. Warnings follow the source (tcp, then stdin), unlike the sorted instances. The
// beats input stands outside any branch and gives no warning.
TEST(LogstashConvert, InputsTakeNoCondition) {
    const ImportedLayer layer = convert(R"~(input {
  if [env] == "prod" { tcp { port => 5000 } }
  else { if [x] { stdin { } } }
  beats { port => 5044 }
})~");
    EXPECT_EQ(instances(layer), (Texts{R"~(input.beats.beats {"port":5044})~", R"~(input.stdin.stdin {})~",
                                       R"~(input.tcp.tcp {"port":5000})~"}));
    EXPECT_EQ(layer.warnings, (Texts{
                                  R"~(input.tcp.tcp: inputs take no condition; [env] == "prod" dropped)~",
                                  R"~(input.stdin.stdin: inputs take no condition; !([env] == "prod") and ([x]) dropped)~",
                              }));
}

TEST(LogstashConvert, IdsAreNormalisedUniqueAndUnreserved) {
    struct Case {
        std::string plugins;
        Texts keys;
        Texts warnings;
    };
    // An id that was given and had to change is warned about; one derived from the plugin name is
    // not, as corvane_x with and without an id shows. Numbers and lists are turned into text
    // first: 1.50 becomes "1.5" and then 1-5. If nothing is left, as with "!!!", the plugin name
    // serves. Ids are unique across filter types, so grok cannot reuse the id of a mutate although
    // their keys would differ.
    const Case cases[] = {
        {"mutate { } mutate { } mutate { }", {"filter.mutate.mutate", "filter.mutate.mutate-2", "filter.mutate.mutate-3"}, {}},
        {R"~(mutate { id => "Main Filter" })~",
         {"filter.mutate.main-filter"},
         {R"~(filter mutate id "Main Filter": renamed to "main-filter" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        {"mutate { id => main_filter }", {"filter.mutate.main_filter"}, {}},
        {R"~(mutate { id => "!!!" })~",
         {"filter.mutate.mutate"},
         {R"~(filter mutate id "!!!": renamed to "mutate" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        {"corvane_x { }", {"filter.corvane_x.c_corvane_x"}, {}},
        {R"~(corvane_x { id => "corvane" })~",
         {"filter.corvane_x.c_corvane"},
         {R"~(filter corvane_x id "corvane": renamed to "c_corvane" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        {"mutate { id => 5 }", {"filter.mutate.5"}, {}},
        {"mutate { id => 1.50 }",
         {"filter.mutate.1-5"},
         {R"~(filter mutate id "1.5": renamed to "1-5" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        {R"~(mutate { id => ["ab", "cd"] })~",
         {"filter.mutate.ab-cd"},
         {R"~(filter mutate id "[\"ab\",\"cd\"]": renamed to "ab-cd" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        // A later plugin may not take an id already handed out, given or not.
        {"mutate { } grok { id => mutate } mutate { id => \"mutate-2\" } drop { }",
         {"filter.drop.drop", "filter.grok.mutate-2", "filter.mutate.mutate", "filter.mutate.mutate-2-2"},
         {R"~(filter grok id "mutate": renamed to "mutate-2" (ids are [a-z0-9_-], unique; corvane* is reserved))~",
          R"~(filter mutate id "mutate-2": renamed to "mutate-2-2" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
        {"mutate { id => \"Tab\tHere\u0301\" }",
         {"filter.mutate.tab-here"},
         {R"~(filter mutate id "Tab\tHere\u{301}": renamed to "tab-here" (ids are [a-z0-9_-], unique; corvane* is reserved))~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugins);
        const ImportedLayer layer = convert("filter { " + c.plugins + " }");
        // Keys are sorted, while ids were handed out in source order. In the case with four
        // plugins, drop is listed first although it was converted last.
        EXPECT_EQ(layer.instances, c.keys);
        EXPECT_EQ(layer.warnings, c.warnings);
    }
}

// The first two filters are passed over before a number is taken, so mutate, third in the text,
// gets order 0. One usable plugin is enough for a layer; with none left, the conversion fails with
// "no plugins".
TEST(LogstashConvert, PluginNamesOutsideKeysAreSkippedWithoutAnOrder) {
    const ImportedLayer layer = convert("filter { Mutate { } my-filter { id => xy } mutate { } }\n"
                                        "output { Stdout { } }");
    EXPECT_EQ(instances(layer), Texts{R"~(filter.mutate.mutate {"order":0})~"});
    EXPECT_EQ(layer.warnings, (Texts{
                                  R"~(filter plugin "Mutate": not a plugin name Corvane keys; skipped)~",
                                  R"~(filter plugin "my-filter": not a plugin name Corvane keys; skipped)~",
                                  R"~(output plugin "Stdout": not a plugin name Corvane keys; skipped)~",
                              }));
}

TEST(LogstashConvert, ValuesKeepTheirTextAndMerge) {
    // The raw string puts a backslash and a t into the message, not a tab. add_tag is given twice,
    // once as a list and once as a string, and both values end up in one list. A codec with
    // settings becomes a table keyed by the codec's name.
    const std::string text = R"~(filter {
  mutate {
    add_tag => ["a"]
    add_tag => "b"
    add_field => { "env" => "${ENV}" "host" => "%{[host][name]}" }
    replace => { "message" => "one\ttwo" }
    enabled => true
    ratio => 0.25
    codec => json { charset => "UTF-8" }
  }
})~";
    // Two adjacent literals form a single entry; a comma between them would make it two. The
    // doubled backslash is how dump writes the one backslash kept in the value.
    const Texts plain = {
        R"~(filter.mutate.mutate {"add_field":{"env":"${ENV}","host":"%{[host][name]}"},"add_tag":["a","b"],)~"
        R"~("codec":{"json":{"charset":"UTF-8"}},"enabled":true,"order":0,"ratio":0.25,"replace":{"message":"one\\ttwo"}})~"};
    EXPECT_EQ(instances(convert(text)), plain);
    ImportOptions escapes;
    // With escapes on, the backslash and t become a real tab, which dump writes as \t. The rest of
    // the options must come out the same in both modes.
    escapes.escapes = true;
    const Texts unescaped = {
        R"~(filter.mutate.mutate {"add_field":{"env":"${ENV}","host":"%{[host][name]}"},"add_tag":["a","b"],)~"
        R"~("codec":{"json":{"charset":"UTF-8"}},"enabled":true,"order":0,"ratio":0.25,"replace":{"message":"one\ttwo"}})~"};
    EXPECT_EQ(instances(convert(text, escapes)), unescaped);
}

TEST(LogstashConvert, ReservedTextIsKeptAndWarnedOncePerOption) {
    // The opening @{corvane is enough to match, as the condition shows, which has neither colon
    // nor closing brace. Warnings are expected for the string options url and when; the same text
    // inside the headers list and the mapping table adds none.
    const ImportedLayer layer = convert(R"~(output {
  if [token] == "@{corvane" { http { url => "https://x/@{corvane:token}" format => "json"
                                     headers => ["@{corvane:h}"] mapping => { "a" => "@{corvane:b}" } } }
})~");
    EXPECT_EQ(layer.warnings, (Texts{
                                  "output.http.http: option url holds the reserved text @{corvane",
                                  "output.http.http: option when holds the reserved text @{corvane",
                              }));
    const json options = importing::read_toml(layer.path, layer.content)["spec"]["instances"]["output.http.http"]["options"];
    EXPECT_EQ(options["url"], "https://x/@{corvane:token}");
}

TEST(LogstashConvert, FiltersNumberOnAndIdsStayTakenAcrossFiles) {
    // One state serves both files. The first uses orders 0 and 10 and the ids mutate and mutate-2,
    // so the second continues with mutate-3 at 20 and drop at 30.
    logstash::ImportState state;
    const ImportedLayer first = logstash::convert_pipeline(state, "a.conf", "filter { mutate { } mutate { } }", {});
    const ImportedLayer second =
        logstash::convert_pipeline(state, "b.conf", "filter { mutate { } if [x] { drop { } } }", {});
    EXPECT_EQ(instances(first), (Texts{R"~(filter.mutate.mutate {"order":0})~", R"~(filter.mutate.mutate-2 {"order":10})~"}));
    EXPECT_EQ(instances(second), (Texts{R"~(filter.drop.drop {"order":30,"when":"[x]"})~",
                                        R"~(filter.mutate.mutate-3 {"order":20})~"}));
    // Counts filters, not order values: the next filter would get 4 * 10 = 40.
    EXPECT_EQ(state.filter_count, 4u);
}

TEST(LogstashConvert, LayerNameFollowsTheFileStem) {
    struct Case {
        std::string source;
        std::string path;
    };
    // Only the last extension goes, and the leading dot of .hidden does not start one. An empty
    // source falls back to logstash. Leading imported- parts are removed even when repeated, so
    // they do not pile up in the path.
    const Case cases[] = {
        {"main.conf", "layers/imported/main.toml"},
        {"10-Beats Input.conf", "layers/imported/10-beats-input.toml"},
        {"README", "layers/imported/readme.toml"},
        {"archive.tar.conf", "layers/imported/archive.tar.toml"},
        {".hidden", "layers/imported/.hidden.toml"},
        {"", "layers/imported/logstash.toml"},
        {"imported-imported-x.conf", "layers/imported/x.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        logstash::ImportState state;
        EXPECT_EQ(logstash::convert_pipeline(state, c.source, "input { stdin { } }", {}).path, c.path);
    }
}

TEST(LogstashConvert, ErrorsNameTheSource) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A quoted plugin name gets past the grammar and fails at the lookup instead, with its own
    // message and the column of the quote. A text can be valid and still be refused: comments,
    // empty sections, empty branches and plugins that are all skipped leave nothing to put in a
    // layer.
    const Case cases[] = {
        {"input { stdin { } }\n}\nx\n",
         R"~(bad.conf: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 2, column 1)~"},
        {"input { stdin { } }\nx\n",
         R"~(bad.conf: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 2, column 1)~"},
        {R"~(filter { "mutate" { } })~", "bad.conf: Couldn't find any plugin named \"mutate\" at line 1, column 10"},
        {"# only a comment\n", "bad.conf: no plugins"},
        {"", "bad.conf: no plugins"},
        {"input { } filter { if [a] { } else { } }", "bad.conf: no plugins"},
        {"filter { My-Filter { } }", "bad.conf: no plugins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_text("bad.conf", c.text), c.error);
    }
}

TEST(LogstashConvert, JoinConditions) {
    struct Case {
        std::vector<ConditionTerm> terms;
        std::string when;
    };
    // The flag in a term means negated. A single plain term stays bare; otherwise terms are put in
    // parentheses, because in !([a] or [b]) the negation must cover the whole expression and not
    // just [a].
    const Case cases[] = {
        {{{false, "[a]"}}, "[a]"},
        {{{true, "[a]"}}, "!([a])"},
        {{{false, "[a]"}, {false, "[b]"}}, "([a]) and ([b])"},
        {{{true, "[a] or [b]"}, {false, "[c]"}}, "!([a] or [b]) and ([c])"},
    };
    for (const Case& c : cases) EXPECT_EQ(logstash::join_conditions(c.terms), c.when);
}

// Null members of objects and null elements of lists both go, while containers emptied this way
// stay as {} or []. A null at the top has no container to be removed from and comes back as null.
TEST(LogstashConvert, StripNullsAtEveryDepth) {
    const json value = json::parse(R"~({"a":null,"b":[1,null,{"c":null,"d":[null]}],"e":{"f":null}})~");
    EXPECT_EQ(logstash::strip_nulls(value).dump(), R"~({"b":[1,{"d":[]}],"e":{}})~");
    EXPECT_EQ(logstash::strip_nulls(json()).dump(), "null");
}

}  // namespace
