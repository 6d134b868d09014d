#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"

// Views of the preview replies: in JSON mode the reply unchanged, else a
// text for people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// `validate`: a line per finding of a selected file (findings without a file
// always show; errors of other files are only counted), then
// "{ok|failed}: {} file(s) changed, {} artifact(s) rendered[ for {}][; {} error(s) in other files]".
void validation_report(const output::Streams& s, const nlohmann::json& reply, const std::set<std::string>& selection,
                       bool passed);
// `explain`: each key with its value and the sources it came from.
void explain_view(const output::Streams& s, const nlohmann::json& reply);
// `impact`: the impact report grouped by `by`.
void impact_view(const output::Streams& s, const nlohmann::json& reply, const std::vector<std::string>& by);

}  // namespace va_deveziru::render
