/*
 * Turns a Vector configuration file or directory into layers: the text is read, parsed into a JSON
 * object by read_config_file and handed to convert_config, which builds the layer. A regular file
 * gives one layer. Other paths are listed as a directory, whose own config files become a layer
 * each, while its section subdirectories are merged into one configuration that is converted last.
 * Errors are thrown, so one unreadable or malformed file ends the whole import; only a section
 * subdirectory that cannot be listed is passed over.
 */
#include "cv-vector/import.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "cv-core/error.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/yaml.hpp"

namespace cv_vector::vector {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;
namespace fs = std::filesystem;
namespace importing = cv_spec::importing;

namespace {

// The sections that may hold one component a file, in the order they are read.
constexpr std::array<std::string_view, 4> namespaced_sections = {"enrichment_tables", "sources", "transforms",
                                                                 "sinks"};

[[noreturn]] void fail_with_context(std::string message, std::string context) {
    Error e(std::move(message));
    e.add_context(std::move(context));
    throw e;
}

// The comparison is case-sensitive and filters directory entries only; a file passed to import
// directly is read whatever its extension.
bool has_config_extension(std::string_view name) {
    const auto ext = importing::extension(name);
    return ext && (*ext == "toml" || *ext == "yaml" || *ext == "yml" || *ext == "json");
}

json read_json(std::string_view name, std::string_view text) {
    try {
        return cv_core::json::parse(text);
    } catch (const Error& e) {
        fail_with_context(e.message(), fill("{}: not valid JSON", {name}));
    }
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A name as the messages quote it: '/' between the pieces on every system.
std::string forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The namespaced subdirectories of `dir` as one configuration: section,
// then component id (the file stem), then the file's table. Adds a warning
// for every stem that a later file of the same section replaces.
json read_namespaced(const fs::path& dir, std::string_view source, std::vector<std::string>& warnings) {
    json configuration = json::object();
    for (std::string_view section : namespaced_sections) {
        std::vector<importing::DirEntry> entries;
        try {
            entries = importing::list_directory(dir / section);
        } catch (const Error&) {
            continue;  // no such subdirectory, or not one that can be listed
        }
        json components = json::object();
        for (const importing::DirEntry& entry : entries) {
            if (!entry.is_file || !has_config_extension(entry.name)) continue;
            // Outside the try above on purpose: a missing section is normal, but a listed file
            // that cannot be read must fail the import.
            const std::string text = importing::read_input(entry.path);
            const std::string name = forward_slashes(fill("{}/{}", {section, entry.name}));
            json table = read_config_file(name, text);
            const std::string id = importing::file_stem(entry.name).value_or(entry.name);
            // The extension is not part of the id, so sinks/out.toml and sinks/out.yaml both
            // become sinks.out and the second replaces the first.
            if (components.contains(id)) {
                warnings.push_back(
                    fill("{}: {}.{} appears twice; the later one is kept", {source, section, id}));
            }
            components[id] = std::move(table);
        }
        // Empty sections are left out, so the caller can tell from empty() that no component file
        // was found.
        if (!components.empty()) configuration[std::string(section)] = std::move(components);
    }
    return configuration;
}

std::vector<ImportedLayer> import_directory(const fs::path& dir, const ImportOptions& options) {
    std::vector<ImportedLayer> layers;
    for (const importing::DirEntry& entry : importing::list_directory(dir)) {
        if (!entry.is_file || !has_config_extension(entry.name)) continue;
        const std::string text = importing::read_input(entry.path);
        // a.toml and a.yaml share the stem "a" and so get the same layer path; append_layer is
        // where such paths are told apart.
        importing::append_layer(layers, convert_config(entry.name, read_config_file(entry.name, text), options));
    }

    const std::string source = importing::file_name(importing::path_text(dir)).value_or("") + ".d";
    std::vector<std::string> warnings;
    json namespaced = read_namespaced(dir, source, warnings);
    // convert_config throws when it has nothing to import, so without this test a directory
    // holding only top-level files would fail.
    if (!namespaced.empty()) {
        ImportedLayer layer = convert_config(source, std::move(namespaced), options);
        // These warnings arose before the conversion, so they go ahead of its own.
        layer.warnings.insert(layer.warnings.begin(), warnings.begin(), warnings.end());
        importing::append_layer(layers, std::move(layer));
    }

    if (layers.empty()) throw Error(fill("no Vector config files in {}", {importing::path_text(dir)}));
    return layers;
}

}  // namespace

json read_config_file(std::string_view name, std::string_view text) {
    // "conf.JSON" is read as JSON, and a name without an extension as YAML.
    const std::string format = ascii_lower(importing::extension(name).value_or("yaml"));
    json document;
    if (format == "toml") {
        document = importing::read_toml(name, text);
    } else if (format == "json") {
        document = read_json(name, text);
    } else {
        document = cv_spec::yaml::read(text, name, cv_spec::yaml::Schema::vector);
    }
    // An empty YAML file parses to null.
    if (document.is_null()) return json::object();
    // convert_config walks the top level as key and value, and an array would pass its indexes off
    // as option names.
    if (!document.is_object()) throw Error(fill("{}: the top level is not a table", {name}));
    return document;
}

bool is_config_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && has_config_extension(importing::path_text(path.filename()));
}

std::vector<ImportedLayer> import(const fs::path& path, const ImportOptions& options) {
    std::error_code ec;
    // With the error code the test gives false instead of throwing, so a missing path also goes to
    // import_directory, where the listing reports it.
    if (!fs::is_regular_file(path, ec)) return import_directory(path, options);
    const std::string name = importing::file_name(importing::path_text(path)).value_or("");
    const std::string text = importing::read_input(path);
    std::vector<ImportedLayer> layers;
    layers.push_back(convert_config(name, read_config_file(name, text), options));
    return layers;
}

}  // namespace cv_vector::vector
