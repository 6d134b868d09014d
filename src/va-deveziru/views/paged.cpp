/*
 * Fills tables or held JSON items from list pages and from lists inside a record, and writes them
 * at the end. A PagedList hands itself to the reader as the sink: each page read marks where its
 * rows or items begin, items then become rows or held JSON, and finish writes the lot. How much of
 * an item is built depends on the members and bit masks set by the constructors. The rest reads
 * JSON records and raw JSON text by path, place or part, so that huge values need not be built or
 * copied whole.
 */
#include "va-deveziru/views/paged.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "cv-core/json.hpp"

namespace va_deveziru::render {

using nlohmann::json;

// Rows come from the found members through `add_row`, or from finished cell texts through
// `add_cells`. Columns stay empty here, and item_found and item_cells take that as the sign to
// call these two.
PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, AddRow add_row, AddCells add_cells, Reads reads)
    : streams_(s), members_(members), add_row_(add_row), add_cells_(add_cells), reads_(reads),
      table_(std::move(headers)) {}

// The callback gets the whole item rather than the found members, and item_found prefers it to
// `add_row`.
PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, AddItem add_item, Reads reads, ItemReads item_reads)
    : streams_(s), members_(members), add_item_(std::move(add_item)), reads_(reads), item_reads_(item_reads),
      table_(std::move(headers)) {}

// Wraps the callback in one that ignores the item's lists, so both kinds of text callback run
// through the same code.
PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, Reads reads,
                     std::span<const std::string_view> text_members, AddItemTexts add_item, ItemReads item_reads)
    : PagedList(s, std::move(headers), members, reads, text_members,
                AddItemLists([add = std::move(add_item)](output::TableBuilder& table, const json& item,
                                                         const AppendText& text,
                                                         const RecordLists&) { add(table, item, text); }),
                item_reads) {}

// The names read are `members` followed by `text_members`, and texts_at_ is where the second group
// starts. With three members and two text members it is 3, and bits 3 and 4 of `parts` are set
// below.
PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, Reads reads,
                     std::span<const std::string_view> text_members, AddItemLists add_item, ItemReads item_reads)
    : streams_(s), reads_(reads), text_members_(text_members), texts_at_(members.size()),
      add_item_texts_(std::move(add_item)), item_reads_(item_reads), table_(std::move(headers)) {
    member_names_.assign(members.begin(), members.end());
    member_names_.insert(member_names_.end(), text_members.begin(), text_members.end());
    // A view of the list's own names: they must be complete before this line and must not grow
    // after it.
    members_ = member_names_;
    // Of a member shown as its text no more than a scalar is built.
    for (std::size_t i = texts_at_; i < member_names_.size() && i < 64; ++i) reads_.parts |= std::uint64_t{1} << i;
}

namespace {

std::vector<std::string> headers_of(std::span<const output::Column> columns) {
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const output::Column& c : columns) headers.emplace_back(c.header);
    return headers;
}

