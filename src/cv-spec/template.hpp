#pragma once

#include <nlohmann/json_fwd.hpp>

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

}  // namespace cv_spec::template_
