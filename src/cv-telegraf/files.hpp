#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv-telegraf/convert.hpp"

// Telegraf configuration files and directories as layers, one layer a file,
// and the check of an import against the configuration kept on the hosts.
namespace cv_telegraf::telegraf {

// The layers of a configuration file, or of a directory's "*.conf" files
// and those of its telegraf.d, in byte order of their names relative to the
// directory; a later layer whose spec path is taken gets "-2.toml". Fails
// with "no *.conf files in {}" (the path), "reading {}" (a file's path) or
// the first conversion error.
std::vector<ImportedLayer> import(const std::filesystem::path& path, const ImportOptions& options);

// One configuration file's layer, named "imported-" and its normalised stem.
ImportedLayer import_file(std::string_view source, std::string_view text, const ImportOptions& options);

// Warns of every imported input plugin that a `local` layer (the
// configuration that stays on the hosts) also runs. Returns the number of
// warnings added.
std::size_t report_side_by_side(std::vector<ImportedLayer>& layers, std::span<const ImportedLayer> local);

}  // namespace cv_telegraf::telegraf
