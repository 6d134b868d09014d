#pragma once

// Which bytes of a held value's text are of a kind (internal to
// held_*.cpp): sixteen at a time by SSE2 where the build has it, else a
// byte at a time. Where the build has SSE2 both forms are built (`wide`
// picks one), so the tests hold the form another machine takes to it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cv-core/bytes.hpp"

namespace va_deveziru::output::held {

// The bytes of numbers, times, addresses and versions: a value's changed
// bytes that are all of them are held two to a byte.
inline constexpr char digit_symbols[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', ':', '-', 'T', 'Z', '+'};
// Each byte's place in `digit_symbols`, 16 for the other bytes.
inline constexpr std::array<std::uint8_t, 256> digit_of = [] {
    std::array<std::uint8_t, 256> of{};
    of.fill(16);
    for (std::uint8_t i = 0; i < 16; ++i) of[static_cast<unsigned char>(digit_symbols[i])] = i;
    return of;
}();

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

namespace kinds {

// A bit for each of `n` bytes, by `kind` of its place, the first byte's
// the lowest.
template <class Kind>
[[gnu::always_inline]] inline std::uint64_t bytewise(std::size_t n, Kind kind) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t{kind(i)} << i;
    return out;
}

#if defined(__SSE2__)
inline __m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline unsigned mask_of(__m128i x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
// The bytes from `first` to `first + span`.
inline __m128i within(__m128i x, char first, char span) {
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_max_epu8(t, _mm_set1_epi8(span)), _mm_set1_epi8(span));
}
// Fewer than sixteen bytes at `from` as sixteen, those past them clear.
[[gnu::always_inline]] inline __m128i load_short(const char* from, std::size_t n) {
    char copy[16] = {};
    cv_core::bytes::copy(copy, from, n);
    return load16(copy);
}
// Which of up to 64 bytes of K texts are of a kind, a bit each (the first
// byte's the lowest): sixteen at a time, the last sixteen ending where the
// bytes end, fewer than sixteen copied out first. `kind` is given sixteen
// bytes of each text and gives their bits.
template <std::size_t K, class Kind>
[[gnu::always_inline]] inline std::uint64_t sixteens(const char* const (&from)[K], std::size_t n, Kind kind) {
    __m128i x[K];
    if (n < 16) {
        for (std::size_t k = 0; k < K; ++k) x[k] = load_short(from[k], n);
        return kind(x) & ((1U << n) - 1);
    }
    std::uint64_t out = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (std::size_t k = 0; k < K; ++k) x[k] = load16(from[k] + i);
        out |= std::uint64_t{kind(x)} << i;
    }
    if (i < n) {
        for (std::size_t k = 0; k < K; ++k) x[k] = load16(from[k] + n - 16);
        out |= std::uint64_t{kind(x) >> (16 - (n - i))} << i;
    }
    return out;
}
// `digit_symbols`: '+' to ':' but ',' and '/', and 'T' and 'Z'.
inline __m128i symbols_in(__m128i c) {
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i letters = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('T')), _mm_cmpeq_epi8(c, _mm_set1_epi8('Z')));
    return _mm_or_si128(_mm_andnot_si128(other, within(c, '+', ':' - '+')), letters);
}
#endif

}  // namespace kinds

// Which of `n` bytes (at most 64) at `data` are digits, a bit each, the
// first byte's the lowest.
template <bool wide = cv_core::bytes::has_sse2>
[[gnu::always_inline]] inline std::uint64_t digit_bits(const char* data, std::size_t n) {
#if defined(__SSE2__)
    if constexpr (wide) {
        return kinds::sixteens({data}, n, [](const __m128i* x) { return kinds::mask_of(kinds::within(x[0], '0', 9)); });
    }
#endif
    return kinds::bytewise(n, [&](std::size_t i) { return is_digit(data[i]); });
}

