#pragma once

// What the parts of the held items share (internal to held_*.cpp): the
// records of the code they keep the items in, a value of the item being
// taken, and the text the code is written to.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/bytes.hpp"

namespace va_deveziru::output::held {

// The code's records, each led by a varint tag: `forget_code` starts anew
// (no shape nor value slot of the records before counts), `long_item` is an
// item held as its events (held_events.hpp), and from `first_shape_tag` on
// an item of a shape (held_values.cpp).
inline constexpr std::size_t forget_code = 0;
inline constexpr std::size_t long_item = 1;
inline constexpr std::size_t first_shape_tag = 2;

// A value of the item being taken: where it lies in the page, or with
// `data` null at `at` in the texts the item made of its own.
struct Value {
    const char* data;
    std::size_t at;
    std::size_t size;

    std::string_view text(const char* own) const { return {data != nullptr ? data : own + at, size}; }
};

// The values of the item being taken: the first `count` of `values`, the
// rest room for more (`room` of them may be taken: none while the item is
// held as its events, so one test of the count tells both), `bytes` long
// in all; the texts made for them (numbers, escaped texts) in `own`.
struct ItemValues {
    std::vector<Value> values;
    std::size_t count = 0;
    std::size_t room = 0;
    std::size_t bytes = 0;
    std::string own;
};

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
