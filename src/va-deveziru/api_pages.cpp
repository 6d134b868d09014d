// A list page read event by event: only one item is ever a tree, so a page
// of a thousand items costs what one item costs, and an item member no view
// reads is never built at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/bytes.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/json_scan.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/held_page.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::api {

// Where the items are in the text: a page's "items", the text itself read
// as a record (the one item of a page), or the list a record's member holds
// (the page's other members then read without being built).
struct PageLayout {
    bool record = false;
    std::string_view items = "items";
    bool rest = true;
    // The text is the list of items itself.
    bool list = false;
};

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

namespace {

using nlohmann::json;

// A text that needs no escape.
struct PlainText {
    std::string_view text;
};

// A scalar of the page, as the events give it, into a cell's text.
template <class Value>
void write_scalar(output::CellWriter& writer, const Value& value) {
    if constexpr (std::is_same_v<Value, PlainText>) writer.text(value.text, true);
    else if constexpr (std::is_same_v<Value, std::string_view>) writer.text(value, false);
    else if constexpr (std::is_same_v<Value, std::nullptr_t>) writer.null();
    else if constexpr (std::is_same_v<Value, bool>) writer.boolean(value);
    else writer.number(value);
}

// The items of a table whose cells each show one member, read straight
// from the events into those cells' texts: no item is built, and a member
// that is a text plain as it came is its own cell, where it lies in the
// page, and a list or object whose text came before shows the cell that
// `CellMemo` keeps for it; a member no cell shows is read without its
// events. Depths are the page reader's: an item is at depth 2. An item that
// is no object is refused, and the page read again item by item as values.
class ItemCells {
public:
    ItemCells(std::span<const std::string_view> members, ItemSink& sink, CellMemo* memo)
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

    // Any other scalar.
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
    // text when the memo may know it.
    json_scan::Member member_value(std::size_t depth) {
        if (depth != 3) return json_scan::Member::events;
        if (skip_at_ == depth) {
            skip_at_ = 0;
            return json_scan::Member::unheard;
        }
        return memo_ != nullptr ? json_scan::Member::text : json_scan::Member::events;
    }

    // The text of the list or object of the member named last; false when
    // the memo does not know it, and the value is to come as its events.
    bool member_text(std::string_view text) {
        const std::uint64_t hash = cv_core::bytes::hash(text);
        CellMemo::Slot& slot = memo_->slot(hash);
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

    // `depth`: that of the array or object that ends.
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
    CellMemo* memo_;
    // The memo's slot for the text of the value being written, with that
    // text and its hash; null when none is learned.
    CellMemo::Slot* learning_ = nullptr;
    std::string_view learned_text_;
    std::uint64_t learned_hash_ = 0;
};

// How far a table's items are read as their cells' texts rather than
// built: `items` each item as the sink's cells (`ItemSink::takes_cells`);
// `texts` each item built, but the lists and objects of the members it
// shows as their cells alone (`ItemSink::cell_members`) as those cells'
// texts; `none` each item built whole. A page refused at one is read again
// at the next.
enum class Cells { items, texts, none };

// The parser's events, turned into the page without its "items" and, one
// at a time, each item: a value, or with `as_text` the events of its JSON
// text, handed to the sink's `HeldItems`. `depth_`
// counts the arrays and objects open in the text, so the page object is at
// depth 1 and an item at depth 2.
class PageReader {
public:
    PageReader(std::span<const std::string_view> members, ItemSink& sink, bool as_text, Cells cells,
               const PageLayout& layout, CellMemo* memo = nullptr)
        : members_(members), sink_(sink), items_key_(layout.items), rest_(layout.rest), found_(members.size(), nullptr),
          held_(as_text ? sink.held_items() : nullptr), cell_members_(cells == Cells::texts ? sink.cell_members() : 0),
          part_members_(as_text ? 0 : sink.part_members()), parts_(sink.member_parts()),
          lists_unread_(!as_text && sink.reads_members_only()),
          bounded_members_(as_text || cells == Cells::items ? 0 : sink.bounded_members()),
          held_rest_(layout.record || layout.list || !layout.rest ? nullptr : sink.held_rest()) {
        if (cells == Cells::items) cells_.emplace(members, sink, memo);
        if (held_rest_ != nullptr) held_rest_->clear();
        if (layout.record) {
            // Within a page that is open, inside its list of items, a
            // record nesting as deep as a reply may.
            page_ = json::object();
            open_.push_back({&page_, 0, 0, nullptr});
            depth_ = 2;
            deepest_ += 2;
            set_in_items(true);
            items_array_ = true;
        } else if (layout.list) {
            // Within a page that is open, its items just named: the list
            // opens where a page's would.
            page_ = json::object();
            open_.push_back({&page_, 0, 0, nullptr});
            depth_ = 1;
            deepest_ += 1;
            page_member_ = PageMember::items;
            items_named_ = true;
        }
    }

