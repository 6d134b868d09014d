// A list page read event by event: only one item is ever a tree, so a page
// of a thousand items costs what one item costs, and an item member no view
// reads is never built at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/api_item_cells.hpp"
#include "va-deveziru/api_item_values.hpp"
#include "va-deveziru/json_scan.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/held_page.hpp"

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

namespace {

// The item handler of a sink that prints the items as JSON: every event
// within the items goes on to its `output::HeldItems`.
class ItemEvents {
public:
    explicit ItemEvents(output::HeldItems& held) : held_(held) {}

    static bool refused() { return false; }
    bool text(std::size_t, std::string_view value, bool plain) {
        // The text's start and size go on apart: the scanner wrote them
        // apart, and a copy of the two as one view would wait on both.
        if (plain) held_.plain_string(value);
        else held_.string(value);
        return true;
    }
    template <class Value>
    bool scalar(std::size_t, const Value& value) {
        write_scalar(held_, value);
        return true;
    }
    bool open(std::size_t, bool object) {
        held_.start(object);
        return true;
    }
    bool close(std::size_t) {
        held_.end();
        return true;
    }
    bool key(std::size_t, std::string_view name, bool plain) {
        held_.key(name, plain);
        return true;
    }

private:
    output::HeldItems& held_;
};

// The scanner's events (see `json_scan`) turned into the page without its
// "items" and, one at a time, each item, read by `Items`: `ItemEvents`,
// `ItemCells` or `ItemValues`, one for every page of a list, so that no
// event asks which. `depth_` counts the arrays and objects open in the
// text: the page object is at depth 1, an item at depth 2. Every event
// within the items goes to `Items` with its depth: `text(depth, value,
// plain)`, `scalar(depth, value)`, `key(depth, name, plain)`, `open(depth,
// object)` and `close(depth)` with the depth of the list or object itself,
// and where `Items` has them the scanner's `member_value(depth, nest)` and
// `member_text(text)`; its `refused()` tells that it stopped at a cell
// that could read otherwise than its value shows. Of the page's own
// members no more is built than its cursor: they go to the sink's
// `HeldPage` where it has one, and are read through otherwise.
template <class Items>
class PageWalker {
public:
    template <class... Args>
    PageWalker(ItemSink& sink, const PageLayout& layout, Args&&... items)
        : items_(std::forward<Args>(items)...), sink_(sink), items_key_(layout.items), rest_(layout.rest),
          held_rest_(layout.record || layout.list || !layout.rest ? nullptr : sink.held_rest()) {
        if (held_rest_ != nullptr) held_rest_->clear();
        if (layout.record) {
            // Within a page that is open, inside its list of items, a
            // record nesting as deep as a reply may.
            page_object_ = true;
            depth_ = 2;
            deepest_ += 2;
            in_items_ = true;
        } else if (layout.list) {
            // Within a page that is open, its items just named: the list
            // opens where a page's would.
            page_object_ = true;
            depth_ = 1;
            deepest_ += 1;
            page_member_ = PageMember::items;
            last_items_.reset();
        }
    }

    // What the page read tells besides its items; a page that is no object,
    // or whose "items" is neither an array nor null, is refused. No
    // "items", or null ones, is a page without items.
    PageRest rest() {
        if (!page_object_ || !last_items_) {
            sink_.drop_page_items();
            throw NotAListPage();
        }
        if (held_rest_ != nullptr) {
            using Held = output::HeldPage::Items;
            const PageRest::Items items = *last_items_;
            held_rest_->end(items == PageRest::Items::list ? Held::list
                            : items == PageRest::Items::null ? Held::null
                                                             : Held::absent);
        }
        return {std::move(cursor_), *last_items_};
    }
    // Why reading stopped, when it did: at a cell refused, at a page that
    // is no object, or else where arrays and objects nest past
    // `max_body_depth` (a value read without its events stops there
    // without a word).
    bool cell_refused() const { return items_.refused(); }
    bool not_object() const { return not_object_; }

