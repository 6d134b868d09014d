#pragma once

#include "cv-core/types.hpp"
#include "cv-spec/diagnostic.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects {
struct Template;
}

// The check of a Template document. It looks at the document alone: whether
// a team or target set it names exists is the server's concern. It appends
// every fault it finds to the file's findings and never stops early.
namespace cv_spec::template_ {

// Judges an instance key for the agent kind that runs it: nothing, or why not.
using InstanceKeyCheck = std::function<std::optional<std::string>(cv_core::AgentKind, std::string_view)>;

// A Template read from the spec file at `path`: its parameters, instances
// (keys, forEach, references in the options), useTag and alerts, each
// alert's rule built and parsed as PromQL.
void check_template(std::string_view path, const objects::Template& tmpl, std::vector<Diagnostic>& findings,
                    const InstanceKeyCheck& check_instance_key);

}  // namespace cv_spec::template_