    json& page() { return page_; }
    // What the page's last "items" was, when it was a list or null; any
    // other is no list page.
    std::optional<PageRest::Items> items() const {
        if (!items_named_) return PageRest::Items::absent;
        if (items_array_) return PageRest::Items::list;
        if (items_null_) return PageRest::Items::null;
        return std::nullopt;
    }
    // The page's "next_cursor" at its last naming, when a text.
    std::optional<std::string>& cursor() { return cursor_; }
    output::HeldPage* held_rest() const { return held_rest_; }
    // Whether reading stopped at an item whose cells could read otherwise
    // than its value shows.
    bool cells_refused() const { return (cells_ && cells_->refused()) || cell_refused_; }
    // Whether reading stopped where arrays and objects nest past
    // `max_body_depth`: the one stop left when no cell was refused and the
    // page was an object (a value read without its events stops there
    // without a word).
    bool nested_too_deep() const { return !cells_refused() && !not_object_; }

    // The scanner's events (see `json_scan`).
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(std::int64_t value) { return scalar(value); }
    bool number_unsigned(std::uint64_t value) { return scalar(value); }
    bool number_float(double value) { return scalar(value); }
    // `plain`: a text that needs no escape, as it came.
    bool text(std::string_view value, bool plain) {
        // The text's start and size go on apart: the scanner wrote them
        // apart, and a copy of the two as one view would wait on both.
        if (writing_) {
            if (plain) held_->plain_string(value);
            else held_->string(value);
            return true;
        }
        if (in_cells()) return cells_->text(depth_, value, plain);
        return plain ? scalar(Plain{value}) : scalar(value);
    }

    // The events within an item whose text is held go straight on, in the
    // scanner's own loop: nearly every event of a list read for `-o json`.
    bool start_object() { return holding_within() ? hold_start(true) : open(json::value_t::object); }
    bool start_array() { return holding_within() ? hold_start(false) : open(json::value_t::array); }
    bool end_object() { return holding_within() && depth_ > 2 ? hold_end() : close(); }
    bool end_array() { return holding_within() && depth_ > 2 ? hold_end() : close(); }

    bool key_text(std::string_view name, bool plain) {
        if (writing_ && depth_ > 2) {
            held_->key(name, plain);
            return true;
        }
        return other_key_text(name, plain);
    }
    // A key read otherwise than as a held item's event.
    [[gnu::noinline]] bool other_key_text(std::string_view name, bool plain) {
        if (in_cells()) return cells_->key(depth_, name, plain);
        if (cell_at_ != 0) return cell_.key(name, plain) || refuse_cell();
        if (skip_at_ != 0) return true;
        if (rest_to_ != nullptr) {
            rest_to_->key(name, plain);
            return true;
        }
        member_at_ = no_member;
        if (depth_ == 1) return page_key(name);
        if (const json* parent = shape_parent()) {
            // A member of an item, or of an object member of an item: the
            // item before tells where it goes, or that no view reads it,
            // when it had the same member in the same place.
            if (shape_at_ < shape_.size() && shape_[shape_at_].parent == parent && shape_[shape_at_].key == name) {
                known_slot_ = shape_[shape_at_].slot;
                member_at_ = shape_[shape_at_++].member;
                if (known_slot_ == nullptr) skip_at_ = depth_;
                return true;
            }
            if (depth_ == 3 && !members_.empty()) {
                const auto wanted = std::find(members_.begin(), members_.end(), name);
                if (wanted == members_.end()) return skip_member(name, parent);
                member_at_ = static_cast<std::size_t>(wanted - members_.begin());
            } else if (depth_ == 4 && in_part_ && std::find(parts_.begin(), parts_.end(), name) == parts_.end()) {
                return skip_member(name, parent);
            }
        }
        key_.assign(name);
        return true;
    }

