#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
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
// A table's records are held so; a list's held code too, compressed as it
// grows once it is long (sealed_text.hpp).
class PartedText {
public:
    // `part`: how long a part grows before the next one begins.
    explicit PartedText(std::size_t part = part_size) : part_(part) {}

    // Gives where the piece now lies, which it keeps while it is not
    // truncated away.
    std::string_view append(std::string_view piece) {
        make_room(piece.size());
        return put(piece);
    }
    // Two pieces one after the other, in one part; gives where the second
    // now lies.
    std::string_view append(std::string_view first, std::string_view second) {
        make_room(first.size() + second.size());
        put(first);
        return put(second);
    }
    // The length of the whole text.
    std::size_t size() const { return starts_.empty() ? 0 : starts_.back() + parts_.back().size(); }
    // Drops what was appended after the text was `size` long.
    void truncate(std::size_t size) {
        // Inline where the last part keeps some of its text, as a table
        // drops a row's records for the byte that says it repeats.
        if (!starts_.empty() && size > starts_.back()) {
            std::string_view& last = parts_.back();
            if (size >= starts_.back() + last.size()) return;
            last = last.substr(0, size - starts_.back());
            at_ = const_cast<char*>(last.data() + last.size());
            return;
        }
        truncate_parts(size);
    }

    // Drops the whole text, and the blocks but the first, which the next
    // parts are cut from again: what a long piece made large goes, and the
    // first too when the text outgrew it.
    void clear();

    std::span<const std::string_view> parts() const { return parts_; }

    // Room for at least `size` bytes where the text ends, for a writer that
    // learns how many it writes only once they are written: `extend` then
    // takes them.
    char* room_for(std::size_t size) {
        make_room(size);
        return at_;
    }
    // The last part takes the `size` bytes written where it ends, within
    // its room; gives where they lie.
    std::string_view extend(std::size_t size) {
        char* const at = at_;
        at_ += size;
        std::string_view& last = parts_.back();
        last = std::string_view(last.data(), last.size() + size);
        return {at, size};
    }

private:
    // Inline, as a table takes a few pieces a cell.
    void make_room(std::size_t size) {
        if (at_ == nullptr || static_cast<std::size_t>(room_end_ - at_) < size) new_part(std::max(part_, size));
    }
    // Copies `piece` where the last part ends, within its room.
    std::string_view put(std::string_view piece) {
        if (!piece.empty()) std::memcpy(at_, piece.data(), piece.size());
        return extend(piece.size());
    }
    // Where the next part is cut: in `blocks_[block_]`, from `cut_` on.
    void new_part(std::size_t room);
    // `truncate` back into or before the last part's start.
    void truncate_parts(std::size_t size);

    std::size_t part_;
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
