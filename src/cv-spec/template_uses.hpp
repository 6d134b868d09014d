#pragma once

#include "cv-spec/diagnostic.hpp"

#include <string_view>
#include <vector>

namespace cv_spec::objects {
struct Layer;
}

// The check of the uses of templates in a Layer. It looks at the layer
// alone: whether a used template exists, has the parameters given and takes
// their values, or whether a referenced target set exists, is the server's
// concern.
namespace cv_spec::template_ {

// The uses of a Layer read from the spec file at `path`: use names, template
// names, tags and alert labels over the layer's defaults, and the host
// labels and target-set references among the `with` values. Appends every
// fault to `findings` and never stops early.
void check_uses(std::string_view path, const objects::Layer& layer, std::vector<Diagnostic>& findings);

}  // namespace cv_spec::template_
