/*
 * Maps each settings body to and from its document form through one table per record, which pairs
 * a C++ member with its key and a write policy. Nested records such as `Heartbeat` get their
 * tables before the bodies that hold them. Reading enters through `from_value_*` for JSON or
 * `direct::read_*` for a TOML tree, and both end in the same structs. Writing leaves through
 * `serialize`, which builds a JSON value, or `put`, which fills the canonical tree; both walk the
 * same table. A new field therefore needs a struct member and one table row, and the functions
 * further down stay as they are.
 */
#include "cv-spec/objects_settings.hpp"

#include "cv-spec/objects_direct.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace fields {

// A specialization must be declared before anything instantiates the traits for its type, so a
// nested record's table stays above the tables and functions that use it.
template <>
struct RecordTraits<Heartbeat> {
    // `if_set` is what keeps an empty optional away from its writer, which dereferences without a
    // check; an optional field under `always` would break that. A limit of 0 is still a set value:
    // it is written as `"logLimit": 0`, while an unset one leaves no key.
    static constexpr FieldDesc fields[] = {
        field<&Heartbeat::interval, if_set>("interval"),
        field<&Heartbeat::log_level, if_set>("logLevel"),
        field<&Heartbeat::log_limit, if_set>("logLimit"),
    };
    // Built from the array above it, so the two must stay in this order. `write_record` and
    // `put_record` loop over the fields held here.
    static constexpr RecordDesc desc{"Heartbeat", fields};
};

template <>
struct RecordTraits<HeartbeatStatus> {
    // With neither text set, this record writes as `{}`. A `TelegrafSettings` whose `status` holds
    // such a record still writes `"status": {}`, which differs from having no `status` at all.
    static constexpr FieldDesc fields[] = {
        field<&HeartbeatStatus::fail, if_set>("fail"),
        field<&HeartbeatStatus::warn, if_set>("warn"),
    };
    static constexpr RecordDesc desc{"HeartbeatStatus", fields};
};

template <>
struct RecordTraits<TelegrafSettings> {
    // Rows may stand in any order, since the written object sorts its keys by bytes: `heartbeat`,
    // `projectedLabels`, `renderLevel`, `status`, `watchInterval`. The label list is a plain
    // vector, so an empty list and a missing key are the same state, and a document with
    // `"projectedLabels": []` is written back without that key.
    static constexpr FieldDesc fields[] = {
        field<&TelegrafSettings::render_level, if_set>("renderLevel"),
        field<&TelegrafSettings::watch_interval, if_set>("watchInterval"),
        field<&TelegrafSettings::heartbeat, if_set>("heartbeat"),
        field<&TelegrafSettings::status, if_set>("status"),
        field<&TelegrafSettings::projected_labels, if_not_empty>("projectedLabels"),
    };
    static constexpr RecordDesc desc{"TelegrafSettings", fields};
};

template <>
struct RecordTraits<ElasticSettings> {
    // The key strings are the document format, while the member names are free to change. Renaming
    // `pollTimeout` here would alter both what is read and what is written, because the one row
    // serves both directions.
    static constexpr FieldDesc fields[] = {
        field<&ElasticSettings::render_level, if_set>("renderLevel"),
        field<&ElasticSettings::poll_timeout, if_set>("pollTimeout"),
        field<&ElasticSettings::projected_labels, if_not_empty>("projectedLabels"),
        field<&ElasticSettings::upgrade_source_uri, if_set>("upgradeSourceUri"),
    };
    static constexpr RecordDesc desc{"ElasticSettings", fields};
};

template <>
struct RecordTraits<VectorTelemetry> {
    // `enabled` is a plain bool with no unset state, hence `always`: a default record writes
    // `{"enabled": false}`, never `{}`. Telemetry that is switched off thus stays distinct from
    // telemetry that was not given.
    static constexpr FieldDesc fields[] = {
        field<&VectorTelemetry::enabled, always>("enabled"),
        field<&VectorTelemetry::interval, if_set>("interval"),
        field<&VectorTelemetry::selector, if_set>("selector"),
    };
    static constexpr RecordDesc desc{"VectorTelemetry", fields};
};

