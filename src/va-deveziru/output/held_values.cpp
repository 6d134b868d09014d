#include "va-deveziru/output/held_values.hpp"

#include <span>

#include "cv-core/varint.hpp"
#include "va-deveziru/output/held_bytes.hpp"
#include "va-deveziru/output/held_shapes.hpp"

namespace va_deveziru::output {

// The code is a run of records, each led by a varint tag t: `forget_code`
// starts anew, as after a mark truncated to, or when more places were met
// than slots are held; `long_item` is an item held as its events (see
// held_events.hpp); t = 2 + 2j is an item of shape j, and t = 3 + 2j makes
// shape j new: the length of its events in written order and those events,
// then an item of it. An item is a code for each of its values in the order
// they are written (`Slot::code`, a few bits each, the first in the low bits
// of the first byte), then the changed values' codes in order. A code k
// below `recent_values` is the k-th text the value's slot holds (a value's
// slot is that of its place in the item, `ValueSlots`); a changed value
// replaces the slot's oldest text and is held as one of:
// - the text that keeps the first p and the last s bytes of the value the
//   item before had there, with m bytes of its own between them:
//   `changed_value` + m (m of `long_value` or more is `long_value`, then
//   m - `long_value` as a varint), p and s as varints and the m bytes; or,
//   where p and s are the slot's (those of its last such value),
//   `changed_alike` + m (m at most `most_alike`) and the m bytes. Where the
//   m bytes are all `digit_symbols`, `long_value` + 1 is added to the first
//   form's byte and `most_alike` + 1 to the second's, and they come two to
//   a byte, each symbol's place in `digit_symbols`, the first in the low
//   four bits;
// - where the value has the length and the form of the value before (a
//   time, an address: `as_number`), its digits between the slot's p and s
//   as binary numbers (`put_number`): `number_alike`, or `number_value`
//   with p and s as varints, which become the slot's;
// - a value that starts as the slot's text a does and ends as its text b
//   does: `joined_value` (`joined_digits`, its own bytes two to a byte), a |
//   b << 4, m, p and s as varints and the m bytes; the slot's p and s stay.
namespace {

namespace bytes = cv_core::bytes;

constexpr unsigned char number_alike = 1;
constexpr unsigned char number_value = 2;
constexpr unsigned char joined_value = 3;
constexpr unsigned char joined_digits = 4;
// The fewest bytes between a changed value's shared ends, not all digits,
// for which its slot's first `joined_places` texts are looked at for longer
// ends.
constexpr std::size_t most_joined_middle = 8;
constexpr std::size_t joined_places = 8;
constexpr unsigned char changed_value = 16;
constexpr std::size_t long_value = 55;
constexpr unsigned char changed_alike = 128;
constexpr std::size_t most_alike = 63;
// The most bits a value's code takes.
constexpr std::size_t most_code_bits = 5;

// The bits of the first `n` of 64 bytes.
std::uint64_t first_bits(std::size_t n) { return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// How many bits are set, without a call where the build may not use the
// machine's own count.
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
        if (held::symbol_bits(data + i, n) != first_bits(n)) return false;
    }
    return true;
}

// Whether a value's changed bytes are `digit_symbols`, two at least. Most
// that are not (a name) show it at either end; the rest are looked at
// sixteen bytes at a time.
[[gnu::always_inline]] inline bool digits_only(const char* data, std::size_t size) {
    if (size < 2 || ((held::digit_of[static_cast<unsigned char>(data[0])] | held::digit_of[static_cast<unsigned char>(data[size - 1])]) & 16) != 0)
        return false;
    if (size < 16) return held::symbol_bits(data, size) == first_bits(size);
    return long_digits_only(data, size);
}

// Two symbols a byte, the first in the low half; gives the end.
char* pack_digits(char* to, const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) {
        *to++ = static_cast<char>(held::digit_of[static_cast<unsigned char>(data[i])] |
                                  held::digit_of[static_cast<unsigned char>(data[i + 1])] << 4);
    }
    if (i < size) *to++ = static_cast<char>(held::digit_of[static_cast<unsigned char>(data[i])]);
    return to;
}

