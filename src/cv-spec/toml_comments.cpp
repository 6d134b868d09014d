#include "cv-spec/toml_comments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "cv-core/text.hpp"
#include "cv-core/varint.hpp"

namespace cv_spec::toml_comments {

namespace {

// Thrown inside the scanner when the text is not the TOML it expects; the
// scan then gives no comments rather than misplaced ones.
struct Lost {};

// The bytes of a bare key, as this scanner takes them (any byte from 0x80
// up, so a key of Unicode letters is followed too), looked up rather than
// compared: the loop runs once for nearly every byte of a key.
constexpr std::array<bool, 256> bare_key_bytes = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        bytes[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c >= 0x80;
    }
    return bytes;
}();

bool is_bare_key_byte(char c) { return bare_key_bytes[static_cast<unsigned char>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The ASCII characters Unicode counts as white space: tab to carriage
// return, and the space.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first segment of an encoded key path: the bytes of its length, then
// the bytes of the key.
struct Segment {
    std::size_t length_bytes;
    std::size_t key_bytes;
};

Segment first_segment(std::string_view path) {
    std::size_t at = 0;
    const std::size_t key_bytes = cv_core::varint::take(path, at);
    return {at, key_bytes};
}

// The scanner's own working texts, kept (emptied) from one scan to the
// thread's next.
struct ScanBuffers {
    std::string table;
    std::string key;
    std::string header_keys;
    std::string quoted;
    std::map<std::string, std::size_t, std::less<>> array_sizes;

    void clear() {
        table.clear();
        key.clear();
        header_keys.clear();
        quoted.clear();
        array_sizes.clear();
    }
};

class Scanner {
public:
    // `out` must be empty.
    Scanner(std::string_view text, CommentIndex& out, ScanBuffers& buffers)
        : s_(text),
          table_(buffers.table),
          key_(buffers.key),
          header_keys_(buffers.header_keys),
          quoted_(buffers.quoted),
          array_sizes_(buffers.array_sizes),
          out_(out) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    void run() {
        while (true) {
            skip_blanks();
            if (at_end()) break;
            char c = s_[pos_];
            if (c == '\n' || c == '\r') {
                end_of_line();
            } else if (c == '#') {
                out_.lines.push_back(comment());
                end_of_line();
            } else if (c == '[') {
                header();
            } else {
                key_value();
            }
        }
        out_.tail_first = pending_;
        out_.tail_count = static_cast<std::uint32_t>(out_.lines.size()) - pending_;
        out_.finish();
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    bool looking_at(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }

    void expect(char c) {
        if (peek() != c || at_end()) throw Lost{};
        ++pos_;
    }

    // TOML's white space inside a line: spaces and tabs only.
    void skip_blanks() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }

    // A line feed, a carriage return and line feed, or the end of the text.
    void end_of_line() {
        if (at_end()) return;
        if (s_[pos_] == '\r') ++pos_;
        expect('\n');
    }

    // From "#" to the end of the line, trimmed; the line ending is left.
    std::string_view comment() {
        std::size_t end = s_.find('\n', pos_);
        if (end == std::string_view::npos) end = s_.size();
        std::string_view line = s_.substr(pos_, end - pos_);
        pos_ = end;
        // A comment begins with "#", so only its end can be white space;
        // that is nearly always ASCII, which needs no decoding to take off.
        while (!line.empty() && is_ascii_space(line.back())) line.remove_suffix(1);
        if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0x80) return cv_core::text::trim(line);
        return line;
    }

    // Blanks, then an optional comment, then the line's end.
    std::optional<std::string_view> rest_of_line() {
        skip_blanks();
        std::optional<std::string_view> found;
        if (peek() == '#' && !at_end()) found = comment();
        end_of_line();
        return found;
    }

    // ---- keys

    // Appends one key segment, encoded, to `path`; only steps over it
    // without one.
    void key_segment(std::string* path) {
        char c = peek();
        if (at_end()) throw Lost{};
        std::string_view segment;
        if (c == '"') {
            segment = basic_string_value();
        } else if (c == '\'') {
            segment = literal_string_value();
        } else {
            std::size_t start = pos_;
            while (!at_end() && is_bare_key_byte(s_[pos_])) ++pos_;
            if (pos_ == start) throw Lost{};
            segment = s_.substr(start, pos_ - start);
        }
        if (path) append_segment(*path, segment);
    }

    // Appends the segments of a dotted key to `path` (steps over them
    // without one).
    void append_dotted_key(std::string* path) {
        key_segment(path);
        while (true) {
            skip_blanks();
            if (peek() != '.' || at_end()) return;
            ++pos_;
            skip_blanks();
            key_segment(path);
        }
    }

    // ---- strings that are keys: their text is needed, escapes undone

    std::string_view literal_string_value() {
        expect('\'');
        std::size_t end = s_.find('\'', pos_);
        if (end == std::string_view::npos) throw Lost{};
        std::string_view value = s_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return value;
    }

    std::uint32_t hex_digits(std::size_t count) {
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = peek();
            if (at_end()) throw Lost{};
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else throw Lost{};
            cp = cp * 16 + digit;
            ++pos_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw Lost{};
        return cp;
    }

    // The key's text, escapes undone, in a buffer kept from key to key.
    std::string_view basic_string_value() {
        expect('"');
        std::string& value = quoted_;
        value.clear();
        while (true) {
            if (at_end()) throw Lost{};
            char c = s_[pos_++];
            if (c == '"') return value;
            if (c == '\n') throw Lost{};
            if (c != '\\') {
                value += c;
                continue;
            }
            if (at_end()) throw Lost{};
            char e = s_[pos_++];
            switch (e) {
                case 'b': value += '\b'; break;
                case 't': value += '\t'; break;
                case 'n': value += '\n'; break;
                case 'f': value += '\f'; break;
                case 'r': value += '\r'; break;
                case '"': value += '"'; break;
                case '\\': value += '\\'; break;
                case 'u': cv_core::text::append_utf8(value, hex_digits(4)); break;
                case 'U': cv_core::text::append_utf8(value, hex_digits(8)); break;
                default: throw Lost{};
            }
        }
    }

    // ---- values: only where they end matters

    // Past a string opened by `quote` (one or three of them). A multi-line
    // string may end in up to two more quote characters, which belong to it.
    void skip_string(char quote) {
        const bool escapes = quote == '"';
        const std::string triple(3, quote);
        if (looking_at(triple)) {
            pos_ += 3;
            while (true) {
                if (at_end()) throw Lost{};
                if (escapes && s_[pos_] == '\\') {
                    pos_ += 2;
                    continue;
                }
                if (looking_at(triple)) {
                    pos_ += 3;
                    for (int extra = 0; extra < 2 && peek() == quote && !at_end(); ++extra) ++pos_;
                    return;
                }
                ++pos_;
            }
        }
        ++pos_;
        while (true) {
            if (at_end() || s_[pos_] == '\n') throw Lost{};
            char c = s_[pos_++];
            if (c == quote) return;
            if (escapes && c == '\\') ++pos_;
        }
    }

    // Arrays and inline tables nest; they are skipped with a depth count
    // rather than recursion, so no text can run the stack out.
    void skip_nested() {
        std::size_t depth = 0;
        do {
            if (at_end()) throw Lost{};
            char c = s_[pos_];
            if (c == '"' || c == '\'') {
                skip_string(c);
            } else if (c == '#') {
                comment();
            } else {
                if (c == '[' || c == '{') ++depth;
                if (c == ']' || c == '}') --depth;
                ++pos_;
            }
        } while (depth > 0);
    }

    bool is_date_at(std::size_t start) const {
        std::string_view t = s_.substr(start, 10);
        if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
        for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (!is_digit(t[i])) return false;
        }
        return true;
    }

    // Numbers, booleans, dates and times run to the next blank, comment or
    // line end; a date and a time may be joined by one space.
    void skip_scalar() {
        std::size_t start = pos_;
        auto run = [&] {
            while (!at_end()) {
                char c = s_[pos_];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}') break;
                ++pos_;
            }
        };
        run();
        if (pos_ == start) throw Lost{};
        if (pos_ - start == 10 && is_date_at(start) && peek() == ' ' && is_digit(peek(1))) {
            ++pos_;
            run();
        }
    }

