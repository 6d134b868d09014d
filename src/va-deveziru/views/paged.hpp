#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/held_page.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::render {

// Which replies a list is read from: every page of a paged list, printed as
// the list they make together (see `api::for_each_page_body`), or the one
// reply that holds the whole list, printed as it came.
enum class Pages : std::uint8_t { all, one };

// A list printed page by page. Each page's reply body is read item by item,
// each item turned into a table row, or into its indented JSON text, and
// then dropped, so a list of 100,000 items is never one tree, nor is a page.
// What is printed is what the view of the list the pages make together,
// or of the one reply, prints.
class RecordLists;

class PagedList : private api::ItemSink {
public:
    // Adds the row of one item to the table, `found[i]` being the item's
    // member named `members[i]` (nullptr when it has none).
    using AddRow = void (*)(output::TableBuilder& table, std::span<const nlohmann::json* const> found);

    // Adds the row of one item whose cells each show one of `members`,
    // `cells[i]` being what `output::append_found_cell` writes for the
    // member named `members[i]`, printable ASCII where bit i of `plain` is
    // set.
    using AddCells = void (*)(output::TableBuilder& table, std::span<const std::string_view> cells, std::uint64_t plain);

    // Adds the rows of one item, which holds of its members only those
    // named in `members` (each as `reads` says).
    using AddItem = std::function<void(output::TableBuilder& table, const nlohmann::json& item)>;
    // What the rows of an `AddItem` read of an item: anything, or only its
    // members, never what an item that is a list holds: such an item then
    // comes as an empty list (see `api::ItemSink::reads_members_only`).
    enum class ItemReads : std::uint8_t { any, members };

    // How much of the members `add_row` reads: bit i of `cells` set when
    // it shows `members[i]` as its cell alone (see
    // `api::ItemSink::cell_members`), of `parts` when it reads of it no more
    // than a scalar, or of an object the members named in `within`, each a
    // scalar (see `api::ItemSink::part_members`). Rows of `AddItemLists`
    // alone: bit i of `bounded` set when they read `members[i]` whole where
    // its text is short, and else through the item's lists (see
    // `api::ItemSink::bounded_members`).
    struct Reads {
        std::uint64_t cells = 0;
        std::uint64_t parts = 0;
        std::span<const std::string_view> within;
        std::uint64_t bounded = 0;
    };

    // Items left out of the list, in both modes: those whose `member` is
    // the text `text` (none when `member` is empty).
    struct Skip {
        std::string_view member;
        std::string_view text;
    };

    // `members` names every item member that `add_row` reads; the others
    // are never built, nor what `reads` says it does not read of them.
    // With `add_cells`, which adds the same rows as `add_row`, most items
    // are never built at all.
    PagedList(const output::Streams& s, std::vector<std::string> headers, std::span<const std::string_view> members,
              AddRow add_row, AddCells add_cells, Reads reads);
    // The list whose rows `add_item` adds.
    PagedList(const output::Streams& s, std::vector<std::string> headers, std::span<const std::string_view> members,
              AddItem add_item, Reads reads, ItemReads item_reads = ItemReads::any);
    // Appends to `out` the JSON text (`output::json_text`) of the item's
    // member named `text_members[i]` ("null" when it has none).
    using AppendText = std::function<void(std::size_t i, std::string& out)>;
    // Adds the rows of one item, built of the members named as `reads`
    // says, the texts of the others appended by `text` (into a cell
    // written in place, `output::TableBuilder::add_cell_with`, a huge one
    // is never copied).
    using AddItemTexts =
        std::function<void(output::TableBuilder& table, const nlohmann::json& item, const AppendText& text)>;
    // The list whose rows `add_item` adds, some members shown as their
    // JSON text: of those no more than a scalar is built; a list or object
    // among them has its text written from the reply's, its page's rows
    // made again once the page is read (`page_needs_texts`,
    // `add_page_texts`). Read by `add` and `add_elements`.
    PagedList(const output::Streams& s, std::vector<std::string> headers, std::span<const std::string_view> members,
              Reads reads, std::span<const std::string_view> text_members, AddItemTexts add_item,
              ItemReads item_reads = ItemReads::any);
    // As `AddItemTexts`, handed too the lists of the item (paths from the
    // item down). A page is read once, each item with its `bounded` members
    // whole and its lists those of the item built; a page with a list or
    // object among the members shown as JSON texts, or one too long among
    // the `bounded` ones, has its rows made again from its text, those
    // members then read as a scalar is (so a list or object comes empty)
    // and through the lists, read from the page's text, never built.
    using AddItemLists = std::function<void(output::TableBuilder& table, const nlohmann::json& item,
                                            const AppendText& text, const RecordLists& lists)>;
    // The list whose rows `add_item` adds, as the one above.
    PagedList(const output::Streams& s, std::vector<std::string> headers, std::span<const std::string_view> members,
              Reads reads, std::span<const std::string_view> text_members, AddItemLists add_item,
              ItemReads item_reads = ItemReads::any);
    // The list whose rows are those of `output::items_table` over `columns`:
    // a column's key names an item member, or is a pointer whose tokens name
    // members ("/runners/total"). Only the members the columns point into
    // are built; a list or object a cell shows, as that cell's text.
    PagedList(const output::Streams& s, std::span<const output::Column> columns, Skip skip = {});

