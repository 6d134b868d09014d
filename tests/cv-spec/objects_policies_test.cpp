/*
 * Reads rollout and approval policies from JSON and checks both what they write back and the exact
 * text of the first fault in bad input. Records can be given as objects or as arrays in field
 * order, but they are written as objects with optional fields left out when unset. Faults carry a
 * path such as stages[0].windows[0], so most bad stages are wrapped in an otherwise valid policy
 * to make the stage the one thing at fault. Reading checks shape and type, not meaning: a bake
 * time of "soon" passes.
 */
#include "cv-spec/objects_policies.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

const auto rollout = [](const json& v) { return objects::RolloutPolicy::deserialize(v); };
const auto approval = [](const json& v) { return objects::ApprovalPolicy::deserialize(v); };

// The order is part of the error text. It is also the order of the elements when a stage is given
// as an array.
constexpr const char* stage_fields = "one of `name`, `selector`, `bakeTime`, `windows`, `approval`";

// The stage text is pasted in unquoted and may be an object, an array or a bare number. With []
// the list becomes [[]], that is one stage with no elements, whose faults are reported under
// stages[0].
std::string with_stage(const std::string& stage) {
    return R"({"appliesTo":{"agentKinds":["vector"]},"stages":[)" + stage + "]}";
}

}  // namespace

TEST(PolicyRead, ReadsAndWritesRolloutPolicies) {
    // Guardrails may be missing on input but are written even when empty, unlike a stage's
    // optional fields.
    expect_written(rollout, R"({"appliesTo":{"agentKinds":[]},"stages":[]})",
                   R"({"appliesTo":{"agentKinds":[]},"stages":[],"guardrails":{}})");
    expect_written(rollout, with_stage(R"({"name":"canary","selector":{}})").c_str(),
                   R"({"appliesTo":{"agentKinds":["vector"]},"stages":[{"name":"canary","selector":{}}],
                       "guardrails":{}})");
    // An array may stop early once the required elements are there: this one gives name, selector
    // and bakeTime, and the absent windows and approval are not written.
    expect_written(rollout, with_stage(R"(["canary",{"matchLabels":{"stage":"canary"}},"1h"])").c_str(),
                   R"({"appliesTo":{"agentKinds":["vector"]},"guardrails":{},
                       "stages":[{"name":"canary","selector":{"matchLabels":{"stage":"canary"}},"bakeTime":"1h"}]})");
    // The outer array of appliesTo is the record and the inner one its agentKinds. The kinds keep
    // their order and the repeated vector, so the list must not become a set. A
    // maxHealthRegression of 7 is kept as well, so reading puts no upper limit of 1 on it.
    expect_written(rollout,
                   R"({"appliesTo":[["telegraf","elastic-agent","corvane-agent","vector","logstash","vector"]],
                       "stages":[{"name":"all","selector":{},"approval":true,"bakeTime":"soon",
                                  "windows":[{"days":["mon"],"from":"08:00","to":"17:00","timeZone":"UTC"}]}],
                       "guardrails":{"minInSyncRatio":1,"maxNotReporting":0.25,"maxHealthRegression":7}})",
                   R"({"appliesTo":{"agentKinds":["telegraf","elastic-agent","corvane-agent","vector","logstash",
                                                  "vector"]},
                       "stages":[{"name":"all","selector":{},"approval":true,"bakeTime":"soon",
                                  "windows":[{"days":["mon"],"from":"08:00","to":"17:00","timeZone":"UTC"}]}],
                       "guardrails":{"minInSyncRatio":1.0,"maxNotReporting":0.25,"maxHealthRegression":7.0}})");
    // A kind may also be an object with the variant name as its one key and null as its content.
    const auto read = rollout(parse_json(R"({"appliesTo":{"agentKinds":[{"logstash":null}]},"stages":[],
                                             "guardrails":{"minInSyncRatio":1}})"));
    EXPECT_EQ(read.applies_to.agent_kinds, std::vector<cv_core::AgentKind>{cv_core::AgentKind::Logstash});
    EXPECT_EQ(read.guardrails.min_in_sync_ratio, 1.0);
    // The JSON library treats integer 1 and float 1.0 as equal, so the number's kind has to be
    // asked for separately.
    EXPECT_TRUE(read.serialize()["guardrails"]["minInSyncRatio"].is_number_float());
    // With no required field, guardrails accept an empty array as well as an empty object, and
    // both must equal a default-constructed Guardrails. An empty appliesTo array is refused
    // because agentKinds is required.
    for (const char* empty : {"[]", "{}"}) {
        const auto policy = rollout(parse_json(R"({"appliesTo":[[]],"stages":[],"guardrails":)" + std::string(empty) + "}"));
        EXPECT_EQ(policy.guardrails, objects::Guardrails{});
    }
}

