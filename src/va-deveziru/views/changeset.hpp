#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of change sets, for people (the JSON mode prints the reply as it
// came). Change sets show as "CS-{}" and revisions as
// "r{}" with the JSON text of their number. The only error is the write's.
namespace va_deveziru::changeset {

}  // namespace va_deveziru::changeset

namespace va_deveziru::render {

// `changeset list`: CHANGE SET, STATE, APPROVED, VALIDATED, AUTHOR, BASE,
// TITLE, a row per element of "items".
PagedList change_sets_list(const output::Streams& s);
// Hands `line` the line of each validation finding of a change set
// (`lists` holds its lists), made safe, in order; elements that read as no
// finding are skipped.
void finding_lines(const RecordLists& lists, const std::function<void(std::string line)>& line);
// `changeset validate`: a line per validation finding, then "CS-{}:
// validation passed|failed", the number written from its text in `lists`.
void change_set_validation(const output::Streams& s, const RecordLists& lists, bool passed);
// What each view below reads of its reply (the rest it walks).
extern const RecordReads reverted_reads;
extern const RecordReads reviewed_reads;
extern const RecordReads merged_reads;
extern const RecordReads submitted_reads;
// `changeset revert`: "CS-{} draft reverting r{}: {} file(s)" and the link,
// `link_prefix` and the number: the number and the count written from their
// text in `lists`.
void change_set_reverted(output::TextOut& out, const RecordLists& lists, std::int64_t revision,
                         std::string_view link_prefix);
// `changeset review`: "{decision} CS-{} as {teams}", `number` the change
// set's number as its JSON text.
void change_set_reviewed(const output::Streams& s, const nlohmann::json& reply, std::string_view number);
// `changeset merge`: "merged CS-{} as r{}" and a line per rollout started,
// `number` the change set's number as its JSON text, the revision and each
// rollout's number written from their text in `lists`.
void change_set_merged(output::TextOut& out, const RecordLists& lists, std::string_view number);
// `changeset submit`: the validation findings, "CS-{} {state}[, approved]"
// and the link, `link_prefix` and the number written from its text in
// `lists`.
void change_set_submitted(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists,
                          std::string_view link_prefix);

}  // namespace va_deveziru::render
