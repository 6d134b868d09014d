#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv-elastic/beat.hpp"
#include "cv-elastic/values.hpp"
#include "cv-spec/importing.hpp"

// The spec files of a Filebeat or Winlogbeat import: one Elastic Agent layer
// with the instances of every configuration read, a Route a configuration
// whose output was imported, and a Secret, without value, a credential.
namespace cv_elastic::elastic {

using cv_spec::importing::ImportOptions;

// The result of an import; the import command writes its files.
struct BeatsImport {
    std::string source;  // the configuration files read, joined with ", "
    std::string path;  // the layer's spec path
    std::string content;  // the layer's TOML text
    std::vector<SpecFile> files;  // the routes, then the secrets, each path once
    std::vector<std::string> instances;  // ascending byte order
    std::vector<std::string> secrets;  // in the order made, each name once
    std::vector<std::string> warnings;  // in the order they arose
};

// Converts every configuration of an import named `name` into its files: a
// file the spec check refuses is among them as generated, its findings
// among the warnings. Fails with a conversion's error, "{name}: no inputs
// to import" (an error ends the import: the warnings gathered before it
// are not returned), or when a file would lie outside the working copy
// ("{} is not a spec path").
BeatsImport write_files(BeatKind kind, std::string_view name, std::span<const BeatFile> beats,
                        const ImportOptions& options);

}  // namespace cv_elastic::elastic
