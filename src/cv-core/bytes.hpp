#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte helpers for the hot paths that read or code short texts (the list
// page scanner, the held items, the table's cells, the JSON writer): where
// a text is mostly a few words long, comparing and copying it a word at a
// time in place costs less than a call. Longer ones go to the C library,
// and so does finding one byte (`std::memchr`).
namespace cv_core::bytes {

// Whether the build has SSE2. The helpers that use it take `wide` (this by
// default): false gives the form of plain words a build without it takes,
// which is built beside the other where it has it, so the tests hold one to
// the other.
#if defined(__SSE2__)
inline constexpr bool has_sse2 = true;
#else
inline constexpr bool has_sse2 = false;
#endif

inline std::uint64_t load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline std::uint32_t load4(const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// How many bytes `a` and `b` agree on from their start, up to `n`. Sixteen
// (`wide`) or eight bytes at a time where the byte order lets the first
// difference be counted from a word's low end.
template <bool wide = has_sse2>
inline std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
    std::size_t p = 0;
#if defined(__SSE2__)
    if constexpr (wide) {
        for (; p + 16 <= n; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
            if (const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))); equal != 0xFFFF)
                return p + static_cast<std::size_t>(std::countr_one(equal));
        }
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

// Whether `a` and `b` hold the same `n` bytes: a word at a time, the last
// overlapping the one before. Names and values are mostly a few bytes to a
// few words long, of lengths that change from one to the next: up to
// sixteen are compared as two words, two halves or three bytes, without a
// loop whose end is mispredicted or a call.
inline bool same_longer(const char* a, const char* b, std::size_t n) {
    if (n > 64) return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
}
[[gnu::always_inline]] inline bool same(const char* a, const char* b, std::size_t n) {
    if (n > 16) return same_longer(a, b, n);
    if (n >= 8) return (load8(a) == load8(b)) & (load8(a + n - 8) == load8(b + n - 8));
    if (n >= 4) return (load4(a) == load4(b)) & (load4(a + n - 4) == load4(b + n - 4));
    return n == 0 || ((a[0] == b[0]) & (a[n / 2] == b[n / 2]) & (a[n - 1] == b[n - 1]));
}

inline bool same(std::string_view a, std::string_view b) { return a.size() == b.size() && same(a.data(), b.data(), a.size()); }

// Copies `n` bytes: overlapping moves of a fixed size where `n` is 64 at
// most, reading and writing nothing past them. An empty copy touches
// neither side, so either may be null.
[[gnu::always_inline]] inline void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        if (n > 32) {
            if (n > 64) {
                std::memcpy(to, from, n);
                return;
            }
            // All four loaded before any is stored: `to` may overlap `from`.
            char head[32];
            char tail[32];
            std::memcpy(head, from, 32);
            std::memcpy(tail, from + n - 32, 32);
            std::memcpy(to, head, 32);
            std::memcpy(to + n - 32, tail, 32);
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

// A hash of a short text, eight bytes at a time, for finding a copy seen
// before (equal texts are then compared in full). Every byte reaches the
// top bits, where a table takes its place from: the low bits do not see the
// last bytes of a short text ("team-1", "team-2").
inline std::uint64_t hash(std::string_view text) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = text.size() * k;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        h = (h ^ load8(text.data() + i)) * k;
        h ^= h >> 29;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, text.size() - i);
    return (h ^ w) * k;
}

namespace detail {

// The first byte from `p` that is not printable ASCII (0x20 to 0x7E), or
// with `quoted` is a quote or a backslash too; `end` when there is none.
// Sixteen bytes at a time (`wide`), then eight.
template <bool quoted, bool wide = has_sse2>
[[gnu::always_inline]] inline const char* run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    while (wide && end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Printable ASCII moved to the lowest signed bytes: anything above
        // them is a control, DEL or past ASCII.
        __m128i stop = _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x60)), _mm_set1_epi8(static_cast<char>(0xDE)));
        if constexpr (quoted) {
            stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
        }
        if (const int mask = _mm_movemask_epi8(stop); mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            const std::uint64_t w = load8(p);
            // A byte below 0x20 borrows into its high bit, one of 0x7F or
            // more carries into it or has it; a byte equal to `c` is a zero
            // byte of w ^ c. The lowest marked byte is always a stop, the
            // first in the text.
            std::uint64_t stop = (w - 0x20 * ones) | (w + ones) | w;
            if constexpr (quoted) {
                const auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x; };
                stop |= zero_bytes(w ^ ('"' * ones)) | zero_bytes(w ^ ('\\' * ones));
            }
            if ((stop &= highs) != 0) return p + std::countr_zero(stop) / 8;
            p += 8;
        }
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || (quoted && (c == '"' || c == '\\'))) return p;
    }
    return p;
}

}  // namespace detail

// The first byte from `p` that is not printable ASCII (a control, DEL or
// past ASCII), or `end`.
[[gnu::always_inline]] inline const char* printable_end(const char* p, const char* end) {
    return detail::run_end<false>(p, end);
}

// The first byte from `p` that a JSON text cannot hold as it is, or that
// is not printable ASCII: a quote, a backslash, a control, DEL or past
// ASCII; `end` when there is none.
[[gnu::always_inline]] inline const char* plain_end(const char* p, const char* end) {
    return detail::run_end<true>(p, end);
}

}  // namespace cv_core::bytes
