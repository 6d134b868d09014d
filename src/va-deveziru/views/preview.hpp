#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/explain.hpp"
#include "va-deveziru/output/output.hpp"

// The texts of explain and impact replies.
namespace va_deveziru::preview {

// The records of an explain reply's "entries" (none when it has none).
std::vector<cv_spec::explain::ExplainEntry> explain_entries(const nlohmann::json& reply);
// One source object of an explain entry; what is missing or of another type
// stays empty, and the directives "set" and "absent" count as none.
cv_spec::explain::ExplainSource explain_source(const nlohmann::json& source);

// An impact report for people: the summary block, the groups table (columns
// `by`, else the first group's keys, then AGENTS) and the requirements.
// Server texts are made safe for a terminal. Empty for an empty report.
std::string impact_text(const nlohmann::json& report, const std::vector<std::string>& by);

// The pieces of that text, for a report whose lists are read element by
// element: the summary block; the names of the groups' keys that the
// table's columns show, from `by` or the first group; a group's row; a
// requirement's line, made safe, without its line break.
extern const std::array<std::string_view, 4> impact_summary_members;
std::string impact_summary(const nlohmann::json& report);
std::vector<std::string> impact_keys(const nlohmann::json& first_group, const std::vector<std::string>& by);
std::string impact_requirement_line(const nlohmann::json& requirement);

}  // namespace va_deveziru::preview

// Views of the preview replies: in JSON mode the reply unchanged, else a
// text for people written in one piece. The only error is that of the write.
namespace va_deveziru::render {

// `validate`: a line per finding of a selected file (findings without a file
// always show; errors of other files are only counted), then
// "{ok|failed}: {} file(s) changed, {} artifact(s) rendered[ for {}][; {} error(s) in other files]".
void validation_report(const output::Streams& s, const nlohmann::json& reply, 
                       const std::function<bool(std::string_view path)>& selected, bool passed);
// `explain`: each key with its value and the sources it came from.
void explain_view(const output::Streams& s, const nlohmann::json& reply);
// `impact`: the impact report grouped by `by`.
void impact_view(const output::Streams& s, const nlohmann::json& reply, const std::vector<std::string>& by);

}  // namespace va_deveziru::render