    // Takes the reply body of one page; gives the page's "next_cursor" when
    // that is a text.
    std::optional<std::string> add(std::string_view body);
    // Takes the reply body of a record whose member `member` holds the
    // list (see `api::ListPageReader::read_member_items`).
    void add_items_of(std::string_view body, std::string_view member);
    // Takes the elements of the list at `path` in `lists`, as the items of
    // a page are taken once read, each built of what the rows read.
    void add_elements(const RecordLists& lists, std::span<const std::string_view> path);
    // Whether the page `add` took last has an item whose member shown as
    // its JSON text is a list or object, not built: its rows are made
    // again by `add_page_texts` from the page.
    bool page_needs_texts() const { return page_needs_texts_; }
    // Makes the rows of the page `add` took last again from `page`, its
    // lists read from its text, the JSON texts written from their text.
    void add_page_texts(const RecordLists& page);
    // Whether the table has rows.
    bool has_rows() const { return table_.row_count() != 0; }
    // Writes the table, every line after `indent`, or in JSON mode the last
    // page with "items" holding every item and "next_cursor" null
    // (`Pages::all`), or the one reply as it came (`Pages::one`). The only
    // error is that of the write.
    void finish(Pages pages = Pages::all, std::string_view indent = {});

private:
    void item(nlohmann::json& item) override;
    void item_found(nlohmann::json& item, std::span<const nlohmann::json* const> found) override;
    // JSON mode holds the items as their events.
    output::HeldItems* held_items() override { return streams_.json ? &items_ : nullptr; }
    output::HeldPage* held_rest() override { return streams_.json ? &last_ : nullptr; }
    bool takes_cells() const override { return add_cells_ != nullptr || takes_cells_; }
    std::uint64_t cell_members() const override { return reads_.cells; }
    std::uint64_t part_members() const override { return reads_.parts; }
    std::uint64_t bounded_members() const override { return reads_.bounded; }
    void member_unbuilt(std::size_t) override { page_needs_texts_ = true; }
    // How the items are read where their rows are made from the text: the
    // `bounded` members as parts.
    Reads text_reads() const;
    // The table's rows read the items' members alone: rows of `add_row` or
    // `add_cells`, of columns that each name a member or point into one, or
    // of `add_item` where its `ItemReads` says so.
    bool reads_members_only() const override {
        return !streams_.json &&
               (add_item_ == nullptr && add_item_texts_ == nullptr ? columns_.empty() || !column_reads_.empty()
                                                                   : item_reads_ == ItemReads::members);
    }
    std::span<const std::string_view> member_parts() const override { return reads_.within; }
    void item_cells(std::span<const std::string_view> cells, std::uint64_t plain) override;
    void drop_page_items() override;
    // Whether the item, of which `found` holds the members read, is one
    // `skip_` leaves out.
    bool skipped(std::span<const nlohmann::json* const> found, const nlohmann::json& item) const;
    // The row `output::items_table` shows for an item over `columns_`,
    // from the members found, or from the item itself when the columns
    // read it whole.
    void add_column_row(std::span<const nlohmann::json* const> found, const nlohmann::json* item);

    // Where a column's cell is: the item member `members_[member]`, or
    // what the pointer `rest` finds within it when not empty.
    struct ColumnRead {
        std::size_t member;
        std::string_view rest;
    };