// Tells whether a JSON pointer token could be a list index; an empty token is none.
bool all_digits(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Works out from the column keys which members of an item to read and how. The key
// "/runners/total" gives member "runners", rest "/total" and part "total"; a second key
// "/runners/passed" finds the member known and adds only its part. column_reads_ keeps, per
// column, the index of the member and the rest of the pointer.
PagedList::PagedList(const output::Streams& s, std::span<const output::Column> columns, Skip skip)
    : streams_(s), columns_(columns), skip_(skip), table_(headers_of(columns)) {
    // How each member is read: shown as its cell alone, read as an object
    // of the parts the columns point at, or built whole.
    enum class Read { cell, parts, whole };
    std::vector<Read> reads;
    for (const output::Column& c : columns) {
        std::string_view name = c.key;
        std::string_view rest;
        Read read = Read::cell;
        if (name.starts_with('/')) {
            name.remove_prefix(1);
            if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
                rest = name.substr(slash);
                name = name.substr(0, slash);
                const std::string_view part = rest.substr(1);
                // Only a single plain step below the member can be read as a part. A deeper
                // pointer, a possible list index or an escaped name needs the member built whole.
                read = part.find('/') == std::string_view::npos && !all_digits(part) && part.find('~') == std::string_view::npos
                           ? Read::parts
                           : Read::whole;
            }
            // A pointer that may index an item that is a list, or whose
            // member name is escaped, reads the items whole.
            if (name.find('~') != std::string_view::npos || all_digits(name)) {
                // Dropping what was gathered leaves members_ empty, which makes the reader hand
                // over whole items, and column_reads_ empty, which makes add_column_row look up
                // each key in the item itself.
                member_names_.clear();
                column_reads_.clear();
                break;
            }
        }
        const auto known = std::find(member_names_.begin(), member_names_.end(), name);
        const std::size_t member = static_cast<std::size_t>(known - member_names_.begin());
        if (known == member_names_.end()) {
            member_names_.push_back(name);
            reads.push_back(read);
        } else if (reads[member] != read) {
            // Two columns want the member in different ways, such as "runners" beside
            // "/runners/total": only the whole value serves both.
            reads[member] = Read::whole;
        }
        // One list of part names serves all members read in parts, so a name is entered once even
        // if two members share it.
        if (read == Read::parts && std::find(part_names_.begin(), part_names_.end(), rest.substr(1)) == part_names_.end())
            part_names_.push_back(rest.substr(1));
        column_reads_.push_back({member, rest});
    }
    if (member_names_.empty()) return;
    if (!skip_.member.empty()) {
        // Read whole: a cell's text, or a part, could pass for the text.
        const auto known = std::find(member_names_.begin(), member_names_.end(), skip_.member);
        // If no column shows the member, this is the index one past the last name, which is where
        // it is added just below.
        skip_at_ = static_cast<std::size_t>(known - member_names_.begin());
        if (known == member_names_.end()) {
            member_names_.push_back(skip_.member);
            reads.push_back(Read::whole);
        } else {
            reads[skip_at_] = Read::whole;
        }
    }
    members_ = member_names_;
    // A member past the 64th has no bit in the masks, and a shift by 64 or more would be
    // undefined.
    for (std::size_t i = 0; i < reads.size() && i < 64; ++i) {
        if (reads[i] == Read::cell) reads_.cells |= std::uint64_t{1} << i;
        if (reads[i] == Read::parts) reads_.parts |= std::uint64_t{1} << i;
    }
    reads_.within = part_names_;
    // Rows made of cells alone are taken as their texts.
    takes_cells_ = reads.size() <= 64 && std::all_of(reads.begin(), reads.end(), [](Read r) { return r == Read::cell; });
}

namespace {

// Finds which items of a page a list leaves out: those whose one member
// read, of which no more than a scalar is built, is the text `text`.
class SkipFinder final : public api::ItemSink {
public:
    SkipFinder(std::string_view member, std::string_view text, std::vector<bool>& skips)
        : member_(member), text_(text), skips_(skips) {}

private:
    void item(json& item) override { take(output::lookup(item, member_)); }
    // One entry is pushed for each item, also when the member is missing, so that position i in
    // the result belongs to item i of the page.
    void item_found(json&, std::span<const json* const> found) override {
        take(found.empty() ? nullptr : found.front());
    }
    void take(const json* value) {
        skips_.push_back(value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text_);
    }
    // Bit 0 stands for the one member asked for.
    std::uint64_t part_members() const override { return 1; }
    bool reads_members_only() const override { return true; }
    // Items taken back must take their entries along, or the later positions would be off.
    void drop_page_items() override { skips_.clear(); }

    std::string_view member_;
    std::string_view text_;
    std::vector<bool>& skips_;
};

}  // namespace

// Reads one page and returns the cursor of the next. The row count, or the mark of the held items,
// is taken first, so that drop_page_items can undo this page alone and add_page_texts can replace
// its rows.
std::optional<std::string> PagedList::add(std::string_view body) {
    page_rows_ = table_.row_count();
    page_needs_texts_ = false;
    if (streams_.json) items_.mark(page_items_);
    // JSON mode prints the items whole.
    api::PageRest rest;
    if (streams_.json && !skip_.member.empty()) {
        hold_skipping([&](std::span<const std::string_view> members, api::ItemSink& sink) {
            rest = reader_.read(body, members, sink);
        });
    } else {
        rest = reader_.read(body, streams_.json ? std::span<const std::string_view>() : members_, *this);
    }
    return std::move(rest.next_cursor);
}

// Reads the list under `member` of the body in the same way; it gives no cursor back.
void PagedList::add_items_of(std::string_view body, std::string_view member) {
    page_rows_ = table_.row_count();
    if (streams_.json) items_.mark(page_items_);
    if (streams_.json && !skip_.member.empty()) {
        hold_skipping([&](std::span<const std::string_view> members, api::ItemSink& sink) {
            reader_.read_member_items(body, member, members, sink);
        });
        return;
    }
    reader_.read_member_items(body, member, streams_.json ? std::span<const std::string_view>() : members_, *this);
}

