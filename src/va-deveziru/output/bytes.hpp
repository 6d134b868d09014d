#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte helpers for the coders of held output (held items, table cells):
// comparing and copying the short texts they code against each other a
// word at a time rather than through a call.
namespace va_deveziru::output::bytes {

inline std::uint64_t load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// How many bytes `a` and `b` agree on from their start, up to `n`. Sixteen
// or eight bytes at a time where the byte order lets the first difference
// be counted from a word's low end.
inline std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
    std::size_t p = 0;
#if defined(__SSE2__)
    for (; p + 16 <= n; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
        if (const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))); equal != 0xFFFF)
            return p + static_cast<std::size_t>(std::countr_one(equal));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; p + 8 <= n; p += 8) {
            if (const std::uint64_t x = load8(a + p) ^ load8(b + p); x != 0)
                return p + static_cast<std::size_t>(std::countr_zero(x)) / 8;
        }
    }
    while (p < n && a[p] == b[p]) ++p;
    return p;
}

// The same from the ends `a` and `b`, back over at most `n` bytes.
inline std::size_t common_suffix(const char* a, const char* b, std::size_t n) {
    std::size_t s = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; s + 8 <= n; s += 8) {
            if (const std::uint64_t x = load8(a - s - 8) ^ load8(b - s - 8); x != 0)
                return s + static_cast<std::size_t>(std::countl_zero(x)) / 8;
        }
    }
    while (s < n && a[-1 - static_cast<std::ptrdiff_t>(s)] == b[-1 - static_cast<std::ptrdiff_t>(s)]) ++s;
    return s;
}

// Whether `a` and `b` hold the same `n` bytes: most values and names are a
// few words long, compared here a word at a time (the last overlapping the
// one before) rather than through a call.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        if (n > 64) return std::memcmp(a, b, n) == 0;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (load8(a + i) != load8(b + i)) return false;
        }
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) {
        std::uint32_t x[2];
        std::uint32_t y[2];
        std::memcpy(&x[0], a, 4);
        std::memcpy(&x[1], a + n - 4, 4);
        std::memcpy(&y[0], b, 4);
        std::memcpy(&y[1], b + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Copies of a few dozen bytes, the most common here, done in place rather
// than by a call. An empty copy touches neither side, so either may be null.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        if (n > 32) {
            std::memcpy(to, from, n);
            return;
        }
        if (n > 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
            return;
        }
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace va_deveziru::output::bytes
