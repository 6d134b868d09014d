/*
 * Turns the events of one item into a compact run of bytes, and later turns those bytes into
 * indented JSON text. On the way in, a stack of open arrays and objects remembers which heads to
 * patch, since name order and length are known only at the end event. On the way out, a cursor of
 * part and offset walks the same bytes. Text gathers in the shared output and goes on in large
 * parts; a smaller rest stays there after the last value.
 */
#include "va-deveziru/output/held_events.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cv-core/json.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

namespace held {

// ---- Holding an item as its events ---------------------------------------

void EventItems::hold(std::string_view events, const ItemValues& item) {
    const char tag = static_cast<char>(long_item);
    code_.append(std::string_view(&tag, 1));
    active_ = true;
    open_.clear();
    std::size_t value = 0;
    for (std::size_t i = 0; i < events.size();) {
        const char kind = events[i++];
        // A name brings its own length and bytes, while 'S' and 'V' stand for the next of the
        // item's values. One with no value left goes to `event`, which notes its kind for a later
        // `value`.
        if (kind == 'K') {
            const std::size_t size = cv_core::varint::take(events, i);
            key(events.substr(i, size));
            i += size;
        } else if ((kind == 'S' || kind == 'V') && value < item.count) {
            put(kind == 'S' ? item_quoted : item_scalar, item.values[value++].text(item.own.data()));
        } else {
            event(kind);
        }
    }
}

const char* EventItems::put(unsigned kind, std::string_view bytes) {
    char head[1 + cv_core::varint::max_bytes];
    std::size_t head_size = 1;
    // A name of 5 bytes gets the head 3 << 5 | 5 = 101; one of 40 gets 3 << 5 | 31 = 127, then the
    // varint 9.
    if (bytes.size() < long_size_in_head) {
        head[0] = static_cast<char>(kind << 5 | bytes.size());
    } else {
        head[0] = static_cast<char>(kind << 5 | long_size_in_head);
        head_size += cv_core::varint::put(head + 1, bytes.size() - long_size_in_head);
    }
    return code_.append(std::string_view(head, head_size), bytes).data();
}

void EventItems::event(char kind) {
    switch (kind) {
        case '{':
        case '[': {
            const bool member = !open_.empty() && open_.back().object;
            const char head[1 + sizeof(std::uint32_t)] = {
                static_cast<char>((kind == '{' ? item_object : item_array) << 5 | (member ? item_sized : 0))};
            const std::string_view size = code_.append(std::string_view(head, 1), std::string_view(head + 1, member ? 4 : 0));
            // The head is the byte just before the place returned. It is written to again at 'E',
            // so the code's bytes must not move while the item is open.
            open_.push_back({const_cast<char*>(size.data()) - 1, {}, member ? code_.size() : unsized, kind == '{', true});
            return;
        }
        case 'E': {
            const Open done = open_.back();
            open_.pop_back();
            if (!done.ordered) *done.head = static_cast<char>(*done.head | item_out_of_order);
            put(item_end, {});
            // The end event is already in, so the length covers it: an empty object as a member's
            // value has length 1.
            if (done.sized_from != unsized) {
                const auto size = static_cast<std::uint32_t>(code_.size() - done.sized_from);
                std::memcpy(done.head + 1, &size, sizeof size);
            }
            return;
        }
        default:  // 'S', 'V': the value comes next
            kind_ = kind;
            return;
    }
}

void EventItems::key(std::string_view name) {
    // The name is compared from its copy in the code. An equal name also clears `ordered`, as the
    // writer drops repeats only when it sorts.
    const std::string_view kept(put(item_name, name), name.size());
    Open& open = open_.back();
    // An object's first name is after none.
    if (open.last.data() != nullptr && !(open.last < name)) open.ordered = false;
    open.last = kept;
}

void EventItems::value(std::string_view text) { put(kind_ == 'S' ? item_quoted : item_scalar, text); }

void EventItems::raw_string(std::string_view text) { put(item_unescaped, text); }

void EventItems::number(double value) {
    std::string written;
    detail::append_float(written, value);
    // "0.1" is held as text; "0.30000000000000004" is longer than the double, so its eight bytes
    // are held and `append_float` gives the text again when written.
    if (written.size() <= sizeof value) {
        put(item_scalar, written);
    } else {
        // Its text may be longer than the page had it ("1e9").
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        put(item_double, std::string_view(bytes, sizeof value));
    }
}

// ---- Writing an item held as its events -----------------------------------

EventItemWriter::EventItemWriter(std::span<const std::string_view> parts, Written& out, std::string_view line_break,
                   const std::function<void(std::string_view)>& put)
    : parts_(parts), out_(out), line_break_(line_break), put_(put) {
    // Parts of 100 and 50 bytes start at 0 and 100; `skip` searches these to place an offset in
    // the whole code.
    std::size_t start = 0;
    for (const std::string_view part : parts) {
        starts_.push_back(start);
        start += part.size();
    }
}

// Inlined: most of the writing is reading events.
[[gnu::always_inline]] inline EventItemWriter::Event EventItemWriter::read(At& from) const {
    // A cursor may rest at the end of a part, and a part may be empty. The last part is not tested
    // for, so an event must still follow.
    while (from.at == parts_[from.part].size()) [[unlikely]] {
        ++from.part;
        from.at = 0;
    }
    const std::string_view part = parts_[from.part];
    const auto head = static_cast<unsigned char>(part[from.at++]);
    Event e{static_cast<unsigned>(head >> 5U), head & 31U, {}};
    if (e.kind == item_object || e.kind == item_array) {
        // Its low bits are flags.
        if ((e.size & item_sized) != 0) {
            e.bytes = part.substr(from.at, sizeof(std::uint32_t));
            from.at += sizeof(std::uint32_t);
        }
        return e;
    }
    if (e.size == long_size_in_head) e.size += cv_core::varint::take(part, from.at);
    e.bytes = part.substr(from.at, e.size);
    from.at += e.size;
    return e;
}

EventItemWriter::Event EventItemWriter::peek(At from) const { return read(from); }

std::string_view EventItemWriter::name(Member m) const {
    At at{m.part, m.at};
    return read(at).bytes;
}

void EventItemWriter::skip(At& from) const {
    if (const Event e = peek(from); (e.kind == item_object || e.kind == item_array) && (e.size & item_sized) != 0) {
        // Read before the offset is worked out, as this may move the cursor to the next part and
        // the length counts from after the head.
        read(from);
        std::uint32_t size = 0;
        std::memcpy(&size, e.bytes.data(), sizeof size);
        const std::size_t end = starts_[from.part] + from.at + size;
        // The last part that starts at or before `end`: with starts 0 and 100, an end of 120 is
        // part 1 at 20.
        from.part = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), end) - starts_.begin()) - 1;
        from.at = end - starts_[from.part];
        return;
    }
    // A plain value is one event and leaves the depth at 0; an array or object is walked to its
    // own end.
    std::size_t depth = 0;
    do {
        const unsigned kind = read(from).kind;
        if (kind == item_object || kind == item_array) ++depth;
        else if (kind == item_end) --depth;
    } while (depth != 0);
}