    void skip_value() {
        char c = peek();
        if (at_end()) throw Lost{};
        if (c == '"' || c == '\'') skip_string(c);
        else if (c == '[' || c == '{') skip_nested();
        else skip_scalar();
    }

    // ---- lines

    void key_value() {
        // Most keys carry no comment: their path is built, in one buffer
        // kept from line to line, only for a line with comments above it or
        // after its value, and copied only when a comment is stored.
        const std::size_t key_start = pos_;
        const bool leading = pending_ != out_.lines.size();
        std::string& path = key_;
        path.assign(table_);
        append_dotted_key(leading ? &path : nullptr);
        skip_blanks();
        expect('=');
        skip_blanks();
        skip_value();
        std::optional<std::string_view> trailing = rest_of_line();
        if (trailing && !leading) {
            const std::size_t line_end = pos_;
            pos_ = key_start;
            append_dotted_key(&path);
            pos_ = line_end;
        }
        attach_leading(path);
        if (trailing) {
            out_.lines.push_back(*trailing);
            add_entry(path, true);
        }
    }

    // A header names its table by keys alone; the concrete key path puts in
    // the position of the latest element of every array of tables it passes
    // through, and a new element's own position for "[[...]]".
    void header() {
        const bool array = looking_at("[[");
        pos_ += array ? 2 : 1;
        skip_blanks();
        std::string& keys = header_keys_;
        keys.clear();
        append_dotted_key(&keys);
        skip_blanks();
        expect(']');
        if (array) expect(']');
        rest_of_line();  // a comment after a header is not kept

        std::string& path = table_;
        path.clear();
        table_at_ = std::string::npos;
        std::string_view rest = keys;
        while (!rest.empty()) {
            const Segment segment = first_segment(rest);
            const std::size_t size = segment.length_bytes + segment.key_bytes;
            path.append(rest.substr(0, size));
            rest.remove_prefix(size);
            const bool last = rest.empty();
            if (last && array) {
                std::size_t index = array_sizes_[path]++;
                append_position(path, index);
            } else if (auto it = array_sizes_.find(path); it != array_sizes_.end()) {
                append_position(path, it->second - 1);
            }
        }
        attach_leading(path);
    }

