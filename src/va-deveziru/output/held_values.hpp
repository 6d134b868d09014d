#pragma once

// The values of the held items (internal to held_*.cpp): their slots, by
// their places in the items, and their coding, each value against the last
// texts of its slot in the items before, and decoding as they are written.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cv-core/bytes.hpp"
#include "va-deveziru/output/held_code.hpp"
#include "va-deveziru/output/held_shapes.hpp"

namespace va_deveziru::output::held {

// How many of a value's last distinct texts it is compared with.
inline constexpr std::size_t recent_values = 15;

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
// eight, so the word holds 56 bits at least after each read.
class BitsRead {
public:
    BitsRead(const char* from, const char* end)
        : from_(reinterpret_cast<const unsigned char*>(from)), end_(reinterpret_cast<const unsigned char*>(end)) {}
    // The next `width` bits, `width` at most 8.
    [[gnu::always_inline]] unsigned take(unsigned width) {
        if (count_ < width) [[unlikely]] refill();
        const auto value = static_cast<unsigned>(held_ & ((std::uint64_t{1} << width) - 1));
        held_ >>= width;
        count_ -= width;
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

// The last distinct texts of one value of the items, alike when the items
// are coded and when they are written. Its few fields fill one cache line,
// and its texts lie together in one block of its own, each in a place of
// the same width (its length, then its bytes): a value is mostly its
// slot's line and one more. A text too long for a place of `most_place`
// bytes lies apart, its place naming it.
struct Slot {
    // A byte of each text's length and bytes, to find equal ones fast (a
    // hint, for coding). Sixteen, to be compared at once; the last is never
    // filled.
    alignas(16) std::array<std::uint8_t, 16> marks{};
    // The text the item before had; the one a new text replaces; how many
    // are held; how many times in a row the value was unlike all held, at
    // most two.
    std::uint8_t last = 0;
    std::uint8_t next = 0;
    std::uint8_t filled = 0;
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
        return size(k) == n && cv_core::bytes::same(data(k), text, n);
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

    // Holds `text`, which lies outside the slot, where a value not held
    // goes, made the one the next item's is coded against.
    [[gnu::always_inline]] void replace(const char* text, std::size_t size) {
        const std::uint8_t k = next;
        last = k;
        next = static_cast<std::uint8_t>(k + 1 == recent_values ? 0 : k + 1);
        if (filled < recent_values) ++filled;
        if (k < places && size + size_bytes <= width) [[likely]] {
            char* const place = block.get() + std::size_t{k} * width;
            const auto n = static_cast<std::uint32_t>(size);
            std::memcpy(place, &n, size_bytes);
            cv_core::bytes::copy(place + size_bytes, text, size);
            if (apart) [[unlikely]] (*apart)[k].reset();
            return;
        }
        replace_elsewhere(k, text, size);
    }

    // A changed value's code at `to`, given its text; gives the end.
    char* code_changed(const char* data, std::size_t size, char* to);
    // Writes the changed value coded at `at` in `part` to `out`, after
    // `piece` bytes of fixed text at `fixed`; `at` is then past its code.
    void write_changed(std::string_view part, std::size_t& at, const char* fixed, std::size_t piece, Written& out);

private:
    // A text that needs a wider place, one more, or lies apart.
    [[gnu::noinline]] void replace_elsewhere(std::size_t k, const char* text, std::size_t size);
    // A block with place `k` and places `need` bytes wide at least.
    void make_room(std::size_t k, std::size_t need);
    char* join(const char* data, std::size_t size, std::size_t held, char* to) const;
    // Writes the value that keeps the first `p` bytes of `first` and the
    // last `s` of `second` around `m` of its own at `at` in `part`.
    void put_joined(std::string_view part, std::size_t& at, const char* fixed, std::size_t piece, std::string_view first,
                    std::string_view second, std::size_t p, std::size_t m, std::size_t s, bool digits, Written& out);
};

// The slots of a list's values: one for each place in an item a value is
// found at, named by the names and element numbers from the item down to
// it, whatever the rest of the item's shape. Items of different shapes (a
// member left out, a list one element longer, a null for a text) code a
// value against the same value of all the items before them, and a list of
// a few dozen shapes keeps a few dozen slots rather than a few dozen for
// each shape. The coder and the writer each keep theirs, and give them out
// alike, as the shapes are defined in the code.
class ValueSlots {
public:
    // How many slots are held at most: past them, the code starts anew.
    static constexpr std::size_t most_slots = std::size_t{1} << 13;

    // The slots of the values of a shape's events in written order, at
    // `to`: new ones for places not met before, unless there would be more
    // than `most_slots` (false, and none given).
    bool place(std::string_view events, std::vector<std::uint32_t>& to);
    // The record of an item of shape `shape`, number `index`, its values
    // `item`; led by the shape's events in written order where `define`
    // makes it new. The record is the two texts given, one after the
    // other, valid until the next.
    std::pair<std::string_view, std::string_view> code_item(const Shape& shape, std::size_t index, bool define,
                                                            const ItemValues& item);
    // Writes the values of an item coded at `at` in `part`, their slots
    // `slot_of`, each after its piece of the fixed text `fixed` (piece i
    // ends at `cuts[i]`, the last cut is the text's end); `at` is then past
    // them. Gives where the last value's piece ends.
    std::size_t write_item(std::string_view part, std::size_t& at, const char* fixed, std::span<const std::size_t> cuts,
                           const std::uint32_t* slot_of, Written& out);
    void clear() {
        slots_.clear();
        ids_.clear();
    }

private:
    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    // Where the values of the shape being placed are.
    std::string path_;
    std::vector<std::string> paths_;
    // The record being coded, and 0, 1, 2, ...: the order of the values of
    // a shape whose values are written in the order they come.
    std::string record_;
    std::vector<std::uint32_t> in_order_;
    // The codes of the item being written.
    std::vector<std::uint8_t> codes_;
};

}  // namespace va_deveziru::output::held
