#include "va-deveziru/output/held_items.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "cv-core/bytes.hpp"
#include "cv-core/json.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

// The code is a run of records. A record that starts with a byte j below
// `shapes` is an item of shape j: for each of its values, in order, a byte
// k below `recent_values` when the value is the k-th text its slot holds,
// else the text that keeps the first p and the last s bytes of the value
// the item before had there, with m bytes of its own between them, which
// replaces the slot's oldest text: 16 + m (m of 111 or more is 111 and
// m - 111 as a varint), p and s as varints and the m bytes, or where p and
// s are those of the last such text in the slot, 128 + m (m below 128) and
// the m bytes. `define` + j, the length of the events and the events, makes
// them shape j's from there on, with no texts held for its values. `text`,
// the length of an item's text and the text, its lines apart by line feeds,
// is an item held as text.
//
// A shape's events, a byte each: '{' and '[' open an object and an array,
// 'E' closes the innermost, 'K' is a member's name (its length as a
// varint, then its bytes), 'S' a text and 'V' any other value (a number,
// true, false, null). A text's quotes are the shape's, the rest of it is
// the value's.

namespace {

constexpr unsigned char define_shape = 0x10;
constexpr unsigned char text_item = 0x20;
constexpr unsigned char changed_value = 16;
constexpr std::size_t long_value = 111;
constexpr unsigned char changed_alike = 128;
constexpr std::size_t most_alike = 127;
// An item with more values, or more bytes of events, is held as text: so
// many values' slots would hold more than they save.
constexpr std::size_t most_values = 512;
constexpr std::size_t most_events = std::size_t{1} << 16;
// An item whose values take this many bytes or more is held as text.
constexpr std::size_t long_item_values = std::size_t{1} << 20;

namespace bytes = cv_core::bytes;

// How many of a value's last distinct texts it is compared with.
constexpr std::size_t recent_values = 16;

static_assert(HeldItems::shapes <= 16 && recent_values == 16);

}  // namespace

// The last distinct texts of one value of a shape's items, alike when the
// items are coded and when they are written.
struct HeldItems::Slot {
    // A text kept for what comes after it, its room reused.
    class Text {
    public:
        std::size_t size() const { return size_; }
        std::size_t room() const { return room_; }
        const char* data() const { return data_.get(); }
        std::string_view view() const { return {data_.get(), size_}; }
        bool equals(const char* text, std::size_t size) const { return size == size_ && bytes::same(data_.get(), text, size); }
        void assign(const char* text, std::size_t size) {
            if (size > room_) {
                room_ = std::max<std::size_t>(size, 32);
                data_.reset(new char[room_]);
            }
            bytes::copy(data_.get(), text, size);
            size_ = size;
        }

    private:
        std::unique_ptr<char[]> data_;
        std::size_t size_ = 0;
        std::size_t room_ = 0;
    };

    std::array<Text, recent_values> texts;
    // The text the item before had; the one a new text replaces; how many
    // are held.
    std::uint8_t last = 0;
    std::uint8_t next = 0;
    std::uint8_t filled = 0;
    // How many times in a row the value was unlike all held, a hint for
    // coding.
    std::uint8_t misses = 0;
    // How many bytes at either end the last value unlike all held shared
    // with the one before it: a count or a time changes in the same place
    // from item to item.
    std::size_t prefix = 0;
    std::size_t suffix = 0;

    void clear() {
        last = 0;
        next = 0;
        filled = 0;
        misses = 0;
        prefix = 0;
        suffix = 0;
    }
    // Where a value not held goes, made the one the next item's is coded
    // against.
    Text& replaced() {
        const std::uint8_t k = next;
        last = k;
        next = static_cast<std::uint8_t>((k + 1) % recent_values);
        if (filled < recent_values) ++filled;
        return texts[k];
    }
};

