#include "va-deveziru/output/held_shapes.hpp"

#include <algorithm>
#include <cstring>

#include "cv-core/bytes.hpp"
#include "cv-core/json.hpp"

namespace va_deveziru::output {

namespace {

// How many branches a shape keeps, the oldest making room.
constexpr std::size_t most_branches = 32;

// Of the items of new shapes not learned (see `ShapeTable::learns_new`),
// one in this many is learned still.
constexpr std::size_t learned_one_in = 16;

// A value's events parsed, to put each object's members in key order.
class Sorting {
public:
    // `sorted`: `events` with each object's members in key order; `order`:
    // for each value there, its place among the values of `events`. False
    // when an object names a member twice.
    bool sort(std::string_view events, std::string& sorted, std::vector<std::uint32_t>& order) {
        events_ = events;
        at_ = 0;
        values_ = 0;
        nodes_.clear();
        members_.clear();
        sorted.clear();
        order.clear();
        if (!parse()) return false;
        emit(0, sorted, order);
        return true;
    }

private:
    struct Node {
        char kind;
        // Scalars: the value's place; arrays and objects: their members' or
        // elements' range in `members_`.
        std::uint32_t value_or_begin;
        std::uint32_t end;
    };
    struct Member {
        std::string_view name;
        std::uint32_t node;
    };

