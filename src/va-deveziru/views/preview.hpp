#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/diagnostic.hpp"
#include "cv-spec/explain.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// The texts of explain and impact replies.
namespace va_deveziru::preview {

// One source object of an explain entry; what is missing or of another type
// stays empty, and the directives "set" and "absent" count as none.
cv_spec::explain::ExplainSource explain_source(const nlohmann::json& source);

// Hands `put`, part after part, the canonical TOML text of the value whose
// JSON text is `text` (JSON the page scanner has read, such as a reply's):
// what `cv_spec::canonical::write_value` writes of that value, never built
// whole. Of each object on the way it holds where its members lie
// (`render::MemberPlaces`, 8 bytes a member), of the text it writes a
// mebibyte and the last value at most. Every part but the last ends after a
// printable ASCII character, so parts made safe one by one read as the
// text made safe whole.
void write_canonical(api::ListPageReader& reader, std::string_view text,
                     const std::function<void(std::string_view part)>& put);

// The pieces of an impact report's text (`render::impact_report`): the
// summary block, written to `out` as `output::kv_block` writes it (values
// made safe; a cell of any length a part at a time), every line after
// `indent`; the names of the groups' keys that the
// table's columns show, from `by` or the first group; a group's row; a
// requirement's line, made safe, without its line break.
extern const std::array<std::string_view, 4> impact_summary_members;
void write_impact_summary(output::TextOut& out, const nlohmann::json& report, std::string_view indent);
std::vector<std::string> impact_keys(const nlohmann::json& first_group, const std::vector<std::string>& by);
std::string impact_requirement_line(const nlohmann::json& requirement);

}  // namespace va_deveziru::preview

// Views of the preview replies, for people: the JSON mode prints the reply
// as it came. Their lists are read element by element (`RecordLists`). The
// only error is that of the write.
namespace va_deveziru::render {

// Hands `finding` each element of the list at `at` in `lists` that reads
// as a finding (`diagnostic_of`), in order.
void each_finding(const RecordLists& lists, std::span<const std::string_view> at,
                  const std::function<void(const cv_spec::Diagnostic& finding)>& finding);

// What `validation_report` and the exit status of `validate` read of the
// reply.
extern const RecordReads validation_reads;
// `validate`: a line per finding of a selected file (findings without a file
// always show; errors of other files are only counted), then
// "{ok|failed}: {} file(s) changed, {} artifact(s) rendered[ for {}][; {} error(s) in other files]".
void validation_report(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists,
                       const std::function<bool(std::string_view path)>& selected, bool passed);

// What `render` reads of its reply: its findings are walked.
extern const RecordReads rendered_reads;

// `explain`: each key with its value and the sources it came from.
extern const RecordWithLists explain_view;

// What `impact_report` reads of a report.
extern const RecordReads impact_reads;
// An impact report, the object at `at` in `lists` (`report` built as
// `impact_reads` says), every line after `indent`: the summary block, the
// table of its groups (columns `by`, else the first group's keys, then
// AGENTS) and its requirements. Server texts are made safe for a terminal.
// Nothing for an empty report.
void impact_report(output::TextOut& out, const nlohmann::json& report, const RecordLists& lists,
                   std::span<const std::string_view> at, const std::vector<std::string>& by,
                   std::string_view indent = {});

}  // namespace va_deveziru::render
