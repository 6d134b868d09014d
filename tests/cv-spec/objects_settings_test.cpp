/*
 * Checks how the settings readers turn JSON into records, how the records are written back, and
 * what error text a bad input gives. Each reader is wrapped in a lambda and handed to the shared
 * helpers. expect_written reads the input, compares the serialized record with the expected JSON,
 * then reads that output again and demands an equal record. expect_failures compares the whole
 * error text, so a change of wording or of the path in front of it breaks a case here.
 */
#include "cv-spec/objects_settings.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

// The helpers take readers as values: expect_written deduces the lambda's type, while FailCase
// stores it in a std::function returning void, which drops the record and leaves only the thrown
// error to look at.
const auto telegraf = [](const json& v) { return objects::from_value_telegraf_settings(v); };
const auto elastic = [](const json& v) { return objects::from_value_elastic_settings(v); };
const auto vector = [](const json& v) { return objects::from_value_vector_settings(v); };
const auto logstash = [](const json& v) { return objects::from_value_logstash_settings(v); };
const auto journeys = [](const json& v) { return objects::from_value_journey_settings(v); };
const auto retention = [](const json& v) { return objects::from_value_retention_settings(v); };
const auto assistant = [](const json& v) { return objects::from_value_assistant_settings(v); };
const auto alerting = [](const json& v) { return objects::from_value_alerting_settings(v); };

}  // namespace

// A record can be given as an object or as an array of its fields in order, so an empty array sets
// nothing, just as an empty object does.
TEST(SettingsRead, EmptyBodiesReadAsNothingSetAndWriteEmpty) {
    for (const char* input : {"{}", "[]"}) {
        expect_written(telegraf, input, "{}");
        expect_written(elastic, input, "{}");
        expect_written(vector, input, "{}");
        expect_written(logstash, input, "{}");
        expect_written(journeys, input, "{}");
        expect_written(retention, input, "{}");
        expect_written(assistant, input, "{}");
        expect_written(alerting, input, "{}");
    }
}

TEST(SettingsRead, KeepsValuesAsWritten) {
    // Zero is a set value and is written, not taken for a missing one. The interval is checked
    // only for being a string, so "banana" passes. Labels keep their order and their duplicates.
    expect_written(telegraf, R"({"renderLevel":0,"watchInterval":"banana","heartbeat":{"logLimit":7},
                                 "status":{"fail":"10m"},"projectedLabels":["b","a","b"]})",
                   R"({"renderLevel":0,"watchInterval":"banana","heartbeat":{"logLimit":7},
                       "status":{"fail":"10m"},"projectedLabels":["b","a","b"]})");
    // Positional form: 2 goes to renderLevel and "30s" to watchInterval. The fields past the end
    // of the array stay unset and are not written.
    expect_written(telegraf, R"([2,"30s"])", R"({"renderLevel":2,"watchInterval":"30s"})");
    // The positional form also works one level down, in the order interval, logLevel, logLimit.
    expect_written(telegraf, R"({"heartbeat":["1m","debug",5]})",
                   R"({"heartbeat":{"interval":"1m","logLevel":"debug","logLimit":5}})");
    // An empty nested record counts as present and is written as {}, which differs from leaving
    // the key out.
    expect_written(telegraf, R"({"heartbeat":{},"status":{}})", R"({"heartbeat":{},"status":{}})");
    // The largest u32, 2^32 - 1; the next integer up is refused in ReportsTheFirstFault.
    expect_written(telegraf, R"({"renderLevel":4294967295})", R"({"renderLevel":4294967295})");
    // Once telemetry is present its enabled flag is written even if it was not given, as false.
    // The interval and selector are left out when unset.
    expect_written(vector, R"({"telemetry":{}})", R"({"telemetry":{"enabled":false}})");
    expect_written(vector, R"({"telemetry":{"enabled":true,"interval":"1m","selector":{"matchLabels":{"a":"b"}}}})",
                   R"({"telemetry":{"enabled":true,"interval":"1m","selector":{"matchLabels":{"a":"b"}}}})");
    expect_written(logstash, R"({"heartbeat":{"caFile":"/etc/ca.pem"},"pollInterval":"5s"})",
                   R"({"heartbeat":{"caFile":"/etc/ca.pem"},"pollInterval":"5s"})");
    expect_written(alerting, R"({"labels":["x","x"],"forbiddenTags":[""]})",
                   R"({"labels":["x","x"],"forbiddenTags":[""]})");
    expect_written(retention, R"({"diagnostics":"1d","silentAgents":"1h"})",
                   R"({"diagnostics":"1d","silentAgents":"1h"})");
    // An empty label list and a null count both read as unset, so neither key is written back.
    expect_written(journeys, R"({"metricLabels":[],"failedRunsKept":null})", "{}");
}

