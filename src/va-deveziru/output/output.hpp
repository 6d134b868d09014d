#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/parted_text.hpp"
#include "va-deveziru/output/writer.hpp"

// Everything a command prints goes through here: the writers of standard output
// and standard error, indented JSON for `--output json`, the one-line results
// of mutating commands, cell texts, aligned tables and key/value blocks, and the
// exit status of a failed command.
namespace va_deveziru::output {

using ExitStatus = std::uint8_t;

// The part of a command's environment that printing uses: the output writer
// (standard output), the error writer (standard error) and whether JSON output
// was asked for. The command environment hands one of these to every printer.
struct Streams {
    io::Writer& out;
    io::Writer& err;
    bool json = false;
};

// ---- Writing -------------------------------------------------------------

// Writes `text` unchanged to the output writer; a write failure is thrown
// (cv_core::Error with the system's wording) and ends the command.
void write_out(const Streams& s, std::string_view text);
// Writes `text`, then "\n". When the text fails the newline is not tried.
void writeln_out(const Streams& s, std::string_view text);
// Writes `text`, then "\n", to the error writer. Failures are dropped: a broken
// standard error never changes how a command ends.
void err_line(const Streams& s, std::string_view text) noexcept;
// Writes the value as indented JSON and "\n" with one write.
void print_json(const Streams& s, const nlohmann::json& value);

// A text written to the output writer as it is made, in parts of about a
// mebibyte: a view of a million lines is never one text. What was added
// last is written by `finish`; a text dropped unfinished writes no more.
class TextOut {
public:
    explicit TextOut(const Streams& s) : s_(s) {}

    // A text of a part's size or more is written as it is, not copied.
    void add(std::string_view text);
    // Adds `text` as `sanitize` makes it (texts of valid UTF-8 made safe
    // one by one read as made safe joined).
    void add_sanitized(std::string_view text);
    // Writes what was added so far: before another writer writes on.
    void finish() { write_part(); }
    // Where the text goes: a table written between two parts goes there.
    const Streams& streams() const { return s_; }

private:
    static constexpr std::size_t part_size = std::size_t{1} << 20;
    void write_part();

    Streams s_;
    std::string text_;
};

// Lines added to a text after a header, which is written with the first of
// them: none, no header.
class Section {
public:
    Section(TextOut& out, std::string_view header) : out_(out), header_(header) {}

