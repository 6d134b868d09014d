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

// The held items' texts of a value kept for the values after it.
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
inline constexpr std::size_t recent_values = 15;

// The last distinct texts of one value of a shape's items, alike when the
// items are coded and when they are written.
struct Slot {
    std::array<KeptText, recent_values> texts;
    // A byte of each text's length and bytes, to find equal ones fast.
    // Sixteen, to be compared at once; the last is never filled.
    alignas(16) std::array<std::uint8_t, 16> marks{};
    // For each text, the one that came after it last time. Marks and
    // these are only hints, for coding.
    std::array<std::uint8_t, 16> after{};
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

}  // namespace va_deveziru::output::held
