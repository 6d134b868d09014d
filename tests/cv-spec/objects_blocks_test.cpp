/*
 * Checks how the blocks of a spec, such as metadata, uses, params and alerts, are read from JSON
 * and written back. The failure tables hand each text to a reader and expect one exact message,
 * which pins the wording, the path in front of it and which fault is named when there are several.
 * The later tests read good input in object and array form and compare the result as structs, as
 * JSON and, where the number type counts, as dumped text.
 */
#include "cv-spec/objects_blocks.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>


namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

// These wrappers drop what the readers return, because the failure tables look only at the error.
// Tests that need the value call the readers directly or wrap them again with a return.
const auto metadata = [](const json& v) { objects::Metadata::deserialize(v); };
const auto uses = [](const json& v) { objects::from_value_uses(v); };
const auto use_defaults = [](const json& v) { objects::from_value_use_defaults(v); };
const auto for_each = [](const json& v) { objects::ForEach::deserialize(v); };
const auto params = [](const json& v) { objects::from_value_params(v); };
const auto alerts = [](const json& v) { objects::from_value_alerts(v); };
const auto string_list = [](const json& v) { objects::from_value_string_list(v); };
const auto string_map = [](const json& v) { objects::from_value_string_map(v); };

}  // namespace

// A path joins map keys with dots and puts list positions in brackets, as in "high.labels.a" and
// "[2]"; a fault in the outermost value has no path. Keys are not escaped, so the single key "a.b"
// looks like two steps in its message.
TEST(ReadBlocks, ReportsTheFirstFaultWithItsPath) {
    // Structs may also come as arrays, with fields by position. When such an array is too short,
    // the number in the message is the zero-based place of the first required element that is
    // absent, not the length: ["up"] for an alert gives 2, since place 1 is optional and place 2
    // is the window. With surplus elements it is the real length, as 3 for [{},{},{}]. A param
    // type may be a map too, but with exactly one key, the type's name, whose content must be
    // null.
    expect_failures({
        {"list element", string_list, R"(["a","b",5])", "[2]: invalid type: integer `5`, expected a string"},
        {"list", string_list, R"("a")", R"(invalid type: string "a", expected a sequence)"},
        {"list", string_list, "null", "invalid type: null, expected a sequence"},
        {"map value", string_map, R"({"a":"x","b":true})", "b: invalid type: boolean `true`, expected a string"},
        {"map", string_map, "[]", "invalid type: sequence, expected a map"},
        {"use field", uses, R"({"cpu":{"template":5}})", "cpu.template: invalid type: integer `5`, expected a string"},
        {"use key case", uses, R"({"cpu":{"Template":"t"}})",
         "cpu.Template: unknown field `Template`, expected one of `template`, `with`, `tags`, `alertLabels`, `notes`"},
        {"dotted key", uses, R"({"a.b":{"notes":"n"}})", "a.b: missing field `template`"},
        {"empty use array", uses, R"({"cpu":[]})", "cpu: invalid length 0, expected struct Use with 5 elements"},
        {"use kind", uses, R"({"cpu":"t"})", R"(cpu: invalid type: string "t", expected struct Use)"},
        {"use defaults kind", use_defaults, R"("x")", R"(invalid type: string "x", expected struct UseDefaults)"},
        {"use defaults surplus", use_defaults, R"([{},{},{}])", "invalid length 3, expected fewer elements in array"},
        {"for each", for_each, R"({"tag":"t"})", "missing field `param`"},
        {"for each key", for_each, R"({"param":"p","tags":"t"})",
         "tags: unknown field `tags`, expected `param` or `tag`"},
        {"for each array", for_each, "[]", "invalid length 0, expected struct ForEach with 2 elements"},
        {"param type case", params, R"({"limit":{"type":"String"}})",
         "limit.type: unknown variant `String`, expected one of `string`, `integer`, `number`, `boolean`, "
         "`duration`, `list`, `table`, `secret`"},
        {"param type content", params, R"({"limit":{"type":{"string":1}}})",
         "limit.type.string: invalid type: integer `1`, expected unit"},
        {"param type empty map", params, R"({"limit":{"type":{}}})",
         "limit.type: invalid value: map, expected map with a single key"},
        {"param type two keys", params, R"({"limit":{"type":{"list":null,"table":null}}})",
         "limit.type: invalid value: map, expected map with a single key"},
        {"param type kind", params, R"({"limit":{"type":5}})",
         "limit.type: invalid type: integer `5`, expected string or map"},
        {"param missing type", params, R"({"p":{"required":true}})", "p: missing field `type`"},
        {"param required null", params, R"({"p":{"type":"list","required":null}})",
         "p.required: invalid type: null, expected a boolean"},
        {"param empty array", params, R"({"p":[]})", "p: invalid length 0, expected struct Param with 6 elements"},
        {"alert window", alerts, R"({"high":{"expr":"up"}})", "high: missing field `window`"},
        {"alert for", alerts, R"({"high":{"expr":"up","window":"5m"}})", "high: missing field `for`"},
        {"alert short array", alerts, R"({"high":["up"]})",
         "high: invalid length 2, expected struct Alert with 7 elements"},
        {"alert array of three", alerts, R"({"high":["up",null,"5m"]})",
         "high: invalid length 3, expected struct Alert with 7 elements"},
        {"alert labels", alerts, R"({"high":{"window":"5m","for":"1m","labels":{"a":[1]}}})",
         "high.labels.a: invalid type: sequence, expected a string"},
    });
}

