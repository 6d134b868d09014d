/*
 * Checks a file cache for compiled code from the inside out: the hash and the file names first,
 * then the sealed bytes in memory, and last real files on disk. Sealing binds a payload to a
 * module id and an engine number, and opening it under another id or number gives nothing. The
 * fixture hands its tests an empty directory and one id, so a test can state exactly which names a
 * write leaves there.
 */
#include "cv-wasm/module_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace cache = cv_wasm::module_cache;
namespace fs = std::filesystem;
using cv_wasm::ModuleId;
using cv_wasm::WasmError;

TEST(ModuleCache, SipHashMatchesTheReferenceVector) {
    // The SipHash-2-4 paper's vector: key 00..0f, message 00..0e.
    std::string message;
    for (char c = 0; c < 15; ++c) message += c;
    // The paper's key bytes are read as two little-endian words, so 00..07 becomes
    // 0x0706050403020100. The last two arguments are the round counts: 2 and 4 here, while
    // engine_hash is held to the faster 1 and 3.
    EXPECT_EQ(cache::siphash(message, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(cache::engine_hash("key"), cache::siphash("key", 0, 0, 1, 3));
    EXPECT_NE(cache::engine_hash("key"), cache::engine_hash("kez"));
}

TEST(ModuleCache, NamesOfFiles) {
    const auto id = ModuleId::of("m");
    EXPECT_EQ(cache::file_name(id, 0xab), id.hex() + "-00000000000000ab.cwasm");
    const fs::path file = "/c/" + cache::file_name(id, 1);
    const std::string pid = std::to_string(getpid());
    const auto first = cache::temporary_path(file), second = cache::temporary_path(file);
    EXPECT_EQ(first.parent_path(), "/c");
    // The stem stays that of the final file and the process id follows ".tmp". What comes after
    // the dash must differ from call to call, or two writes in one process would share a temporary
    // file.
    EXPECT_TRUE(first.filename().string().starts_with(id.hex() + "-0000000000000001.tmp" + pid + "-"));
    EXPECT_NE(first, second);
}

TEST(ModuleCache, OnlyAWholeMatchingFileOpens) {
    const auto id = ModuleId::of("m");
    const std::string sealed = cache::seal(id, 7, "native code");
    EXPECT_EQ(cache::open(sealed, id, 7), "native code");
    // An empty payload opens as an empty value, which is not the same as the missing value
    // expected for the cases below.
    EXPECT_EQ(cache::open(cache::seal(id, 7, ""), id, 7), "");

    std::string flipped = sealed;
    // The length and the header stay as they were, so nothing but a check over the payload's
    // content can refuse this one.
    flipped.back() ^= 1;
    std::string longer = sealed + "x";
    std::string bad_magic = sealed;
    bad_magic[0] = 'X';
    const std::pair<std::string, std::string> cases[] = {
        {"half", sealed.substr(0, sealed.size() / 2)},
        {"header only", sealed.substr(0, cache::header_size)},
        {"flipped payload byte", flipped},
        {"longer", longer},
        {"magic", bad_magic},
        {"another module", cache::seal(ModuleId::of("n"), 7, "native code")},
        {"another engine", cache::seal(id, 8, "native code")},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(cache::open(bytes, id, 7)) << name;
}

class ModuleCacheFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. A directory left by an
        // earlier process with the same id is cleared first.
        dir = fs::temp_directory_path() / ("cv-wasm-cache-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Entries can be removed only from a directory its owner may write to, so the rights are
        // restored before the removal.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        // directory_iterator promises no order, so the names are sorted to make comparisons
        // stable.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    ModuleId id = ModuleId::of("m");
};

TEST_F(ModuleCacheFiles, AWriteLeavesOneFileAndReadsBack) {
    const fs::path file = dir / cache::file_name(id, 3);
    cache::write(file, id, 3, "code");
    // The temporary file must be gone once a write has succeeded.
    EXPECT_EQ(names(), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(cache::read(file, id, 3), "code");
    EXPECT_FALSE(cache::read(file, id, 4));
    cache::write(file, id, 3, "newer code");
    EXPECT_EQ(cache::read(file, id, 3), "newer code");
    EXPECT_FALSE(cache::read(dir / "missing.cwasm", id, 3));
}

// The header and the payload are written one after the other, and the
// header is cut off the file's text in place: the file is the sealed form
// byte for byte, and reads back as the payload, whatever bytes it holds.
TEST_F(ModuleCacheFiles, AFileIsTheSealedFormAndReadsBackWhole) {
    std::string binary(1 << 20, '\0');
    // 131 and 251 share no factor, so the pattern runs through all values 0 to 250 (0, 131, 11,
    // ...) before it repeats. That puts zero bytes and line feeds in the payload.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 251);
    const fs::path file = dir / cache::file_name(id, 3);
    for (const std::string& payload : {std::string(), std::string("code"), binary}) {
        cache::write(file, id, 3, payload);
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), cache::seal(id, 3, payload)) << payload.size();
        EXPECT_EQ(cache::read(file, id, 3), payload) << payload.size();
    }
}

TEST_F(ModuleCacheFiles, ADirectoryInPlaceIsNotReadAndFailsTheRename) {
    const fs::path file = dir / cache::file_name(id, 3);
    // A file cannot be renamed over a directory, so the write gets as far as its last step and
    // fails there.
    fs::create_directory(file);
    EXPECT_FALSE(cache::read(file, id, 3));
    try {
        cache::write(file, id, 3, "code");
        ADD_FAILURE() << "written";
    } catch (const WasmError& e) {
        EXPECT_EQ(e.kind(), WasmError::Kind::Cache);
        EXPECT_EQ(e.path(), file);
        EXPECT_EQ(e.what(), "module cache " + file.string() + ": Is a directory");
    }
    // The temporary file stays behind.
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(ModuleCacheFiles, AnUnwritableTemporaryFileIsNamed) {
    // A directory that is gone stands in for one that may not be written,
    // which binds no root user.
    const fs::path file = dir / "gone" / cache::file_name(id, 3);
    try {
        cache::write(file, id, 3, "code");
        ADD_FAILURE() << "written";
    } catch (const WasmError& e) {
        EXPECT_EQ(e.path().parent_path(), dir / "gone");
        EXPECT_NE(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        EXPECT_TRUE(std::string(e.what()).ends_with(": No such file or directory")) << e.what();
    }
}

}  // namespace
