#include "va-deveziru/output/held_items.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cv-core/bytes.hpp"
#include "cv-core/json.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

// The code is a run of records, each led by a varint tag t. t = 2 + 2j is
// an item of shape j: a code for each of its values, in the order they are
// written, two to a byte (the first in the low four bits), then the bytes of
// the values whose code is `changed_code`, in order. A code k below
// `recent_values` is the k-th text the value's slot holds; a changed value
// is the text that keeps the first p and the last s bytes of the value the
// item before had there, with m bytes of its own between them, which
// replaces the slot's oldest text: 16 + m (m of 55 or more is 55 and m - 55
// as a varint), p and s as varints and the m bytes, or where p and s are
// those of the last such text in the slot, 128 + m (m below 64) and the m
// bytes. When the m bytes are all `digit_symbols`, 56 is added to the first
// form's byte and 64 to the second's, and they come two to a byte in
// (m + 1) / 2 bytes, each symbol's place in `digit_symbols`, the first of
// two in the low four bits. A changed value may instead start as the
// slot's text a does and end as its text b does: `joined_value` (or
// `joined_digits`, its own bytes then two to a byte as above), a | b << 4,
// m, p and s as varints and the m bytes; the slot's p and s stay as they
// were. t = 3 + 2j makes shape j new: the length of its
// events in written order and those events, then an item of it as above.
// A value's slot is that of its place in the item (`Fields`), shared by
// every shape with a value there; a place met for the first time has an
// empty one. t = `long_item` is an item held as its events, each with its
// value (below); t = `forget_code` starts anew, as after a mark truncated
// to, or when more places were met than slots are held.
//
// A shape's events, a byte each: '{' and '[' open an object and an array,
// 'E' closes the innermost, 'K' is a member's name (its length as a
// varint, then its bytes), 'S' a text and 'V' any other value (a number,
// true, false, null). A text's quotes are the shape's, the rest of it is
// the value's.
//
// An item held as its events: each event a head byte, kind k in the high
// three bits and n in the low five, then n bytes (n of 31 is 31 plus a
// varint). k is `item_scalar` (a number, true, false or null, its text),
// `item_quoted` (a text, as written between its quotes), `item_unescaped` (a
// text as it reads, escaped when written), `item_name` (a member's name as
// it reads), `item_double` (a number, its eight bytes), `item_object` or
// `item_array` (n holds flags: `item_out_of_order` when an object's names
// do not come strictly in order; `item_sized` when it is a member's value,
// four bytes then giving how far in the code its end event ends from
// there, so the members of an object out of order are found without
// walking their values) or `item_end`. An event lies whole in one part of
// the code; an item may span parts.

namespace {

namespace bytes = cv_core::bytes;

constexpr std::size_t forget_code = 0;
constexpr std::size_t long_item = 1;
constexpr std::size_t first_shape_tag = 2;
// A changed value held as numbers (see `as_number`), with the shared ends
// of the last such value or with its own.
constexpr unsigned char number_alike = 1;
constexpr unsigned char number_value = 2;
// A changed value that starts as one of the slot's texts does and ends as
// another does, its bytes between them raw or two to a byte.
constexpr unsigned char joined_value = 3;
constexpr unsigned char joined_digits = 4;
// The fewest bytes between a changed value's shared ends, not all digits,
// for which its slot's other texts are looked at for longer ends.
constexpr std::size_t most_joined_middle = 8;
// How many of its slot's texts such a value is compared with.
constexpr std::size_t joined_places = 8;
constexpr unsigned char changed_value = 16;
constexpr std::size_t long_value = 55;
constexpr unsigned char changed_alike = 128;
constexpr std::size_t most_alike = 63;

// The bytes of numbers, times, addresses and versions: a value's changed
// bytes that are all of them are held two to a byte.
constexpr char digit_symbols[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', ':', '-', 'T', 'Z', '+'};
constexpr std::array<std::uint8_t, 256> digit_of = [] {
    std::array<std::uint8_t, 256> of{};
    of.fill(16);
    for (std::uint8_t i = 0; i < 16; ++i) of[static_cast<unsigned char>(digit_symbols[i])] = i;
    return of;
}();

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Which of up to 64 bytes of K texts are of a kind, a bit each (the first
// byte's the lowest): sixteen at a time, the last sixteen ending where the
// bytes end, fewer than sixteen copied out first. `kind` is given sixteen
// bytes of each text and gives their bits.
#if defined(__SSE2__)
inline __m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline unsigned mask_of(__m128i x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
// How many of the sixteen bits of `mask` (a movemask of equal bytes) are
// ones from its top: a bit below them ends the count, so none is asked
// whether any is set.
inline std::size_t top_ones16(unsigned mask) { return static_cast<std::size_t>(__builtin_clz(~(mask << 16))); }
// The bytes from `first` to `first + span`.
inline __m128i within(__m128i x, char first, char span) {
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_max_epu8(t, _mm_set1_epi8(span)), _mm_set1_epi8(span));
}

// Fewer than sixteen bytes at `from` as sixteen, those past them clear:
// two overlapping moves of a fixed size, without a call.
[[gnu::always_inline]] inline __m128i load_short(const char* from, std::size_t n) {
    char copy[16] = {};
    if (n >= 8) {
        std::memcpy(copy, from, 8);
        std::memcpy(copy + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(copy, from, 4);
        std::memcpy(copy + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        copy[0] = from[0];
        copy[n / 2] = from[n / 2];
        copy[n - 1] = from[n - 1];
    }
    return load16(copy);
}

template <std::size_t K, class Kind>
[[gnu::always_inline]] inline std::uint64_t bits_of(const char* const (&from)[K], std::size_t n, Kind kind) {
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

std::uint64_t digit_bits(const char* data, std::size_t n) {
    return bits_of({data}, n, [](const __m128i* x) { return mask_of(within(x[0], '0', 9)); });
}
// The same of up to 64 bytes of a held text, past which sixteen bytes more
// are readable (`copy_slack` at least): read in place, without a copy of a
// short one first.
[[gnu::always_inline]] inline std::uint64_t held_digit_bits(const char* data, std::size_t n) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; i += 16) out |= std::uint64_t{mask_of(within(load16(data + i), '0', 9))} << i;
    return n == 64 ? out : out & ((std::uint64_t{1} << n) - 1);
}
// `digit_symbols`: '+' to ':' but ',' and '/', and 'T' and 'Z'.
inline __m128i symbols_in(__m128i c) {
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i letters = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('T')), _mm_cmpeq_epi8(c, _mm_set1_epi8('Z')));
    return _mm_or_si128(_mm_andnot_si128(other, within(c, '+', ':' - '+')), letters);
}
std::uint64_t symbol_bits(const char* data, std::size_t n) {
    return bits_of({data}, n, [](const __m128i* x) { return mask_of(symbols_in(x[0])); });
}
// The bytes where `b` has a digit and `a` has none, or `b` has another
// byte and `a` differs.
std::uint64_t unlike_number_bits(const char* a, const char* b, std::size_t n) {
    return bits_of({a, b}, n, [](const __m128i* x) {
        const __m128i da = within(x[0], '0', 9);
        const __m128i db = within(x[1], '0', 9);
        const __m128i unlike = _mm_andnot_si128(_mm_or_si128(db, _mm_cmpeq_epi8(x[0], x[1])), _mm_set1_epi8(-1));
        return mask_of(_mm_or_si128(_mm_andnot_si128(da, db), unlike));
    });
}
#else
template <class Kind>
std::uint64_t bits_of(std::size_t n, Kind kind) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t{kind(i)} << i;
    return out;
}
std::uint64_t digit_bits(const char* data, std::size_t n) {
    return bits_of(n, [&](std::size_t i) { return is_digit(data[i]); });
}
std::uint64_t held_digit_bits(const char* data, std::size_t n) { return digit_bits(data, n); }
std::uint64_t symbol_bits(const char* data, std::size_t n) {
    return bits_of(n, [&](std::size_t i) { return digit_of[static_cast<unsigned char>(data[i])] < 16; });
}
std::uint64_t unlike_number_bits(const char* a, const char* b, std::size_t n) {
    return bits_of(n, [&](std::size_t i) { return is_digit(b[i]) ? !is_digit(a[i]) : a[i] != b[i]; });
}
#endif

// The bits of the first `n` of 64 bytes.
std::uint64_t first_bits(std::size_t n) { return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// How many bits are set: the machine's own count where the build may use
// it, else by pairs, fours and bytes within the word rather than a call.
[[gnu::always_inline]] inline std::size_t count_bits(std::uint64_t x) {
#if defined(__POPCNT__)
    return static_cast<std::size_t>(std::popcount(x));
#else
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
#endif
}

[[gnu::noinline]] bool long_digits_only(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t n = std::min<std::size_t>(64, size - i);
        if (symbol_bits(data + i, n) != first_bits(n)) return false;
    }
    return true;
}

// Whether a value's changed bytes are `digit_symbols`, two at least. Most
// that are not (a name) show it at either end; the rest are looked at
// sixteen bytes at a time, without a loop whose end is mispredicted.
[[gnu::always_inline]] inline bool digits_only(const char* data, std::size_t size) {
    if (size < 2 || ((digit_of[static_cast<unsigned char>(data[0])] | digit_of[static_cast<unsigned char>(data[size - 1])]) & 16) != 0)
        return false;
#if defined(__SSE2__)
    if (size < 16) return symbol_bits(data, size) == first_bits(size);
#else
    if (size < 16) {
        unsigned other = 0;
        for (std::size_t i = 1; i + 1 < size; ++i) other |= digit_of[static_cast<unsigned char>(data[i])];
        return (other & 16) == 0;
    }
#endif
    return long_digits_only(data, size);
}

// Two symbols a byte, the first in the low half; gives the end.
char* pack_digits(char* to, const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) {
        *to++ = static_cast<char>(digit_of[static_cast<unsigned char>(data[i])] |
                                  digit_of[static_cast<unsigned char>(data[i + 1])] << 4);
    }
    if (i < size) *to++ = static_cast<char>(digit_of[static_cast<unsigned char>(data[i])]);
    return to;
}

// The two symbols of each byte of packed digits.
constexpr std::array<std::array<char, 2>, 256> symbol_pairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < 256; ++b) pairs[b] = {digit_symbols[b & 15], digit_symbols[b >> 4]};
    return pairs;
}();

