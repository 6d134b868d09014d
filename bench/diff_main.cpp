// The line diff and the three-way merge as a command, for hyperfine beside
// `diff -u` and `git merge-file -p`:
//   diff-tool unified OLD NEW           the unified diff of two files
//   diff-tool merge OURS BASE THEIRS    the merged text, conflict blocks included
// Exits 0 whatever the result, so hyperfine times every run alike.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "va-deveziru/diff.hpp"
#include "va-deveziru/merge3.hpp"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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
