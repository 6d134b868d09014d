#pragma once

// Unsigned integers in 7-bit groups, the lowest group first and the high
// bit set on every byte but the last (LEB128, as WebAssembly writes them):
// a small number takes one byte, and no encoding is the prefix of another's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv_core::varint {

// The most bytes a 64-bit integer takes.
inline constexpr std::size_t max_bytes = 10;

// Writes `value` at `out`, which has room for max_bytes; gives the bytes
// written.
inline std::size_t put(char* out, std::uint64_t value) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<char>(value);
    return n;
}

inline void append(std::string& out, std::uint64_t value) {
    char bytes[max_bytes];
    out.append(bytes, put(bytes, value));
}

// The integer that starts at `at` in `bytes`, which this program wrote and
// which holds it whole; `at` moves past it. Bytes from outside are read
// with their bounds checked instead (the WebAssembly reader).
inline std::uint64_t take(std::string_view bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

}  // namespace cv_core::varint
