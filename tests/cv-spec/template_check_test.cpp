/*
 * Runs check_template over small telegraf, vector and logstash templates and compares the exact
 * findings, order included. Each test hands check a JSON patch, which is merged into a minimal
 * good template, read with read_template and checked; the findings come back as one string each.
 * expect_cases repeats this for a table of patches, so a row states just what differs from a good
 * template. Since whole lists are compared, a finding too many, one too few or two swapped ones
 * fail the row.
 */
#include "cv-spec/bodies.hpp"
#include "cv-spec/template_check.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Findings = std::vector<std::string>;

// The findings of a Template body: a telegraf template with the one instance
// inputs.cpu, with `patch` laid over it (null removes a key). One finding a
// line, "code | message | key path".
Findings check(const std::string& patch) {
    // nlohmann::json turns a braced list of pairs that start with a string into an object, so both
    // levels here are objects. This base has to pass the checks by itself, or its findings would
    // show up in the rows that build on it.
    json spec = {{"agentKind", "telegraf"}, {"instances", {{"inputs.cpu", json::object()}}}};
    // A merge patch goes into nested objects key by key but replaces arrays and plain values
    // whole. A patch of {"instances": {"inputs.a": {}}} thus leaves two instances, inputs.a and
    // the inputs.cpu of the base. Rows for vector and logstash set inputs.cpu to null, because its
    // key lacks the name part these kinds demand and would add a template.vector_name finding.
    spec.merge_patch(parse_json(patch));
    std::vector<cv_spec::Diagnostic> findings;
    cv_spec::template_::check_template("templates/cpu.toml", cv_spec::objects::read_template(spec), findings);
    Findings lines;
    for (const auto& d : findings) {
        // The joined line below holds the code, message and path alone. Rebuilding the finding
        // from these three and the fixed file name, then comparing it as a whole, also catches a
        // wrong file or another field that differs.
        EXPECT_EQ(d, cv_spec::Diagnostic::with_file(d.code, d.message, "templates/cpu.toml").at_path(*d.path));
        lines.push_back(d.code + " | " + d.message + " | " + *d.path);
    }
    return lines;
}

// One row of a table: a patch and the complete list of findings it must bring, in the order in
// which they are reported.
struct Case {
    // Printed with the patch when the row fails, since the rows of a table share one assertion.
    const char* what;
    // Owns its text, as some rows join the JSON from pieces such as std::string(64, 'x').
    std::string patch;
    // Empty for a row whose patch must pass, as in "one pair twice is no conflict".
    Findings findings;
};

void expect_cases(std::initializer_list<Case> cases) {
    // EXPECT_EQ records a failure and goes on, so a wrong row does not hide the rows after it.
    for (const auto& c : cases) EXPECT_EQ(check(c.patch), c.findings) << c.what << ": " << c.patch;
}

TEST(CheckTemplate, AGoodTemplatePasses) {
    // Nothing is laid over the base here. If this fails, look here first: the rows elsewhere are
    // then off for the same reason.
    EXPECT_EQ(check("{}"), Findings{});
    // Joins features that the later tests break one by one. It passes because the forEach tag core
    // differs from the useTag service, { each = true } stands in an instance with forEach, and
    // maxLoad is marked as an alert parameter, so the expression may refer to it. A "for" of "0"
    // needs no unit.
    EXPECT_EQ(check(R"({
        "useTag": "service",
        "params": {"maxLoad": {"type": "number", "alert": true, "default": 0.9},
                   "cores": {"type": "list", "default": [0, 1]},
                   "mode": {"type": "string", "values": ["fast", "slow"], "default": "fast"}},
        "instances": {"inputs.cpu": {"options": {"percpu": {"param": "mode"}}},
                      "inputs.cpu.core": {"forEach": {"param": "cores", "tag": "core"},
                                          "options": {"core": {"each": true, "format": "cpu{}"}, "keys": {"tagKeys": ["x"]}}}},
        "alerts": {"HighLoad": {"expr": "avg_over_time(system_load1[$window]) > $param.maxLoad",
                                "window": "5m", "for": "10m", "labels": {"severity": "page"}},
                   "Gone": {"absent": "system_load1", "window": "5m", "for": "0"}}
    })"),
              Findings{});
    // null takes the key away altogether, yet the finding still points to spec.instances, the
    // place where an instance has to be added.
    EXPECT_EQ(check(R"({"instances": null})"),
              Findings{"template.no_instances | a template needs at least one instance | spec.instances"});
}

