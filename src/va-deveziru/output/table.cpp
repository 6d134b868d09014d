#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/bytes.hpp"
#include "cv-core/text.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

using nlohmann::json;
namespace bytes = cv_core::bytes;

namespace {

// The length of the `size` bytes of a line at `line` without the Unicode
// White_Space that ends them.
std::size_t trimmed_size(const char* line, std::size_t size) {
    // Trailing ASCII blanks go without decoding anything; only a line that
    // then ends past ASCII is walked from its start.
    while (size != 0 && (line[size - 1] == ' ' || (line[size - 1] >= '\t' && line[size - 1] <= '\r'))) --size;
    if (size == 0 || static_cast<unsigned char>(line[size - 1]) < 0x80) return size;
    const std::string_view text(line, size);
    std::size_t keep = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = cv_core::text::decode(text, i);
        i += d.length;
        if (!cv_core::text::is_white_space(d.cp)) keep = i;
    }
    return keep;
}

// `text` without the Unicode White_Space that ends it, looking no further
// back than `from` (where the current line starts).
void trim_end(std::string& text, std::size_t from) {
    text.resize(from + trimmed_size(text.data() + from, text.size() - from));
}

// Appends the cell of `item` under one column to `out`.
void append_column_cell(std::string& out, const json& item, const Column& c) {
    if (is_time_key(c.key)) append_time_cell(out, item, c.key);
    else append_cell(out, item, c.key);
}

}  // namespace

bool is_time_key(std::string_view key) { return key.size() >= 3 && key.ends_with("_at"); }

Row row_cells(const json& item, std::span<const Column> columns) {
    Row row;
    row.reserve(columns.size());
    for (const Column& c : columns) append_column_cell(row.emplace_back(), item, c);
    return row;
}

std::vector<Row> item_rows(const json& items, std::span<const Column> columns) {
    std::vector<Row> rows;
    if (!items.is_array()) return rows;
    rows.reserve(items.size());
    for (const json& item : items) rows.push_back(row_cells(item, columns));
    return rows;
}

std::string items_table(const json& items, std::span<const Column> columns) {
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const Column& c : columns) headers.emplace_back(c.header);
    return table(headers, item_rows(items, columns));
}

namespace {

// Appends one aligned line of `row` (a Row, or a span of views) to `text`,
// sanitizing each cell as one line: a row is one line of the table,
// whatever its cells hold.
template <class Cells>
void append_line(std::span<const std::size_t> widths, const Cells& row, std::string& text) {
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string_view cell = row[i];
        detail::append_sanitized(text, cell, detail::Lines::join);
        if (i + 1 == row.size()) break;
        // A cell past the known widths (or wider than its column) still gets
        // the two-space gap, never a negative padding.
        const std::size_t count = cv_core::text::char_count(cell);
        const std::size_t width = i < widths.size() ? std::max(widths[i], count) : count;
        text.append(width - count + 2, ' ');
    }
    trim_end(text, start);
    text += '\n';
}

// The width of each column: its widest cell, header included.
template <class Rows>
std::vector<std::size_t> column_widths(const std::vector<std::string>& headers, const Rows& rows) {
    std::vector<std::size_t> widths;
    widths.reserve(headers.size());
    for (const auto& h : headers) widths.push_back(cv_core::text::char_count(h));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::size_t n = std::min(row.size(), widths.size());
        for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], cv_core::text::char_count(row[i]));
    }
    return widths;
}

// Sanitizing keeps the character count, so widths are measured on the texts
// as given and each line is sanitized while it is written.
template <class Rows>
std::string aligned(const std::vector<std::string>& headers, const Rows& rows) {
    const std::vector<std::size_t> widths = column_widths(headers, rows);
    // Every line fits in the columns' widths and their gaps unless a cell
    // runs past the headers, so the text is sized once.
    std::size_t line = headers.size() * 2;
    for (std::size_t w : widths) line += w;
    std::string text;
    text.reserve(line * (rows.size() + 1));
    append_line(widths, headers, text);
    for (std::size_t r = 0; r < rows.size(); ++r) append_line(widths, rows[r], text);
    return text;
}

