/*
 * Feeds pairs of agent kind and instance key to check_instance_key and compares the answer with
 * the exact message expected, or with none where the key passes. The rows show that the agent kind
 * picks the list of allowed sections and, for settings keys and elastic-agent inputs, the shape of
 * the key as well. One loop judges the whole table, so a new rule needs only new rows. Messages
 * are compared in full, so rewording one in the checker means changing its rows here.
 */
#include "cv-spec/instance_keys.hpp"

#include <gtest/gtest.h>

using cv_core::AgentKind;
using cv_spec::file::check_instance_key;

namespace {

struct KeyCase {
    AgentKind kind;
    const char* key;
    const char* message;  // nullptr: the key passes
};

// The section is judged before the rest of the key: "Inputs.cpu" and the empty key get the list of
// sections, while "inputs", whose section is known, gets the message about shape. A section that
// one kind takes can be refused for another, as "inputs.cpu" is for Vector and "inputs.beats" for
// Logstash.
TEST(InstanceKeys, JudgesKeysPerAgentKind) {
    // A hyphen passes in the optional name but not in the plugin: "inputs.cpu.main-1" passes,
    // "inputs.cpu-x" does not. Settings keys may go deeper, as "settings.agent.logging_1.x" does,
    // yet refuse a hyphen in the part. CorvaneAgent has no sections to offer, so its message ends
    // right after "one of ", trailing space included.
    const KeyCase cases[] = {
        {AgentKind::Telegraf, "inputs.cpu", nullptr},
        {AgentKind::Telegraf, "inputs.cpu.main", nullptr},
        {AgentKind::Telegraf, "inputs.cpu.main-1", nullptr},
        {AgentKind::Telegraf, "outputs.influxdb_v2", nullptr},
        {AgentKind::Telegraf, "secretstores.vault", nullptr},
        {AgentKind::Telegraf, "inputs.cpu-x", "instance key \"inputs.cpu-x\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs", "instance key \"inputs\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs..cpu", "instance key \"inputs..cpu\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs.cpu.a.b", "instance key \"inputs.cpu.a.b\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs.cpu.", "instance key \"inputs.cpu.\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs.cpu.Main", "instance key \"inputs.cpu.Main\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "inputs.\"cpu\"",
         "instance key \"inputs.\\\"cpu\\\"\" must be <section>.<plugin>[.<name>]"},
        {AgentKind::Telegraf, "Inputs.cpu",
         "instance key \"Inputs.cpu\": section must be one of inputs, outputs, processors, aggregators, "
         "secretstores, settings"},
        {AgentKind::Telegraf, "", "instance key \"\": section must be one of inputs, outputs, processors, "
                                  "aggregators, secretstores, settings"},
        {AgentKind::Telegraf, "settings.agent", nullptr},
        {AgentKind::Telegraf, "settings.agent.logging_1.x", nullptr},
        {AgentKind::Telegraf, "settings", "instance key \"settings\": settings keys are settings.agent[.<part>]"},
        {AgentKind::Telegraf, "settings.global",
         "instance key \"settings.global\": settings keys are settings.agent[.<part>]"},
        {AgentKind::Telegraf, "settings.agent.x-1",
         "instance key \"settings.agent.x-1\": settings keys are settings.agent[.<part>]"},
        {AgentKind::Telegraf, "settings.agent.",
         "instance key \"settings.agent.\": settings keys are settings.agent[.<part>]"},
        {AgentKind::Vector, "sources.syslog_in", nullptr},
        {AgentKind::Vector, "transforms.parse.main", nullptr},
        {AgentKind::Vector, "enrichment_tables.geo", nullptr},
        {AgentKind::Vector, "settings.global", nullptr},
        {AgentKind::Vector, "settings.agent",
         "instance key \"settings.agent\": settings keys are settings.global[.<part>]"},
        {AgentKind::Vector, "inputs.cpu",
         "instance key \"inputs.cpu\": section must be one of sources, transforms, sinks, enrichment_tables, "
         "settings"},
        {AgentKind::ElasticAgent, "inputs.system-logs", nullptr},
        {AgentKind::ElasticAgent, "settings.agent", nullptr},
        {AgentKind::ElasticAgent, "inputs.a.b", "instance key \"inputs.a.b\": elastic-agent inputs are inputs.<id>"},
        {AgentKind::ElasticAgent, "inputs.", "instance key \"inputs.\": elastic-agent inputs are inputs.<id>"},
        {AgentKind::ElasticAgent, "inputs.Logs", "instance key \"inputs.Logs\": elastic-agent inputs are inputs.<id>"},
        {AgentKind::ElasticAgent, "outputs.default",
         "instance key \"outputs.default\": section must be one of inputs, settings"},
        {AgentKind::Logstash, "input.beats", nullptr},
        {AgentKind::Logstash, "filter.grok.main", nullptr},
        {AgentKind::Logstash, "inputs.beats",
         "instance key \"inputs.beats\": section must be one of input, filter, output"},
        {AgentKind::Logstash, "settings.agent",
         "instance key \"settings.agent\": section must be one of input, filter, output"},
        {AgentKind::CorvaneAgent, "inputs.cpu", "instance key \"inputs.cpu\": section must be one of "},
    };
    for (const auto& c : cases) {
        const auto message = check_instance_key(c.kind, c.key);
        if (c.message == nullptr) {
            EXPECT_EQ(message, std::nullopt) << c.kind << " " << c.key;
        } else {
            // A key that wrongly passes turns into the text "(passes)", which no row expects, so
            // the check fails with a readable value instead of reading an empty optional.
            EXPECT_EQ(message.value_or("(passes)"), c.message) << c.kind << " " << c.key;
        }
    }
}

}  // namespace
