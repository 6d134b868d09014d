#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/output/parted_text.hpp"

namespace va_deveziru::output {

// The texts of a long list's items, held until the list is printed whole.
//
// The items of one list are alike line by line: most lines of an item equal
// the same line of the item before, or of one a few items back (kinds,
// zones, teams taking turns), and most of the others differ from it only in
// a few bytes in the middle (an id, a time, an address). So each item is
// held coded against the items before it, in about a tenth of its text: a
// million items of 500 bytes held as they are take half a gigabyte, and
// where fresh memory costs a millisecond or more per megabyte from the
// kernel, taking it costs more than reading and writing the whole list.
// Any text round-trips: an item unlike the ones before is held whole.
class HeldItems {
    // The text of one of the last items coded, and where its lines start:
    // line i is [starts[i], starts[i + 1] - 1).
    struct Recent {
        std::string text;
        std::vector<std::size_t> starts;
    };

public:
    // How many items back a line is looked for.
    static constexpr std::size_t window = 8;

    void append(std::string_view item);
    std::size_t count() const { return count_; }
    // The bytes held, coded.
    std::size_t held_size() const { return code_.size(); }

    // Where the list stood, with the items that the next one is coded
    // against.
    class Mark {
        friend class HeldItems;
        std::size_t size_ = 0;
        std::size_t count_ = 0;
        std::array<Recent, window> recent_;
    };
    // Taken into `at`, whose room is reused.
    void mark(Mark& at) const;
    // Drops the items appended after `at` was taken.
    void truncate(const Mark& at);

    // Hands on the items' text about `part_size` at a time: every line of
    // an item after `line_break`, an item's first line after a comma but
    // for the first item's. `put` may throw, which ends the writing.
    void write(std::string_view line_break, const std::function<void(std::string_view)>& put) const;

private:
    // `to` in the item's code, with room for `n` more bytes there.
    char* piece_room(char* to, std::size_t n);

    PartedText code_;
    std::size_t count_ = 0;
    // Item n is kept in recent_[n % window] until item n + window replaces
    // it.
    std::array<Recent, window> recent_;
    std::vector<std::size_t> starts_;
    // For each line of an item, how many items back it was found last, and
    // how many times in a row it was found in none but the one before.
    // Only hints, so not part of a mark.
    struct LineHint {
        unsigned char back = 0;
        unsigned char misses = 0;
    };
    std::vector<LineHint> hints_;
    // Where an item's code is made.
    std::unique_ptr<char[]> piece_;
    std::size_t piece_room_ = 0;
};

}  // namespace va_deveziru::output
