#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-spec/importing.hpp"

// One Telegraf configuration text turned into one Telegraf layer: its
// plugins as instances, its [agent] table as the agent settings and its
// [global_tags] as the layer's tags. Reads no files and writes nothing.
namespace cv_telegraf::telegraf {

using cv_spec::importing::ImportedLayer;
using cv_spec::importing::ImportOptions;

// The sections whose plugins become instances.
inline constexpr std::string_view sections[] = {"inputs", "outputs", "processors", "aggregators", "secretstores"};

// The normalised name of a file stem, alias or Hiera level: lower case,
// digits, "a" to "z" and the `extra` characters kept, every other run one
// "-", trimmed of "-".
std::string normalize_name(std::string_view text, std::initializer_list<std::string_view> extra);

// The layer `name` made from the configuration `text` read from `source`,
// at the spec path under the options' prefix, in canonical text when the
// spec check accepts it (its findings become warnings otherwise). Fails
// with "{source}: not valid TOML" over the reader's message, or with
// "{source}: no plugins, [agent] or [global_tags]".
ImportedLayer convert_config(std::string_view source, std::string name, std::string_view text,
                             const ImportOptions& options);

// `convert_config` of a configuration already read: `document` as the
// importers' TOML reader gives it (importing::read_toml).
ImportedLayer convert_document(std::string_view source, std::string name, nlohmann::json document,
                               const ImportOptions& options);

}  // namespace cv_telegraf::telegraf