// Rows of `columns` cells each over one flat list of cells.
struct FlatRows {
    std::span<const std::string_view> cells;
    std::size_t columns;

    std::size_t size() const { return columns == 0 ? 0 : cells.size() / columns; }
    std::span<const std::string_view> operator[](std::size_t r) const { return cells.subspan(r * columns, columns); }
};

// How a TableBuilder's record starts: a varint whose first bit says that it
// refers to a shared text, by its place counted from one (the rest); else
// the second says that the text's width is its length, the third that the
// text is coded against the cell before it in its column, and the rest is
// the length of the bytes kept in the record. A coded record's header is
// followed by two bytes, how many bytes of the cell before begin and end
// the text, and then the bytes between. A row's first record that refers
// to place zero stands for the whole row: each cell as the one above it.
constexpr std::uint64_t shared_flag = 1;
constexpr char repeat_row = static_cast<char>(shared_flag);
constexpr std::uint64_t ascii_flag = 2;
constexpr std::uint64_t coded_flag = 4;
constexpr unsigned length_shift = 3;
// The most bytes a coded record takes from either end of the cell before.
constexpr std::size_t max_kept_end = 255;
// A cell is coded when it shares at least this much with the cell before:
// less does not pay for the two bytes that say so.
constexpr std::size_t min_kept = 4;
// A cell this long is kept whole, as coding it saves a few hundred bytes at
// most and reading it back would copy it; the room a fill of one grew is
// given back.
constexpr std::size_t large_cell = std::size_t{64} << 10;

// A record's header, in `out`.
std::string_view put_header(char (&out)[cv_core::varint::max_bytes], std::uint64_t header) {
    return {out, cv_core::varint::put(out, header)};
}

// A record's header of one or two bytes (a small text's length, a place
// among a column's first thousands of shared texts) written without a loop.
char* put_record_header(char* at, std::uint64_t header) {
    if (header < 0x80) {
        *at = static_cast<char>(header);
        return at + 1;
    }
    return at + cv_core::varint::put(at, header);
}


}  // namespace

namespace detail {

// A cell as laid out: its text and count of characters.
struct ShownCell {
    std::string_view text;
    std::size_t width;
};

}  // namespace detail

using detail::ShownCell;

// The records read one after the other. Each column's cell before is where
// a coded cell takes its two ends from; a rebuilt cell stays where it is
// until the next cell of its column is read.
class TableBuilder::Reader {
public:
    explicit Reader(const TableBuilder& table)
        : columns_(table.columns_), before_(columns_.size()), rebuilt_(2 * columns_.size()), parts_(table.records_.parts()) {
        if (!parts_.empty()) {
            at_ = parts_[0].data();
            end_ = at_ + parts_[0].size();
        }
    }

    ShownCell next() {
        const std::size_t column = column_;
        if (++column_ == columns_.size()) column_ = 0;
        if (column != 0 && repeating_) return before_[column];
        while (at_ == end_) {
            done_ += parts_[part_++].size();
            at_ = parts_[part_].data();
            end_ = at_ + parts_[part_].size();
        }
        if (column == 0) {
            repeating_ = *at_ == repeat_row;
            if (repeating_) {
                ++at_;
                return before_[column];
            }
        }
        // Most headers are a byte.
        std::uint64_t header = static_cast<unsigned char>(*at_++);
        if (header >= 0x80) header = take_header(header);
        if ((header & shared_flag) != 0) {
            const Shared& shared = columns_[column].shared[(header >> 1) - 1];
            before_[column] = {shared.text, shared.width};
            return before_[column];
        }
        std::string_view text;
        const std::size_t size = header >> length_shift;
        if ((header & coded_flag) != 0) {
            const ShownCell before = before_[column];
            const auto front = static_cast<unsigned char>(at_[0]);
            const auto back = static_cast<unsigned char>(at_[1]);
            const char* const middle = at_ + 2;
            at_ += 2 + size;
            // Built where the cell before is not.
            CellCopy& out = rebuilt_[2 * column + (before.text.data() == rebuilt_[2 * column].text().data() ? 1 : 0)];
            char* const to = out.room(front + size + back);
            bytes::copy(to, before.text.data(), front);
            bytes::copy(to + front, middle, size);
            bytes::copy(to + front + size, before.text.data() + before.text.size() - back, back);
            text = out.text();
        } else {
            text = {at_, size};
            at_ += size;
        }
        before_[column] = {text, (header & ascii_flag) != 0 ? text.size() : cv_core::text::char_count(text)};
        return before_[column];
    }

