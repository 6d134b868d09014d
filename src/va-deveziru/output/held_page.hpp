#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "va-deveziru/output/held_items.hpp"

namespace va_deveziru::output {

// The members of a list page other than its items, held as the events of
// their values until the page is printed, and written as `append_pretty`
// writes the page object: in key order, "items" in its place holding the
// items held apart, a member named twice written once at its last naming.
// A member holding millions of values is held as `HeldItems` holds an item,
// in about its compact size, and is never a value.
//
// The members fall on either side of "items" and "next_cursor", which the
// printed list writes otherwise than it read them: each side is held as one
// object, whose members `HeldItems` puts in key order, and "next_cursor"'s
// value alone.
class HeldPage {
public:
    // What the page's last "items" was.
    enum class Items : std::uint8_t { absent, null, list };

    // Drops what was held: a page is read from its start.
    void clear();
    // Where the events of the value of the page's member `name` go, after
    // its name: any member but "items". A "next_cursor" named again
    // replaces the one before.
    HeldItems& member(std::string_view name);
    // The value of "next_cursor" just named, a text of at most
    // `short_cursor` bytes: kept as it is rather than as events, as most
    // pages' cursors are.
    void cursor_text(std::string_view text) {
        cursor_is_text_ = true;
        cursor_text_.assign(text);
    }
    static constexpr std::size_t short_cursor = 4096;
    // The page read to its end, its last "items" being `items`.
    void end(Items items);
    // From now on written as the list of every page: "items" a list and
    // "next_cursor" null, whatever the page held.
    void as_every_page() { every_page_ = true; }

    // Hands on the page's text, `items` in place of its list of items,
    // every line after a line break indented for `depth` levels.
    void write(const HeldItems& items, std::size_t depth, const std::function<void(std::string_view)>& put) const;

private:
    // The members named before "items", between it and "next_cursor", and
    // after that, as one object each, and how many were named.
    struct Side {
        HeldItems held;
        std::size_t named = 0;
    };
    std::array<Side, 3> sides_;
    HeldItems cursor_;
    bool cursor_named_ = false;
    bool cursor_is_text_ = false;
    std::string cursor_text_;
    Items items_ = Items::absent;
    bool every_page_ = false;
};

}  // namespace va_deveziru::output
