#include "va-deveziru/output/held_items.hpp"

#include <cstring>
#include <memory>

#include "cv-core/json.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/detail.hpp"
#include "va-deveziru/output/held_writer.hpp"

namespace va_deveziru::output {

namespace {

// An item with more values or more bytes of events is held as its events:
// so many values' slots would hold more than they save.
constexpr std::size_t most_values = 512;
constexpr std::size_t most_events = std::size_t{1} << 16;
// The room of the texts of an item this long is not kept for the next.
constexpr std::size_t long_item_values = std::size_t{1} << 20;

}  // namespace

HeldItems::HeldItems(Sealing sealing) : code_(sealing) {}
HeldItems::~HeldItems() = default;

// ---- Taking an item's events ----------------------------------------------

void HeldItems::diverge(char kind, std::string_view name) {
    if (const char* on = shapes_.go_on(follow_, next_, kind, name)) [[likely]] {
        next_ = on;
        return;
    }
    learn_from_here();
}

void HeldItems::other_event(char kind) {
    if (!in_item_) {
        // Between items nothing lies where the code may move.
        code_.may_seal();
        in_item_ = true;
        item_from_ = code_.size();
        item_.count = 0;
        item_.own.clear();
        item_.bytes = 0;
        depth_ = 0;
        learned_.clear();
        shapes_.start_item();
        // Most items have the shape of the item before.
        follow_ = last_shape_;
        next_ = follow_ != none ? shapes_[follow_].events.c_str() : no_events;
        if (*next_ == kind) {
            ++next_;
            return;
        }
    }
    if (events_.active()) {
        events_.event(kind);
        return;
    }
    if (next_ != no_events) {
        diverge(kind);
        if (next_ != no_events) return;
    }
    learned_ += kind;
    // A followed shape is within the bounds; a learned item is checked at
    // each event it does not follow, the last included.
    if (item_.count > most_values || learned_.size() > most_events) [[unlikely]] hold_as_events();
}

// A number's text goes after the item's other texts, which the item's
// first event clears.
template <class Write>
void HeldItems::own_value(Write&& write) {
    event('V');
    const std::size_t from = item_.own.size();
    write(item_.own);
    add_value(nullptr, from, item_.own.size() - from);
}

void HeldItems::number(std::int64_t value) {
    own_value([&](std::string& out) { detail::append_integer(out, value); });
}

void HeldItems::number(std::uint64_t value) {
    own_value([&](std::string& out) { detail::append_integer(out, value); });
}

void HeldItems::number(double value) {
    if (events_.active()) [[unlikely]] {
        event('V');
        events_.number(value);
        if (depth_ == 0) item_done();
        return;
    }
    own_value([&](std::string& out) { detail::append_float(out, value); });
}

void HeldItems::string(std::string_view value) {
    event('S');
    if (events_.active() || item_.bytes + value.size() > most_value_bytes) [[unlikely]] {
        // Held as it reads, escaped as it is written: not copied on the
        // way, and no larger than the page held it.
        event_raw_string(value);
        return;
    }
    const std::size_t from = item_.own.size();
    cv_core::json::append_quoted(item_.own, value);
    // The quotes are the shape's.
    add_value(nullptr, from + 1, item_.own.size() - from - 2);
}

void HeldItems::other_key(std::string_view name) {
    if (events_.active() || learned_.size() + name.size() > most_events) [[unlikely]] {
        if (!events_.active()) hold_as_events();
        events_.key(name);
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
    if (!events_.active() && index == none) {
        index = shapes_.find(learned_);
        if (index == none && !shapes_.learns_new()) {
            // Where the shapes made room for were taken by their first item
            // alone, a new shape is not learned, but for one now and then:
            // learning it and writing its text cost more than its events.
            hold_as_events();
        } else if (index == none) {
            index = learned_shape();
            // Naming a member twice, it is held as its events, whose
            // writer keeps the last.
            if (index == none) hold_as_events();
            define = true;
        }
        if (!events_.active()) shapes_.add_branch(index);
    }
    in_item_ = false;
    next_ = no_events;
    ++count_;
    if (events_.active()) {
        end_events();
        return;
    }
    const held::Shape& shape = shapes_.use(index);
    last_shape_ = index;
    const auto [codes, changes] = slots_.code_item(shape, index, define, item_);
    code_.append(codes, changes);
    let_go_of_long_texts();
}

std::size_t HeldItems::learned_shape() {
    if (!shapes_.sort(learned_)) return none;
    // Too many places met: the code starts anew, this item's shape the
    // first one.
    std::vector<std::uint32_t> slots;
    if (!slots_.place(shapes_.sorted(), slots)) {
        forget();
        slots_.place(shapes_.sorted(), slots);
    }
    return shapes_.learn(learned_, slots);
}

void HeldItems::learn_from_here() {
    // The item so far is the followed shape's first events.
    const std::string& from = shapes_[follow_].events;
    learned_.assign(from, 0, static_cast<std::size_t>(next_ - from.data()));
    follow_ = none;
    next_ = no_events;
}

void HeldItems::drop_item() {
    // An item of a shape is coded only once complete, and learns nothing
    // before: of it only one held as its events is in the code.
    in_item_ = false;
    next_ = no_events;
    follow_ = none;
    if (!events_.active()) return;
    code_.truncate(item_from_);
    end_events();
}

void HeldItems::hold_as_events() {
    // The item's events so far: the followed shape's first ones, else
    // those learned. The last may be a value's whose value is yet to come.
    std::string_view events = learned_;
    if (follow_ != none) {
        const std::string& followed = shapes_[follow_].events;
        events = std::string_view(followed).substr(0, static_cast<std::size_t>(next_ - followed.data()));
        last_shape_ = follow_;
    }
    events_.hold(events, item_);
    item_.room = 0;
    // `learned_` may be what `events` views: cleared after.
    follow_ = none;
    next_ = no_events;
    learned_.clear();
    item_.count = 0;
    item_.bytes = 0;
}

void HeldItems::event_value(const char* data, std::size_t at, std::size_t size) {
    if (!events_.active()) hold_as_events();
    const std::size_t own = data == nullptr ? at : item_.own.size();
    events_.value(std::string_view(data != nullptr ? data : item_.own.data() + at, size));
    // A number's text made for it is not kept.
    item_.own.resize(own);
    if (depth_ == 0) item_done();
}

void HeldItems::event_raw_string(std::string_view value) {
    if (!events_.active()) hold_as_events();
    events_.raw_string(value);
    if (depth_ == 0) item_done();
}

void HeldItems::end_events() {
    events_.end();
    item_.room = item_.values.size();
    let_go_of_long_texts();
}

void HeldItems::forget() {
    shapes_.clear();
    slots_.clear();
    last_shape_ = none;
    follow_ = none;
    const char tag = static_cast<char>(held::forget_code);
    code_.append(std::string_view(&tag, 1));
}

void HeldItems::let_go_of_long_texts() {
    // Room kept for the next item, but not that of a huge one.
    if (item_.own.capacity() > long_item_values) std::string().swap(item_.own);
}

void HeldItems::other_value(const char* data, std::size_t at, std::size_t size) {
    if (events_.active() || item_.bytes + size > most_value_bytes) {
        event_value(data, at, size);
        return;
    }
    item_.values.resize(std::max<std::size_t>(64, 2 * item_.values.size()));
    item_.room = item_.values.size();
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
    events_.end();
    item_.room = item_.values.size();
    if (code_.size() == at.size_) return;
    code_.truncate(at.size_);
    count_ = at.count_;
    // What the items dropped left in the shapes and their values' slots is
    // not known when the code is read: the items after this are coded as if
    // none came before.
    forget();
}

void HeldItems::write(std::string_view line_break, const std::function<void(std::string_view)>& put) const {
    held::ItemsWriter writer(line_break, put);
    // The code a run of parts at a time, each sealed block one: an item
    // lies whole in one run.
    code_.read([&](const std::span<const std::string_view> parts) { writer.write(parts); });
    writer.finish();
}

}  // namespace va_deveziru::output