    // Where the next record starts in the whole text.
    std::size_t offset() const { return parts_.empty() ? 0 : done_ + static_cast<std::size_t>(at_ - parts_[part_].data()); }
    // The cell read last in `column`.
    std::string_view before(std::size_t column) const { return before_[column].text; }

private:
    std::span<const ColumnState> columns_;
    std::vector<ShownCell> before_;
    // Whether the row being read repeats the one above it.
    bool repeating_ = false;
    // Two for each column: one holds the cell before while the next is built.
    std::vector<CellCopy> rebuilt_;
    // The rest of a header of more than a byte, its first byte taken.
    std::uint64_t take_header(std::uint64_t first) {
        std::uint64_t value = first & 0x7F;
        for (unsigned shift = 7;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at_++);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    }

    std::span<const std::string_view> parts_;
    std::size_t part_ = 0;
    // Where the next record starts in the part being read, and where the
    // part ends; the bytes of the parts before it.
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::size_t done_ = 0;
    std::size_t column_ = 0;
};

namespace {

// The bytes a line of cells already sanitized and measured takes before
// its line feed and before its end is trimmed.
std::size_t shown_line_size(std::span<const std::size_t> widths, std::span<const ShownCell> row) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        bytes += row[i].text.size();
        if (i + 1 < row.size()) bytes += std::max(widths[i], row[i].width) - row[i].width + 2;
    }
    return bytes;
}

// How many bytes past a line `write_shown_line` may write: its gaps are
// filled sixteen blanks at a time, the next cell written over the rest.
constexpr std::size_t line_overrun = 16;

// Writes one aligned line of cells already sanitized and measured at `at`,
// which has room for `shown_line_size` bytes, a line feed and
// `line_overrun` more; gives where the line ends, after its line feed.
char* write_shown_line(std::span<const std::size_t> widths, std::span<const ShownCell> row, char* at) {
    char* const start = at;
    for (std::size_t i = 0;; ++i) {
        bytes::copy(at, row[i].text.data(), row[i].text.size());
        at += row[i].text.size();
        if (i + 1 == row.size()) break;
        const std::size_t gap = std::max(widths[i], row[i].width) - row[i].width + 2;
#if defined(__SSE2__)
        const __m128i blanks = _mm_set1_epi8(' ');
        for (std::size_t b = 0; b < gap; b += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + b), blanks);
#else
        std::memset(at, ' ', gap);
#endif
        at += gap;
    }
    // A last cell of printable ASCII but for a blank leaves nothing to trim.
    if (at == start || static_cast<unsigned char>(at[-1]) <= ' ' || static_cast<unsigned char>(at[-1]) >= 0x80)
        at = start + trimmed_size(start, static_cast<std::size_t>(at - start));
    *at = '\n';
    return at + 1;
}

// A column's table of texts seen starts this large, grows to stay at most
// half full, and is emptied rather than grown past the last size: what
// repeats then comes again soon.
constexpr unsigned first_seen_bits = 6;
constexpr unsigned last_seen_bits = 17;
// A column is looked up while at least one cell in this many repeats.
constexpr std::size_t repeats_wanted = 8;
constexpr std::size_t cells_before_judging = 4096;

}  // namespace