// Which of `n` bytes (at most 64) at `data` are `digit_symbols`.
template <bool wide = cv_core::bytes::has_sse2>
[[gnu::always_inline]] inline std::uint64_t symbol_bits(const char* data, std::size_t n) {
#if defined(__SSE2__)
    if constexpr (wide) {
        return kinds::sixteens({data}, n, [](const __m128i* x) { return kinds::mask_of(kinds::symbols_in(x[0])); });
    }
#endif
    return kinds::bytewise(n, [&](std::size_t i) { return digit_of[static_cast<unsigned char>(data[i])] < 16; });
}

// Of `n` bytes (at most 64) at `a` and at `b`, those where `b` has a digit
// and `a` has none, or `b` has another byte and `a` differs.
template <bool wide = cv_core::bytes::has_sse2>
[[gnu::always_inline]] inline std::uint64_t unlike_number_bits(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__)
    if constexpr (wide) {
        return kinds::sixteens({a, b}, n, [](const __m128i* x) {
            const __m128i da = kinds::within(x[0], '0', 9);
            const __m128i db = kinds::within(x[1], '0', 9);
            const __m128i unlike = _mm_andnot_si128(_mm_or_si128(db, _mm_cmpeq_epi8(x[0], x[1])), _mm_set1_epi8(-1));
            return kinds::mask_of(_mm_or_si128(_mm_andnot_si128(da, db), unlike));
        });
    }
#endif
    return kinds::bytewise(n, [&](std::size_t i) { return is_digit(b[i]) ? !is_digit(a[i]) : a[i] != b[i]; });
}

// Which of the sixteen bytes at `sixteen` (aligned to sixteen) are `byte`.
template <bool wide = cv_core::bytes::has_sse2>
[[gnu::always_inline]] inline unsigned equal_bytes(const std::uint8_t* sixteen, std::uint8_t byte) {
#if defined(__SSE2__)
    if constexpr (wide) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(sixteen));
        return kinds::mask_of(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte))));
    }
#endif
    return static_cast<unsigned>(kinds::bytewise(16, [&](std::size_t i) { return sixteen[i] == byte; }));
}

// How many bytes a text shares with others at its start and at its end,
// sixteen at most at either end (and no more than either has): where both
// have sixteen, by one compare of the text's first and last sixteen bytes,
// loaded once, with each other's.
template <bool wide = cv_core::bytes::has_sse2>
class SharedEnds {
public:
    SharedEnds(const char* data, std::size_t size) : data_(data), size_(size) {
#if defined(__SSE2__)
        if (wide && size >= 16) {
            head_ = kinds::load16(data);
            tail_ = kinds::load16(data + size - 16);
        }
#endif
    }

    // What `text`, `n` bytes long, shares with the text at its start and at
    // its end.
    [[gnu::always_inline]] void with(const char* text, std::size_t n, std::size_t& start, std::size_t& end) const {
#if defined(__SSE2__)
        if (wide && size_ >= 16 && n >= 16) {
            const auto heads = static_cast<std::uint16_t>(kinds::mask_of(_mm_cmpeq_epi8(head_, kinds::load16(text))));
            const auto tails = static_cast<std::uint16_t>(kinds::mask_of(_mm_cmpeq_epi8(tail_, kinds::load16(text + n - 16))));
            // A bit past the sixteen, so that neither count asks whether
            // any is set.
            start = static_cast<std::size_t>(__builtin_ctz(~unsigned{heads}));
            end = static_cast<std::size_t>(__builtin_clz(~(unsigned{tails} << 16)));
            return;
        }
#endif
        const std::size_t most = std::min<std::size_t>({size_, n, 16});
        start = cv_core::bytes::common_prefix<wide>(data_, text, most);
        end = cv_core::bytes::common_suffix(data_ + size_, text + n, most);
    }

private:
    const char* data_;
    std::size_t size_;
#if defined(__SSE2__)
    __m128i head_ = _mm_setzero_si128();
    __m128i tail_ = _mm_setzero_si128();
#endif
};

}  // namespace va_deveziru::output::held