    void add(std::string_view line) {
        if (!header_.empty()) out_.add(header_);
        header_ = {};
        out_.add(line);
    }

private:
    TextOut& out_;
    std::string_view header_;
};

// A view of a reply: in JSON mode the reply unchanged, else the text that
// `make` builds (only then).
template <class Make>
void print_view(const Streams& s, const nlohmann::json& reply, Make&& make) {
    if (s.json) {
        print_json(s, reply);
        return;
    }
    write_out(s, std::forward<Make>(make)());
}

// Result of a mutating command: in JSON mode the reply ({"ok": true} for a
// null reply), else the text, sanitized, as a line. Returns 0 or throws the
// write error. The three printers here sanitize their text; an outside value
// inside a one-line result goes in through `one_line`.
ExitStatus print_ok(const Streams& s, const nlohmann::json& reply, std::string_view text);
// In JSON mode {"message": text, "ok": true}, else the sanitized text as a line.
ExitStatus print_message(const Streams& s, std::string_view text);
// In JSON mode the value, else the sanitized text as a line.
ExitStatus print_json_or_text(const Streams& s, const nlohmann::json& value, std::string_view text);

// `text` without one trailing "\r\n" or "\n".
std::string trim_newline(std::string_view text);


// ---- JSON text ------------------------------------------------------------

// Indented JSON (two spaces a level, keys in byte order), without a final
// newline. Strings that are not valid UTF-8 are written with U+FFFD in place
// of the bad bytes; numbers as `json_text` writes them.
std::string pretty_json(const nlohmann::json& value);
// Appends `value` as `pretty_json` writes it when it sits `depth` levels deep
// in a document, so a long list can be written element by element.
void append_pretty(std::string& out, const nlohmann::json& value, std::size_t depth);
// Compact JSON: no blanks or line breaks. Integers in decimal; other numbers
// in the shortest text that reads back to the same value ("1.5", "2.0",
// "1e16", "1.5e-7"); a number that is not finite as null.
std::string json_text(const nlohmann::json& value);

// ---- Cells ---------------------------------------------------------------

// The one rule for text from outside (replies, archive entries, files, values
// echoed from the command line) on its way to a terminal in text mode.
//
// `text` made safe for a terminal: a tab becomes a blank; C0 controls other
// than line feed, DEL, C1 controls and invalid UTF-8 become U+FFFD. The
// character count stays the same, so widths measured before or after agree.
// For texts whose line breaks are theirs to keep: a detail view's value, a
// sample, a report.
std::string sanitize(std::string_view text);
// `sanitize`, and a line feed becomes a blank too: for outside text inside
// one line (a table cell, a result line, an error message), which then
// cannot start a line of its own.
std::string one_line(std::string_view text);

// The member `name` of an object, or a null value when `value` is no object
// or has no such member. Handy where a missing key reads as null.
const nlohmann::json& member(const nlohmann::json& value, std::string_view name);
// A JSON integer that fits a signed 64-bit integer, whichever way the reader
// stored it; nothing for anything else (fractions, texts, larger numbers).
std::optional<std::int64_t> int64_of(const nlohmann::json& value);
// What a column key finds: a key starting with "/" is a JSON Pointer into
// `value`, any other key a member name. Nothing found gives nullptr.
const nlohmann::json* lookup(const nlohmann::json& value, std::string_view key);
// What each of `keys` finds in `value`, in `found`, one after the other.
void lookup_each(const nlohmann::json& value, std::span<const std::string_view> keys,
                 std::vector<const nlohmann::json*>& found);

// Cell text of a value: "-" for null and for an empty text, list or object;
// yes/no; numbers as JSON; texts as they are; lists joined by ","; objects as
// their `display_name` text, else "key=value" joined by ",". Texts are
// sanitized for the terminal.
std::string value_text(const nlohmann::json& value);
// Cell text of what `key` finds in `value` ("-" when nothing).
std::string cell(const nlohmann::json& value, std::string_view key);
// `cell`, with an RFC 3339 time cut to whole seconds and "Z".
std::string time_cell(const nlohmann::json& value, std::string_view key);
// The three above, appended to `out`: a long listing makes no string a cell.
void append_value_text(std::string& out, const nlohmann::json& value);
void append_cell(std::string& out, const nlohmann::json& value, std::string_view key);
void append_time_cell(std::string& out, const nlohmann::json& value, std::string_view key);
// `append_cell` and `append_time_cell` of what the key found (nullptr:
// nothing).
void append_found_cell(std::string& out, const nlohmann::json* found);
void append_found_time_cell(std::string& out, const nlohmann::json* found);
// Cuts the RFC 3339 time that `out` holds from `from` on to whole seconds
// and "Z", as `append_time_cell` shows it; any other text stays as it is.
void cut_time_cell(std::string& out, std::size_t from);

// A cell written as `append_value_text` writes it, piece by piece as a
// reader meets the value, without building it first. An object's members
// are shown in the order a parser keeps them (keys sorted, the last of a
// key named twice): members that come in another order, or a key again, are
// put in it when the object ends. An object whose (last) `display_name` is
// a text shows that text alone, which is also only known at its end.
class CellWriter {
public:
    // Members are put in order in the cell itself, a piece of the ordered
    // text of at most an eighth of the object's, and at least
    // `piece_at_least` bytes (or one member), held aside at a time: an
    // object of millions of members is not copied whole to be reordered.
    explicit CellWriter(std::size_t piece_at_least = std::size_t{1} << 20) : piece_at_least_(piece_at_least) {}