std::string table(const std::vector<std::string>& headers, const std::vector<Row>& rows) {
    return aligned(headers, rows);
}

std::string table_cells(const std::vector<std::string>& headers, std::span<const std::string_view> cells) {
    return aligned(headers, FlatRows{cells, headers.size()});
}

TableBuilder::TableBuilder(std::vector<std::string> headers)
    : headers_(std::move(headers)),
      columns_(std::max<std::size_t>(headers_.size(), 1)) {
    for (ColumnState& state : columns_) clear_seen(state, first_seen_bits);
    widths_ = measure(0);
}

void TableBuilder::clear_seen(ColumnState& state, unsigned bits) {
    state.seen.assign(std::size_t{1} << bits, Seen{{}, 0, 0});
    state.seen_count = 0;
    state.seen_shift = 64 - bits;
}

void TableBuilder::grow_seen(ColumnState& state) {
    const unsigned bits = 64 - state.seen_shift;
    if (bits == last_seen_bits) {
        clear_seen(state, bits);
        return;
    }
    std::vector<Seen> seen = std::move(state.seen);
    clear_seen(state, bits + 1);
    const std::size_t mask = state.seen.size() - 1;
    for (const Seen& s : seen) {
        if (s.text.data() == nullptr) continue;
        std::size_t slot = s.hash >> state.seen_shift;
        while (state.seen[slot].text.data() != nullptr) slot = (slot + 1) & mask;
        state.seen[slot] = s;
        ++state.seen_count;
    }
}

void TableBuilder::add_cell(std::string_view text) {
    // A cell of printable ASCII, the common one, is its own sanitized text.
    if (bytes::printable_end(text.data(), text.data() + text.size()) == text.data() + text.size()) {
        push_cell(text, text.size());
        return;
    }
    sanitized_.clear();
    detail::append_sanitized(sanitized_, text, detail::Lines::join);
    push_cell(sanitized_);
    release_if_large(sanitized_);
}

void TableBuilder::push_filled(std::string& cell) {
    // The cell functions keep a text's tabs and line feeds, as a detail view
    // shows them; in a row they would start another line or jump to a tab
    // stop. Sanitized text holds these bytes only as those characters.
    // The same pass tells an ASCII cell, whose width is its size.
    unsigned char high = 0;
    for (char& c : cell) {
        if (c == '\n' || c == '\t') c = ' ';
        high |= static_cast<unsigned char>(c);
    }
    push_cell(cell, high < 0x80 ? cell.size() : cv_core::text::char_count(cell));
}

void TableBuilder::push_cell(std::string_view sanitized) { push_cell(sanitized, cv_core::text::char_count(sanitized)); }

void TableBuilder::push_cell(std::string_view sanitized, std::size_t width) {
    const std::size_t column = column_;
    if (column == 0) {
        row_at_ = records_.size();
        row_repeats_ = cells_ != 0;
    }
    ++cells_;
    widths_[column] = std::max(widths_[column], width);
    const bool repeats = keep_cell(columns_[column], sanitized, width);
    row_repeats_ = row_repeats_ && repeats;
    if (++column_ == columns_.size()) {
        column_ = 0;
        end_row();
    }
}

void TableBuilder::grow_row(std::size_t size) {
    row_.resize(std::max({row_size_ + size, 2 * row_.size(), std::size_t{256}}));
}

void TableBuilder::land_row() {
    if (row_size_ == 0) return;
    const char* const landed = records_.append({row_.data(), row_size_}).data();
    row_size_ = 0;
    for (ColumnState& state : columns_) {
        if (state.pending == no_pending) continue;
        Seen& seen = state.seen[state.pending];
        seen.text = {landed + state.pending_at, seen.text.size()};
        state.last_at = seen.text.data();
        state.pending = no_pending;
    }
}

void TableBuilder::end_row() {
    if (row_repeats_) {
        // A row whose every cell repeats the one above it is one byte.
        row_size_ = 0;
        records_.truncate(row_at_);
        records_.append({&repeat_row, 1});
    } else {
        land_row();
    }
    if (row_.size() >= large_cell) std::vector<char>().swap(row_);
}

