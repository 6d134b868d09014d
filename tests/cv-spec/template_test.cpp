/*
 * Tests the building blocks behind the template checks one by one: telling a reference from plain
 * data, walking options for references, the rules for tag names, the snake case form and the check
 * of the tags of a use. Walk and tag_findings call the two functions that append to a list and
 * hand that list back for comparison. Expected lists are in order, so the tests also fix the order
 * in which data is walked and rules are applied.
 */
#include "cv-spec/template.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

namespace template_ = cv_spec::template_;
using cv_core::AgentKind;
using nlohmann::json;
using template_::ComponentReference;
using template_::EachReference;
using template_::ParamReference;
using template_::ReferenceMatch;
using template_::TagKeysReference;

// A table is a reference only if its keys are exactly those of one form, so one key too many, as
// in {"param":"port","other":1}, makes it plain data. A format of the wrong type is more lenient:
// {"param":"port","format":5} still counts, as a reference without a format. component takes no
// format at all, and tagKeys keeps its list as it is, numbers and null included.
TEST(ReferenceKey, RecognisesTheFourFormsExactly) {
    struct Case {
        const char* value;
        // Empty when the value is no reference and has to be treated as ordinary data.
        std::optional<ReferenceMatch> match;
    };
    const Case cases[] = {
        {R"({"param":"port"})", ParamReference{"port", std::nullopt}},
        {R"({"param":"port","format":"{}/tcp"})", ParamReference{"port", "{}/tcp"}},
        {R"({"param":"port","format":5})", ParamReference{"port", std::nullopt}},
        {R"({"param":"port","other":1})", std::nullopt},
        {R"({"param":5})", std::nullopt},
        {R"({"Param":"port"})", std::nullopt},
        {R"({"each":true})", EachReference{std::nullopt}},
        {R"({"each":true,"format":"x-{}"})", EachReference{"x-{}"}},
        {R"({"each":false})", std::nullopt},
        {R"({"each":1})", std::nullopt},
        {R"({"each":true,"param":"p"})", std::nullopt},
        {R"({"component":"parse"})", ComponentReference{"parse"}},
        {R"({"component":"parse","format":"x"})", std::nullopt},
        {R"({"component":5})", std::nullopt},
        {R"({"tagKeys":["a",1,"b",null]})", TagKeysReference{{"a", 1, "b", nullptr}}},
        {R"({"tagKeys":"a"})", std::nullopt},
        {R"({"targets":"web","where":{"param":"p"}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(["param"])", std::nullopt},
        {R"("param")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(template_::reference_key(parse_json(c.value)), c.match) << c.value;
}

namespace {

// A template with the parameters port and hosts, the instances parse (no
// forEach) and fan (with forEach), checked as instance `inst`.
struct Walk {
    AgentKind kind = AgentKind::Vector;
    // Goes both into the entry for inst in the map of instances and into the call itself, so the
    // two cannot disagree.
    bool has_for_each = false;

    std::vector<std::string> run(const char* options) const {
        // The parameters are default ones, so these tests depend on their names alone.
        const std::map<std::string, cv_spec::objects::Param> params = {{"port", {}}, {"hosts", {}}};
        // The value tells whether the instance has a forEach; a component reference may name only
        // those with false.
        const std::map<std::string, bool> instances = {{"parse", false}, {"fan", true}, {"inst", has_for_each}};
        std::vector<std::string> messages;
        template_::collect_references(parse_json(options),
                                      {params, instances, kind, "inst", has_for_each, messages});
        return messages;
    }
};

using Messages = std::vector<std::string>;

}  // namespace

TEST(CollectReferences, ChecksEachKindOfReference) {
    // A const object without an initializer is allowed here because each member has a default; it
    // stands for a vector instance without forEach.
    const Walk vector;
    EXPECT_EQ(vector.run(R"({"a":{"param":"port"},"b":{"param":"port","format":"{}"}})"), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"param":"pott"}})"), Messages{R"(inst: no parameter "pott")"});
    // The quotation mark in the name is escaped in the message, so the end of the name stays
    // clear.
    EXPECT_EQ(vector.run(R"({"a":{"param":"x\"y"}})"), Messages{R"(inst: no parameter "x\"y")"});
    // The options as a whole can be a reference too; the walk starts at the root and not at its
    // members.
    EXPECT_EQ(vector.run(R"({"param":"nope","format":"{}"})"), Messages{R"(inst: no parameter "nope")"});
    EXPECT_EQ(vector.run(R"({"a":{"each":true}})"), Messages{"inst: { each = true } needs forEach"});
    EXPECT_EQ((Walk{AgentKind::Vector, true}.run(R"({"a":{"each":true}})")), Messages{});
    // {"each":false} is no reference form, so the walk goes on into the table and finds the one
    // below x.
    EXPECT_EQ(vector.run(R"({"a":{"each":false,"x":{"param":"q"}}})"), Messages{R"(inst: no parameter "q")"});
    // An instance may name itself as a component.
    EXPECT_EQ(vector.run(R"({"a":{"component":"parse"},"b":{"component":"inst"}})"), Messages{});
    // An instance with forEach and one that does not exist get the same message.
    EXPECT_EQ(vector.run(R"({"a":{"component":"fan"},"b":{"component":"gone"}})"),
              (Messages{R"(inst: component "fan" is no instance of the template without forEach)",
                        R"(inst: component "gone" is no instance of the template without forEach)"}));
    EXPECT_EQ((Walk{AgentKind::Logstash}.run(R"({"a":{"component":"parse"}})")), Messages{});
    // parse exists and has no forEach, so the agent kind alone brings this finding.
    EXPECT_EQ((Walk{AgentKind::Telegraf}.run(R"({"a":{"component":"parse"}})")),
              Messages{"inst: component references are for vector and logstash templates"});
    EXPECT_EQ(vector.run(R"({"a":{"component":5,"b":{"param":"q"}}})"), Messages{R"(inst: no parameter "q")"});
    EXPECT_EQ((Walk{AgentKind::Telegraf}.run(R"({"a":{"tagKeys":[1]}})")), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"tagKeys":["x"]}})"), Messages{"inst: tagKeys is for telegraf templates"});
    // A string instead of a list is not the tagKeys form, so the rule about agent kinds does not
    // apply.
    EXPECT_EQ((Walk{AgentKind::ElasticAgent}.run(R"({"a":{"tagKeys":"x"}})")), Messages{});
}

