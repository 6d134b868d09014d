#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/diagnostic.hpp"

#include "va-deveziru/output/output.hpp"

// Small conversions of replies and working-copy changes into the texts and
// JSON objects that commands elsewhere print or send. None of them can fail.
namespace va_deveziru {

// The findings in a JSON array, in order; elements that do not read as one
// are skipped, and anything but an array gives none.
std::vector<cv_spec::Diagnostic> json_array_items(const nlohmann::json& value);

// The finding an element of such an array reads as, as `json_array_items`
// reads it; none when it is skipped there.
std::optional<cv_spec::Diagnostic> diagnostic_of(const nlohmann::json& element);

// One line, without a line break, for a finding:
// "error [spec] layers/base.toml:3 metadata.name: invalid name (spec.invalid_name)".
// The location is the file (with ":" and the line when both are known), the
// key path, " [host]" and " [agent-kind version]", each when present; without
// any, the line is "severity [level] message (code)". Terminal-safe, one line.
// The texts come from a server or a file, of any length: each is cut
// (`cv_core::text::excerpt`) within the line, the message past
// `finding_message_bytes`, the others past `cv_core::text::excerpt_bytes`, so
// that a finding of ordinary length prints whole and its code always shows.
inline constexpr std::size_t finding_message_bytes = 1024;
std::string diagnostic_line(const cv_spec::Diagnostic& diagnostic);

// One line per label change of an inventory push: "key: before → after", with
// "–" for a side that is missing or not a text. A value that is no object
// (null for a missing member) gives no lines. Texts are made terminal-safe.
std::vector<std::string> change_lines(const nlohmann::json& labels);

namespace render {

// The string elements of an array, in order; anything else gives none.
std::vector<std::string> string_items(const nlohmann::json& value);

// The row of an impact report's group: the cell text of each grouping key
// in the group's `key` object, then of its `count` (else `agents`, else "-").
output::Row count_row(const nlohmann::json& group, const std::vector<std::string>& keys);

}  // namespace render

}  // namespace va_deveziru
