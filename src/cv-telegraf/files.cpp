/*
 * Finds Telegraf configuration files, turns them into layers and compares imported layers with
 * local ones. import() gathers the files in a map keyed by source name, so the map's order is the
 * order of the layers, then reads and converts them one by one through import_file; an error in
 * one file ends the whole import. report_side_by_side works on finished layers only and needs
 * nothing but their instance keys and sources.
 */
#include "cv-telegraf/files.hpp"

#include <map>
#include <system_error>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_telegraf::telegraf {

namespace fs = std::filesystem;
namespace importing = cv_spec::importing;
using cv_core::text::fill;

namespace {

// Source name to file, in byte order of the source name.
using ConfigFiles = std::map<std::string, fs::path>;

// Adds the "*.conf" files of `dir`, named with `prefix` in front. A
// directory that cannot be read adds nothing: telegraf.d is optional, and
// a missing directory is reported as having no configuration files.
void collect(ConfigFiles& files, const fs::path& dir, const std::string& prefix) {
    std::vector<importing::DirEntry> entries;
    try {
        entries = importing::list_directory(dir);
    } catch (const cv_core::Error&) {
        return;
    }
    for (const importing::DirEntry& entry : entries) {
        // The prefix keeps equal names apart: cpu.conf and telegraf.d/cpu.conf are two sources.
        // Directories further down are not entered.
        if (entry.is_file && importing::extension(entry.name) == "conf") files.emplace(prefix + entry.name, entry.path);
    }
}

// "inputs.cpu" of "inputs.cpu.web-2": the first two pieces of a key.
std::string_view plugin_of(std::string_view key) {
    // The result is a view into `key`, which has to outlive it. A key without a second dot, such
    // as "inputs.cpu", comes back whole.
    const std::size_t first = key.find('.');
    if (first == std::string_view::npos) return key;
    return key.substr(0, key.find('.', first + 1));
}

}  // namespace

std::vector<ImportedLayer> import(const fs::path& path, const ImportOptions& options) {
    ConfigFiles files;
    std::error_code ec;
    // With an error code a missing path does not throw here; it goes on as a directory, yields no
    // files and ends in the error below. A single file is taken whatever its extension.
    if (fs::is_regular_file(path, ec)) {
        files.emplace(importing::path_text(path.filename()), path);
    } else {
        collect(files, path, "");
        collect(files, path / "telegraf.d", "telegraf.d/");
    }
    if (files.empty()) throw cv_core::Error(fill("no *.conf files in {}", {importing::path_text(path)}));

    std::vector<ImportedLayer> layers;
    for (const auto& [source, file] : files) {
        importing::append_layer(layers, import_file(source, importing::read_input(file), options));
    }
    return layers;
}

ImportedLayer import_file(std::string_view source, std::string_view text, const ImportOptions& options) {
    // The fallback serves a source without a stem. Dots are passed as extra characters and so
    // survive in the layer's name.
    const std::string stem = importing::file_stem(source).value_or("telegraf");
    return convert_config(source, "imported-" + normalize_name(stem, {"."}), text, options);
}

std::size_t report_side_by_side(std::vector<ImportedLayer>& layers, std::span<const ImportedLayer> local) {
    std::size_t added = 0;
    for (ImportedLayer& layer : layers) {
        for (const std::string& key : layer.instances) {
            if (!key.starts_with("inputs.")) continue;
            const std::string_view plugin = plugin_of(key);
            std::string sources;
            for (const ImportedLayer& other : local) {
                // Compared by plugin and not by key: inputs.cpu.web and inputs.cpu.2 are both
                // inputs.cpu, whatever their alias or counter.
                const bool runs = std::any_of(other.instances.begin(), other.instances.end(),
                                              [&](const std::string& k) { return plugin_of(k) == plugin; });
                if (!runs) continue;
                if (!sources.empty()) sources += ", ";
                sources += other.source;
            }
            if (sources.empty()) continue;
            // One warning for an imported key, naming all the local sources together; two imported
            // cpu instances therefore count as two.
            layer.warnings.push_back(
                fill("{}: {} is also in the local directory ({}); side by side, Telegraf runs both",
                     {key, plugin, sources}));
            ++added;
        }
    }
    return added;
}

}  // namespace cv_telegraf::telegraf