template <>
struct RecordTraits<VectorSettings> {
    // `heartbeat` is the same `Heartbeat` type that `TelegrafSettings` uses, so a change to that
    // table shows in both bodies. `telemetry` is dropped only when the optional itself is empty; a
    // present one with `enabled` false is kept.
    static constexpr FieldDesc fields[] = {
        field<&VectorSettings::render_level, if_set>("renderLevel"),
        field<&VectorSettings::poll_interval, if_set>("pollInterval"),
        field<&VectorSettings::heartbeat, if_set>("heartbeat"),
        field<&VectorSettings::projected_labels, if_not_empty>("projectedLabels"),
        field<&VectorSettings::telemetry, if_set>("telemetry"),
    };
    static constexpr RecordDesc desc{"VectorSettings", fields};
};

template <>
struct RecordTraits<LogstashHeartbeat> {
    // A separate type from `Heartbeat`: it has `caFile` and lacks the log fields, so rows added to
    // one table do not reach the other.
    static constexpr FieldDesc fields[] = {
        field<&LogstashHeartbeat::interval, if_set>("interval"),
        field<&LogstashHeartbeat::ca_file, if_set>("caFile"),
    };
    static constexpr RecordDesc desc{"LogstashHeartbeat", fields};
};

template <>
struct RecordTraits<LogstashSettings> {
    // `heartbeat` is a `LogstashHeartbeat` here, though its key matches the one in the Telegraf
    // and Vector bodies.
    static constexpr FieldDesc fields[] = {
        field<&LogstashSettings::render_level, if_set>("renderLevel"),
        field<&LogstashSettings::poll_interval, if_set>("pollInterval"),
        field<&LogstashSettings::heartbeat, if_set>("heartbeat"),
        field<&LogstashSettings::projected_labels, if_not_empty>("projectedLabels"),
    };
    static constexpr RecordDesc desc{"LogstashSettings", fields};
};

template <>
struct RecordTraits<JourneySettings> {
    // The two run counts are optional so that 0 and "not given" stay apart: `failed_runs_kept`
    // holding 0 is written as `"failedRunsKept": 0`, an unset one is omitted.
    static constexpr FieldDesc fields[] = {
        field<&JourneySettings::render_level, if_set>("renderLevel"),
        field<&JourneySettings::metric_labels, if_not_empty>("metricLabels"),
        field<&JourneySettings::failed_runs_kept, if_set>("failedRunsKept"),
        field<&JourneySettings::passed_runs_kept, if_set>("passedRunsKept"),
    };
    static constexpr RecordDesc desc{"JourneySettings", fields};
};

template <>
struct RecordTraits<RetentionSettings> {
    // Durations are carried as the text given, with no conversion to a number. Equality is
    // therefore textual: `60m` and `1h` compare as different settings.
    static constexpr FieldDesc fields[] = {
        field<&RetentionSettings::status_events, if_set>("statusEvents"),
        field<&RetentionSettings::agent_logs, if_set>("agentLogs"),
        field<&RetentionSettings::secret_deliveries, if_set>("secretDeliveries"),
        field<&RetentionSettings::artifacts_unreferenced, if_set>("artifactsUnreferenced"),
        field<&RetentionSettings::silent_agents, if_set>("silentAgents"),
        field<&RetentionSettings::diagnostics, if_set>("diagnostics"),
    };
    static constexpr RecordDesc desc{"RetentionSettings", fields};
};

template <>
struct RecordTraits<AssistantSettings> {
    // No fallback value is filled in at this level, so an unset model or addendum reaches the
    // caller as an empty optional.
    static constexpr FieldDesc fields[] = {
        field<&AssistantSettings::default_model, if_set>("defaultModel"),
        field<&AssistantSettings::prompt_addendum, if_set>("promptAddendum"),
    };
    static constexpr RecordDesc desc{"AssistantSettings", fields};
};

template <>
struct RecordTraits<AlertingSettings> {
    // All five are plain vectors, so a body with nothing configured writes as `{}`, and an
    // explicitly empty list cannot be told from a missing one.
    static constexpr FieldDesc fields[] = {
        field<&AlertingSettings::labels, if_not_empty>("labels"),
        field<&AlertingSettings::required_tags, if_not_empty>("requiredTags"),
        field<&AlertingSettings::required_any_tags, if_not_empty>("requiredAnyTags"),
        field<&AlertingSettings::forbidden_tags, if_not_empty>("forbiddenTags"),
        field<&AlertingSettings::forbidden_alert_labels, if_not_empty>("forbiddenAlertLabels"),
    };
    static constexpr RecordDesc desc{"AlertingSettings", fields};
};

}  // namespace fields

