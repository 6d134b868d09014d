#pragma once

// The text of the held items as it is written (internal to held_*.cpp).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "cv-core/bytes.hpp"

namespace va_deveziru::output::held {

// How much written text is handed on at a time: little enough to be in the
// processor's second-level cache still when it is copied out, and to take
// little of the heap.
inline constexpr std::size_t written_part = std::size_t{1} << 17;

// The bytes kept readable past a slot's texts and a shape's fixed text, and
// writable past the written text's room, so that a text of up to 48 bytes
// (nearly every piece of fixed text and value) is copied as 48, without a
// branch on its length.
inline constexpr std::size_t copy_slack = 48;
[[gnu::always_inline]] inline void copy_over(char* to, const char* from, std::size_t n) {
    std::memcpy(to, from, 48);
    for (std::size_t i = 48; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// The text being written, handed on a part at a time.
class Written {
public:
    explicit Written(std::size_t room) : data_(new char[room]), room_(room) {}

    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

    // Room for `n` more bytes and `copy_slack`; what is written is kept
    // when it moves.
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
        cv_core::bytes::copy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t room_;
    std::size_t size_ = 0;
};

}  // namespace va_deveziru::output::held
