#include "cv-spec/objects_settings.hpp"

#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace read {

template <>
struct RecordTraits<Heartbeat> {
    static constexpr FieldDesc fields[] = {
        field<&Heartbeat::interval>("interval"),
        field<&Heartbeat::log_level>("logLevel"),
        field<&Heartbeat::log_limit>("logLimit"),
    };
    static constexpr RecordDesc desc{"Heartbeat", fields};
};

template <>
struct RecordTraits<HeartbeatStatus> {
    static constexpr FieldDesc fields[] = {
        field<&HeartbeatStatus::fail>("fail"),
        field<&HeartbeatStatus::warn>("warn"),
    };
    static constexpr RecordDesc desc{"HeartbeatStatus", fields};
};

template <>
struct RecordTraits<TelegrafSettings> {
    static constexpr FieldDesc fields[] = {
        field<&TelegrafSettings::render_level>("renderLevel"),
        field<&TelegrafSettings::watch_interval>("watchInterval"),
        field<&TelegrafSettings::heartbeat>("heartbeat"),
        field<&TelegrafSettings::status>("status"),
        field<&TelegrafSettings::projected_labels>("projectedLabels"),
    };
    static constexpr RecordDesc desc{"TelegrafSettings", fields};
};

template <>
struct RecordTraits<ElasticSettings> {
    static constexpr FieldDesc fields[] = {
        field<&ElasticSettings::render_level>("renderLevel"),
        field<&ElasticSettings::poll_timeout>("pollTimeout"),
        field<&ElasticSettings::projected_labels>("projectedLabels"),
        field<&ElasticSettings::upgrade_source_uri>("upgradeSourceUri"),
    };
    static constexpr RecordDesc desc{"ElasticSettings", fields};
};

template <>
struct RecordTraits<VectorTelemetry> {
    static constexpr FieldDesc fields[] = {
        field<&VectorTelemetry::enabled>("enabled"),
        field<&VectorTelemetry::interval>("interval"),
        field<&VectorTelemetry::selector>("selector"),
    };
    static constexpr RecordDesc desc{"VectorTelemetry", fields};
};

template <>
struct RecordTraits<VectorSettings> {
    static constexpr FieldDesc fields[] = {
        field<&VectorSettings::render_level>("renderLevel"),
        field<&VectorSettings::poll_interval>("pollInterval"),
        field<&VectorSettings::heartbeat>("heartbeat"),
        field<&VectorSettings::projected_labels>("projectedLabels"),
        field<&VectorSettings::telemetry>("telemetry"),
    };
    static constexpr RecordDesc desc{"VectorSettings", fields};
};

template <>
struct RecordTraits<LogstashHeartbeat> {
    static constexpr FieldDesc fields[] = {
        field<&LogstashHeartbeat::interval>("interval"),
        field<&LogstashHeartbeat::ca_file>("caFile"),
    };
    static constexpr RecordDesc desc{"LogstashHeartbeat", fields};
};

template <>
struct RecordTraits<LogstashSettings> {
    static constexpr FieldDesc fields[] = {
        field<&LogstashSettings::render_level>("renderLevel"),
        field<&LogstashSettings::poll_interval>("pollInterval"),
        field<&LogstashSettings::heartbeat>("heartbeat"),
        field<&LogstashSettings::projected_labels>("projectedLabels"),
    };
    static constexpr RecordDesc desc{"LogstashSettings", fields};
};

template <>
struct RecordTraits<JourneySettings> {
    static constexpr FieldDesc fields[] = {
        field<&JourneySettings::render_level>("renderLevel"),
        field<&JourneySettings::metric_labels>("metricLabels"),
        field<&JourneySettings::failed_runs_kept>("failedRunsKept"),
        field<&JourneySettings::passed_runs_kept>("passedRunsKept"),
    };
    static constexpr RecordDesc desc{"JourneySettings", fields};
};

template <>
struct RecordTraits<RetentionSettings> {
    static constexpr FieldDesc fields[] = {
        field<&RetentionSettings::status_events>("statusEvents"),
        field<&RetentionSettings::agent_logs>("agentLogs"),
        field<&RetentionSettings::secret_deliveries>("secretDeliveries"),
        field<&RetentionSettings::artifacts_unreferenced>("artifactsUnreferenced"),
        field<&RetentionSettings::silent_agents>("silentAgents"),
        field<&RetentionSettings::diagnostics>("diagnostics"),
    };
    static constexpr RecordDesc desc{"RetentionSettings", fields};
};

template <>
struct RecordTraits<AssistantSettings> {
    static constexpr FieldDesc fields[] = {
        field<&AssistantSettings::default_model>("defaultModel"),
        field<&AssistantSettings::prompt_addendum>("promptAddendum"),
    };
    static constexpr RecordDesc desc{"AssistantSettings", fields};
};