bool TableBuilder::keep_cell(ColumnState& state, std::string_view sanitized, std::size_t width) {
    const std::uint64_t ascii = width == sanitized.size() ? ascii_flag : 0;
    const std::size_t size = sanitized.size();
    if (!state.looked_up) {
        // What the cell shares with the one before at either end is not
        // kept again: names and addresses differ in a few bytes.
        const std::size_t before = state.last.size();
        const std::size_t common = std::min(before, size);
        const std::size_t front = bytes::common_prefix(state.last.front(), sanitized.data(), std::min(common, max_kept_end));
        const std::size_t back = bytes::common_suffix(state.last.back_end(), sanitized.data() + size,
                                                      std::min(common - front, max_kept_end));
        if (front + back >= min_kept && size < large_cell) {
            const std::size_t middle = size - front - back;
            char* at = put_record_header(row_room(cv_core::varint::max_bytes + 2 + middle),
                                         middle << length_shift | coded_flag | ascii);
            at[0] = static_cast<char>(front);
            at[1] = static_cast<char>(back);
            bytes::copy(at + 2, sanitized.data() + front, middle);
            row_size_ = static_cast<std::size_t>(at + 2 + middle - row_.data());
        } else if (size < large_cell) {
            char* const at = put_record_header(row_room(cv_core::varint::max_bytes + size), size << length_shift | ascii);
            bytes::copy(at, sanitized.data(), size);
            row_size_ = static_cast<std::size_t>(at + size - row_.data());
        } else {
            // A large cell is not copied twice.
            land_row();
            char header[cv_core::varint::max_bytes];
            records_.append(put_header(header, size << length_shift | ascii), sanitized);
        }
        state.last.keep(sanitized);
        return before == size && front + back == before;
    }
    ++state.cells;
    const std::uint64_t hash = bytes::hash(std::string_view(sanitized.data(), size));
    std::size_t mask = state.seen.size() - 1;
    std::size_t slot = hash >> state.seen_shift;
    for (; state.seen[slot].text.data() != nullptr; slot = (slot + 1) & mask) {
        Seen& seen = state.seen[slot];
        if (seen.hash != hash || seen.text.size() != size || !bytes::same(seen.text.data(), sanitized.data(), size)) continue;
        ++state.found;
        if (seen.shared == 0) {
            state.shared.push_back({seen.text, width});
            seen.shared = state.shared.size();
        }
        row_size_ = static_cast<std::size_t>(
            put_record_header(row_room(cv_core::varint::max_bytes), seen.shared << 1 | shared_flag) - row_.data());
        return std::exchange(state.last_at, seen.text.data()) == seen.text.data();
    }
    // A new text: the table made larger first, if it must be, so that its
    // place stays where it is until the row lands.
    if ((state.seen_count + 1) * 2 > state.seen.size()) {
        grow_seen(state);
        mask = state.seen.size() - 1;
        for (slot = hash >> state.seen_shift; state.seen[slot].text.data() != nullptr; slot = (slot + 1) & mask) {
        }
    }
    ++state.seen_count;
    const std::uint64_t header = size << length_shift | ascii;
    if (size < large_cell) {
        char* const at = put_record_header(row_room(cv_core::varint::max_bytes + size), header);
        bytes::copy(at, sanitized.data(), size);
        state.pending = slot;
        state.pending_at = static_cast<std::size_t>(at - row_.data());
        row_size_ = state.pending_at + size;
        // Where it lies once the row lands.
        state.seen[slot] = {{at, size}, hash, 0};
        state.last_at = nullptr;
    } else {
        land_row();
        char start[cv_core::varint::max_bytes];
        const std::string_view kept = records_.append(put_header(start, header), sanitized);
        state.seen[slot] = {kept, hash, 0};
        state.last_at = kept.data();
    }
    if (state.cells >= cells_before_judging && state.found * repeats_wanted < state.cells) {
        state.looked_up = false;
        std::vector<Seen>().swap(state.seen);
        state.pending = no_pending;
        state.last.keep(sanitized);
        state.last_at = nullptr;
    }
    return false;
}