void unpack_digits(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) std::memcpy(to + i, symbol_pairs[static_cast<unsigned char>(from[i / 2])].data(), 2);
    if (i < size) to[i] = digit_symbols[static_cast<unsigned char>(from[i / 2]) & 15];
}

std::size_t varint_size(std::size_t value) {
    std::size_t n = 1;
    for (; value >= 0x80; value >>= 7) ++n;
    return n;
}

// A changed value's digits as binary numbers: where it has the same bytes
// as the value before but for digits in the places that one had digits (a
// time, an address or a count of the same width), its digits in those
// places are held as numbers of up to `number_group` digits, each in the
// fewest bytes that hold its largest, least significant byte first.
constexpr std::size_t number_group = 19;
constexpr std::array<std::uint8_t, number_group + 1> group_bytes = [] {
    std::array<std::uint8_t, number_group + 1> bytes{};
    std::uint64_t most = 0;
    for (std::size_t g = 1; g <= number_group; ++g) {
        most = most * 10 + 9;
        std::uint8_t n = 0;
        for (std::uint64_t left = most; left != 0; left >>= 8) ++n;
        bytes[g] = n;
    }
    return bytes;
}();

std::size_t number_bytes(std::size_t digits) {
    return digits / number_group * group_bytes[number_group] + group_bytes[digits % number_group];
}

struct Number {
    // The bytes the value shares with the one before at either end, which
    // start and end no run of digits; the digits between them, none when
    // the value is no number of the same form.
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    std::size_t digits = 0;

    std::size_t held(std::size_t last_prefix, std::size_t last_suffix) const {
        return (prefix == last_prefix && suffix == last_suffix ? 1 : 1 + varint_size(prefix) + varint_size(suffix)) +
               number_bytes(digits);
    }
};

// The value `data` of `size` bytes as digits in the form of `base`, given
// the bytes the two share at either end.
Number as_number(const char* data, std::size_t size, std::string_view base, std::size_t p, std::size_t s) {
    Number number;
    if (size != base.size() || p + s >= size) return number;
    // The shared ends stop where a run of digits changed.
    if (is_digit(data[p])) {
        while (p > 0 && is_digit(data[p - 1])) --p;
    }
    if (is_digit(data[size - s - 1])) {
        while (s > 0 && is_digit(data[size - s])) --s;
    }
    const char* const a = data + p;
    const char* const b = base.data() + p;
    std::size_t digits = 0;
    for (std::size_t i = 0, n = size - p - s; i < n; i += 64) {
        const std::size_t piece = std::min<std::size_t>(64, n - i);
        if (unlike_number_bits(a + i, b + i, piece) != 0) return number;
        digits += count_bits(held_digit_bits(b + i, piece));
    }
    number = {p, s, digits};
    return number;
}

// The places of the digits among `n` bytes, in order, 64 bytes at a time.
class DigitPlaces {
public:
    DigitPlaces(const char* data, std::size_t n) : data_(data), n_(n), bits_(digit_bits(data, std::min<std::size_t>(64, n))) {}
    // The next; there must be one.
    std::size_t next() {
        while (bits_ == 0) {
            at_ += 64;
            bits_ = digit_bits(data_ + at_, std::min<std::size_t>(64, n_ - at_));
        }
        const std::size_t place = at_ + static_cast<std::size_t>(std::countr_zero(bits_));
        bits_ &= bits_ - 1;
        return place;
    }

private:
    const char* data_;
    std::size_t n_;
    std::size_t at_ = 0;
    std::uint64_t bits_;
};

// A group of digits as its number and back, eight digits at a time where
// the byte order allows. The values of eight digits, a byte each, the first
// the most significant, as their number: pairs of them in 16-bit lanes,
// fours in 32-bit ones, then the whole.
[[gnu::always_inline]] inline std::uint64_t eight_digits_value(std::uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
}

// The number of the `size` digits at `text` (at most 19), with the eight
// bytes before `text` readable.
[[gnu::always_inline]] inline std::uint64_t group_value(const char* text, std::size_t size) {
    constexpr std::uint64_t zeros = 0x3030303030303030ULL;
    std::uint64_t value = 0;
    std::size_t k = size % 8;
    // The first few digits with the bytes before them read as zeros.
    if (k != 0) value = eight_digits_value((bytes::load8(text + k - 8) - zeros) & ~std::uint64_t{0} << 8 * (8 - k));
    for (; k < size; k += 8) value = value * 100000000 + eight_digits_value(bytes::load8(text + k) - zeros);
    return value;
}

// The eight digits of `value`, below 10^8, leading zeros included, as a
// word whose lowest byte is the first: two fours in 32-bit lanes, four
// pairs in 16-bit ones, then a digit a byte, each lane's quotient by a
// multiplication.
[[gnu::always_inline]] inline std::uint64_t eight_digits_text(std::uint64_t value) {
    const std::uint64_t fours = value / 10000 | value % 10000 << 32;
    const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = hundreds | (fours - 100 * hundreds) << 16;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    return (tens | (pairs - 10 * tens) << 8) + 0x3030303030303030ULL;
}
[[gnu::always_inline]] inline void put_eight_digits(char* to, std::uint64_t value) {
    const std::uint64_t digits = eight_digits_text(value);
    std::memcpy(to, &digits, 8);
}

// The 24 digits of `value`, leading zeros included, of which the last
// `digits` are wanted: the eights before those are not written.
constexpr std::size_t group_text = 24;
[[gnu::always_inline]] inline void put_group_text(char* to, std::uint64_t value, std::size_t digits) {
    put_eight_digits(to + 16, value % 100000000);
    if (digits <= 8) return;
    value /= 100000000;
    put_eight_digits(to + 8, value % 100000000);
    if (digits <= 16) return;
    put_eight_digits(to, value / 100000000);
}

// A number's bytes, `size` of them (one to eight), least significant
// first: two overlapping loads, whose shared bytes are alike, rather than a
// loop whose end is mispredicted.
[[gnu::always_inline]] inline std::uint64_t group_bytes_value(const char* from, std::size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        if (size >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, from, 4);
            std::memcpy(&last, from + size - 4, 4);
            return first | std::uint64_t{last} << 8 * (size - 4);
        }
        const auto byte = [&](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(from[k])} << 8 * k; };
        return byte(0) | byte(size / 2) | byte(size - 1);
    }
    std::uint64_t value = 0;
    for (std::size_t k = size; k != 0; --k) value = value << 8 | static_cast<unsigned char>(from[k - 1]);
    return value;
}

// Where a changed value's digits are at most 64 bytes apart (a time, an
// address), the byte order little-endian: their places are one word's bits,
// and a group's digits are gathered and made a number eight at a time.
constexpr bool quick_numbers = std::endian::native == std::endian::little;
constexpr std::size_t quick_number_span = 64;

// The groups of `digits` digits at `text`, which eight bytes before are
// readable, each put as the fewest bytes that hold its number; gives the
// end. Each group's bytes are put as eight, least significant first, and
// the ones past them written over next: the room for a value's code is
// larger than its text by more than seven bytes.
[[gnu::always_inline]] inline char* put_groups(char* to, const char* text, std::size_t digits) {
    for (std::size_t i = 0; i < digits; i += number_group) {
        const std::size_t group = std::min(digits - i, number_group);
        const std::uint64_t value = group_value(text + i, group);
        std::memcpy(to, &value, sizeof value);
        to += group_bytes[group];
    }
    return to;
}

// `put_number` of at most `quick_number_span` bytes, given the places of
// the digits among them (a bit each).
[[gnu::always_inline]] inline char* put_quick_number(char* to, const char* a, std::uint64_t places, std::size_t digits) {
    // The digits gathered after eight zeros.
    char text[8 + quick_number_span];
    std::memset(text, '0', 8);
    std::size_t j = 8;
    for (; places != 0; places &= places - 1) text[j++] = a[std::countr_zero(places)];
    return put_groups(to, text + 8, digits);
}

// Puts the digits of `a` where `b`, of the same form, has digits: `n`
// bytes, `digits` of them digits.
char* put_number(char* to, const char* a, const char* b, std::size_t n, std::size_t digits) {
    if (quick_numbers && n <= quick_number_span) return put_quick_number(to, a, held_digit_bits(b, n), digits);
    DigitPlaces places(b, n);
    while (digits != 0) {
        const std::size_t group = std::min(digits, number_group);
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < group; ++k) value = value * 10 + static_cast<unsigned>(a[places.next()] - '0');
        for (std::size_t k = 0; k < group_bytes[group]; ++k, value >>= 8) *to++ = static_cast<char>(value);
        digits -= group;
    }
    return to;
}

// Puts the digits held at `from` in the digits' places of the `n` bytes
// at `to`, which hold the value before, as `base` does (a held text,
// readable past its end); gives the bytes read.
std::size_t take_number(char* to, const char* base, std::size_t n, const char* from) {
    if (quick_numbers && n <= quick_number_span) {
        std::uint64_t places = held_digit_bits(base, n);
        const auto digits = count_bits(places);
        const std::size_t groups = (digits + number_group - 1) / number_group;
        // Each group's digits after the room the first one's leading zeros
        // take, the last group first, so a group's zeros fall where the
        // groups before it go next.
        char text[group_text + quick_number_span + 8];
        for (std::size_t g = groups; g != 0; --g) {
            const std::size_t i = (g - 1) * number_group;
            const std::size_t group = std::min(digits - i, number_group);
            put_group_text(text + i + group, group_bytes_value(from + (g - 1) * group_bytes[number_group], group_bytes[group]),
                           group);
        }
        for (std::size_t j = group_text; places != 0; places &= places - 1) to[std::countr_zero(places)] = text[j++];
        return number_bytes(digits);
    }
    std::size_t digits = 0;
    for (std::size_t i = 0; i < n; i += 64) digits += count_bits(digit_bits(to + i, std::min<std::size_t>(64, n - i)));
    const char* const start = from;
    DigitPlaces places(to, n);
    while (digits != 0) {
        const std::size_t group = std::min(digits, number_group);
        std::uint64_t value = group_bytes_value(from, group_bytes[group]);
        from += group_bytes[group];
        char text[number_group];
        for (std::size_t k = group; k != 0; --k, value /= 10) text[k - 1] = static_cast<char>('0' + value % 10);
        for (std::size_t k = 0; k < group; ++k) to[places.next()] = text[k];
        digits -= group;
    }
    return static_cast<std::size_t>(from - start);
}