namespace {

// The fixed text of a shape's items, cut where each value goes: piece i
// ends at `cuts[i]`, and the text ends after the last piece. A line break
// is `line_break`, and with `lead` the text starts with one. The text is
// what `PrettyWriter` writes around the values.
void lay_out(std::string_view events, std::string_view line_break, bool lead, std::string& text,
             std::vector<std::size_t>& cuts) {
    struct Open {
        bool object;
        bool empty;
    };
    std::vector<Open> open;
    text.clear();
    cuts.clear();
    if (lead) text += line_break;
    const auto new_line = [&](std::size_t level, bool after_comma) {
        if (after_comma) text += ',';
        text += line_break;
        text.append(2 * level, ' ');
    };
    const auto element = [&] {
        if (open.empty() || open.back().object) return;
        new_line(open.size(), !open.back().empty);
        open.back().empty = false;
    };
    for (std::size_t i = 0; i < events.size();) {
        const char c = events[i++];
        switch (c) {
            case '{':
            case '[':
                element();
                text += c;
                open.push_back({c == '{', true});
                break;
            case 'E': {
                const Open done = open.back();
                open.pop_back();
                if (!done.empty) new_line(open.size(), false);
                text += done.object ? '}' : ']';
                break;
            }
            case 'K': {
                const std::size_t size = cv_core::varint::take(events, i);
                new_line(open.size(), !open.back().empty);
                open.back().empty = false;
                cv_core::json::append_quoted(text, events.substr(i, size));
                text += ": ";
                i += size;
                break;
            }
            case 'S':
                element();
                text += '"';
                cuts.push_back(text.size());
                text += '"';
                break;
            default:  // 'V'
                element();
                cuts.push_back(text.size());
                break;
        }
    }
    cuts.push_back(text.size());
}

}  // namespace

HeldItems::HeldItems() = default;
HeldItems::~HeldItems() = default;

// ---- Taking an item's events ---------------------------------------------

std::string_view HeldItems::event_of(char kind, std::string_view name) {
    event_.assign(1, kind);
    if (kind == 'K') {
        cv_core::varint::append(event_, name.size());
        event_ += name;
    }
    return event_;
}

bool HeldItems::diverge(std::string_view event) {
    // The item so far is the followed shape's first `at` bytes: another
    // shape that starts alike and goes on with this event is followed
    // from here, else the item has a shape of its own.
    const std::string_view before =
        follow_ == none ? std::string_view()
                        : std::string_view(shapes_[follow_].events).substr(0, static_cast<std::size_t>(next_ - shapes_[follow_].events.data()));
    const std::size_t at = before.size();
    for (std::size_t j = 0; j < shapes_.size(); ++j) {
        const Shape& s = shapes_[j];
        // The followed shape too: a name too long for the quick test.
        if (s.events.size() <= at || s.events.compare(0, at, before) != 0) continue;
        if (s.events.compare(at, event.size(), event) == 0) {
            follow_ = j;
            next_ = s.events.data() + at + event.size();
            return true;
        }
    }
    learned_.assign(before);
    follow_ = none;
    next_ = nullptr;
    // The open arrays and objects, with their last keys, for the order of
    // the keys to come.
    levels_.clear();
    for (std::size_t i = 0; i < learned_.size();) {
        const char c = learned_[i++];
        if (c == '{' || c == '[') {
            levels_.push_back({c == '{', true, 0, 0});
        } else if (c == 'E') {
            levels_.pop_back();
        } else if (c == 'K') {
            const std::size_t size = cv_core::varint::take(learned_, i);
            levels_.back() = {true, false, i, size};
            i += size;
        }
    }
    return false;
}