    // The value at `at_`, its nodes added after the one it is given.
    bool parse() {
        const char kind = events_[at_++];
        const auto node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({kind, values_, 0});
        if (kind == 'S' || kind == 'V') {
            ++values_;
            return true;
        }
        std::vector<Member> inner;
        while (events_[at_] != 'E') {
            std::string_view name;
            if (kind == '{') {
                ++at_;  // 'K'
                const std::size_t size = cv_core::varint::take(events_, at_);
                name = events_.substr(at_, size);
                at_ += size;
            }
            inner.push_back({name, static_cast<std::uint32_t>(nodes_.size())});
            if (!parse()) return false;
        }
        ++at_;
        if (kind == '{') {
            // The parsed value's map orders its keys byte by byte, unsigned.
            std::sort(inner.begin(), inner.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
            for (std::size_t k = 1; k < inner.size(); ++k) {
                if (inner[k].name == inner[k - 1].name) return false;
            }
        }
        nodes_[node].value_or_begin = static_cast<std::uint32_t>(members_.size());
        members_.insert(members_.end(), inner.begin(), inner.end());
        nodes_[node].end = static_cast<std::uint32_t>(members_.size());
        return true;
    }

    void emit(std::uint32_t node, std::string& sorted, std::vector<std::uint32_t>& order) const {
        const Node& n = nodes_[node];
        sorted += n.kind;
        if (n.kind == 'S' || n.kind == 'V') {
            order.push_back(n.value_or_begin);
            return;
        }
        for (std::uint32_t k = n.value_or_begin; k < n.end; ++k) {
            const Member& member = members_[k];
            if (n.kind == '{') {
                sorted += 'K';
                cv_core::varint::append(sorted, member.name.size());
                sorted += member.name;
            }
            emit(member.node, sorted, order);
        }
        sorted += 'E';
    }

    std::string_view events_;
    std::size_t at_ = 0;
    std::uint32_t values_ = 0;
    std::vector<Node> nodes_;
    std::vector<Member> members_;
};

}  // namespace

void held::lay_out(std::string_view events, std::string_view line_break, std::string& text, std::vector<std::size_t>& cuts) {
    struct Open {
        bool object;
        bool empty;
    };
    std::vector<Open> open;
    text.assign(line_break);
    cuts.clear();
    const auto new_line = [&](std::size_t level, bool after_comma) {
        if (after_comma) text += ',';
        text += line_break;
        text.append(2 * level, ' ');
    };
    // A member's name or an element starts a line, after a comma but for
    // the first.
    const auto next_line = [&] {
        new_line(open.size(), !open.back().empty);
        open.back().empty = false;
    };
    const auto element = [&] {
        if (!open.empty() && !open.back().object) next_line();
    };
    walk_events(
        events,
        [&](char c) {
            element();
            text += c;
            open.push_back({c == '{', true});
        },
        [&] {
            const Open done = open.back();
            open.pop_back();
            if (!done.empty) new_line(open.size(), false);
            text += done.object ? '}' : ']';
        },
        [&](std::string_view name) {
            next_line();
            cv_core::json::append_quoted(text, name);
            text += ": ";
        },
        [&](char c) {
            element();
            if (c == 'S') text += '"';
            cuts.push_back(text.size());
            if (c == 'S') text += '"';
        });
    cuts.push_back(text.size());
}

namespace held {

const char* ShapeTable::go_on(std::size_t& follow, const char* next, char kind, std::string_view name) {
    const Shape& from = shapes_[follow];
    const auto at = static_cast<std::size_t>(next - from.events.data());
    // Where the item goes on in `shape`, if its event at `at` is the item's.
    const auto takes = [&](const Shape& shape) -> const char* {
        if (shape.events.size() <= at || shape.events[at] != kind) return nullptr;
        std::size_t i = at + 1;
        if (kind == 'K') {
            const std::size_t size = cv_core::varint::take(shape.events, i);
            if (size != name.size() || !cv_core::bytes::same(shape.events.data() + i, name.data(), size)) return nullptr;
            i += size;
        }
        return shape.events.data() + i;
    };
    // A name too long for the quick test, or an item going on as another
    // shape did before.
    if (const char* on = takes(from)) return on;
    for (std::size_t b = from.branch_from[at]; b != 0; b = from.branches[b - 1].next) {
        const Shape::Branch& branch = from.branches[b - 1];
        const Shape& to = shapes_[branch.shape];
        if (to.born != branch.born) continue;
        if (const char* on = takes(to)) {
            follow = branch.shape;
            return on;
        }
    }
    left_ = follow;
    left_born_ = from.born;
    left_at_ = at;
    return nullptr;
}

void ShapeTable::add_branch(std::size_t to) {
    if (left_ == none || left_ == to) return;
    Shape& from = shapes_[left_];
    // The shape left was replaced by the one learned.
    if (from.born != left_born_) return;
    std::erase_if(from.branches, [&](const Shape::Branch& b) { return shapes_[b.shape].born != b.born; });
    if (from.branches.size() >= most_branches) from.branches.erase(from.branches.begin());
    from.branches.push_back({static_cast<std::uint32_t>(left_at_), static_cast<std::uint32_t>(to), shapes_[to].born, 0});
    index_branches(from);
}

void ShapeTable::index_branches(Shape& shape) {
    shape.branch_from.assign(shape.events.size() + 1, 0);
    for (std::size_t b = shape.branches.size(); b != 0; --b) {
        Shape::Branch& branch = shape.branches[b - 1];
        branch.next = shape.branch_from[branch.at];
        shape.branch_from[branch.at] = static_cast<std::uint8_t>(b);
    }
}

bool ShapeTable::learns_new() { return unrepeated_ < unrepeated_whole / 2 || ++unlearned_ % learned_one_in == 0; }

bool ShapeTable::sort(std::string_view events) {
    static thread_local Sorting sorting;
    if (!sorting.sort(events, sorted_, order_)) return false;
    bool same = true;
    for (std::size_t i = 0; i < order_.size() && same; ++i) same = order_[i] == i;
    if (same) order_.clear();
    return true;
}

std::size_t ShapeTable::learn(std::string& events, std::vector<std::uint32_t>& slots) {
    std::size_t j = shapes_.size();
    if (j < most) {
        shapes_.emplace_back();
    } else {
        // The shape unused longest makes room.
        j = 0;
        for (std::size_t k = 1; k < shapes_.size(); ++k) {
            if (shapes_[k].used < shapes_[j].used) j = k;
        }
        if (shapes_[j].used == shapes_[j].born + 1)
            unrepeated_ += (unrepeated_whole - unrepeated_) / 16;
        else
            unrepeated_ -= unrepeated_ / 16;
        known_.erase(shapes_[j].events);
    }
    Shape& shape = shapes_[j];
    shape.born = ++clock_;
    shape.branches.clear();
    shape.events.swap(events);
    index_branches(shape);
    shape.order.swap(order_);
    shape.sorted.clear();
    if (sorted_ != shape.events) shape.sorted.swap(sorted_);
    shape.slots.swap(slots);
    known_.emplace(shape.events, j);
    return j;
}

}  // namespace held

}  // namespace va_deveziru::output