    static void append_position(std::string& path, std::size_t position) {
        std::array<char, 24> digits{};
        auto end = std::to_chars(digits.data(), digits.data() + digits.size(), position).ptr;
        append_segment(path, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }

    // The comment lines since the last stored comment go above `path`.
    void attach_leading(const std::string& path) {
        if (pending_ == out_.lines.size()) return;
        add_entry(path, false);
    }

    // Every path given here starts with the current table's.
    void add_entry(const std::string& path, bool trailing) {
        const auto count = static_cast<std::uint32_t>(out_.lines.size()) - pending_;
        CommentIndex::Entry entry{.first = pending_, .count = count, .trailing = trailing};
        std::string_view rest = path;
        if (table_.size() >= shared_head) {
            if (table_at_ == std::string::npos) {
                table_at_ = out_.keys.size();
                out_.keys += table_;
            }
            entry.head_at = table_at_;
            entry.head_size = table_.size();
            rest.remove_prefix(table_.size());
        }
        entry.key_at = out_.keys.size();
        entry.key_size = rest.size();
        out_.keys += rest;
        out_.entries.push_back(entry);
        pending_ = static_cast<std::uint32_t>(out_.lines.size());
    }

    // A table path this long is kept once in the index, however many of
    // its keys carry comments.
    static constexpr std::size_t shared_head = 256;

    std::string_view s_;
    std::size_t pos_ = 0;
    std::uint32_t pending_ = 0;  // the first comment line not yet given to an item
    std::string& table_;         // the table the following keys go into, encoded
    std::size_t table_at_ = std::string::npos;  // where `table_` is kept in the index, if it is
    std::string& key_;           // the key path of the current line, encoded
    std::string& header_keys_;   // the keys of the current header, encoded
    std::string& quoted_;        // a quoted key's text
    std::map<std::string, std::size_t, std::less<>>& array_sizes_;  // elements seen of each array of tables
    CommentIndex& out_;
};

}  // namespace

void append_segment(std::string& path, std::string_view segment) {
    cv_core::varint::append(path, segment.size());
    path += segment;
}

namespace {

// The byte at `at` of `head` followed by `rest`.
unsigned char byte_of(std::string_view head, std::string_view rest, std::size_t at) {
    return static_cast<unsigned char>(at < head.size() ? head[at] : rest[at - head.size()]);
}

std::size_t mark_of_parts(std::string_view head, std::string_view rest) {
    const std::size_t size = head.size() + rest.size();
    if (size == 0) return 0;
    return (size * 131 + byte_of(head, rest, size / 2) * 7 + byte_of(head, rest, size - 1)) & 1023;
}

// Orders `a_head` followed by `a_rest` against `b_head` followed by
// `b_rest`, as the joined strings compare.
int compare_parts(std::string_view a_head, std::string_view a_rest, std::string_view b_head, std::string_view b_rest) {
    while (true) {
        if (a_head.empty()) {
            if (a_rest.empty()) return b_head.empty() && b_rest.empty() ? 0 : -1;
            a_head = std::exchange(a_rest, {});
            continue;
        }
        if (b_head.empty()) {
            if (b_rest.empty()) return 1;
            b_head = std::exchange(b_rest, {});
            continue;
        }
        const std::size_t n = std::min(a_head.size(), b_head.size());
        if (const int order = a_head.substr(0, n).compare(b_head.substr(0, n)); order != 0) return order;
        a_head.remove_prefix(n);
        b_head.remove_prefix(n);
    }
}

}  // namespace

