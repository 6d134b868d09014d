#pragma once

// Metadata of every spec document and the building blocks of templates:
// a Layer's uses of templates, a Template's parameters and alert rules, and
// the forEach of a template instance.
//
// Every `deserialize` and typed read throws cv_spec::ReadError on failure;
// its text() is the error text ("path: message", or the message alone).
// Readers check shapes and types only. Writers cannot fail.

#include "cv-spec/canonical_tree.hpp"
#include <nlohmann/json.hpp>

#include "cv-core/words.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects {

using StringList = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

// A document's metadata table.
struct Metadata {
    std::string name;
    std::string owner;
    std::optional<std::string> description;
    StringMap labels;

    // Errors carry no path: their text is the message alone.
    static Metadata deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Metadata&) const = default;
};

// A Layer's use of a Template.
struct Use {
    std::string template_;
    std::map<std::string, nlohmann::json> with;  // parameter name -> value as read
    StringMap tags;
    StringMap alert_labels;
    std::optional<std::string> notes;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Use&) const = default;
};

// Tags and alert labels every use of a Layer gets.
struct UseDefaults {
    StringMap tags;
    StringMap alert_labels;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const UseDefaults&) const = default;
};

// Repeats a template instance once per element of a list parameter.
struct ForEach {
    std::string param;
    std::optional<std::string> tag;

    static ForEach deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const ForEach&) const = default;
};

enum class ParamType { string, integer, number, boolean, duration, list, table, secret };

}  // namespace cv_spec::objects

template <>
struct cv_core::Words<cv_spec::objects::ParamType> {
    static constexpr std::array<std::string_view, 8> list{"string",   "integer", "number", "boolean",
                                                          "duration", "list",    "table",  "secret"};
};

namespace cv_spec::objects {

// The variant's word as a JSON string.
nlohmann::json serialize(ParamType type);

// A Template's parameter.
struct Param {
    ParamType type = ParamType::string;
    bool required = false;
    std::optional<nlohmann::json> default_;  // kept as read, whatever `type` says
    StringList values;
    bool alert = false;
    std::optional<std::string> description;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Param&) const = default;
};

// A Template's alert rule.
struct Alert {
    std::optional<std::string> expr;
    std::optional<std::string> absent;
    std::string window;  // duration text, not parsed here
    std::string for_;    // duration text, not parsed here
    std::optional<std::string> summary;
    std::optional<std::string> description;
    StringMap labels;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Alert&) const = default;
};

// Typed reads of the parts of Layer, Route and Template bodies.
StringList from_value_string_list(const nlohmann::json& value);
StringMap from_value_string_map(const nlohmann::json& value);
std::map<std::string, Use> from_value_uses(const nlohmann::json& value);
UseDefaults from_value_use_defaults(const nlohmann::json& value);
std::map<std::string, Param> from_value_params(const nlohmann::json& value);
std::map<std::string, Alert> from_value_alerts(const nlohmann::json& value);

// Writers for the same parts.
nlohmann::json string_list_to_json(const StringList& list);
nlohmann::json string_map_to_json(const StringMap& map);
nlohmann::json use_map_to_json(const std::map<std::string, Use>& uses);
nlohmann::json param_map_to_json(const std::map<std::string, Param>& params);
nlohmann::json alert_map_to_json(const std::map<std::string, Alert>& alerts);
void put_string_list(canonical::Tree& out, std::string_view key, const StringList& list);
void put_string_map(canonical::Tree& out, std::string_view key, const StringMap& map);
void put_use_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Use>& uses);
void put_param_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Param>& params);
void put_alert_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Alert>& alerts);

}  // namespace cv_spec::objects