    output::Streams streams_;
    // Reads the pages, keeping its room for them from one to the next.
    api::ListPageReader reader_;
    std::span<const std::string_view> members_;
    AddRow add_row_ = nullptr;
    AddCells add_cells_ = nullptr;
    AddItem add_item_;
    Reads reads_;
    // A list of columns: them, where their cells are, the members they
    // read (`members_` views them) and the parts of those read in part.
    std::span<const output::Column> columns_;
    std::vector<ColumnRead> column_reads_;
    std::vector<std::string_view> member_names_;
    std::vector<std::string_view> part_names_;
    // The members shown as their JSON text, where they are in `members_`
    // (after the others), and the rows made of them.
    std::span<const std::string_view> text_members_;
    std::size_t texts_at_ = 0;
    AddItemLists add_item_texts_;
    bool page_needs_texts_ = false;
    // Adds the row of `item`, its texts written from `found` or `within`.
    void add_text_row(const nlohmann::json& item, std::span<const nlohmann::json* const> found);
    void add_text_row(const nlohmann::json& item, const RecordLists& within);
    bool takes_cells_ = false;
    ItemReads item_reads_ = ItemReads::any;
    Skip skip_;
    // Where `skip_.member` is in `members_`.
    std::size_t skip_at_ = 0;
    // Reads a page of `members` into `sink`.
    using Read = std::function<void(std::span<const std::string_view> members, api::ItemSink& sink)>;
    // JSON mode with `skip_`: reads the page by `read` twice, first for
    // which items `skip_` leaves out, then each item held as its events,
    // those dropped as they end; no item is built.
    void hold_skipping(const Read& read);
    // Which items of the page being read `skip_` leaves out, and how many
    // of them have ended.
    std::vector<bool> page_skips_;
    std::size_t items_ended_ = 0;
    output::TableBuilder table_;
    // Where the current page began, to drop what it gave.
    std::size_t page_rows_ = 0;
    output::HeldItems::Mark page_items_;
    // JSON mode: the items as they appear inside the combined object, and
    // the last page's other members.
    output::HeldItems items_;
    output::HeldPage last_;
};

// What a view of a record reads of it: `members` (every one, when none is
// named), as `reads` says, as a list's rows read their items' members; with
// none named and `every_cell`, each as its cell alone.
struct RecordReads {
    std::span<const std::string_view> members;
    PagedList::Reads reads;
    bool every_cell = false;
    // The view reads an element only through its members, never what an
    // element that is a list holds: such an element comes as an empty list
    // (see `api::ItemSink::reads_members_only`).
    bool members_only = false;
};

// The member named "" alone, which no record of the API has, a scalar at
// most: an element or record is read through, checked, and nothing of it
// built (one that is a list comes empty). An element read so is at most a
// text, number, boolean or null.
inline constexpr std::array<std::string_view, 1> no_member_names{""};
inline constexpr RecordReads no_members{no_member_names, {.cells = 0, .parts = 1, .within = {}}, false, true};

// The list a record view ends with, read before its table is made, for
// what the table's columns need of it.
class RecordList {
public:
    virtual ~RecordList() = default;
    // Hands each element of the list to `sink` as an item of a page, built
    // of `members`.
    virtual void read(std::span<const std::string_view> members, api::ItemSink& sink) const = 0;
};

// A record view that ends with a list the record holds: `head`'s text of
// the record, built as `reads` says, then a blank line and the table that
// `table` makes of the list in the member `list`, an element an item.
// Without `shown_empty` the table, and its blank line, show only when it
// has rows. `reads` reads of the member `list` no more than a scalar: the
// list is read element by element from the reply
// (`PagedList::add_items_of`), never built.
struct RecordWithList {
    RecordReads reads;
    std::string (*head)(const nlohmann::json& record);
    std::string_view list;
    PagedList (*table)(const output::Streams& s, const RecordList& list);
    bool shown_empty = true;
    // In place of `head`, where given: writes that text to `out` a line at
    // a time, so that a huge member shown is not copied into one text.
    void (*write_head)(output::TextOut& out, const nlohmann::json& record) = nullptr;
};

// The members of an object in key order, each name once with its last
// value: `size` of them, `key(i)` and `value(i)` the i-th, each value built
// alone when asked for.
class ObjectMembers {
public:
    virtual ~ObjectMembers() = default;
    virtual std::size_t size() const = 0;
    virtual std::string key(std::size_t i) const = 0;
    virtual nlohmann::json value(std::size_t i) const = 0;
    // Hands `read` the i-th value as a record whose lists and members are
    // read as those of the object's record are (the value's own path is
    // the empty one): where the reply is read, from the value's text, so a
    // view that reads a few members of a value never builds it whole.
    virtual void value_lists(std::size_t i, const std::function<void(const RecordLists& value)>& read) const = 0;
    // Where the member `name` is among them, looked up in their key order;
    // `npos` when there is none.
    virtual std::size_t find(std::string_view name) const = 0;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// The lists a record holds, at its top or deeper in it, read element by
// element.
class RecordLists {
public:
    using Each = std::function<void(const nlohmann::json& element)>;
    // An element, and the lists and objects it holds, read as these are.
    using EachWithLists = std::function<void(const nlohmann::json& element, const RecordLists& lists)>;