void EventItemWriter::new_line(std::size_t level, bool after_comma) {
    if (after_comma) out_.put(",");
    out_.put(line_break_);
    std::memset(out_.room(2 * level), ' ', 2 * level);
    out_.grow(2 * level);
}

void EventItemWriter::hand_on() {
    put_(std::string_view(out_.data(), out_.size()));
    out_.clear();
}

// What has gathered must go out before a long text, or the two would change places.
void EventItemWriter::put_as_is(std::string_view text) {
    if (text.size() < written_part) {
        out_.put(text);
    } else {
        // A long text is handed on from where it is held.
        hand_on();
        put_(text);
    }
}

void EventItemWriter::put_quoted(std::string_view text) {
    if (text.size() < written_part) {
        scratch_.clear();
        cv_core::json::append_quoted(scratch_, text);
        out_.put(scratch_);
        return;
    }
    out_.put("\"");
    while (!text.empty()) {
        // Cut before a byte that starts a character, or that no character
        // before it could take: each piece reads as it did in the whole.
        std::size_t cut = std::min(text.size(), written_part);
        // A UTF-8 character has at most three continuing bytes, so four places are enough. If a
        // three-byte character starts at 131071, the byte at 131072 continues it and the cut moves
        // back by one.
        if (cut < text.size()) {
            for (std::size_t back = 0; back < 4; ++back) {
                if ((static_cast<unsigned char>(text[cut - back]) & 0xC0) != 0x80) {
                    cut -= back;
                    break;
                }
            }
        }
        scratch_.clear();
        cv_core::json::append_quoted(scratch_, text.substr(0, cut));
        // Each piece comes with its own quotes, which are dropped; the whole text gets one pair.
        out_.put(std::string_view(scratch_).substr(1, scratch_.size() - 2));
        hand_on();
        text.remove_prefix(cut);
    }
    out_.put("\"");
}

