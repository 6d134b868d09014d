#pragma once

// The held items held as their events (internal to held_*.cpp): an item
// that outgrows a shape or names a member twice, held as its events come
// and written as the value they read as.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/output/held_code.hpp"
#include "va-deveziru/output/sealed_text.hpp"

namespace va_deveziru::output::held {

// An item held as its events: each event a head byte, kind k in the high
// three bits and n in the low five, then n bytes (n of 31 is 31 plus a
// varint). k is `item_scalar` (a number, true, false or null, its text),
// `item_quoted` (a text, as written between its quotes), `item_unescaped`
// (a text as it reads, escaped when written), `item_name` (a member's name
// as it reads), `item_double` (a number, its eight bytes), `item_object` or
// `item_array` (n holds flags: `item_out_of_order` when an object's names
// do not come strictly in order; `item_sized` when it is a member's value,
// four bytes then giving how far in the code its end event ends from
// there, so the members of an object out of order are found without
// walking their values) or `item_end`. An event lies whole in one part of
// the code; an item may span parts.
enum : unsigned {
    item_scalar,
    item_quoted,
    item_unescaped,
    item_name,
    item_double,
    item_object,
    item_array,
    item_end,
};
inline constexpr unsigned item_out_of_order = 1;
inline constexpr unsigned item_sized = 2;
inline constexpr std::size_t long_size_in_head = 31;

// Holds the item being taken as its events, in the code after its
// `long_item` tag, from the events before on, as they come.
class EventItems {
public:
    explicit EventItems(SealedText& code) : code_(code) {}

    // Whether the item being taken is held as its events.
    bool active() const { return active_; }
    // The item being taken is held as its events from now on: first those
    // it had, `events` as a shape holds them, whose values are those taken
    // of `item` as long as there are any; the last event may be a value's
    // whose value is yet to come.
    void hold(std::string_view events, const ItemValues& item);
    // The next event as a shape holds it ('S' and 'V' before their value).
    void event(char kind);
    void key(std::string_view name);
    // A value after its event: its text, as it is written.
    void value(std::string_view text);
    // A text as it reads, escaped as it is written.
    void raw_string(std::string_view text);
    void number(double value);
    // The item is held, or goes: the next is not held as its events unless
    // `hold` is called again.
    void end() {
        active_ = false;
        open_.clear();
    }

private:
    // An event's head and its bytes; gives where its bytes lie.
    const char* put(unsigned kind, std::string_view bytes);

    SealedText& code_;
    bool active_ = false;
    // The kind of the value event before its value, and the item's open
    // arrays and objects: where each one's head lies, to be marked when an
    // object's names came out of order, and its last name; for a member's
    // value, where its length counts from (`unsized` for an element's).
    char kind_ = 'V';
    static constexpr std::size_t unsized = static_cast<std::size_t>(-1);
    struct Open {
        char* head;
        std::string_view last;
        std::size_t sized_from;
        bool object;
        bool ordered;
    };
    std::vector<Open> open_;
};

// Writes an item held as its events as `append_pretty` writes the value it
// reads as: an object whose names came in order streams; one out of order
// has its members sorted by where their names lie, the last of a name given
// twice kept.
class EventItemWriter {
public:
    // Where an event lies in the code.
    struct At {
        std::size_t part;
        std::size_t at;
    };
    EventItemWriter(std::span<const std::string_view> parts, Written& out, std::string_view line_break,
             const std::function<void(std::string_view)>& put);

    // Writes the value at `from` as it is written `level` levels deep;
    // `from` is then where it ends.
    void value(At& from, std::size_t level);

private:
    struct Event {
        unsigned kind;
        std::size_t size;
        std::string_view bytes;
    };
    Event read(At& from) const;
    Event peek(At from) const;
    // Where the name of a member of an object out of order lies; `name`
    // reads it.
    struct Member {
        std::uint32_t part;
        std::uint32_t at;
    };
    std::string_view name(Member m) const;
    // Past the value at `from`.
    void skip(At& from) const;
    void new_line(std::size_t level, bool after_comma);
    // `text` as it is, and quoted with its escapes: a long one a part at a
    // time, without a copy of it whole.
    void put_as_is(std::string_view text);
    void put_quoted(std::string_view text);
    void hand_on();
    void members(At& from, std::size_t level, bool object, bool in_order);

    std::span<const std::string_view> parts_;
    // Where each part starts in the whole code.
    std::vector<std::size_t> starts_;
    Written& out_;
    std::string_view line_break_;
    const std::function<void(std::string_view)>& put_;
    std::string scratch_;
    // The members of the objects out of order being written, innermost
    // last, eight bytes a member.
    std::vector<Member> sorted_;
};

}  // namespace va_deveziru::output::held
