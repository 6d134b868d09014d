#include "cv-spec/objects_policies.hpp"

#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace read {

template <>
struct RecordTraits<AppliesTo> {
    static constexpr FieldDesc fields[] = {
        required<&AppliesTo::agent_kinds>("agentKinds"),
    };
    static constexpr RecordDesc desc{"AppliesTo", fields};
};

template <>
struct RecordTraits<Window> {
    static constexpr FieldDesc fields[] = {
        required<&Window::days>("days"),
        required<&Window::from>("from"),
        required<&Window::to>("to"),
        required<&Window::time_zone>("timeZone"),
    };
    static constexpr RecordDesc desc{"Window", fields};
};

template <>
struct RecordTraits<Stage> {
    static constexpr FieldDesc fields[] = {
        required<&Stage::name>("name"),
        required<&Stage::selector>("selector"),
        field<&Stage::bake_time>("bakeTime"),
        field<&Stage::windows>("windows"),
        field<&Stage::approval>("approval"),
    };
    static constexpr RecordDesc desc{"Stage", fields};
};

template <>
struct RecordTraits<Guardrails> {
    static constexpr FieldDesc fields[] = {
        field<&Guardrails::min_in_sync_ratio>("minInSyncRatio"),
        field<&Guardrails::max_health_regression>("maxHealthRegression"),
        field<&Guardrails::max_not_reporting>("maxNotReporting"),
    };
    static constexpr RecordDesc desc{"Guardrails", fields};
};

template <>
struct RecordTraits<RolloutPolicy> {
    static constexpr FieldDesc fields[] = {
        required<&RolloutPolicy::applies_to>("appliesTo"),
        required<&RolloutPolicy::stages>("stages"),
        field<&RolloutPolicy::guardrails>("guardrails"),
    };
    static constexpr RecordDesc desc{"RolloutPolicy", fields};
};

template <>
struct RecordTraits<ApprovalPolicy> {
    static constexpr FieldDesc fields[] = {
        required<&ApprovalPolicy::any_host>("anyHost"),
        field<&ApprovalPolicy::require_external_ref>("requireExternalRef"),
        field<&ApprovalPolicy::external_ref_pattern>("externalRefPattern"),
    };
    static constexpr RecordDesc desc{"ApprovalPolicy", fields};
};

}  // namespace read

RolloutPolicy RolloutPolicy::deserialize(const json& value) { return Reader<RolloutPolicy>::read(value); }
ApprovalPolicy ApprovalPolicy::deserialize(const json& value) { return Reader<ApprovalPolicy>::read(value); }

json agent_kind_list_to_json(const std::vector<cv_core::AgentKind>& kinds) {
    json out = json::array();
    for (const auto kind : kinds) out.push_back(to_value(kind));
    return out;
}

json stage_list_to_json(const std::vector<Stage>& stages) { return to_value(stages); }
json window_list_to_json(const std::vector<Window>& windows) { return to_value(windows); }

json AppliesTo::serialize() const {
    json out = json::object();
    out["agentKinds"] = agent_kind_list_to_json(agent_kinds);
    return out;
}

json Window::serialize() const {
    json out = json::object();
    put(out, "days", days);
    put(out, "from", from);
    put(out, "to", to);
    put(out, "timeZone", time_zone);
    return out;
}

json Stage::serialize() const {
    json out = json::object();
    put(out, "name", name);
    put(out, "selector", selector);
    put_if_set(out, "bakeTime", bake_time);
    put_if_not_empty(out, "windows", windows);
    put_if_true(out, "approval", approval);
    return out;
}

json Guardrails::serialize() const {
    json out = json::object();
    put_if_set(out, "minInSyncRatio", min_in_sync_ratio);
    put_if_set(out, "maxHealthRegression", max_health_regression);
    put_if_set(out, "maxNotReporting", max_not_reporting);
    return out;
}

json RolloutPolicy::serialize() const {
    json out = json::object();
    put(out, "appliesTo", applies_to);
    put(out, "stages", stages);
    put(out, "guardrails", guardrails);
    return out;
}

json ApprovalPolicy::serialize() const {
    json out = json::object();
    put(out, "anyHost", any_host);
    put_if_true(out, "requireExternalRef", require_external_ref);
    put_if_set(out, "externalRefPattern", external_ref_pattern);
    return out;
}

}  // namespace cv_spec::objects