    // The scanner's events.
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(std::int64_t value) { return scalar(value); }
    bool number_unsigned(std::uint64_t value) { return scalar(value); }
    bool number_float(double value) { return scalar(value); }
    // `plain`: a text that needs no escape, as it came.
    bool text(std::string_view value, bool plain) {
        if (in_items_) [[likely]]
            return items_.text(depth_, value, plain);
        return page_text(value);
    }
    bool start_object() { return open(true); }
    bool start_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key_text(std::string_view name, bool plain) {
        if (in_items_) [[likely]]
            return items_.key(depth_, name, plain);
        return page_key(name, plain);
    }
    json_scan::Member member_value(std::size_t& nest) {
        if (in_items_) [[likely]] {
            if constexpr (requires { items_.member_value(depth_, nest); }) return items_.member_value(depth_, nest);
            return json_scan::Member::events;
        }
        if (!unread_) return json_scan::Member::events;
        // A member of the page that is not read.
        unread_ = false;
        nest = static_cast<std::size_t>(max_body_depth) - depth_;
        return json_scan::Member::unheard;
    }
    bool member_text(std::string_view text) {
        if constexpr (requires { items_.member_text(text); }) return items_.member_text(text);
        return true;
    }

private:
    // What the member of the page just named is.
    enum class PageMember : std::uint8_t { items, cursor, other };

    template <class Value>
    bool scalar(const Value& value) {
        if (in_items_) [[likely]]
            return items_.scalar(depth_, value);
        return page_scalar(value);
    }

    bool open(bool object) {
        // Deeper than a printer may safely walk: the page is not read.
        if (depth_ == deepest_) return false;
        if (in_items_) [[likely]]
            return items_.open(depth_++, object);
        return page_open(object);
    }

    bool close() {
        --depth_;
        if (in_items_) [[likely]] {
            if (depth_ != 1) return items_.close(depth_);
            in_items_ = false;
            return true;
        }
        if (rest_to_ != nullptr) {
            rest_to_->end();
            if (depth_ == 1) rest_to_ = nullptr;
        }
        return true;
    }

    // A name outside the items: of a member of the page, its items, its
    // cursor, or another, whose value goes to the held page where there is
    // one and is read through otherwise; or within such a value.
    [[gnu::noinline]] bool page_key(std::string_view name, bool plain) {
        if (rest_to_ != nullptr) {
            rest_to_->key(name, plain);
            return true;
        }
        if (depth_ != 1) return true;
        if (name == items_key_) {
            // Only the last "items" counts; what an earlier one gave is void.
            if (last_items_ != PageRest::Items::absent) sink_.drop_page_items();
            last_items_.reset();
            page_member_ = PageMember::items;
            return true;
        }
        page_member_ = PageMember::other;
        if (rest_ && name == "next_cursor") {
            page_member_ = PageMember::cursor;
            cursor_.reset();
        }
        if (held_rest_ != nullptr) rest_to_ = &held_rest_->member(name);
        else unread_ = page_member_ == PageMember::other;
        return true;
    }

    // A value outside the items: the page itself (no list page), a member
    // of it, or within one held or read through.
    [[gnu::noinline]] bool page_text(std::string_view value) {
        if (rest_to_ != nullptr) {
            if (depth_ == 1 && page_member_ == PageMember::cursor && value.size() <= output::HeldPage::short_cursor)
                held_rest_->cursor_text(value);
            else
                // Not `plain_string`, which is best left to the items' loop.
                rest_to_->string(value);
        }
        if (depth_ == 1 && page_member_ == PageMember::cursor) cursor_.emplace(value);
        return page_value_read(false);
    }
    template <class Value>
    [[gnu::noinline]] bool page_scalar(const Value& value) {
        if (rest_to_ != nullptr) write_scalar(*rest_to_, value);
        return page_value_read(std::is_same_v<Value, std::nullptr_t>);
    }
    // A scalar outside the items read, `null` or not: at depth 1, the
    // value of the member of the page named last.
    bool page_value_read(bool null) {
        if (depth_ != 1) return true;
        rest_to_ = nullptr;
        if (page_member_ == PageMember::items && null) last_items_ = PageRest::Items::null;
        return true;
    }

