// Reads MIB files the way `corvcli mib` does (lossy UTF-8), compiles them
// and prints one line per object, so that hyperfine can set the whole
// library path beside snmptranslate on the same files: mib-list FILE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cv-core/text.hpp"
#include "do-vad/mib_resolve.hpp"

namespace mib = do_vad::mib;

namespace {

// The file read whole into one string of its size, without a second copy
// unless it has bytes to replace.
bool read_text(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    if (ok && !cv_core::text::is_valid_utf8(out)) out = cv_core::text::lossy_utf8(out);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<mib::MibFile> files;
    for (int i = 1; i < argc; ++i) {
        mib::MibFile& f = files.emplace_back(mib::MibFile{argv[i], {}});
        if (!read_text(argv[i], f.text)) {
            std::fprintf(stderr, "error: %s: cannot read\n", argv[i]);
            return 1;
        }
    }
    const mib::MibParse p = mib::parse(files);
    std::string out;
    for (const auto& o : p.objects) {
        out += o.name + '\t' + o.oid + '\t' + std::string(mib::name(o.kind)) + '\t' + o.syntax.value_or("") + '\t' +
               o.access.value_or("") + '\t' + o.units.value_or("") + '\n';
        if (out.size() > 60000) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The process ends here: freeing tens of thousands of objects first
    // would only be time spent on memory the system takes back anyway.
    std::_Exit(std::fflush(stdout) == 0 ? 0 : 1);
}
