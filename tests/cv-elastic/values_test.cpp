/*
 * Checks the steps that turn Beats configuration into spec files: YAML text is parsed to JSON,
 * dotted keys are expanded into nested tables, nulls are resolved, names are normalised and a
 * document is rendered as TOML. The tests call these steps one at a time on small literals, so no
 * test builds on the result of another. Refusals surface in two ways: as thrown errors, read as
 * text through error_of, and as warnings appended to a list that the caller passes in.
 */
#include "cv-elastic/values.hpp"

#include <gtest/gtest.h>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

namespace {

namespace elastic = cv_elastic::elastic;
using nlohmann::json;

using cv_test::error_of;

// Plain yes, Off and N become booleans, while the quoted 'no' stays a string. A leading zero means
// octal, so 0600 is 6 * 64 = 384. The repeated key g is no error; its last value wins.
TEST(BeatsYaml, ReadsScalarsAsTheBeatsDo) {
    const json value = elastic::parse_yaml(
        "a: yes\nb: Off\nc: N\nd: 0600\ne: ${KAFKA_PW}\nf: 'no'\ng: 1\ng: 2\n", "filebeat.yml");
    EXPECT_EQ(value, json::parse(R"({"a":true,"b":false,"c":false,"d":384,"e":"${KAFKA_PW}","f":"no","g":2})"));
}

TEST(BeatsYaml, RefusesBrokenAndHostileTextWithTheLabel) {
    // The brackets match, so only the 300 levels of nesting are left as a reason to refuse the
    // text.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each line lists the previous anchor ten times by alias. The ten x of a make b stand for 100
    // leaves and j for 10^10, all from less than a kilobyte of text, so a size limit on the input
    // alone would not stop it.
    for (char c = 'b'; c <= 'j'; ++c) {
        const std::string prev(1, static_cast<char>(c - 1));
        bomb += std::string(1, c) + ": &" + std::string(1, c) + " [";
        for (int i = 0; i < 10; ++i) bomb += (i ? ", *" : "*") + prev;
        bomb += "]\n";
    }
    for (const std::string& text : {std::string("a: [1, 2\n"), deep, bomb}) {
        const std::string error = error_of([&] { elastic::parse_yaml(text, "filebeat.yml"); });
        EXPECT_TRUE(error.starts_with("filebeat.yml: not valid YAML: ")) << error;
    }
}

TEST(BeatsDottedKeys, ExpandAsTheBeatsMergeThem) {
    struct Case {
        const char* in;
        const char* out;
    };
    // json objects sort their keys, so a is met before a.b whatever the order in the text. Tables
    // from both spellings merge, but a scalar in the way gives place to the dotted key: a = 5 with
    // a.b = 1 leaves a = {b: 1}. Two dots in a row give an empty key between them.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"a.b":1,"a":{"c":2}})", R"({"a":{"b":1,"c":2}})"},
             {R"({"a":{"b":{"y":2}},"a.b":{"x":1}})", R"({"a":{"b":{"x":1,"y":2}}})"},
             {R"({"a":{"b":5},"a.b":{"x":1}})", R"({"a":{"b":{"x":1}}})"},
             {R"({"a":5,"a.b":1})", R"({"a":{"b":1}})"},
             {R"({"a..b":1})", R"({"a":{"":{"b":1}}})"},
             {R"([{"x.y":[{"p.q":1}]}, 3])", R"([{"x":{"y":[{"p":{"q":1}}]}}, 3])"},
             {R"({"output":{"logstash":{}},"output.elasticsearch.hosts":["h"]})",
              R"({"output":{"logstash":{},"elasticsearch":{"hosts":["h"]}}})"},
         }) {
        EXPECT_EQ(elastic::expand_dotted_keys(json::parse(c.in)), json::parse(c.out)) << c.in;
    }
}

