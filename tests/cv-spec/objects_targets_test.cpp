/*
 * Checks how Targets and Placement records are read from JSON, which defaults are written back,
 * and what a faulty input reports. The round trips go through expect_written, which also reads the
 * written JSON again and compares the records. Some defaults are written and others left out, so
 * the expected output often differs from the input. A few nested records are serialized on their
 * own as well, because the enclosing Targets leaves out what they would write themselves.
 */
#include "cv-spec/objects_targets.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

// Wraps the static deserialize functions in lambdas so that the same value fits both the template
// parameter of expect_written and the std::function in FailCase.
const auto placement = [](const json& v) { return objects::Placement::deserialize(v); };
const auto targets = [](const json& v) { return objects::Targets::deserialize(v); };

}  // namespace

TEST(TargetsRead, WritesDefaultsByTheirOwnRules) {
    // The max default of 1000 is written although the input did not give it, and source is written
    // even when empty.
    expect_written(targets, R"({"source":{}})", R"({"max":1000,"source":{}})");
    // Giving the defaults explicitly changes nothing: key "address", an empty team list and empty
    // limits are all left out again, and only max stays.
    expect_written(targets, R"({"source":{},"max":1000,"key":"address","usableBy":{"teams":[]},"limits":{}})",
                   R"({"max":1000,"source":{}})");
    // An enum value may be a map with one key and a null, so {"name":null} reads as "name". In
    // usableBy the outer array is the record in positional form and the inner one its team list. A
    // max of 0 is kept and not replaced by 1000, and the 10 in limits lands in removedPercent.
    expect_written(targets, R"({"source":[],"key":{"name":null},"max":0,"usableBy":[["ops","web"]],"limits":[10]})",
                   R"({"source":{},"key":"name","max":0,"usableBy":{"teams":["ops","web"]},
                       "limits":{"removedPercent":10}})");
    expect_written(targets,
                   R"({"source":{"connection":"ib","object":"record:host","networkView":"default",
                                 "networks":["10.0.0.0/8"],"networkAttrs":{"site":"eu"},"name":"web-*",
                                 "dnsView":"internal"},"attrs":{"ip":"address"},"limits":{"removedMin":3}})",
                   R"({"source":{"connection":"ib","object":"record:host","networkView":"default",
                                 "networks":["10.0.0.0/8"],"networkAttrs":{"site":"eu"},"name":"web-*",
                                 "dnsView":"internal"},"attrs":{"ip":"address"},"limits":{"removedMin":3},
                       "max":1000})");
    // The map form of object is accepted on reading, but the plain string is what gets written.
    expect_written(targets, R"({"source":{"hosts":{"selector":{"matchLabels":{"role":"db"}}},"object":{"ipv4address":null}}})",
                   R"({"max":1000,"source":{"hosts":{"selector":{"matchLabels":{"role":"db"}}},"object":"ipv4address"}})");
    // On its own an empty UsableBy still writes its teams key; dropping the empty record is the
    // doing of Targets.
    EXPECT_EQ(objects::UsableBy{}.serialize(), parse_json(R"({"teams":[]})"));
    EXPECT_EQ(objects::TargetSource{}.serialize(), json::object());
    EXPECT_EQ(objects::TargetLimits{}.serialize(), json::object());
}

TEST(TargetsRead, WritesTargetsKeysInByteOrder) {
    // The input lists the keys out of order on purpose, so that the input order cannot pass for
    // the sorted one.
    const auto read = targets(parse_json(R"({"usableBy":{"teams":["a"]},"key":"name","attrs":{"a":"b"},"max":5,
                                              "limits":{"removedMin":1},"source":{}})"));
    std::vector<std::string> keys;
    // The JSON needs a name of its own: items() only refers to it, and a temporary in the loop
    // header could be gone before the first step.
    const json written = read.serialize();
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"attrs", "key", "limits", "max", "source", "usableBy"}));
}

