/*
 * Checks the JSON form of spec documents and a few helpers on their records. The ToJson tests send
 * TOML text through parse_toml, parse_document and to_json, then compare with expected JSON, where
 * key order does not matter. They show which empty or default parts are dropped and which are
 * kept. The remaining tests call the value check, the tag merging and the shared key search
 * directly on hand-built records.
 */
#include "cv-spec/document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-spec/parse.hpp"

using namespace cv_spec::objects;
using nlohmann::json;

namespace {

// The JSON form after reading the TOML text of a document.
json round_trip(const std::string& kind, const std::string& spec) {
    // The caller's text lands right after the [spec] header, so its plain keys must come before
    // any [spec.x] table of its own.
    std::string text = "apiVersion = \"v1alpha1\"\nkind = \"" + kind +
                       "\"\n[metadata]\nname = \"web\"\nowner = \"team-a\"\n[spec]\n" + spec;
    return to_json(parse_document(cv_spec::parse::parse_toml(text)));
}

// Returning by value copies the member out of the temporary document before that is destroyed.
json spec_of(const std::string& kind, const std::string& spec) { return round_trip(kind, spec)["spec"]; }

}  // namespace

// The empty output table is kept, since a route cannot be read back without one.
TEST(ToJson, DocumentKeys) {
    json got = round_trip("Route", "agentKind = \"vector\"\n[spec.output]\n");
    EXPECT_EQ(got, json::parse(R"({"apiVersion":"v1alpha1","kind":"Route",
        "metadata":{"name":"web","owner":"team-a"},"spec":{"agentKind":"vector","output":{}}})"));
}

// Empty routes, tags, useDefaults, uses and instances vanish, but the empty selector stays: a
// layer has to state it, even when it matches every host.
TEST(ToJson, LayerLeavesOutEmptyParts) {
    EXPECT_EQ(spec_of("Layer", "precedence = 5\nagentKind = \"telegraf\"\nselector = {}\nroutes = []\ntags = {}\n"
                               "useDefaults = {tags = {}}\nuses = {}\ninstances = {}\n"),
              json::parse(R"({"precedence":5,"agentKind":"telegraf","selector":{}})"));
}

TEST(ToJson, LayerWithEveryPart) {
    json got = spec_of("Layer", R"(precedence = -3
agentKind = "elastic-agent"
agentVersions = ">= 8.1,  <9"
routes = ["r"]
selector = {matchLabels = {stage = "prod"}}
tags = {team = "a"}
tagsFromLabels = {env = "stage"}
upgradeTo = "9.5.6"
useDefaults = {alertLabels = {sev = "2"}}
[spec.uses.web]
template = "nginx"
with = {port = 80}
[spec.instances."inputs.cpu"]
ensure = "present"
options = {}
[spec.instances."inputs.disk"]
ensure = "absent"
options = {mount = ["/"]}
merge = {"a.b" = "append", '"a".b' = "append", "\"c.d\".e" = "append"}
raw = "r"
notes = "n"
)");
    // The version range keeps its double space, so it is carried as written. For inputs.cpu,
    // ensure = "present" and empty options are defaults and leave an empty object, while "absent"
    // is written out. Merge paths are normalised: a.b and "a".b are the same path and collapse
    // into one entry, whereas "c.d".e keeps its quotes because that segment contains a dot.
    json want = json::parse(R"({
        "precedence": -3, "agentKind": "elastic-agent", "agentVersions": ">= 8.1,  <9", "routes": ["r"],
        "selector": {"matchLabels": {"stage": "prod"}}, "tags": {"team": "a"}, "tagsFromLabels": {"env": "stage"},
        "upgradeTo": "9.5.6", "useDefaults": {"alertLabels": {"sev": "2"}},
        "uses": {"web": {"template": "nginx", "with": {"port": 80}}},
        "instances": {
            "inputs.cpu": {},
            "inputs.disk": {"ensure": "absent", "options": {"mount": ["/"]},
                            "merge": {"a.b": "append", "\"c.d\".e": "append"}, "raw": "r", "notes": "n"}}})");
    EXPECT_EQ(got, want);
}

TEST(ToJson, RouteAndTemplate) {
    // A usableBy with no teams is dropped as a whole; with one team it is written, as the next
    // case shows.
    EXPECT_EQ(spec_of("Route", "agentKind = \"vector\"\nusableBy = {teams = []}\noutput = {plugin = \"x\"}\n"),
              json::parse(R"({"agentKind":"vector","output":{"plugin":"x"}})"));
    EXPECT_EQ(spec_of("Route", "agentKind = \"vector\"\nusableBy = {teams = [\"a\"]}\noutput = {}\n"),
              json::parse(R"({"agentKind":"vector","usableBy":{"teams":["a"]},"output":{}})"));
    // required = false is the default and disappears from the parameter. The each marker inside
    // options passes through untouched.
    json got = spec_of("Template", R"(agentKind = "telegraf"
useTag = "svc"
[spec.params.hosts]
type = "list"
required = false
[spec.instances."inputs.ping"]
forEach = {param = "hosts"}
options = {urls = [{each = true}]}
[spec.alerts.down]
expr = "up == 0"
window = "5m"
for = "1m"
)");
    json want = json::parse(R"({"agentKind":"telegraf","useTag":"svc","params":{"hosts":{"type":"list"}},
        "instances":{"inputs.ping":{"forEach":{"param":"hosts"},"options":{"urls":[{"each":true}]}}},
        "alerts":{"down":{"expr":"up == 0","window":"5m","for":"1m"}}})");
    EXPECT_EQ(got, want);
}