void EventItemWriter::members(At& from, std::size_t level, bool object, bool in_order) {
    // Out of order: where the members' names lie, sorted by name, then by
    // where they came; the last of a name given twice kept.
    const std::size_t base = sorted_.size();
    // Collecting the names also brings `from` to the object's end event, where it stays while the
    // members are written.
    if (!in_order) {
        while (peek(from).kind != item_end) {
            sorted_.push_back({static_cast<std::uint32_t>(from.part), static_cast<std::uint32_t>(from.at)});
            read(from);
            skip(from);
        }
        std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(base), sorted_.end(), [&](Member a, Member b) {
            const int c = name(a).compare(name(b));
            return c != 0 ? c < 0 : a.part != b.part ? a.part < b.part : a.at < b.at;
        });
    }
    bool first = true;
    // By index: the members of the objects within are put after these.
    for (std::size_t i = base; in_order ? peek(from).kind != item_end : i < sorted_.size(); ++i) {
        // Equal names stand together in the order they came: of b, a, b this leaves a and the
        // second b.
        if (!in_order && i + 1 < sorted_.size() && name(sorted_[i]) == name(sorted_[i + 1])) continue;
        At at = in_order ? from : At{sorted_[i].part, sorted_[i].at};
        new_line(level + 1, !first);
        first = false;
        if (object) {
            put_quoted(read(at).bytes);
            out_.put(": ");
        }
        value(at, level + 1);
        if (in_order) from = at;
    }
    // Back to the size an enclosing object's loop tests against, so that it sees only its own
    // members.
    sorted_.resize(base);
    read(from);  // the end
}

void EventItemWriter::value(At& from, std::size_t level) {
    const Event e = read(from);
    switch (e.kind) {
        case item_scalar: put_as_is(e.bytes); break;
        case item_quoted:
            out_.put("\"");
            put_as_is(e.bytes);
            out_.put("\"");
            break;
        case item_unescaped: put_quoted(e.bytes); break;
        case item_double: {
            double number = 0;
            std::memcpy(&number, e.bytes.data(), sizeof number);
            scratch_.clear();
            detail::append_float(scratch_, number);
            out_.put(scratch_);
            break;
        }
        case item_array:
        case item_object: {
            const bool object = e.kind == item_object;
            // Looked at ahead, so that an empty array or object is written without a line break.
            if (peek(from).kind == item_end) {
                read(from);
                out_.put(object ? "{}" : "[]");
                break;
            }
            out_.put(object ? "{" : "[");
            // `members` takes the end event too, which leaves `from` past the whole value.
            members(from, level, object, !object || (e.size & item_out_of_order) == 0);
            new_line(level, false);
            out_.put(object ? "}" : "]");
            break;
        }
        default: break;
    }
    // Tested after nested values as well, so a large item does not gather whole in memory.
    if (out_.size() >= written_part) hand_on();
}

}  // namespace held
}  // namespace va_deveziru::output