// The values' codes of an item, a few bits each, the first in the lowest
// bits of the first byte.
class Bits {
public:
    explicit Bits(char* to) : to_(to) {}
    void put(unsigned value, unsigned width) {
        held_ |= std::uint64_t{value} << count_;
        count_ += width;
        if (count_ >= 32) {
            for (int k = 0; k < 4; ++k, held_ >>= 8) *to_++ = static_cast<char>(held_);
            count_ -= 32;
        }
    }
    // Gives the end of the codes.
    char* flush() {
        for (; count_ > 0; count_ = count_ > 8 ? count_ - 8 : 0, held_ >>= 8) *to_++ = static_cast<char>(held_);
        return to_;
    }

private:
    char* to_;
    std::uint64_t held_ = 0;
    unsigned count_ = 0;
};

// Reads the codes eight bytes at a time where the text holds that many
// more: the bits past those kept in a word are read again with the next
// eight, alike, so the word holds 56 bits at least after each read.
class BitsRead {
public:
    BitsRead(const char* from, const char* end)
        : from_(reinterpret_cast<const unsigned char*>(from)), end_(reinterpret_cast<const unsigned char*>(end)) {}
    // The next `width` bits, `width` at most 8, not taken.
    [[gnu::always_inline]] unsigned peek(unsigned width) {
        if (count_ < width) [[unlikely]] refill();
        return static_cast<unsigned>(held_ & ((std::uint64_t{1} << width) - 1));
    }
    void skip(unsigned width) {
        held_ >>= width;
        count_ -= width;
    }
    unsigned take(unsigned width) {
        const unsigned value = peek(width);
        skip(width);
        return value;
    }
    // Past the last byte taken from.
    const char* end() const { return reinterpret_cast<const char*>(from_ - count_ / 8); }

private:
    void refill() {
        if (end_ - from_ >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from_, sizeof word);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            held_ |= word << count_;
            from_ += (63 - count_) / 8;
            count_ |= 56;
            return;
        }
        for (; count_ <= 56 && from_ != end_; count_ += 8) held_ |= std::uint64_t{*from_++} << count_;
    }

    const unsigned char* from_;
    const unsigned char* end_;
    std::uint64_t held_ = 0;
    unsigned count_ = 0;
};

// The most bits a value's code takes.
constexpr std::size_t most_code_bits = 5;

// An item with more values, more bytes of events or of values is held as
// its events: so many values' slots would hold more than they save.
constexpr std::size_t most_values = 512;
constexpr std::size_t most_events = std::size_t{1} << 16;
// The room of the texts of an item this long is not kept for the next.
constexpr std::size_t long_item_values = std::size_t{1} << 20;
// How much code is held before it is sealed (see `PartedText::seal`): a
// long list's code is held compressed, a block of about this size at a
// time, and a short one's never.
constexpr std::size_t seal_every = std::size_t{1} << 19;

// Where more than half the shapes that made room for others lately (as
// `unrepeated_` counts them, in `unrepeated_whole` parts) had been taken by
// their first item alone, the items of new shapes are held as their events,
// but for one in `learned_one_in`.
constexpr std::size_t unrepeated_whole = 1024;
constexpr std::size_t learned_one_in = 16;

// How many branches a shape keeps, the oldest making room.
constexpr std::size_t most_branches = 32;
// The most items between two aims of the branches, and the most branches
// times shapes an aim compares.
constexpr std::size_t most_aim_every = std::size_t{1} << 18;
constexpr std::size_t most_aim_comparisons = std::size_t{1} << 14;
enum : unsigned {
    item_scalar,
    item_quoted,
    item_unescaped,
    item_name,
    item_double,
    item_object,
    item_array,
    item_end,
};
constexpr unsigned item_out_of_order = 1;
constexpr unsigned item_sized = 2;
constexpr std::size_t long_size_in_head = 31;

// How many of a value's last distinct texts it is compared with.
constexpr std::size_t recent_values = 15;

// The bytes kept readable past a slot's texts and a shape's fixed text, and
// writable past the written text's room, so that a text of up to 48 bytes
// (nearly every piece of fixed text and value) is copied as 48, without a
// branch on its length.
constexpr std::size_t copy_slack = 48;
[[gnu::always_inline]] inline void copy_over(char* to, const char* from, std::size_t n) {
    std::memcpy(to, from, 48);
    for (std::size_t i = 48; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// A byte of a value's length and bytes, alike for equal texts and mostly
// unlike for the texts of one value that differ, a count or a time in the
// middle included: four words spread over the text, which cover a text of
// up to 32 bytes whole, or a shorter one's two halves or three bytes,
// without a loop.
inline std::uint8_t value_mark(const char* data, std::size_t size) {
    std::uint64_t h = 0;
    if (size >= 8) {
        const std::size_t q = (size - 8) / 3;
        h = bytes::load8(data) ^ std::rotl(bytes::load8(data + q), 17) ^
            std::rotl(bytes::load8(data + size - 8 - q), 31) ^ std::rotl(bytes::load8(data + size - 8), 47);
    } else if (size >= 4) {
        h = bytes::load4(data) | std::uint64_t{bytes::load4(data + size - 4)} << 32;
    } else if (size != 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(data[i])}; };
        h = byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
    }
    return static_cast<std::uint8_t>(((h ^ size) * 0x9E3779B97F4A7C15ULL) >> 56);
}

// Walks a shape's events: `open` is given '{' or '[', `end` nothing, `key`
// a member's name and `value` 'S' or 'V'.
template <class Open, class End, class Key, class Value>
void walk_events(std::string_view events, Open&& open, End&& end, Key&& key, Value&& value) {
    for (std::size_t i = 0; i < events.size();) {
        const char c = events[i++];
        switch (c) {
            case '{':
            case '[': open(c); break;
            case 'E': end(); break;
            case 'K': {
                const std::size_t size = cv_core::varint::take(events, i);
                key(events.substr(i, size));
                i += size;
                break;
            }
            default: value(c); break;
        }
    }
}

// The fixed text of a shape's items, cut where each value goes: piece i
// ends at `cuts[i]`, and the text ends after the last piece. A line break
// is `line_break`, and with `lead` the text starts with one. The text is
// what `append_pretty` writes around the values.
void lay_out(std::string_view events, std::string_view line_break, bool lead, std::string& text,
             std::vector<std::size_t>& cuts) {
    struct Open {
        bool object;
        bool empty;
    };
    std::vector<Open> open;
    text.clear();
    cuts.clear();
    if (lead) text += line_break;
    const auto new_line = [&](std::size_t level, bool after_comma) {
        if (after_comma) text += ',';
        text += line_break;
        text.append(2 * level, ' ');
    };
    const auto element = [&] {
        if (open.empty() || open.back().object) return;
        new_line(open.size(), !open.back().empty);
        open.back().empty = false;
    };
    walk_events(
        events,
        [&](char c) {
            element();
            text += c;
            open.push_back({c == '{', true});
        },
        [&] {
            const Open done = open.back();
            open.pop_back();
            if (!done.empty) new_line(open.size(), false);
            text += done.object ? '}' : ']';
        },
        [&](std::string_view name) {
            new_line(open.size(), !open.back().empty);
            open.back().empty = false;
            cv_core::json::append_quoted(text, name);
            text += ": ";
        },
        [&](char c) {
            element();
            if (c == 'S') text += '"';
            cuts.push_back(text.size());
            if (c == 'S') text += '"';
        });
    cuts.push_back(text.size());
}

// A value's events parsed, for putting each object's members in key order.
class Sorting {
public:
    // `sorted`: `events` with each object's members in key order; `order`:
    // for each value there, its place among the values of `events`. False
    // when an object names a member twice.
    bool sort(std::string_view events, std::string& sorted, std::vector<std::uint32_t>& order) {
        events_ = events;
        at_ = 0;
        values_ = 0;
        nodes_.clear();
        members_.clear();
        sorted.clear();
        order.clear();
        if (!parse()) return false;
        emit(0, sorted, order);
        return true;
    }

private:
    struct Node {
        char kind;
        // Scalars: the value's place; arrays and objects: their members' or
        // elements' range in `members_`.
        std::uint32_t value_or_begin;
        std::uint32_t end;
    };
    struct Member {
        std::string_view name;
        std::uint32_t node;
    };

    // The value at `at_`, its nodes added after the one it is given.
    bool parse() {
        const char kind = events_[at_++];
        const auto node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({kind, values_, 0});
        if (kind == 'S' || kind == 'V') {
            ++values_;
            return true;
        }
        std::vector<Member> inner;
        while (events_[at_] != 'E') {
            std::string_view name;
            if (kind == '{') {
                ++at_;  // 'K'
                const std::size_t size = cv_core::varint::take(events_, at_);
                name = events_.substr(at_, size);
                at_ += size;
            }
            inner.push_back({name, static_cast<std::uint32_t>(nodes_.size())});
            if (!parse()) return false;
        }
        ++at_;
        if (kind == '{') {
            // The parsed value's map orders its keys byte by byte, unsigned.
            std::sort(inner.begin(), inner.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
            for (std::size_t k = 1; k < inner.size(); ++k) {
                if (inner[k].name == inner[k - 1].name) return false;
            }
        }
        nodes_[node].value_or_begin = static_cast<std::uint32_t>(members_.size());
        members_.insert(members_.end(), inner.begin(), inner.end());
        nodes_[node].end = static_cast<std::uint32_t>(members_.size());
        return true;
    }

    void emit(std::uint32_t node, std::string& sorted, std::vector<std::uint32_t>& order) const {
        const Node& n = nodes_[node];
        sorted += n.kind;
        if (n.kind == 'S' || n.kind == 'V') {
            order.push_back(n.value_or_begin);
            return;
        }
        for (std::uint32_t k = n.value_or_begin; k < n.end; ++k) {
            const Member& member = members_[k];
            if (n.kind == '{') {
                sorted += 'K';
                cv_core::varint::append(sorted, member.name.size());
                sorted += member.name;
            }
            emit(member.node, sorted, order);
        }
        sorted += 'E';
    }

    std::string_view events_;
    std::size_t at_ = 0;
    std::uint32_t values_ = 0;
    std::vector<Node> nodes_;
    std::vector<Member> members_;
};

}  // namespace