    // How the value of the member just named is read (see `ItemCells`);
    // read without its events, its arrays and objects nest no deeper than
    // `depth` within one another.
    json_scan::Member member_value(std::size_t& depth) {
        if (depth_ == 1 && skip_at_ == 1) {
            // A member of the page that is not read.
            skip_at_ = 0;
            depth = static_cast<std::size_t>(max_body_depth) - depth_;
            return json_scan::Member::unheard;
        }
        if (!in_cells()) return json_scan::Member::events;
        depth = static_cast<std::size_t>(max_body_depth) - depth_;
        return cells_->member_value(depth_);
    }
    bool member_text(std::string_view text) { return cells_->member_text(text); }

private:
    // What the member of the page just named is.
    enum class PageMember : std::uint8_t { items, cursor, other };

    // A member of the page named: its items, its cursor, or another, whose
    // value goes to the held page where there is one and is read through
    // otherwise. None of them is built but a cursor that is a text.
    [[gnu::noinline]] bool page_key(std::string_view name) {
        if (name == items_key_) {
            // Only the last "items" counts; what an earlier one gave is void.
            if (items_named_) sink_.drop_page_items();
            items_named_ = true;
            items_array_ = false;
            items_null_ = false;
            page_member_ = PageMember::items;
            return true;
        }
        page_member_ = PageMember::other;
        if (rest_ && name == "next_cursor") {
            page_member_ = PageMember::cursor;
            cursor_.reset();
        }
        if (held_rest_ != nullptr) rest_to_ = &held_rest_->member(name);
        else if (page_member_ == PageMember::other) skip_at_ = depth_;
        return true;
    }

    // A scalar that is the value of a member of the page, or within one
    // held.
    template <class Value>
    [[gnu::noinline]] bool page_scalar(const Value& value) {
        using T = std::remove_cvref_t<Value>;
        if (rest_to_ != nullptr) {
            if (depth_ == 1 && page_member_ == PageMember::cursor && short_text(value))
                held_rest_->cursor_text(text_of(value));
            else if constexpr (std::is_same_v<T, Plain>)
                // Not `plain_string`, which is best left to the items' loop.
                rest_to_->string(value.text);
            else
                write(*rest_to_, value);
            if (depth_ == 1) rest_to_ = nullptr;
        }
        if (depth_ != 1) return true;
        if (page_member_ == PageMember::items) {
            items_null_ = std::is_same_v<T, std::nullptr_t>;
        } else if (page_member_ == PageMember::cursor) {
            if constexpr (std::is_same_v<T, Plain>) cursor_.emplace(value.text);
            else if constexpr (std::is_same_v<T, std::string_view>) cursor_.emplace(value);
        }
        return true;
    }

    template <class Value>
    static bool short_text(const Value& value) {
        using T = std::remove_cvref_t<Value>;
        if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, std::string_view>)
            return text_of(value).size() <= output::HeldPage::short_cursor;
        return false;
    }
    template <class Value>
    static std::string_view text_of(const Value& value) {
        if constexpr (std::is_same_v<std::remove_cvref_t<Value>, Plain>) return value.text;
        else if constexpr (std::is_same_v<std::remove_cvref_t<Value>, std::string_view>) return value;
        return {};
    }

    // A list or object that is the value of a member of the page, or
    // within one held: the items' list, or one read through.
    [[gnu::noinline]] bool page_open(bool object) {
        if (rest_to_ != nullptr) {
            rest_to_->start(object);
        } else if (page_member_ == PageMember::items && !object) {
            set_in_items(true);
            items_array_ = true;
        } else {
            // "items" that are an object, which is no list page, or a
            // cursor that is no text.
            skip_at_ = depth_;
        }
        ++depth_;
        return true;
    }

