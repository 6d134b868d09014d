#include "va-deveziru/output/held_items.hpp"

#include <charconv>
#include <cstring>
#include <memory>

#include "cv-core/json.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/detail.hpp"
#include "va-deveziru/output/held_shapes.hpp"
#include "va-deveziru/output/held_values.hpp"

namespace va_deveziru::output {

namespace {

// An item with more values or more bytes of events is held as its events:
// so many values' slots would hold more than they save.
constexpr std::size_t most_values = 512;
constexpr std::size_t most_events = std::size_t{1} << 16;
// The room of the texts of an item this long is not kept for the next.
constexpr std::size_t long_item_values = std::size_t{1} << 20;

// Of the items of new shapes held as their events (`held::unrepeated_whole`),
// one in this many is learned still, so a list whose shapes come to repeat
// learns them again.
constexpr std::size_t learned_one_in = 16;

}  // namespace

HeldItems::HeldItems(Sealing sealing) : code_(sealing), fields_(std::make_unique<held::Fields>()) {}
HeldItems::~HeldItems() = default;

// ---- Taking an item's events ----------------------------------------------

void HeldItems::other_event(char kind) {
    if (!in_item_) {
        // Between items nothing lies where the code may move.
        code_.may_seal();
        in_item_ = true;
        item_from_ = code_.size();
        value_count_ = 0;
        own_.clear();
        integer_count_ = 0;
        value_bytes_ = 0;
        depth_ = 0;
        learned_.clear();
        left_ = none;
        // Most items have the shape of the item before.
        follow_ = last_shape_;
        next_ = follow_ != none ? shapes_[follow_].events.c_str() : no_events;
        if (*next_ == kind) {
            ++next_;
            return;
        }
    }
    if (long_) {
        long_event(kind);
        return;
    }
    if (next_ != no_events) {
        diverge(kind);
        if (next_ != no_events) return;
    }
    learned_ += kind;
    // A followed shape is within the bounds; a learned item is checked at
    // each event it does not follow, the last included.
    if (value_count_ > most_values || learned_.size() > most_events) [[unlikely]] go_long();
}

// A number's text goes after the item's other texts, which the item's
// first event clears.
template <class Write>
void HeldItems::own_value(Write&& write) {
    event('V');
    const std::size_t from = own_.size();
    write(own_);
    add_value(nullptr, from, own_.size() - from);
}

template <class Integer>
void HeldItems::integer(Integer value) {
    if (integer_count_ == integer_places) [[unlikely]] {
        own_value([&](std::string& out) { detail::append_integer(out, value); });
        return;
    }
    if (!integers_) [[unlikely]]
        integers_.reset(new char[integer_places * integer_place]());
    event('V');
    // Counted after the event, which may start the item.
    char* const place = integers_.get() + integer_count_++ * integer_place;
    const char* const end = std::to_chars(place, place + integer_place, value).ptr;
    add_value(place, 0, static_cast<std::size_t>(end - place));
}

void HeldItems::number(std::int64_t value) { integer(value); }

void HeldItems::number(std::uint64_t value) { integer(value); }

void HeldItems::number(double value) {
    if (long_) [[unlikely]] {
        event('V');
        long_double(value);
        return;
    }
    own_value([&](std::string& out) { detail::append_float(out, value); });
}

void HeldItems::string(std::string_view value) {
    event('S');
    if (long_ || value_bytes_ + value.size() > most_value_bytes) [[unlikely]] {
        // Held as it reads, escaped as it is written: not copied on the
        // way, and no larger than the page held it.
        if (!long_) go_long();
        long_raw_string(value);
        return;
    }
    const std::size_t from = own_.size();
    cv_core::json::append_quoted(own_, value);
    // The quotes are the shape's.
    add_value(nullptr, from + 1, own_.size() - from - 2);
}

void HeldItems::other_key(std::string_view name) {
    if (long_ || learned_.size() + name.size() > most_events) [[unlikely]] {
        if (!long_) go_long();
        long_key(name);
        return;
    }
    if (next_ != no_events) {
        diverge('K', name);
        if (next_ != no_events) return;
    }
    learned_ += 'K';
    cv_core::varint::append(learned_, name.size());
    learned_ += name;
}

// ---- Holding a taken item --------------------------------------------------

void HeldItems::item_done() {
    if (drops_ && drops_()) [[unlikely]] {
        drop_item();
        return;
    }
    std::size_t index = follow_;
    bool define = false;
    if (!long_ && index == none) {
        if (const auto known = known_.find(learned_); known != known_.end()) {
            index = known->second;
        } else if (unrepeated_ >= held::unrepeated_whole / 2 && ++unlearned_ % learned_one_in != 0) {
            // Where the shapes made room for were taken by their first item
            // alone, a new shape is not learned, but for one now and then:
            // learning it and writing its text cost more than its events.
            go_long();
        } else {
            index = learned_shape();
            // Naming a member twice, it is held as its events, whose
            // writer keeps the last.
            if (index == none) go_long();
            define = true;
        }
        if (!long_) add_branch(index);
    }
    in_item_ = false;
    next_ = no_events;
    ++count_;
    if (long_) {
        long_ = false;
        value_room_ = values_.size();
        long_open_.clear();
        let_go_of_long_texts();
        return;
    }
    Shape& shape = shapes_[index];
    shape.used = ++clock_;
    last_shape_ = index;
    code_values(shape, index, define);
}

void HeldItems::drop_item() {
    // An item of a shape is coded only once complete, and learns nothing
    // before: of it only one held as its events is in the code.
    in_item_ = false;
    next_ = no_events;
    follow_ = none;
    if (!long_) return;
    code_.truncate(item_from_);
    long_ = false;
    value_room_ = values_.size();
    long_open_.clear();
    let_go_of_long_texts();
}

void HeldItems::forget() {
    shapes_.clear();
    known_.clear();
    fields_->clear();
    last_shape_ = none;
    follow_ = none;
    left_ = none;
    const char tag = static_cast<char>(held::forget_code);
    code_.append(std::string_view(&tag, 1));
}

void HeldItems::let_go_of_long_texts() {
    // Room kept for the next item, but not that of a huge one.
    if (own_.capacity() > long_item_values) std::string().swap(own_);
}

void HeldItems::other_value(const char* data, std::size_t at, std::size_t size) {
    if (long_ || value_bytes_ + size > most_value_bytes) {
        long_item_value(data, at, size);
        return;
    }
    values_.resize(std::max<std::size_t>(64, 2 * values_.size()));
    value_room_ = values_.size();
    add_value(data, at, size);
}

void HeldItems::append_value(const nlohmann::json& item) {
    using nlohmann::json;
    in_item_ = false;
    next_ = no_events;
    // Walked with a stack of its own, as `append_pretty` walks a value. The
    // members of a value come in key order, each once.
    std::vector<detail::Elements> open;
    const auto take = [&](const json& v) {
        switch (v.type()) {
            case json::value_t::object:
            case json::value_t::array:
                start(v.is_object());
                if (v.empty()) end();
                else open.emplace_back(v);
                return;
            case json::value_t::string: {
                const std::string& text = v.get_ref<const std::string&>();
                if (cv_core::json::is_plain(text)) plain_string(text);
                else string(text);
                return;
            }
            case json::value_t::boolean: boolean(v.get<bool>()); return;
            case json::value_t::number_integer: number(v.get<std::int64_t>()); return;
            case json::value_t::number_unsigned: number(v.get<std::uint64_t>()); return;
            case json::value_t::number_float: number(v.get<double>()); return;
            default: null(); return;  // null, and the binary and discarded kinds no reply holds
        }
    };
    take(item);
    while (!open.empty()) {
        detail::Elements& elements = open.back();
        if (elements.done()) {
            open.pop_back();
            end();
            continue;
        }
        if (elements.is_object()) key(elements.key());
        take(elements.next());  // may grow the stack; `elements` is not used after this
    }
}

void HeldItems::mark(Mark& at) const {
    at.size_ = code_.size();
    at.count_ = count_;
}

void HeldItems::truncate(const Mark& at) {
    in_item_ = false;
    next_ = no_events;
    long_ = false;
    value_room_ = values_.size();
    long_open_.clear();
    if (code_.size() == at.size_) return;
    code_.truncate(at.size_);
    count_ = at.count_;
    // What the items dropped left in the shapes and their values' slots is
    // not known when the code is read: the items after this are coded as if
    // none came before.
    forget();
}

}  // namespace va_deveziru::output