std::size_t CommentIndex::mark_of(std::string_view path) {
    if (path.empty()) return 0;
    const auto back = static_cast<unsigned char>(path.back());
    const auto middle = static_cast<unsigned char>(path[path.size() / 2]);
    return (path.size() * 131 + middle * 7 + back) & 1023;
}

std::string CommentIndex::key(const Entry& entry) const {
    std::string path(head(entry));
    path += rest(entry);
    return path;
}

int CommentIndex::compare_headed(const Entry& entry, std::string_view path) const {
    return compare_parts(head(entry), rest(entry), {}, path);
}

void CommentIndex::finish() {
    // Entries are made in source order, and each puts the rest of its key
    // path at the end of `keys`: that position keeps the entries of one key
    // path and kind in source order without a stable sort's buffer.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int order = a.head_size == 0 && b.head_size == 0 ? rest(a).compare(rest(b))
                                                               : compare_parts(head(a), rest(a), head(b), rest(b));
        if (order != 0) return order < 0;
        if (a.trailing != b.trailing) return b.trailing;
        return a.key_at < b.key_at;
    });
    marks = {};
    for (const Entry& entry : entries) {
        const std::size_t at = entry.head_size == 0 ? mark_of(rest(entry)) : mark_of_parts(head(entry), rest(entry));
        marks[at / 64] |= std::uint64_t{1} << (at % 64);
    }
}

std::pair<std::size_t, std::size_t> CommentIndex::find(std::string_view path) const {
    auto below = [&](const Entry& entry, std::string_view p) { return compare(entry, p) < 0; };
    auto begin = std::lower_bound(entries.begin(), entries.end(), path, below);
    auto end = begin;
    while (end != entries.end() && compare(*end, path) == 0) ++end;
    return {static_cast<std::size_t>(begin - entries.begin()), static_cast<std::size_t>(end - entries.begin())};
}

void CommentIndex::clear() {
    keys.clear();
    lines.clear();
    entries.clear();
    tail_first = 0;
    tail_count = 0;
    marks = {};
}

void scan_index(std::string_view text, CommentIndex& index) {
    index.clear();
    // Every comment starts with "#": a text without one has none to place.
    if (text.find('#') == std::string_view::npos) return;
    thread_local ScanBuffers buffers;
    buffers.clear();
    try {
        Scanner(text, index, buffers).run();
    } catch (const Lost&) {
        index.clear();
    }
}

CommentIndex scan_index(std::string_view text) {
    CommentIndex index;
    scan_index(text, index);
    return index;
}

CommentIndex index_of(const Comments& comments) {
    CommentIndex index;
    std::string path;
    auto add = [&](const KeyPath& keys, bool trailing, auto&& add_lines) {
        path.clear();
        for (const std::string& key : keys) append_segment(path, key);
        const auto first = static_cast<std::uint32_t>(index.lines.size());
        add_lines();
        index.entries.push_back(
            {.key_at = index.keys.size(),
             .key_size = path.size(),
             .first = first,
             .count = static_cast<std::uint32_t>(index.lines.size()) - first,
             .trailing = trailing});
        index.keys += path;
    };
    for (const auto& [keys, lines] : comments.leading) {
        if (lines.empty()) continue;
        add(keys, false, [&] { index.lines.insert(index.lines.end(), lines.begin(), lines.end()); });
    }
    for (const auto& [keys, line] : comments.trailing) {
        add(keys, true, [&] { index.lines.push_back(line); });
    }
    index.tail_first = static_cast<std::uint32_t>(index.lines.size());
    index.lines.insert(index.lines.end(), comments.tail.begin(), comments.tail.end());
    index.tail_count = static_cast<std::uint32_t>(index.lines.size()) - index.tail_first;
    index.finish();
    return index;
}

Comments scan(std::string_view text) {
    const CommentIndex index = scan_index(text);
    Comments out;
    for (const CommentIndex::Entry& entry : index.entries) {
        KeyPath keys;
        const std::string path = index.key(entry);
        for (std::string_view rest = path; !rest.empty();) {
            const Segment segment = first_segment(rest);
            keys.emplace_back(rest.substr(segment.length_bytes, segment.key_bytes));
            rest.remove_prefix(segment.length_bytes + segment.key_bytes);
        }
        const auto lines = std::span(index.lines).subspan(entry.first, entry.count);
        if (entry.trailing) {
            out.trailing.insert_or_assign(std::move(keys), std::string(lines.front()));
        } else {
            auto& held = out.leading[std::move(keys)];
            held.insert(held.end(), lines.begin(), lines.end());
        }
    }
    const auto tail = std::span(index.lines).subspan(index.tail_first, index.tail_count);
    out.tail.assign(tail.begin(), tail.end());
    return out;
}

}  // namespace cv_spec::toml_comments