// The two symbols of each byte of packed digits.
constexpr std::array<std::array<char, 2>, 256> symbol_pairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < 256; ++b) pairs[b] = {held::digit_symbols[b & 15], held::digit_symbols[b >> 4]};
    return pairs;
}();

void unpack_digits(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) std::memcpy(to + i, symbol_pairs[static_cast<unsigned char>(from[i / 2])].data(), 2);
    if (i < size) to[i] = held::digit_symbols[static_cast<unsigned char>(from[i / 2]) & 15];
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

// Where a changed value's digits are at most 64 bytes apart (a time, an
// address), the byte order little-endian: their places are one word's bits,
// and a group's digits are gathered and made a number eight at a time.
// Other values are held in the other forms.
constexpr bool quick_numbers = std::endian::native == std::endian::little;
constexpr std::size_t number_span = 64;

// The value `data` of `size` bytes as digits in the form of `base`, given
// the bytes the two share at either end.
Number as_number(const char* data, std::size_t size, std::string_view base, std::size_t p, std::size_t s) {
    Number number;
    if (size != base.size() || p + s >= size) return number;
    // The shared ends stop where a run of digits changed.
    if (held::is_digit(data[p])) {
        while (p > 0 && held::is_digit(data[p - 1])) --p;
    }
    if (held::is_digit(data[size - s - 1])) {
        while (s > 0 && held::is_digit(data[size - s])) --s;
    }
    const std::size_t n = size - p - s;
    if (!quick_numbers || n > number_span || held::unlike_number_bits(data + p, base.data() + p, n) != 0) return number;
    number = {p, s, count_bits(held::digit_bits(base.data() + p, n))};
    return number;
}

// A group of digits as its number and back, eight digits at a time. The
// values of eight digits, a byte each, the first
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
    if (size >= 4) return bytes::load4(from) | std::uint64_t{bytes::load4(from + size - 4)} << 8 * (size - 4);
    const auto byte = [&](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(from[k])} << 8 * k; };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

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

// Puts the digits of `a` where `b`, of the same form, has digits: `n`
// bytes (at most `number_span`), `digits` of them digits.
char* put_number(char* to, const char* a, const char* b, std::size_t n, std::size_t digits) {
    // The digits gathered after eight zeros.
    char text[8 + number_span];
    std::memset(text, '0', 8);
    std::size_t j = 8;
    for (std::uint64_t places = held::digit_bits(b, n); places != 0; places &= places - 1) text[j++] = a[std::countr_zero(places)];
    return put_groups(to, text + 8, digits);
}

// Puts the digits held at `from` in the digits' places of the `n` bytes
// at `to`, which hold the value before, as `base` does; gives the bytes
// read.
std::size_t take_number(char* to, const char* base, std::size_t n, const char* from) {
    std::uint64_t places = held::digit_bits(base, n);
    const auto digits = count_bits(places);
    const std::size_t groups = (digits + number_group - 1) / number_group;
    // Each group's digits after the room the first one's leading zeros
    // take, the last group first, so a group's zeros fall where the groups
    // before it go next.
    char text[group_text + number_span + 8];
    for (std::size_t g = groups; g != 0; --g) {
        const std::size_t i = (g - 1) * number_group;
        const std::size_t group = std::min(digits - i, number_group);
        put_group_text(text + i + group, group_bytes_value(from + (g - 1) * group_bytes[number_group], group_bytes[group]), group);
    }
    for (std::size_t j = group_text; places != 0; places &= places - 1) to[std::countr_zero(places)] = text[j++];
    return number_bytes(digits);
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

}  // namespace