    virtual ~RecordLists() = default;
    // Hands `each` every element of the list at `path`, the names of the
    // members from the record down to it (each at its last naming), built
    // of what `reads` says an item is built of; nothing when no list is
    // there.
    virtual void each(std::span<const std::string_view> path, const RecordReads& reads, const Each& each) const = 0;
    // The object at `path`, the names of the members from the record down
    // to it (each at its last naming), built of what `reads` says; null
    // when no object is there. A view reads so the members of an object
    // that hold lists: the lists through `each`, the rest through this.
    virtual nlohmann::json object(std::span<const std::string_view> path, const RecordReads& reads) const = 0;
    // Hands on, part after part, the value at `path` as `output::json_text`
    // writes it ("null" when none is there), never built whole where the
    // reply is read (a part may end inside a character).
    virtual void compact_text(std::span<const std::string_view> path,
                              const std::function<void(std::string_view)>& put) const = 0;
    // The members of the object at `path`, none when no object is there:
    // where the reply is read, of the members no more is held than where
    // their names and values lie in it.
    virtual std::unique_ptr<ObjectMembers> members(std::span<const std::string_view> path) const = 0;
    // As `each`, handing with each element the lists of that element (paths
    // from the element down), so that a list or object inside an element
    // is read as those of the record are, never built with the element.
    virtual void each_with_lists(std::span<const std::string_view> path, const RecordReads& reads,
                                 const EachWithLists& each) const = 0;
    // Hands `read` the JSON text of the value at `path`, unless none is
    // there or it is null: where the reply is read, its text in the reply,
    // never built; where the record was built whole, the value written once.
    virtual void value_text(std::span<const std::string_view> path,
                            const std::function<void(std::string_view text)>& read) const = 0;
};

// The lists of a record built whole, their elements whole.
class ValueLists final : public RecordLists {
public:
    explicit ValueLists(const nlohmann::json& record) : record_(record) {}
    void each(std::span<const std::string_view> path, const RecordReads& reads, const Each& each) const override;
    // The object whole.
    nlohmann::json object(std::span<const std::string_view> path, const RecordReads& reads) const override;
    void compact_text(std::span<const std::string_view> path,
                      const std::function<void(std::string_view)>& put) const override;
    std::unique_ptr<ObjectMembers> members(std::span<const std::string_view> path) const override;
    void each_with_lists(std::span<const std::string_view> path, const RecordReads& reads,
                         const EachWithLists& each) const override;
    void value_text(std::span<const std::string_view> path,
                    const std::function<void(std::string_view text)>& read) const override;

private:
    const nlohmann::json& record_;
};

// Where the members of an object's text lie in it, found by the page
// scanner, each value read through without a word: where the name (a name
// with escapes in `names`, its place there marked by the top bit) and the
// value of each begin, in key order, each name once at its last naming:
// 8 bytes a member, and the names with escapes. A name's end is its
// closing quote (one in the text holds no escape) or told by the size
// before it in `names`, a value's end is read from its text when asked
// for. The places alone: the reply's `ObjectMembers` hold them, and read a
// value's lists from its text.
class MemberPlaces final {
public:
    // False where the scanner refuses the text, or it is too long to be
    // placed so. With `room_for_all`, room for as many members as the text
    // could hold is taken at once, else as they come.
    bool find(api::ListPageReader& reader, std::string_view object, bool room_for_all = true);

    std::size_t size() const { return places_.size(); }
    std::string key(std::size_t i) const { return std::string(name(places_[i])); }
    nlohmann::json value(std::size_t i) const;
    // The i-th name and the text of its value (read to its end: as long as
    // the value is).
    std::string_view name_at(std::size_t i) const { return name(places_[i]); }
    std::string_view value_text(std::size_t i) const;
    // Where the member `name` is among them; `ObjectMembers::npos` when
    // there is none.
    std::size_t find(std::string_view name) const;

private:
    // Texts of replies are far shorter: a name's place in `names_` is
    // marked so.
    static constexpr std::uint32_t in_names = std::uint32_t{1} << 31;

    struct Place {
        std::uint32_t name_at;
        std::uint32_t value_at;
    };

    std::string_view name(const Place& place) const;
    // How the two names compare in byte order: below, at or above 0.
    int compare_names(const Place& a, const Place& b) const;

