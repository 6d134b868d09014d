// A list's items built one at a time from the scanner's events, each with
// only what the view reads of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/api_item_cells.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::api {

// The item handler (see `PageWalker` in `api_pages.cpp`) that builds each
// item as a value, handed to the sink with the members it names
// (`ItemSink::item_found`). The item before is refilled rather than built
// anew, so items of one shape reuse its members, texts and lists, and find
// their members without a lookup. Of an item no more is built than the
// sink reads: the members of `cell_members` that are lists or objects come
// as their cells' texts, members read in part (`ItemSink::part_members`) as
// the scalar or the object's members read, bounded ones
// (`ItemSink::bounded_members`) empty past `bounded_member_values` values,
// and an item that is a list as an empty list where the sink reads members
// only; a member no view reads is read through. A cell that could read
// otherwise than its value shows is refused.
class ItemValues {
    using json = nlohmann::json;

public:
    ItemValues(std::span<const std::string_view> members, ItemSink& sink, std::uint64_t cell_members)
        : members_(members), sink_(sink), found_(members.size(), nullptr), cell_members_(cell_members),
          part_members_(sink.part_members()), parts_(sink.member_parts()), lists_unread_(sink.reads_members_only()),
          bounded_members_(sink.bounded_members()) {}

    bool refused() const { return cell_refused_; }

    bool text(std::size_t depth, std::string_view value, bool plain) {
        if (cell_at_ != 0) {
            cell_.text(value, plain);
            return true;
        }
        return build(depth, value);
    }

    template <class Value>
    bool scalar(std::size_t depth, const Value& value) {
        if (cell_at_ != 0) {
            write_scalar(cell_, value);
            return true;
        }
        return build(depth, value);
    }

    [[gnu::noinline]] bool open(std::size_t depth, bool object) {
        const json::value_t kind = object ? json::value_t::object : json::value_t::array;
        if (cell_at_ != 0) {
            cell_.start_container(object);
            return true;
        }
        if (skip_at_ != 0) return true;
        if (opens_member_in(cell_members_, depth) || (depth == 4 && in_part_)) {
            // A list or object shown as its cell is written as that text.
            cell_text_.clear();
            cell_.start(cell_text_);
            cell_.start_container(object);
            cell_at_ = depth;
            return true;
        }
        const bool scalar_read = (!object || parts_.empty()) && opens_member_in(part_members_, depth);
        if (scalar_read || (lists_unread_ && !object && depth == 2)) {
            // A list or object where only a scalar is read, or an item that
            // is a list where only members are read: empty.
            json& target = slot(depth);
            forget_members_of(target);
            target = kind;
            skip_at_ = depth;
            return true;
        }
        if (opens_member_in(part_members_, depth)) in_part_ = true;
        if (bounded_values_ != 0 && past_bound()) [[unlikely]]
            return true;
        if (bounded_members_ != 0 && opens_member_in(bounded_members_, depth)) {
            bounded_values_ = 1;
            bounded_at_ = member_at_;
        }
        json& target = slot(depth);
        if (target.type() != kind) {
            // The members the shape points at go with the value.
            forget_members_of(target);
            target = kind;
        }
        if (&target == &item_) {
            shape_at_ = 0;
            member_at_ = no_member;
        }
        open_.push_back({&target, 0, filled_.size(), nullptr});
        return true;
    }

    [[gnu::noinline]] bool close(std::size_t depth) {
        if (cell_at_ != 0) {
            cell_.end_container();
            if (depth != cell_at_) return true;
            cell_at_ = 0;
            json& target = slot(depth);
            forget_members_of(target);
            // The text shows as itself, but for an empty one: only an object
            // whose `display_name` is empty writes that.
            if (cell_text_.empty()) target = json{{"display_name", ""}};
            else target = std::move(cell_text_);
            return true;
        }
        if (skip_at_ != 0) {
            if (depth != skip_at_) return true;
            skip_at_ = 0;
            // An item that is a list read through unbuilt.
            if (depth == 2) hand_over();
            return true;
        }
        if (depth == 3) {
            in_part_ = false;
            bounded_values_ = 0;
        }
        drop_unfilled(open_.back());
        open_.pop_back();
        if (depth == 2) hand_over();
        return true;
    }

