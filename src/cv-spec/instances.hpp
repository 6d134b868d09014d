#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-spec/objects_blocks.hpp"
#include "cv-spec/objects_keys.hpp"

// The `instances` tables of Layers and Templates: one entry per agent
// plugin instance, under its instance key ("inputs.cpu"), which is stored
// as written and judged only by validation.
namespace cv_spec::objects {

enum class Ensure { present, absent };

struct Instance {
    Ensure ensure = Ensure::present;
    nlohmann::json options = nlohmann::json::object();  // as written
    std::set<KeyPath> merge;  // option paths whose values are appended
    std::optional<std::string> raw;
    std::optional<std::string> notes;

    bool operator==(const Instance&) const = default;
};

// A template's instance: always present, never merged, and possibly
// repeated for each element of a list parameter.
struct TemplateInstance {
    nlohmann::json options = nlohmann::json::object();
    std::optional<std::string> raw;
    std::optional<std::string> notes;
    std::optional<ForEach> for_each;

    bool operator==(const TemplateInstance&) const = default;
};

using Instances = std::map<std::string, Instance>;
using TemplateInstances = std::map<std::string, TemplateInstance>;

// Readers of a spec table's `instances` value (null when the key is
// absent). Throw cv_core::Error with the first fault, such as
// "instances.\"inputs.cpu\".options must be a table".
Instances parse_instances(const nlohmann::json& value);
TemplateInstances parse_template_instances(const nlohmann::json& value);

// The message for an instance whose key check failed with `error`. An
// instance key written with bare dots ([spec.instances.inputs.cpu]) reads
// as nested tables; the message then names the one quoted key to write.
std::string instance_error(std::string_view key, const nlohmann::json& value, std::string_view error);

// The JSON forms: defaults left out, merge paths joined back into keys.
nlohmann::json instances_to_json(const Instances& instances);
nlohmann::json template_instances_to_json(const TemplateInstances& instances);
// The same values into the canonical writer's tree, under `key`.
void put_instances(canonical::Tree& out, std::string_view key, const Instances& instances);
void put_template_instances(canonical::Tree& out, std::string_view key, const TemplateInstances& instances);

}  // namespace cv_spec::objects
