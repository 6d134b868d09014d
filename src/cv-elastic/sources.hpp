#pragma once

#include <filesystem>

#include "cv-elastic/files.hpp"

// The entry of the Filebeat and Winlogbeat import: the configuration files
// of one Beat in a file or directory, read with the inputs files they include.
namespace cv_elastic::elastic {

// True for a regular file named "*.yml" or "*.yaml" (lower case only).
bool is_yaml_file(const std::filesystem::path& path);

// The configurations of the Beat in `path`, a configuration file or a
// directory of them with the inputs files they include, as one import.
// Fails with "reading {}" over the system's error, "{}: not valid YAML",
// "no {beat} config in {path}" or an error of `write_files`.
BeatsImport import(BeatKind kind, const std::filesystem::path& path, const ImportOptions& options);

}  // namespace cv_elastic::elastic