    [[gnu::noinline]] bool key(std::size_t depth, std::string_view name, bool plain) {
        if (cell_at_ != 0) {
            if (cell_.key(name, plain)) return true;
            cell_refused_ = true;
            return false;
        }
        if (skip_at_ != 0) return true;
        member_at_ = no_member;
        if (const json* parent = shape_parent(depth)) {
            // A member of the item, or of an object member of it: the item
            // before tells where it goes, or that no view reads it, when it had
            // the same member in the same place.
            if (shape_at_ < shape_.size() && shape_[shape_at_].parent == parent && shape_[shape_at_].key == name) {
                known_slot_ = shape_[shape_at_].slot;
                member_at_ = shape_[shape_at_++].member;
                if (known_slot_ == nullptr) skip_at_ = depth;
                return true;
            }
            if (depth == 3 && !members_.empty()) {
                const auto wanted = std::find(members_.begin(), members_.end(), name);
                if (wanted == members_.end()) return skip_member(name, parent, depth);
                member_at_ = static_cast<std::size_t>(wanted - members_.begin());
            } else if (depth == 4 && in_part_ && std::find(parts_.begin(), parts_.end(), name) == parts_.end()) {
                return skip_member(name, parent, depth);
            }
        }
        key_.assign(name);
        return true;
    }

private:
    // A scalar that is the item, or within it.
    template <class Value>
    bool build(std::size_t depth, const Value& value) {
        if (skip_at_ != 0) {
            if (depth == skip_at_) skip_at_ = 0;
            return true;
        }
        if (bounded_values_ != 0 && past_bound()) [[unlikely]]
            return true;
        json& target = slot(depth);
        forget_members_of(target);
        // A text over a text keeps its room.
        if constexpr (std::is_same_v<Value, std::string_view>) {
            if (target.is_string()) target.get_ref<std::string&>().assign(value);
            else target = std::string(value);
        } else {
            target = value;
        }
        if (depth == 2) hand_over();
        return true;
    }

    // An array or object being filled.
    struct Open {
        json* node;
        // Array: the elements filled so far.
        std::size_t filled = 0;
        // Object: where its members filled so far start in `filled_`,
        // and once they are many, the same members looked up by hash.
        std::size_t members = 0;
        std::unique_ptr<std::unordered_set<const json*>> filled_set;
    };
    // Objects of up to this many members are searched member by member.
    static constexpr std::size_t few_members = 32;

    // Takes `member` as filled in `parent`, the innermost open object,
    // once however many times the object names it (the last counts). A
    // member just added (`added`) cannot have been filled before, so an
    // object read afresh, however many members it has, is never searched.
    void fill(Open& parent, json* member, bool added) {
        const auto from = filled_.begin() + static_cast<std::ptrdiff_t>(parent.members);
        if (parent.filled_set == nullptr) {
            if (added) {
                filled_.push_back(member);
                return;
            }
            if (std::find(from, filled_.end(), member) != filled_.end()) return;
            if (static_cast<std::size_t>(filled_.end() - from) >= few_members)
                parent.filled_set = std::make_unique<std::unordered_set<const json*>>(from, filled_.end());
            else {
                filled_.push_back(member);
                return;
            }
        }
        if (parent.filled_set->insert(member).second) filled_.push_back(member);
    }

    // The value that the next one read at `depth` replaces: the item, or
    // an element or member of the innermost open array or object.
    json& slot(std::size_t depth) {
        if (depth == 2) return item_;
        Open& parent = open_.back();
        if (parent.node->is_array()) {
            auto& elements = parent.node->get_ref<json::array_t&>();
            if (parent.filled == elements.size()) elements.emplace_back();
            return elements[parent.filled++];
        }
        const bool item_member = open_.size() <= 2;
        json* member = nullptr;
        bool added = false;
        if (item_member && known_slot_ != nullptr) {
            member = std::exchange(known_slot_, nullptr);
        } else {
            auto& members = parent.node->get_ref<json::object_t&>();
            auto found = members.find(key_);
            if (found == members.end()) {
                found = members.emplace(key_, nullptr).first;
                added = true;
            }
            member = &found->second;
            if (item_member) note_shape({key_, parent.node, member, parent.node == &item_ ? member_at_ : no_member});
        }
        if (parent.node == &item_ && member_at_ != no_member) found_[member_at_] = member;
        // A member named twice: the last counts.
        fill(parent, member, added);
        return *member;
    }

    // The shape's members within `value`, about to be replaced by a value
    // of another kind: the item's, or an item member's. Those of a member
    // follow it in the shape, but not always where the shape has come to:
    // a member named twice is in it twice, its members after the first.
    void forget_members_of(const json& value) {
        if (&value == &item_) {
            shape_.clear();
        } else if (value.is_object() && open_.size() == 1) {
            const auto within =
                std::find_if(shape_.begin(), shape_.end(), [&](const Known& k) { return k.parent == &value; });
            shape_.erase(within, shape_.end());
            shape_at_ = std::min(shape_at_, shape_.size());
        }
    }