// One parameter can bring several findings. The required string p with the default 5 is reported
// first for the type of the default and then for having one at all; level in the vector template
// is reported for its type and again because alert parameters need telegraf.
TEST(CheckTemplate, Parameters) {
    // The message gives the pattern alone, so the length limit shows only in the first row: 64
    // times x is refused and 63 times y passes, though both fit the pattern.
    const std::string rule = " must match [A-Za-z][A-Za-z0-9_]*";
    // Findings follow the byte order of the parameter names, in which capitals come before the
    // underscore and small letters after it. So cpuMax (M is 0x4D) is taken before cpu_max (_ is
    // 0x5F); both give the marker field cpu_max, and the later one is reported as the repeat.
    // Applied and applied both give the reserved field applied, so each of them is reported. plain
    // and plainToo are no alert parameters and take no part.
    expect_cases({
        {"names",
         R"({"params": {"9lives": {"type": "string"}, "a-b": {"type": "string"}, ")" + std::string(64, 'x') +
             R"(": {"type": "string"}, ")" + std::string(63, 'y') + R"(": {"type": "string"}}})",
         {"template.param_name | parameter name \"9lives\"" + rule + " | spec.params.9lives",
          "template.param_name | parameter name \"a-b\"" + rule + " | spec.params.a-b",
          "template.param_name | parameter name \"" + std::string(64, 'x') + "\"" + rule + " | spec.params." +
              std::string(64, 'x')}},
        {"required with a default that does not fit",
         R"({"params": {"p": {"type": "string", "required": true, "default": 5}}})",
         {"template.param_default | default of p: expected a string | spec.params.p",
          "template.param_default | parameter p is required and has a default | spec.params.p"}},
        {"default not among the values",
         R"({"params": {"speed": {"type": "string", "values": ["fast", "slow"], "default": "medium"}}})",
         {R"(template.param_default | default of speed: "medium" is not one of fast, slow | spec.params.speed)"}},
        {"values on a non-string parameter",
         R"({"params": {"n": {"type": "integer", "values": ["1"]}}})",
         {"template.param_values | values are for string parameters (n) | spec.params.n"}},
        {"alert parameter of type string in a vector template",
         R"({"agentKind": "vector", "instances": {"inputs.cpu": null, "sources.file.main": {}},
             "params": {"level": {"type": "string", "alert": true}}})",
         {"template.alert_param | alert parameter level must be an integer or number | spec.params.level",
          "template.alerts_telegraf | alert parameters are for telegraf templates | spec.params.level"}},
        {"marker fields collide: cpuMax comes first in byte order",
         R"({"params": {"cpuMax": {"type": "number", "alert": true}, "cpu_max": {"type": "integer", "alert": true},
                        "applied": {"type": "number", "alert": true}, "Applied": {"type": "number", "alert": true},
                        "plain": {"type": "number"}, "plainToo": {"type": "number"}}})",
         {"template.alert_param | alert parameter Applied repeats or reserves a marker field | spec.params.Applied",
          "template.alert_param | alert parameter applied repeats or reserves a marker field | spec.params.applied",
          "template.alert_param | alert parameter cpu_max repeats or reserves a marker field | spec.params.cpu_max"}},
    });
}