TEST(BeatsDottedKeys, TakeRemovesEmptiedTablesAndSetLeavesNonTables) {
    json table = json::parse(R"({"ssl":{"key_passphrase":"k"}})");
    EXPECT_EQ(elastic::take_dotted(table, "ssl.key_passphrase"), json("k"));
    EXPECT_EQ(table, json::object());

    table = json::parse(R"({"ssl":{"verification_mode":"none","key_passphrase":"k"}, "x": 1})");
    EXPECT_EQ(elastic::take_dotted(table, "ssl.key_passphrase"), json("k"));
    EXPECT_EQ(table, json::parse(R"({"ssl":{"verification_mode":"none"}, "x": 1})"));
    // x holds a number, so there is no table to step into. This miss and the next one must leave
    // the table as it was.
    EXPECT_EQ(elastic::take_dotted(table, "x.y"), std::nullopt);
    EXPECT_EQ(elastic::take_dotted(table, "missing.y"), std::nullopt);
    EXPECT_EQ(table, json::parse(R"({"ssl":{"verification_mode":"none"}, "x": 1})"));

    table = json::parse(R"({"a":{"b":{}}})");
    EXPECT_EQ(elastic::take_dotted(table, "a.b.c"), std::nullopt);
    EXPECT_EQ(table, json::object()) << "tables emptied on the way go, found or not";

    table = json::parse(R"({"ssl":"on"})");
    // ssl is a string, so the new value is dropped rather than written over it. Tables that are
    // merely missing, such as close and reader below, are created.
    elastic::set_dotted(table, "ssl.key_passphrase", json{{"secretRef", "s"}});
    EXPECT_EQ(table, json::parse(R"({"ssl":"on"})"));
    elastic::set_dotted(table, "close.reader.on_eof", true);
    EXPECT_EQ(table, json::parse(R"({"ssl":"on","close":{"reader":{"on_eof":true}}})"));
}

TEST(BeatsNames, NormaliseToLowerCaseRuns) {
    // A run of characters outside a-z and 0-9 becomes one dash, and dashes at either end go. İ
    // lower-cases to i plus a combining dot, and that dot becomes the dash in i-stanbul.
    for (const auto& [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Web_01.Prod", "web-01-prod"}, {"filebeat", "filebeat"}, {"---", ""}, {"İstanbul", "i-stanbul"},
             {"Straße", "stra-e"}, {"ÀB", "b"}}) {
        EXPECT_EQ(elastic::normalize_name(in), out) << in;
    }
}

TEST(BeatsNulls, BareListKeysBecomeEmptyTables) {
    // A list element whose only key is null keeps the key with an empty table; with b beside it,
    // the null key is dropped. A null element goes altogether.
    EXPECT_EQ(elastic::drop_nulls(json::parse(R"([null, {"a":null}, {"a":null,"b":1}])")),
              json::parse(R"([{"a":{}}, {"b":1}])"));
    // r also has a null as its only key, but it is not a list element, so s is dropped and r stays
    // as an empty table.
    EXPECT_EQ(elastic::drop_nulls(json::parse(R"({"p":[{"add_host_metadata":null}],"q":null,"r":{"s":null}})")),
              json::parse(R"({"p":[{"add_host_metadata":{}}],"r":{}})"));
}

json secret_doc(json grant, std::string name = "imported_filebeat_password") {
    return json{{"apiVersion", "v1alpha1"},
                {"kind", "Secret"},
                {"metadata", {{"name", name}, {"owner", "admins"}, {"description", "d"}}},
                {"spec", {{"grant", std::move(grant)}}}};
}

TEST(BeatsRender, CheckedTextOrFindingsAsWarnings) {
    std::vector<std::string> warnings;
    const elastic::SpecFile good =
        elastic::render_file("secrets/imported_filebeat_password.toml", secret_doc(json::object()), warnings);
    EXPECT_EQ(good.path, "secrets/imported_filebeat_password.toml");
    EXPECT_NE(good.content.find("kind = \"Secret\""), std::string::npos) << good.content;
    EXPECT_TRUE(warnings.empty());

    // A name the check refuses is a finding, and the text stays as generated.
    const elastic::SpecFile bad =
        elastic::render_file("secrets/bad.toml", secret_doc(json::object(), "Bad Name!"), warnings);
    EXPECT_NE(bad.content.find("name = \"Bad Name!\""), std::string::npos);
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("metadata.name: ")) << warnings[0];

    // 2^64 - 1 does not fit TOML's signed 64-bit integers, so no text can be generated and the
    // call throws instead of adding a warning.
    const std::string error = error_of([&] {
        elastic::render_file("secrets/x.toml", secret_doc(json{{"n", 18446744073709551615ULL}}), warnings);
    });
    EXPECT_EQ(error, "not representable as TOML: the integer 18446744073709551615 is beyond TOML's range");
}

}  // namespace