TEST(TargetsRead, ReadsPlacements) {
    // An empty label map is kept and written, since label is a required field.
    expect_written(placement, R"({"among":{},"count":2,"label":{}})", R"({"among":{},"count":2,"label":{}})");
    // Null for spread or grace means unset, so neither key comes back.
    expect_written(placement, R"({"among":{},"count":2,"label":{"a":"1","b":"2"},"spread":null,"grace":null})",
                   R"({"among":{},"count":2,"label":{"a":"1","b":"2"}})");
    // The positional order is among, count, spread, label, grace.
    expect_written(placement, R"([{"matchLabels":{"tier":"db"}},3,"zone",{"primary":"true"},"10m"])",
                   R"({"among":{"matchLabels":{"tier":"db"}},"count":3,"spread":"zone",
                       "label":{"primary":"true"},"grace":"10m"})");
}

// Fields that are present are read before missing ones are looked for: the "no source" case
// reports its bad max, not the absent source. The three placement cases that leave out fields
// supply one more each time and so fix the order among, count, label.
TEST(TargetsRead, ReportsTheFirstFault) {
    expect_failures({
        {"no source", targets, R"({"max":"x"})", R"(max: invalid type: string "x", expected u32)"},
        {"missing source", targets, R"({"max":1})", "missing field `source`"},
        {"max negative", targets, R"({"source":{},"max":-1})", "max: invalid value: integer `-1`, expected u32"},
        {"max large", targets, R"({"source":{},"max":4294967296})",
         "max: invalid value: integer `4294967296`, expected u32"},
        {"max fraction", targets, R"({"source":{},"max":2.5})", "max: invalid type: floating point `2.5`, expected u32"},
        {"short array", targets, R"([{"teams":[]},"name",{},5,{}])",
         "invalid length 5, expected struct Targets with 6 elements"},
        {"key variant", targets, R"({"source":{},"key":"Name"})",
         "key: unknown variant `Name`, expected `address` or `name`"},
        {"key kind", targets, R"({"source":{},"key":1})", "key: invalid type: integer `1`, expected string or map"},
        {"object variant", targets, R"({"source":{"object":"Record:host"}})",
         "source.object: unknown variant `Record:host`, expected `ipv4address` or `record:host`"},
        {"object content", targets, R"({"source":{"object":{"record:host":true}}})",
         "source.object.record:host: invalid type: boolean `true`, expected unit"},
        {"object keys", targets, R"({"source":{"object":{}}})",
         "source.object: invalid value: map, expected map with a single key"},
        {"teams flat", targets, R"({"source":{},"usableBy":["ops","web"]})",
         R"(usableBy[0]: invalid type: string "ops", expected a sequence)"},
        {"hosts empty object", targets, R"({"source":{"hosts":{}}})", "source.hosts: missing field `selector`"},
        {"hosts empty array", targets, R"({"source":{"hosts":[]}})",
         "source.hosts: invalid length 0, expected struct HostsSource with 1 element"},
        {"source field case", targets, R"({"source":{"Connection":"x"}})",
         "source.Connection: unknown field `Connection`, expected one of `connection`, `object`, `networkView`, "
         "`networks`, `networkAttrs`, `name`, `dnsView`, `hosts`"},
        {"attrs value", targets, R"({"source":{},"attrs":{"ip":1}})",
         "attrs.ip: invalid type: integer `1`, expected a string"},
        {"limits kind", targets, R"({"source":{},"limits":"x"})",
         R"(limits: invalid type: string "x", expected struct TargetLimits)"},
        {"kind", targets, "null", "invalid type: null, expected struct Targets"},
        {"placement all missing", placement, "{}", "missing field `among`"},
        {"placement count", placement, R"({"among":{}})", "missing field `count`"},
        {"placement label", placement, R"({"among":{},"count":1})", "missing field `label`"},
        {"placement count null", placement, R"({"among":{},"count":null,"label":{}})",
         "count: invalid type: null, expected u32"},
        {"placement short", placement, R"([{},1])", "invalid length 3, expected struct Placement with 5 elements"},
        {"placement empty", placement, R"([])", "invalid length 0, expected struct Placement with 5 elements"},
        {"placement among", placement, R"({"among":[],"count":1,"label":{}})", "among: selector must be a table"},
    });
}
