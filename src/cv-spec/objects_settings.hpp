#pragma once

// The bodies of Settings documents: one record per settings name
// ("telegraf", "elastic-agent", "vector", "logstash", "journeys",
// "retention", "assistant", "alerting") and the records nested in them.
// Every field may be left out; durations stay texts. The typed reads throw
// cv_spec::ReadError; writers cannot fail.

#include "cv-spec/canonical_tree.hpp"
#include "cv-core/selector.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects {

struct Heartbeat {
    std::optional<std::string> interval;  // duration text
    std::optional<std::string> log_level;
    std::optional<std::uint32_t> log_limit;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Heartbeat&) const = default;
};

struct HeartbeatStatus {
    std::optional<std::string> fail;
    std::optional<std::string> warn;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const HeartbeatStatus&) const = default;
};

struct TelegrafSettings {
    std::optional<std::uint32_t> render_level;
    std::optional<std::string> watch_interval;  // duration text
    std::optional<Heartbeat> heartbeat;
    std::optional<HeartbeatStatus> status;
    std::vector<std::string> projected_labels;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const TelegrafSettings&) const = default;
};

struct ElasticSettings {
    std::optional<std::uint32_t> render_level;
    std::optional<std::string> poll_timeout;  // duration text
    std::vector<std::string> projected_labels;
    std::optional<std::string> upgrade_source_uri;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const ElasticSettings&) const = default;
};

struct VectorTelemetry {
    bool enabled = false;
    std::optional<std::string> interval;  // duration text
    std::optional<cv_core::selector::Selector> selector;

    nlohmann::json serialize() const;  // `enabled` is written also when false
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const VectorTelemetry&) const = default;
};

struct VectorSettings {
    std::optional<std::uint32_t> render_level;
    std::optional<std::string> poll_interval;  // duration text
    std::optional<Heartbeat> heartbeat;
    std::vector<std::string> projected_labels;
    std::optional<VectorTelemetry> telemetry;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const VectorSettings&) const = default;
};

struct LogstashHeartbeat {
    std::optional<std::string> interval;  // duration text
    std::optional<std::string> ca_file;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const LogstashHeartbeat&) const = default;
};

struct LogstashSettings {
    std::optional<std::uint32_t> render_level;
    std::optional<std::string> poll_interval;  // duration text
    std::optional<LogstashHeartbeat> heartbeat;
    std::vector<std::string> projected_labels;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const LogstashSettings&) const = default;
};

struct JourneySettings {
    std::optional<std::uint32_t> render_level;
    std::vector<std::string> metric_labels;
    std::optional<std::uint32_t> failed_runs_kept;
    std::optional<std::uint32_t> passed_runs_kept;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const JourneySettings&) const = default;
};

// Each a duration text.
struct RetentionSettings {
    std::optional<std::string> status_events;
    std::optional<std::string> agent_logs;
    std::optional<std::string> secret_deliveries;
    std::optional<std::string> artifacts_unreferenced;
    std::optional<std::string> silent_agents;
    std::optional<std::string> diagnostics;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const RetentionSettings&) const = default;
};

struct AssistantSettings {
    std::optional<std::string> default_model;
    std::optional<std::string> prompt_addendum;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const AssistantSettings&) const = default;
};

struct AlertingSettings {
    std::vector<std::string> labels;
    std::vector<std::string> required_tags;
    std::vector<std::string> required_any_tags;
    std::vector<std::string> forbidden_tags;
    std::vector<std::string> forbidden_alert_labels;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const AlertingSettings&) const = default;
};

TelegrafSettings from_value_telegraf_settings(const nlohmann::json& value);
ElasticSettings from_value_elastic_settings(const nlohmann::json& value);
VectorSettings from_value_vector_settings(const nlohmann::json& value);
LogstashSettings from_value_logstash_settings(const nlohmann::json& value);
JourneySettings from_value_journey_settings(const nlohmann::json& value);
RetentionSettings from_value_retention_settings(const nlohmann::json& value);
AssistantSettings from_value_assistant_settings(const nlohmann::json& value);
AlertingSettings from_value_alerting_settings(const nlohmann::json& value);

}  // namespace cv_spec::objects