    // Counts a value built within a member built only when short; past the
    // bound, the member is left an empty list or object, the rest of it
    // read through.
    bool past_bound() {
        if (++bounded_values_ <= bounded_member_values) return false;
        bounded_values_ = 0;
        json& member = *open_[2].node;
        filled_.resize(open_[2].members);
        open_.resize(2);
        forget_members_of(member);
        member = member.is_array() ? json::value_t::array : json::value_t::object;
        skip_at_ = 3;
        sink_.member_unbuilt(bounded_at_);
        return true;
    }

    // A member no view reads, noted in the shape so the items after skip
    // it without a lookup.
    bool skip_member(std::string_view name, const json* parent) {
        shape_.resize(shape_at_++);
        shape_.push_back({std::string(name), parent, nullptr, no_member});
        skip_at_ = depth_;
        return true;
    }

    using Plain = PlainText;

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
    // once however many times the object names it (the last counts).
    void fill(Open& parent, json* member) {
        const auto from = filled_.begin() + static_cast<std::ptrdiff_t>(parent.members);
        if (parent.filled_set == nullptr) {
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

    bool at_item() const { return in_items_ && depth_ == 2; }
    // Whether what is read now is part of an item taken as cells.
    bool in_cells() const { return cells_ && in_items_ && depth_ >= 2; }
    // The object whose member is named now, when the shape covers its
    // members: the item's own, and those of an object directly in it.
    const json* shape_parent() const {
        if (!in_items_ || open_.size() < 2 || open_[1].node != &item_) return nullptr;
        if (depth_ == 3) return &item_;
        if (depth_ == 4 && open_.size() == 3 && open_[2].node->is_object()) return open_[2].node;
        return nullptr;
    }
    // Whether what is read now is part of an item written as text.
    bool writing_item() const { return writing_; }
    // Within an item held as its events, where neither cells nor a cell's
    // text are read (as `open` and `close` find it), and not at the depth a
    // page may not pass.
    bool holding_within() const {
        return holding_ && depth_ != deepest_;
    }
    // What the two flags below are made of changes now and then; they are
    // read at nearly every event.
    void set_in_items(bool in) {
        in_items_ = in;
        set_holding();
    }
    void set_cell_at(std::size_t at) {
        cell_at_ = at;
        set_holding();
    }
    void set_holding() {
        writing_ = held_ != nullptr && in_items_;
        holding_ = writing_ && !cells_ && cell_at_ == 0;
    }
    bool hold_start(bool object) {
        held_->start(object);
        ++depth_;
        return true;
    }
    bool hold_end() {
        --depth_;
        held_->end();
        return true;
    }

    // The value that the next one read replaces: the item or the page
    // itself, else an element or member of the innermost open array or
    // object. The item before is refilled rather than built anew, so items
    // of one shape reuse its members, texts and lists.
    json& slot() {
        if (at_item()) return item_;
        if (open_.empty()) return page_;
        Open& parent = open_.back();
        if (parent.node->is_array()) {
            auto& elements = parent.node->get_ref<json::array_t&>();
            if (parent.filled == elements.size()) elements.emplace_back();
            return elements[parent.filled++];
        }
        const bool item_member = open_.size() >= 2 && open_.size() <= 3 && open_[1].node == &item_;
        json* member = nullptr;
        if (item_member && known_slot_ != nullptr) {
            member = std::exchange(known_slot_, nullptr);
        } else {
            auto& members = parent.node->get_ref<json::object_t&>();
            auto found = members.find(key_);
            if (found == members.end()) found = members.emplace(key_, nullptr).first;
            member = &found->second;
            if (item_member) {
                shape_.resize(shape_at_++);
                shape_.push_back({key_, parent.node, member, parent.node == &item_ ? member_at_ : no_member});
            }
        }
        if (parent.node == &item_ && member_at_ != no_member) found_[member_at_] = member;
        // A member named twice: the last counts.
        fill(parent, member);
        return *member;
    }

    template <class Value>
    bool scalar(Value&& value) {
        if (in_cells()) return cells_->scalar(depth_, static_cast<const std::remove_cvref_t<Value>&>(value));
        if (cell_at_ != 0) {
            write_scalar(cell_, static_cast<const std::remove_cvref_t<Value>&>(value));
            return true;
        }
        if (writing_item()) {
            write(*held_, value);
            return true;
        }
        if (skip_at_ != 0) {
            if (depth_ == skip_at_) skip_at_ = 0;
            return true;
        }
        if (depth_ == 1 || rest_to_ != nullptr) [[unlikely]]
            return page_scalar(static_cast<const std::remove_cvref_t<Value>&>(value));
        if constexpr (std::is_same_v<std::remove_cvref_t<Value>, Plain>) {
            return scalar(value.text);
        } else {
            if (bounded_values_ != 0 && past_bound()) [[unlikely]]
                return true;
            json& target = slot();
            forget_members_of(target);
            // A text over a text keeps its room.
            if constexpr (std::is_same_v<std::remove_cvref_t<Value>, std::string_view>) {
                if (target.is_string()) target.get_ref<std::string&>().assign(value);
                else target = std::string(value);
            } else {
                target = std::forward<Value>(value);
            }
            if (at_item()) hand_over();
            return true;
        }
    }

    [[gnu::noinline]] bool open(json::value_t kind) {
        // Deeper than a printer may safely walk: the page is not read.
        if (depth_ == deepest_) return false;
        if (skip_at_ == 0 && (depth_ == 1 || rest_to_ != nullptr) && !in_items_) [[unlikely]]
            return page_open(kind == json::value_t::object);
        // A page that is no object is no list page, whatever it holds.
        if (depth_ == 0 && kind != json::value_t::object) {
            not_object_ = true;
            return false;
        }
        if (in_cells()) {
            if (!cells_->open(depth_, kind == json::value_t::object)) return false;
        } else if (writing_item()) {
            held_->start(kind == json::value_t::object);
        } else if (cell_at_ != 0) {
            cell_.start_container(kind == json::value_t::object);
        } else if (skip_at_ == 0 && (opens_member_in(cell_members_) || (depth_ == 4 && in_part_))) {
            // A list or object shown as its cell is written as that text.
            cell_text_.clear();
            cell_.start(cell_text_);
            cell_.start_container(kind == json::value_t::object);
            set_cell_at(depth_);
        } else if (skip_at_ == 0 && (reads_scalar_only(kind) || reads_list_item(kind))) {
            // A list or object where only a scalar is read, or an item that
            // is a list where only members are read: empty.
            json& target = slot();
            forget_members_of(target);
            target = kind;
            skip_at_ = depth_;
        } else if (skip_at_ == 0) {
            if (opens_member_in(part_members_)) in_part_ = true;
            if (bounded_values_ != 0 && past_bound()) [[unlikely]] {
                ++depth_;
                return true;
            }
            if (bounded_members_ != 0 && opens_member_in(bounded_members_)) {
                bounded_values_ = 1;
                bounded_at_ = member_at_;
            }
            json& target = slot();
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
        }
        ++depth_;
        return true;
    }

    [[gnu::noinline]] bool close() {
        --depth_;
        if (in_cells()) return cells_->close(depth_);
        if (cell_at_ != 0) {
            cell_.end_container();
            if (depth_ == cell_at_) {
                set_cell_at(0);
                json& target = slot();
                forget_members_of(target);
                // The text shows as itself, but for an empty one: only an
                // object whose `display_name` is empty writes that.
                if (cell_text_.empty()) target = json{{"display_name", ""}};
                else target = std::move(cell_text_);
            }
            return true;
        }
        if (writing_item() && depth_ > 1) {
            held_->end();
            return true;
        }
        if (skip_at_ != 0) {
            if (depth_ != skip_at_) return true;
            skip_at_ = 0;
            // An item that is a list read through unbuilt.
            if (at_item()) hand_over();
            return true;
        }
        if (rest_to_ != nullptr) {
            rest_to_->end();
            if (depth_ == 1) rest_to_ = nullptr;
            return true;
        }
        if (in_items_ && depth_ == 1) {
            set_in_items(false);
            return true;
        }
        if (depth_ == 3) {
            in_part_ = false;
            bounded_values_ = 0;
        }
        drop_unfilled(open_.back());
        open_.pop_back();
        if (at_item()) hand_over();
        return true;
    }

    // Whether a list or object (`kind`) opening now stands where the view
    // reads no more than a scalar: an item member read in part that is a
    // list, or an object of which no part is read.
    bool reads_scalar_only(json::value_t kind) const {
        return (kind == json::value_t::array || parts_.empty()) && opens_member_in(part_members_);
    }

    // Whether a list or object (`kind`) opening now is an item that is a
    // list of a sink that reads items only through their members.
    bool reads_list_item(json::value_t kind) const {
        return lists_unread_ && kind == json::value_t::array && at_item();
    }

    // Whether the list or object opening now is the value of an item's
    // member whose bit `members` sets.
    bool opens_member_in(std::uint64_t members) const {
        return depth_ == 3 && member_at_ != no_member && (members >> member_at_ & 1) != 0 && open_.size() == 2 &&
               open_[1].node == &item_;
    }

    // A cell could read otherwise than its value shows: the page is read
    // again building the value.
    bool refuse_cell() {
        cell_refused_ = true;
        return false;
    }

    // The item, complete, with the members the view reads; the next item
    // finds its own.
    void hand_over() {
        sink_.item_found(item_, found_);
        std::fill(found_.begin(), found_.end(), nullptr);
    }

    template <class Value>
    static void write(output::HeldItems& to, const Value& value) {
        using T = std::remove_cvref_t<Value>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) to.null();
        else if constexpr (std::is_same_v<T, bool>) to.boolean(value);
        else if constexpr (std::is_same_v<T, std::string_view>) to.string(value);
        else if constexpr (std::is_same_v<T, Plain>) to.plain_string(value.text);
        else to.number(value);
    }

    // The shape's members within `value`, about to be replaced by a value
    // of another kind: the item's, or an item member's. Those of a member
    // follow it in the shape, but not always where the shape has come to:
    // a member named twice is in it twice, its members after the first.
    void forget_members_of(const json& value) {
        if (&value == &item_) {
            shape_.clear();
        } else if (value.is_object() && open_.size() == 2 && open_[1].node == &item_) {
            const auto within = std::find_if(shape_.begin(), shape_.end(), [&](const Known& k) { return k.parent == &value; });
            shape_.erase(within, shape_.end());
            shape_at_ = std::min(shape_at_, shape_.size());
        }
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
            if (done.node == &item_ || (open_.size() == 3 && open_[1].node == &item_)) shape_.clear();
        }
        filled_.resize(done.members);
    }

