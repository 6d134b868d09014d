#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/instances.hpp"
#include "cv-spec/objects_blocks.hpp"
#include "cv-spec/objects_targets.hpp"
#include "cv-spec/semver.hpp"

// The bodies of Layers, Routes and Templates, read field by field: their
// parts are checked against each other (tags against tag sources, an
// upgrade version against the agent kind) and their instance keys are free
// text. Readers throw cv_core::Error with one message; the document reader
// puts "spec: " in front.
namespace cv_spec::objects {

// A Layer's agent version requirement: the text as written (what is
// written back) and the requirement it parsed into (what versions are
// compared with).
struct AgentVersions {
    std::string text;
    semver::VersionReq requirement;

    bool operator==(const AgentVersions& other) const { return text == other.text; }
};

struct Layer {
    std::int64_t precedence = 0;
    cv_core::AgentKind agent_kind = cv_core::AgentKind::Telegraf;  // never corvane-agent
    std::optional<AgentVersions> agent_versions;
    std::vector<std::string> routes;
    cv_core::selector::Selector selector;  // empty: every host
    StringMap tags;
    StringMap tags_from_labels;  // tag name -> label key; no key shared with `tags`
    std::optional<std::string> upgrade_to;  // a semantic version, elastic-agent layers only
    UseDefaults use_defaults;
    std::map<std::string, Use> uses;
    Instances instances;

    bool operator==(const Layer&) const = default;
};

struct Route {
    cv_core::AgentKind agent_kind = cv_core::AgentKind::Telegraf;
    UsableBy usable_by;
    nlohmann::json output = nlohmann::json::object();  // as written; judged by validation

    bool operator==(const Route&) const = default;
};

struct Template {
    cv_core::AgentKind agent_kind = cv_core::AgentKind::Telegraf;
    UsableBy usable_by;
    std::optional<std::string> use_tag;
    std::map<std::string, Param> params;
    TemplateInstances instances;
    std::map<std::string, Alert> alerts;

    bool operator==(const Template&) const = default;
};

// Readers of a `spec` value of each kind.
Layer read_layer(const nlohmann::json& spec);
Route read_route(const nlohmann::json& spec);
Template read_template(const nlohmann::json& spec);

// Parts shared by the readers; each takes the spec table.
cv_core::AgentKind read_agent_kind(const nlohmann::json& spec);
UsableBy read_usable_by(const nlohmann::json& spec);
std::vector<std::string> read_routes(const nlohmann::json& spec);
AgentVersions parse_agent_versions(const std::string& text);

// The first key of `first`, in key order, that `second` also has.
std::optional<std::string> first_shared_key(const StringMap& first, const StringMap& second);

// A use's tags (or alert labels) over the layer's defaults: the use's own
// value wins for a key in both.
StringMap effective_tags(const Use& use, const UseDefaults& defaults);
StringMap effective_alert_labels(const Use& use, const UseDefaults& defaults);

// Whether `value` fits the parameter: nothing when it does, else the
// message ("expected a integer", "\"medium\" is not one of fast, slow").
std::optional<std::string> check_value(const Param& param, const nlohmann::json& value);

// The JSON forms of the three bodies (defaults and empty parts left out).
nlohmann::json layer_to_json(const Layer& layer);
nlohmann::json route_to_json(const Route& route);
nlohmann::json template_to_json(const Template& template_);
// The same values into the canonical writer's tree, under `key`.
void put_layer(canonical::Tree& out, std::string_view key, const Layer& layer);
void put_route(canonical::Tree& out, std::string_view key, const Route& route);
void put_template(canonical::Tree& out, std::string_view key, const Template& template_);

}  // namespace cv_spec::objects
