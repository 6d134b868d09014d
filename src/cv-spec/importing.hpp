#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/fs.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/diagnostic.hpp"

// What every importer shares: the record of one imported layer, the options
// of an import, reading input files and directories, file names, the one
// name normaliser, reading TOML inputs, shaping, checking and placing layer
// documents, and the report of an import. Importers read other programs'
// configurations here and return layers; they write nothing themselves.
namespace cv_spec::importing {

// One layer file made by an importer.
struct ImportedLayer {
    std::string source;  // what it was imported from, as the importer names it
    std::string path;  // spec path in the working copy, '/'-separated
    std::string content;  // TOML text of the layer document
    std::vector<std::string> instances;  // instance keys, ascending byte order
    std::vector<std::string> warnings;  // in the order they arose
};

// The options of a layer import, built by the import command; read only.
struct ImportOptions {
    std::string owner = "admins";
    std::string prefix = "layers/imported";
    // The selector in table form (matchLabels, matchExpressions); none when
    // no selector was given.
    std::optional<nlohmann::json> selector;
    std::int64_t precedence = 400;
    bool escapes = false;  // Logstash only: read with config.support_escapes
    // Telegraf only: the layer's spec path where it is not "{prefix}/{name}.toml"
    // (empty for that one), so the check judges, and its findings name, the
    // file that is written.
    std::string path;
};

// ---- names

// The normalised form of a name: every character lower-cased by Unicode's
// full mapping (one may become several), digits, "a" to "z" and the
// characters of `kept` (UTF-8) taken as they are, every run of other
// characters one "-", and "-" trimmed at both ends. May be empty.
std::string normalize(std::string_view text, std::string_view kept);

// The last component of a '/'-separated path: trailing "/" and "." pieces
// do not count; none for an empty path, "/" alone, or a last piece "..".
std::optional<std::string> file_name(std::string_view path);

// The file name without its extension: the part before its last ".", or the
// whole name when that "." is its first character (".hidden") or it is "..";
// "a..b" gives "a.". None when the path has no file name.
std::optional<std::string> file_stem(std::string_view path);

// The part of the file name after its last "." when the stem is not empty
// ("conf" for "a.conf", "" for "a.", none for ".conf" and "a").
std::optional<std::string> extension(std::string_view path);

// A path as text: invalid UTF-8 replaced by U+FFFD.
using cv_core::fs::path_text;

// ---- reading inputs

// Inputs larger than this are refused before they are read whole.
inline constexpr std::size_t max_input_bytes = std::size_t{16} << 20;

// The text of an input file, checked to be UTF-8. Fails with the context
// "reading {path}" over the system's message, "larger than 16 MiB" or
// "not valid UTF-8".
std::string read_input(const std::filesystem::path& file);

// One entry of a directory; links count as what they point to.
struct DirEntry {
    std::string name;  // file name, as text
    std::filesystem::path path;
    bool is_file = false;
    bool is_directory = false;
};

// The entries of `dir` in ascending byte order of their names; entries
// that cannot be read are passed over. Fails with the context
// "reading {path}" over the system's message when the directory cannot be
// listed.
std::vector<DirEntry> list_directory(const std::filesystem::path& dir);

// A TOML input as JSON: tables as objects (keys in byte order), integers
// (non-negative ones unsigned), floats, booleans, strings, arrays, and dates
// and times as their RFC 3339 text. Fails with "{}: not valid TOML" (the
// source) over the reader's message with its line and column.
nlohmann::json read_toml(std::string_view source, std::string_view text);

// ---- layers

// Removes null array elements and null object members, at every depth.
void strip_nulls(nlohmann::json& value);

// The layer document before its instances: apiVersion, kind, metadata
// (name, owner, description "Imported from {source}") and spec
// (precedence, agentKind, selector: the option's value without nulls,
// unsigned integers beyond the signed range as floats; an empty table
// without one).
nlohmann::json layer_document(std::string_view name, std::string_view source, const ImportOptions& options,
                              cv_core::AgentKind agent_kind);

// "{prefix}/{name}.toml": the prefix without trailing "/", the layer name
// without every leading "imported-".
std::string layer_path(std::string_view prefix, std::string_view layer_name);

// The canonical TOML text of a layer document. Never fails.
std::string write_layer(const nlohmann::json& document);

// A finding of the spec check as an import reports it: "{key path}:
// {message}", or "{file}: {message}" when it names no key.
std::string finding_warning(const Diagnostic& finding);

// The text to store for a generated spec file: its canonical text when the
// spec check accepts it; otherwise `text` unchanged (it is written as
// generated), and each finding is added to `warnings` (`finding_warning`).
std::string check_and_warn(std::string_view path, std::string text, std::vector<std::string>& warnings);

// `check_and_warn` of the text `write_layer` makes of `document`, without
// reading that text back.
std::string check_and_warn(std::string_view path, const nlohmann::json& document, std::vector<std::string>& warnings);

// Appends `layer` to `layers`; while an earlier layer has its path, the
// first ".toml" of its path becomes "-2.toml". A warning that names the
// file it was checked at ("{path}: ...") then names the new path.
void append_layer(std::vector<ImportedLayer>& layers, ImportedLayer layer);

// ---- writing and reporting

// Refuses, before anything is written, a set of files that would leave the
// working copy or overwrite each other: the first path that is no spec path
// fails with "{} is not a spec path", the first path given twice with
// "{} is written twice by this import".
void check_paths(std::span<const std::string> paths);
void check_layer_paths(std::span<const ImportedLayer> layers);

// Refuses, before anything is written, a file whose text the working copy
// would not read back at all (`file::check_text`): "{path}: stream did
// not contain valid UTF-8". Nothing else of the text is judged here: a
// text the spec check refuses is written as generated, its findings being
// warnings of its file (`check_and_warn`).
void check_text(std::string_view path, std::string_view text);
// `check_layer_paths`, then `check_text` of every layer.
void check_layers(std::span<const ImportedLayer> layers);

// The report lines of an import, each without its line feed: per layer
// "{source} → {path} ({n} instance(s))", then "  warning: {}" per warning.
std::vector<std::string> report_lines(std::span<const ImportedLayer> layers);

// The JSON report items: per layer an object of source, path, instances
// and warnings (no content).
nlohmann::json layers_json(std::span<const ImportedLayer> layers);

}  // namespace cv_spec::importing
