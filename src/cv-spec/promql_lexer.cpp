/*
 * Cuts an expression's text into a flat list of tokens in one pass from left to right, and words
 * the messages that place a fault by line and column. The main loop skips blanks and comments,
 * then picks a reader by the next character; a successful reader moves the shared position past
 * its token and appends it. The list ends with an End token or, at the first fault, with an Error
 * token that carries the finished message, so callers must look at the last token's kind. A stack
 * of open brackets is kept along the way because the meaning of a colon depends on it.
 */
#include "cv-spec/promql_lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "cv-core/text.hpp"

namespace cv_spec::promql {
namespace {

// These tests know ASCII only and ignore the locale. They all reject the '\0' that peek returns
// past the end, so a scan built on them stops there.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Expects a character that is_hex_digit accepts and does not check it. Octal digits go through
// here as well.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Milliseconds of each duration unit, in the only order units may appear.
struct Unit {
    std::string_view name;
    std::int64_t millis;
};
// The order of the rows is itself the rule lex_duration enforces by index. A year counts as 365
// days, without leap days.
constexpr Unit units[] = {
    {"y", 365LL * 24 * 3600 * 1000}, {"w", 7LL * 24 * 3600 * 1000}, {"d", 24LL * 3600 * 1000},
    {"h", 3600LL * 1000},            {"m", 60LL * 1000},            {"s", 1000},
    {"ms", 1},
};

// Good for one run only, since run moves the token list out. It holds a view of the input, which
// must stay alive meanwhile.
class Lexer {
public:
    explicit Lexer(std::string_view input) : in_(input) {}

    std::vector<Token> run() {
        for (;;) {
            skip_blanks_and_comments();
            if (pos_ >= in_.size()) {
                // The End token is empty and sits at the input's size, so a fault found there
                // still has a position to report.
                push(TokenKind::End, pos_, pos_);
                return std::move(tokens_);
            }
            if (!lex_one()) return std::move(tokens_);
        }
    }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<Token> tokens_;
    // Open brackets, innermost last: inside "[...]" a colon separates the
    // range of a subquery from its step, elsewhere it belongs to a metric
    // name such as job:requests:rate5m.
    std::string open_;

    // A NUL byte in the input looks the same as the end here, so code that must tell them apart
    // compares pos_ with the size instead.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0';
    }

    // The reference returned holds only until the next push, which may move the tokens in memory;
    // callers fill in the value or number at once.
    Token& push(TokenKind kind, std::size_t start, std::size_t end) {
        Token t;
        t.kind = kind;
        t.offset = start;
        t.text = in_.substr(start, end - start);
        tokens_.push_back(std::move(t));
        return tokens_.back();
    }

    // Ends the token list with an error token; always returns false.
    bool fail(std::size_t offset, std::string_view subject, std::string_view predicate = {},
              std::string_view hint = {}) {
        // The token covers no text; its value is the whole message. Returning false lets a reader
        // end with "return fail(...)", which stops run.
        Token& t = push(TokenKind::Error, offset, offset);
        t.value = located(in_, offset, subject, predicate, hint);
        return false;
    }

