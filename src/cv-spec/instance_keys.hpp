#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv-core/types.hpp"

// Instance keys name one plugin instance of an agent's configuration inside
// a layer or template ("inputs.cpu", "outputs.prometheus.main",
// "settings.agent"). Reading keeps them as free text; this rule decides
// whether a key fits the agent kind that will run it.
namespace cv_spec::file {

// Nothing when `key` is a well-formed instance key for `kind`, else the one
// message that says why ("instance key \"Inputs.cpu\": section must be one
// of inputs, ..."). The key is split at every "." with no quoting, so quote
// characters count as ordinary (and invalid) characters. Never fails.
std::optional<std::string> check_instance_key(cv_core::AgentKind kind, std::string_view key);

}  // namespace cv_spec::file