// A faulty key ends the work on its instance: Inputs.cpu also names the unknown parameters hosts
// and x, but gets the key finding alone. Later faults add up, so settings.global in a vector
// template is reported both as a settings instance and for its missing name part. Reserved are the
// name marker and names that begin with marker-, which is why filter.grok.markers passes. A
// component reference needs a target without forEach: transforms.remap.parse may be named,
// sources.file.logs may not.
TEST(CheckTemplate, Instances) {
    // Tagged forEach entries are compared as pairs of parameter and tag across the whole template.
    // In "forEach tags" the pairs (xs, service), (xs, host) and (xs, __x) differ, so one finding
    // for spec.instances follows the three about the tags themselves; service is refused there
    // because it is the useTag. (xs, zone) twice is a single pair, and an untagged forEach does
    // not count, while (xs, zone) beside (ys, zone) is a conflict.
    expect_cases({
        {"a bad key gets only its key finding",
         R"({"instances": {"inputs.cpu": null, "Inputs.cpu": {"forEach": {"param": "hosts"}, "options": {"a": {"param": "x"}}}}})",
         {"spec.instance_key | instance key \"Inputs.cpu\": section must be one of inputs, outputs, processors, "
          "aggregators, secretstores, settings | spec.instances.\"Inputs.cpu\""}},
        {"settings instance",
         R"({"instances": {"settings.agent": {}}})",
         {"template.settings | templates hold no settings instances | spec.instances.\"settings.agent\""}},
        {"logstash names",
         R"({"agentKind": "logstash", "instances": {"inputs.cpu": null, "filter.mutate": {}, "filter.mutate.marker-x": {},
             "filter.grok.main": {}, "filter.grok.markers": {}}})",
         {"template.vector_name | filter.mutate: logstash template instances are named (<section>.<type>.<name>), the "
          "name joins the component id | spec.instances.\"filter.mutate\"",
          "template.reserved_name | filter.mutate.marker-x: instance names marker and marker-\u2026 are reserved | "
          "spec.instances.\"filter.mutate.marker-x\""}},
        {"vector settings instance",
         R"({"agentKind": "vector", "instances": {"inputs.cpu": null, "settings.global": {}}})",
         {"template.settings | templates hold no settings instances | spec.instances.\"settings.global\"",
          "template.vector_name | settings.global: vector template instances are named (<section>.<type>.<name>), the "
          "name joins the component id | spec.instances.\"settings.global\""}},
        {"telegraf marker",
         R"({"instances": {"inputs.cpu.marker": {}}})",
         {"template.reserved_name | inputs.cpu.marker: instance names marker and marker-\u2026 are reserved | "
          "spec.instances.\"inputs.cpu.marker\""}},
        {"forEach parameters",
         R"({"params": {"opts": {"type": "table"}},
             "instances": {"inputs.cpu.a": {"forEach": {"param": "opts"}}, "inputs.cpu.b": {"forEach": {"param": "hosts"}}}})",
         {"template.for_each | inputs.cpu.a: forEach parameter opts is not a list | spec.instances.\"inputs.cpu.a\"",
          R"(template.unknown_param | inputs.cpu.b: forEach names no parameter "hosts" | spec.instances."inputs.cpu.b")"}},
        {"forEach tags",
         R"({"useTag": "service", "params": {"xs": {"type": "list"}},
             "instances": {"inputs.a": {"forEach": {"param": "xs", "tag": "service"}},
                           "inputs.b": {"forEach": {"param": "xs", "tag": "host"}},
                           "inputs.c": {"forEach": {"param": "xs", "tag": "__x"}}}})",
         {R"(template.tag | inputs.a: invalid or reserved forEach tag "service" | spec.instances."inputs.a")",
          R"(template.tag | inputs.b: invalid or reserved forEach tag "host" | spec.instances."inputs.b")",
          R"(template.tag | inputs.c: invalid or reserved forEach tag "__x" | spec.instances."inputs.c")",
          "template.for_each | every tagged forEach of a template names the same parameter and tag | spec.instances"}},
        {"forEach tag in a vector template",
         R"({"agentKind": "vector", "params": {"xs": {"type": "list"}},
             "instances": {"inputs.cpu": null, "sources.file.logs": {"forEach": {"param": "xs", "tag": "zone"}}}})",
         {"template.tags_telegraf | forEach tags are for telegraf templates | spec.instances.\"sources.file.logs\""}},
        {"one pair twice is no conflict",
         R"({"params": {"xs": {"type": "list"}},
             "instances": {"inputs.a": {"forEach": {"param": "xs", "tag": "zone"}},
                           "inputs.b": {"forEach": {"param": "xs", "tag": "zone"}}, "inputs.c": {"forEach": {"param": "xs"}}}})",
         {}},
        {"the same tag on two parameters",
         R"({"params": {"xs": {"type": "list"}, "ys": {"type": "list"}},
             "instances": {"inputs.a": {"forEach": {"param": "xs", "tag": "zone"}},
                           "inputs.b": {"forEach": {"param": "ys", "tag": "zone"}}}})",
         {"template.for_each | every tagged forEach of a template names the same parameter and tag | spec.instances"}},
        {"references",
         R"({"params": {"port": {"type": "integer"}},
             "instances": {"inputs.cpu": {"options": {"a": {"param": "prot"}, "b": {"each": true}, "c": {"component": "x"},
                                                      "d": {"param": "port"}}}}})",
         {R"(template.reference | inputs.cpu: no parameter "prot" | spec.instances."inputs.cpu")",
          "template.reference | inputs.cpu: { each = true } needs forEach | spec.instances.\"inputs.cpu\"",
          "template.reference | inputs.cpu: component references are for vector and logstash templates | "
          "spec.instances.\"inputs.cpu\""}},
        {"component references in a vector template",
         R"({"agentKind": "vector", "params": {"xs": {"type": "list"}},
             "instances": {"inputs.cpu": null, "sources.file.logs": {"forEach": {"param": "xs"}},
                           "transforms.remap.parse": {"options": {"inputs": [{"component": "sources.file.logs"}]}},
                           "sinks.console.out": {"options": {"inputs": [{"component": "transforms.remap.parse"}],
                                                             "keys": {"tagKeys": []}}}}})",
         {"template.reference | sinks.console.out: tagKeys is for telegraf templates | "
          "spec.instances.\"sinks.console.out\"",
          "template.reference | transforms.remap.parse: component \"sources.file.logs\" is no instance of the template "
          "without forEach | spec.instances.\"transforms.remap.parse\""}},
    });
}

