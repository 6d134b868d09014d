#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cv-lscl/ast.hpp"

// The pipelines under data/pipelines, written after Logstash's own examples,
// and a walk over the plugins of a parsed one.
namespace cv_lscl::testing {

inline const std::filesystem::path pipelines_dir =
    std::filesystem::path(CV_TEST_DATA) / "cv-lscl" / "data" / "pipelines";

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every .conf file, split directories included, in path order.
inline std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pipelines_dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".conf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Where a plugin stands: its section and the clauses around it, outermost
// first ("if COND", "else if COND", "else").
struct PluginPlace {
    LsclSectionKind section;
    std::vector<std::string> within;
};

using PluginVisitor = std::function<void(const LsclPlugin&, const PluginPlace&)>;

inline void walk_elements(const std::vector<LsclElement>& elements, PluginPlace& place,
                          const PluginVisitor& visit) {
    for (const LsclElement& element : elements) {
        if (const auto* plugin = std::get_if<LsclPlugin>(&element.node)) {
            visit(*plugin, place);
            continue;
        }
        const auto& branch = std::get<LsclBranch>(element.node);
        for (std::size_t i = 0; i < branch.clauses.size(); ++i) {
            place.within.push_back((i == 0 ? "if " : "else if ") + branch.clauses[i].condition);
            walk_elements(branch.clauses[i].body, place, visit);
            place.within.pop_back();
        }
        if (branch.else_body) {
            place.within.push_back("else");
            walk_elements(*branch.else_body, place, visit);
            place.within.pop_back();
        }
    }
}

// Calls `visit` for every plugin of the sections (not plugins used as values).
inline void for_each_plugin(const LsclConfig& config, const PluginVisitor& visit) {
    for (const LsclSection& section : config.sections) {
        PluginPlace place{section.kind, {}};
        walk_elements(section.elements, place, visit);
    }
}

}  // namespace cv_lscl::testing