    // A comment ends before its line break, which the next turn skips as a blank. A "#" within a
    // string never gets here, as strings are read whole.
    void skip_blanks_and_comments() {
        while (pos_ < in_.size()) {
            if (is_blank(in_[pos_])) {
                ++pos_;
            } else if (in_[pos_] == '#') {
                while (pos_ < in_.size() && in_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // Needs pos_ on a character that is neither blank nor past the end. Numbers are tried before
    // the operators so that ".5" is read as a number.
    bool lex_one() {
        const std::size_t start = pos_;
        const char c = in_[pos_];
        if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return lex_number();
        if (is_alpha(c) || (c == ':' && !inside_brackets())) return lex_identifier();
        if (c == '"' || c == '\'') return lex_string(c);
        if (c == '`') return lex_raw_string();

        auto single = [&](TokenKind kind) {
            ++pos_;
            push(kind, start, pos_);
            return true;
        };
        auto pair = [&](char second, TokenKind two, TokenKind one) {
            if (peek(1) == second) {
                pos_ += 2;
                push(two, start, pos_);
            } else {
                ++pos_;
                push(one, start, pos_);
            }
            return true;
        };
        // Each opening bracket is pushed before its token is made, so in x[5m:1m] the colon is
        // read with "[" innermost and becomes a Colon token.
        switch (c) {
            case '(': open_.push_back('('); return single(TokenKind::LeftParen);
            case '{': open_.push_back('{'); return single(TokenKind::LeftBrace);
            case '[': open_.push_back('['); return single(TokenKind::LeftBracket);
            case ')': close(); return single(TokenKind::RightParen);
            case '}': close(); return single(TokenKind::RightBrace);
            case ']': close(); return single(TokenKind::RightBracket);
            case ',': return single(TokenKind::Comma);
            case ':': return single(TokenKind::Colon);
            case '@': return single(TokenKind::At);
            case '+': return single(TokenKind::Add);
            case '-': return single(TokenKind::Sub);
            case '*': return single(TokenKind::Mul);
            case '/': return single(TokenKind::Div);
            case '%': return single(TokenKind::Mod);
            case '^': return single(TokenKind::Pow);
            case '<': return pair('=', TokenKind::Lte, TokenKind::Lss);
            case '>': return pair('=', TokenKind::Gte, TokenKind::Gtr);
            case '=':
                // pair tests for one second character only, so "=~" has to be ruled out before
                // "==" and the single "=".
                if (peek(1) == '~') return pair('~', TokenKind::EqlRegex, TokenKind::Assign);
                return pair('=', TokenKind::Eql, TokenKind::Assign);
            case '!':
                // The second character is already known here, so pair takes its two-character
                // branch and its last argument is not used.
                if (peek(1) == '=') return pair('=', TokenKind::Neq, TokenKind::Neq);
                if (peek(1) == '~') return pair('~', TokenKind::NeqRegex, TokenKind::NeqRegex);
                return fail(start, "unexpected character \"!\"", {}, "write != or !~");
            default: break;
        }
        // Decoding gives the length of the whole character, so the message quotes all of its bytes
        // and not just the first.
        const cv_core::text::Decoded d = cv_core::text::decode(in_, pos_);
        return fail(start, "unexpected character " + cv_core::text::quoted(in_.substr(pos_, d.length)));
    }

    // Only the innermost bracket counts: within parentheses inside "[...]" a colon starts a name
    // again.
    bool inside_brackets() const { return !open_.empty() && open_.back() == '['; }
    void close() {
        // Drops the innermost bracket whatever its kind, and does nothing when none is open.
        if (!open_.empty()) open_.pop_back();
    }

    bool lex_identifier() {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && (is_alnum(in_[pos_]) || in_[pos_] == ':')) ++pos_;
        // Keywords, function names and metric names all become Identifier tokens; the lexer does
        // not tell them apart.
        push(TokenKind::Identifier, start, pos_);
        return true;
    }

    // A run of digits of one base, a single "_" allowed between two digits.
    void digits(bool (*digit)(char)) {
        while (pos_ < in_.size()) {
            if (digit(in_[pos_])) {
                ++pos_;
            } else if (in_[pos_] == '_' && pos_ > 0 && digit(in_[pos_ - 1]) && digit(peek(1))) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    bool lex_number() {
        const std::size_t start = pos_;
        bool hex = false;
        // The prefix counts only with a hex digit behind it, directly or after one "_". A bare 0x
        // is read as 0, and the "x" left over leads to the error below.
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X') &&
            (is_hex_digit(peek(2)) || (peek(2) == '_' && is_hex_digit(peek(3))))) {
            hex = true;
            pos_ += peek(2) == '_' ? 3 : 2;
            digits(is_hex_digit);
        } else {
            digits(is_digit);
            if (peek() == '.') {
                ++pos_;
                digits(is_digit);
            }
            // The exponent is taken only if a digit follows the "e" or its sign. In "1e" the
            // letter stays unread and the word is refused.
            if ((peek() == 'e' || peek() == 'E') &&
                (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
                pos_ += is_digit(peek(1)) ? 1 : 2;
                digits(is_digit);
            }
        }
        // A number must not run into a letter, digit, "_" or second dot, so 1.2.3 is not split
        // into two numbers.
        if (!is_alnum(peek()) && peek() != '.') {
            Token& t = push(TokenKind::Number, start, pos_);
            t.number = number_value(t.text, hex);
            return true;
        }
        // Letters right after the digits: a duration such as 1h30m, or a typo.
        while (pos_ < in_.size() && (is_alnum(in_[pos_]) || in_[pos_] == '.')) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        // Tests the characters only, loosely on purpose of wording: 1.5h passes here, and
        // lex_duration then refuses it with the rule for durations.
        const bool duration_like = !hex && word.find_first_not_of("0123456789.ywdhms") == std::string_view::npos &&
                                   word.find_first_of("ywdhms") != std::string_view::npos;
        if (!duration_like) return fail(start, "invalid number or duration " + cv_core::text::quoted(word));
        return lex_duration(start, word);
    }

    static double number_value(std::string_view text, bool hex) {
        std::string digits;
        // Separators go first, because std::from_chars would stop at a "_".
        for (char c : text)
            if (c != '_') digits.push_back(c);
        if (hex) {
            double v = 0;
            // Starts after the two characters of the prefix: 0x1F gives 1 * 16 + 15 = 31.
            for (std::size_t i = 2; i < digits.size(); ++i) v = v * 16 + hex_value(digits[i]);
            return v;
        }
        // A leading zero makes a run of octal digits an octal number (0755).
        bool octal = digits.size() > 1 && digits[0] == '0';
        // A single 8, 9, dot or exponent makes the number decimal again: 0755 is 493, but 089 is
        // 89 and 0.5 stays a fraction.
        for (char c : digits)
            if (c < '0' || c > '7') octal = false;
        if (octal) {
            double v = 0;
            for (char c : digits) v = v * 8 + (c - '0');
            return v;
        }
        double v = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc::result_out_of_range)
            return ptr == digits.data() ? 0 : std::numeric_limits<double>::infinity();
        return v;
    }

    // Units from the longest to the shortest, each at most once, each after
    // a run of plain digits: 1h30m, 90s, 1y2w, 500ms.
    bool lex_duration(std::size_t start, std::string_view word) {
        static constexpr std::string_view rule =
            "write whole numbers of y, w, d, h, m, s and ms, the longest unit first";
        const std::string bad = "invalid duration " + cv_core::text::quoted(word);
        std::size_t i = 0;
        // Index of the first unit still allowed. Moving it past each match refuses both 30m1h and
        // 1h1h.
        std::size_t next_unit = 0;
        std::int64_t total = 0;
        // Only noted while scanning, so a word that is also malformed is reported as invalid
        // rather than out of range.
        bool overflow = false;
        // For 1h30m the first turn adds 3600000 and the second 30 * 60000 = 1800000, so total ends
        // at 5400000 milliseconds, or 5400 seconds.
        while (i < word.size()) {
            std::int64_t n = 0;
            const std::size_t digits_start = i;
            while (i < word.size() && is_digit(word[i])) {
                // The bound leaves room for any next digit, so n * 10 + 9 still fits.
                if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) overflow = true;
                else n = n * 10 + (word[i] - '0');
                ++i;
            }
            // Catches a unit without a number, such as the "m" of 1hm, and a leading dot as in
            // .5m.
            if (i == digits_start) return fail(start, bad, {}, rule);
            std::size_t u = next_unit;
            for (; u < std::size(units); ++u) {
                const std::string_view name = units[u].name;
                if (word.substr(i, name.size()) != name) continue;
                // "m" must not swallow the "m" of "ms".
                if (name == "m" && word.substr(i, 2) == "ms") continue;
                break;
            }
            // No allowed unit matches: it is unknown, out of order, repeated, or missing after
            // trailing digits as in 1h30.
            if (u == std::size(units)) return fail(start, bad, {}, rule);
            i += units[u].name.size();
            next_unit = u + 1;
            // Both limits are tested before the arithmetic, as signed overflow is undefined.
            // 292471208y still fits, 292471209y does not.
            if (n > std::numeric_limits<std::int64_t>::max() / units[u].millis) overflow = true;
            else if (total > std::numeric_limits<std::int64_t>::max() - n * units[u].millis) overflow = true;
            else total += n * units[u].millis;
        }
        if (overflow) return fail(start, "duration " + cv_core::text::quoted(word), " is out of range");
        Token& t = push(TokenKind::Duration, start, pos_);
        // Millisecond precision survives as a fraction: 500ms becomes 0.5. Zero is accepted here.
        t.number = static_cast<double>(total) / 1000.0;
        return true;
    }

    bool lex_string(char quote) {
        const std::size_t start = pos_;
        ++pos_;
        std::string value;
        const std::string unterminated = std::string("close it with ") + quote;
        for (;;) {
            // A line break ends the string as unterminated; only a raw string may span lines. The
            // fault is placed at the opening quote.
            if (pos_ >= in_.size() || in_[pos_] == '\n') return fail(start, "unterminated string", {}, unterminated);
            const char c = in_[pos_];
            if (c == quote) {
                ++pos_;
                break;
            }
            // Bytes are copied as they are. In UTF-8 no part of a multi-byte character equals a
            // quote or backslash, so such characters pass whole.
            if (c != '\\') {
                value.push_back(c);
                ++pos_;
                continue;
            }
            // A backslash as the last byte leaves nothing to decode, so it is reported as an open
            // string before lex_escape looks beyond it.
            if (pos_ + 1 >= in_.size()) return fail(start, "unterminated string", {}, unterminated);
            if (!lex_escape(quote, value)) return false;
        }
        Token& t = push(TokenKind::String, start, pos_);
        t.value = std::move(value);
        return true;
    }

    // One escape sequence at pos_ (the backslash), with Go's rules: the
    // letters a b f n r t v, a backslash, the string's own quote, three
    // octal digits, \x and two hex digits, \u and four, \U and eight.
    bool lex_escape(char quote, std::string& value) {
        const std::size_t start = pos_;
        const char e = peek(1);
        auto escape_text = [&](std::size_t length) {
            return cv_core::text::quoted(in_.substr(start, std::min(length, in_.size() - start)));
        };
        switch (e) {
            case 'a': value.push_back('\a'); pos_ += 2; return true;
            case 'b': value.push_back('\b'); pos_ += 2; return true;
            case 'f': value.push_back('\f'); pos_ += 2; return true;
            case 'n': value.push_back('\n'); pos_ += 2; return true;
            case 'r': value.push_back('\r'); pos_ += 2; return true;
            case 't': value.push_back('\t'); pos_ += 2; return true;
            case 'v': value.push_back('\v'); pos_ += 2; return true;
            case '\\': value.push_back('\\'); pos_ += 2; return true;
            default: break;
        }
        // Only the quote that delimits this string may be escaped: \' within double quotes is an
        // unknown escape.
        if (e == quote) {
            value.push_back(quote);
            pos_ += 2;
            return true;
        }
        std::size_t count = 0;
        int base = 16;
        if (e >= '0' && e <= '7') {
            count = 3;
            base = 8;
        } else if (e == 'x') {
            count = 2;
        } else if (e == 'u') {
            count = 4;
        } else if (e == 'U') {
            count = 8;
        } else {
            const std::size_t length = 1 + cv_core::text::decode(in_, pos_ + 1).length;
            return fail(start, "unknown escape sequence " + escape_text(length));
        }
        // Octal escapes have no letter after the backslash, so their digits start one byte
        // earlier. \101 and \x41 both give 65, the letter A.
        const std::size_t digits_start = base == 8 ? pos_ + 1 : pos_ + 2;
        std::uint32_t code = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = digits_start + k;
            const char d = at < in_.size() ? in_[at] : '\0';
            const bool ok = base == 8 ? (d >= '0' && d <= '7') : is_hex_digit(d);
            if (!ok) return fail(start, "invalid escape sequence " + escape_text(at - start + 1));
            // Eight hex digits fill the 32 bits exactly, so no escape can overflow code.
            code = code * base + hex_value(d);
        }
        const std::size_t end = digits_start + count;
        if (base == 8 || e == 'x') {
            if (code > 255) return fail(start, "invalid escape sequence " + escape_text(end - start));
            value.push_back(static_cast<char>(code));
        } else {
            // Surrogates and values above the Unicode range have no UTF-8 form and are refused
            // before encoding.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return fail(start, "invalid escape sequence " + escape_text(end - start), {},
                            "it names no Unicode character");
            cv_core::text::append_utf8(value, static_cast<char32_t>(code));
        }
        pos_ = end;
        return true;
    }

    bool lex_raw_string() {
        const std::size_t start = pos_;
        // Backslashes mean nothing here, so the next backtick closes the string and the text
        // cannot contain one.
        const std::size_t close = in_.find('`', pos_ + 1);
        if (close == std::string_view::npos) return fail(start, "unterminated string", {}, "close it with `");
        pos_ = close + 1;
        Token& t = push(TokenKind::String, start, pos_);
        t.value = std::string(in_.substr(start + 1, close - start - 1));
        return true;
    }
};

}  // namespace

std::vector<Token> lex(std::string_view input) { return Lexer(input).run(); }

// Line and column count from 1, and columns count characters, not bytes: offset 3 in "a", line
// break, "bc" gives 2:2. An offset past the end is treated as the end.
std::string position(std::string_view input, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t i = 0;
    const std::size_t end = std::min(offset, input.size());
    while (i < end) {
        if (input[i] == '\n') {
            ++line;
            column = 1;
            ++i;
            continue;
        }
        i += cv_core::text::decode(input, i).length;
        ++column;
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// The predicate follows the position directly and must bring its own leading space, as " is out of
// range" does; the hint gets its "; " here. A lone "!" at the start gives: unexpected character
// "!" at 1:1; write != or !~
std::string located(std::string_view input, std::size_t offset, std::string_view subject,
                    std::string_view predicate, std::string_view hint) {
    std::string out(subject);
    out += " at ";
    out += position(input, offset);
    out += predicate;
    if (!hint.empty()) {
        out += "; ";
        out += hint;
    }
    return out;
}

}  // namespace cv_spec::promql
