#pragma once

#include "cv-core/types.hpp"
#include "cv-spec/objects_blocks.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Reference tables inside the options of a template's instances: small
// inline tables that stand for values filled in when a layer uses the
// template.
namespace cv_spec::template_ {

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

// { tagKeys = [...] }: the string elements, others dropped.
struct TagKeysReference {
    std::vector<std::string> keys;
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