    // Places the member `name` whose value's text is `value`; false where
    // the names with escapes grow too long to be placed so.
    bool place(std::string_view name, std::string_view value);

    std::string_view object_;
    // Each name with escapes, read out of them, after its size (4 bytes).
    std::string names_;
    std::vector<Place> places_;
};

// Hands `each` the text of every element of `list`, the text of a JSON
// array that the page scanner has read through (so valid JSON), in order.
void each_element_text(std::string_view list, const std::function<void(std::string_view)>& each);

// Whether the value at `path` holds an object more than `objects` deep or
// a list more than `lists_deep` deep, itself one deep (a list of lists: 2),
// read from its text with its texts skipped. A view whose elements are
// small where they nest no deeper builds them whole then, and reads them
// from their text only otherwise.
bool nests_deeper(const RecordLists& lists, std::span<const std::string_view> path, int objects, int lists_deep);

// Writes, after what `out` holds, the table that `table` makes of the list
// at `path` in `lists`, every line after `indent`.
void write_table(output::TextOut& out, PagedList table, const RecordLists& lists,
                 std::span<const std::string_view> path, std::string_view indent = {});

// A record view that shows lists the record holds, deeper in it too, line
// by line: `show` writes its text from the record, built as `reads` says,
// and those lists, read element by element (`reads` reads of the members
// holding them no more than a scalar, or nothing, so that no such list is
// ever built whole).
struct RecordWithLists {
    RecordReads reads;
    void (*show)(output::TextOut& out, const nlohmann::json& record, const RecordLists& lists);
};

// Hands `text` on in parts of about a mebibyte, each ending after a
// printable ASCII character: no character, nor a line break of two, is cut,
// so the parts made safe one by one read as the text made safe whole.
void for_each_safe_part(std::string_view text, const std::function<void(std::string_view part)>& part);
// Hands on `output::value_text` of `value`, a text's in parts as
// `for_each_safe_part` cuts it, not yet made safe: each part goes through
// `output::sanitize` (which leaves `value_text` as it is).
void for_each_value_text_part(const nlohmann::json& value, const std::function<void(std::string_view part)>& part);
// Adds `text` to `out` as `output::sanitize` (with `one_line`,
// `output::one_line`) makes it, a part at a time: a huge text is never
// copied whole.
void add_sanitized_parts(output::TextOut& out, std::string_view text, bool one_line = false);
// Adds the value at `path` in `lists` as `output::json_text` writes it,
// part after part: a compact JSON text escapes every control character and
// is valid UTF-8, as safe for a terminal, and for one line, as it is.
void add_compact(output::TextOut& out, const RecordLists& lists, std::span<const std::string_view> path);
// The size of that text.
std::size_t compact_size(const RecordLists& lists, std::span<const std::string_view> path);
// Appends that text to `out`, measured first: a huge one is written into
// room made for it once, never grown by copying.
void append_compact(std::string& out, const RecordLists& lists, std::span<const std::string_view> path);
// Appends to `out` what `output::append_value_text` appends for the value
// whose JSON text (as nlohmann-json reads it) is `text`, read from the text
// token by token: of the value no more than one scalar at a time is built.
void append_cell_of_text(std::string& out, std::string_view text);

// Hands `read` the JSON text of the i-th value of `members` (its text in the
// reply where the reply is read), unless it is null.
void member_value_text(const ObjectMembers& members, std::size_t i,
                       const std::function<void(std::string_view text)>& read);
// Appends to `out` the cell of the i-th value of `members`, written from its
// text (`append_cell_of_text`).
void append_member_cell(std::string& out, const ObjectMembers& members, std::size_t i);

// The first byte of a JSON text past white space, which tells its type:
// '"', '{', '[', a digit or '-', 't', 'f' or 'n'.
inline char first_byte(std::string_view text) {
    const std::size_t at = text.find_first_not_of(" \t\r\n");
    return at == text.npos ? '\0' : text[at];
}

// A line of a block as `output::kv_block` aligns it: its label, and the
// cell of `value` (`output::value_text`), or `text` where no value is given.
struct KvLine {
    KvLine(std::string_view label, const nlohmann::json* value) : label(label), value(value) {}
    KvLine(std::string_view label, std::string text) : label(label), text(std::move(text)) {}

    std::string_view label;
    const nlohmann::json* value = nullptr;
    std::string text;
};
// Adds to `out` the text `output::kv_block` makes of `lines`, a line at a
// time, a huge text shown in parts: never copied into one block.
void add_kv_lines(output::TextOut& out, std::span<const KvLine> lines);

}  // namespace va_deveziru::render
