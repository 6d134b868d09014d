#pragma once

// The bodies of RolloutPolicy and ApprovalPolicy documents. Readers throw
// cv_spec::ReadError (path relative to the value given); writers cannot fail.

#include "cv-spec/canonical_tree.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects {

struct AppliesTo {
    std::vector<cv_core::AgentKind> agent_kinds;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const AppliesTo&) const = default;
};

// A time window of a stage; the texts are not interpreted here.
struct Window {
    std::vector<std::string> days;
    std::string from;
    std::string to;
    std::string time_zone;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Window&) const = default;
};

struct Stage {
    std::string name;
    cv_core::selector::Selector selector;
    std::optional<std::string> bake_time;  // duration text, kept as written
    std::vector<Window> windows;
    bool approval = false;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Stage&) const = default;
};

// Ratios; their ranges are checked with the document, not here.
struct Guardrails {
    std::optional<double> min_in_sync_ratio;
    std::optional<double> max_health_regression;
    std::optional<double> max_not_reporting;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Guardrails&) const = default;
};

struct RolloutPolicy {
    AppliesTo applies_to;
    std::vector<Stage> stages;
    Guardrails guardrails;  // always present, possibly with nothing set

    static RolloutPolicy deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const RolloutPolicy&) const = default;
};

struct ApprovalPolicy {
    cv_core::selector::Selector any_host;
    bool require_external_ref = false;
    std::optional<std::string> external_ref_pattern;

    static ApprovalPolicy deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const ApprovalPolicy&) const = default;
};

nlohmann::json agent_kind_list_to_json(const std::vector<cv_core::AgentKind>& kinds);
nlohmann::json stage_list_to_json(const std::vector<Stage>& stages);
nlohmann::json window_list_to_json(const std::vector<Window>& windows);

}  // namespace cv_spec::objects