// Reads the same text twice in JSON mode: once for the skip member alone, once for the items. If
// the first reading gives false, true, false, the predicate below drops the second item as it ends
// and keeps the others. `read` must therefore see the same items in the same order both times.
void PagedList::hold_skipping(const Read& read) {
    // First the one member that tells which items go, of each item no more
    // than a scalar: a huge item is never built.
    page_skips_.clear();
    const std::array<std::string_view, 1> member{skip_.member};
    SkipFinder finder(skip_.member, skip_.text, page_skips_);
    try {
        read(member, finder);
    } catch (const api::NotAListPage&) {
        // The page is refused by the reading below too.
        page_skips_.clear();
    }
    // Then every item held as its events, those that go dropped as they end.
    items_ended_ = 0;
    items_.drop_items([this] {
        // Without an entry for an item, as after a refused first reading, the item is kept.
        const bool skipped = items_ended_ < page_skips_.size() && page_skips_[items_ended_];
        ++items_ended_;
        return skipped;
    });
    // Takes the predicate off again on the way out, also when the reading throws; it must not act
    // on items held later.
    struct Stop {
        output::HeldItems& items;
        ~Stop() { items.drop_items({}); }
    } const stop{items_};
    read({}, *this);
}

// Replaces the rows of the latest page by rows with full texts. add_text_row asks for this through
// page_needs_texts_ when a list or object came empty. It has to run before the next page is added,
// because page_rows_ tells only where the latest one begins.
void PagedList::add_page_texts(const RecordLists& page) {
    table_.keep_rows(page_rows_);
    page_needs_texts_ = false;
    static constexpr std::array<std::string_view, 1> items_at{"items"};
    page.each_with_lists(items_at, RecordReads{members_, text_reads(), false, reads_members_only()},
                         [this](const json& item, const RecordLists& within) { add_text_row(item, within); });
}

// Turns the bits in `bounded` into bits in `parts` on a copy, so reads_ stays as it was for the
// next page.
PagedList::Reads PagedList::text_reads() const {
    Reads reads = reads_;
    reads.parts |= std::exchange(reads.bounded, 0);
    return reads;
}

// Makes a row from members read as scalars. A list or object among them has lost its content, so
// the row is only provisional and the page is flagged; a missing member gives the text "null".
void PagedList::add_text_row(const json& item, std::span<const json* const> found) {
    for (std::size_t i = 0; i < text_members_.size(); ++i) {
        const json* value = texts_at_ + i < found.size() ? found[texts_at_ + i] : nullptr;
        // Read as a scalar: a list or object here came empty.
        if (value != nullptr && value->is_structured()) page_needs_texts_ = true;
    }
    add_item_texts_(table_, item, [&](std::size_t i, std::string& out) {
        const json* value = texts_at_ + i < found.size() ? found[texts_at_ + i] : nullptr;
        if (value == nullptr) out += "null";
        else out += output::json_text(*value);
    }, ValueLists(item));
}

// Here the texts come from the item's own lists by path, so a list or object is shown in full and
// no flag is needed.
void PagedList::add_text_row(const json& item, const RecordLists& within) {
    add_item_texts_(table_, item, [&](std::size_t i, std::string& out) {
        const std::array<std::string_view, 1> path{text_members_[i]};
        append_compact(out, within, path);
    }, within);
}

// Adds the elements of a list inside a record. Lists with text columns get each element together
// with its lists, so their texts are full at once and no second reading follows.
void PagedList::add_elements(const RecordLists& lists, std::span<const std::string_view> path) {
    RecordReads reads{members_, reads_, false, reads_members_only()};
    if (add_item_texts_ != nullptr && !streams_.json) {
        reads.reads = text_reads();
        lists.each_with_lists(path, reads,
                              [this](const json& item, const RecordLists& within) { add_text_row(item, within); });
        return;
    }
    lists.each(path, reads, [this](const json& element) {
        // A copy, since `item` takes its argument by a reference it may change, and the element is
        // const.
        json item = element;
        this->item(item);
    });
}

void PagedList::item(json& item) {
    // Found by name: the reader calls `item_found` where it knows them.
    std::vector<const json*> found;
    output::lookup_each(item, members_, found);
    item_found(item, found);
}

