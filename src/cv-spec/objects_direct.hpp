#pragma once

// The spec records read straight from toml++'s tree.
//
// A spec text is read, to word every fault, into its JSON value
// (parse::to_json_value) and from there into its record (objects_read.hpp).
// Building that value, copying it into the record and freeing it took
// about a tenth of a whole file check, so a text is first read here, from
// the reader's nodes, by the same field tables, taking the reader's strings
// instead of copying them. These readers say nothing: wherever the JSON
// readers could refuse the value, or its shape is one they would read some
// other way (a record written as an array), they decline by throwing
// `Declined`, and the text goes the long way, which words the fault. What
// they read is what the JSON readers read from the node's JSON value;
// objects_direct_test holds the two to that.
//
// The reader's limits (parse::within_limits) are checked over the whole
// tree before these readers run, so they do not check them again.

#include <toml++/toml.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"
#include "cv-core/words.hpp"
#include "cv-spec/objects_blocks.hpp"
#include "cv-spec/objects_fields.hpp"
#include "cv-spec/objects_policies.hpp"
#include "cv-spec/objects_secrets.hpp"
#include "cv-spec/objects_settings.hpp"
#include "cv-spec/objects_targets.hpp"

namespace cv_spec::objects::direct {

// The direct reading gives way to the reading through JSON.
struct Declined {};

[[noreturn]] void decline();

// The node's string, moved out of it.
std::string take_string(toml::node& value);

// The node as the JSON value parse::to_json_value makes of it, its strings
// moved out.
nlohmann::json take_json(toml::node& value);

// Reads `value`, a table, into `record`, which starts out holding every
// default.
void read_record(toml::node& value, const fields::RecordDesc& desc, void* record);

template <>
struct Reader<std::string> {
    static std::string read(toml::node& v) { return take_string(v); }
};
template <>
struct Reader<bool> {
    static bool read(toml::node& v);
};
template <>
struct Reader<std::uint32_t> {
    static std::uint32_t read(toml::node& v);
};
template <>
struct Reader<double> {
    static double read(toml::node& v);
};
template <>
struct Reader<nlohmann::json> {
    static nlohmann::json read(toml::node& v) { return take_json(v); }
};
template <>
struct Reader<cv_core::selector::Selector> {
    static cv_core::selector::Selector read(toml::node& v);
};
template <>
struct Reader<cv_core::AgentKind> {
    static cv_core::AgentKind read(toml::node& v);
};

// TOML has no null, so an optional is always given when its key is.
template <class T>
struct Reader<std::optional<T>> {
    static std::optional<T> read(toml::node& v) { return Reader<T>::read(v); }
};

template <class T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(toml::node& v) {
        toml::array* array = v.as_array();
        if (!array) decline();
        std::vector<T> out;
        out.reserve(array->size());
        for (toml::node& element : *array) out.push_back(Reader<T>::read(element));
        return out;
    }
};

template <class T>
struct Reader<std::map<std::string, T>> {
    static std::map<std::string, T> read(toml::node& v) {
        toml::table* table = v.as_table();
        if (!table) decline();
        std::map<std::string, T> out;
        // The reader keeps a table's keys in byte order too.
        for (auto&& [key, entry] : *table) out.emplace_hint(out.end(), key.str(), Reader<T>::read(entry));
        return out;
    }
};

template <fields::Record T>
struct Reader<T> {
    static T read(toml::node& v) {
        T record{};
        read_record(v, fields::RecordTraits<T>::desc, &record);
        return record;
    }
};

// Only a variant's name: its one-key table form holds a null, which TOML
// cannot write.
template <cv_core::Worded T>
struct Reader<T> {
    static T read(toml::node& v) {
        const std::string* text = v.is_string() ? &v.as_string()->get() : nullptr;
        if (!text) decline();
        const auto value = cv_core::from_word<T>(*text);
        if (!value) decline();
        return *value;
    }
};

// The records whose field tables sit beside them, each defined there.
Metadata read_metadata(toml::node& value);
ForEach read_for_each(toml::node& value);
UseDefaults read_use_defaults(toml::node& value);
std::map<std::string, Use> read_uses(toml::node& value);
std::map<std::string, Param> read_params(toml::node& value);
std::map<std::string, Alert> read_alerts(toml::node& value);
Secret read_secret(toml::node& value);
Journey read_journey(toml::node& value);
RolloutPolicy read_rollout_policy(toml::node& value);
ApprovalPolicy read_approval_policy(toml::node& value);
Placement read_placement(toml::node& value);
Targets read_targets(toml::node& value);
TelegrafSettings read_telegraf_settings(toml::node& value);
ElasticSettings read_elastic_settings(toml::node& value);
VectorSettings read_vector_settings(toml::node& value);
LogstashSettings read_logstash_settings(toml::node& value);
JourneySettings read_journey_settings(toml::node& value);
RetentionSettings read_retention_settings(toml::node& value);
AssistantSettings read_assistant_settings(toml::node& value);
AlertingSettings read_alerting_settings(toml::node& value);

}  // namespace cv_spec::objects::direct
