#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/bytes.hpp"
#include "va-deveziru/output/parted_text.hpp"

namespace va_deveziru::output {

// The indented JSON texts of a long list's items, held until the list is
// printed whole.
//
// Items come as the events `PrettyWriter` takes, each item from its first
// event until its outermost value ends, and are written as that writer
// writes them. The items of one list mostly share a shape: the same keys,
// nesting and element counts, so the same fixed text (indents, keys,
// commas, brackets) between their values. A shape is held once, in a small
// table that an item's events are checked against as they come, so no text
// is made for a shape held already; an item is held as its shape's number
// and its values, each value coded against the same value of the items of
// that shape before it (most are one of the last few: a byte; most others
// share their start and end with the item before's). A million hosts of
// 490 bytes printed are held in about 32 MB: held as text they took half a
// gigabyte, and where fresh memory costs a millisecond or more per
// megabyte from the kernel, taking it costs more than reading and writing
// the whole list. The text is made once, as the list is written.
//
// The first item of a shape not yet held is held as its text: of a list
// whose items each have a shape of their own, no shape is held.
class HeldItems {
public:
    HeldItems();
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
        if (value) add_value("true", 0, 4);
        else add_value("false", 0, 5);
    }
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(double value);
    void string(std::string_view value);
    // A text known to need no escape: printable ASCII without a quote or a
    // backslash.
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
    // As `PrettyWriter::key`: false, taking nothing, when the name does not
    // sort after the member before; the item is then left unfinished, and
    // only a `truncate` to a mark taken before it goes on. (`plain` is
    // taken for `PrettyWriter`'s sake: a name is written once a shape.)
    bool key(std::string_view name, bool plain = false) {
        (void)plain;
        // Most names are those of the shape followed, where they are.
        if (const char* p = next_; p != nullptr && p[0] == 'K' && name.size() < 0x80 &&
                                   static_cast<unsigned char>(p[1]) == name.size() && same_name(p + 2, name)) {
            next_ += 2 + name.size();
            return true;
        }
        return other_key(name);
    }

    // An item as its value: held as its events, as `append_pretty` would
    // write them.
    void append_value(const nlohmann::json& item);

    std::size_t count() const { return count_; }
    // The bytes held, coded.
    std::size_t held_size() const { return code_.size(); }
    // The room kept beside them for the items to come: the texts of the
    // item being taken, the shapes and their values' last texts.
    std::size_t kept_size() const;

    // Where the list stood.
    class Mark {
        friend class HeldItems;
        std::size_t size_ = 0;
        std::size_t count_ = 0;
    };
    void mark(Mark& at) const;
    // Drops the items taken after `at` was taken, and any item begun.
    void truncate(const Mark& at);

    // Hands on the items' text about `part_size` at a time: every line of
    // an item after `line_break`, an item's first line after a comma but
    // for the first item's. `put` may throw, which ends the writing.
    void write(std::string_view line_break, const std::function<void(std::string_view)>& put) const;

    // How many shapes are held at once.
    static constexpr std::size_t shapes = 16;
private:
    // The last texts of one value of a shape's items.
    struct Slot;
    // A shape: its events, a byte each and a key's name after its byte,
    // and what is known of the items of it.
    struct Shape {
        std::string events;
        std::size_t values = 0;
        // Whether its events are in the code, so that items of it may be.
        bool defined = false;
        // When an item of it was last taken, to replace the one unused
        // longest.
        std::uint64_t used = 0;
        std::vector<Slot> slots;
    };
    // A value of the item being taken: where it lies in the page, or with
    // `data` null at `at` in `own_`.
    struct Value {
        const char* data;
        std::size_t at;
        std::size_t size;
    };

    // A value after its event: at `data`, or with `data` null at `at` in
    // `own_`.
    void add_value(const char* data, std::size_t at, std::size_t size) {
        values_.push_back({data, at, size});
        value_bytes_ += size;
        if (depth_ == 0) item_done();
    }
    // An event of the item, a byte as a shape holds it: most go on the
    // shape followed.
    void event(char kind) {
        if (next_ != nullptr && *next_ == kind) {
            ++next_;
            return;
        }
        other_event(kind);
    }
    void other_event(char kind);
    // A number's value, which `write` appends to `own_`.
    template <class Write>
    void own_value(Write&& write);
    bool other_key(std::string_view name);
    static bool same_name(const char* held, std::string_view name) {
        return cv_core::bytes::same(held, name.data(), name.size());
    }
    // The event does not go on the shape followed.
    [[gnu::noinline]] bool diverge(std::string_view event);
    // The item is complete.
    void item_done();
    void code_values(Shape& shape, std::size_t index);
    void hold_as_text();
    void let_go_of_long_texts();
    // An event's bytes as a shape holds them.
    std::string_view event_of(char kind, std::string_view name = {});

    PartedText code_;
    std::size_t count_ = 0;
    std::vector<Shape> shapes_;
    std::uint64_t clock_ = 0;
    // The shape the item being taken follows, `none` when it is a new one,
    // made in `learned_`, and its event the item's next should be (null
    // when none is followed, or between items): read straight, each
    // event's test is one load.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t follow_ = none;
    const char* next_ = nullptr;
    std::string learned_;
    // The shape of the last item taken as a shape.
    std::size_t last_shape_ = none;
    std::size_t depth_ = 0;
    bool in_item_ = false;
    std::vector<Value> values_;
    std::size_t value_bytes_ = 0;
    std::string own_;
    std::string event_;
    // For a new shape: the open arrays and objects, each with where its
    // last key lies in `learned_` (the key order is checked only there).
    struct Level {
        bool object;
        bool empty;
        std::size_t key_at;
        std::size_t key_size;
    };
    std::vector<Level> levels_;
    std::string record_;
    // A new shape's item laid out as text.
    std::string pieces_;
    std::vector<std::size_t> cuts_;
};

}  // namespace va_deveziru::output
