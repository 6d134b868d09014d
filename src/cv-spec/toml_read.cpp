#include "cv-spec/toml_read.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cv-core/text.hpp"

namespace cv_spec::toml_read {
namespace {

// Where toml++'s white space test is undefined: it sorts characters from
// U+00A0 into blocks of 0x3FA and knows spaces in blocks 0, 5, 7, 11 and 63;
// in blocks 0, 11 and 63 it answers only for U+00A0, U+3000 and U+FEFF.
bool space_test_undefined(char32_t cp) {
    if (cp <= 0xA0 || cp >= 0xFEFF || cp == 0x3000) return false;
    const char32_t block = (cp - 0xA0) / 0x3FA;
    return block == 0 || block == 11 || block == 63;
}

// What toml++ takes for horizontal white space.
bool is_reader_space(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == 0xA0 || cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200B) ||
           cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 || cp == 0xFEFF;
}

// Private-use characters of planes 15 and 16 stand in for the characters
// of a text outside its strings: the reader treats any of them as it would
// the character (no white space, no key or value character), answers for
// them, and counts each as one column.
constexpr char32_t first_stand_in = 0xF0000;
constexpr char32_t last_stand_in = 0x10FFFD;

// `text` as the reader is to get it.
struct Defused {
    std::string text;
    // Stand-in and the character it stands for.
    std::vector<std::pair<char32_t, char32_t>> stand_ins;
    // Line and column, in `text`, of each "\uXXXX" written for a character.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> escapes;

    // A column of `text` as a column of the text as written.
    std::uint32_t written_column(std::uint32_t line, std::uint32_t column) const {
        std::uint32_t shift = 0;
        for (const auto& [at_line, at_column] : escapes) {
            if (at_line == line && at_column < column) shift += std::min<std::uint32_t>(5, column - at_column);
        }
        return column - shift;
    }
};

class Defuser {
public:
    explicit Defuser(std::string_view text) : text_(text) {}

    // None when the reader may have the text as it is.
    std::optional<Defused> run() {
        for (std::size_t at = 0; at < text_.size();) {
            const cv_core::text::Decoded d = cv_core::text::decode(text_, at);
            // Bytes that are no UTF-8 end the reading where they are.
            const char32_t cp = d.valid ? d.cp : char32_t{0xFFFFFFFF};
            const std::size_t next = at + d.length;
            const std::size_t taken = step(cp, at, next);
            previous_ = cp;
            at = taken;
        }
        if (!out_) return std::nullopt;
        out_->text.append(text_, copied_);
        return std::move(out_);
    }

private:
    enum class State {
        plain,
        comment,
        basic,
        basic_escape,
        literal,
        multi_basic,
        // After a multi-line basic string's '\', then after white space that
        // follows it, then on the lines a line-ending backslash skips.
        multi_escape,
        multi_escape_space,
        multi_skipping,
        multi_literal,
    };

    // Handles the character `cp` at [at, next); returns where the next one
    // starts.
    std::size_t step(char32_t cp, std::size_t at, std::size_t next) {
        // After a carriage return the reader wants a line feed and fails on
        // anything else before it looks at it again.
        const bool after_cr = previous_ == U'\r';
        switch (state_) {
            case State::plain:
                if (cp == U'#') state_ = State::comment;
                if (cp == U'"' || cp == U'\'') return open_string(cp, at);
                if (space_test_undefined(cp) && !after_cr) stand_in(cp, at, next);
                break;
            case State::comment:
                if (cp == U'\n') state_ = State::plain;
                break;
            case State::basic:
                if (cp == U'\\') state_ = State::basic_escape;
                if (cp == U'"' || cp == U'\n') state_ = State::plain;
                break;
            case State::basic_escape: state_ = State::basic; break;
            case State::literal:
                if (cp == U'\'' || cp == U'\n') state_ = State::plain;
                break;
            case State::multi_literal:
                if (cp == U'\'') return close_run(U'\'', at);
                break;
            case State::multi_escape:
                if (cp == U'\n' || cp == U'\r') {
                    state_ = State::multi_skipping;
                } else if (is_reader_space(cp)) {
                    state_ = State::multi_escape_space;
                } else {
                    if (space_test_undefined(cp)) stand_in(cp, at, next);
                    state_ = State::multi_basic;
                }
                break;
            case State::multi_escape_space:
                if (cp == U'\n' || cp == U'\r') {
                    state_ = State::multi_skipping;
                } else if (!is_reader_space(cp)) {
                    // The reader fails here: the backslash does not end its line.
                    if (space_test_undefined(cp) && !after_cr) stand_in(cp, at, next);
                    state_ = State::multi_basic;
                }
                break;
            case State::multi_basic:
            case State::multi_skipping:
                if (cp == U'"') return close_run(U'"', at);
                if (cp == U'\\') {
                    state_ = State::multi_escape;
                } else if (state_ == State::multi_skipping && !(cp >= U'\n' && cp <= U'\r') && !is_reader_space(cp)) {
                    // The first character the reader keeps: the same character
                    // as an escape, where the reader asks nothing of it.
                    if (space_test_undefined(cp) && !after_cr) escape(cp, at, next);
                    state_ = State::multi_basic;
                }
                break;
        }
        advance_position(cp);
        return next;
    }

