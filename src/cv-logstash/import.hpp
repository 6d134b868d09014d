#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-lscl/ast.hpp"
#include "cv-spec/importing.hpp"

// A Logstash pipeline, one file or a directory read as one pipeline, turned
// into logstash layers: one layer a file, one instance a plugin. Conditions
// become a "when" option, and filters keep their pipeline order in an
// "order" option that counts on across the files of one import. Reads the
// files it is given and writes nothing.
namespace cv_logstash::logstash {

using cv_lscl::LsclElement;
using cv_lscl::LsclPlugin;
using cv_lscl::LsclSectionKind;
using cv_spec::importing::ImportedLayer;
using cv_spec::importing::ImportOptions;

// What the files of one import share: ids are unique across all layers,
// and filters number on from file to file.
struct ImportState {
    std::unordered_set<std::string> ids;
    std::uint64_t filter_count = 0;
    // For each id given out with numbered copies, the next number to try:
    // every smaller one is taken, and ids are never given back, so the search
    // for a free "{id}-{n}" need not start again at 2.
    std::unordered_map<std::string, std::uint64_t> next_number;
};

// One condition a plugin stands under: an if or else-if condition as
// written, negated when the plugin is in a later clause or the else.
struct ConditionTerm {
    bool negated = false;
    std::string text;
};

// The conversion of one file.
struct PipelineCtx {
    explicit PipelineCtx(const ImportOptions& options) : options(options), escapes(options.escapes) {}

    std::vector<std::string> warnings;
    const ImportOptions& options;
    nlohmann::json instances = nlohmann::json::object();  // instance key to {options}
    bool escapes = false;
    bool booleans = true;  // bare true and false are booleans in layers
};

// The layers of a pipeline file, or of every configuration file of a
// directory in byte order of their names; a later layer whose spec path is
// taken gets "-2.toml". Fails with "reading {}" (a path), "{}: no config
// files" (the directory) or the first file's conversion error; then no
// layer is returned.
std::vector<ImportedLayer> import(const std::filesystem::path& path, const ImportOptions& options);

// The layer of one pipeline text read from `source` (a file name). Fails
// with "{source}: {parse error}" or "{source}: no plugins".
ImportedLayer convert_pipeline(ImportState& state, std::string_view source, std::string_view text,
                               const ImportOptions& options);

// Converts the plugins of `elements`, depth first in text order, each under
// `conditions` and the conditions of the branches it stands in.
void flatten_branches(PipelineCtx& ctx, ImportState& state, const std::vector<LsclElement>& elements,
                      LsclSectionKind section, const std::vector<ConditionTerm>& conditions);

// Adds the plugin's instance, or skips it with a warning when its name
// cannot be part of an instance key.
void convert_plugin(PipelineCtx& ctx, ImportState& state, const LsclPlugin& plugin, LsclSectionKind section,
                    const std::vector<ConditionTerm>& conditions);

// The "when" text of a non-empty list of terms: a single plain term as it
// is, otherwise "(a)" or "!(a)" for each, joined by " and ".
std::string join_conditions(const std::vector<ConditionTerm>& conditions);

// `value` without null array elements and null members, at every depth.
nlohmann::json strip_nulls(nlohmann::json value);

// Whether a directory entry is read as part of the pipeline: a regular file
// (links followed) whose name does not end with "~".
bool is_config_file(const std::filesystem::path& path);

}  // namespace cv_logstash::logstash