void HeldItems::other_event(char kind) {
    if (!in_item_) {
        in_item_ = true;
        values_.clear();
        own_.clear();
        value_bytes_ = 0;
        depth_ = 0;
        learned_.clear();
        levels_.clear();
        follow_ = last_shape_ != none ? last_shape_ : shapes_.empty() ? none : 0;
        next_ = follow_ != none ? shapes_[follow_].events.c_str() : nullptr;
        if (next_ != nullptr && *next_ == kind) {
            ++next_;
            return;
        }
    }
    if (next_ != nullptr && diverge(event_of(kind))) return;
    if (kind == '{' || kind == '[') levels_.push_back({kind == '{', true, 0, 0});
    else if (kind == 'E') levels_.pop_back();
    learned_ += kind;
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

void HeldItems::number(std::int64_t value) {
    own_value([&](std::string& out) { detail::append_integer(out, value); });
}

void HeldItems::number(std::uint64_t value) {
    own_value([&](std::string& out) { detail::append_integer(out, value); });
}

void HeldItems::number(double value) {
    own_value([&](std::string& out) { detail::append_float(out, value); });
}

void HeldItems::string(std::string_view value) {
    event('S');
    const std::size_t from = own_.size();
    // A long text is quoted into room made once: grown as it is written, it
    // would be copied, and held twice meanwhile. Room not written to costs
    // nothing.
    if (value.size() >= long_item_values) own_.reserve(from + 2 * value.size() + 2);
    cv_core::json::append_quoted(own_, value);
    // The quotes are the shape's.
    add_value(nullptr, from + 1, own_.size() - from - 2);
}

bool HeldItems::other_key(std::string_view name) {
    if (next_ != nullptr && diverge(event_of('K', name))) return true;
    Level& level = levels_.back();
    if (!level.empty && name <= std::string_view(learned_).substr(level.key_at, level.key_size)) return false;
    learned_ += 'K';
    cv_core::varint::append(learned_, name.size());
    level = {true, false, learned_.size(), name.size()};
    learned_ += name;
    return true;
}

// ---- Holding a taken item ------------------------------------------------

// The item taken, laid out in `pieces_` and `cuts_`, goes in the code as
// text, piece by piece where it is: a value is not copied on the way.
void HeldItems::hold_as_text() {
    const std::size_t size = pieces_.size() + value_bytes_;
    char head[1 + cv_core::varint::max_bytes];
    head[0] = static_cast<char>(text_item);
    const std::size_t head_size = 1 + cv_core::varint::put(head + 1, size);
    code_.keep_together(head_size + size);
    code_.append(std::string_view(head, head_size));
    std::size_t from = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const Value& v = values_[i];
        code_.append(std::string_view(pieces_).substr(from, cuts_[i] - from));
        code_.append(std::string_view(v.data != nullptr ? v.data : own_.data() + v.at, v.size));
        from = cuts_[i];
    }
    code_.append(std::string_view(pieces_).substr(from));
    let_go_of_long_texts();
}

void HeldItems::let_go_of_long_texts() {
    // Room kept for the next item, but not that of a huge one.
    if (own_.capacity() > long_item_values) std::string().swap(own_);
    if (pieces_.capacity() > long_item_values) std::string().swap(pieces_);
}

void HeldItems::item_done() {
    in_item_ = false;
    next_ = nullptr;
    ++count_;
    if (follow_ != none && value_bytes_ < long_item_values) {
        Shape& shape = shapes_[follow_];
        shape.used = ++clock_;
        last_shape_ = follow_;
        code_values(shape, follow_);
        return;
    }
    if (follow_ != none) {
        // Values this long are held once, as text: coded, they would be
        // held again in their slots and in the record made for them. The
        // shape's slots stay as they were, alike when it is written.
        shapes_[follow_].used = ++clock_;
        last_shape_ = follow_;
        lay_out(shapes_[follow_].events, "\n", false, pieces_, cuts_);
        hold_as_text();
        return;
    }
    // The first item of a shape is held as its text: of a list whose items
    // each have a shape of their own (a member named after each), no shape
    // is held.
    lay_out(learned_, "\n", false, pieces_, cuts_);
    hold_as_text();
    if (values_.size() > most_values || learned_.size() > most_events) return;
    std::size_t j = shapes_.size();
    if (j < shapes) {
        shapes_.emplace_back();
    } else {
        j = 0;
        for (std::size_t k = 1; k < shapes_.size(); ++k) {
            if (shapes_[k].used < shapes_[j].used) j = k;
        }
    }
    Shape& shape = shapes_[j];
    shape.events.swap(learned_);
    shape.defined = false;
    shape.used = ++clock_;
    shape.slots.resize(values_.size());
    for (Slot& slot : shape.slots) slot.clear();
    last_shape_ = j;
}