template <>
struct RecordTraits<AlertingSettings> {
    static constexpr FieldDesc fields[] = {
        field<&AlertingSettings::labels>("labels"),
        field<&AlertingSettings::required_tags>("requiredTags"),
        field<&AlertingSettings::required_any_tags>("requiredAnyTags"),
        field<&AlertingSettings::forbidden_tags>("forbiddenTags"),
        field<&AlertingSettings::forbidden_alert_labels>("forbiddenAlertLabels"),
    };
    static constexpr RecordDesc desc{"AlertingSettings", fields};
};

}  // namespace read

// --- Reading --------------------------------------------------------------

TelegrafSettings from_value_telegraf_settings(const json& value) { return Reader<TelegrafSettings>::read(value); }
ElasticSettings from_value_elastic_settings(const json& value) { return Reader<ElasticSettings>::read(value); }
VectorSettings from_value_vector_settings(const json& value) { return Reader<VectorSettings>::read(value); }
LogstashSettings from_value_logstash_settings(const json& value) { return Reader<LogstashSettings>::read(value); }
JourneySettings from_value_journey_settings(const json& value) { return Reader<JourneySettings>::read(value); }
RetentionSettings from_value_retention_settings(const json& value) {
    return Reader<RetentionSettings>::read(value);
}
AssistantSettings from_value_assistant_settings(const json& value) {
    return Reader<AssistantSettings>::read(value);
}
AlertingSettings from_value_alerting_settings(const json& value) { return Reader<AlertingSettings>::read(value); }

// --- Writing --------------------------------------------------------------

json Heartbeat::serialize() const {
    json out = json::object();
    put_if_set(out, "interval", interval);
    put_if_set(out, "logLevel", log_level);
    put_if_set(out, "logLimit", log_limit);
    return out;
}

json HeartbeatStatus::serialize() const {
    json out = json::object();
    put_if_set(out, "fail", fail);
    put_if_set(out, "warn", warn);
    return out;
}

json TelegrafSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "renderLevel", render_level);
    put_if_set(out, "watchInterval", watch_interval);
    put_if_set(out, "heartbeat", heartbeat);
    put_if_set(out, "status", status);
    put_if_not_empty(out, "projectedLabels", projected_labels);
    return out;
}

json ElasticSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "renderLevel", render_level);
    put_if_set(out, "pollTimeout", poll_timeout);
    put_if_not_empty(out, "projectedLabels", projected_labels);
    put_if_set(out, "upgradeSourceUri", upgrade_source_uri);
    return out;
}

json VectorTelemetry::serialize() const {
    json out = json::object();
    put(out, "enabled", enabled);
    put_if_set(out, "interval", interval);
    put_if_set(out, "selector", selector);
    return out;
}

json VectorSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "renderLevel", render_level);
    put_if_set(out, "pollInterval", poll_interval);
    put_if_set(out, "heartbeat", heartbeat);
    put_if_not_empty(out, "projectedLabels", projected_labels);
    put_if_set(out, "telemetry", telemetry);
    return out;
}

json LogstashHeartbeat::serialize() const {
    json out = json::object();
    put_if_set(out, "interval", interval);
    put_if_set(out, "caFile", ca_file);
    return out;
}

json LogstashSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "renderLevel", render_level);
    put_if_set(out, "pollInterval", poll_interval);
    put_if_set(out, "heartbeat", heartbeat);
    put_if_not_empty(out, "projectedLabels", projected_labels);
    return out;
}

json JourneySettings::serialize() const {
    json out = json::object();
    put_if_set(out, "renderLevel", render_level);
    put_if_not_empty(out, "metricLabels", metric_labels);
    put_if_set(out, "failedRunsKept", failed_runs_kept);
    put_if_set(out, "passedRunsKept", passed_runs_kept);
    return out;
}

json RetentionSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "statusEvents", status_events);
    put_if_set(out, "agentLogs", agent_logs);
    put_if_set(out, "secretDeliveries", secret_deliveries);
    put_if_set(out, "artifactsUnreferenced", artifacts_unreferenced);
    put_if_set(out, "silentAgents", silent_agents);
    put_if_set(out, "diagnostics", diagnostics);
    return out;
}

json AssistantSettings::serialize() const {
    json out = json::object();
    put_if_set(out, "defaultModel", default_model);
    put_if_set(out, "promptAddendum", prompt_addendum);
    return out;
}

json AlertingSettings::serialize() const {
    json out = json::object();
    put_if_not_empty(out, "labels", labels);
    put_if_not_empty(out, "requiredTags", required_tags);
    put_if_not_empty(out, "requiredAnyTags", required_any_tags);
    put_if_not_empty(out, "forbiddenTags", forbidden_tags);
    put_if_not_empty(out, "forbiddenAlertLabels", forbidden_alert_labels);
    return out;
}

}  // namespace cv_spec::objects