// --- Reading --------------------------------------------------------------

TelegrafSettings from_value_telegraf_settings(const json& value) { return Reader<TelegrafSettings>::read(value); }
// Unqualified `Reader` means the JSON reader, brought in by `using namespace read`; the TOML one
// needs its `direct::` prefix.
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

json Heartbeat::serialize() const { return to_value(*this); }
// The tree views the record's texts instead of copying them, so the record must stay alive and
// unchanged for as long as the tree is in use. `serialize` has no such tie, because its JSON value
// owns its strings. Both must yield the same keys and types.
void Heartbeat::put(canonical::Tree& out, std::string_view key) const { Writer<Heartbeat>::put(out, key, *this); }
json HeartbeatStatus::serialize() const { return to_value(*this); }
void HeartbeatStatus::put(canonical::Tree& out, std::string_view key) const { Writer<HeartbeatStatus>::put(out, key, *this); }
json TelegrafSettings::serialize() const { return to_value(*this); }
void TelegrafSettings::put(canonical::Tree& out, std::string_view key) const { Writer<TelegrafSettings>::put(out, key, *this); }
json ElasticSettings::serialize() const { return to_value(*this); }
void ElasticSettings::put(canonical::Tree& out, std::string_view key) const { Writer<ElasticSettings>::put(out, key, *this); }
json VectorTelemetry::serialize() const { return to_value(*this); }
void VectorTelemetry::put(canonical::Tree& out, std::string_view key) const { Writer<VectorTelemetry>::put(out, key, *this); }
json VectorSettings::serialize() const { return to_value(*this); }
void VectorSettings::put(canonical::Tree& out, std::string_view key) const { Writer<VectorSettings>::put(out, key, *this); }
json LogstashHeartbeat::serialize() const { return to_value(*this); }
void LogstashHeartbeat::put(canonical::Tree& out, std::string_view key) const { Writer<LogstashHeartbeat>::put(out, key, *this); }
json LogstashSettings::serialize() const { return to_value(*this); }
void LogstashSettings::put(canonical::Tree& out, std::string_view key) const { Writer<LogstashSettings>::put(out, key, *this); }
json JourneySettings::serialize() const { return to_value(*this); }
void JourneySettings::put(canonical::Tree& out, std::string_view key) const { Writer<JourneySettings>::put(out, key, *this); }
json RetentionSettings::serialize() const { return to_value(*this); }
void RetentionSettings::put(canonical::Tree& out, std::string_view key) const { Writer<RetentionSettings>::put(out, key, *this); }
json AssistantSettings::serialize() const { return to_value(*this); }
void AssistantSettings::put(canonical::Tree& out, std::string_view key) const { Writer<AssistantSettings>::put(out, key, *this); }
json AlertingSettings::serialize() const { return to_value(*this); }
void AlertingSettings::put(canonical::Tree& out, std::string_view key) const { Writer<AlertingSettings>::put(out, key, *this); }

// --- Reading straight from the TOML reader's tree ---------------------------

TelegrafSettings direct::read_telegraf_settings(toml::node& value) { return direct::Reader<TelegrafSettings>::read(value); }
// These definitions belong to functions declared in the `direct` namespace, hence the qualified
// names. The node is taken by non-const reference, so a caller should not count on the tree being
// unchanged afterwards.
ElasticSettings direct::read_elastic_settings(toml::node& value) { return direct::Reader<ElasticSettings>::read(value); }
VectorSettings direct::read_vector_settings(toml::node& value) { return direct::Reader<VectorSettings>::read(value); }
LogstashSettings direct::read_logstash_settings(toml::node& value) { return direct::Reader<LogstashSettings>::read(value); }
JourneySettings direct::read_journey_settings(toml::node& value) { return direct::Reader<JourneySettings>::read(value); }
RetentionSettings direct::read_retention_settings(toml::node& value) { return direct::Reader<RetentionSettings>::read(value); }
AssistantSettings direct::read_assistant_settings(toml::node& value) { return direct::Reader<AssistantSettings>::read(value); }
AlertingSettings direct::read_alerting_settings(toml::node& value) { return direct::Reader<AlertingSettings>::read(value); }

}  // namespace cv_spec::objects