// The last distinct texts of one value of a shape's items, alike when the
// items are coded and when they are written. Its few fields fill one cache
// line, and its texts lie together in one block of its own, each in a
// place of the same width (its length, then its bytes): a value is mostly
// its slot's line and one more, rather than a line for each text's place
// and one for its bytes apart from it. A text too long for a place of
// `most_place` bytes lies apart, its place naming it.
struct HeldItems::Slot {
    // A byte of each text's length and bytes, to find equal ones fast
    // (only a hint, for coding). Sixteen, to be compared at once; the last
    // is never filled.
    alignas(16) std::array<std::uint8_t, 16> marks{};
    // The text the item before had; the one a new text replaces; how many
    // are held.
    std::uint8_t last = 0;
    std::uint8_t next = 0;
    std::uint8_t filled = 0;
    // How many times in a row the value was unlike all held, at most two.
    std::uint8_t changes = 0;
    // How many places the block has, and their width.
    std::uint8_t places = 0;
    std::uint16_t width = 0;
    // How many bytes at either end the last value unlike all held shared
    // with the one before it: a count or a time changes in the same place
    // from item to item.
    std::uint32_t prefix = 0;
    std::uint32_t suffix = 0;
    std::unique_ptr<char[]> block;
    // The texts too long for a place, by their place; made when one comes.
    std::unique_ptr<std::array<std::unique_ptr<char[]>, recent_values>> apart;

    // The widest place: a longer text lies apart.
    static constexpr std::size_t most_place = 128;
    static constexpr std::size_t size_bytes = sizeof(std::uint32_t);

    std::size_t size(std::size_t k) const {
        std::uint32_t size = 0;
        std::memcpy(&size, block.get() + k * width, size_bytes);
        return size;
    }
    const char* data(std::size_t k) const {
        const char* const place = block.get() + k * width;
        return size(k) + size_bytes <= width ? place + size_bytes : (*apart)[k].get();
    }
    std::string_view view(std::size_t k) const { return {data(k), size(k)}; }
    bool equals(std::size_t k, const char* text, std::size_t n) const {
        const char* const place = block.get() + k * width;
        std::uint32_t size = 0;
        std::memcpy(&size, place, size_bytes);
        if (size != n) return false;
        return bytes::same(size + size_bytes <= width ? place + size_bytes : (*apart)[k].get(), text, n);
    }

    // A value's code: the place of the recent text it is, or `changed`. It
    // takes the bits that tell the texts held and a change apart, and one
    // that tells a change when the value changed the last two times.
    static constexpr unsigned changed = 0xFF;
    [[gnu::always_inline]] void code(Bits& bits, unsigned k) {
        if (changes >= 2 && filled != 0) {
            if (k == changed) bits.put(1, 1);
            else bits.put(k << 1, 1 + static_cast<unsigned>(std::bit_width(filled - 1U)));
        } else {
            bits.put(k == changed ? filled : k, static_cast<unsigned>(std::bit_width(unsigned{filled})));
        }
        coded(k);
    }
    [[gnu::always_inline]] unsigned take(BitsRead& bits) {
        unsigned k = 0;
        if (changes >= 2 && filled != 0) {
            k = bits.take(1) != 0 ? changed : bits.take(static_cast<unsigned>(std::bit_width(filled - 1U)));
        } else {
            k = bits.take(static_cast<unsigned>(std::bit_width(unsigned{filled})));
            if (k == filled) k = changed;
        }
        coded(k);
        return k;
    }
    void coded(unsigned k) { changes = k == changed ? static_cast<std::uint8_t>(std::min(changes + 1, 2)) : 0; }

    void clear() {
        last = 0;
        next = 0;
        filled = 0;
        changes = 0;
        prefix = 0;
        suffix = 0;
    }
    char* join(const char* data, std::size_t size, std::size_t held, char* to) const;

    // Holds `text` where a value not held goes, made the one the next
    // item's is coded against. `text` lies outside the slot.
    [[gnu::always_inline]] void replace(const char* text, std::size_t size) {
        const std::uint8_t k = next;
        last = k;
        next = static_cast<std::uint8_t>(k + 1 == recent_values ? 0 : k + 1);
        if (filled < recent_values) ++filled;
        if (k < places && size + size_bytes <= width) [[likely]] {
            char* const place = block.get() + std::size_t{k} * width;
            const auto n = static_cast<std::uint32_t>(size);
            std::memcpy(place, &n, size_bytes);
            bytes::copy(place + size_bytes, text, size);
            if (apart) [[unlikely]] (*apart)[k].reset();
            return;
        }
        replace_elsewhere(k, text, size);
    }

private:
    // A text that needs a wider place, one more, or lies apart.
    [[gnu::noinline]] void replace_elsewhere(std::size_t k, const char* text, std::size_t size) {
        const std::size_t need = std::min(size + size_bytes, most_place);
        if (k >= places || need > width) make_room(k, need);
        char* const place = block.get() + k * width;
        const auto n = static_cast<std::uint32_t>(size);
        std::memcpy(place, &n, size_bytes);
        if (size + size_bytes <= width) {
            bytes::copy(place + size_bytes, text, size);
            if (apart) (*apart)[k].reset();
            return;
        }
        if (!apart) apart = std::make_unique<std::array<std::unique_ptr<char[]>, recent_values>>();
        std::unique_ptr<char[]>& far = (*apart)[k];
        far.reset(new char[size + copy_slack]);
        bytes::copy(far.get(), text, size);
    }

    // A block with place `k` and places `need` bytes wide at least, the
    // texts held kept.
    void make_room(std::size_t k, std::size_t need) {
        const std::size_t places_now = std::max<std::size_t>(places, std::min(std::max<std::size_t>(2 * places, k + 1), recent_values));
        const std::size_t width_now = std::max<std::size_t>(width, (need + 7) & ~std::size_t{7});
        std::unique_ptr<char[]> grown(new char[places_now * width_now + copy_slack]);
        // A place not yet filled holds an empty text.
        for (std::size_t i = places; i < places_now; ++i) std::memset(grown.get() + i * width_now, 0, size_bytes);
        for (std::size_t i = 0; i < places; ++i) {
            const std::size_t n = size(i);
            char* const place = grown.get() + i * width_now;
            std::memcpy(place, block.get() + i * width, size_bytes);
            // A text apart stays apart: no place is wider than it needs.
            if (n + size_bytes <= width) std::memcpy(place + size_bytes, block.get() + i * width + size_bytes, n);
        }
        block = std::move(grown);
        places = static_cast<std::uint8_t>(places_now);
        width = static_cast<std::uint16_t>(width_now);
    }
};

// A changed value held as the start of one of the slot's texts, its own
// bytes and the end of another, at `to`, when that takes fewer than `held`
// bytes: a name of a kind and a place seen in different items before. The
// texts of the first eight places are looked at, for what looking costs.
// Gives the end, or null.
char* HeldItems::Slot::join(const char* data, std::size_t size, std::size_t held, char* to) const {
    // The text of the longest start and the one of the longest end, each
    // found by its first or last sixteen bytes where both have that many,
    // then followed further.
    std::size_t first = 0;
    std::size_t p = 0;
    std::size_t second = 0;
    std::size_t s = 0;
    const char* place = block.get();
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
        for (std::size_t k = 0; k < std::min<std::size_t>(filled, joined_places); ++k, place += width) {
            std::uint32_t n = 0;
            std::memcpy(&n, place, size_bytes);
            const char* const text = n + size_bytes <= width ? place + size_bytes : (*apart)[k].get();
            std::size_t start = 0;
            std::size_t end = 0;
            if (n >= 16) {
                const auto heads = static_cast<std::uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)))));
                const auto tails = static_cast<std::uint16_t>(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(tail, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 16)))));
                // A bit past the sixteen, so that neither count asks
                // whether any is set.
                start = static_cast<std::size_t>(__builtin_ctz(~unsigned{heads}));
                end = top_ones16(tails);
            } else {
                start = bytes::common_prefix(data, text, n);
                end = bytes::common_suffix(data + size, text + n, n);
            }
            // The longest so far kept by masks: which text is longer is
            // the data's.
            const std::size_t longer_start = 0 - std::size_t{start > p};
            const std::size_t longer_end = 0 - std::size_t{end > s};
            first ^= (first ^ k) & longer_start;
            p ^= (p ^ start) & longer_start;
            second ^= (second ^ k) & longer_end;
            s ^= (s ^ end) & longer_end;
        }
    } else
#endif
    {
        for (std::size_t k = 0; k < std::min<std::size_t>(filled, joined_places); ++k) {
            const std::string_view text = view(k);
            const std::size_t shorter = std::min(size, text.size());
            const std::size_t start = bytes::common_prefix(data, text.data(), shorter);
            const std::size_t end = bytes::common_suffix(data + size, text.data() + text.size(), shorter);
            first = start > p ? k : first;
            p = std::max(p, start);
            second = end > s ? k : second;
            s = std::max(s, end);
        }
    }
    if (p == 16) {
        const std::string_view text = view(first);
        p = bytes::common_prefix(data, text.data(), std::min(size, text.size()));
    }
    if (s == 16) {
        const std::string_view text = view(second);
        s = bytes::common_suffix(data + size, text.data() + text.size(), std::min(size, text.size()));
    }
    s = std::min(s, size - p);
    const std::size_t m = size - p - s;
    const bool digits = digits_only(data + p, m);
    if (2 + varint_size(m) + varint_size(p) + varint_size(s) + (digits ? (m + 1) / 2 : m) >= held) return nullptr;
    *to++ = static_cast<char>(digits ? joined_digits : joined_value);
    *to++ = static_cast<char>(first | second << 4);
    to += cv_core::varint::put(to, m);
    to += cv_core::varint::put(to, p);
    to += cv_core::varint::put(to, s);
    if (digits) return pack_digits(to, data + p, m);
    bytes::copy(to, data + p, m);
    return to + m;
}

