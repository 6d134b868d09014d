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

// The text being written, handed on a part at a time.
class Written {
public:
    explicit Written(std::size_t room) : data_(new char[room]), room_(room) {}

    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

    // Room for `n` more bytes; what is written is kept when it moves.
    char* room(std::size_t n) {
        if (room_ - size_ < n) {
            room_ = std::max(room_ * 2, size_ + n);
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