TEST(CollectReferences, FindsEveryReferenceInWalkOrder) {
    const Walk vector;
    // Objects are walked in key order and not as written, so a and m come before z; arrays go by
    // index. The table with targets is no reference and is searched, which finds p3. The outer
    // param under m holds a table instead of a string, so the walk goes inside to p4.
    EXPECT_EQ(vector.run(R"({"z":[{"param":"p1"},[{"deep":{"param":"p2"}}]],
                             "a":{"targets":"web","where":{"param":"p3"},"format":"{}"},
                             "m":{"param":{"param":"p4"}}})"),
              (Messages{R"(inst: no parameter "p3")", R"(inst: no parameter "p4")", R"(inst: no parameter "p1")",
                        R"(inst: no parameter "p2")"}));
    // Once a table counts as a reference, the walk does not enter it, so the unknown x inside its
    // format goes unreported.
    EXPECT_EQ(vector.run(R"({"a":{"param":"port","format":{"param":"x"}}})"), Messages{});
    EXPECT_EQ(vector.run(R"([1,"s",null,true])"), Messages{});
}

TEST(TagNames, FollowThePrometheusLabelNameRule) {
    // Two underscores are refused only at the start, so a__b is good.
    for (const char* name : {"_", "a1", "Region_2", "a", "Z", "_a", "a__b"}) {
        EXPECT_TRUE(template_::is_tag_name(name)) << name;
    }
    for (const char* name : {"", "1a", "a-b", "__meta", "__", "a.b", "r\u00e9gion", "a b"}) {
        EXPECT_FALSE(template_::is_tag_name(name)) << name;
    }
}

TEST(TagNames, ReservedAreTheRuleLabelsExactly) {
    for (const char* name : {"host", "template", "template_version"}) EXPECT_TRUE(template_::is_reserved_tag(name));
    // The comparison is exact and heeds case, so Host is not reserved, and neither is the empty
    // name.
    for (const char* name : {"Host", "hosts", "templateVersion", ""}) EXPECT_FALSE(template_::is_reserved_tag(name));
}