// The slots of a list's values: one for each place in an item that a value
// is found at, named by the names and element numbers from the item down
// to it, whatever the rest of the item's shape. Items of different shapes
// (a member left out, a list one element longer, a null for a text) code
// a value against the same value of all the items before them, not only of
// those of their own shape, and a list of a few dozen shapes keeps a few
// dozen slots rather than a few dozen for each shape. The coder and the
// writer give them out alike, as the shapes are defined in the code.
struct HeldItems::Fields {
    std::vector<Slot> slots;
    std::unordered_map<std::string, std::uint32_t> ids;
    // Where the values of the shape being placed are, and the places met
    // for the first time.
    std::string path;
    std::vector<std::string> paths;

    // How many slots are held at most: past them, the code starts anew.
    static constexpr std::size_t most_slots = std::size_t{1} << 13;

    // The slots of the values of a shape's events in written order, at
    // `to`: new ones for places not met before, unless there would be more
    // than `most_slots` (false, and none given).
    bool place(std::string_view events, std::vector<std::uint32_t>& to);
    void clear() {
        slots.clear();
        ids.clear();
    }
};

bool HeldItems::Fields::place(std::string_view events, std::vector<std::uint32_t>& to) {
    struct Open {
        std::size_t base;
        bool array;
        std::uint32_t element;
    };
    std::vector<Open> open;
    path.clear();
    paths.clear();
    // An element's place: after its list's, its number.
    const auto element = [&] {
        if (open.empty() || !open.back().array) return;
        path.resize(open.back().base);
        path += '[';
        cv_core::varint::append(path, open.back().element++);
    };
    walk_events(
        events,
        [&](char c) {
            element();
            open.push_back({path.size(), c == '[', 0});
        },
        [&] { open.pop_back(); },
        [&](std::string_view name) {
            path.resize(open.back().base);
            path += '.';
            cv_core::varint::append(path, name.size());
            path.append(name);
        },
        [&](char) {
            element();
            paths.push_back(path);
        });
    std::size_t fresh = 0;
    for (const std::string& p : paths) fresh += ids.contains(p) ? 0 : 1;
    if (slots.size() + fresh > most_slots) return false;
    to.clear();
    for (std::string& p : paths) {
        const auto [at, made] = ids.try_emplace(std::move(p), static_cast<std::uint32_t>(slots.size()));
        if (made) slots.emplace_back();
        to.push_back(at->second);
    }
    return true;
}

HeldItems::HeldItems() : fields_(std::make_unique<Fields>()) {}
HeldItems::~HeldItems() = default;

// ---- Taking an item's events ---------------------------------------------

void HeldItems::diverge(char kind, std::string_view name) {
    const Shape& from = shapes_[follow_];
    const auto at = static_cast<std::size_t>(next_ - from.events.data());
    // The event at `at` of `shape` is the item's: where the item goes on.
    const auto takes = [&](const Shape& shape) -> const char* {
        if (shape.events.size() <= at || shape.events[at] != kind) return nullptr;
        std::size_t i = at + 1;
        if (kind == 'K') {
            const std::size_t size = cv_core::varint::take(shape.events, i);
            if (size != name.size() || !bytes::same(shape.events.data() + i, name.data(), size)) return nullptr;
            i += size;
        }
        return shape.events.data() + i;
    };
    // A name too long for the quick test, or an item going on as another
    // shape did before.
    if (const char* on = takes(from)) {
        next_ = on;
        return;
    }
    for (std::size_t b = from.branch_from[at]; b != 0; b = from.branches[b - 1].next) {
        const Shape::Branch& branch = from.branches[b - 1];
        const Shape& to = shapes_[branch.shape];
        if (to.born != branch.born) continue;
        if (const char* on = takes(to)) {
            follow_ = branch.shape;
            next_ = on;
            return;
        }
    }
    // The item so far is the followed shape's first bytes.
    left_ = follow_;
    left_born_ = from.born;
    left_at_ = at;
    learned_.assign(from.events, 0, at);
    follow_ = none;
    next_ = no_events;
}

void HeldItems::add_branch(std::size_t to) {
    if (left_ == none || left_ == to) return;
    Shape& from = shapes_[left_];
    // The shape left was replaced by the one learned.
    if (from.born != left_born_) return;
    std::erase_if(from.branches, [&](const Shape::Branch& b) { return shapes_[b.shape].born != b.born; });
    if (from.branches.size() >= most_branches) from.branches.erase(from.branches.begin());
    from.branches.push_back({static_cast<std::uint32_t>(left_at_), static_cast<std::uint32_t>(to), shapes_[to].born, 0});
    index_branches(from);
}

void HeldItems::index_branches(Shape& shape) {
    shape.branch_from.assign(shape.events.size() + 1, 0);
    for (std::size_t b = shape.branches.size(); b != 0; --b) {
        Shape::Branch& branch = shape.branches[b - 1];
        branch.next = shape.branch_from[branch.at];
        shape.branch_from[branch.at] = static_cast<std::uint8_t>(b);
    }
}

void HeldItems::aim() {
    aim_every_ = std::min(aim_every_ * 4, most_aim_every);
    until_aim_ = aim_every_;
    start_shape_ = often_hits_ > last_hits_ ? often_shape_ : none;
    last_hits_ = 0;
    often_hits_ = 0;
    // The shapes, most taken first.
    std::vector<std::uint32_t> by_taken;
    std::size_t branches = 0;
    for (std::size_t j = 0; j < shapes_.size(); ++j) {
        if (shapes_[j].taken != 0) by_taken.push_back(static_cast<std::uint32_t>(j));
        branches += shapes_[j].branches.size();
    }
    std::sort(by_taken.begin(), by_taken.end(), [&](std::uint32_t a, std::uint32_t b) {
        return shapes_[a].taken != shapes_[b].taken ? shapes_[a].taken > shapes_[b].taken : a < b;
    });
    often_shape_ = by_taken.empty() ? none : by_taken.front();
    // A branch may go to any shape whose events are those of the shape it
    // leaves up to its place and those of the shape it goes to at its
    // place: of those, to the one most taken. The shapes more taken than
    // the one it goes to are compared, while they are few enough.
    if (branches * by_taken.size() <= most_aim_comparisons) {
        for (Shape& from : shapes_) {
            for (Shape::Branch& branch : from.branches) {
                const Shape& to = shapes_[branch.shape];
                if (to.born != branch.born) continue;
                // The event at the branch's place of the shape it goes to.
                std::size_t end = branch.at + 1;
                if (to.events[branch.at] == 'K') {
                    const std::size_t size = cv_core::varint::take(to.events, end);
                    end += size;
                }
                for (const std::uint32_t j : by_taken) {
                    if (j == branch.shape) break;
                    const Shape& other = shapes_[j];
                    if (other.events.size() >= end &&
                        std::memcmp(other.events.data(), from.events.data(), branch.at) == 0 &&
                        std::memcmp(other.events.data() + branch.at, to.events.data() + branch.at, end - branch.at) == 0) {
                        branch.shape = j;
                        branch.born = other.born;
                        break;
                    }
                }
            }
        }
    }
    for (Shape& shape : shapes_) shape.taken /= 2;
}

void HeldItems::other_event(char kind) {
    if (!in_item_) {
        // Between items nothing lies where the code may move.
        if (code_.size() - code_.sealed() >= seal_every) code_.seal();
        in_item_ = true;
        item_from_ = code_.size();
        value_count_ = 0;
        own_.clear();
        integer_count_ = 0;
        value_bytes_ = 0;
        depth_ = 0;
        learned_.clear();
        left_ = none;
        // Most items have the shape of the item before, or of most items.
        follow_ = start_shape_ != none ? start_shape_ : last_shape_;
        next_ = follow_ != none ? shapes_[follow_].events.c_str() : no_events;
        if (*next_ == kind) {
            ++next_;
            return;
        }
    }
    if (long_) {
        long_event(kind);
        return;
    }
    if (next_ != no_events) {
        diverge(kind);
        if (next_ != no_events) return;
    }
    learned_ += kind;
    // A followed shape is within the bounds; a learned item is checked at
    // each event it does not follow, the last included.
    if (value_count_ > most_values || learned_.size() > most_events) [[unlikely]] go_long();
}

// A number's text goes after the item's other texts, which the item's
// first event clears.
template <class Write>
void HeldItems::own_value(Write&& write) {
    event('V');
    const std::size_t from = own_.size();
    write(own_);
    add_value(nullptr, from, own_.size() - from);
}

template <class Integer>
void HeldItems::integer(Integer value) {
    if (integer_count_ == integer_places) [[unlikely]] {
        own_value([&](std::string& out) { detail::append_integer(out, value); });
        return;
    }
    if (!integers_) [[unlikely]]
        integers_.reset(new char[integer_places * integer_place]());
    event('V');
    // Counted after the event, which may start the item.
    char* const place = integers_.get() + integer_count_++ * integer_place;
    const char* const end = std::to_chars(place, place + integer_place, value).ptr;
    add_value(place, 0, static_cast<std::size_t>(end - place));
}

void HeldItems::number(std::int64_t value) { integer(value); }

void HeldItems::number(std::uint64_t value) { integer(value); }

void HeldItems::number(double value) {
    if (long_) [[unlikely]] {
        event('V');
        long_double(value);
        return;
    }
    own_value([&](std::string& out) { detail::append_float(out, value); });
}

void HeldItems::string(std::string_view value) {
    event('S');
    if (long_ || value_bytes_ + value.size() > most_value_bytes) [[unlikely]] {
        // Held as it reads, escaped as it is written: not copied on the
        // way, and no larger than the page held it.
        if (!long_) go_long();
        long_raw_string(value);
        return;
    }
    const std::size_t from = own_.size();
    cv_core::json::append_quoted(own_, value);
    // The quotes are the shape's.
    add_value(nullptr, from + 1, own_.size() - from - 2);
}

void HeldItems::other_key(std::string_view name) {
    if (long_ || learned_.size() + name.size() > most_events) [[unlikely]] {
        if (!long_) go_long();
        long_key(name);
        return;
    }
    if (next_ != no_events) {
        diverge('K', name);
        if (next_ != no_events) return;
    }
    learned_ += 'K';
    cv_core::varint::append(learned_, name.size());
    learned_ += name;
}