void TableBuilder::CellEnds::keep(std::string_view text) {
    size_ = text.size();
    if (size_ <= most) {
        bytes::copy(front_, text.data(), size_);
        return;
    }
    bytes::copy(front_, text.data(), most);
    bytes::copy(back_, text.data() + size_ - most, most);
}

void TableBuilder::release_if_large(std::string& room) {
    if (room.capacity() >= large_cell) std::string().swap(room);
}

std::size_t TableBuilder::row_count() const { return headers_.empty() ? 0 : cells_ / headers_.size(); }

void TableBuilder::keep_rows(std::size_t rows) {
    const std::size_t cells = std::min(rows, row_count()) * headers_.size();
    if (cells == cells_) return;
    // A row left incomplete has its records yet to land: they go.
    row_size_ = 0;
    std::vector<char>().swap(row_);
    for (ColumnState& state : columns_) state.pending = no_pending;
    Reader reader(*this);
    for (std::size_t n = 0; n < cells; ++n) reader.next();
    records_.truncate(reader.offset());
    cells_ = cells;
    column_ = 0;
    // The next cells are coded against the last kept ones, as they will be
    // read back; a cell kept whole may be gone, so the next one is not known
    // to repeat it.
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        if (!columns_[column].looked_up) columns_[column].last.keep(reader.before(column));
        columns_[column].last_at = nullptr;
    }
    // What was seen may be gone; what is shared and kept stays where it is.
    for (ColumnState& state : columns_) {
        if (state.looked_up) clear_seen(state, 64 - state.seen_shift);
    }
    widths_ = measure(row_count());
}

std::vector<std::size_t> TableBuilder::measure(std::size_t rows) const {
    std::vector<std::size_t> widths(columns_.size(), 0);
    for (std::size_t i = 0; i < headers_.size(); ++i) widths[i] = cv_core::text::char_count(headers_[i]);
    Reader reader(*this);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < headers_.size(); ++i) widths[i] = std::max(widths[i], reader.next().width);
    }
    return widths;
}

template <class Emit>
void TableBuilder::lay_out(Emit&& emit, bool each_line) const {
    const std::size_t rows = row_count();
    // A row left incomplete widened its columns but is not shown.
    const bool complete = cells_ == rows * headers_.size();
    const std::vector<std::size_t> remeasured = complete ? std::vector<std::size_t>() : measure(rows);
    const std::vector<std::size_t>& widths = complete ? widths_ : remeasured;
    // A column as wide as a huge cell makes a huge header line: it is given
    // its room at once, not grown by copies, and goes before the rows are
    // laid out.
    std::string header;
    {
        std::size_t line = 1;
        for (std::size_t i = 0; i < headers_.size(); ++i) line += std::max(widths[i], headers_[i].size()) + 2;
        header.reserve(line);
        append_line(widths, headers_, header);
    }
    // The lines are written into room made once, uninitialized past what
    // they take, and handed on a part at a time (the header line with the
    // first rows); a line longer than the room left is handed on alone, in
    // room of its own.
    const std::size_t room = part_size + (std::size_t{64} << 10);
    std::unique_ptr<char[]> text(new char[room]);
    std::unique_ptr<char[]> long_line;
    std::size_t used = 0;
    if (each_line || header.size() > room) {
        emit(std::string_view(header));
    } else {
        std::memcpy(text.get(), header.data(), header.size());
        used = header.size();
    }
    std::string().swap(header);
    Reader reader(*this);
    std::vector<ShownCell> row(headers_.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (ShownCell& cell : row) cell = reader.next();
        const std::size_t most = shown_line_size(widths, row) + 1 + line_overrun;
        if (most > room - used) {
            if (used != 0) emit(std::string_view(text.get(), used));
            used = 0;
            if (most > room) {
                long_line.reset(new char[most]);
                const char* const end = write_shown_line(widths, row, long_line.get());
                emit(std::string_view(long_line.get(), static_cast<std::size_t>(end - long_line.get())));
                long_line.reset();
                continue;
            }
        }
        char* const start = text.get() + used;
        const char* const end = write_shown_line(widths, row, start);
        used = static_cast<std::size_t>(end - text.get());
        if (each_line || used >= part_size) {
            emit(each_line ? std::string_view(start, static_cast<std::size_t>(end - start)) : std::string_view(text.get(), used));
            used = 0;
        }
    }
    if (used != 0) emit(std::string_view(text.get(), used));
}