// Unlike in the blocks above, a fault inside metadata is reported bare: a label value of 1.5 gets
// no "labels.a: " in front, where an alert's label does. With both required fields absent, name is
// reported before owner.
TEST(ReadBlocks, MetadataErrorsCarryNoPath) {
    expect_failures({
        {"owner", metadata, R"({"name":"x"})", "missing field `owner`"},
        {"both", metadata, R"({})", "missing field `name`"},
        {"name type", metadata, R"({"name":1,"owner":"team"})", "invalid type: integer `1`, expected a string"},
        {"labels", metadata, R"({"name":"x","owner":"t","labels":[]})", "invalid type: sequence, expected a map"},
        {"label value", metadata, R"({"name":"x","owner":"t","labels":{"a":1.5}})",
         "invalid type: floating point `1.5`, expected a string"},
        {"unknown", metadata, R"({"name":"x","owner":"t","Labels":{}})",
         "unknown field `Labels`, expected one of `name`, `owner`, `description`, `labels`"},
        {"array of one", metadata, R"(["x"])", "invalid length 1, expected struct Metadata with 4 elements"},
        {"array of five", metadata, R"(["x","t",null,{},1])", "invalid length 5, expected fewer elements in array"},
        {"description", metadata, R"(["x","t",5])", "invalid type: integer `5`, expected a string"},
        {"kind", metadata, "true", "invalid type: boolean `true`, expected struct Metadata"},
    });
}

// The object {"zzz":1} also lacks template, yet zzz is the fault named. nlohmann::json keeps
// object keys sorted, so the order in the text does not matter: alertLabels is reported before
// tags and entry a before entry b, though each is written second.
TEST(ReadBlocks, KeyFaultsWinOverMissingFieldsAndSortFirst) {
    expect_failures({
        {"unknown before missing", uses, R"({"u":{"zzz":1}})",
         "u.zzz: unknown field `zzz`, expected one of `template`, `with`, `tags`, `alertLabels`, `notes`"},
        {"first key in byte order", uses, R"({"u":{"tags":5,"alertLabels":5}})",
         "u.alertLabels: invalid type: integer `5`, expected a map"},
        {"first entry of the map", uses, R"({"b":{},"a":{}})", "a: missing field `template`"},
    });
}

// Strings are shown quoted with their escapes, and a whole float keeps its point, so 5.0 can be
// told from the integer 5. Sequences and maps are named by kind alone, without their content.
TEST(ReadBlocks, DescribesValuesAsMessagesShowThem) {
    expect_failures({
        {"quote", string_list, R"("say \"hi\"\t")", R"(invalid type: string "say \"hi\"\t", expected a sequence)"},
        {"negative", string_list, "[-3]", "[0]: invalid type: integer `-3`, expected a string"},
        {"whole float", string_list, "[5.0]", "[0]: invalid type: floating point `5.0`, expected a string"},
        {"array", string_list, "[[]]", "[0]: invalid type: sequence, expected a string"},
        {"object", string_list, "[{}]", "[0]: invalid type: map, expected a string"},
        {"false", string_list, "[false]", "[0]: invalid type: boolean `false`, expected a string"},
    });
}

TEST(ReadBlocks, ReadsUsesWithFreeValuesKeptAsTheyAre) {
    // The entry mem uses the array form with only its first place filled, so the four optional
    // fields keep their defaults and are left out when written.
    const json value = parse_json(R"({"cpu":{"template":"cpu","with":{"n":3,"f":2.0,"s":"x","l":["a"],"t":{"k":-1}}},
                                      "mem":["mem"]})");
    const auto read = objects::from_value_uses(value);
    ASSERT_EQ(read.size(), 2u);
    const objects::Use& cpu = read.at("cpu");
    EXPECT_EQ(cpu.template_, "cpu");
    // The number types are checked on their own because JSON equality treats 3 and 3.0 as the
    // same.
    EXPECT_TRUE(cpu.with.at("n").is_number_unsigned());
    EXPECT_TRUE(cpu.with.at("f").is_number_float());
    EXPECT_EQ(objects::use_map_to_json(read), parse_json(R"({"cpu":{"template":"cpu","with":{"n":3,"f":2.0,"s":"x",
                                                            "l":["a"],"t":{"k":-1}}},"mem":{"template":"mem"}})"));
    // The dumped text catches what equality lets through: 2.0 turned into 2 would pass the check
    // above but not this one. Keys come out sorted, so f stands first although the input starts
    // with n.
    EXPECT_EQ(objects::use_map_to_json(read).dump(),
              R"({"cpu":{"template":"cpu","with":{"f":2.0,"l":["a"],"n":3,"s":"x","t":{"k":-1}}},)"
              R"("mem":{"template":"mem"}})");
}