TEST(CheckTemplate, UseTag) {
    // The vector row uses a tag that telegraf accepts, so its finding comes from the agent kind
    // alone. host fails as a reserved name and my-service because of the hyphen, and both get the
    // same message.
    expect_cases({
        {"vector", R"({"agentKind": "vector", "useTag": "service", "instances": {"inputs.cpu": null, "sources.a.b": {}}})",
         {"template.tags_telegraf | useTag is for telegraf templates | spec.useTag"}},
        {"reserved", R"({"useTag": "host"})", {R"(template.tag | invalid or reserved useTag "host" | spec.useTag)"}},
        {"invalid", R"({"useTag": "my-service"})", {R"(template.tag | invalid or reserved useTag "my-service" | spec.useTag)"}},
    });
}

// Alerts are looked into only when the template is for telegraf and sets a useTag. Otherwise one
// finding stands for all of them, at spec.useTag or at spec.alerts.
TEST(CheckTemplate, AlertsNeedATelegrafTemplateWithAUseTag) {
    // Wrong in its name, in having neither expr nor absent, in both durations and in its label.
    // Were the alerts examined after all, extra findings would break the expected lists.
    const std::string bad_alert = R"("alerts": {"bad name": {"window": "x", "for": "y", "labels": {"a-b": "1"}}})";
    expect_cases({
        {"no useTag", "{" + bad_alert + "}",
         {"template.use_tag | a template with alerts sets useTag: its alerts tell the uses apart by it | spec.useTag"}},
        {"vector",
         R"({"agentKind": "vector", "useTag": "service", "instances": {"inputs.cpu": null, "sources.a.b": {}}, )" +
             bad_alert + "}",
         {"template.tags_telegraf | useTag is for telegraf templates | spec.useTag",
          "template.alerts_telegraf | alerts are for telegraf templates | spec.alerts"}},
    });
}

