#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The held items' pieces shared by their source files: item texts coded
// line by line against the texts before them, a value's recent texts, and
// the byte helpers the coders use. Only `held_items.cpp` and
// `held_lines.cpp` include it.
namespace va_deveziru::output::held {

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
// than by a call.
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

// A text kept for what comes after it, its room reused.
class KeptText {
public:
    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }
    std::string_view view() const { return {data_.get(), size_}; }
    bool equals(const char* text, std::size_t size) const { return size == size_ && same_bytes(data_.get(), text, size); }
    void assign(const char* text, std::size_t size) {
        if (size > room_) {
            room_ = std::max<std::size_t>(size, 32);
            data_.reset(new char[room_]);
        }
        copy_bytes(data_.get(), text, size);
        size_ = size;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

// How many of a value's last distinct texts it is compared with.
inline constexpr std::size_t recent_values = 16;

// The last distinct texts of one value of a shape's items, alike when the
// items are coded and when they are written.
struct Slot {
    std::array<KeptText, recent_values> texts;
    // A byte of each text's length and bytes, to find equal ones fast.
    alignas(16) std::array<std::uint8_t, recent_values> marks{};
    // For each text, the one that came after it last time. Marks and
    // these are only hints, for coding.
    std::array<std::uint8_t, recent_values> after{};
    // The text the item before had; the one a new text replaces; how many
    // are held.
    std::uint8_t last = 0;
    std::uint8_t next = 0;
    std::uint8_t filled = 0;
    // How many times in a row the value was unlike all held.
    std::uint8_t misses = 0;
    // How many bytes at either end the last value unlike all held shared
    // with the one before it: a count or a time changes in the same place
    // from item to item.
    std::size_t prefix = 0;
    std::size_t suffix = 0;

    void clear() {
        last = 0;
        next = 0;
        filled = 0;
        misses = 0;
        prefix = 0;
        suffix = 0;
    }
    // Where a value not held goes, made the one the next item's is coded
    // against.
    KeptText& replaced() {
        const std::uint8_t k = next;
        last = k;
        next = static_cast<std::uint8_t>((k + 1) % recent_values);
        if (filled < recent_values) ++filled;
        return texts[k];
    }
};

// Item texts coded line by line against the texts coded before them, for
// items that do not come as a shape and its values: most lines of an item
// equal the same line of the item before, or of one a few items back, and
// most others differ from it in a few bytes in the middle.
class LineCoder {
public:
    // How many items back a line is looked for.
    static constexpr std::size_t window = 8;

    // The code of `item`, valid until the next call.
    std::string_view code(std::string_view item);
    // The items coded so far are not looked back on.
    void forget();

private:
    // The text of one of the last items coded, and where its lines start:
    // line i is [starts[i], starts[i + 1] - 1).
    struct Recent {
        std::string text;
        std::vector<std::size_t> starts;
    };
    // `to` in the item's code, with room for `n` more bytes there.
    char* piece_room(char* to, std::size_t n);

    std::size_t count_ = 0;
    // Item n is kept in recent_[n % window] until item n + window replaces
    // it.
    std::array<Recent, window> recent_;
    std::vector<std::size_t> starts_;
    // For each line of an item, how many items back it was found last, and
    // how many times in a row it was found in none but the one before.
    struct LineHint {
        unsigned char back = 0;
        unsigned char misses = 0;
    };
    std::vector<LineHint> hints_;
    // Where an item's code is made.
    std::unique_ptr<char[]> piece_;
    std::size_t piece_room_ = 0;
};

// The texts back from their code, in the order they were coded.
class LineDecoder {
public:
    struct Text {
        std::string text;
        // Where each line starts; one more, past the end, as the last's
        // line break would be.
        std::vector<std::size_t> starts;
    };

    // The text whose code starts at `at` in `code`; `at` moves past it. It
    // is valid until the next call.
    const Text& decode(std::string_view code, std::size_t& at);
    void forget() { count_ = 0; }

private:
    static constexpr std::size_t slots = LineCoder::window + 1;
    std::size_t count_ = 0;
    std::array<Text, slots> recent_;
};

}  // namespace va_deveziru::output::held