    std::span<const std::string_view> members_;
    ItemSink& sink_;
    // The member of the page holding the items, and whether its other
    // members are read as the page's (its cursor, and where they are held).
    std::string_view items_key_;
    bool rest_;
    json page_;
    json item_;
    // The members of the item before and of the objects directly in it, in
    // the order read, each with where it went in `item_`, and how many of them the item being read has
    // matched: items of one shape find their members without a lookup.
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
    // Where the member just named goes, when the shape knew it.
    json* known_slot_ = nullptr;
    // The item's members named in `members_`, where they are in `item_`,
    // and the place in `members_` of the item member just named.
    static constexpr std::size_t no_member = static_cast<std::size_t>(-1);
    std::vector<const json*> found_;
    std::size_t member_at_ = no_member;
    // The arrays and objects being filled, outermost first, and the members
    // filled so far in the open objects.
    std::vector<Open> open_;
    std::vector<json*> filled_;
    std::string key_;
    std::size_t depth_ = 0;
    std::size_t deepest_ = static_cast<std::size_t>(max_body_depth);
    // The depth of a member value being skipped; 0 when none is.
    std::size_t skip_at_ = 0;
    bool in_items_ = false;
    bool items_named_ = false;
    bool items_array_ = false;
    bool items_null_ = false;
    PageMember page_member_ = PageMember::other;
    std::optional<std::string> cursor_;
    // Where the items go as the events of their text, rather than built.
    output::HeldItems* held_;
    std::optional<ItemCells> cells_;
    // Bit i set when the member `members_[i]` is shown as its cell alone;
    // the list or object of such a member being written as its cell's text
    // at `cell_at_`, the depth it opened at (0 when none is).
    std::uint64_t cell_members_;
    std::size_t cell_at_ = 0;
    // Within the items, held as the events of their text (`held_`); and
    // neither as cells nor as a cell's text.
    bool writing_ = false;
    bool holding_ = false;
    // Bit i set when the member `members_[i]` is read in part (see
    // `ItemSink::part_members`), which object members of it are read, and
    // whether such an object is being read.
    std::uint64_t part_members_;
    std::span<const std::string_view> parts_;
    bool in_part_ = false;
    output::CellWriter cell_;
    std::string cell_text_;
    bool cell_refused_ = false;
    bool not_object_ = false;
    // Whether an item that is a list comes empty (see
    // `ItemSink::reads_members_only`).
    bool lists_unread_;
    // Bit i set when the member `members_[i]` is built only when short
    // (see `ItemSink::bounded_members`); the values of such a member built
    // so far (0 when none is being built), and which member it is.
    std::uint64_t bounded_members_;
    std::size_t bounded_values_ = 0;
    std::size_t bounded_at_ = 0;
    // Where the page's members other than its items are held, and the one
    // whose value is being read (none when it is not held).
    output::HeldPage* held_rest_;
    output::HeldItems* rest_to_ = nullptr;
};

// Finds the value a JSON object gives one of its members, at its last
// naming, reading every member's value without a word of its events.
// Hands over every member of an object, or of each object of a list, as
// its name and its value's text, reading the values without a word of
// their events. Stops at a text of the other type.
class MemberLister {
public:
    MemberLister(std::string_view text, bool elements, const ListPageReader::MemberText& each)
        : text_(text), elements_(elements), each_(each) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(std::int64_t) { return scalar(); }
    bool number_unsigned(std::uint64_t) { return scalar(); }
    bool number_float(double) { return scalar(); }
    bool text(std::string_view, bool) { return scalar(); }
    bool start_object() { return open(true); }
    bool start_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key_text(std::string_view name, bool) {
        listed_ = depth_ == members_at() && in_object_;
        if (!listed_) return true;
        // A name read out of its escapes lies in the scanner's own room,
        // which reading the value may reuse.
        if (name.data() >= text_.data() && name.data() + name.size() <= text_.data() + text_.size()) {
            name_ = name;
        } else {
            unescaped_.assign(name);
            name_ = unescaped_;
        }
        return true;
    }
    std::size_t elements() const { return element_; }
    json_scan::Member member_value(std::size_t& depth) {
        depth = static_cast<std::size_t>(max_body_depth) - depth_;
        return json_scan::Member::unheard;
    }
    bool member_text(std::string_view) { return true; }
    void unheard_text(std::string_view text) {
        if (listed_) each_(element_, name_, text);
    }

private:
    std::size_t members_at() const { return elements_ ? 2 : 1; }
    // A value of the list, or within one of its elements.
    bool scalar() {
        if (depth_ == 0) return false;
        if (depth_ == 1) ++element_;
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0 && object == elements_) return false;
        ++depth_;
        if (depth_ == members_at()) in_object_ = object;
        return true;
    }
    bool close() {
        if (--depth_ == 1 && elements_) ++element_;
        return true;
    }

