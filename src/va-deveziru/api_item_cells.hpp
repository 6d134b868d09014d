// A table's items read straight from the scanner's events into the cells
// that each show one member: no item is built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cv-core/bytes.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/json_scan.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::api {

// The cells of lists and objects met lately, by their text in the page: a
// set of labels a fleet's hosts share is written once. A cell is what its
// text reads as, whichever member it shows, so one memo serves every cell
// of a list's pages. Direct-mapped by a hash of the text; only texts of
// up to `json_scan::Scanner::member_text_size` bytes come here.
class CellMemo {
public:
    struct Slot {
        std::uint64_t hash = 0;
        std::string text;
        std::string cell;
        bool plain = false;
    };

    CellMemo() : slots_(std::size_t{1} << slot_bits) {}

    Slot& slot(std::uint64_t hash) { return slots_[hash >> (64 - slot_bits)]; }

private:
    static constexpr unsigned slot_bits = 12;
    std::vector<Slot> slots_;
};

// A scalar of the page other than a text, as the events give it, to a
// cell's text (`output::CellWriter`) or to held events (`output::HeldItems`).
template <class Writer, class Value>
void write_scalar(Writer& to, const Value& value) {
    if constexpr (std::is_same_v<Value, std::nullptr_t>) to.null();
    else if constexpr (std::is_same_v<Value, bool>) to.boolean(value);
    else to.number(value);
}

// The item handler (see `PageWalker` in `api_pages.cpp`) of a table whose
// cells each show one member (`ItemSink::takes_cells`): each item goes to
// the sink as those cells' texts (`ItemSink::item_cells`). A member that is
// a text plain as it came is its own cell, where it lies in the page; a
// list or object whose text came before shows the cell that `CellMemo`
// keeps for it; a member no cell shows is read without its events. An item
// that is no object, or a cell that could read otherwise than its value
// shows, is refused: the page is then read again building the items.
class ItemCells {
public:
    ItemCells(std::span<const std::string_view> members, ItemSink& sink, CellMemo& memo)
        : members_(members), sink_(sink), cells_(members.size()), texts_(members.size()), memo_(memo) {}

    bool refused() const { return refused_; }

    // `plain`: printable ASCII without a quote or a backslash, as it came.
    bool text(std::size_t depth, std::string_view value, bool plain) {
        if (depth == 2) return refuse();
        if (skipped(depth)) return true;
        if (plain && depth == 3) {
            cells_[member_] = value.empty() ? std::string_view("-") : value;
            plain_ |= std::uint64_t{1} << member_;
            return true;
        }
        writer_.text(value, plain);
        if (depth == 3) done_writing();
        return true;
    }

    template <class Value>
    bool scalar(std::size_t depth, const Value& value) {
        if (depth == 2) return refuse();
        if (skipped(depth)) return true;
        write_scalar(writer_, value);
        if (depth == 3) done_writing();
        return true;
    }

    // How the value of the member named last at `depth` is read: one no
    // cell shows without its events, a list or object a cell shows as its
    // text when the memo may know it. Read without its events, its arrays
    // and objects nest no deeper than `nest` within one another.
    json_scan::Member member_value(std::size_t depth, std::size_t& nest) {
        nest = static_cast<std::size_t>(max_body_depth) - depth;
        if (depth != 3) return json_scan::Member::events;
        if (skip_at_ == depth) {
            skip_at_ = 0;
            return json_scan::Member::unheard;
        }
        return json_scan::Member::text;
    }

    // The text of the list or object of the member named last; false when
    // the memo does not know it, and the value is to come as its events.
    bool member_text(std::string_view text) {
        const std::uint64_t hash = cv_core::bytes::hash(text);
        CellMemo::Slot& slot = memo_.slot(hash);
        if (slot.hash == hash && cv_core::bytes::same(slot.text, text)) {
            // A copy: another member of the item may take the slot over.
            texts_[member_].assign(slot.cell);
            cells_[member_] = texts_[member_];
            if (slot.plain) plain_ |= std::uint64_t{1} << member_;
            return true;
        }
        learning_ = &slot;
        learned_text_ = text;
        learned_hash_ = hash;
        return false;
    }