TEST(SnakeCase, CapitalsBecomeUnderscoreAndSmallLetter) {
    // Each capital is turned on its own, so CPULoad becomes c_p_u_load, and a leading capital gets
    // no underscore. An underscore already there stays, which makes a_B into a__b. Bytes outside
    // ASCII are left alone. Different names can meet in one result: cpuLimit and cpu_limit both
    // give cpu_limit.
    const std::pair<const char*, const char*> cases[] = {
        {"cpuLimit", "cpu_limit"}, {"Threshold", "threshold"}, {"CPULoad", "c_p_u_load"}, {"max_wait", "max_wait"},
        {"", ""},                  {"A", "a"},                 {"aB", "a_b"},             {"a_B", "a__b"},
        {"x9Y", "x9_y"},           {"\u00c9t\u00e9", "\u00c9t\u00e9"},
    };
    for (const auto& [name, snake] : cases) EXPECT_EQ(template_::snake_case(name), snake) << name;
}

namespace {

using cv_spec::objects::StringMap;

// The findings of check_tags as "code | message", all at the key path spec.uses.web.
Messages tag_findings(bool telegraf, const StringMap& tags, const StringMap& alert_labels) {
    std::vector<cv_spec::Diagnostic> findings;
    template_::check_tags(telegraf, "layers/web.toml", "spec.uses.web", tags, alert_labels, findings);
    Messages out;
    for (const auto& d : findings) {
        // The text returned leaves out file and path, so both are compared here for each finding.
        EXPECT_EQ(d, cv_spec::Diagnostic::with_file(d.code, d.message, "layers/web.toml").at_path("spec.uses.web"));
        out.push_back(d.code + " | " + d.message);
    }
    return out;
}

}  // namespace

// The steps are the agent kind, then the form of keys and values, then reserved names, then keys
// in both maps; within a step the tags come before the alert labels. A finding does not stop later
// steps: host with a line break in its value is reported as invalid and as reserved. Values may be
// empty and up to 256 long. Of the shared keys b and c only b, the first, is reported.
TEST(CheckTags, FindingsInRuleOrder) {
    struct Case {
        const char* what;
        bool telegraf;
        StringMap tags;
        StringMap alert_labels;
        Messages findings;
    };
    const Case cases[] = {
        {"empty maps, telegraf", true, {}, {}, {}},
        {"empty maps, vector", false, {}, {}, {}},
        {"good tags and labels", true, {{"service", "web"}, {"_", ""}}, {{"team", "ops"}}, {}},
        {"not telegraf, one bad key",
         false,
         {{"a-b", "x"}},
         {},
         {"template.tags_telegraf | tags and alertLabels of uses are for telegraf layers",
          R"(spec.invalid_tag | invalid tag or label "a-b")"}},
        {"not telegraf, alert labels only",
         false,
         {},
         {{"team", "ops"}},
         {"template.tags_telegraf | tags and alertLabels of uses are for telegraf layers"}},
        {"reserved tag", true, {{"host", "x"}}, {}, {R"(template.tag | tag "host" is reserved)"}},
        {"reserved tag with a line break in its value",
         true,
         {{"host", "a\nb"}},
         {},
         {R"(spec.invalid_tag | invalid tag or label "host")", R"(template.tag | tag "host" is reserved)"}},
        {"reserved alert label", true, {}, {{"template", "x"}}, {R"(template.tag | tag "template" is reserved)"}},
        {"value too long",
         true,
         {{"a", std::string(257, 'x')}, {"b", std::string(256, 'x')}, {"c", std::string(256, 'e') + "\u00e9"}},
         {},
         {R"(spec.invalid_tag | invalid tag or label "a")", R"(spec.invalid_tag | invalid tag or label "c")"}},
        {"tags before alert labels in each step",
         true,
         {{"template_version", "1"}, {"z z", "1"}},
         {{"1a", "x"}, {"host", "x"}},
         {R"(spec.invalid_tag | invalid tag or label "z z")", R"(spec.invalid_tag | invalid tag or label "1a")",
          R"(template.tag | tag "template_version" is reserved)", R"(template.tag | tag "host" is reserved)"}},
        {"only the first shared key",
         true,
         {{"b", "1"}, {"c", "1"}},
         {{"a", "1"}, {"b", "1"}, {"c", "1"}},
         {R"(template.tag | "b" is both a tag and an alert label)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_findings(c.telegraf, c.tags, c.alert_labels), c.findings) << c.what;
}