    std::string_view text_;
    bool elements_;
    const ListPageReader::MemberText& each_;
    std::size_t depth_ = 0;
    std::size_t element_ = 0;
    bool in_object_ = false;
    bool listed_ = false;
    std::string_view name_;
    std::string unescaped_;
};

[[noreturn]] void refuse_page(ItemSink& sink) {
    sink.drop_page_items();
    throw NotAListPage();
}

// What the scanner refused in a text of JSON's form, or the text refused
// as no list page.
NotAListPage refusal_of(const json_scan::Scanner& scanner) {
    switch (scanner.refusal()) {
        case json_scan::Refusal::form: break;
        case json_scan::Refusal::number:
            return NotAListPage(cv_core::text::fill("holds the number {}, past the range of a double",
                                                    {cv_core::text::excerpt(scanner.refused_text())}));
        case json_scan::Refusal::surrogate:
            return NotAListPage(cv_core::text::fill("holds the escape {}, a lone surrogate", {scanner.refused_text()}));
    }
    return NotAListPage();
}

// What the page read tells besides its items; a page that is no object, or
// whose "items" is neither an array nor null, is refused. No "items", or
// null ones, is a page without items.
PageRest page_rest(PageReader& reader, ItemSink& sink) {
    const std::optional<PageRest::Items> items = reader.items();
    if (!reader.page().is_object() || !items) refuse_page(sink);
    if (output::HeldPage* held = reader.held_rest()) {
        using Held = output::HeldPage::Items;
        held->end(*items == PageRest::Items::list ? Held::list : *items == PageRest::Items::null ? Held::null : Held::absent);
    }
    return {std::move(reader.cursor()), *items};
}

