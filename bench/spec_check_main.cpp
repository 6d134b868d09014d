// The whole spec check of a working copy as one program, for the comparison
// with toml++ alone (spec_check_compare.sh): every spec file of the tree is
// read as the working copy reads it and checked, and each file's canonical
// text or its diagnostics are printed after a line "== PATH".
//
// Run: build/bench/spec-check DIR

#include <cstdio>
#include <string>
#include <string_view>

#include "cv-spec/file.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/cmds/workcopy.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: spec-check DIR\n", stderr);
        return 2;
    }
    // Each file's lines go out as it is checked, through stdout's buffer.
    auto put = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    va_deveziru::workcopy::walk_tree(argv[1], [&](std::string path, std::string_view text) {
        put("== ");
        put(path);
        put("\n");
        auto checked = cv_spec::file::check_file(path, text);
        if (checked.ok()) {
            put(checked.value->canonical);
            return;
        }
        for (const auto& finding : checked.diagnostics) {
            put(va_deveziru::diagnostic_line(finding));
            put("\n");
        }
    });
    return 0;
}
