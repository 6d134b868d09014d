/*
 * Converts one Beats configuration, given as text, and checks what comes out: the input instances,
 * an optional output route, the names of secrets and the warnings. A small helper hands a file
 * name, YAML text and included files to the converter and returns result and warnings together.
 * Included files are passed in memory rather than read from their paths. Expected JSON is compared
 * as parsed values, so key order in the literals does not matter, whereas the order of warnings
 * does.
 */
#include "cv-elastic/beat.hpp"

#include <gtest/gtest.h>

#include "cv-core/error.hpp"

namespace {

namespace elastic = cv_elastic::elastic;
using elastic::BeatKind;
using nlohmann::json;
using Texts = std::vector<std::string>;

struct Outcome {
    elastic::BeatConversion conversion;
    Texts warnings;
};

Outcome convert(std::string_view text, std::string name = "filebeat.yml", BeatKind kind = BeatKind::filebeat,
            std::vector<elastic::IncludedFile> included = {}) {
    Outcome run;
    run.conversion = elastic::convert_beat(kind, {std::move(name), std::string(text), std::move(included)}, false,
                                           run.warnings);
    return run;
}

TEST(BeatsConfig, KafkaOutputCredentialsBecomeSecretsAndTheRestIsReported) {
    const Outcome run = convert(R"(
filebeat.inputs:
  - {type: filestream, id: nginx, paths: [/var/log/nginx/*.log]}
  - {type: filestream, id: old, enabled: no, paths: [/var/log/old.log]}
filebeat.modules: [{module: system}]
output.kafka:
  hosts: ["kafka:9092"]
  topic: logs
  password: ${KAFKA_PW}
  ssl.key_passphrase: hunter2
  ssl.verification_mode: full
setup.kibana.host: "kibana:5601"
logging.level: debug
)");
    const auto& c = run.conversion;
    // A secret's name joins the route name and the setting's path below the output, with dots and
    // dashes as underscores: ssl.key_passphrase gives imported_filebeat_ssl_key_passphrase.
    EXPECT_EQ(c.secrets, (Texts{"imported_filebeat_password", "imported_filebeat_ssl_key_passphrase"}));
    ASSERT_TRUE(c.route);
    EXPECT_EQ(c.route->name, "imported-filebeat");
    EXPECT_EQ(c.route->output, json::parse(R"({"type":"kafka","hosts":["kafka:9092"],"topic":"logs",
        "password":{"secretRef":"imported_filebeat_password"},
        "ssl":{"verification_mode":"full","key_passphrase":{"secretRef":"imported_filebeat_ssl_key_passphrase"}}})"));
    EXPECT_EQ(c.instances, json::parse(R"({"inputs.nginx":{"options":{"type":"filestream",
        "streams":[{"id":"filestream-nginx","paths":["/var/log/nginx/*.log"]}],"use_output":"imported-filebeat"}}})"));
    // The text in brackets tells a ${...} reference from a value written in the file. The order is
    // part of the expectation: credentials, modules, other settings, then inputs.
    EXPECT_EQ(run.warnings,
              (Texts{"filebeat.yml: output.kafka.password (a keystore or environment reference) is now Secret "
                     "imported_filebeat_password: set its value",
                     "filebeat.yml: output.kafka.ssl.key_passphrase (a value in the file) is now Secret "
                     "imported_filebeat_ssl_key_passphrase: set its value",
                     "filebeat.yml: module system needs its Elastic integration package; not imported",
                     "filebeat.yml: logging.level is not imported",
                     "filebeat.yml: setup.kibana is not imported",
                     "filebeat.yml: input old is disabled; not imported"}));
    // The passphrase literal must not survive in either document; a secret reference takes its
    // place.
    EXPECT_EQ((c.route->output.dump() + c.instances.dump()).find("hunter2"), std::string::npos);
}

TEST(BeatsConfig, OutputChoices) {
    struct Case {
        const char* output;
        bool route;
        Texts warnings;
    };
    const std::string none = "filebeat.yml: no output imported; attach a route to the layer";
    // With two enabled outputs elasticsearch wins although logstash is written first; once it is
    // disabled, logstash is taken without a warning. A lone $ as token is no ${...} reference, so
    // it is reported as a value in the file.
    for (const Case& c : std::initializer_list<Case>{
             {"output.elasticsearch: {hosts: [es:9200], password: pw, index: fb, ilm.enabled: false}", true,
              {"filebeat.yml: output.elasticsearch.index is not imported: Elastic Agent writes data streams",
               "filebeat.yml: output.elasticsearch.ilm is not imported: Elastic Agent writes data streams",
               "filebeat.yml: output.elasticsearch.password (a value in the file) is now Secret "
               "imported_filebeat_password: set its value"}},
             {"output: {logstash: {hosts: [ls]}, elasticsearch: {hosts: [es]}}", true,
              {"filebeat.yml: 2 enabled outputs; only elasticsearch is imported"}},
             {"output: {logstash: {hosts: [ls]}, elasticsearch: {hosts: [es], enabled: false}}", true, {}},
             {"output.console: {pretty: true}", false,
              {"filebeat.yml: output.console is not an Elastic Agent output; not imported", none}},
             {"output.elasticsearch: {enabled: false, hosts: [es]}", false, {none}},
             {"output.elasticsearch: es", false, {none}},
             {"output: 3", false, {none}},
             {"output.logstash: {hosts: [ls], token: $}", true,
              {"filebeat.yml: output.logstash.token (a value in the file) is now Secret imported_filebeat_token: set "
               "its value"}},
         }) {
        const Outcome run = convert(std::string(c.output) + "\nfilebeat.inputs: [{type: filestream, id: a}]\n");
        EXPECT_EQ(run.conversion.route.has_value(), c.route) << c.output;
        EXPECT_EQ(run.warnings, c.warnings) << c.output;
    }
}

TEST(BeatsConfig, GlobalFieldsTagsAndProcessorsGoToEveryInput) {
    const Outcome run = convert(R"(
processors:
  - add_host_metadata:
  - drop_fields: {fields: [agent.ephemeral_id]}
tags: [web]
fields: {env: prod}
fields_under_root: true
filebeat.inputs: [{type: filestream, id: a}]
output.logstash.hosts: [ls]
)");
    // Global fields and tags become processors placed ahead of the configured ones, fields first.
    // The empty target comes from fields_under_root and puts env at the top level of the event.
    EXPECT_EQ(run.conversion.instances["inputs.a"]["options"]["processors"], json::parse(R"([
        {"add_fields":{"target":"","fields":{"env":"prod"}}},
        {"add_tags":{"tags":["web"]}},
        {"add_host_metadata":null},
        {"drop_fields":{"fields":["agent.ephemeral_id"]}}])"));
    // The message is evaluated on failure alone, so front() is not called on the empty list.
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();

    // An empty processors key and a fields value that is not a table add nothing, so no processors
    // key appears at all. With no fields to place, fields_under_root is reported as not imported.
    const Outcome loose = convert("fields_under_root: true\nprocessors:\nfields: 3\nfilebeat.inputs: [{id: a}]\n"
                              "output.logstash.hosts: [ls]\n");
    EXPECT_FALSE(loose.conversion.instances["inputs.a"]["options"].contains("processors"));
    EXPECT_EQ(loose.warnings.front(), "filebeat.yml: fields_under_root is not imported");
}

TEST(BeatsConfig, IncludedInputFilesAndModules) {
    // The modules entry without a module key, {other: 1}, draws no warning, while the modules path
    // is reported as if it were a module name.
    const std::string config = R"(
filebeat.config.inputs: {enabled: true, path: inputs.d/*.yml}
filebeat.config.modules.path: ${path.config}/modules.d/*.yml
filebeat.modules: [{module: nginx}, {other: 1}]
output.logstash.hosts: [ls]
)";
    // a.yml gives the single instance; b.yml holds a table instead of a list and is skipped with a
    // warning under its own name.
    const Outcome with = convert(config, "filebeat.yml", BeatKind::filebeat,
                             {{"inputs.d/a.yml", "- {type: tcp, id: t}\n"}, {"inputs.d/b.yml", "x: 1\n"}});
    EXPECT_EQ(with.conversion.instances.size(), 1u);
    EXPECT_EQ(with.warnings,
              (Texts{"inputs.d/b.yml: not a list of inputs; skipped",
                     "filebeat.yml: module nginx needs its Elastic integration package; not imported",
                     "filebeat.yml: module ${path.config}/modules.d/*.yml needs its Elastic integration package; "
                     "not imported"}));

    // Broken YAML in an included file stops the whole conversion, unlike a well-formed file of the
    // wrong shape.
    Texts warnings;
    EXPECT_THROW(elastic::convert_beat(BeatKind::filebeat,
                                       {"filebeat.yml", config, {{"inputs.d/bad.yml", "- [unclosed\n"}}}, false,
                                       warnings),
                 cv_core::Error);

    // Without included files the same configuration still converts, and the warning quotes the
    // pattern that was not followed.
    const Outcome without = convert(config);
    EXPECT_EQ(without.warnings.front(),
              "filebeat.yml: filebeat.config.inputs (inputs.d/*.yml) are not imported; import the directory");
}

TEST(BeatsConfig, WinlogbeatEventLogs) {
    const Outcome run = convert(R"(
winlogbeat.event_logs:
  - name: Application
    ignore_older: 72h
  - {name: Security, type: wineventlog, id: sec}
filebeat.inputs: [{type: tcp, id: t}]
output.elasticsearch.hosts: [es]
)",
                            "winlogbeat.yml", BeatKind::winlogbeat);
    // An entry without an id takes its key from the name, so Application gives inputs.application,
    // while id sec wins over the name Security. The type wineventlog comes out as winlog, just
    // like a missing type.
    EXPECT_EQ(run.conversion.instances, json::parse(R"({
        "inputs.application":{"options":{"type":"winlog","use_output":"imported-winlogbeat",
            "streams":[{"id":"winlog-application","name":"Application","ignore_older":"72h"}]}},
        "inputs.sec":{"options":{"type":"winlog","use_output":"imported-winlogbeat",
            "streams":[{"id":"winlog-sec","name":"Security"}]}}})"));
    EXPECT_EQ(run.warnings, (Texts{"winlogbeat.yml: filebeat.inputs is not imported"}));
}

TEST(BeatsConfig, ErrorsNameTheFile) {
    for (const auto& [text, error] : std::initializer_list<std::pair<const char*, const char*>>{
             {"- a\n- b\n", "app.yml: the top level is not a table"},
             {"a: [1\n", "app.yml: not valid YAML: "},
         }) {
        try {
            convert(text, "app.yml");
            ADD_FAILURE() << text;
        } catch (const cv_core::Error& e) {
            // The prefix is compared, since the YAML parser's own wording follows the last colon.
            EXPECT_TRUE(e.full_text().starts_with(error)) << e.full_text();
        }
    }
}

}  // namespace
