#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// One Filebeat or Winlogbeat configuration file, with the inputs files it
// includes, as the instances, route and secrets of an Elastic Agent import.
// Reads no files: their texts are read beforehand.
namespace cv_elastic::elastic {

enum class BeatKind { filebeat, winlogbeat };

// "filebeat" or "winlogbeat".
std::string_view beat_text(BeatKind kind);

// An inputs file that a configuration's filebeat.config.inputs points to.
struct IncludedFile {
    std::string name;  // relative to the configuration's directory, '/'-separated
    std::string text;
};

// One configuration file of an import.
struct BeatFile {
    std::string name;  // the file's name
    std::string text;
    std::vector<IncludedFile> included;
};

// The route made from a configuration's output.
struct ImportedRoute {
    std::string name;
    nlohmann::json output;  // `type` names the Elastic Agent output
};

struct BeatConversion {
    std::vector<std::string> secrets;  // in the order they were made
    std::optional<ImportedRoute> route;
    nlohmann::json instances = nlohmann::json::object();  // instance key to instance
};

// Converts one configuration; `prefix_ids` when the import reads several, so
// input ids get the configuration's short name in front. Credentials of the
// output become references to secrets, their values dropped. Everything left
// behind is reported in `warnings`. Fails with "{}: not valid YAML" (the
// configuration's or an included file's name) or "{}: the top level is not
// a table".
BeatConversion convert_beat(BeatKind kind, const BeatFile& beat, bool prefix_ids, std::vector<std::string>& warnings);

}  // namespace cv_elastic::elastic