    // Starts the next cell, appended to `out`.
    void start(std::string& out);
    void null();
    void boolean(bool value);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(double value);
    // `plain`: printable ASCII, its own terminal-safe text.
    void text(std::string_view value, bool plain);
    void start_container(bool object);
    // The innermost array or object ends.
    void end_container();
    // `plain`: printable ASCII (a plain key is not copied to be compared
    // with the others: it is read back from the cell). False, refused, only
    // for a cell of 4 GiB or a key of 2 GiB.
    bool key(std::string_view name, bool plain);
    // Whether the cell is printable ASCII: every text and key in it was.
    bool plain() const { return plain_; }

private:
    // What goes before an element of an array; ends a `display_name`'s
    // wait for its value.
    void element();
    // The members of the innermost object put in key order, the last of a
    // key named twice kept.
    void sort_members();
    void give_back_room();

    struct Open {
        bool object;
        bool empty = true;
        // Whether a key came that does not sort after the one before.
        bool unsorted = false;
        // Whether its last `display_name` is a text: the object then
        // shows that text, at `name_from` in the cell, alone.
        bool named = false;
        // Where its members start in `members_`, their copied keys in
        // `copied_` and `keys_`, and its own text in the cell.
        std::size_t members_at = 0;
        std::size_t copied_at = 0;
        std::size_t keys_at = 0;
        std::size_t from = 0;
        std::size_t name_from = 0;
        std::size_t name_size = 0;
    };
    // A member of an open object: where its text starts in the cell, at
    // the comma before it but for the first, running to where the next
    // starts, and its key: a plain key as the cell shows it there, `key`
    // its size; any other, `key` with `copied_bit` set, at
    // `copied_[key - copied_bit]`.
    // Eight bytes, so an object of millions of small members holds less
    // than its text: a cell is never 4 GiB long (see `key`).
    struct Member {
        std::uint32_t from;
        std::uint32_t key;
    };
    // A key copied from the events: its place and size in `keys_`.
    struct Copied {
        std::uint32_t at;
        std::uint32_t size;
    };
    static constexpr std::uint32_t copied_bit = std::uint32_t{1} << 31;
    // `key` of a member already put in its place, or not shown.
    static constexpr std::uint32_t placed = UINT32_MAX;
    // `first`: whether it is the first member of its object.
    [[gnu::always_inline]] std::string_view key_of(const Member& member, bool first) const {
        if ((member.key & copied_bit) == 0)
            return std::string_view(*out_).substr(member.from + (first ? 0 : 1), member.key);
        const Copied& copied = copied_[member.key - copied_bit];
        return std::string_view(keys_).substr(copied.at, copied.size);
    }
    std::size_t piece_at_least_;
    std::string* out_ = nullptr;
    std::vector<Open> open_;
    std::vector<Member> members_;
    std::vector<Copied> copied_;
    std::string keys_;
    // An object's members in the order they are shown: their places in
    // `members_` from the object's first.
    std::vector<std::uint32_t> order_;
    // The piece of the ordered text being put in place.
    std::string piece_;
    bool plain_ = true;
    // The key just written was a `display_name`: its value is waited for.
    bool naming_ = false;
};

// ---- Tables and blocks ---------------------------------------------------

// One column of a list view: its upper-case header and where its value is
// found (see `lookup`). A key ending in "_at" marks a time column.
struct Column {
    std::string_view header;
    std::string_view key;
};

using Row = std::vector<std::string>;
using Pair = std::pair<std::string, std::string>;

bool is_time_key(std::string_view key);
// One row for one list item, a cell per column.
Row row_cells(const nlohmann::json& item, std::span<const Column> columns);
// One row per element of `items` (no rows when it is not an array).
std::vector<Row> item_rows(const nlohmann::json& items, std::span<const Column> columns);
// The table of a list: the header line, then a line per element of `items`.
std::string items_table(const nlohmann::json& items, std::span<const Column> columns);

// Aligned table: columns as wide as their widest header or cell in characters,
// separated by at least two spaces, no trailing blanks, every line ending
// "\n". Cells beyond the headers widen nothing and are separated by two spaces.
// Cells are made terminal-safe as `one_line` does: one row is one line.
std::string table(const std::vector<std::string>& headers, const std::vector<Row>& rows);
// `table` over cells that view texts held elsewhere, `headers.size()` a
// row, one row after the other: a long listing then copies no cell.
std::string table_cells(const std::vector<std::string>& headers, std::span<const std::string_view> cells);
// A table taken a cell at a time, a row being a cell per header, and laid
// out at the end as `table` lays out the same rows. The cells are kept as
// one text, so a listing of a hundred thousand rows costs about its own size
// rather than a string and a list per cell and row; a cell that repeats one
// seen in its column (a kind, an owner, a set of labels) is kept once and
// referred to after that, and in a column that seldom repeats (names) a cell
// keeps only what it does not share with the cell before at either end. A
// row whose cells each repeat the row before's takes a byte. What the table
// holds is in proportion to the cells it was given, never a multiple of its
// widest cell: a column remembers only the ends of its cell before, and no
// room made for a huge cell is kept for the next.
class TableBuilder {
public:
    explicit TableBuilder(std::vector<std::string> headers);

