// The reference of the whole-check comparison (spec_check_compare.sh): toml++
// alone parsing every spec file of a tree, as its own `parse_file` reads them,
// and nothing else. Hidden entries (the base tree under .corvane) are skipped,
// as the working copy's walk skips them.
//
// Run: build/bench/toml-parse DIR

#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: toml-parse DIR\n", stderr);
        return 2;
    }
    namespace stdfs = std::filesystem;
    std::size_t files = 0;
    std::size_t faults = 0;
    std::size_t keys = 0;
    for (auto it = stdfs::recursive_directory_iterator(argv[1]); it != stdfs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.')) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !name.ends_with(".toml")) continue;
        ++files;
        try {
            keys += toml::parse_file(it->path().string()).size();
        } catch (const toml::parse_error&) {
            ++faults;
        }
    }
    std::printf("%zu files, %zu refused, %zu top-level keys\n", files, faults, keys);
    return 0;
}
