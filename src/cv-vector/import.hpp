#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-spec/importing.hpp"

// The Vector importer: a Vector configuration file (TOML, YAML or JSON) or a
// configuration directory with its one-component-a-file subdirectories, read
// into layers of the agent kind "vector". Every component becomes one
// instance "{section}.{type}.{id}", the global options one instance
// "settings.global"; ids the spec does not accept get new ones and the
// "inputs" that name them follow. Nothing is written here.
namespace cv_vector::vector {

using cv_spec::importing::ImportedLayer;
using cv_spec::importing::ImportOptions;

// The layers of the file or directory at `path`, never empty: one per
// configuration file of a directory, in name order, then one for its
// namespaced subdirectories ("{dir}.d"). Layers that would share a spec path
// get "-2.toml" paths. Fails with the first error met: "reading {}",
// "{}: not valid TOML/JSON/YAML", "{}: the top level is not a table",
// "no Vector config files in {}", or an error of `convert_config`.
std::vector<ImportedLayer> import(const std::filesystem::path& path, const ImportOptions& options);

// One configuration text as a JSON object, its format chosen by the
// extension of `name` (toml, json; anything else is YAML). A document that
// is null counts as an empty object.
nlohmann::json read_config_file(std::string_view name, std::string_view text);

// Whether a directory entry is a regular file named *.toml, *.yaml, *.yml
// or *.json (the extension in lower case exactly).
bool is_config_file(const std::filesystem::path& path);

// One configuration as one layer named after the stem of `source`. Fails
// with "{source}: no components or global options" when nothing is left to
// import, or "not representable as TOML" over its cause for an integer
// beyond the signed 64-bit range.
ImportedLayer convert_config(std::string_view source, nlohmann::json configuration, const ImportOptions& options);

// `value` without null list elements and null object members, at every depth.
nlohmann::json strip_nulls(nlohmann::json value);

}  // namespace cv_vector::vector
