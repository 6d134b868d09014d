// The line diff and the three-way merge as a command, for hyperfine beside
// `diff -u` and `git merge-file -p`:
//   diff-tool unified OLD NEW           the unified diff of two files
//   diff-tool merge OURS BASE THEIRS    the merged text, conflict blocks included
// Exits 0 whatever the result, so hyperfine times every run alike.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "cv-core/fs.hpp"
#include "va-deveziru/diff.hpp"
#include "va-deveziru/merge3.hpp"

namespace {

// Read as the working-copy commands read files.
std::string slurp(const char* path) {
    try {
        return cv_core::fs::read_file(path);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(path) + ": " + e.what());
    }
}

void emit(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "unified" && argc == 4) {
            emit(va_deveziru::diff::unified("spec.toml", slurp(argv[2]), slurp(argv[3])));
            return 0;
        }
        if (mode == "merge" && argc == 5) {
            emit(va_deveziru::merge3::merge(slurp(argv[3]), slurp(argv[2]), slurp(argv[4]), "working copy", "r2").text);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "diff-tool: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: diff-tool unified OLD NEW | diff-tool merge OURS BASE THEIRS\n");
    return 2;
}
