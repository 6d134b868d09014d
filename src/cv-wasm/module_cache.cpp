/*
 * Keeps compiled modules in files that tie a payload to one module and one engine, and gives the
 * payload back only when everything in the header matches. `engine_hash` and the module id
 * determine both the file name and the header. `write` sends header and payload to a temporary
 * file that then takes the final name; `read` loads the file and lets `opens` judge it. Failures
 * differ by direction: an unreadable or mismatched file reads as absent, while a failed write
 * throws. The only shared state is the counter behind temporary names.
 */
#include "cv-wasm/module_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "cv-core/fs.hpp"

#include "cv-core/digest.hpp"

namespace cv_wasm::module_cache {
namespace {

// The final zero byte is part of the mark, so it is always used with its explicit size; as a C
// string it would lose that byte and shift every later field.
constexpr char magic[8] = {'C', 'V', 'W', 'A', 'S', 'M', 'C', '\0'};

// Atomic, so threads of one process get different names; the process id in the name separates
// processes.
std::atomic<std::uint64_t> temporary_counter{0};

// `b` must lie between 1 and 63, as a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Lowest byte first whatever the machine: 1 in width 4 becomes 01 00 00 00.
void put_le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i));
}

// Checks no bounds, so callers must ensure `at + width` lies inside `in`. The cast to an unsigned
// byte stops a negative `char` from setting all the higher bits.
std::uint64_t get_le(std::string_view in, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(in[at + i]);
    return value;
}

std::string sha256(std::string_view bytes) {
    const cv_core::digest::Sha256 digest = cv_core::digest::sha256(bytes);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c, int d) {
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0, v3 = 0x7465646279746573ULL ^ k1;
    // The steps run left to right and use values just changed, so their order is part of the hash.
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    auto compress = [&](std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < c; ++i) round();
        v0 ^= m;
    };
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) compress(get_le(bytes, i, 8));
    // The last block has the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below. With 11 bytes, `whole` is 8, bytes 8 to 10 fill the low 24 bits and 11 goes on top.
    // Input of a multiple of 8 bytes still gets this block.
    std::uint64_t last = std::uint64_t(bytes.size() & 0xff) << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i)
        last |= std::uint64_t(static_cast<std::uint8_t>(bytes[i])) << (8 * (i - whole));
    compress(last);
    v2 ^= 0xff;
    for (int i = 0; i < d; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Changing the rounds or keys changes file names and headers, so existing cache files would no
// longer be found.
std::uint64_t engine_hash(std::string_view compatibility_key) { return siphash(compatibility_key, 0, 0, 1, 3); }

std::string file_name(const ModuleId& id, std::uint64_t engine_hash) {
    // Sixteen digits and the terminator. Zero padding keeps the width fixed: 0x2a becomes
    // 000000000000002a.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(engine_hash));
    return id.hex() + "-" + hash + ".cwasm";
}

std::filesystem::path temporary_path(const std::filesystem::path& file) {
    std::filesystem::path out = file;
    // Only the extension changes, so the file stays in the same directory: the first name process
    // 42 makes for "a.cwasm" is "a.tmp42-0".
    out.replace_extension(".tmp" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1)));
    return out;
}

// The fields start at bytes 0, 8, 12, 44, 52 and 60, and `opens` reads them at those fixed
// offsets. A change to the layout must be made in both, and in `header_size`.
std::string header(const ModuleId& id, std::uint64_t engine_hash, std::string_view payload) {
    std::string out(magic, sizeof magic);
    put_le(out, format_version, 4);
    out.append(reinterpret_cast<const char*>(id.digest().data()), id.digest().size());
    put_le(out, engine_hash, 8);
    put_le(out, payload.size(), 8);
    out += sha256(payload);
    return out;
}

std::string seal(const ModuleId& id, std::uint64_t engine_hash, std::string_view payload) {
    std::string out;
    out.reserve(header_size + payload.size());
    out = header(id, engine_hash, payload);
    out.append(payload);
    return out;
}

bool opens(std::string_view sealed, const ModuleId& id, std::uint64_t engine_hash) {
    // Must come first: the `substr` and `get_le` calls below rely on a full header being there.
    if (sealed.size() < header_size) return false;
    const std::string_view digest(reinterpret_cast<const char*>(id.digest().data()), id.digest().size());
    const std::string_view payload = sealed.substr(header_size);
    // The payload's digest comes last because it reads the whole payload; a mismatch in a cheaper
    // field ends the check sooner. The length must match exactly, so a 100-byte payload needs a
    // file of 192 bytes.
    return sealed.substr(0, 8) == std::string_view(magic, sizeof magic) && get_le(sealed, 8, 4) == format_version &&
           sealed.substr(12, 32) == digest && get_le(sealed, 44, 8) == engine_hash &&
           get_le(sealed, 52, 8) == payload.size() && sealed.substr(60, 32) == sha256(payload);
}

std::optional<std::string> open(std::string_view sealed, const ModuleId& id, std::uint64_t engine_hash) {
    if (!opens(sealed, id, engine_hash)) return std::nullopt;
    return std::string(sealed.substr(header_size));
}

std::optional<std::string> read(const std::filesystem::path& path, const ModuleId& id, std::uint64_t engine_hash) {
    std::string sealed;
    try {
        // Non-blocking and regular files only, so a FIFO planted under the
        // name cannot stall the load; whatever cannot be read is compiled again.
        sealed = cv_core::fs::read_file(path, {.regular_only = true, .no_block = true});
    } catch (const cv_core::Error&) {
        // A missing file takes this path too, so an empty cache is no error.
        return std::nullopt;
    }
    // The payload is the file's text with the header cut off in place: an
    // encoding is as large as the module, and a second copy of it would
    // stand beside the one the engine makes.
    if (!opens(sealed, id, engine_hash)) return std::nullopt;
    sealed.erase(0, header_size);
    return sealed;
}

void write(const std::filesystem::path& path, const ModuleId& id, std::uint64_t engine_hash,
           std::string_view payload) {
    const auto temporary = temporary_path(path);
    cv_core::fs::WriteOptions options;
    // The engine loads this content as native code, so only the owner may read or write it.
    options.mode = 0600;
    options.temp = temporary;
    options.keep_temp = true;
    // No fsync: a file cut short by a crash fails its header check and is
    // compiled again.
    options.sync = false;
    try {
        // The header, then the payload from where it lies: no sealed copy.
        cv_core::fs::NewFile file(path, options);
        file.write(header(id, engine_hash, payload));
        file.write(payload);
        // The file takes its final name only here, after both writes succeeded.
        file.commit();
    } catch (const cv_core::fs::RenameError& e) {
        throw WasmError::cache(path, e.message());
    } catch (const cv_core::Error& e) {
        throw WasmError::cache(temporary, e.message());
    }
}

}  // namespace cv_wasm::module_cache