// ---- Holding a taken item ------------------------------------------------

void HeldItems::item_done() {
    if (drops_ && drops_()) [[unlikely]] {
        drop_item();
        return;
    }
    std::size_t index = follow_;
    bool define = false;
    if (!long_ && index == none) {
        if (const auto known = known_.find(learned_); known != known_.end()) {
            index = known->second;
        } else if (unrepeated_ >= unrepeated_whole / 2 && ++unlearned_ % learned_one_in != 0) {
            // Where the shapes made room for were taken by their first item
            // alone, a new shape is not learned, but for one now and then:
            // learning it and writing its text cost more than its events.
            go_long();
        } else {
            index = learned_shape();
            // Naming a member twice, it is held as its events, whose
            // writer keeps the last.
            if (index == none) go_long();
            define = true;
        }
        if (!long_) add_branch(index);
    }
    in_item_ = false;
    next_ = no_events;
    ++count_;
    if (long_) {
        long_ = false;
        value_room_ = values_.size();
        long_open_.clear();
        let_go_of_long_texts();
        return;
    }
    Shape& shape = shapes_[index];
    shape.used = ++clock_;
    ++shape.taken;
    last_hits_ += index == last_shape_;
    often_hits_ += index == often_shape_;
    last_shape_ = index;
    if (--until_aim_ == 0) aim();
    code_values(shape, index, define);
}

void HeldItems::drop_item() {
    // An item of a shape is coded only once complete, and learns nothing
    // before: of it only one held as its events is in the code.
    in_item_ = false;
    next_ = no_events;
    follow_ = none;
    if (!long_) return;
    code_.truncate(item_from_);
    long_ = false;
    value_room_ = values_.size();
    long_open_.clear();
    let_go_of_long_texts();
}

std::size_t HeldItems::learned_shape() {
    static thread_local Sorting sorting;
    if (!sorting.sort(learned_, sorting_events_, sorting_order_)) return none;
    bool same = true;
    for (std::size_t i = 0; i < sorting_order_.size() && same; ++i) same = sorting_order_[i] == i;
    if (same) sorting_order_.clear();
    // Too many places met: the code starts anew, this item's shape the
    // first one.
    std::vector<std::uint32_t> slots;
    if (!fields_->place(sorting_events_, slots)) {
        forget();
        fields_->place(sorting_events_, slots);
    }
    std::size_t j = shapes_.size();
    if (j < shapes) {
        shapes_.emplace_back();
    } else {
        // The shape unused longest makes room.
        j = 0;
        for (std::size_t k = 1; k < shapes_.size(); ++k) {
            if (shapes_[k].used < shapes_[j].used) j = k;
        }
        if (shapes_[j].used == shapes_[j].born + 1) unrepeated_ += (unrepeated_whole - unrepeated_) / 16;
        else unrepeated_ -= unrepeated_ / 16;
        known_.erase(shapes_[j].events);
    }
    Shape& shape = shapes_[j];
    shape.born = ++clock_;
    shape.branches.clear();
    shape.taken = 0;
    shape.events.swap(learned_);
    index_branches(shape);
    shape.order.swap(sorting_order_);
    shape.sorted.clear();
    if (sorting_events_ != shape.events) shape.sorted.swap(sorting_events_);
    shape.slots.swap(slots);
    known_.emplace(shape.events, j);
    return j;
}

void HeldItems::forget() {
    shapes_.clear();
    known_.clear();
    fields_->clear();
    last_shape_ = none;
    start_shape_ = none;
    often_shape_ = none;
    follow_ = none;
    left_ = none;
    const char tag = static_cast<char>(forget_code);
    code_.append(std::string_view(&tag, 1));
}

void HeldItems::code_values(Shape& shape, std::size_t index, bool define) {
    const std::string& written = shape.sorted.empty() ? shape.events : shape.sorted;
    const std::size_t n = value_count_;
    const std::size_t code_room = (most_code_bits * n + 7) / 8 + 8;
    const std::size_t bound = 2 * cv_core::varint::max_bytes + (define ? written.size() : 0) + code_room +
                              n * (1 + 3 * cv_core::varint::max_bytes) + value_bytes_;
    if (record_.size() < bound) record_.resize(std::max(bound, 2 * record_.size()));
    char* const begin = record_.data();
    char* head = begin;
    head += cv_core::varint::put(head, first_shape_tag + 2 * index + (define ? 1 : 0));
    if (define) {
        head += cv_core::varint::put(head, written.size());
        std::memcpy(head, written.data(), written.size());
        head += written.size();
    }
    // The values' codes go after the head, their changed bytes after room
    // for the codes; the two are joined when they are held.
    Bits codes(head);
    char* const changes = head + code_room;
    char* to = changes;
    // What the loop reads of this and of the shape, in registers: the
    // bytes it writes may be anything's, as far as the compiler knows, so
    // it would read them anew for each value. Values in the order they
    // came are read through an order of their own.
    if (shape.order.empty() && in_order_.size() < n) {
        for (auto i = static_cast<std::uint32_t>(in_order_.size()); i < n; ++i) in_order_.push_back(i);
    }
    const std::uint32_t* const order = shape.order.empty() ? in_order_.data() : shape.order.data();
    const Value* const values = values_.data();
    const char* const own = own_.data();
    const std::uint32_t* const slot_of = shape.slots.data();
    Slot* const slots = fields_->slots.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = values[order[i]];
        const char* const data = v.data != nullptr ? v.data : own + v.at;
        const std::size_t size = v.size;
        Slot& slot = slots[slot_of[i]];
        const std::uint8_t was = slot.last;
        // A value mostly is one of the texts its slot holds, the one the
        // item before had or one it takes turns with: the texts whose marks
        // are its mark are compared with it, that one first. What the
        // value is decides the branches taken, and those of values drawn at
        // random are not foreseen: one branch tells a held text from a new
        // one.
        const std::uint8_t mark = value_mark(data, size);
        unsigned candidates = 0;
#if defined(__SSE2__)
        const __m128i marks = _mm_load_si128(reinterpret_cast<const __m128i*>(slot.marks.data()));
        candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(marks, _mm_set1_epi8(static_cast<char>(mark)))));
#else
        for (std::size_t k = 0; k < recent_values; ++k) candidates |= unsigned{slot.marks[k] == mark} << k;
#endif
        candidates &= (1U << slot.filled) - 1;
        if (candidates != 0) {
            unsigned k = (candidates >> was & 1U) != 0 ? was : static_cast<unsigned>(std::countr_zero(candidates));
            const auto equals = [&](unsigned at) { return slot.equals(at, data, size); };
            bool found = equals(k);
            // Another text of the same mark.
            for (candidates &= ~(1U << k); !found && candidates != 0; candidates &= candidates - 1) {
                k = static_cast<unsigned>(std::countr_zero(candidates));
                found = equals(k);
            }
            if (found) {
                slot.code(codes, k);
                slot.last = static_cast<std::uint8_t>(k);
                continue;
            }
        }
        slot.code(codes, Slot::changed);
        const std::string_view base = slot.filled != 0 ? slot.view(slot.last) : std::string_view();
        const std::size_t shorter = std::min(size, base.size());
        const std::size_t p = bytes::common_prefix(data, base.data(), shorter);
        const std::size_t s = bytes::common_suffix(data + size, base.data() + base.size(), shorter - p);
        const std::size_t m = size - p - s;
        const bool digits = digits_only(data + p, m);
        const bool alike = (p == slot.prefix) & (s == slot.suffix) & (m <= most_alike);
        // What the value takes held as its bytes between the shared ends,
        // counted where another form may take less.
        const auto held_between = [&] {
            return (alike ? 1
                          : 1 + varint_size(p) + varint_size(s) + (m >= long_value ? varint_size(m - long_value) : 0)) +
                   (digits ? (m + 1) / 2 : m);
        };
        std::size_t bytes_held = 0;
        // A number is of the size of the value before, and takes two bytes
        // at the fewest. Where it is short, the places of the digits of
        // the value before.
        Number number;
        if (size == base.size() && m > 2) {
            bytes_held = held_between();
            if (bytes_held > 2) number = as_number(data, size, base, p, s);
        }
        char* joined = nullptr;
        if (number.digits == 0 && !digits && m >= most_joined_middle && slot.filled > 1) {
            if (bytes_held == 0) bytes_held = held_between();
            joined = slot.join(data, size, bytes_held, to);
        }
        if (joined != nullptr) {
            to = joined;
        } else if (number.digits != 0 && number.held(slot.prefix, slot.suffix) < bytes_held) {
            if (number.prefix == slot.prefix && number.suffix == slot.suffix) {
                *to++ = static_cast<char>(number_alike);
            } else {
                *to++ = static_cast<char>(number_value);
                to += cv_core::varint::put(to, number.prefix);
                to += cv_core::varint::put(to, number.suffix);
                slot.prefix = static_cast<std::uint32_t>(number.prefix);
                slot.suffix = static_cast<std::uint32_t>(number.suffix);
            }
            const std::size_t between = size - number.prefix - number.suffix;
            to = put_number(to, data + number.prefix, base.data() + number.prefix, between, number.digits);
        } else {
            if (alike) {
                *to++ = static_cast<char>(changed_alike + (digits ? most_alike + 1 : 0) + m);
            } else {
                *to++ = static_cast<char>(changed_value + (digits ? long_value + 1 : 0) + std::min(m, long_value));
                if (m >= long_value) to += cv_core::varint::put(to, m - long_value);
                to += cv_core::varint::put(to, p);
                to += cv_core::varint::put(to, s);
                slot.prefix = static_cast<std::uint32_t>(p);
                slot.suffix = static_cast<std::uint32_t>(s);
            }
            if (digits) {
                to = pack_digits(to, data + p, m);
            } else {
                bytes::copy(to, data + p, m);
                to += m;
            }
        }
        slot.replace(data, size);
        slot.marks[slot.last] = mark;
    }
    const char* const codes_end = codes.flush();
    code_.append(std::string_view(begin, static_cast<std::size_t>(codes_end - begin)),
                 std::string_view(changes, static_cast<std::size_t>(to - changes)));
    let_go_of_long_texts();
}