TEST(PolicyRead, WritesStageKeysInByteOrder) {
    // The input lists the stage keys in reverse, so output that kept input order would fail. In
    // windows the outer array is the list, the next one a window and the innermost its days, which
    // makes f, t and z the from, to and timeZone.
    const auto policy = rollout(parse_json(with_stage(
        R"({"windows":[[["d"],"f","t","z"]],"selector":{},"name":"n","bakeTime":"1m","approval":true})")));
    // Comparing the dumped text rather than JSON values is what makes the order count. Within the
    // window timeZone comes before to, because i sorts before o.
    EXPECT_EQ(objects::stage_list_to_json(policy.stages).dump(),
              R"([{"approval":true,"bakeTime":"1m","name":"n","selector":{},)"
              R"("windows":[{"days":["d"],"from":"f","timeZone":"z","to":"t"}]}])");
}

TEST(PolicyRead, ReportsTheFirstFault) {
    const std::string kinds_list = "one of `telegraf`, `elastic-agent`, `corvane-agent`, `vector`, `logstash`";
    // Each row gives a label, a reader, the input and the expected error. Where several faults
    // compete, keys count in byte order, not text order: approval is reported before windows
    // although windows is written first. An unknown key beats a missing field, so a stage with
    // wait and no name complains about wait. List elements go in order, so an empty first window
    // hides the null in the second. The strings behind the c_str() pointers are temporaries that
    // live until this whole call ends, so the rows must not be moved into a static table.
    expect_failures({
        {"empty", rollout, "{}", "missing field `appliesTo`"},
        {"no stages", rollout, R"({"appliesTo":{"agentKinds":[]}})", "missing field `stages`"},
        {"number", rollout, "5", "invalid type: integer `5`, expected struct RolloutPolicy"},
        {"guardrails null", rollout, R"({"appliesTo":[[]],"stages":[],"guardrails":null})",
         "guardrails: invalid type: null, expected struct Guardrails"},
        {"guardrails number", rollout, R"({"appliesTo":[[]],"stages":[],"guardrails":1})",
         "guardrails: invalid type: integer `1`, expected struct Guardrails"},
        {"guardrails surplus", rollout, R"({"appliesTo":[[]],"stages":[],"guardrails":[1,2,3,4]})",
         "guardrails: invalid length 4, expected fewer elements in array"},
        {"ratio type", rollout, R"({"appliesTo":[[]],"stages":[],"guardrails":{"minInSyncRatio":true}})",
         "guardrails.minInSyncRatio: invalid type: boolean `true`, expected f64"},
        {"applies to key", rollout, R"({"appliesTo":{"kinds":[]},"stages":[]})",
         "appliesTo.kinds: unknown field `kinds`, expected `agentKinds`"},
        {"applies to array", rollout, R"({"appliesTo":[],"stages":[]})",
         "appliesTo: invalid length 0, expected struct AppliesTo with 1 element"},
        {"agent kind", rollout, R"({"appliesTo":{"agentKinds":["vector","fluentd"]},"stages":[]})",
         ("appliesTo.agentKinds[1]: unknown variant `fluentd`, expected " + kinds_list).c_str()},
        {"stage key case", rollout, with_stage(R"({"Name":"x","selector":{}})").c_str(),
         (std::string("stages[0].Name: unknown field `Name`, expected ") + stage_fields).c_str()},
        {"approval before windows", rollout, with_stage(R"({"name":"x","selector":{},"windows":1,"approval":1})").c_str(),
         "stages[0].approval: invalid type: integer `1`, expected a boolean"},
        {"approval before wait", rollout, with_stage(R"({"name":"x","selector":{},"wait":1,"approval":1})").c_str(),
         "stages[0].approval: invalid type: integer `1`, expected a boolean"},
        {"unknown before missing", rollout, with_stage(R"({"selector":{},"wait":"1m"})").c_str(),
         (std::string("stages[0].wait: unknown field `wait`, expected ") + stage_fields).c_str()},
        {"stage missing name", rollout, with_stage(R"({"selector":{}})").c_str(),
         "stages[0]: missing field `name`"},
        {"bake time", rollout, with_stage(R"({"name":"x","selector":{},"bakeTime":90})").c_str(),
         "stages[0].bakeTime: invalid type: integer `90`, expected a string"},
        {"selector", rollout, with_stage(R"({"name":"x","selector":"env=prod"})").c_str(),
         "stages[0].selector: selector must be a table"},
        {"stage surplus", rollout, with_stage(R"(["x",{},null,[],false,1])").c_str(),
         "stages[0]: invalid length 6, expected fewer elements in array"},
        {"empty stage", rollout, with_stage("[]").c_str(),
         "stages[0]: invalid length 0, expected struct Stage with 5 elements"},
        {"stage kind", rollout, with_stage("5").c_str(), "stages[0]: invalid type: integer `5`, expected struct Stage"},
        {"window zone", rollout, with_stage(R"({"name":"x","selector":{},"windows":[{"days":[],"from":"a","to":"b"}]})").c_str(),
         "stages[0].windows[0]: missing field `timeZone`"},
        {"window unknown", rollout, with_stage(R"({"name":"x","selector":{},"windows":[{"zone":"UTC"}]})").c_str(),
         "stages[0].windows[0].zone: unknown field `zone`, expected one of `days`, `from`, `to`, `timeZone`"},
        {"window short", rollout, with_stage(R"({"name":"x","selector":{},"windows":[[[],"a"]]})").c_str(),
         "stages[0].windows[0]: invalid length 2, expected struct Window with 4 elements"},
        {"window from", rollout,
         with_stage(R"({"name":"x","selector":{},"windows":[{},{"days":[],"from":null,"to":"b","timeZone":"z"}]})").c_str(),
         "stages[0].windows[0]: missing field `days`"},
        {"window from null", rollout,
         with_stage(R"({"name":"x","selector":{},"windows":[{"days":[],"from":null,"to":"b","timeZone":"z"}]})").c_str(),
         "stages[0].windows[0].from: invalid type: null, expected a string"},
        {"stages kind", rollout, R"({"appliesTo":[[]],"stages":{}})", "stages: invalid type: map, expected a sequence"},
        {"policy array", rollout, R"([[[]]])", "invalid length 1, expected struct RolloutPolicy with 3 elements"},
        {"approval missing", approval, "{}", "missing field `anyHost`"},
        {"approval array", approval, "[]", "invalid length 0, expected struct ApprovalPolicy with 3 elements"},
        {"approval flag", approval, R"({"anyHost":{},"requireExternalRef":"yes"})",
         R"(requireExternalRef: invalid type: string "yes", expected a boolean)"},
        {"approval unknown", approval, R"({"anyHost":{},"pattern":"x"})",
         "pattern: unknown field `pattern`, expected one of `anyHost`, `requireExternalRef`, `externalRefPattern`"},
    });
}

TEST(PolicyRead, ReadsAndWritesApprovalPolicies) {
    expect_written(approval, R"({"anyHost":{}})", R"({"anyHost":{}})");
    // An explicit false and an explicit null count as unset and vanish on writing, so the output
    // equals that of the minimal policy above.
    expect_written(approval, R"({"anyHost":{},"requireExternalRef":false,"externalRefPattern":null})",
                   R"({"anyHost":{}})");
    // The array order is anyHost, requireExternalRef, externalRefPattern. A true flag is written,
    // unlike the false one before.
    expect_written(approval, R"([{"matchLabels":{"env":"prod"}},true,"^CHG[0-9]+$"])",
                   R"({"anyHost":{"matchLabels":{"env":"prod"}},"requireExternalRef":true,
                       "externalRefPattern":"^CHG[0-9]+$"})");
}