// The skip is tested before anything else, so a skipped item leaves neither a row nor held JSON.
// In text mode the callbacks are tried from the most specific on; columns serve when none was
// given.
void PagedList::item_found(json& item, std::span<const json* const> found) {
    if (!skip_.member.empty() && skipped(found, item)) return;
    if (!streams_.json) {
        if (add_item_texts_ != nullptr) add_text_row(item, found);
        else if (add_item_ != nullptr) add_item_(table_, item);
        else if (columns_.empty()) add_row_(table_, found);
        else add_column_row(found, &item);
        return;
    }
    items_.append_value(item);
}

// Takes items whose members were all read as cell texts. No skip is tested: a constructor given
// one leaves takes_cells_ unset.
void PagedList::item_cells(std::span<const std::string_view> cells, std::uint64_t plain) {
    if (columns_.empty()) add_cells_(table_, cells, plain);
    else output::add_shown_row(table_, cells, plain, columns_);
}

// Only a text equal to the skip text byte for byte counts; an item without the member, or with
// another type there, stays.
bool PagedList::skipped(std::span<const json* const> found, const json& item) const {
    // JSON mode, and columns that read the items whole, have the item whole.
    const json* value = streams_.json || column_reads_.empty()
                            ? output::lookup(item, skip_.member)
                            : (skip_at_ < found.size() ? found[skip_at_] : nullptr);
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == skip_.text;
}

// `item` is dereferenced only when column_reads_ is empty, that is when items are read whole.
// Otherwise the value comes from `found`, and a rest such as "/total" is looked up inside the
// member.
void PagedList::add_column_row(std::span<const json* const> found, const json* item) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const json* value = nullptr;
        if (column_reads_.empty()) {
            value = output::lookup(*item, columns_[i].key);
        } else {
            const ColumnRead& read = column_reads_[i];
            value = read.member < found.size() ? found[read.member] : nullptr;
            if (value != nullptr && !read.rest.empty()) value = output::lookup(*value, read.rest);
        }
        // The key decides, not the value: time columns go through the time formatter, others are
        // shown as cells.
        if (output::is_time_key(columns_[i].key))
            table_.add_cell_with([&](std::string& text) { output::append_found_time_cell(text, value); });
        else
            output::add_found_cell(table_, value);
    }
}

// Goes back to the marks taken when the page began; earlier pages stay. The count of ended items
// restarts too, so that page_skips_ lines up with the items when they are read again.
void PagedList::drop_page_items() {
    table_.keep_rows(page_rows_);
    if (streams_.json) items_.truncate(page_items_);
    items_ended_ = 0;
}

// Call once all pages are in: a table's rows, or the held items inside the page object, are
// written here. The indent is for tables only, and JSON ends with a newline.
void PagedList::finish(Pages pages, std::string_view indent) {
    if (!streams_.json) {
        table_.write(streams_, indent);
        return;
    }
    if (pages == Pages::all) last_.as_every_page();
    last_.write(items_, 0, [this](std::string_view part) { output::write_out(streams_, part); });
    output::write_out(streams_, "\n");
}

// The elements are read before the gathered text is finished, so if the reading throws, this call
// has written nothing. The text then goes out ahead of the table.
void write_table(output::TextOut& out, PagedList table, const RecordLists& lists,
                 std::span<const std::string_view> path, std::string_view indent) {
    table.add_elements(lists, path);
    out.finish();
    table.finish(Pages::one, indent);
}

// The lists given with an element live for that call only; a callback must not keep them.
void ValueLists::each_with_lists(std::span<const std::string_view> path, const RecordReads& reads,
                                 const EachWithLists& each) const {
    this->each(path, reads, [&each](const json& element) { each(element, ValueLists(element)); });
}

// The record is already built, so the limits in the reads have no work to do. An empty path means
// the record itself, and anything but a list there yields no calls.
void ValueLists::each(std::span<const std::string_view> path, const RecordReads&, const Each& each) const {
    const json* at = &record_;
    for (const std::string_view name : path) at = &output::member(*at, name);
    if (!at->is_array()) return;
    for (const json& element : *at) each(element);
}

// Gives a copy of the object, or null for any other type.
json ValueLists::object(std::span<const std::string_view> path, const RecordReads&) const {
    const json* at = &record_;
    for (const std::string_view name : path) at = &output::member(*at, name);
    return at->is_object() ? *at : json();
}

