#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "cv-core/types.hpp"
#include "cv-spec/bodies.hpp"
#include "cv-spec/objects_blocks.hpp"
#include "cv-spec/objects_policies.hpp"
#include "cv-spec/objects_secrets.hpp"
#include "cv-spec/objects_settings.hpp"
#include "cv-spec/objects_targets.hpp"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

// A spec document read into a typed object, and written back to JSON.
namespace cv_spec::objects {

inline constexpr std::string_view api_version = "v1alpha1";

// A Settings document's body, picked by its metadata name, one of
// `settings_names` in the order of the alternatives.
inline constexpr std::array<std::string_view, 8> settings_names{
    "telegraf", "elastic-agent", "vector", "logstash", "journeys", "retention", "assistant", "alerting"};
using SettingsBody = std::variant<TelegrafSettings, ElasticSettings, VectorSettings, LogstashSettings,
                                  JourneySettings, RetentionSettings, AssistantSettings, AlertingSettings>;

// The body of a document; the alternatives follow the order of SpecKind,
// so `index()` is the kind's value.
using SpecBody = std::variant<Layer, Route, Secret, Journey, RolloutPolicy, ApprovalPolicy, SettingsBody, Placement,
                              Template, Targets>;

// One spec document that has been read. It owns all of its data.
struct SpecObject {
    cv_core::SpecKind kind;
    Metadata metadata;
    SpecBody body;  // its alternative always matches `kind`
};

// Reads one whole document. Throws cv_core::Error with the first fault,
// each level's key in front ("spec: uses: web: missing field `template`").
SpecObject parse_document(const nlohmann::json& document);

// Reads one whole document straight from the TOML reader's tree, taking
// its strings (objects_direct.hpp). Nothing where `parse_document` could
// refuse the document's JSON value (parse::to_json), or where
// that value would not be read alike; the tree may then have lost strings.
std::optional<SpecObject> read_document_direct(toml::table& document);

// The index of `name` in `settings_names`, which is that of its body's
// alternative; settings_names.size() for a name that is none of them.
std::size_t settings_index(std::string_view name);

// Reads the `spec` table of a document of `kind`; `name` (the metadata
// name) picks the body of a Settings document and is not used otherwise.
SpecBody parse_spec(cv_core::SpecKind kind, std::string_view name, const nlohmann::json& spec);

// The document as JSON: apiVersion, kind, metadata and spec, with defaults
// and empty parts left out, so a read and a write normalise a document.
nlohmann::json to_json(const SpecObject& object);
nlohmann::json spec_to_json(const SpecBody& body);

// What `to_json` gives, into the canonical writer's tree (cleared first):
// no JSON value is built but for the rare parts whose texts the object does
// not hold. The tree views the object's texts.
void to_tree(const SpecObject& object, canonical::Tree& out);

}  // namespace cv_spec::objects
