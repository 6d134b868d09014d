#include "cv-spec/toml_comments.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "cv-core/text.hpp"

namespace cv_spec::toml_comments {

namespace {

// Thrown inside the scanner when the text is not the TOML it expects; the
// scan then gives no comments rather than misplaced ones.
struct Lost {};

bool is_bare_key_byte(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           u >= 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    Comments run() {
        while (true) {
            skip_blanks();
            if (at_end()) break;
            char c = s_[pos_];
            if (c == '\n' || c == '\r') {
                end_of_line();
            } else if (c == '#') {
                pending_.emplace_back(comment());
                end_of_line();
            } else if (c == '[') {
                header();
            } else {
                key_value();
            }
        }
        out_.tail = std::move(pending_);
        return std::move(out_);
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
    std::string comment() {
        std::size_t end = s_.find('\n', pos_);
        if (end == std::string_view::npos) end = s_.size();
        std::string_view line = s_.substr(pos_, end - pos_);
        pos_ = end;
        return std::string(cv_core::text::trim(line));
    }

    // Blanks, then an optional comment, then the line's end.
    std::optional<std::string> rest_of_line() {
        skip_blanks();
        std::optional<std::string> found;
        if (peek() == '#' && !at_end()) found = comment();
        end_of_line();
        return found;
    }

    // ---- keys

    std::string key_segment() {
        char c = peek();
        if (at_end()) throw Lost{};
        if (c == '"') return basic_string_value();
        if (c == '\'') return literal_string_value();
        std::size_t start = pos_;
        while (!at_end() && is_bare_key_byte(s_[pos_])) ++pos_;
        if (pos_ == start) throw Lost{};
        return std::string(s_.substr(start, pos_ - start));
    }

    // Appends the segments of a dotted key to `key`.
    void append_dotted_key(KeyPath& key) {
        key.push_back(key_segment());
        while (true) {
            skip_blanks();
            if (peek() != '.' || at_end()) return;
            ++pos_;
            skip_blanks();
            key.push_back(key_segment());
        }
    }

    // ---- strings that are keys: their text is needed, escapes undone

    std::string literal_string_value() {
        expect('\'');
        std::size_t end = s_.find('\'', pos_);
        if (end == std::string_view::npos) throw Lost{};
        std::string value(s_.substr(pos_, end - pos_));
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

    std::string basic_string_value() {
        expect('"');
        std::string value;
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
        // Most keys carry no comment: their path is built in one vector kept
        // from line to line, and copied only when a comment is stored.
        // The table's own keys stay at its front until the next header.
        KeyPath& path = key_;
        if (key_holds_table_) {
            path.resize(table_.size());
        } else {
            path.assign(table_.begin(), table_.end());
            key_holds_table_ = true;
        }
        append_dotted_key(path);
        skip_blanks();
        expect('=');
        skip_blanks();
        skip_value();
        std::optional<std::string> trailing = rest_of_line();
        attach_leading(path);
        if (trailing) out_.trailing.insert_or_assign(path, std::move(*trailing));
    }

    // A header names its table by keys alone; the concrete key path puts in
    // the position of the latest element of every array of tables it passes
    // through, and a new element's own position for "[[...]]".
    void header() {
        const bool array = looking_at("[[");
        pos_ += array ? 2 : 1;
        skip_blanks();
        KeyPath keys;
        append_dotted_key(keys);
        skip_blanks();
        expect(']');
        if (array) expect(']');
        rest_of_line();  // a comment after a header is not kept

        KeyPath path;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            path.push_back(std::move(keys[i]));
            const bool last = i + 1 == keys.size();
            if (last && array) {
                std::size_t index = array_sizes_[path]++;
                path.push_back(std::to_string(index));
            } else if (auto it = array_sizes_.find(path); it != array_sizes_.end()) {
                path.push_back(std::to_string(it->second - 1));
            }
        }
        attach_leading(path);
        table_ = std::move(path);
        key_holds_table_ = false;
    }

    void attach_leading(const KeyPath& path) {
        if (pending_.empty()) return;
        auto& lines = out_.leading[path];
        for (auto& line : pending_) lines.push_back(std::move(line));
        pending_.clear();
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<std::string> pending_;  // comment lines not yet given to an item
    KeyPath table_;                      // the table the following keys go into
    KeyPath key_;                        // the key path of the current line
    bool key_holds_table_ = false;       // whether `key_` begins with `table_`
    std::map<KeyPath, std::size_t> array_sizes_;  // elements seen of each array of tables
    Comments out_;
};

}  // namespace

Comments scan(std::string_view text) {
    // Every comment starts with "#": a text without one has none to place.
    if (text.find('#') == std::string_view::npos) return {};
    try {
        return Scanner(text).run();
    } catch (const Lost&) {
        return {};
    }
}

}  // namespace cv_spec::toml_comments