namespace held {

void Slot::replace_elsewhere(std::size_t k, const char* text, std::size_t size) {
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
    far.reset(new char[size]);
    bytes::copy(far.get(), text, size);
}

void Slot::make_room(std::size_t k, std::size_t need) {
    const std::size_t places_now = std::max<std::size_t>(places, std::min(std::max<std::size_t>(2 * places, k + 1), recent_values));
    const std::size_t width_now = std::max<std::size_t>(width, (need + 7) & ~std::size_t{7});
    std::unique_ptr<char[]> grown(new char[places_now * width_now]);
    // A place not yet filled holds an empty text; a text apart stays apart.
    for (std::size_t i = places; i < places_now; ++i) std::memset(grown.get() + i * width_now, 0, size_bytes);
    for (std::size_t i = 0; i < places; ++i) {
        const std::size_t n = size(i);
        char* const place = grown.get() + i * width_now;
        std::memcpy(place, block.get() + i * width, size_bytes);
        if (n + size_bytes <= width) std::memcpy(place + size_bytes, block.get() + i * width + size_bytes, n);
    }
    block = std::move(grown);
    places = static_cast<std::uint8_t>(places_now);
    width = static_cast<std::uint16_t>(width_now);
}

// A changed value held as the start of one of the slot's texts, its own
// bytes and the end of another, at `to`, when that takes fewer than `held`
// bytes: a name of a kind and a place seen in different items before. The
// texts of the first eight places are looked at, for what looking costs.
// Gives the end, or null.
char* Slot::join(const char* data, std::size_t size, std::size_t held, char* to) const {
    // The text of the longest start and the one of the longest end, each
    // found by its first or last sixteen bytes where both have that many,
    // then followed further.
    std::size_t first = 0;
    std::size_t p = 0;
    std::size_t second = 0;
    std::size_t s = 0;
    const char* place = block.get();
    const held::SharedEnds<> ends(data, size);
    for (std::size_t k = 0; k < std::min<std::size_t>(filled, joined_places); ++k, place += width) {
        std::uint32_t n = 0;
        std::memcpy(&n, place, size_bytes);
        const char* const text = n + size_bytes <= width ? place + size_bytes : (*apart)[k].get();
        std::size_t start = 0;
        std::size_t end = 0;
        ends.with(text, n, start, end);
        // The longest so far kept by masks: which text is longer is the
        // data's.
        const std::size_t longer_start = 0 - std::size_t{start > p};
        const std::size_t longer_end = 0 - std::size_t{end > s};
        first ^= (first ^ k) & longer_start;
        p ^= (p ^ start) & longer_start;
        second ^= (second ^ k) & longer_end;
        s ^= (s ^ end) & longer_end;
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

bool ValueSlots::place(std::string_view events, std::vector<std::uint32_t>& to) {
    struct Open {
        std::size_t base;
        bool array;
        std::uint32_t element;
    };
    std::vector<Open> open;
    path_.clear();
    paths_.clear();
    // An element's place: after its list's, its number.
    const auto element = [&] {
        if (open.empty() || !open.back().array) return;
        path_.resize(open.back().base);
        path_ += '[';
        cv_core::varint::append(path_, open.back().element++);
    };
    walk_events(
        events,
        [&](char c) {
            element();
            open.push_back({path_.size(), c == '[', 0});
        },
        [&] { open.pop_back(); },
        [&](std::string_view name) {
            path_.resize(open.back().base);
            path_ += '.';
            cv_core::varint::append(path_, name.size());
            path_.append(name);
        },
        [&](char) {
            element();
            paths_.push_back(path_);
        });
    std::size_t fresh = 0;
    for (const std::string& p : paths_) fresh += ids_.contains(p) ? 0 : 1;
    if (slots_.size() + fresh > most_slots) return false;
    to.clear();
    for (std::string& p : paths_) {
        const auto [at, made] = ids_.try_emplace(std::move(p), static_cast<std::uint32_t>(slots_.size()));
        if (made) slots_.emplace_back();
        to.push_back(at->second);
    }
    return true;
}

[[gnu::always_inline]] inline char* Slot::code_changed(const char* data, std::size_t size, char* to) {
    const std::string_view base = filled != 0 ? view(last) : std::string_view();
    const std::size_t shorter = std::min(size, base.size());
    const std::size_t p = bytes::common_prefix(data, base.data(), shorter);
    const std::size_t s = bytes::common_suffix(data + size, base.data() + base.size(), shorter - p);
    const std::size_t m = size - p - s;
    const bool digits = digits_only(data + p, m);
    const bool alike = (p == prefix) & (s == suffix) & (m <= most_alike);
    // What the value takes held as its bytes between the shared ends,
    // counted where another form may take less.
    const auto held_between = [&] {
        return (alike ? 1 : 1 + varint_size(p) + varint_size(s) + (m >= long_value ? varint_size(m - long_value) : 0)) +
               (digits ? (m + 1) / 2 : m);
    };
    std::size_t bytes_held = 0;
    // A number has the size of the value before, and takes two bytes at the
    // fewest.
    Number number;
    if (size == base.size() && m > 2) {
        bytes_held = held_between();
        if (bytes_held > 2) number = as_number(data, size, base, p, s);
    }
    if (number.digits == 0 && !digits && m >= most_joined_middle && filled > 1) {
        if (bytes_held == 0) bytes_held = held_between();
        if (char* const joined = join(data, size, bytes_held, to)) return joined;
    }
    if (number.digits != 0 && number.held(prefix, suffix) < bytes_held) {
        if (number.prefix == prefix && number.suffix == suffix) {
            *to++ = static_cast<char>(number_alike);
        } else {
            *to++ = static_cast<char>(number_value);
            to += cv_core::varint::put(to, number.prefix);
            to += cv_core::varint::put(to, number.suffix);
            prefix = static_cast<std::uint32_t>(number.prefix);
            suffix = static_cast<std::uint32_t>(number.suffix);
        }
        const std::size_t between = size - number.prefix - number.suffix;
        return put_number(to, data + number.prefix, base.data() + number.prefix, between, number.digits);
    }
    if (alike) {
        *to++ = static_cast<char>(changed_alike + (digits ? most_alike + 1 : 0) + m);
    } else {
        *to++ = static_cast<char>(changed_value + (digits ? long_value + 1 : 0) + std::min(m, long_value));
        if (m >= long_value) to += cv_core::varint::put(to, m - long_value);
        to += cv_core::varint::put(to, p);
        to += cv_core::varint::put(to, s);
        prefix = static_cast<std::uint32_t>(p);
        suffix = static_cast<std::uint32_t>(s);
    }
    if (digits) return pack_digits(to, data + p, m);
    bytes::copy(to, data + p, m);
    return to + m;
}

[[gnu::always_inline]] inline void Slot::put_joined(std::string_view part, std::size_t& at, const char* fixed, std::size_t piece, std::string_view first,
                      std::string_view second, std::size_t p, std::size_t m, std::size_t s, bool digits, Written& out) {
    char* to = out.room(piece + p + m + s);
    bytes::copy(to, fixed, piece);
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
    replace(to, p + m + s);
    out.grow(piece + p + m + s);
}

[[gnu::always_inline]] inline void Slot::write_changed(std::string_view part, std::size_t& at, const char* fixed, std::size_t piece, Written& out) {
    const auto c = static_cast<unsigned char>(part[at++]);
    if (c == joined_value || c == joined_digits) {
        const auto texts = static_cast<unsigned char>(part[at++]);
        const std::size_t m = cv_core::varint::take(part, at);
        const std::size_t p = cv_core::varint::take(part, at);
        const std::size_t s = cv_core::varint::take(part, at);
        put_joined(part, at, fixed, piece, view(texts & 15U), view(texts >> 4U), p, m, s, c == joined_digits, out);
        return;
    }
    if (c < changed_value) {  // number_alike, number_value
        if (c == number_value) {
            prefix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
            suffix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
        }
        // The text before with the digits held in its digits' places.
        const std::string_view base = view(last);
        char* to = out.room(piece + base.size());
        bytes::copy(to, fixed, piece);
        to += piece;
        bytes::copy(to, base.data(), base.size());
        at += take_number(to + prefix, base.data() + prefix, base.size() - prefix - suffix, part.data() + at);
        replace(to, base.size());
        out.grow(piece + base.size());
        return;
    }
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
        prefix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
        suffix = static_cast<std::uint32_t>(cv_core::varint::take(part, at));
    }
    const std::string_view base = filled != 0 ? view(last) : std::string_view();
    put_joined(part, at, fixed, piece, base, base, prefix, m, suffix, digits, out);
}

std::size_t ValueSlots::write_item(std::string_view part, std::size_t& at, const char* fixed, std::span<const std::size_t> cuts,
                               const std::uint32_t* slot_of, Written& out) {
    const std::size_t values = cuts.size() - 1;
    // The codes_ first: their bits tell where they end.
    codes_.resize(values);
    BitsRead bits(part.data() + at, part.data() + part.size());
    for (std::size_t i = 0; i < values; ++i) codes_[i] = static_cast<std::uint8_t>(slots_[slot_of[i]].take(bits));
    at = static_cast<std::size_t>(bits.end() - part.data());
    std::size_t from = 0;
    for (std::size_t i = 0; i < values; ++i) {
        const std::size_t piece = cuts[i] - from;
        Slot& slot = slots_[slot_of[i]];
        if (const unsigned k = codes_[i]; k != Slot::changed) {
            const std::string_view text = slot.view(k);
            slot.last = static_cast<std::uint8_t>(k);
            char* to = out.room(piece + text.size());
            bytes::copy(to, fixed + from, piece);
            bytes::copy(to + piece, text.data(), text.size());
            out.grow(piece + text.size());
        } else {
            slot.write_changed(part, at, fixed + from, piece, out);
        }
        from = cuts[i];
    }
    return from;
}

std::pair<std::string_view, std::string_view> ValueSlots::code_item(const Shape& shape, std::size_t index, bool define,
                                                                  const ItemValues& item) {
    const std::string& written = shape.sorted.empty() ? shape.events : shape.sorted;
    const std::string_view defined = define ? std::string_view(written) : std::string_view();
    const std::size_t n = item.count;
    const std::size_t code_room = (most_code_bits * n + 7) / 8 + 8;
    const std::size_t bound = 2 * cv_core::varint::max_bytes + defined.size() + code_room +
                              n * (1 + 3 * cv_core::varint::max_bytes) + item.bytes;
    if (record_.size() < bound) record_.resize(std::max(bound, 2 * record_.size()));
    char* const begin = record_.data();
    char* head = begin;
    head += cv_core::varint::put(head, first_shape_tag + 2 * index + (define ? 1 : 0));
    if (define) {
        head += cv_core::varint::put(head, defined.size());
        std::memcpy(head, defined.data(), defined.size());
        head += defined.size();
    }
    // The values' codes go after the head, their changed bytes after room
    // for the codes; the two are joined when they are held.
    Bits codes(head);
    char* const changes = head + code_room;
    char* to = changes;
    // What the loop reads of this and of the shape, in registers: the bytes
    // it writes may be anything's, as far as the compiler knows. Values in
    // the order they came are read through an order of their own.
    if (shape.order.empty() && in_order_.size() < n) {
        for (auto i = static_cast<std::uint32_t>(in_order_.size()); i < n; ++i) in_order_.push_back(i);
    }
    const std::uint32_t* const order = shape.order.empty() ? in_order_.data() : shape.order.data();
    const Value* const values = item.values.data();
    const char* const own = item.own.data();
    const std::uint32_t* const slot_of = shape.slots.data();
    Slot* const slots = slots_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = values[order[i]];
        const char* const data = v.data != nullptr ? v.data : own + v.at;
        const std::size_t size = v.size;
        Slot& slot = slots[slot_of[i]];
        const std::uint8_t was = slot.last;
        // A value mostly is one of the texts its slot holds, the one the
        // item before had or one it takes turns with: the texts whose marks
        // are its mark are compared with it, that one first.
        const std::uint8_t mark = value_mark(data, size);
        unsigned candidates = held::equal_bytes(slot.marks.data(), mark) & ((1U << slot.filled) - 1);
        if (candidates != 0) {
            unsigned k = (candidates >> was & 1U) != 0 ? was : static_cast<unsigned>(std::countr_zero(candidates));
            bool found = slot.equals(k, data, size);
            // Another text of the same mark.
            for (candidates &= ~(1U << k); !found && candidates != 0; candidates &= candidates - 1) {
                k = static_cast<unsigned>(std::countr_zero(candidates));
                found = slot.equals(k, data, size);
            }
            if (found) {
                slot.code(codes, k);
                slot.last = static_cast<std::uint8_t>(k);
                continue;
            }
        }
        slot.code(codes, Slot::changed);
        to = slot.code_changed(data, size, to);
        slot.replace(data, size);
        slot.marks[slot.last] = mark;
    }
    const char* const codes_end = codes.flush();
    return {std::string_view(begin, static_cast<std::size_t>(codes_end - begin)),
            std::string_view(changes, static_cast<std::size_t>(to - changes))};
}

}  // namespace held
}  // namespace va_deveziru::output
