// Writes the benchmark's MIB corpus into a directory, for hyperfine runs
// of whole programs over the same files: mib-corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mib_corpus.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: mib-corpus DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::size_t bytes = 0;
    for (const auto& m : mib_corpus::generate()) {
        std::ofstream out(dir / m.file_name, std::ios::binary);
        out << m.text;
        if (!out) {
            std::fprintf(stderr, "error: cannot write %s\n", (dir / m.file_name).c_str());
            return 1;
        }
        bytes += m.text.size();
    }
    std::printf("wrote 50 modules, %zu bytes, to %s\n", bytes, dir.c_str());
    return 0;
}
