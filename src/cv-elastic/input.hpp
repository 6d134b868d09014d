#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One Filebeat input or Winlogbeat event log as one instance of an Elastic
// Agent layer: an input with a single stream. Filebeat's `log` input becomes
// a `filestream` input; other types pass through as written.
namespace cv_elastic::elastic {

// One input as the configuration conversion collected it.
struct CollectedInput {
    std::string source;  // the file it was written in
    nlohmann::json value;  // as read, dotted keys expanded
};

// What every input of one configuration shares.
struct InputContext {
    std::string name;  // the configuration's short name
    bool prefix_ids = false;  // several configurations: ids get the name in front
    std::vector<nlohmann::json> processors;  // the configuration's global processors
    std::optional<std::string> route;  // the route of the configuration's output
};

// Adds the instance "inputs.{id}" of `input`, the `position`-th input
// (from 1) of its configuration, to `instances`. Whatever is dropped or
// changed is reported in `warnings`; a later input with an id already taken
// replaces the earlier one, with a warning. Never fails.
void convert_input(CollectedInput input, std::size_t position, const InputContext& context,
                   nlohmann::json& instances, std::vector<std::string>& warnings);

}  // namespace cv_elastic::elastic
