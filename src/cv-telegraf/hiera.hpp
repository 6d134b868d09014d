#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv-spec/importing.hpp"

// Telegraf settings of a Hiera 5 hierarchy (hiera.yaml and its YAML data
// files) as Telegraf layers: one precedence band and one layer directory a
// level, one layer a data file that sets telegraf::* keys, its selector made
// from the variables its level's path interpolates. Reads files, writes none.
namespace cv_telegraf::hiera {

using cv_spec::importing::ImportedLayer;

struct HieraOptions {
    std::string owner = "admins";
    std::string prefix = "layers/hiera";
    // Variable name to label key (--fact VAR=LABEL).
    std::map<std::string, std::string> facts;
};

struct HieraImport {
    std::vector<ImportedLayer> layers;  // by level, then path pattern, then data file
    std::vector<std::string> notes;  // on the whole hierarchy, in the order they arose
};

// One piece of a level's path pattern: literal text, or the name inside
// "%{...}" as written.
struct Segment {
    bool variable = false;
    std::string text;
};

// The segments of a pattern; empty literals are left out, and a "%{"
// without a closing "}" makes the rest literal.
std::vector<Segment> parse_pattern(std::string_view pattern);

// Whether `path` (a data file relative to its data directory, "/"-separated)
// is consumed whole by `pattern`. A variable matches one or more characters
// other than "/", the shortest that lets the rest match; "*" in a literal
// any run of them. On a match `captures` holds (variable, value) in order.
bool match_path(const std::vector<Segment>& pattern, std::string_view path,
                std::vector<std::pair<std::string, std::string>>& captures);

// Appends every file below `dir` with the extension "yaml" or "yml", as a
// path relative to `base` with "/" separators. Entries are visited in byte
// order of their names, subdirectories in their place; links are followed.
// A directory that cannot be read adds nothing. Fails with
// "{link}: the link leads back into a directory it lies in; remove the link"
// when a link would make the walk enter a directory it is already inside.
void find_data_files(const std::filesystem::path& dir, const std::filesystem::path& base,
                     std::vector<std::string>& out);

// The layers of the hierarchy whose hiera.yaml lies in `dir`. Fails with
// "reading {}", "hiera.yaml: not valid YAML", "hiera.yaml: only Hiera 5
// hierarchies are imported", "hiera.yaml: no hierarchy", "{source}: not
// valid YAML", "not representable as TOML", the errors of the Telegraf
// conversion, or "no data file of {} sets telegraf::*".
HieraImport import(const std::filesystem::path& dir, const HieraOptions& options);

}  // namespace cv_telegraf::hiera
