#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "cv-core/heap.hpp"

namespace va_deveziru::output {

// How long a part of a long text grows before the next one begins, and how
// much printed text is handed on at a time.
inline constexpr std::size_t part_size = std::size_t{1} << 20;

// A long text taken a piece at a time and held in parts made room for once:
// one growing string would be copied each time it doubled, and held twice
// meanwhile. A piece is never split between two parts. The parts are cut
// from large blocks backed by huge pages, so a text of hundreds of megabytes
// costs a fault per two megabytes first written rather than per four
// kilobytes, and a list ten times as long costs ten times as much to hold.
class PartedText {
public:
    // Gives where the piece now lies, which it keeps while it is not
    // truncated away.
    std::string_view append(std::string_view piece);
    // Two pieces one after the other, in one part; gives where the second
    // now lies.
    std::string_view append(std::string_view first, std::string_view second);
    // The length of the whole text.
    std::size_t size() const { return starts_.empty() ? 0 : starts_.back() + parts_.back().size(); }
    // Drops what was appended after the text was `size` long.
    void truncate(std::size_t size);

    std::span<const std::string_view> parts() const { return parts_; }

private:
    // Where the next part is cut: in `blocks_[block_]`, from `cut_` on.
    void new_part(std::size_t room);

    std::vector<std::string_view> parts_;
    // Where each part starts in the whole text, its block, and where its
    // room ends in that block.
    std::vector<std::size_t> starts_;
    struct Room {
        std::size_t block;
        std::size_t end;
    };
    std::vector<Room> rooms_;
    std::vector<cv_core::heap::Block> blocks_;
    std::size_t block_ = 0;
    std::size_t cut_ = 0;
    // Where the last part ends and where its room does: a piece is taken
    // with one test of the room, as a table takes a few per cell.
    char* at_ = nullptr;
    char* room_end_ = nullptr;
};

}  // namespace va_deveziru::output
