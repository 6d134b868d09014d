/*
 * Checks the rules that cv_spec::file::validate applies to a spec document by comparing the whole
 * list of findings with the expected one. A case builds TOML text, which findings_of takes through
 * parse_toml, parse_document and validate and turns into "code | message | key path" strings.
 * Since whole vectors are compared, a missing, extra or reordered finding fails a test just as a
 * wrong message does. The last test bypasses the string form and compares a full Diagnostic.
 */
#include "cv-spec/validate.hpp"

#include <gtest/gtest.h>

#include "validate_testing.hpp"

namespace {

// These are bare lines of the [spec] table without its header, so a test can append to them.
// Further keys of [spec] must come before any appended table, because TOML gives a key to the
// table opened last.
const std::string telegraf_layer = "precedence = 100\nagentKind = \"telegraf\"\nselector = {}\n";
const std::string elastic_layer = "precedence = 100\nagentKind = \"elastic-agent\"\nselector = {}\n";

// Name and owner are valid here, so the findings a test sees come from its path or from the `spec`
// lines it adds.
std::string layer(const std::string& spec) { return spec_document("Layer", "base", telegraf_layer + spec); }

TEST(Validate, NamesFollowTheirKind) {
    EXPECT_EQ(findings_of("layers/base.toml", spec_document("Layer", "Base", telegraf_layer)),
              Findings{"spec.invalid_name | invalid Layer name \"Base\" | metadata.name"});
    // The same name passes as a Secret and fails as a Route below: the name rule depends on the
    // kind.
    EXPECT_EQ(findings_of("secrets/db.toml", spec_document("Secret", "db_Password", "grant = {}\n")), Findings{});
    EXPECT_EQ(findings_of("routes/db.toml", spec_document("Route", "db_Password",
                                                          "agentKind = \"telegraf\"\noutput = { plugin = "
                                                          "\"outputs.file\" }\n")),
              Findings{"spec.invalid_name | invalid Route name \"db_Password\" | metadata.name"});
}

TEST(Validate, NameOwnerAndDirectoryComeInRuleOrder) {
    // Written out by hand because spec_document fixes the owner at team-a, and this case needs a
    // bad owner beside a bad name and a wrong directory.
    const std::string document =
        "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n[metadata]\nname = \"Base\"\nowner = \"Platform\"\n[spec]\n" +
        telegraf_layer;
    EXPECT_EQ(findings_of("routes/base.toml", document),
              (Findings{"spec.invalid_name | invalid Layer name \"Base\" | metadata.name",
                        "spec.invalid_owner | owner \"Platform\" is not a team slug | metadata.owner",
                        "spec.wrong_directory | a Layer must live under layers/ | -"}));
}

TEST(Validate, EachKindLivesUnderItsDirectory) {
    const std::string policy = spec_document("RolloutPolicy", "canary",
                                             "appliesTo = { agentKinds = [\"telegraf\"] }\n"
                                             "stages = [{ name = \"one\", selector = {} }]\n");
    // Further directories below the kind's own are accepted. The next case shows that a shared
    // prefix is not enough: "policies/rollouts/" begins with "policies/rollout" but is another
    // directory.
    EXPECT_EQ(findings_of("policies/rollout/eu/canary.toml", policy), Findings{});
    EXPECT_EQ(findings_of("policies/rollouts/canary.toml", policy),
              Findings{"spec.wrong_directory | a RolloutPolicy must live under policies/rollout/ | -"});
    // The directory is compared with regard to case, so "Layers/" does not pass for "layers/".
    EXPECT_EQ(findings_of("Layers/x.toml", layer("")),
              Findings{"spec.wrong_directory | a Layer must live under layers/ | -"});
    EXPECT_EQ(findings_of("policies/approval/prod.toml", spec_document("ApprovalPolicy", "prod", "anyHost = {}\n")),
              Findings{});
}

TEST(Validate, LabelsNameOnlyTheirKey) {
    // "Team" and "x/" fail for their keys, "tier" for its value: the doubled backslash reaches
    // TOML as \n and becomes a real line feed there. The message gives the key in either case and
    // leaves the value out.
    const std::string document = "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n[metadata]\nname = \"base\"\n"
                                 "owner = \"team-a\"\n[metadata.labels]\nteam = \"a\"\nTeam = \"b\"\n"
                                 "tier = \"line\\nfeed\"\n\"x/\" = \"c\"\n[spec]\n" +
                                 telegraf_layer;
    EXPECT_EQ(findings_of("layers/base.toml", document),
              (Findings{"spec.invalid_label | invalid label \"Team\" | metadata.labels",
                        "spec.invalid_label | invalid label \"tier\" | metadata.labels",
                        "spec.invalid_label | invalid label \"x/\" | metadata.labels"}));
}

TEST(Validate, LayerInstances) {
    // Findings follow the byte order of the instance keys, not the order of the text: "Inputs.cpu"
    // is written third but reported first, as upper case sorts before lower. "settings.global"
    // breaks two rules and yields two findings, the one about its key first.
    EXPECT_EQ(findings_of("layers/base.toml", layer("[spec.instances.\"settings.agent\"]\nraw = \"x = 1\"\n"
                                                    "[spec.instances.\"settings.global\"]\nraw = \"y = 2\"\n"
                                                    "[spec.instances.\"Inputs.cpu\"]\n[spec.instances.\"inputs.cpu\"]\n")),
              (Findings{"spec.instance_key | instance key \"Inputs.cpu\": section must be one of inputs, outputs, "
                        "processors, aggregators, secretstores, settings | spec.instances.\"Inputs.cpu\"",
                        "spec.raw_settings | settings instances cannot be raw | spec.instances.\"settings.agent\"",
                        "spec.instance_key | instance key \"settings.global\": settings keys are "
                        "settings.agent[.<part>] | spec.instances.\"settings.global\"",
                        "spec.raw_settings | settings instances cannot be raw | spec.instances.\"settings.global\""}));
}

TEST(Validate, ElasticInputTypeMustBeAString) {
    // `instance` lands directly after the table header, so its lines become keys of the
    // "inputs.logs" instance.
    const auto elastic = [](const std::string& instance) {
        return findings_of("layers/logs.toml",
                           spec_document("Layer", "logs", elastic_layer + "[spec.instances.\"inputs.logs\"]\n" + instance));
    };
    EXPECT_EQ(elastic("options = { type = 5 }\n"),
              Findings{"elastic.input_type | options.type must be a string | spec.instances.\"inputs.logs\""});
    // An absent instance is excused from the type check, and the next case shows that leaving the
    // type out is accepted too.
    EXPECT_EQ(elastic("ensure = \"absent\"\noptions = { type = 5 }\n"), Findings{});
    EXPECT_EQ(elastic("options = { streams = [] }\n"), Findings{});
    EXPECT_EQ(elastic("options = { type = \"logfile\" }\n"), Findings{});
    // Only inputs carry a type: settings are not judged by it.
    EXPECT_EQ(findings_of("layers/logs.toml", spec_document("Layer", "logs",
                                                            elastic_layer + "[spec.instances.\"settings.agent\"]\n"
                                                                            "options = { type = 5 }\n")),
              Findings{});
}

TEST(Validate, EmptyTagKey) {
    EXPECT_EQ(findings_of("layers/base.toml", layer("tags = { \"\" = \"x\", team = \"a\" }\n")),
              Findings{"spec.invalid_tag | empty tag key | spec.tags"});
}

TEST(Validate, RouteOutputs) {
    const std::string telegraf_form =
        "spec.invalid_route | a telegraf route's output is { plugin = \"outputs.<plugin>\", options = { \u2026 } } | "
        "spec.output";
    struct Case {
        const char* agent;
        const char* output;
        std::string finding;  // empty: passes
    };
    // For the agents that name a plugin, the prefix differs: outputs., output. or sinks. The
    // telegraf rows show that the part after the prefix must be present and that "Influx" with its
    // capital fails, that options may be missing or of another type (5 passes), and that a further
    // key such as alias is refused. An elastic-agent output instead needs a string type and may
    // carry other keys.
    const Case cases[] = {
        {"telegraf", "{ plugin = \"outputs.influxdb_v2\", options = { urls = [\"https://db\"] } }", ""},
        {"telegraf", "{ plugin = \"outputs.influxdb_v2\" }", ""},
        {"telegraf", "{ plugin = \"outputs.file\", options = 5 }", ""},
        {"telegraf", "{ plugin = \"outputs.\" }", telegraf_form},
        {"telegraf", "{ plugin = \"outputs.Influx\" }", telegraf_form},
        {"telegraf", "{ plugin = \"inputs.cpu\" }", telegraf_form},
        {"telegraf", "{ plugin = \"outputsx.file\" }", telegraf_form},
        {"telegraf", "{ plugin = 5 }", telegraf_form},
        {"telegraf", "{ options = {} }", telegraf_form},
        {"telegraf", "{}", telegraf_form},
        {"telegraf", "{ plugin = \"outputs.file\", alias = \"a\" }", telegraf_form},
        {"logstash", "{ plugin = \"output.elasticsearch\" }", ""},
        {"logstash", "{ plugin = \"outputs.elasticsearch\" }",
         "spec.invalid_route | a logstash route's output is { plugin = \"output.<plugin>\", options = { \u2026 } } | "
         "spec.output"},
        {"vector", "{ plugin = \"sinks.loki\" }", ""},
        {"vector", "{ plugin = \"outputs.loki\" }",
         "spec.invalid_route | a vector route's output is { plugin = \"sinks.<plugin>\", options = { \u2026 } } | "
         "spec.output"},
        {"elastic-agent", "{ type = \"elasticsearch\", hosts = [\"https://es:9200\"] }", ""},
        {"elastic-agent", "{ hosts = [\"https://es:9200\"] }",
         "spec.invalid_route | an elastic-agent route's output needs a type | spec.output"},
        {"elastic-agent", "{ type = 1 }", "spec.invalid_route | an elastic-agent route's output needs a type | spec.output"},
    };
    for (const auto& c : cases) {
        const std::string spec = std::string("agentKind = \"") + c.agent + "\"\noutput = " + c.output + "\n";
        // An empty `finding` has to become an empty vector; Findings{c.finding} would hold one
        // empty string and match nothing.
        const Findings expected = c.finding.empty() ? Findings{} : Findings{c.finding};
        EXPECT_EQ(findings_of("routes/out.toml", spec_document("Route", "out", spec)), expected)
            << c.agent << " " << c.output;
    }
}

TEST(Validate, FindingsCarryTheFileAndAreErrorsOfLevelSyntax) {
    const auto object = cv_spec::objects::parse_document(
        cv_spec::parse::parse_toml(spec_document("Layer", "Base", telegraf_layer)));
    const auto findings = cv_spec::file::validate("layers/base.toml", object);
    // ASSERT stops the test here on a wrong count, so findings[0] below is not read from an empty
    // vector.
    ASSERT_EQ(findings.size(), 1u);
    auto expected = cv_spec::Diagnostic::new_(cv_spec::Level::L0, "spec.invalid_name", "invalid Layer name \"Base\"");
    // File and level are the parts that finding_text leaves out, so the string comparisons above
    // cannot notice a change in them.
    expected.file = "layers/base.toml";
    expected.path = "metadata.name";
    EXPECT_EQ(findings[0], expected);
}

}  // namespace