    bool open(std::size_t depth, bool object) {
        if (depth == 2) {
            if (!object) return refuse();
            std::fill(cells_.begin(), cells_.end(), std::string_view());
            plain_ = 0;
            shape_at_ = 0;
            return true;
        }
        if (skip_at_ == 0) writer_.start_container(object);
        return true;
    }

    bool close(std::size_t depth) {
        if (depth == 2) {
            for (std::size_t i = 0; i < cells_.size(); ++i) {
                if (cells_[i].data() != nullptr) continue;
                cells_[i] = "-";
                plain_ |= std::uint64_t{1} << i;
            }
            sink_.item_cells(cells_, plain_);
            return true;
        }
        if (skipped(depth)) return true;
        writer_.end_container();
        if (depth == 3) done_writing();
        return true;
    }

    bool key(std::size_t depth, std::string_view name, bool plain) {
        if (depth > 3) return skip_at_ != 0 || writer_.key(name, plain) || refuse();
        // The item before tells which cell a member goes to, when it had
        // the same member in the same place.
        const std::size_t member = shape_at_ < shape_.size() && cv_core::bytes::same(shape_[shape_at_].key, name)
                                       ? shape_[shape_at_].member
                                       : learn_member(name);
        ++shape_at_;
        if (member == no_member) {
            skip_at_ = depth;
            return true;
        }
        // Named twice: the last counts, as the item's value keeps it.
        cells_[member] = {};
        plain_ &= ~(std::uint64_t{1} << member);
        member_ = member;
        texts_[member].clear();
        writer_.start(texts_[member]);
        return true;
    }

private:
    // The cell of a member the item before did not have in this place, now
    // noted in the shape. Kept out of line: the common path then keeps the
    // name in registers, where a copy of it for the lookup had cost a
    // stall on every key.
    [[gnu::noinline]] std::size_t learn_member(std::string_view name) {
        std::size_t member = no_member;
        const auto wanted = std::find(members_.begin(), members_.end(), name);
        if (wanted != members_.end()) member = static_cast<std::size_t>(wanted - members_.begin());
        shape_.resize(shape_at_);
        shape_.push_back({std::string(name), member});
        return member;
    }

    // Whether the value that ends or stands at `depth` lies in a member no
    // cell shows; the member's own value at its depth ends the skipping.
    bool skipped(std::size_t depth) {
        if (skip_at_ == 0) return false;
        if (depth == skip_at_) skip_at_ = 0;
        return true;
    }

    // The member written by `writer_` is complete.
    void done_writing() {
        cells_[member_] = texts_[member_];
        if (writer_.plain()) plain_ |= std::uint64_t{1} << member_;
        if (learning_ != nullptr) {
            // The memo learns the cell of the text it did not know.
            learning_->hash = learned_hash_;
            learning_->text.assign(learned_text_);
            learning_->cell.assign(texts_[member_]);
            learning_->plain = writer_.plain();
            learning_ = nullptr;
        }
    }

    bool refuse() {
        refused_ = true;
        return false;
    }

    static constexpr std::size_t no_member = static_cast<std::size_t>(-1);
    std::span<const std::string_view> members_;
    ItemSink& sink_;
    // The item's cells so far, empty views where a member has not come.
    std::vector<std::string_view> cells_;
    // Bit i set when `cells_[i]` is printable ASCII.
    std::uint64_t plain_ = 0;
    // The texts of cells written rather than found in the page.
    std::vector<std::string> texts_;
    struct Known {
        std::string key;
        std::size_t member;
    };
    // The members of the item before, in order, each with its cell.
    std::vector<Known> shape_;
    std::size_t shape_at_ = 0;
    // The member whose value is read now.
    std::size_t member_ = 0;
    // The depth of a member value no cell shows; 0 when none is skipped.
    std::size_t skip_at_ = 0;
    output::CellWriter writer_;
    bool refused_ = false;
    CellMemo& memo_;
    // The memo's slot for the text of the value being written, with that
    // text and its hash; null when none is learned.
    CellMemo::Slot* learning_ = nullptr;
    std::string_view learned_text_;
    std::uint64_t learned_hash_ = 0;
};

}  // namespace va_deveziru::api