void HeldItems::code_values(Shape& shape, std::size_t index) {
    const std::size_t bound = 2 + cv_core::varint::max_bytes + shape.events.size() +
                              values_.size() * (1 + 3 * cv_core::varint::max_bytes) + value_bytes_;
    if (record_.size() < bound) record_.resize(std::max(bound, 2 * record_.size()));
    char* const begin = record_.data();
    char* to = begin;
    if (!shape.defined) {
        *to++ = static_cast<char>(define_shape + index);
        to += cv_core::varint::put(to, shape.events.size());
        std::memcpy(to, shape.events.data(), shape.events.size());
        to += shape.events.size();
        shape.defined = true;
    }
    *to++ = static_cast<char>(index);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const Value& v = values_[i];
        const char* const data = v.data != nullptr ? v.data : own_.data() + v.at;
        const std::size_t size = v.size;
        Slot& slot = shape.slots[i];
        const std::uint8_t was = slot.last;
        if (slot.filled != 0) {
            if (slot.texts[was].equals(data, size)) {
                *to++ = static_cast<char>(was);
                slot.misses = 0;
                continue;
            }
        }
        // A value taking turns with a few others is one of them; one that
        // was unlike all of them the last few times (a count, a time) is
        // looked for again only now and then.
        if (slot.filled > 1 && (slot.misses < 2 || count_ % 16 == 0)) {
            std::uint8_t k = 0;
            while (k < slot.filled && (k == was || !slot.texts[k].equals(data, size))) ++k;
            if (k < slot.filled) {
                *to++ = static_cast<char>(k);
                slot.last = k;
                slot.misses = 0;
                continue;
            }
            if (slot.misses < 2) ++slot.misses;
        }
        const std::string_view base = slot.filled != 0 ? slot.texts[slot.last].view() : std::string_view();
        const std::size_t shorter = std::min(size, base.size());
        const std::size_t p = bytes::common_prefix(data, base.data(), shorter);
        const std::size_t s = bytes::common_suffix(data + size, base.data() + base.size(), shorter - p);
        const std::size_t m = size - p - s;
        if (p == slot.prefix && s == slot.suffix && m <= most_alike) {
            *to++ = static_cast<char>(changed_alike + m);
        } else {
            *to++ = static_cast<char>(changed_value + std::min(m, long_value));
            if (m >= long_value) to += cv_core::varint::put(to, m - long_value);
            to += cv_core::varint::put(to, p);
            to += cv_core::varint::put(to, s);
            slot.prefix = p;
            slot.suffix = s;
        }
        bytes::copy(to, data + p, m);
        to += m;
        slot.replaced().assign(data, size);
    }
    code_.append(std::string_view(begin, static_cast<std::size_t>(to - begin)));
    let_go_of_long_texts();
}

