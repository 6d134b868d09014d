#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The text of an explain reply for people: each key of a host's rendered
// configuration with its value as it would stand in a spec file, and under
// it one arrow line per source it came from.
namespace cv_spec::explain {

// One source of a key's value: the winner or one it overrode. The preview
// requests fill these from the reply; a field the reply leaves out stays
// empty.
struct ExplainSource {
    std::optional<std::int64_t> precedence;  // a layer's; absent for a route
    std::string file;                        // the spec path the value comes from
    std::vector<std::string> target_sets;    // the target sets it was read from
    std::optional<std::string> template_;    // the template it came through
    std::optional<std::string> template_file;
    std::optional<std::string> use;          // the use that applied the template
    std::optional<std::string> directive;    // how the source acted; absent for a plain set
    std::optional<nlohmann::json> value;     // this source's own value
};

struct ExplainEntry {
    std::string path;                     // the key explained
    std::optional<nlohmann::json> value;  // the resulting value; absent when removed
    std::vector<ExplainSource> sources;   // the winner first, then the overridden
};

// "key = value" for each entry, then "  ← file  (origin) value" per source,
// each line ending in a line feed. Values are written as canonical TOML.
std::string format_explain(const std::vector<ExplainEntry>& entries);

// The pieces of a source's line, for a writer that reads its target sets
// and its value as it writes them: the line up to its target sets ("  ← "
// and the file, or "  ← {template_file} via {file} (use {use}" for a source
// that came through a template, the one kind that names them); what goes
// before each target set it names; the rest of the line up to its value
// (the closing parenthesis where it names them, then "  (origin)").
std::string source_head(const ExplainSource& source);
bool names_target_sets(const ExplainSource& source);
std::string_view target_set_separator(bool first);
std::string source_tail(const ExplainSource& source);

}  // namespace cv_spec::explain