// The text comes in one piece here; callers still have to accept several, as the interface allows
// them.
void ValueLists::compact_text(std::span<const std::string_view> path,
                              const std::function<void(std::string_view)>& put) const {
    const json* at = &record_;
    for (const std::string_view name : path) at = &output::member(*at, name);
    put(output::json_text(*at));
}

namespace {

// The members of an object built whole.
class ValueMembers final : public ObjectMembers {
public:
    // Keeps pointers to the keys and values, so the object must outlive this view.
    explicit ValueMembers(const json& object) {
        for (const auto& [key, value] : object.items()) members_.emplace_back(&key, &value);
    }
    std::size_t size() const override { return members_.size(); }
    std::string key(std::size_t i) const override { return *members_[i].first; }
    json value(std::size_t i) const override { return *members_[i].second; }
    void value_lists(std::size_t i, const std::function<void(const RecordLists&)>& read) const override {
        read(ValueLists(*members_[i].second));
    }
    std::size_t find(std::string_view name) const override {
        // A binary search works because nlohmann::json keeps the members of an object sorted by
        // key, and they were taken in that order.
        const auto it = std::lower_bound(members_.begin(), members_.end(), name,
                                         [](const auto& member, std::string_view n) { return *member.first < n; });
        return it != members_.end() && *it->first == name ? static_cast<std::size_t>(it - members_.begin()) : npos;
    }

private:
    std::vector<std::pair<const std::string*, const json*>> members_;
};

}  // namespace

std::unique_ptr<ObjectMembers> ValueLists::members(std::span<const std::string_view> path) const {
    const json* at = &record_;
    for (const std::string_view name : path) at = &output::member(*at, name);
    static const json none = json::object();
    // Both arms are lvalues, so the object is passed by reference. A copy would be gone after this
    // line and leave the pointers dangling. Anything but an object counts as one without members.
    return std::make_unique<ValueMembers>(at->is_object() ? *at : none);
}

void ValueLists::value_text(std::span<const std::string_view> path,
                            const std::function<void(std::string_view text)>& read) const {
    const json* at = &record_;
    for (const std::string_view name : path) at = &output::member(*at, name);
    // Null, unlike other values, gives no call, which append_member_cell relies on.
    if (!at->is_null()) read(output::json_text(*at));
}

// Notes where the names and values of an object's members lie in its text, sorted by name, without
// building them. The text is kept as a view and must outlive this object. Places are 32-bit
// offsets whose in_names bit is a flag, so a text that reaches that size is turned down. False
// also means that the members could not be read or the names took too much room.
bool MemberPlaces::find(api::ListPageReader& reader, std::string_view object, bool room_for_all) {
    if (object.size() >= in_names) return false;
    object_ = object;
    // Room for as many members as the text could hold (`"a":1,` each),
    // taken as they come: a list grown by doubling would hold its old
    // room and a new one twice as large at once.
    if (room_for_all) places_.reserve(object.size() / 6 + 1);
    bool placed = true;
    // After the first failure `placed` stays false, and the short circuit stops further members
    // from being placed.
    const api::ListPageReader::Members read = reader.member_texts(
        object, false,
        [&](std::size_t, std::string_view name, std::string_view value) { placed = placed && place(name, value); });
    if (read != api::ListPageReader::Members::found || !placed) return false;
    // Equal names in the order they came: the last of each is kept.
    std::sort(places_.begin(), places_.end(), [this](const Place& a, const Place& b) {
        const int order = compare_names(a, b);
        return order != 0 ? order < 0 : a.value_at < b.value_at;
    });
    // For {"a":1,"b":2,"a":3} the sorted places are a at 1, a at 3, b at 2; the first has an equal
    // name after it and is passed over, leaving a:3 and b:2. Writing in place works since `kept`
    // never runs ahead of i.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < places_.size(); ++i)
        if (i + 1 == places_.size() || compare_names(places_[i], places_[i + 1]) != 0) places_[kept++] = places_[i];
    places_.resize(kept);
    return true;
}

json MemberPlaces::value(std::size_t i) const { return api::parse_body(value_text(i)); }

std::string_view MemberPlaces::name(const Place& place) const {
    // A name kept in names_ lies behind its length; memcpy reads that because the bytes may start
    // at an odd address.
    if (place.name_at & in_names) {
        const std::size_t at = place.name_at & ~in_names;
        std::uint32_t size = 0;
        std::memcpy(&size, names_.data() + at, sizeof size);
        return std::string_view(names_).substr(at + sizeof size, size);
    }
    // A name that lies in the text holds no escape: its closing quote is
    // the first one after it.
    const char* const from = object_.data() + place.name_at;
    const void* const quote = std::memchr(from, '"', object_.size() - place.name_at);
    return {from, static_cast<std::size_t>(static_cast<const char*>(quote) - from)};
}