void HeldItems::let_go_of_long_texts() {
    // Room kept for the next item, but not that of a huge one.
    if (own_.capacity() > long_item_values) std::string().swap(own_);
}

// ---- An item held as its events -------------------------------------------

void HeldItems::go_long() {
    // The item's events so far: the followed shape's first ones, else
    // those learned. The last may be a value's whose value is yet to come.
    std::string_view events = learned_;
    if (follow_ != none) {
        const std::string& followed = shapes_[follow_].events;
        events = std::string_view(followed).substr(0, static_cast<std::size_t>(next_ - followed.data()));
        last_shape_ = follow_;
    }
    const char tag = static_cast<char>(long_item);
    code_.append(std::string_view(&tag, 1));
    long_ = true;
    value_room_ = 0;
    long_open_.clear();
    std::size_t value = 0;
    for (std::size_t i = 0; i < events.size();) {
        const char kind = events[i++];
        if (kind == 'K') {
            const std::size_t size = cv_core::varint::take(events, i);
            long_key(events.substr(i, size));
            i += size;
        } else if ((kind == 'S' || kind == 'V') && value < value_count_) {
            const Value& v = values_[value++];
            long_put(kind == 'S' ? item_quoted : item_scalar,
                     std::string_view(v.data != nullptr ? v.data : own_.data() + v.at, v.size));
        } else {
            long_event(kind);
        }
    }
    // `learned_` may be what `events` views: cleared after.
    follow_ = none;
    next_ = no_events;
    learned_.clear();
    value_count_ = 0;
    value_bytes_ = 0;
}

const char* HeldItems::long_put(unsigned kind, std::string_view bytes) {
    char head[1 + cv_core::varint::max_bytes];
    std::size_t head_size = 1;
    if (bytes.size() < long_size_in_head) {
        head[0] = static_cast<char>(kind << 5 | bytes.size());
    } else {
        head[0] = static_cast<char>(kind << 5 | long_size_in_head);
        head_size += cv_core::varint::put(head + 1, bytes.size() - long_size_in_head);
    }
    return code_.append(std::string_view(head, head_size), bytes).data();
}

void HeldItems::long_event(char kind) {
    switch (kind) {
        case '{':
        case '[': {
            const bool member = !long_open_.empty() && long_open_.back().object;
            const char head[1 + sizeof(std::uint32_t)] = {
                static_cast<char>((kind == '{' ? item_object : item_array) << 5 | (member ? item_sized : 0))};
            const std::string_view size = code_.append(std::string_view(head, 1), std::string_view(head + 1, member ? 4 : 0));
            long_open_.push_back({const_cast<char*>(size.data()) - 1, {}, member ? code_.size() : none, kind == '{', true});
            return;
        }
        case 'E': {
            const LongOpen done = long_open_.back();
            long_open_.pop_back();
            if (!done.ordered) *done.head = static_cast<char>(*done.head | item_out_of_order);
            long_put(item_end, {});
            if (done.sized_from != none) {
                const auto size = static_cast<std::uint32_t>(code_.size() - done.sized_from);
                std::memcpy(done.head + 1, &size, sizeof size);
            }
            return;
        }
        default:  // 'S', 'V': the value comes next
            long_kind_ = kind;
            return;
    }
}

void HeldItems::long_key(std::string_view name) {
    const std::string_view held(long_put(item_name, name), name.size());
    LongOpen& open = long_open_.back();
    // An object's first name is after none.
    if (open.last.data() != nullptr && !(open.last < name)) open.ordered = false;
    open.last = held;
}

void HeldItems::other_value(const char* data, std::size_t at, std::size_t size) {
    if (long_ || value_bytes_ + size > most_value_bytes) {
        long_item_value(data, at, size);
        return;
    }
    values_.resize(std::max<std::size_t>(64, 2 * values_.size()));
    value_room_ = values_.size();
    add_value(data, at, size);
}

void HeldItems::long_item_value(const char* data, std::size_t at, std::size_t size) {
    if (!long_) go_long();
    const std::size_t own = data == nullptr ? at : own_.size();
    long_put(long_kind_ == 'S' ? item_quoted : item_scalar, std::string_view(data != nullptr ? data : own_.data() + at, size));
    // A number's text made for it is not kept.
    own_.resize(own);
    if (depth_ == 0) item_done();
}

void HeldItems::long_raw_string(std::string_view value) {
    long_put(item_unescaped, value);
    if (depth_ == 0) item_done();
}

void HeldItems::long_double(double value) {
    char text[32];
    std::string written;
    detail::append_float(written, value);
    if (written.size() <= sizeof value) {
        long_put(item_scalar, written);
    } else {
        // Its text may be longer than the page had it ("1e9").
        std::memcpy(text, &value, sizeof value);
        long_put(item_double, std::string_view(text, sizeof value));
    }
    if (depth_ == 0) item_done();
}

void HeldItems::append_value(const nlohmann::json& item) {
    using nlohmann::json;
    in_item_ = false;
    next_ = no_events;
    // Walked with a stack of its own, as `append_pretty` walks a value. The
    // members of a value come in key order, each once.
    std::vector<detail::Elements> open;
    const auto take = [&](const json& v) {
        switch (v.type()) {
            case json::value_t::object:
            case json::value_t::array:
                start(v.is_object());
                if (v.empty()) end();
                else open.emplace_back(v);
                return;
            case json::value_t::string: {
                const std::string& text = v.get_ref<const std::string&>();
                if (cv_core::json::is_plain(text)) plain_string(text);
                else string(text);
                return;
            }
            case json::value_t::boolean: boolean(v.get<bool>()); return;
            case json::value_t::number_integer: number(v.get<std::int64_t>()); return;
            case json::value_t::number_unsigned: number(v.get<std::uint64_t>()); return;
            case json::value_t::number_float: number(v.get<double>()); return;
            default: null(); return;  // null, and the binary and discarded kinds no reply holds
        }
    };
    take(item);
    while (!open.empty()) {
        detail::Elements& elements = open.back();
        if (elements.done()) {
            open.pop_back();
            end();
            continue;
        }
        if (elements.is_object()) key(elements.key());
        take(elements.next());  // may grow the stack; `elements` is not used after this
    }
}

void HeldItems::mark(Mark& at) const {
    at.size_ = code_.size();
    at.count_ = count_;
}

void HeldItems::truncate(const Mark& at) {
    in_item_ = false;
    next_ = no_events;
    long_ = false;
    value_room_ = values_.size();
    long_open_.clear();
    if (code_.size() == at.size_) return;
    code_.truncate(at.size_);
    count_ = at.count_;
    // What the items dropped left in the shapes and their values' slots is
    // not known when the code is read: the items after this are coded as if
    // none came before.
    forget();
}

// ---- Writing -------------------------------------------------------------

namespace {

// The text being written, handed on a part at a time.
class Written;

// How much written text is handed on at a time: little enough to be in the
// processor's second-level cache still when it is copied out, and to take
// little of the heap.
constexpr std::size_t written_part = std::size_t{1} << 17;

// An item held as its events, written as `append_pretty` writes the value
// it reads as.
class LongItem {
public:
    // Where an event lies in the code.
    struct At {
        std::size_t part;
        std::size_t at;
    };
    LongItem(std::span<const std::string_view> parts, Written& out, std::string_view line_break,
             const std::function<void(std::string_view)>& put)
        : parts_(parts), out_(out), line_break_(line_break), put_(put) {
        std::size_t start = 0;
        for (const std::string_view part : parts) {
            starts_.push_back(start);
            start += part.size();
        }
    }

    // Writes the value at `from` as it is written `level` levels deep;
    // `from` is then where it ends.
    void value(At& from, std::size_t level);

private:
    struct Event {
        unsigned kind;
        std::size_t size;
        std::string_view bytes;
    };
    Event read(At& from) const;
    Event peek(At from) const { return read(from); }
    // Past the value at `from`.
    void skip(At& from) const;
    void new_line(std::size_t level, bool after_comma);
    // `text` as it is, and quoted with its escapes: a long one a part at a
    // time, without a copy of it whole.
    void put_as_is(std::string_view text);
    void put_quoted(std::string_view text);
    void hand_on();

    std::span<const std::string_view> parts_;
    // Where each part starts in the whole code.
    std::vector<std::size_t> starts_;
    Written& out_;
    std::string_view line_break_;
    const std::function<void(std::string_view)>& put_;
    std::string scratch_;
};

class Written {
public:
    explicit Written(std::size_t room) : data_(new char[room]), room_(room) {}

    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

    // Room for `n` more bytes; what is written is kept when it moves.
    char* room(std::size_t n) {
        if (room_ - size_ < n + copy_slack) {
            room_ = std::max(room_ * 2, size_ + n + copy_slack);
            std::unique_ptr<char[]> more(new char[room_]);
            std::memcpy(more.get(), data_.get(), size_);
            data_ = std::move(more);
        }
        return data_.get() + size_;
    }
    void grow(std::size_t n) { size_ += n; }
    void put(std::string_view text) {
        bytes::copy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t room_;
    std::size_t size_ = 0;
};

LongItem::Event LongItem::read(At& from) const {
    while (from.at == parts_[from.part].size()) {
        ++from.part;
        from.at = 0;
    }
    const std::string_view part = parts_[from.part];
    const auto head = static_cast<unsigned char>(part[from.at++]);
    Event e{static_cast<unsigned>(head >> 5U), head & 31U, {}};
    if (e.kind == item_object || e.kind == item_array) {
        // Its low bits are flags.
        if ((e.size & item_sized) != 0) {
            e.bytes = part.substr(from.at, sizeof(std::uint32_t));
            from.at += sizeof(std::uint32_t);
        }
        return e;
    }
    if (e.size == long_size_in_head) e.size += cv_core::varint::take(part, from.at);
    e.bytes = part.substr(from.at, e.size);
    from.at += e.size;
    return e;
}

void LongItem::skip(At& from) const {
    if (const Event e = peek(from); (e.kind == item_object || e.kind == item_array) && (e.size & item_sized) != 0) {
        read(from);
        std::uint32_t size = 0;
        std::memcpy(&size, e.bytes.data(), sizeof size);
        const std::size_t end = starts_[from.part] + from.at + size;
        from.part = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), end) - starts_.begin()) - 1;
        from.at = end - starts_[from.part];
        return;
    }
    std::size_t depth = 0;
    do {
        const unsigned kind = read(from).kind;
        if (kind == item_object || kind == item_array) ++depth;
        else if (kind == item_end) --depth;
    } while (depth != 0);
}

