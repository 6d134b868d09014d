#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/bytes.hpp"
#include "va-deveziru/output/held_code.hpp"
#include "va-deveziru/output/held_events.hpp"
#include "va-deveziru/output/held_shapes.hpp"
#include "va-deveziru/output/held_values.hpp"
#include "va-deveziru/output/sealed_text.hpp"

namespace va_deveziru::output {

// The indented JSON texts of a long list's items, held until the list is
// printed whole, as `append_pretty` writes the values they read as (each
// object's members in key order, the last of a name given twice). The
// items come as events, a key before each member's value; they mostly come
// in a few shapes (the same keys in the same order, nesting and element
// counts), so each shape is held once (`held::ShapeTable`) and an item as
// its shape's number and its values, each coded against the last values at
// its place in the items before (`held::ValueSlots`): a byte for most. A million
// hosts of 490 bytes printed are held in about 45 MB where their text took
// half a gigabyte, and fresh memory from the kernel costs more than reading
// and writing the whole list; the text is made once, as the list is
// written (`held::ItemsWriter`). An item that outgrows a shape or names a
// member twice is held as its own events (`held::EventItems`), in about what
// its compact text takes; so is an item of a new shape where most shapes
// that made room for others were taken by their first item alone (hosts
// each with a set of labels of its own): learning the shape costs more than
// its events. A long list's code is sealed as it grows (`SealedText`), held
// compressed a block at a time. This class takes the events and hands each
// item to those parts.
class HeldItems {
public:
    // `sealing`: when its code begins to be sealed, and how much at a time.
    explicit HeldItems(Sealing sealing = {});
    ~HeldItems();
    HeldItems(const HeldItems&) = delete;
    HeldItems& operator=(const HeldItems&) = delete;

    // The next event of the item being taken; the first event after an
    // item ended starts the next.
    void null() {
        event('V');
        add_value("null", 0, 4);
    }
    void boolean(bool value) {
        event('V');
        if (value)
            add_value("true", 0, 4);
        else
            add_value("false", 0, 5);
    }
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(double value);
    void string(std::string_view value);
    // A text known to need no escape: printable ASCII without a quote or a
    // backslash. Held where it lies until the item ends.
    void plain_string(std::string_view value) {
        event('S');
        add_value(value.data(), 0, value.size());
    }
    void start(bool object) {
        event(object ? '{' : '[');
        ++depth_;
    }
    void end() {
        event('E');
        if (--depth_ == 0) item_done();
    }
    // `plain` is not needed: a name is written once a shape.
    void key(std::string_view name, bool plain = false) {
        (void)plain;
        // Most names are those of the shape followed, where they are, and
        // short: compared as two words whatever their length.
        if (const char* p = next_; p[0] == 'K' && name.size() <= short_name &&
                                   static_cast<unsigned char>(p[1]) == name.size() &&
                                   cv_core::bytes::same(p + 2, name.data(), name.size())) {
            next_ += 2 + name.size();
            return;
        }
        other_key(name);
    }

    // An item as its value: held as its events, as `append_pretty` would
    // write them.
    void append_value(const nlohmann::json& item);

    std::size_t count() const { return count_; }
    // The length of the code, sealed or not.
    std::size_t held_size() const { return code_.size(); }

    // Where the list stood.
    class Mark {
        friend class HeldItems;
        std::size_t size_ = 0;
        std::size_t count_ = 0;
    };
    void mark(Mark& at) const;
    // Drops the items taken after `at` was taken, and any item begun.
    void truncate(const Mark& at);
    // From now on `drops` is asked, as each item ends, whether it goes: an
    // item that goes is never held, nor counted, and the items after it are
    // held as if it never came. None goes while `drops` is empty.
    void drop_items(std::function<bool()> drops) { drops_ = std::move(drops); }

    // Hands on the items' text about 128 KiB at a time: every line of
    // an item after `line_break`, an item's first line after a comma but
    // for the first item's. `put` may throw, which ends the writing.
    void write(std::string_view line_break, const std::function<void(std::string_view)>& put) const;

    // How many shapes are held at once.
    static constexpr std::size_t shapes = held::ShapeTable::most;

private:
    using Value = held::Value;

    // ---- Taking ----
    // A value after its event. The common case calls nothing but at its
    // end, so it keeps no registers of its caller's.
    void add_value(const char* data, std::size_t at, std::size_t size) {
        if (item_.count >= item_.room || item_.bytes + size > most_value_bytes) [[unlikely]] {
            other_value(data, at, size);
            return;
        }
        item_.values[item_.count++] = {data, at, size};
        item_.bytes += size;
        if (depth_ == 0) item_done();
    }
    // A value of an item held as its events, or one past the room made.
    [[gnu::noinline]] void other_value(const char* data, std::size_t at, std::size_t size);
    // An item whose values take more bytes is held as its events.
    static constexpr std::size_t most_value_bytes = std::size_t{1} << 16;
    // An event, a byte as a shape holds it: most go on the shape followed.
    void event(char kind) {
        if (*next_ == kind) {
            ++next_;
            return;
        }
        other_event(kind);
    }
    void other_event(char kind);
    // A number's value, which `write` appends to the item's own texts.
    template <class Write>
    void own_value(Write&& write);
    void other_key(std::string_view name);
    // The longest name compared in `key`.
    static constexpr std::size_t short_name = 16;
    // The event does not go on the shape followed: the item goes on as a
    // shape it branched to before, else its events so far are learned.
    // `name` is a key's, for a 'K'.
    void diverge(char kind, std::string_view name = {});
    // The item leaves the shapes: its events so far are learned.
    [[gnu::noinline]] void learn_from_here();
    void item_done();
    // The shape of the item's events learned, a new one unless it is held;
    // `none` when the item names a member twice.
    std::size_t learned_shape();
    // The item just complete goes: nothing of it stays in the code.
    [[gnu::noinline]] void drop_item();
    // The item being taken is held as its events from now on: what was
    // taken goes in the code, and what comes after it as it comes.
    [[gnu::noinline]] void hold_as_events();
    // A value, or a text as it reads, of an item held as its events.
    [[gnu::noinline]] void event_value(const char* data, std::size_t at, std::size_t size);
    void event_raw_string(std::string_view value);
    // The item held as its events is complete, or goes.
    void end_events();
    // Starts the code anew, as if no item came before.
    void forget();
    void let_go_of_long_texts();

    SealedText code_;
    std::size_t count_ = 0;
    // Where the item being taken began in the code, and whether an item
    // goes (see `drop_items`).
    std::size_t item_from_ = 0;
    std::function<bool()> drops_;
    // The parts the items are handed to.
    held::ShapeTable shapes_;
    held::ValueSlots slots_;
    held::EventItems events_{code_};
    // The shape the item being taken follows, `none` when its events are
    // learned in `learned_`, and the event the item's next should be
    // (`no_events` when none is followed, or between items, a byte no event
    // is): each event's test is one load and one compare.
    static constexpr std::size_t none = held::ShapeTable::none;
    std::size_t follow_ = none;
    static constexpr char no_events[1] = {};
    const char* next_ = no_events;
    std::string learned_;
    // The shape of the last item taken as a shape, which the next starts
    // on.
    std::size_t last_shape_ = none;
    std::size_t depth_ = 0;
    bool in_item_ = false;
    held::ItemValues item_;
};

}  // namespace va_deveziru::output