// Gives the same order as comparing the names as texts, which the binary search in `find` needs.
int MemberPlaces::compare_names(const Place& a, const Place& b) const {
    if (((a.name_at | b.name_at) & in_names) != 0) return name(a).compare(name(b));
    // Both in the text, each up to its closing quote: compared byte by byte
    // (unsigned, as texts compare) up to the first that differs, so a sort
    // never looks for a name's end first.
    const auto* p = reinterpret_cast<const unsigned char*>(object_.data()) + a.name_at;
    const auto* q = reinterpret_cast<const unsigned char*>(object_.data()) + b.name_at;
    for (;; ++p, ++q) {
        if (*p != *q) {
            // The closing quote counts as the end, not as a byte: "ab" must come before "ab!"
            // although '!' sorts below the quote.
            if (*p == '"') return -1;
            if (*q == '"') return 1;
            return *p < *q ? -1 : 1;
        }
        if (*p == '"') return 0;
    }
}

std::string_view MemberPlaces::value_text(std::size_t i) const {
    // The text was read through by the scanner, so is JSON: a value ends
    // after the bracket that closes it, the quote that ends a text, or
    // before what follows a number, literal or blank.
    const char* const begin = object_.data() + places_[i].value_at;
    const char* const end = object_.data() + object_.size();
    const char* p = begin;
    // Returns the byte past the closing quote. A backslash takes the next byte with it, so an
    // escaped quote ends nothing.
    const auto past_text = [end](const char* q) {
        for (++q; q < end && *q != '"'; ++q)
            if (*q == '\\') ++q;
        return q + 1;
    };
    if (*p == '"') {
        p = past_text(p);
    } else if (*p == '{' || *p == '[') {
        // Counts brackets of both kinds together, which is enough in text known to be JSON. In
        // {"a":"}"} the inner bracket is jumped over with its text, and only the last one brings
        // the count to 0.
        std::size_t open = 0;
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '"') {
                // One step back, as the loop moves on by one itself.
                p = past_text(p) - 1;
            } else if (c == '{' || c == '[') {
                ++open;
            } else if ((c == '}' || c == ']') && --open == 0) {
                ++p;
                break;
            }
        }
    } else {
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
    }
    return {begin, static_cast<std::size_t>(p - begin)};
}

std::size_t MemberPlaces::find(std::string_view wanted) const {
    // Needs the sorted places that the other `find` leaves behind.
    const auto it = std::lower_bound(places_.begin(), places_.end(), wanted,
                                     [this](const Place& place, std::string_view n) { return name(place) < n; });
    return it != places_.end() && name(*it) == wanted ? static_cast<std::size_t>(it - places_.begin()) : ObjectMembers::npos;
}

bool MemberPlaces::place(std::string_view name, std::string_view value) {
    Place place{0, static_cast<std::uint32_t>(value.data() - object_.data())};
    // A name without escapes is passed as a piece of the object's text and costs only an offset.
    // Otherwise it lies elsewhere and is copied to names_ behind its four-byte length, so a name
    // of 3 bytes takes 7.
    if (name.data() >= object_.data() && name.data() + name.size() <= object_.data() + object_.size()) {
        place.name_at = static_cast<std::uint32_t>(name.data() - object_.data());
    } else {
        const auto size = static_cast<std::uint32_t>(name.size());
        if (names_.size() + sizeof size + name.size() >= in_names) return false;
        place.name_at = static_cast<std::uint32_t>(names_.size()) | in_names;
        names_.append(reinterpret_cast<const char*>(&size), sizeof size);
        names_.append(name);
    }
    places_.push_back(place);
    return true;
}

// Lists and objects share one depth, but each kind has its own limit. With `objects` 1 and
// `lists_deep` 2, {"a":[1]} passes, as the list opens at depth 2, while [{}] does not, as the
// object opens at depth 2. When value_text hands over no text, the answer is false.
bool nests_deeper(const RecordLists& lists, std::span<const std::string_view> path, int objects, int lists_deep) {
    bool deeper = false;
    lists.value_text(path, [&deeper, objects, lists_deep](std::string_view text) {
        int open = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            switch (text[i]) {
                case '"':
                    // To the quote that ends the text: one not escaped.
                    for (++i; i < text.size() && text[i] != '"'; ++i)
                        if (text[i] == '\\') ++i;
                    break;
                case '[':
                case '{':
                    if (++open > (text[i] == '[' ? lists_deep : objects)) {
                        deeper = true;
                        return;
                    }
                    break;
                case ']':
                case '}': --open; break;
                default: break;
            }
        }
    });
    return deeper;
}