    // A list or object outside the items: the page, the items' list, the
    // value of another member of the page (held, or read through: "items"
    // that are an object, which is no list page, or a cursor that is no
    // text), or within one.
    [[gnu::noinline]] bool page_open(bool object) {
        if (depth_ == 0) {
            // A page that is no object is no list page, whatever it holds.
            if (!object) {
                not_object_ = true;
                return false;
            }
            page_object_ = true;
        } else if (rest_to_ != nullptr) {
            rest_to_->start(object);
        } else if (depth_ == 1 && page_member_ == PageMember::items && !object) {
            in_items_ = true;
            last_items_ = PageRest::Items::list;
        }
        ++depth_;
        return true;
    }

    Items items_;
    ItemSink& sink_;
    // The member of the page holding the items, and whether its other
    // members are read as the page's (its cursor, and where they are held).
    std::string_view items_key_;
    bool rest_;
    std::size_t depth_ = 0;
    std::size_t deepest_ = static_cast<std::size_t>(max_body_depth);
    // Whether the events are within the list of items.
    bool in_items_ = false;
    bool page_object_ = false;
    bool not_object_ = false;
    // What the page's last "items" was: none when it was neither a list nor
    // null, which is no list page.
    std::optional<PageRest::Items> last_items_ = PageRest::Items::absent;
    PageMember page_member_ = PageMember::other;
    // Whether the member of the page just named is read without its events.
    bool unread_ = false;
    std::optional<std::string> cursor_;
    // Where the page's members other than its items are held, and the one
    // whose value is being read (none when it is not held).
    output::HeldPage* held_rest_;
    output::HeldItems* rest_to_ = nullptr;
};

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
        case json_scan::Refusal::extra:
            return NotAListPage::after_json(scanner.refused_text());
    }
    return NotAListPage();
}

// The page read in one pass by the scanner with `Items` reading its items;
// none when a cell was refused, the page then to be read another way. The
// scanner reads every text nlohmann-json reads, alike, and refuses the
// others for the first fault that parser finds (see `json_scan`): a page it
// refuses is refused as that fault, or as no list page where the fault is
// of JSON's form.
template <class Items, class... Args>
std::optional<PageRest> walk_page(json_scan::Scanner& scanner, std::string_view body, ItemSink& sink,
                                  const PageLayout& layout, Args&&... items) {
    PageWalker<Items> page(sink, layout, std::forward<Args>(items)...);
    const json_scan::Scanned scanned = scanner.scan(body, page);
    if (scanned == json_scan::Scanned::done) return page.rest();
    sink.drop_page_items();
    if (page.cell_refused()) return std::nullopt;
    if (scanned == json_scan::Scanned::refused) throw refusal_of(scanner);
    if (page.not_object()) throw NotAListPage();
    throw NotAListPage(
        cv_core::text::fill("nests arrays and objects deeper than {} levels", {std::to_string(max_body_depth)}));
}

}  // namespace

ListPageReader::ListPageReader()
    : scanner_(std::make_unique<json_scan::Scanner>()), memo_(std::make_unique<CellMemo>()) {}
ListPageReader::~ListPageReader() = default;
ListPageReader::ListPageReader(ListPageReader&&) noexcept = default;
ListPageReader& ListPageReader::operator=(ListPageReader&&) noexcept = default;

// The way the items are read is chosen for each page: as held events for a
// sink that prints them as JSON; else as a table's cells straight from the
// events where the sink takes them, then built with the lists and objects
// of the members it shows as their cells alone (one bit a member says which
// cells are plain), then built whole. A page whose cell is refused is read
// again from its start the next way; the next page starts from the first.
PageRest ListPageReader::read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink,
                              const PageLayout& layout) {
    if (output::HeldItems* held = sink.held_items())
        return *walk_page<ItemEvents>(*scanner_, body, sink, layout, *held);
    const bool cells = !members.empty() && members.size() <= 64;
    if (cells && sink.takes_cells() && !layout.record) {
        if (auto rest = walk_page<ItemCells>(*scanner_, body, sink, layout, members, sink, *memo_)) return *rest;
    }
    if (cells && sink.cell_members() != 0) {
        if (auto rest = walk_page<ItemValues>(*scanner_, body, sink, layout, members, sink, sink.cell_members()))
            return *rest;
    }
    if (auto rest = walk_page<ItemValues>(*scanner_, body, sink, layout, members, sink, std::uint64_t{0})) return *rest;
    // A cell of a member read in part refused with no way left.
    throw NotAListPage();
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
