// Reads MIB files the way `corvcli mib` does (lossy UTF-8), compiles them
// and prints one line per object, so that hyperfine can set the whole
// library path beside snmptranslate on the same files: mib-list FILE...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cv-core/text.hpp"
#include "do-vad/mib_resolve.hpp"

namespace mib = do_vad::mib;

int main(int argc, char** argv) {
    std::vector<mib::MibFile> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "error: %s: cannot read\n", argv[i]);
            return 1;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        files.push_back({argv[i], cv_core::text::lossy_utf8(ss.str())});
    }
    const mib::MibParse p = mib::parse(files);
    std::string out;
    for (const auto& o : p.objects) {
        out += o.name + '\t' + o.oid + '\t' + std::string(mib::name(o.kind)) + '\t' + o.syntax.value_or("") + '\t' +
               o.access.value_or("") + '\t' + o.units.value_or("") + '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