// Cuts a list into the texts of its elements without parsing them: [1, {"a":2} ] gives 1 and
// {"a":2}. An empty list gives no calls. The input must be JSON.
void each_element_text(std::string_view list, const std::function<void(std::string_view)>& each) {
    const char* p = list.data();
    const char* const end = p + list.size();
    while (p != end && *p != '[') ++p;
    if (p == end) return;
    std::size_t depth = 0;
    const char* start = nullptr;
    const char* last = nullptr;
    for (++p; p < end; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (depth == 0 && (c == ',' || c == ']')) {
            // `last` is the latest byte that was not blank, so blanks before the comma or bracket
            // are left off.
            if (start != nullptr) each(std::string_view(start, static_cast<std::size_t>(last + 1 - start)));
            start = nullptr;
            if (c == ']') return;
            continue;
        }
        if (start == nullptr) start = p;
        if (c == '"') {
            // Past the text: a backslash escapes the byte after it.
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\') ++p;
        } else if (c == '[' || c == '{') {
            // Commas at a depth above 0 belong to a nested value and do not end the element.
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        last = p;
    }
}

// Hands a long text on in parts of 1 MiB or a little more, so that what is done to a part never
// needs room for the whole. A part grows until it ends in a printable ASCII byte or the text ends,
// which keeps a UTF-8 character of several bytes from being cut in two. An empty text gives no
// calls.
void for_each_safe_part(std::string_view text, const std::function<void(std::string_view part)>& part) {
    constexpr std::size_t size = std::size_t{1} << 20;
    while (!text.empty()) {
        std::size_t end = std::min(size, text.size());
        while (end < text.size() && !(text[end - 1] >= 0x20 && text[end - 1] < 0x7F)) ++end;
        part(text.substr(0, end));
        text.remove_prefix(end);
    }
}

void for_each_value_text_part(const json& value, const std::function<void(std::string_view part)>& part) {
    // An empty text takes the other branch, since it would give no part at all here.
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        for_each_safe_part(value.get_ref<const std::string&>(), part);
    else
        part(output::value_text(value));
}

void add_sanitized_parts(output::TextOut& out, std::string_view text, bool one_line) {
    for_each_safe_part(text, [&](std::string_view part) {
        if (one_line)
            out.add_sanitized(output::one_line(part));
        else
            out.add_sanitized(part);
    });
}

void add_compact(output::TextOut& out, const RecordLists& lists, std::span<const std::string_view> path) {
    lists.compact_text(path, [&out](std::string_view part) { out.add(part); });
}

// Counts by running through the text once, without keeping it.
std::size_t compact_size(const RecordLists& lists, std::span<const std::string_view> path) {
    std::size_t size = 0;
    lists.compact_text(path, [&size](std::string_view part) { size += part.size(); });
    return size;
}

void append_compact(std::string& out, const RecordLists& lists, std::span<const std::string_view> path) {
    // The text is produced twice, first to be measured, so that the string grows once to the right
    // size instead of doubling.
    out.reserve(out.size() + compact_size(lists, path));
    lists.compact_text(path, [&out](std::string_view part) { out += part; });
}

namespace {

// Where the text token that opens at `at` in `text` (at its quote) ends:
// just past its closing quote.
std::size_t text_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1;;) {
        i = text.find_first_of("\\\"", i);
        if (i == text.npos) return text.size();
        if (text[i] == '"') return i + 1;
        // Past the backslash and the byte it escapes. This may step beyond the text, where the
        // next search finds nothing and the size is returned.
        i += 2;
    }
}

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

