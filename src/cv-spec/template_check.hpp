#pragma once

#include "cv-spec/diagnostic.hpp"

#include <string_view>
#include <vector>

namespace cv_spec::objects {
struct Template;
}

// The check of a Template document. It looks at the document alone: whether
// a team or target set it names exists is the server's concern. It appends
// every fault it finds to the file's findings and never stops early.
namespace cv_spec::template_ {

// A Template read from the spec file at `path`: its parameters, instances
// (keys, forEach, references in the options), useTag and alerts, each
// alert's rule built and parsed as PromQL.
void check_template(std::string_view path, const objects::Template& tmpl, std::vector<Diagnostic>& findings);

}  // namespace cv_spec::template_
