#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-spec/yaml.hpp"

// Typing of plain (unquoted, untagged) YAML scalars, one rule set a schema.
namespace cv_spec::yaml_scalar {

// The value a plain scalar stands for: null, a boolean, an integer, a float,
// or else the text itself.
nlohmann::json resolve(std::string_view text, yaml::Schema schema);

}  // namespace cv_spec::yaml_scalar