void LongItem::new_line(std::size_t level, bool after_comma) {
    if (after_comma) out_.put(",");
    out_.put(line_break_);
    char* to = out_.room(2 * level);
    std::memset(to, ' ', 2 * level);
    out_.grow(2 * level);
}

void LongItem::hand_on() {
    put_(std::string_view(out_.data(), out_.size()));
    out_.clear();
}

void LongItem::put_as_is(std::string_view text) {
    if (text.size() < written_part) {
        out_.put(text);
    } else {
        // A long text is handed on from where it is held.
        hand_on();
        put_(text);
    }
}

void LongItem::put_quoted(std::string_view text) {
    if (text.size() < written_part) {
        scratch_.clear();
        cv_core::json::append_quoted(scratch_, text);
        out_.put(scratch_);
        return;
    }
    out_.put("\"");
    while (!text.empty()) {
        // Cut before a byte that starts a character, or that no character
        // before it could take: each piece reads as it did in the whole.
        std::size_t cut = std::min(text.size(), written_part);
        if (cut < text.size()) {
            for (std::size_t back = 0; back < 4; ++back) {
                if ((static_cast<unsigned char>(text[cut - back]) & 0xC0) != 0x80) {
                    cut -= back;
                    break;
                }
            }
        }
        scratch_.clear();
        cv_core::json::append_quoted(scratch_, text.substr(0, cut));
        out_.put(std::string_view(scratch_).substr(1, scratch_.size() - 2));
        hand_on();
        text.remove_prefix(cut);
    }
    out_.put("\"");
}

void LongItem::value(At& from, std::size_t level) {
    const Event e = read(from);
    switch (e.kind) {
        case item_scalar: put_as_is(e.bytes); break;
        case item_quoted:
            out_.put("\"");
            put_as_is(e.bytes);
            out_.put("\"");
            break;
        case item_unescaped: put_quoted(e.bytes); break;
        case item_double: {
            double number = 0;
            std::memcpy(&number, e.bytes.data(), sizeof number);
            scratch_.clear();
            detail::append_float(scratch_, number);
            out_.put(scratch_);
            break;
        }
        case item_array:
        case item_object: {
            const bool object = e.kind == item_object;
            if (peek(from).kind == item_end) {
                read(from);
                out_.put(object ? "{}" : "[]");
                break;
            }
            out_.put(object ? "{" : "[");
            if (object && (e.size & item_out_of_order) != 0) {
                // Its names in order, the last of one named twice kept:
                // where each member's name lies.
                struct Member {
                    std::uint32_t part;
                    std::uint32_t at;
                };
                std::vector<Member> members;
                while (peek(from).kind != item_end) {
                    members.push_back({static_cast<std::uint32_t>(from.part), static_cast<std::uint32_t>(from.at)});
                    read(from);
                    skip(from);
                }
                read(from);
                const auto name = [this](Member m) {
                    At at{m.part, m.at};
                    return read(at).bytes;
                };
                // By name, then where it came.
                std::sort(members.begin(), members.end(), [&](Member a, Member b) {
                    const int c = name(a).compare(name(b));
                    return c != 0 ? c < 0 : a.part != b.part ? a.part < b.part : a.at < b.at;
                });
                bool first = true;
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (i + 1 < members.size() && name(members[i]) == name(members[i + 1])) continue;
                    At member{members[i].part, members[i].at};
                    new_line(level + 1, !first);
                    first = false;
                    put_quoted(read(member).bytes);
                    out_.put(": ");
                    value(member, level + 1);
                }
            } else {
                bool first = true;
                while (peek(from).kind != item_end) {
                    new_line(level + 1, !first);
                    first = false;
                    if (object) {
                        put_quoted(read(from).bytes);
                        out_.put(": ");
                    }
                    value(from, level + 1);
                }
                read(from);
            }
            new_line(level, false);
            out_.put(object ? "}" : "]");
            break;
        }
        default: break;
    }
    if (out_.size() >= written_part) hand_on();
}

}  // namespace

void HeldItems::write(std::string_view line_break, const std::function<void(std::string_view)>& put) const {
    // A shape as it is written: its fixed text, cut where the values go,
    // and its values' slots.
    struct LaidShape {
        std::string text;
        std::vector<std::size_t> cuts;
        std::vector<std::uint32_t> slots;
    };
    Fields fields;
    Written out(written_part + written_part / 4);
    std::vector<LaidShape> laid;
    std::vector<std::uint8_t> codes;
    std::size_t n = 0;
    // The code a run of parts at a time, each sealed block one: an item
    // lies whole in one run.
    code_.read([&](const std::span<const std::string_view> parts) {
        LongItem long_item_writer(parts, out, line_break, put);
        for (std::size_t part_at = 0; part_at < parts.size(); ++part_at) {
            std::string_view part = parts[part_at];
            std::size_t at = 0;
            while (at < part.size()) {
                const std::size_t tag = cv_core::varint::take(part, at);
                if (tag >= first_shape_tag) {
                    const std::size_t index = (tag - first_shape_tag) / 2;
                    if (index >= laid.size()) laid.resize(index + 1);
                    LaidShape& shape = laid[index];
                    if ((tag - first_shape_tag) % 2 != 0) {
                        const std::size_t size = cv_core::varint::take(part, at);
                        lay_out(part.substr(at, size), line_break, true, shape.text, shape.cuts);
                        shape.text.append(copy_slack, '\0');
                        fields.place(part.substr(at, size), shape.slots);
                        at += size;
                    }
                    if (n++ != 0) out.put(",");
                    const char* const fixed = shape.text.data();
                    std::size_t from = 0;
                    // The piece of fixed text before a value, then the value that
                    // keeps the first p bytes of `first` and the last s of
                    // `second` around m bytes of its own, read at `at`: the
                    // slot's new text.
                    const auto join = [&](Slot& slot, std::size_t piece, std::string_view first, std::string_view second,
                                          std::size_t p, std::size_t m, std::size_t s,
                                          bool digits) __attribute__((always_inline)) {
                        char* to = out.room(piece + p + m + s);
                        copy_over(to, fixed + from, piece);
                        to += piece;
                        bytes::copy(to, first.data(), p);
                        if (digits) {
                            unpack_digits(to + p, part.data() + at, m);
                            at += (m + 1) / 2;
                        } else {
                            bytes::copy(to + p, part.data() + at, m);
                            at += m;
                        }
                        bytes::copy(to + p + m, second.data() + second.size() - s, s);
                        slot.replace(to, p + m + s);
                        out.grow(piece + p + m + s);
                    };
                    const std::size_t values = shape.cuts.size() - 1;
                    // The codes first: their bits tell where they end.
                    codes.resize(values);
                    BitsRead bits(part.data() + at, part.data() + part.size());
                    for (std::size_t i = 0; i < values; ++i)
                        codes[i] = static_cast<std::uint8_t>(fields.slots[shape.slots[i]].take(bits));
                    at = static_cast<std::size_t>(bits.end() - part.data());
                    for (std::size_t i = 0; i < values; ++i) {
                        const std::size_t piece = shape.cuts[i] - from;
                        Slot& slot = fields.slots[shape.slots[i]];
                        const unsigned k = codes[i];
                        if (k != Slot::changed) {
                            const std::string_view text = slot.view(k);
                            slot.last = static_cast<std::uint8_t>(k);
                            char* to = out.room(piece + text.size());
                            copy_over(to, fixed + from, piece);
                            copy_over(to + piece, text.data(), text.size());
                            out.grow(piece + text.size());
                        } else if (const auto c = static_cast<unsigned char>(part[at]); c == joined_value || c == joined_digits) {
                            ++at;
                            const auto texts = static_cast<unsigned char>(part[at++]);
                            const std::size_t m = cv_core::varint::take(part, at);
                            const std::size_t p = cv_core::varint::take(part, at);
                            const std::size_t s = cv_core::varint::take(part, at);
                            join(slot, piece, slot.view(texts & 15U), slot.view(texts >> 4U), p, m, s, c == joined_digits);
                        } else if (c < changed_value) {
                            ++at;
                            if (c == number_value) {
                                slot.prefix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
                                slot.suffix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
                            }
                            // The text before with the digits held in its
                            // digits' places.
                            const std::string_view base = slot.view(slot.last);
                            char* to = out.room(piece + base.size());
                            copy_over(to, fixed + from, piece);
                            to += piece;
                            bytes::copy(to, base.data(), base.size());
                            at += take_number(to + slot.prefix, base.data() + slot.prefix, base.size() - slot.prefix - slot.suffix,
                                              part.data() + at);
                            slot.replace(to, base.size());
                            out.grow(piece + base.size());
                        } else {
                            ++at;
                            std::size_t m = 0;
                            bool digits = false;
                            if (c >= changed_alike) {
                                m = c - changed_alike;
                                digits = m > most_alike;
                                if (digits) m -= most_alike + 1;
                            } else {
                                m = c - changed_value;
                                digits = m > long_value;
                                if (digits) m -= long_value + 1;
                                if (m == long_value) m += cv_core::varint::take(part, at);
                                slot.prefix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
                                slot.suffix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
                            }
                            const std::string_view base = slot.filled != 0 ? slot.view(slot.last) : std::string_view();
                            join(slot, piece, base, base, slot.prefix, m, slot.suffix, digits);
                        }
                        from = shape.cuts[i];
                    }
                    out.put(std::string_view(shape.text).substr(from, shape.cuts.back() - from));
                } else if (tag == long_item) {
                    if (n++ != 0) out.put(",");
                    out.put(line_break);
                    LongItem::At from{part_at, at};
                    long_item_writer.value(from, 0);
                    part_at = from.part;
                    at = from.at;
                    part = parts[part_at];
                } else {  // forget_code
                    laid.clear();
                    fields.clear();
                }
                if (out.size() >= written_part) {
                    put(std::string_view(out.data(), out.size()));
                    out.clear();
                }
            }
        }
    });
    if (out.size() != 0) put(std::string_view(out.data(), out.size()));
}

}  // namespace va_deveziru::output