// An alert with both or neither of expr and absent is left after that one finding. A bad window is
// reported and still put into the rule, so "5x" brings a duration finding and a PromQL finding,
// while the bad "for" of "1y2" brings only the first kind. Labels of an alert are judged more
// loosely than tags of a use: the name host and a value with a line break both pass here.
TEST(CheckTemplate, Alerts) {
    // Ends inside the alerts object with two braces open, so each row has to close them after its
    // last alert. limit is a plain parameter and maxErrors an alert parameter; the row on
    // parameter references needs both to show that being declared is not enough.
    const std::string head = R"({"useTag": "service", "params": {"limit": {"type": "integer"}, "maxErrors": {"type": "integer", "alert": true}},
                                 "alerts": {)";
    // Names of 128 characters pass and 129 fail. Each use of $param.limit is reported, so two uses
    // give two equal findings, and $param.-1 refers to the empty name because the name stops
    // before the hyphen. "1.5h" passes the duration check but not the PromQL parser. In rate(x)
    // the x is at column 6, yet 1:7 is reported, as positions count in the built rule. That row
    // needs the raw string delimiter j, because rate(x)" contains the )" that would end a plain
    // one.
    expect_cases({
        {"names",
         head + R"("hot": {"absent": "up", "window": "5m", "for": "1m"}, "Hot_2": {"absent": "up", "window": "5m", "for": "1m"},
                   ")" + std::string(129, 'A') + R"(": {"absent": "up", "window": "5m", "for": "1m"},
                   ")" + std::string(128, 'B') + R"(": {"absent": "up", "window": "5m", "for": "1m"}}})",
         {"template.alert_name | alert name \"" + std::string(129, 'A') + "\" must match [A-Z][A-Za-z0-9_]* | spec.alerts." +
              std::string(129, 'A'),
          R"(template.alert_name | alert name "hot" must match [A-Z][A-Za-z0-9_]* | spec.alerts.hot)"}},
        {"both expr and absent hide the rest",
         head + R"("Both": {"expr": "up == 0", "absent": "up", "window": "5x", "for": "x", "labels": {"a-b": "1"}},
                   "None": {"window": "5m", "for": "1m"}}})",
         {"template.alert | alert Both has either expr or absent | spec.alerts.Both",
          "template.alert | alert None has either expr or absent | spec.alerts.None"}},
        {"durations",
         head + R"("Hot": {"expr": "up == 0", "window": "5x", "for": "1y2"}}})",
         {R"(spec.invalid_duration | alert Hot: invalid window "5x" | spec.alerts.Hot.window)",
          R"(spec.invalid_duration | alert Hot: invalid for "1y2" | spec.alerts.Hot.for)",
          // Line 3 of the rule, where the window ends the applied series.
          "template.promql | alert Hot: invalid number or duration \"5x\" at 3:94 | spec.alerts.Hot"}},
        {"labels",
         head + R"("Hot": {"expr": "up == 0", "window": "5m", "for": "1m",
                           "labels": {"__name": "x", "host": "x", "ok": "a\nb", "9": "x"}}}})",
         {R"(template.alert_label | alert Hot: invalid label "9" | spec.alerts.Hot)",
          R"(template.alert_label | alert Hot: invalid label "__name" | spec.alerts.Hot)"}},
        {"parameter references",
         head + R"("Hot": {"expr": "a > $param.limit or b > $param.limit or c > $param.maxErrors or d > $param.nope",
                           "window": "5m", "for": "1m"}}})",
         {"template.alert_param | alert Hot: $param.limit is no alert parameter | spec.alerts.Hot",
          "template.alert_param | alert Hot: $param.limit is no alert parameter | spec.alerts.Hot",
          "template.alert_param | alert Hot: $param.nope is no alert parameter | spec.alerts.Hot"}},
        {"a reference to the empty name",
         head + R"("Hot": {"expr": "a > $param.-1", "window": "5m", "for": "1m"}}})",
         {"template.alert_param | alert Hot: $param. is no alert parameter | spec.alerts.Hot"}},
        {"rules that do not parse",
         head + R"j("Slow": {"absent": "up", "window": "1.5h", "for": "1m"}, "Broken": {"expr": "rate(x)", "window": "5m", "for": "0"}}})j",
         {"template.promql | alert Broken: argument 1 of \"rate\" at 1:7 must be a range vector, got an instant vector; "
          "add a range such as [5m] after the selector | spec.alerts.Broken",
          "template.promql | alert Slow: invalid duration \"1.5h\" at 1:94; write whole numbers of y, w, d, h, m, s and "
          "ms, the longest unit first | spec.alerts.Slow"}},
    });
}

TEST(CheckTemplate, StepsComeInOrder) {
    // One fault for each step, expected as parameters, instances, useTag, alerts, and not sorted
    // by message or path. The reserved useTag host is reported but does not stop the alerts step,
    // as a missing useTag would. The expected list stands in parentheses because the macro would
    // otherwise split it at its commas.
    EXPECT_EQ(check(R"({"useTag": "host", "params": {"1p": {"type": "string"}},
                        "instances": {"settings.agent": {}}, "alerts": {"x": {"absent": "up", "window": "5m", "for": "1m"}}})"),
              (Findings{
                  R"(template.param_name | parameter name "1p" must match [A-Za-z][A-Za-z0-9_]* | spec.params.1p)",
                  "template.settings | templates hold no settings instances | spec.instances.\"settings.agent\"",
                  R"(template.tag | invalid or reserved useTag "host" | spec.useTag)",
                  R"(template.alert_name | alert name "x" must match [A-Z][A-Za-z0-9_]* | spec.alerts.x)",
              }));
}

}  // namespace
