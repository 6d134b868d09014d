#pragma once

// The shapes of the held items (internal to held_*.cpp): an item's events
// as a shape holds them, the branches between shapes, and the fixed text
// a shape's items are written with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/varint.hpp"

namespace va_deveziru::output::held {

// Where more than half the shapes that made room for others lately (as
// `HeldItems::unrepeated_` counts them, in `unrepeated_whole` parts) had
// been taken by their first item alone, the items of new shapes are held as
// their events (see `HeldItems::item_done`).
inline constexpr std::size_t unrepeated_whole = 1024;

// A shape's events, a byte each: '{' and '[' open an object and an array,
// 'E' closes the innermost, 'K' is a member's name (its length as a varint,
// then its bytes), 'S' a text and 'V' any other value (a number, true,
// false, null). A text's quotes are the shape's, the rest of it the value's.
struct Shape {
    std::string events;
    // The events with each object's members in key order, as they are
    // written, empty when they are `events`; and for each value there its
    // place among the values of `events`, empty when it is the same.
    std::string sorted;
    std::vector<std::uint32_t> order;
    // When an item of it was last taken, to replace the one unused longest;
    // when it was made: a branch to it made before is to the shape it
    // replaced.
    std::uint64_t used = 0;
    std::uint64_t born = 0;
    // The slot of each value, in written order.
    std::vector<std::uint32_t> slots;
    // Where items of it went on as another shape: an event's place in
    // `events` and a shape whose events are the same up to there. An item
    // that leaves the shape takes one rather than being learned.
    struct Branch {
        std::uint32_t at;
        std::uint32_t shape;
        std::uint64_t born;
        // 1 + the next branch from the same place, 0 for none.
        std::uint8_t next;
    };
    std::vector<Branch> branches;
    // For each place in `events` (its end included), 1 + the first branch
    // from there, 0 for none.
    std::vector<std::uint8_t> branch_from;
};

// Walks a shape's events: `open` is given '{' or '[', `end` nothing, `key`
// a member's name and `value` 'S' or 'V'.
template <class Open, class End, class Key, class Value>
void walk_events(std::string_view events, Open&& open, End&& end, Key&& key, Value&& value) {
    for (std::size_t i = 0; i < events.size();) {
        const char c = events[i++];
        switch (c) {
            case '{':
            case '[': open(c); break;
            case 'E': end(); break;
            case 'K': {
                const std::size_t size = cv_core::varint::take(events, i);
                key(events.substr(i, size));
                i += size;
                break;
            }
            default: value(c); break;
        }
    }
}

// The fixed text `append_pretty` writes around a shape's values, starting
// with `line_break`, cut where each value goes: piece i ends at `cuts[i]`,
// the text after the last piece.
void lay_out(std::string_view events, std::string_view line_break, std::string& text, std::vector<std::size_t>& cuts);

}  // namespace va_deveziru::output::held