std::string TableBuilder::text() const {
    std::string text;
    lay_out([&](std::string_view lines) { text += lines; }, false);
    return text;
}

void TableBuilder::write(const Streams& s, std::string_view indent) const {
    if (indent.empty()) {
        lay_out([&](std::string_view lines) { write_out(s, lines); }, false);
        return;
    }
    // Each line is handed on alone, and put after the indent; a line past
    // a part's size (a huge cell's, or a header as wide) is written where
    // it lies, never copied beside itself.
    std::string indented;
    lay_out(
        [&](std::string_view line) {
            indented += indent;
            if (line.size() >= part_size) {
                write_out(s, indented);
                indented.clear();
                write_out(s, line);
            } else {
                indented += line;
            }
            if (indented.size() < part_size) return;
            write_out(s, indented);
            indented.clear();
        },
        true);
    if (!indented.empty()) write_out(s, indented);
}

void add_found_cell(TableBuilder& table, const json* found) {
    // A text of printable ASCII is its own cell, where it lies: a huge one
    // is not copied to be shown.
    if (found != nullptr && found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        const char* const end = text.data() + text.size();
        if (!text.empty() && bytes::printable_end(text.data(), end) == end) {
            table.add_plain_cell(text);
            return;
        }
    }
    table.add_cell_with([&](std::string& text) { append_found_cell(text, found); });
}

void add_found_row(TableBuilder& table, std::span<const json* const> found, std::span<const Column> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const json* value = i < found.size() ? found[i] : nullptr;
        if (is_time_key(columns[i].key)) table.add_cell_with([&](std::string& text) { append_found_time_cell(text, value); });
        else add_found_cell(table, value);
    }
}

void add_shown_row(TableBuilder& table, std::span<const std::string_view> shown, std::uint64_t plain,
                   std::span<const Column> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string_view text = i < shown.size() ? shown[i] : std::string_view("-");
        const bool time = is_time_key(columns[i].key);
        if (i >= shown.size() || (plain >> i & 1) == 0) {
            table.add_cell_with([&](std::string& cell) {
                cell += text;
                if (time) cut_time_cell(cell, 0);
            });
        } else if (time && text.size() > 19 && text[10] == 'T') {
            // `cut_time_cell`, for a text that has no character to split.
            char cut[20];
            std::memcpy(cut, text.data(), 19);
            cut[19] = 'Z';
            table.add_plain_cell({cut, 20});
        } else {
            table.add_plain_cell(text);
        }
    }
}

std::string kv_block(std::span<const Pair> pairs) {
    // The values are made safe as they are appended: a huge one is not
    // copied once more to be shown.
    std::vector<std::string> labels;
    labels.reserve(pairs.size());
    std::size_t label_width = 0;
    std::size_t size = 0;
    for (const auto& [label, value] : pairs) {
        labels.push_back(sanitize(label));
        label_width = std::max(label_width, labels.back().size());
        size += value.size();
    }
    std::string text;
    text.reserve(size + pairs.size() * (label_width + 3));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        text += labels[i];
        text += ':';
        text.append(label_width - labels[i].size() + 1, ' ');
        detail::append_sanitized(text, pairs[i].second);
        text += '\n';
    }
    return text;
}

}  // namespace va_deveziru::output