// The way to read a page again whose cells were refused read `cells`.
Cells next_way(Cells cells, const ItemSink& sink) {
    return cells == Cells::items && sink.cell_members() != 0 ? Cells::texts : Cells::none;
}

// The page's other members. With `as_text` the items go to the sink's
// `HeldItems` as events; else they are read as `cells` says, and a page
// refused there is read again at the next way.
// The page is read in one pass by the scanner, which reads every text
// nlohmann-json reads, alike, and refuses the others for the first fault
// that parser finds (see `json_scan`): a page it refuses is refused as
// that fault, or as no list page where the fault is of JSON's form.
PageRest read_page(json_scan::Scanner& scanner, CellMemo& memo, std::string_view body,
                   std::span<const std::string_view> members, ItemSink& sink, bool as_text, Cells cells,
                   const PageLayout& layout) {
    PageReader page(members, sink, as_text, cells, layout, &memo);
    const json_scan::Scanned scanned = scanner.scan(body, page);
    if (scanned == json_scan::Scanned::done) return page_rest(page, sink);
    sink.drop_page_items();
    if (page.cells_refused() && cells != Cells::none)
        return read_page(scanner, memo, body, members, sink, as_text, next_way(cells, sink), layout);
    if (scanned == json_scan::Scanned::refused) throw refusal_of(scanner);
    if (page.nested_too_deep()) {
        throw NotAListPage(
            cv_core::text::fill("nests arrays and objects deeper than {} levels", {std::to_string(max_body_depth)}));
    }
    throw NotAListPage();
}

}  // namespace

