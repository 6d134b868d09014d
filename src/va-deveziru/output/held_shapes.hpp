#pragma once

// The shapes of the held items (internal to held_*.cpp): an item's events
// as a shape holds them, the table of the shapes held and the branches
// between them, and the fixed text a shape's items are written with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cv-core/varint.hpp"

namespace va_deveziru::output::held {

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

// The shapes held, by number: an item is taken following the shape of the
// item before, goes on as another where its events leave that one (a
// branch taken before), else its events are learned as a new shape, which
// replaces the shape unused longest once `most` are held.
class ShapeTable {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // How many shapes are held at once.
    static constexpr std::size_t most = 256;

    std::size_t size() const { return shapes_.size(); }
    const Shape& operator[](std::size_t index) const { return shapes_[index]; }

    // An item is being taken: it has left no shape yet.
    void start_item() { left_ = none; }
    // The item following shape `follow` has event `kind` (`name` a key's)
    // where `next` lies in the shape's events, which may not be the
    // shape's: gives where its events go on, in `follow` or in a shape a
    // branch from there leads to (`follow` then that one); null when none
    // takes it, the shape left noted for `add_branch`.
    const char* go_on(std::size_t& follow, const char* next, char kind, std::string_view name);
    // A branch from the shape the item left to `to`, the shape it was taken
    // as, unless it left none since `start_item`.
    void add_branch(std::size_t to);
    // The shape whose events are `events`, `none` when none is held.
    std::size_t find(const std::string& events) const {
        const auto known = known_.find(events);
        return known != known_.end() ? known->second : none;
    }
    // Whether an item of a new shape is learned: not where most shapes that
    // made room for others were taken by their first item alone (hosts
    // each with a set of labels of its own), but for one now and then, so
    // a list whose shapes come to repeat learns them again.
    bool learns_new();
    // Puts `events` in written order, each object's members in key order
    // (`sorted`); false when an object names a member twice.
    bool sort(std::string_view events);
    std::string_view sorted() const { return sorted_; }
    // The shape of the events `sort` was last given, which are taken from
    // `events`, and `slots` its values' slots: a new one, which replaces
    // the shape unused longest when `most` are held. Gives its number.
    std::size_t learn(std::string& events, std::vector<std::uint32_t>& slots);
    // An item of shape `index` was taken.
    const Shape& use(std::size_t index) {
        Shape& shape = shapes_[index];
        shape.used = ++clock_;
        return shape;
    }
    // No shape is held.
    void clear() {
        shapes_.clear();
        known_.clear();
        left_ = none;
    }

private:
    static void index_branches(Shape& shape);

    std::vector<Shape> shapes_;
    // Each shape's number, by its events.
    std::unordered_map<std::string, std::size_t> known_;
    std::uint64_t clock_ = 0;
    // How many of the shapes that made room lately had been taken by their
    // first item alone, in `unrepeated_whole` parts, a share that goes a
    // sixteenth of the way to each one's; how many items of new shapes were
    // not learned.
    static constexpr std::size_t unrepeated_whole = 1024;
    std::size_t unrepeated_ = 0;
    std::size_t unlearned_ = 0;
    // Where the item being taken left a shape: that shape (`none` when it
    // left none), when it was made, and the event's place in it.
    std::size_t left_ = none;
    std::uint64_t left_born_ = 0;
    std::size_t left_at_ = 0;
    // The events `sort` was last given in written order, and their values'
    // places (see `Shape`).
    std::string sorted_;
    std::vector<std::uint32_t> order_;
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