    void add_cell(std::string_view text);
    // A cell written in place: `fill` appends its text, already shown
    // terminal-safe (as the cell functions above give it), to the string it
    // is handed; its tabs and line feeds become blanks.
    template <class Fill>
    void add_cell_with(Fill&& fill) {
        cell_.clear();
        std::forward<Fill>(fill)(cell_);
        push_filled(cell_);
        release_if_large(cell_);
    }
    // A cell of printable ASCII, its own terminal-safe text.
    void add_plain_cell(std::string_view text) { push_cell(text, text.size()); }
    // Complete rows so far.
    std::size_t row_count() const;
    // Drops every row after the first `rows`, and a row left incomplete.
    void keep_rows(std::size_t rows);

    std::string text() const;
    // Writes the text to the output writer a part at a time, so it is never
    // held whole; with `indent` in front of every line.
    void write(const Streams& s, std::string_view indent = {}) const;

private:
    // Room for one cell's text, its room kept from cell to cell unless it
    // grew past a large cell's size.
    static void release_if_large(std::string& room);
    void push_cell(std::string_view sanitized);
    // `width`: its count of characters.
    void push_cell(std::string_view sanitized, std::size_t width);
    void push_filled(std::string& cell);
    struct ColumnState;
    // Adds the cell's record to the row's; true when it repeats the cell
    // above it.
    bool keep_cell(ColumnState& state, std::string_view sanitized, std::size_t width);
    // Room for `size` more bytes of the row's records, where they go.
    char* row_room(std::size_t size) {
        if (row_size_ + size > row_.size()) grow_row(size);
        return row_.data() + row_size_;
    }
    void grow_row(std::size_t size);
    // Moves the row's records so far into `records_`, where the texts the
    // columns saw in them now lie.
    void land_row();
    // The row complete: its records, or a byte when it repeats the row above.
    void end_row();
    // The width of each column over the first `rows` rows, header included.
    std::vector<std::size_t> measure(std::size_t rows) const;
    // Hands `emit` the text a run of whole lines at a time, or a line at a
    // time with `each_line`.
    template <class Emit>
    void lay_out(Emit&& emit, bool each_line) const;
    // Reads the records back, one cell after the other.
    class Reader;
    static void clear_seen(ColumnState& state, unsigned bits);
    // Makes room in the column's table of texts seen.
    static void grow_seen(ColumnState& state);

    // The ends of a cell: as many bytes of its start and of its end as a
    // coded record takes from the cell before, and its size.
    class CellEnds {
    public:
        void keep(std::string_view text);
        std::size_t size() const { return size_; }
        const char* front() const { return front_; }
        // One past its last byte: a cell that fits is kept once, whole.
        const char* back_end() const { return size_ <= most ? front_ + size_ : back_ + most; }

    private:
        static constexpr std::size_t most = 255;
        std::size_t size_ = 0;
        char front_[most];
        char back_[most];
    };