    // The object whose member is named at `depth`, when the shape covers
    // its members: the item's own, and those of an object directly in it.
    const json* shape_parent(std::size_t depth) const {
        if (depth == 3 && open_.size() == 1) return &item_;
        if (depth == 4 && open_.size() == 2 && open_[1].node->is_object()) return open_[1].node;
        return nullptr;
    }
    // Whether the list or object opening at `depth` is the value of an
    // item's member whose bit `members` sets.
    bool opens_member_in(std::uint64_t members, std::size_t depth) const {
        return depth == 3 && member_at_ != no_member && (members >> member_at_ & 1) != 0 && open_.size() == 1;
    }

    // Counts a value built within a member built only when short; past the
    // bound, the member is left an empty list or object, the rest of it read
    // through.
    bool past_bound() {
        if (++bounded_values_ <= bounded_member_values) return false;
        bounded_values_ = 0;
        json& member = *open_[1].node;
        filled_.resize(open_[1].members);
        open_.resize(1);
        forget_members_of(member);
        member = member.is_array() ? json::value_t::array : json::value_t::object;
        skip_at_ = 3;
        sink_.member_unbuilt(bounded_at_);
        return true;
    }

    // A member no view reads, noted in the shape so the items after skip it
    // without a lookup.
    bool skip_member(std::string_view name, const json* parent, std::size_t depth) {
        note_shape({std::string(name), parent, nullptr, no_member});
        skip_at_ = depth;
        return true;
    }

    // The item, complete, with the members the view reads; the next item finds
    // its own.
    void hand_over() {
        sink_.item_found(item_, found_);
        std::fill(found_.begin(), found_.end(), nullptr);
    }

    // What a refilled array or object held before and did not get again.
    void drop_unfilled(const Open& done) {
        if (done.node->is_array()) {
            auto& elements = done.node->get_ref<json::array_t&>();
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(done.filled), elements.end());
            return;
        }
        const auto filled = std::span<json* const>(filled_).subspan(done.members);
        auto& members = done.node->get_ref<json::object_t&>();
        if (filled.size() < members.size()) {
            if (done.filled_set != nullptr) {
                std::erase_if(members, [&](auto& member) { return !done.filled_set->contains(&member.second); });
            } else {
                std::erase_if(members, [&](auto& member) {
                    return std::find(filled.begin(), filled.end(), &member.second) == filled.end();
                });
            }
            // The shape may name members that are gone.
            if (done.node == &item_ || open_.size() == 2) shape_.clear();
        }
        filled_.resize(done.members);
    }

    static constexpr std::size_t no_member = static_cast<std::size_t>(-1);
    std::span<const std::string_view> members_;
    ItemSink& sink_;
    // The item; `open_` holds it first whenever it is an array or object
    // being filled.
    json item_;
    // The members of the item before and of the objects directly in it, in
    // the order read, each with where it went in `item_`, and how many of
    // them the item being read has matched.
    struct Known {
        std::string key;
        // The object it is a member of.
        const json* parent;
        json* slot;
        // Its place in `members_`, for a member of the item itself that a
        // view reads.
        std::size_t member;
    };
    std::vector<Known> shape_;
    std::size_t shape_at_ = 0;
    static constexpr std::size_t shape_members = 1024;

    // Notes the member just named in the shape, in place of what the item
    // before had there. The shape covers the first `shape_members` only:
    // the members past them are looked up, so that an object of millions
    // of members is held once, in the value.
    void note_shape(Known known) {
        if (shape_at_ >= shape_members) return;
        shape_.resize(shape_at_++);
        shape_.push_back(std::move(known));
    }

    // Where the member just named goes, when the shape knew it.
    json* known_slot_ = nullptr;
    // The item's members named in `members_`, where they are in `item_`,
    // and the place in `members_` of the item member just named.
    std::vector<const json*> found_;
    std::size_t member_at_ = no_member;
    // The arrays and objects being filled, outermost first, and the members
    // filled so far in the open objects.
    std::vector<Open> open_;
    std::vector<json*> filled_;
    std::string key_;
    // The depth of a value being read through; 0 when none is.
    std::size_t skip_at_ = 0;
    // Bit i set when the member `members_[i]` is shown as its cell alone;
    // the list or object of such a member being written as its cell's text
    // at `cell_at_`, the depth it opened at (0 when none is).
    std::uint64_t cell_members_;
    std::size_t cell_at_ = 0;
    output::CellWriter cell_;
    std::string cell_text_;
    bool cell_refused_ = false;
    // Bit i set when the member `members_[i]` is read in part, which object
    // members of it are read, and whether such an object is being read.
    std::uint64_t part_members_;
    std::span<const std::string_view> parts_;
    bool in_part_ = false;
    // Whether an item that is a list comes empty.
    bool lists_unread_;
    // Bit i set when the member `members_[i]` is built only when short; the
    // values of such a member built so far (0 when none is being built),
    // and which member it is.
    std::uint64_t bounded_members_;
    std::size_t bounded_values_ = 0;
    std::size_t bounded_at_ = 0;
};

}  // namespace va_deveziru::api
