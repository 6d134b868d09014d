#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/output/bytes.hpp"

// The held items' pieces shared by their source files: item texts coded
// line by line against the texts before them and a value's recent texts.
// Only `held_items.cpp` and `held_lines.cpp` include it.
namespace va_deveziru::output::held {

using bytes::common_prefix;
using bytes::common_suffix;
using bytes::copy_bytes;
using bytes::load8;
using bytes::same_bytes;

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
