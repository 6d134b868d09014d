#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/error.hpp"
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
    bool accepted = false;  // `content` is the canonical text the spec check accepted at `path`
};

// "{name}: no inputs to import". It carries the warnings of the conversions,
// which say why nothing was found (every input disabled, inputs under the
// old `filebeat.prospectors`, autodiscover): the command shows them first.
class NoInputs : public cv_core::Error {
public:
    NoInputs(std::string message, std::vector<std::string> warnings)
        : cv_core::Error(std::move(message)), warnings_(std::move(warnings)) {}
    const std::vector<std::string>& warnings() const noexcept { return warnings_; }

private:
    std::vector<std::string> warnings_;
};

// Converts every configuration of an import named `name` into its files.
// Fails with a conversion's error, NoInputs, or when a file would lie
// outside the working copy ("{} is not a spec path").
BeatsImport write_files(BeatKind kind, std::string_view name, std::span<const BeatFile> beats,
                        const ImportOptions& options);

}  // namespace cv_elastic::elastic