// Writes the cell of a value straight from its JSON text, token by token, without building the
// value. Only brackets, names and values are passed on, while commas and colons are stepped over.
// The text must be valid JSON: literals are told by their first letter alone.
void append_cell_of_text(std::string& out, std::string_view text) {
    // Room for a huge cell made once, not grown by copying: it is seldom
    // longer than the text, and room to spare for what follows it is never
    // written, so never resident. A small one grows as the string does.
    if (constexpr std::size_t huge = std::size_t{1} << 20; text.size() >= huge)
        out.reserve(out.size() + text.size() + text.size() / 8);
    output::CellWriter writer;
    writer.start(out);
    constexpr std::string_view space = " \t\r\n";
    for (std::size_t at = text.find_first_not_of(space); at < text.size(); at = text.find_first_not_of(space, at)) {
        const char c = text[at];
        if (c == '{' || c == '[') {
            writer.start_container(c == '{');
            ++at;
        } else if (c == '}' || c == ']') {
            writer.end_container();
            ++at;
        } else if (c == ',' || c == ':') {
            ++at;
        } else if (c == '"') {
            const std::size_t end = text_end(text, at);
            const std::string_view token = text.substr(at, end - at);
            const std::size_t next = text.find_first_not_of(space, end);
            // A text followed by a colon, blanks aside, is a member's name.
            const bool name = next < text.size() && text[next] == ':';
            // A text with escapes is read alone, as nlohmann-json reads it.
            json decoded;
            std::string_view value = token.substr(1, token.size() - 2);
            if (value.find('\\') != value.npos) {
                decoded = json::parse(token);
                value = decoded.get_ref<const std::string&>();
            }
            const bool plain = printable_ascii(value);
            if (name) writer.key(value, plain);
            else writer.text(value, plain);
            at = end;
        } else {
            // A number or a literal: a short whole number read here, any
            // other number read alone as nlohmann-json reads it.
            std::size_t end = text.find_first_of(",:]} \t\r\n", at);
            if (end == text.npos) end = text.size();
            const std::string_view token = text.substr(at, end - at);
            at = end;
            if (c == 'n') {
                writer.null();
                continue;
            }
            if (c == 't' || c == 'f') {
                writer.boolean(c == 't');
                continue;
            }
            // Up to 18 characters always fit 64 bits. The whole token must be used up: for 1.5 or
            // 1e3 the reading stops early, and the number is parsed below instead.
            if (std::int64_t whole = 0; token.size() <= 18) {
                const auto [past, error] = std::from_chars(token.data(), token.data() + token.size(), whole);
                if (error == std::errc() && past == token.data() + token.size()) {
                    writer.number(whole);
                    continue;
                }
            }
            const json number = json::parse(token);
            // Asked first, as nlohmann-json counts unsigned numbers as integers too;
            // 18446744073709551615 would not fit the signed type.
            if (number.is_number_unsigned()) writer.number(number.get<std::uint64_t>());
            else if (number.is_number_integer()) writer.number(number.get<std::int64_t>());
            else writer.number(number.get<double>());
        }
    }
}

void member_value_text(const ObjectMembers& members, std::size_t i,
                       const std::function<void(std::string_view text)>& read) {
    // An empty path names the member's value itself.
    static constexpr std::span<const std::string_view> whole;
    members.value_lists(i, [&read](const RecordLists& value) { value.value_text(whole, read); });
}

void append_member_cell(std::string& out, const ObjectMembers& members, std::size_t i) {
    bool shown = false;
    member_value_text(members, i, [&](std::string_view text) {
        shown = true;
        append_cell_of_text(out, text);
    });
    // No text was handed over, so the value is null and gets the cell of a null.
    if (!shown) out += output::value_text(nullptr);
}

// Two passes: the widest label has to be known before the first line is written. Widths are taken
// from the sanitized labels, as these are what is shown.
void add_kv_lines(output::TextOut& out, std::span<const KvLine> lines) {
    std::vector<std::string> labels;
    labels.reserve(lines.size());
    std::size_t width = 0;
    for (const KvLine& line : lines) {
        labels.push_back(output::sanitize(line.label));
        width = std::max(width, labels.back().size());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string head = std::move(labels[i]);
        head += ':';
        // The head already holds its colon. With a widest label of 8, "name:" gets 8 - 5 + 2 = 5
        // blanks and "last run:" gets 8 - 9 + 2 = 1, so both values start after 10 characters. The
        // unsigned difference may wrap in between, but the sum is at least 1.
        head.append(width - head.size() + 2, ' ');
        out.add(head);
        // A line with a value pointer is written from that value in parts; its `text` is used only
        // when there is none.
        if (lines[i].value != nullptr)
            for_each_value_text_part(*lines[i].value, [&out](std::string_view part) { out.add_sanitized(part); });
        else
            out.add_sanitized(lines[i].text);
        out.add("\n");
    }
}

}  // namespace va_deveziru::render
