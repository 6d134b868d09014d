// Writes the inputs of the YAML imports' benchmarks for whole-command runs
// (import_compare.sh): a Hiera control repository, or a filebeat.yml with
// its inputs.d, the same files `hiera-bench` and `beats-bench` import.
//
// Run: build/bench/import-tree-write hiera DIR [NODES]    (NODES defaults to 2000)
//      build/bench/import-tree-write beats DIR [FILES]    (FILES of 5 inputs, default 100)

#include <cstdio>
#include <string>
#include <string_view>

#include "import_trees.hpp"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: import-tree-write hiera|beats DIR [COUNT]\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::filesystem::path dir = argv[2];
    if (kind == "hiera") {
        cv_bench::import_trees::write_hiera_tree(dir, argc == 4 ? std::stoi(argv[3]) : 2000);
    } else if (kind == "beats") {
        cv_bench::import_trees::write_beats_tree(dir, argc == 4 ? std::stoi(argv[3]) : 100);
    } else {
        std::fprintf(stderr, "import-tree-write: unknown tree %s; expected hiera or beats\n", argv[1]);
        return 2;
    }
    return 0;
}
