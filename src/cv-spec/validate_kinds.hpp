#pragma once

#include "cv-core/selector.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/validate.hpp"

// The rules of journeys, rollout policies, settings and placements: steps of
// `validate` with no entry of their own. Each only appends to `findings`.
namespace cv_spec::file {

void check_journey(const objects::Journey& journey, Findings& findings);
void check_rollout_policy(const objects::RolloutPolicy& policy, Findings& findings);
void check_settings(const objects::SettingsBody& settings, Findings& findings);
void check_placement(const objects::Placement& placement, Findings& findings);

using cv_core::selector::is_label_key;

}  // namespace cv_spec::file