TEST(ReadBlocks, ReadsDefaultsAndWritesBack) {
    const auto read_metadata = [](const json& v) { return objects::Metadata::deserialize(v); };
    const auto read_for_each = [](const json& v) { return objects::ForEach::deserialize(v); };
    // A null description and an empty labels map count as not given, and neither is written back.
    // An empty string is a real label value, so env stays in the next case.
    expect_written(read_metadata, R"({"name":"x","owner":"t","description":null,"labels":{}})",
                   R"({"name":"x","owner":"t"})");
    expect_written(read_metadata, R"(["x","t","d",{"env":""}])",
                   R"({"name":"x","owner":"t","description":"d","labels":{"env":""}})");
    expect_written(read_for_each, R"(["hosts"])", R"({"param":"hosts"})");
    expect_written(read_for_each, R"({"param":"hosts","tag":"host"})", R"({"param":"hosts","tag":"host"})");

    // Both fields of the use defaults are optional, so an empty array and an empty object are
    // valid and set nothing. In the array form place 0 is tags and place 1 is alertLabels.
    EXPECT_EQ(objects::from_value_use_defaults(parse_json("[]")), objects::UseDefaults{});
    EXPECT_EQ(objects::from_value_use_defaults(parse_json("{}")).serialize(), json::object());
    EXPECT_EQ(objects::from_value_use_defaults(parse_json(R"([{"a":"1"},{"b":"2"}])")).serialize(),
              parse_json(R"({"tags":{"a":"1"},"alertLabels":{"b":"2"}})"));

    // An explicit null for notes reads the same as leaving it out.
    const auto uses = objects::from_value_uses(parse_json(R"({"cpu":{"template":"cpu","notes":null}})"));
    objects::Use only_template;
    only_template.template_ = "cpu";
    EXPECT_EQ(uses.at("cpu"), only_template);
    EXPECT_EQ(objects::use_map_to_json(uses), parse_json(R"({"cpu":{"template":"cpu"}})"));
}

TEST(ReadBlocks, ParamsKeepTheirDefaultsUnchecked) {
    // The default "ten" of an integer param is read without complaint, because the reader does not
    // compare a default with the declared type. A null default means no default, not a default of
    // null.
    const auto read = objects::from_value_params(parse_json(R"({
        "plain": {"type": "string"},
        "full": {"type": {"integer": null}, "required": true, "default": "ten", "values": ["a"], "alert": true,
                 "description": "d"},
        "none": {"type": "list", "default": null, "required": false, "alert": false}
    })"));
    // A bare string param equals a default-made Param, so string is the type a new Param starts
    // with.
    EXPECT_EQ(read.at("plain"), objects::Param{});
    EXPECT_EQ(read.at("full").type, objects::ParamType::integer);
    EXPECT_EQ(read.at("full").default_, json("ten"));
    EXPECT_FALSE(read.at("none").default_.has_value());
    // Fields at their defaults are dropped, as required and alert are when false, but the type is
    // written even when it is string. The map form {"integer":null} comes back as a plain name.
    EXPECT_EQ(objects::param_map_to_json(read).dump(),
              R"({"full":{"alert":true,"default":"ten","description":"d","required":true,"type":"integer",)"
              R"("values":["a"]},"none":{"type":"list"},"plain":{"type":"string"}})");
    // The types integer and list are left to the params above. Each type here goes through
    // serialize and back, so a name that differs between writer and reader fails.
    for (auto type : {objects::ParamType::string, objects::ParamType::number, objects::ParamType::boolean,
                      objects::ParamType::duration, objects::ParamType::table, objects::ParamType::secret}) {
        const json written = objects::serialize(type);
        EXPECT_EQ(objects::from_value_params(json{{"p", {{"type", written}}}}).at("p").type, type) << written;
    }
}

TEST(ReadBlocks, AlertsReadBothForms) {
    // In the array form place 0 is expr, 2 is window and 3 is for; the null leaves the optional
    // field at place 1 unset. The places after them are missing and read as defaults.
    const auto read = objects::from_value_alerts(parse_json(R"({"a":["up",null,"5m","1m"],
        "b":{"absent":"up","expr":"x","window":"1h","for":"0s","summary":"s","description":"d","labels":{"k":"v"}}})"));
    objects::Alert a;
    a.expr = "up";
    a.window = "5m";
    a.for_ = "1m";
    EXPECT_EQ(read.at("a"), a);
    EXPECT_EQ(objects::alert_map_to_json(read), parse_json(R"({"a":{"expr":"up","window":"5m","for":"1m"},
        "b":{"absent":"up","expr":"x","window":"1h","for":"0s","summary":"s","description":"d","labels":{"k":"v"}}})"));
    // Reading the written form again must give equal alerts, so a field lost in writing would show
    // up here.
    EXPECT_EQ(objects::from_value_alerts(objects::alert_map_to_json(read)), read);
}
