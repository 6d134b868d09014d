/*
 * Finds the configuration files of one Beat, reads them with the inputs files they point to and
 * passes the texts on to write_files. All reading happens here, so the conversion works on text
 * alone. Each configuration is parsed here only to find its included files; convert_beat parses
 * the text again from scratch. Files are sorted by path, because order decides which of two
 * clashing entries is kept.
 */
#include "cv-elastic/sources.hpp"

#include <algorithm>
#include <system_error>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_elastic::elastic {

namespace fs = std::filesystem;
namespace importing = cv_spec::importing;
using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// The search resumes at the place of the removal, so nothing is skipped. `part` must not be empty,
// or the loop would not end.
void remove_all(std::string& text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The inputs files that `filebeat.config.inputs.path` of `config` names.
// A directory that cannot be listed gives none: the conversion then tells
// the user to import that directory.
std::vector<IncludedFile> included_files(json& config, const fs::path& base) {
    std::optional<json> path = take_dotted(config, "filebeat.config.inputs.path");
    if (!path || !path->is_string()) return {};
    std::string pattern = path->get<std::string>();
    remove_all(pattern, "${path.config}/");
    std::string dir = ".";
    if (const std::size_t slash = pattern.rfind('/'); slash != std::string::npos) {
        dir = pattern.substr(0, slash);
        pattern.erase(0, slash + 1);
    }
    // For a pattern of stars alone find_first_not_of gives npos, on which substr would throw. The
    // min turns that into an empty suffix, which matches every file.
    const std::string suffix = pattern.substr(std::min(pattern.find_first_not_of('*'), pattern.size()));
    const fs::path directory = fs::path(dir).is_absolute() ? fs::path(dir) : base / dir;

    std::vector<importing::DirEntry> entries;
    try {
        entries = importing::list_directory(directory);
    } catch (const Error&) {
        return {};
    }
    std::vector<fs::path> found;
    for (const importing::DirEntry& entry : entries) {
        if (entry.is_file && importing::path_text(entry.path).ends_with(suffix)) found.push_back(entry.path);
    }
    // Listing order must not matter: it would change the positions of inputs, and with them the
    // ids of those that have none.
    std::sort(found.begin(), found.end());
    std::vector<IncludedFile> files;
    for (const fs::path& file : found) {
        std::error_code ec;
        fs::path relative = fs::relative(file, base, ec);
        // A file outside `base` keeps its full path as its name. The empty test must come before
        // begin() is read.
        const bool below = !ec && !relative.empty() && *relative.begin() != "..";
        std::string name = importing::path_text(below ? relative : file);
        std::replace(name.begin(), name.end(), '\\', '/');
        // Unlike a directory that cannot be listed, a matching file that cannot be read ends the
        // import.
        files.push_back({std::move(name), importing::read_input(file)});
    }
    return files;
}

}  // namespace

bool is_yaml_file(const fs::path& path) {
    // With an error code, a missing path gives false instead of an exception.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::optional<std::string> ext = importing::extension(importing::path_text(path));
    return ext == "yml" || ext == "yaml";
}

BeatsImport import(BeatKind kind, const fs::path& path, const ImportOptions& options) {
    const std::string beat(beat_text(kind));
    std::vector<fs::path> candidates;
    fs::path base;
    std::string name;
    std::error_code ec;
    // A file named directly is taken whatever its extension; only the directory branch filters by
    // name.
    if (fs::is_regular_file(path, ec)) {
        candidates.push_back(path);
        // A bare file name has an empty parent, so the current directory is used.
        base = path.has_parent_path() ? path.parent_path() : fs::path(".");
        name = importing::file_stem(importing::path_text(path)).value_or("");
    } else {
        // A path that does not exist also gets here, and fails in the listing.
        for (const importing::DirEntry& entry : importing::list_directory(path)) {
            if (!entry.name.starts_with(".") && is_yaml_file(entry.path)) candidates.push_back(entry.path);
        }
        std::sort(candidates.begin(), candidates.end());
        base = path;
        name = importing::file_name(importing::path_text(path)).value_or("");
    }

    std::vector<BeatFile> beats;
    for (const fs::path& candidate : candidates) {
        std::string text = importing::read_input(candidate);
        // A cheap test on the raw text, made before parsing, so other YAML files in the directory
        // are passed over even if they are not valid.
        if (text.find(beat + ".") == std::string::npos && text.find(beat + ":") == std::string::npos) continue;
        json config = expand_dotted_keys(parse_yaml(text, "config"));
        std::vector<IncludedFile> included;
        // A configuration that is not a table is still passed on, and convert_beat refuses it with
        // a proper error.
        if (config.is_object()) included = included_files(config, base);
        beats.push_back({importing::path_text(candidate.filename()), std::move(text), std::move(included)});
    }
    if (beats.empty()) throw Error(fill("no {} config in {}", {beat, importing::path_text(path)}));
    return write_files(kind, name, beats, options);
}

}  // namespace cv_elastic::elastic