    // A quote in plain text opens a string, three a multi-line one.
    std::size_t open_string(char32_t quote, std::size_t at) {
        const bool multi = text_.substr(at, 3) == std::string(3, static_cast<char>(quote));
        if (quote == U'"') state_ = multi ? State::multi_basic : State::basic;
        else state_ = multi ? State::multi_literal : State::literal;
        const std::size_t length = multi ? 3 : 1;
        column_ += static_cast<std::uint32_t>(length);
        return at + length;
    }

    // In a multi-line string, a run of quotes: three to five end the string
    // (the reader takes at most five), fewer are part of it.
    std::size_t close_run(char32_t quote, std::size_t at) {
        std::size_t run = 0;
        while (at + run < text_.size() && text_[at + run] == static_cast<char>(quote) && run < 5) ++run;
        state_ = run >= 3 ? State::plain : (quote == U'"' ? State::multi_basic : State::multi_literal);
        column_ += static_cast<std::uint32_t>(run);
        previous_ = quote;
        return at + run;
    }

    void advance_position(char32_t cp) {
        if (cp == U'\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
    }

    // Copies the text up to `at` and leaves [at, next) to the caller.
    Defused& replace(std::size_t at, std::size_t next) {
        if (!out_) {
            out_.emplace();
            out_->text.reserve(text_.size() + 16);
        }
        out_->text.append(text_, copied_, at - copied_);
        copied_ = next;
        return *out_;
    }

    void stand_in(char32_t cp, std::size_t at, std::size_t next) {
        Defused& out = replace(at, next);
        auto known = std::find_if(out.stand_ins.begin(), out.stand_ins.end(), [&](const auto& s) { return s.second == cp; });
        if (known == out.stand_ins.end()) {
            out.stand_ins.emplace_back(fresh_stand_in(), cp);
            known = std::prev(out.stand_ins.end());
        }
        cv_core::text::append_utf8(out.text, known->first);
    }

    // A stand-in the text does not hold already, so the reader's messages
    // can be given their character back.
    char32_t fresh_stand_in() {
        if (!used_) {
            used_.emplace();
            cv_core::text::for_each_char(text_, [&](char32_t c) {
                if (c >= first_stand_in && c <= last_stand_in) used_->push_back(c);
            });
            std::sort(used_->begin(), used_->end());
        }
        while (next_stand_in_ <= last_stand_in && std::binary_search(used_->begin(), used_->end(), next_stand_in_)) {
            ++next_stand_in_;
        }
        // A text holding every one of them is read with U+FFFD in the messages.
        if (next_stand_in_ > last_stand_in) return cv_core::text::replacement_char;
        return next_stand_in_++;
    }

    void escape(char32_t cp, std::size_t at, std::size_t next) {
        Defused& out = replace(at, next);
        static constexpr char hex[] = "0123456789ABCDEF";
        out.text += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.text += hex[(cp >> shift) & 0xF];
        out.escapes.emplace_back(line_, column_);
        column_ += 5;
    }

    std::string_view text_;
    State state_ = State::plain;
    char32_t previous_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
    std::size_t copied_ = 0;
    std::optional<Defused> out_;
    std::optional<std::vector<char32_t>> used_;
    char32_t next_stand_in_ = first_stand_in;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

toml::table parse(std::string_view text) {
    // Only characters past U+00A0 concern the reader's test.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xC2; })) {
        return toml::parse(text);
    }
    const std::optional<Defused> defused = Defuser(text).run();
    if (!defused) return toml::parse(text);
    try {
        return toml::parse(defused->text);
    } catch (const toml::parse_error& e) {
        std::string description(e.description());
        for (const auto& [stand_in, written] : defused->stand_ins) {
            replace_all(description, cv_core::text::to_utf8(stand_in), cv_core::text::to_utf8(written));
        }
        toml::source_region where = e.source();
        where.begin.column = defused->written_column(where.begin.line, where.begin.column);
        where.end.column = defused->written_column(where.end.line, where.end.column);
        throw toml::parse_error(description.c_str(), where);
    }
}

}  // namespace cv_spec::toml_read