// Faults inside a record start with their path, with dots between fields and zero-based indexes
// for list elements, as in projectedLabels[1]. Faults of the record itself, such as a wrong kind
// or a surplus element, have no path.
TEST(SettingsRead, ReportsTheFirstFault) {
    // The number checks go by JSON type first: 5.0 is a floating point and is refused as a type
    // although it is whole, while -1 and 4294967296 are integers and are refused as values. In the
    // "byte order" case renderLevel comes first in the text, but the parsed object holds its keys
    // sorted, so pollInterval is read and reported first. In the "surplus" case the first five
    // elements are accepted, nulls included, and the sixth is one too many.
    expect_failures({
        {"above u32", telegraf, R"({"renderLevel":4294967296})",
         "renderLevel: invalid value: integer `4294967296`, expected u32"},
        {"negative", telegraf, R"({"renderLevel":-1})", "renderLevel: invalid value: integer `-1`, expected u32"},
        {"fraction", telegraf, R"({"renderLevel":1.5})",
         "renderLevel: invalid type: floating point `1.5`, expected u32"},
        {"whole float", telegraf, R"({"renderLevel":5.0})",
         "renderLevel: invalid type: floating point `5.0`, expected u32"},
        {"boolean", telegraf, R"({"renderLevel":true})", "renderLevel: invalid type: boolean `true`, expected u32"},
        {"string count", telegraf, R"({"renderLevel":"5"})", R"(renderLevel: invalid type: string "5", expected u32)"},
        {"duration type", telegraf, R"({"watchInterval":30})",
         "watchInterval: invalid type: integer `30`, expected a string"},
        {"label element", telegraf, R"({"projectedLabels":["a",7]})",
         "projectedLabels[1]: invalid type: integer `7`, expected a string"},
        {"labels null", telegraf, R"({"projectedLabels":null})",
         "projectedLabels: invalid type: null, expected a sequence"},
        {"heartbeat kind", telegraf, R"({"heartbeat":30})",
         "heartbeat: invalid type: integer `30`, expected struct Heartbeat"},
        {"log limit", telegraf, R"({"heartbeat":{"logLimit":true}})",
         "heartbeat.logLimit: invalid type: boolean `true`, expected u32"},
        {"status key", telegraf, R"({"status":{"fail":"1m","timeout":"2m"}})",
         "status.timeout: unknown field `timeout`, expected `fail` or `warn`"},
        {"surplus", telegraf, R"([2,"30s",null,null,[],1])", "invalid length 6, expected fewer elements in array"},
        {"nested surplus", telegraf, R"({"heartbeat":["1m","debug",5,1]})",
         "heartbeat: invalid length 4, expected fewer elements in array"},
        {"kind", telegraf, R"("x")", R"(invalid type: string "x", expected struct TelegrafSettings)"},
        {"unknown", vector, R"({"foo":1})",
         "foo: unknown field `foo`, expected one of `renderLevel`, `pollInterval`, `heartbeat`, `projectedLabels`, "
         "`telemetry`"},
        {"letter case", vector, R"({"RenderLevel":1})",
         "RenderLevel: unknown field `RenderLevel`, expected one of `renderLevel`, `pollInterval`, `heartbeat`, "
         "`projectedLabels`, `telemetry`"},
        {"byte order", vector, R"({"renderLevel":"x","pollInterval":5})",
         "pollInterval: invalid type: integer `5`, expected a string"},
        {"selector", vector, R"({"telemetry":{"selector":"env=prod"}})",
         "telemetry.selector: selector must be a table"},
        {"enabled", vector, R"({"telemetry":{"enabled":null}})",
         "telemetry.enabled: invalid type: null, expected a boolean"},
        {"telemetry kind", vector, R"({"telemetry":true})",
         "telemetry: invalid type: boolean `true`, expected struct VectorTelemetry"},
        {"logstash heartbeat", logstash, R"({"heartbeat":"x"})",
         R"(heartbeat: invalid type: string "x", expected struct LogstashHeartbeat)"},
        {"assistant", assistant, R"({"model":"x"})",
         "model: unknown field `model`, expected `defaultModel` or `promptAddendum`"},
        {"alerting", alerting, R"({"requiredTags":"team"})",
         R"(requiredTags: invalid type: string "team", expected a sequence)"},
        {"journeys", journeys, R"({"passedRunsKept":-5})",
         "passedRunsKept: invalid value: integer `-5`, expected u32"},
        {"retention", retention, R"({"agentLogs":{}})", "agentLogs: invalid type: map, expected a string"},
        {"elastic", elastic, R"({"upgradeSourceUri":[]})",
         "upgradeSourceUri: invalid type: sequence, expected a string"},
    });
}
