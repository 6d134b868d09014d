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

TEST(ReferenceKey, RecognisesTheFourFormsExactly) {
    struct Case {
        const char* value;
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
        {R"({"tagKeys":["a",1,"b",null]})", TagKeysReference{{"a", "b"}}},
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
    bool has_for_each = false;

    std::vector<std::string> run(const char* options) const {
        const std::map<std::string, cv_spec::objects::Param> params = {{"port", {}}, {"hosts", {}}};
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
    const Walk vector;
    EXPECT_EQ(vector.run(R"({"a":{"param":"port"},"b":{"param":"port","format":"{}"}})"), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"param":"pott"}})"), Messages{R"(inst: no parameter "pott")"});
    EXPECT_EQ(vector.run(R"({"a":{"param":"x\"y"}})"), Messages{R"(inst: no parameter "x\"y")"});
    EXPECT_EQ(vector.run(R"({"param":"nope","format":"{}"})"), Messages{R"(inst: no parameter "nope")"});
    EXPECT_EQ(vector.run(R"({"a":{"each":true}})"), Messages{"inst: { each = true } needs forEach"});
    EXPECT_EQ((Walk{AgentKind::Vector, true}.run(R"({"a":{"each":true}})")), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"each":false,"x":{"param":"q"}}})"), Messages{R"(inst: no parameter "q")"});
    EXPECT_EQ(vector.run(R"({"a":{"component":"parse"},"b":{"component":"inst"}})"), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"component":"fan"},"b":{"component":"gone"}})"),
              (Messages{R"(inst: component "fan" is no instance of the template without forEach)",
                        R"(inst: component "gone" is no instance of the template without forEach)"}));
    EXPECT_EQ((Walk{AgentKind::Logstash}.run(R"({"a":{"component":"parse"}})")), Messages{});
    EXPECT_EQ((Walk{AgentKind::Telegraf}.run(R"({"a":{"component":"parse"}})")),
              Messages{"inst: component references are for vector and logstash templates"});
    EXPECT_EQ(vector.run(R"({"a":{"component":5,"b":{"param":"q"}}})"), Messages{R"(inst: no parameter "q")"});
    EXPECT_EQ((Walk{AgentKind::Telegraf}.run(R"({"a":{"tagKeys":[1]}})")), Messages{});
    EXPECT_EQ(vector.run(R"({"a":{"tagKeys":["x"]}})"), Messages{"inst: tagKeys is for telegraf templates"});
    EXPECT_EQ((Walk{AgentKind::ElasticAgent}.run(R"({"a":{"tagKeys":"x"}})")), Messages{});
}

TEST(CollectReferences, FindsEveryReferenceInWalkOrder) {
    const Walk vector;
    EXPECT_EQ(vector.run(R"({"z":[{"param":"p1"},[{"deep":{"param":"p2"}}]],
                             "a":{"targets":"web","where":{"param":"p3"},"format":"{}"},
                             "m":{"param":{"param":"p4"}}})"),
              (Messages{R"(inst: no parameter "p3")", R"(inst: no parameter "p4")", R"(inst: no parameter "p1")",
                        R"(inst: no parameter "p2")"}));
    EXPECT_EQ(vector.run(R"({"a":{"param":"port","format":{"param":"x"}}})"), Messages{});
    EXPECT_EQ(vector.run(R"([1,"s",null,true])"), Messages{});
}