TEST(ToJson, OtherKindsByTheirRecords) {
    // Guardrails were not given, yet the key is present as an empty object. Had it been left out,
    // operator[] would yield null, which differs from an empty object.
    EXPECT_EQ(spec_of("RolloutPolicy", "appliesTo = {agentKinds = [\"vector\"]}\nstages = []\n")["guardrails"],
              json::object());
    // Built by hand because a Settings document picks its reader by metadata.name, and the fixed
    // name "web" in round_trip is not one of those accepted.
    std::string text = "apiVersion = \"v1alpha1\"\nkind = \"Settings\"\n[metadata]\nname = \"retention\"\n"
                       "owner = \"ops\"\n[spec]\nagentLogs = \"30d\"\n";
    EXPECT_EQ(to_json(parse_document(cv_spec::parse::parse_toml(text)))["spec"], json::parse(R"({"agentLogs":"30d"})"));
}

// The type is judged first and the list of allowed values second: "5 parsecs" fails as a duration,
// while "5m" against the list 1m passes the type and fails the list. An integer must be stored as
// one, so 3.0 is refused, but a number accepts 3. An object with secretRef counts as a secret and
// not as a table, and its secretRef has to be a string.
TEST(CheckValue, ByType) {
    // An empty values list means no restriction beyond the type.
    auto param = [](ParamType type, StringList values = {}) {
        Param p;
        p.type = type;
        p.values = std::move(values);
        return p;
    };
    struct Case {
        Param param;
        json value;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {param(ParamType::integer), 3, std::nullopt},
        {param(ParamType::integer), 3.0, "expected a integer"},
        {param(ParamType::integer), -3, std::nullopt},
        {param(ParamType::number), 3.5, std::nullopt},
        {param(ParamType::number), 3, std::nullopt},
        {param(ParamType::number), "3", "expected a number"},
        {param(ParamType::boolean), false, std::nullopt},
        {param(ParamType::boolean), 0, "expected a boolean"},
        {param(ParamType::string), 1, "expected a string"},
        {param(ParamType::string, {"fast", "slow"}), "medium", "\"medium\" is not one of fast, slow"},
        {param(ParamType::string, {"fast", "slow"}), "slow", std::nullopt},
        {param(ParamType::duration), "5m", std::nullopt},
        {param(ParamType::duration), "5 parsecs", "expected a duration"},
        {param(ParamType::duration, {"1m"}), "5m", "\"5m\" is not one of 1m"},
        {param(ParamType::list), json::array(), std::nullopt},
        {param(ParamType::list), json::object(), "expected a list"},
        {param(ParamType::table), json{{"a", 1}}, std::nullopt},
        {param(ParamType::table), json{{"secretRef", "s"}}, "expected a table"},
        {param(ParamType::secret), json{{"secretRef", "s"}}, std::nullopt},
        {param(ParamType::secret), json{{"secretRef", 1}}, "expected a secret"},
        {param(ParamType::secret), "s", "expected a secret"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_value(c.param, c.value), c.message) << c.value.dump();
}

// Maps are merged key by key: env is in both and the use's "c" wins, while team is filled in from
// the defaults. Alert labels follow the same rule.
TEST(EffectiveTags, UseWinsOverDefaults) {
    Use use;
    use.tags = {{"env", "c"}};
    use.alert_labels = {{"sev", "1"}};
    UseDefaults defaults;
    defaults.tags = {{"team", "a"}, {"env", "b"}};
    defaults.alert_labels = {{"sev", "3"}, {"page", "no"}};
    EXPECT_EQ(effective_tags(use, defaults), (StringMap{{"env", "c"}, {"team", "a"}}));
    EXPECT_EQ(effective_alert_labels(use, defaults), (StringMap{{"page", "no"}, {"sev", "1"}}));
}

// Both b and c are shared and b is reported, which keeps messages built from the result the same
// from run to run.
TEST(FirstSharedKey, SmallestKeyOfTheFirstMap) {
    EXPECT_EQ(first_shared_key({{"b", ""}, {"c", ""}}, {{"c", ""}, {"b", ""}}), "b");
    EXPECT_EQ(first_shared_key({{"a", ""}}, {{"b", ""}}), std::nullopt);
}