    // A copy of one cell's text, its room kept from cell to cell.
    class CellCopy {
    public:
        std::string_view text() const { return {bytes_.data(), size_}; }
        // The copy made `size` bytes long, its bytes kept as far as they go,
        // to be written from the start.
        char* room(std::size_t size) {
            if (size > bytes_.size()) bytes_.resize(std::max(size, 2 * bytes_.size()));
            size_ = size;
            return bytes_.data();
        }

    private:
        std::vector<char> bytes_;
        std::size_t size_ = 0;
    };

    std::vector<std::string> headers_;
    // The cells one after the other, each a record: a header (a varint)
    // and, for a cell kept here, its text, sanitized as it came, or the
    // bytes it does not share with the cell before it in its column; the
    // header says which, and the text's length or the shared text referred
    // to. A record lies whole in one part.
    PartedText records_;
    std::size_t cells_ = 0;
    // The column of the next cell.
    std::size_t column_ = 0;
    // A text kept once in `records_`, with its count of characters.
    struct Shared {
        std::string_view text;
        std::size_t width;
    };
    // A text kept whole in `records_` (or in the row being added, while
    // it is its column's `pending`), with its hash; `shared` is its place
    // in its column's `shared` and one once a cell referred to it, else 0.
    struct Seen {
        std::string_view text;
        std::uint64_t hash;
        std::size_t shared;
    };
    struct ColumnState {
        // The texts its cells refer to, by their place here: a column's own
        // list keeps the places small, and so the records that name them.
        std::vector<Shared> shared;
        // The texts kept whole lately, open-addressed by their hash's top
        // bits (`seen_shift` drops the others): a cell finds its earlier
        // copy here.
        std::vector<Seen> seen;
        std::size_t seen_count = 0;
        unsigned seen_shift = 0;
        // How often its cells repeated; a column that seldom does (names,
        // addresses) is no longer looked up, and its cells are kept as what
        // they do not share with the cell before.
        std::size_t cells = 0;
        std::size_t found = 0;
        bool looked_up = true;
        // The ends of the cell before, once the column is no longer looked
        // up.
        CellEnds last;
        // Where the text of the cell before lies in `records_`, while the
        // column is looked up and the cell was kept whole or referred to:
        // a cell found there repeats it. Null when not known.
        const char* last_at = nullptr;
        // The place in `seen` of a text kept whole in the row being added,
        // and where it lies among the row's records: it moves into
        // `records_` with the row. `no_pending` when there is none.
        std::size_t pending = no_pending;
        std::size_t pending_at = 0;
    };
    static constexpr std::size_t no_pending = ~std::size_t{0};
    std::vector<ColumnState> columns_;
    // The records of the row being added, moved into `records_` in one
    // piece when it is complete: a cell's record is written here without a
    // call. A cell of a large cell's size lands the row so far and goes
    // into `records_` directly.
    std::vector<char> row_;
    std::size_t row_size_ = 0;
    // Where the records of the row being added start in `records_`, and
    // whether each of its cells so far repeated the cell above it.
    std::size_t row_at_ = 0;
    bool row_repeats_ = false;
    // The width of each column over every cell so far, header included:
    // measured as the cells come, so laying out is one pass of copying.
    std::vector<std::size_t> widths_;
    std::string cell_;
    std::string sanitized_;
};

// The cell `append_found_cell` writes for what a key found (nullptr:
// nothing), added to `table`.
void add_found_cell(TableBuilder& table, const nlohmann::json* found);
// The cells of one list item, a cell per column, added to `table`,
// `found[i]` being what the key of `columns[i]` finds in the item (nullptr:
// nothing).
void add_found_row(TableBuilder& table, std::span<const nlohmann::json* const> found, std::span<const Column> columns);
// The same, `shown[i]` being what `append_found_cell` writes for that value,
// printable ASCII where bit i of `plain` is set.
void add_shown_row(TableBuilder& table, std::span<const std::string_view> shown, std::uint64_t plain,
                   std::span<const Column> columns);

// Lines "label: value", the values aligned after the longest label.
std::string kv_block(std::span<const Pair> pairs);
inline std::string kv_block(std::initializer_list<Pair> pairs) { return kv_block({pairs.begin(), pairs.size()}); }

}  // namespace va_deveziru::output
