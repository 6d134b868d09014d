#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The value rules of the Filebeat and Winlogbeat importer: YAML read as the
// Beats read it, their dotted keys, taking and putting values at dotted
// paths, names, nulls, and spec documents rendered as checked TOML.
namespace cv_elastic::elastic {

// One spec file to be written into the working copy.
struct SpecFile {
    std::string path;  // '/'-separated spec path
    std::string content;  // TOML text
};

// The YAML `text` as a JSON value, scalars typed as the Beats type them.
// Fails with "{label}: not valid YAML" over the reader's error.
nlohmann::json parse_yaml(std::string_view text, std::string_view label);

// `value` with every dotted key of every table turned into nested tables;
// keys are visited in byte order, a later table merging one level deep into
// an earlier one and any other later value replacing the earlier.
nlohmann::json expand_dotted_keys(nlohmann::json value);

// Removes the value at the dotted `key` and returns it; tables left empty
// on the way are removed too. Nothing when a piece of the path is missing or
// not a table.
std::optional<nlohmann::json> take_dotted(nlohmann::json& table, std::string_view key);

// Stores `value` at the dotted `key`, making missing tables; dropped when a
// piece of the path holds something that is not a table.
void set_dotted(nlohmann::json& table, std::string_view key, nlohmann::json value);

// Lower case by Unicode's full mapping, digits and "a" to "z" kept, every
// run of other characters one "-", trimmed of "-". May be empty.
std::string normalize_name(std::string_view text);

// `value` without null members and elements; a list item that is a bare key
// ({k = null}) becomes {k = {}}.
nlohmann::json drop_nulls(nlohmann::json value);

// The spec document (a table with its `kind`) rendered at `path`: canonical
// text when the spec check accepts it, else the text as generated with each
// finding appended to `warnings` as "{key path}: {message}", or
// "{path}: {message}" when it names no key. Fails with
// "not representable as TOML" when a value has no TOML form.
SpecFile render_file(std::string path, nlohmann::json document, std::vector<std::string>& warnings);

}  // namespace cv_elastic::elastic