void HeldItems::append_value(const nlohmann::json& item) {
    using nlohmann::json;
    in_item_ = false;
    next_ = nullptr;
    // Walked with a stack of its own, as `append_pretty` walks a value. The
    // members of a value come in key order, so no name is refused.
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

std::size_t HeldItems::kept_size() const {
    std::size_t size = own_.capacity() + learned_.capacity() + record_.capacity() + pieces_.capacity();
    for (const Shape& shape : shapes_) {
        size += shape.events.capacity();
        for (const Slot& slot : shape.slots) {
            for (const Slot::Text& text : slot.texts) size += text.room();
        }
    }
    return size;
}

void HeldItems::mark(Mark& at) const {
    at.size_ = code_.size();
    at.count_ = count_;
}

void HeldItems::truncate(const Mark& at) {
    in_item_ = false;
    next_ = nullptr;
    if (code_.size() == at.size_) return;
    code_.truncate(at.size_);
    count_ = at.count_;
    // What the items dropped left in the shapes and their values' slots is
    // not known when the code is read: the items after this are coded as if
    // none came before.
    shapes_.clear();
    last_shape_ = none;
    follow_ = none;
}

// ---- Writing -------------------------------------------------------------

namespace {

// The text being written, handed on a part at a time.
class Written {
public:
    explicit Written(std::size_t room) : data_(new char[room]), room_(room) {}

    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

    // Room for `n` more bytes; what is written is kept when it moves.
    char* room(std::size_t n) {
        if (room_ - size_ < n) {
            room_ = std::max(room_ * 2, size_ + n);
            std::unique_ptr<char[]> more(new char[room_]);
            std::memcpy(more.get(), data_.get(), size_);
            data_ = std::move(more);
        }
        return data_.get() + size_;
    }
    void grow(std::size_t n) { size_ += n; }
    void put(std::string_view text) {
        bytes::copy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t room_;
    std::size_t size_ = 0;
};

}  // namespace

void HeldItems::write(std::string_view line_break, const std::function<void(std::string_view)>& put) const {
    // A shape as it is written: its fixed text, cut where the values go,
    // and its values' slots.
    struct LaidShape {
        std::string text;
        std::vector<std::size_t> cuts;
        std::vector<Slot> slots;
    };
    Written out(part_size + part_size / 4);
    std::vector<LaidShape> laid(shapes);
    std::size_t n = 0;
    for (const std::string_view part : code_.parts()) {
        std::size_t at = 0;
        while (at < part.size()) {
            const auto tag = static_cast<unsigned char>(part[at++]);
            if (tag < shapes) {
                LaidShape& shape = laid[tag];
                if (n++ != 0) out.put(",");
                const char* const fixed = shape.text.data();
                std::size_t from = 0;
                for (std::size_t i = 0; i + 1 < shape.cuts.size(); ++i) {
                    const std::size_t piece = shape.cuts[i] - from;
                    Slot& slot = shape.slots[i];
                    const auto c = static_cast<unsigned char>(part[at++]);
                    if (c < recent_values) {
                        const Slot::Text& text = slot.texts[c];
                        slot.last = c;
                        char* to = out.room(piece + text.size());
                        bytes::copy(to, fixed + from, piece);
                        bytes::copy(to + piece, text.data(), text.size());
                        out.grow(piece + text.size());
                    } else {
                        std::size_t m = 0;
                        if (c >= changed_alike) {
                            m = c - changed_alike;
                        } else {
                            m = c - changed_value;
                            if (m == long_value) m += cv_core::varint::take(part, at);
                            slot.prefix = cv_core::varint::take(part, at);
                            slot.suffix = cv_core::varint::take(part, at);
                        }
                        const std::size_t p = slot.prefix;
                        const std::size_t s = slot.suffix;
                        const std::string_view base = slot.filled != 0 ? slot.texts[slot.last].view() : std::string_view();
                        char* to = out.room(piece + p + m + s);
                        bytes::copy(to, fixed + from, piece);
                        to += piece;
                        bytes::copy(to, base.data(), p);
                        bytes::copy(to + p, part.data() + at, m);
                        bytes::copy(to + p + m, base.data() + base.size() - s, s);
                        at += m;
                        slot.replaced().assign(to, p + m + s);
                        out.grow(piece + p + m + s);
                    }
                    from = shape.cuts[i];
                }
                out.put(std::string_view(shape.text).substr(from));
            } else if (tag < define_shape + shapes) {
                LaidShape& shape = laid[tag - define_shape];
                const std::size_t size = cv_core::varint::take(part, at);
                lay_out(part.substr(at, size), line_break, true, shape.text, shape.cuts);
                at += size;
                shape.slots.resize(shape.cuts.size() - 1);
                for (Slot& slot : shape.slots) slot.clear();
            } else {  // text_item
                const std::size_t size = cv_core::varint::take(part, at);
                const char* line = part.data() + at;
                const char* const end = line + size;
                at += size;
                if (n++ != 0) out.put(",");
                for (;;) {
                    const auto* const line_end = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
                    const std::string_view text(line, static_cast<std::size_t>((line_end != nullptr ? line_end : end) - line));
                    out.put(line_break);
                    if (text.size() < part_size) {
                        out.put(text);
                    } else {
                        // A long line is handed on from where it is held.
                        put(std::string_view(out.data(), out.size()));
                        out.clear();
                        put(text);
                    }
                    if (line_end == nullptr) break;
                    line = line_end + 1;
                }
            }
            if (out.size() >= part_size) {
                put(std::string_view(out.data(), out.size()));
                out.clear();
            }
        }
    }
    if (out.size() != 0) put(std::string_view(out.data(), out.size()));
}

}  // namespace va_deveziru::output
