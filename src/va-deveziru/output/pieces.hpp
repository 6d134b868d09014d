#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/output.hpp"

// Small conversions of replies and working-copy changes into the texts and
// JSON objects that commands elsewhere print or send. None of them can fail.
namespace va_deveziru {

// One changed file as preview and change-set requests send it:
// {"content": text or null for a deletion, "path": path}.
nlohmann::json file_change(std::string path, std::optional<std::string> content);
// A `file_change` per entry, in path order. Takes the overlay over so its
// texts move into the objects instead of being copied.
std::vector<nlohmann::json> overlay_file_entries(Overlay overlay);

// Field name to the sorted names of the value types seen for it.
using FieldTypes = std::map<std::string, std::set<std::string>>;
// The entries of fields seen with two or more types, in field order; they
// point into `fields`.
std::vector<const FieldTypes::value_type*> type_conflict_entries(const FieldTypes& fields);

// One line per label change of an inventory push: "key: before → after", with
// "–" for a side that is missing or not a text. A value that is no object
// (null for a missing member) gives no lines. Texts are made terminal-safe.
std::vector<std::string> change_lines(const nlohmann::json& labels);

namespace render {

// The string elements of an array, in order; anything else gives none.
std::vector<std::string> string_items(const nlohmann::json& value);

// The rows of an impact report's groups: the cell text of each grouping key
// in the group's `key` object, then of its `count` (else `agents`, else "-").
std::vector<output::Row> counts_json(const nlohmann::json& groups, const std::vector<std::string>& keys);

}  // namespace render

}  // namespace va_deveziru