ListPageReader::ListPageReader()
    : scanner_(std::make_unique<json_scan::Scanner>()), memo_(std::make_unique<CellMemo>()) {}
ListPageReader::~ListPageReader() = default;
ListPageReader::ListPageReader(ListPageReader&&) noexcept = default;
ListPageReader& ListPageReader::operator=(ListPageReader&&) noexcept = default;

PageRest ListPageReader::read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink,
                              const PageLayout& layout) {
    const bool as_text = sink.held_items() != nullptr;
    // One bit a member says which cells are plain.
    Cells cells = Cells::none;
    if (!as_text && !members.empty() && members.size() <= 64) {
        if (sink.takes_cells() && !layout.record) cells = Cells::items;
        else if (sink.cell_members() != 0) cells = Cells::texts;
    }
    return read_page(*scanner_, *memo_, body, members, sink, as_text, cells, layout);
}

PageRest ListPageReader::read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink) {
    return read(body, members, sink, PageLayout{});
}

void ListPageReader::read_record(std::string_view body, std::span<const std::string_view> members, ItemSink& sink) {
    read(body, members, sink, PageLayout{.record = true});
}

void ListPageReader::read_member_items(std::string_view body, std::string_view member,
                                       std::span<const std::string_view> members, ItemSink& sink) {
    read(body, members, sink, PageLayout{.items = member, .rest = false});
}

void ListPageReader::read_list_items(std::string_view list, std::span<const std::string_view> members, ItemSink& sink) {
    read(list, members, sink, PageLayout{.list = true});
}

bool ListPageReader::member_text(std::string_view object, std::string_view name,
                                 std::optional<std::string_view>& text) {
    std::optional<std::string_view> found;
    const Members read = member_texts(object, false, [&](std::size_t, std::string_view named, std::string_view value) {
        if (named == name) found = value;
    });
    text = read == Members::found ? found : std::nullopt;
    return read != Members::refused;
}

ListPageReader::Members ListPageReader::member_texts(std::string_view text, bool elements, const MemberText& each,
                                                     std::size_t* counted) {
    MemberLister lister(text, elements, each);
    switch (scanner_->scan(text, lister)) {
        case json_scan::Scanned::done:
            if (counted != nullptr) *counted = lister.elements();
            return Members::found;
        case json_scan::Scanned::stopped:
            return Members::other;
        case json_scan::Scanned::refused:
            break;
    }
    return Members::refused;
}

}  // namespace va_deveziru::api
