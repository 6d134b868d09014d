// A list page read event by event: only one item is ever a tree, so a page
// of a thousand items costs what one item costs, and an item member no view
// reads is never built at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/api_item_cells.hpp"
#include "va-deveziru/api_item_values.hpp"
#include "va-deveziru/api_page_walker.hpp"
#include "va-deveziru/json_scan.hpp"
#include "va-deveziru/output/held_items.hpp"

namespace va_deveziru::api {

namespace {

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

// The way the items are read is chosen once for the list: as held events
// for a sink that prints them as JSON; else as a table's cells straight from
// the events where the sink takes them, then built with the lists and
// objects of the members it shows as their cells alone (one bit a member
// says which cells are plain), then built whole, a page whose cell is
// refused being read again the next way.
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
