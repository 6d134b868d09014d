/*
 * Checks the on-disk cache of compiled modules through hosts that share one directory. A host
 * makes the directory when it is built, and a load either takes code from a file named after
 * module and engine or compiles and writes that file. Tests that need a disk hit end the first
 * host before building the next, so that nothing is left in memory to answer instead. They tell a
 * hit from a compile by what runs or by whether the file's bytes changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/wasm_modules.hpp"
#include "cv-wasm/host.hpp"
#include "cv-wasm/module_cache.hpp"

namespace {

namespace cache = cv_wasm::module_cache;
namespace fs = std::filesystem;
using cv_wasm::Host;
using cv_wasm::HostConfig;
using cv_wasm::ModuleId;
using cv_wasm::WasmError;
using namespace std::chrono;
using namespace std::chrono_literals;

using cv_test::module_bytes;

const sys_time<nanoseconds> noon = sys_days(2024y / May / 1) + 10h;

// Gives an empty string when the file cannot be opened, so a missing file looks like an empty one.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream closes on return, so the bytes are in place before a host opens the file.
void write_all(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a cache path two levels below a root that does not exist yet, so the host has to
// make the parents as well. Tests change config before they build their host. The root is named by
// process id alone, so tests of one process share it in turn and each clears it before and after.
class HostCache : public testing::Test {
protected:
    static void SetUpTestSuite() { setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 1); }
    void SetUp() override {
        root = fs::temp_directory_path() / ("cv-wasm-host-cache-" + std::to_string(getpid()));
        fs::remove_all(root);
        dir = root / "wasm" / "compiled";
        config.cache_dir = dir;
    }
    void TearDown() override { fs::remove_all(root); }

    // Sorted because directory iteration has no fixed order. It throws when the directory is
    // missing, so a host with a cache directory must have been built before.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The name depends on the host's engine hash as well as on the bytes, so a host with other
    // limits has another file for the same module.
    fs::path file_of(const Host& host, const std::string& bytes) const {
        return dir / cache::file_name(ModuleId::of(bytes), host.engine_hash());
    }

    fs::path root, dir;
    HostConfig config;
};

TEST_F(HostCache, AFirstLoadLeavesOneFileInAPrivateDirectory) {
    Host host(config);
    struct stat st {};
    // Looked at before the first run: building the host is enough to make the directory, open to
    // its owner only.
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string copy = module_bytes("copy");
    EXPECT_EQ(host.run(std::string_view(copy), "first", noon), "first");
    const fs::path file = file_of(host, copy);
    // Sixteen hex digits and the closing null. The zero padding keeps the name's length fixed for
    // small hashes too.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(host.engine_hash()));
    EXPECT_EQ(names(), std::vector<std::string>{ModuleId::of(copy).hex() + "-" + hash + ".cwasm"});
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(cache::read(file, ModuleId::of(copy), host.engine_hash()));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Equal settings must give equal hashes, or a later host would not find an earlier one's files. A
// different memory limit must change the hash, so that code compiled for one limit is not picked
// up under another.
TEST_F(HostCache, TheEngineHashFollowsTheMemoryLimit) {
    Host first(config), second(config);
    EXPECT_EQ(first.engine_hash(), second.engine_hash());
    HostConfig smaller = config;
    smaller.max_memory = 65536 * 16;
    EXPECT_NE(Host(smaller).engine_hash(), first.engine_hash());
}

// A file that passes the checks is used as it is, without compiling: here
// the code of another module, sealed under this module's id, is what runs.
TEST_F(HostCache, AHitRunsTheFilesCodeWithoutCompiling) {
    const std::string copy = module_bytes("copy"), exit0 = module_bytes("exit0");
    std::uint64_t hash = 0;
    {
        Host host(config);
        hash = host.engine_hash();
        host.load(exit0);
    }
    const auto code = cache::read(dir / cache::file_name(ModuleId::of(exit0), hash), ModuleId::of(exit0), hash);
    ASSERT_TRUE(code);
    // The payload is exit0's code, but the name and the id written with it are copy's, so the read
    // finds what it expects.
    cache::write(dir / cache::file_name(ModuleId::of(copy), hash), ModuleId::of(copy), hash, *code);

    Host host(config);
    // The reply "ok" comes from exit0. Had copy been compiled, the request itself would have come
    // back.
    EXPECT_EQ(host.run(std::string_view(copy), "not copied", noon), "ok");
    EXPECT_TRUE(host.precompile(copy));
}

// A module handed over goes once the engine holds its copy, and the
// encoding is written from the engine's buffer: the file a first host
// writes is whole, and a second host runs from it without compiling (a
// compile would rewrite it, compiled code differing from one compile to the
// next); a host without a directory runs the same bytes handed over.
TEST_F(HostCache, AModuleHandedOverIsCachedAndRunsFromItsFile) {
    const std::string copy = module_bytes("copy");
    std::string written;
    {
        Host host(config);
        // A fresh string is handed over each time, because copy is still needed for its id.
        EXPECT_EQ(host.run_taking(std::string(copy), "first", noon), "first");
        const fs::path file = file_of(host, copy);
        EXPECT_EQ(names(), std::vector<std::string>{file.filename().string()});
        EXPECT_TRUE(cache::read(file, ModuleId::of(copy), host.engine_hash()));
        written = read_all(file);
        // The file is the header followed by the code and nothing more, so a short or padded write
        // shows in its size.
        EXPECT_EQ(written.size(), cache::header_size + cache::read(file, ModuleId::of(copy), host.engine_hash())->size());
    }
    {
        Host host(config);
        EXPECT_EQ(host.run_taking(std::string(copy), "second", noon), "second");
        EXPECT_EQ(read_all(file_of(host, copy)), written);
        EXPECT_TRUE(host.is_loaded(ModuleId::of(copy)));
    }
    config.cache_dir.reset();
    Host host(config);
    EXPECT_EQ(host.run_taking(std::string(copy), "third", noon), "third");
    // The same bytes are handed over again to a host that has already run them.
    EXPECT_EQ(host.run_taking(std::string(copy), "fourth", noon), "fourth");
}

TEST_F(HostCache, ADamagedFileIsSilentlyReplaced) {
    const std::string copy = module_bytes("copy"), exit0 = module_bytes("exit0");
    std::string whole, other;
    fs::path file;
    std::uint64_t hash = 0;
    {
        Host host(config);
        // Both modules are loaded so that the directory holds two files, one of them a valid file
        // to put in the wrong place.
        host.load(copy);
        host.load(exit0);
        hash = host.engine_hash();
        file = file_of(host, copy);
        whole = read_all(file);
        other = read_all(file_of(host, exit0));
    }
    std::string flipped = whole;
    // Only the last payload bit changes. Length and header stay as they were, so a check over the
    // payload itself has to notice.
    flipped.back() ^= 1;
    const std::pair<const char*, std::string> cases[] = {
        {"half", whole.substr(0, whole.size() / 2)},
        {"flipped payload byte", flipped},
        {"another module's file", other},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        write_all(file, content);
        // A new host for each case has no module loaded, so it must turn to the damaged file.
        Host host(config);
        EXPECT_EQ(host.run(std::string_view(copy), "again", noon), "again") << name;
        // Compiled code differs from one compile to the next (padding), so
        // the replacement is judged by its checks.
        EXPECT_TRUE(read_all(file) != content) << name;
        EXPECT_TRUE(cache::read(file, ModuleId::of(copy), hash)) << name;
        // Still the two modules' files: the replacement took the old name and left no temporary
        // file behind.
        EXPECT_EQ(names().size(), 2u) << name;
    }
}

TEST_F(HostCache, ADirectoryInPlaceOfTheFileFailsTheLoad) {
    const std::string copy = module_bytes("copy");
    Host host(config);
    const fs::path file = file_of(host, copy);
    // Works only after the host is built, since that made the parent directory.
    fs::create_directory(file);
    try {
        host.load(copy);
        ADD_FAILURE() << "loaded";
    } catch (const WasmError& e) {
        EXPECT_EQ(e.kind(), WasmError::Kind::Cache);
        EXPECT_EQ(e.what(), "module cache " + file.string() + ": Is a directory");
    }
    // A module whose file cannot be written does not count as loaded, even though its bytes are
    // good.
    EXPECT_FALSE(host.is_loaded(ModuleId::of(copy)));
    // The temporary file stays behind beside the directory.
    EXPECT_EQ(names().size(), 2u);
}

// The module runs from memory, but no file is written for it. precompile reports this with false,
// where it gave true for a module that had its file.
TEST_F(HostCache, AGiantFunctionCompilesWithoutAFile) {
    Host host(config);
    const std::string giant = module_bytes("giant");
    EXPECT_EQ(host.run(std::string_view(giant), "", noon), "");
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(host.precompile(giant));
}

// A module asleep in the host cannot be interrupted: the sleep itself ends
// at the run's deadline.
TEST_F(HostCache, ASleepEndsAtTheDeadline) {
    config.cache_dir.reset();
    config.timeout = 250ms;
    Host host(config);
    try {
        host.run(std::string_view(module_bytes("sleep")), "", noon);
        ADD_FAILURE() << "ran";
    } catch (const WasmError& e) {
        EXPECT_STREQ(e.what(), "the module ran longer than 250ms");
    }
}

TEST_F(HostCache, WithoutADirectoryNothingIsWritten) {
    config.cache_dir.reset();
    Host host(config);
    EXPECT_EQ(host.run(std::string_view(module_bytes("copy")), "x", noon), "x");
    // Not even the parent directories are made.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(HostCache, ACacheDirectoryThatCannotBeMadeFailsTheHost) {
    fs::create_directories(root);
    // A plain file stands where the parent directory has to go, so building the host fails. The
    // error names the full cache path and not the parent that is in the way.
    write_all(root / "wasm", "a file");
    try {
        Host host(config);
        ADD_FAILURE() << "built";
    } catch (const WasmError& e) {
        EXPECT_EQ(e.kind(), WasmError::Kind::Cache);
        EXPECT_EQ(e.path(), dir);
    }
}

}  // namespace
