#pragma once

#include "cv-core/types.hpp"
#include "cv-spec/diagnostic.hpp"
#include "cv-spec/objects_blocks.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What templates and the uses of templates in layers share: tag names, the
// check of a use's tags and alert labels, the snake-case names of marker
// series, and the reference tables inside the options of a template's
// instances (small inline tables that stand for values filled in when a
// layer uses the template).
namespace cv_spec::template_ {

// A tag or label name as Prometheus takes it: [A-Za-z_][A-Za-z0-9_]*, not
// beginning with "__" (which Prometheus keeps for itself).
bool is_tag_name(std::string_view name);

// "host", "template" and "template_version": the labels that alert rules
// set themselves.
bool is_reserved_tag(std::string_view name);

// cpuLimit gives cpu_limit, CPULoad c_p_u_load: every ASCII capital becomes
// "_" and its small letter ("_" left out at the very start); nothing else
// changes. Names the marker series of a template's alert parameters.
std::string snake_case(std::string_view name);

// The check of the tags and alert labels of a use (or of a layer's use
// defaults), in a layer that is or is not a telegraf layer. Findings go to
// `findings`, each for the spec file `path` at `key_path`.
void check_tags(bool telegraf, std::string_view path, std::string_view key_path, const objects::StringMap& tags,
                const objects::StringMap& alert_labels, std::vector<Diagnostic>& findings);

// { param = "name" } or { param = "name", format = "..." }
struct ParamReference {
    std::string name;
    std::optional<std::string> format;
    bool operator==(const ParamReference&) const = default;
};

// { each = true } or { each = true, format = "..." }
struct EachReference {
    std::optional<std::string> format;
    bool operator==(const EachReference&) const = default;
};

// { component = "instance key" }
struct ComponentReference {
    std::string name;
    bool operator==(const ComponentReference&) const = default;
};

// { tagKeys = [...] }: the elements as written, whatever their type.
struct TagKeysReference {
    std::vector<nlohmann::json> keys;
    bool operator==(const TagKeysReference&) const = default;
};

using ReferenceMatch = std::variant<ParamReference, EachReference, ComponentReference, TagKeysReference>;

// Which reference table `value` is, if any. Only an object can be one; its
// keys are matched exactly and the forms are tried in the order above, so a
// table with any further key is no reference. Never fails.
std::optional<ReferenceMatch> reference_key(const nlohmann::json& value);

// What the reference walk of one instance needs to know of its template.
struct ReferenceContext {
    const std::map<std::string, objects::Param>& params;
    // Every instance key of the template, with whether that instance has a forEach.
    const std::map<std::string, bool>& instances;
    cv_core::AgentKind agent_kind;
    // The instance being checked: its key prefixes every message.
    std::string_view instance_key;
    bool has_for_each;
    // Where the messages go, one per faulty reference.
    std::vector<std::string>& messages;
};

// Walks an instance's options (arrays in order, objects in key order, depth
// first) and appends a message for every reference that cannot be resolved
// in the template. The values inside a reference table are not walked.
// Never stops early and never fails.
void collect_references(const nlohmann::json& value, const ReferenceContext& context);

}  // namespace cv_spec::template_
