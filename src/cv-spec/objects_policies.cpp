/*
 * Describes the records of rollout and approval policies as field tables and connects them to the
 * shared reading and writing templates. A JSON value enters through deserialize, is read record by
 * record through these tables, and leaves again through serialize as JSON or through put into a
 * canonical tree. A separate pair of entry points takes TOML nodes instead. The order of the
 * entries in a table matters, because a record given as an array is read by position.
 */
#include "cv-spec/objects_policies.hpp"

#include "cv-spec/objects_direct.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace fields {

// These specializations have to be declared before the code below instantiates a reader or writer
// for the same types; C++ does not allow an explicit specialization after its first implicit
// instantiation.
template <>
struct RecordTraits<AppliesTo> {
    static constexpr FieldDesc fields[] = {
        required<&AppliesTo::agent_kinds>("agentKinds"),
    };
    static constexpr RecordDesc desc{"AppliesTo", fields};
};

// All four fields are required, so an array of three texts fails with "invalid length 3, expected
// struct Window with 4 elements".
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

// The two required fields come first, so an array holding just a name and a selector is a complete
// stage. A null `windows` or `approval` is refused, as those fields are not optionals; leaving the
// key out keeps the default.
template <>
struct RecordTraits<Stage> {
    static constexpr FieldDesc fields[] = {
        required<&Stage::name>("name"),
        required<&Stage::selector>("selector"),
        field<&Stage::bake_time, if_set>("bakeTime"),
        field<&Stage::windows, if_not_empty>("windows"),
        field<&Stage::approval, if_true>("approval"),
    };
    static constexpr RecordDesc desc{"Stage", fields};
};

// With nothing required, both `{}` and `[]` read as guardrails with nothing set. A ratio written
// as the integer 1 is accepted and becomes 1.0.
template <>
struct RecordTraits<Guardrails> {
    static constexpr FieldDesc fields[] = {
        field<&Guardrails::min_in_sync_ratio, if_set>("minInSyncRatio"),
        field<&Guardrails::max_health_regression, if_set>("maxHealthRegression"),
        field<&Guardrails::max_not_reporting, if_set>("maxNotReporting"),
    };
    static constexpr RecordDesc desc{"Guardrails", fields};
};

// `guardrails` may be left out on reading, which leaves its default value in place.
template <>
struct RecordTraits<RolloutPolicy> {
    static constexpr FieldDesc fields[] = {
        required<&RolloutPolicy::applies_to>("appliesTo"),
        required<&RolloutPolicy::stages>("stages"),
        field<&RolloutPolicy::guardrails, always>("guardrails"),
    };
    static constexpr RecordDesc desc{"RolloutPolicy", fields};
};

// `anyHost` is the one required field; without `requireExternalRef` the flag stays false.
template <>
struct RecordTraits<ApprovalPolicy> {
    static constexpr FieldDesc fields[] = {
        required<&ApprovalPolicy::any_host>("anyHost"),
        field<&ApprovalPolicy::require_external_ref, if_true>("requireExternalRef"),
        field<&ApprovalPolicy::external_ref_pattern, if_set>("externalRefPattern"),
    };
    static constexpr RecordDesc desc{"ApprovalPolicy", fields};
};

}  // namespace fields

// Errors carry the way down to the bad value: a wrong `name` in the second stage is reported under
// `stages`, index 1, `name`.
RolloutPolicy RolloutPolicy::deserialize(const json& value) { return Reader<RolloutPolicy>::read(value); }
ApprovalPolicy ApprovalPolicy::deserialize(const json& value) { return Reader<ApprovalPolicy>::read(value); }

json agent_kind_list_to_json(const std::vector<cv_core::AgentKind>& kinds) { return to_value(kinds); }

json stage_list_to_json(const std::vector<Stage>& stages) { return to_value(stages); }
json window_list_to_json(const std::vector<Window>& windows) { return to_value(windows); }

json AppliesTo::serialize() const { return to_value(*this); }
void AppliesTo::put(canonical::Tree& out, std::string_view key) const { Writer<AppliesTo>::put(out, key, *this); }
json Window::serialize() const { return to_value(*this); }
void Window::put(canonical::Tree& out, std::string_view key) const { Writer<Window>::put(out, key, *this); }
json Stage::serialize() const { return to_value(*this); }
void Stage::put(canonical::Tree& out, std::string_view key) const { Writer<Stage>::put(out, key, *this); }
json Guardrails::serialize() const { return to_value(*this); }
void Guardrails::put(canonical::Tree& out, std::string_view key) const { Writer<Guardrails>::put(out, key, *this); }
json RolloutPolicy::serialize() const { return to_value(*this); }
void RolloutPolicy::put(canonical::Tree& out, std::string_view key) const { Writer<RolloutPolicy>::put(out, key, *this); }
json ApprovalPolicy::serialize() const { return to_value(*this); }
void ApprovalPolicy::put(canonical::Tree& out, std::string_view key) const { Writer<ApprovalPolicy>::put(out, key, *this); }

// --- Reading straight from the TOML reader's tree ---------------------------

RolloutPolicy direct::read_rollout_policy(toml::node& value) { return direct::Reader<RolloutPolicy>::read(value); }
// Here the qualified direct::Reader is used, a different template from the JSON Reader that
// deserialize calls.
ApprovalPolicy direct::read_approval_policy(toml::node& value) { return direct::Reader<ApprovalPolicy>::read(value); }

}  // namespace cv_spec::objects
