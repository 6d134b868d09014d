/*
 * Checks a journey script in two stages. The engine compiles it first; only when that succeeds do
 * the token rules run, judging each identifier by the one token before it and the few after it.
 * The tokenizer is a single forward pass that keeps just enough state, a brace depth and a stack
 * of open template substitutions, to tell code from strings, templates, comments and regular
 * expressions. Declarations are indexed once per script, and the index refers into the token
 * vector, which therefore has to stay alive and unchanged while the rules run.
 */
#include "di-rivuvid/check.hpp"

#include <algorithm>
#include <array>

#include "cv-core/text.hpp"
#include "di-rivuvid/engine.hpp"

namespace di_rivuvid::check {
namespace {

namespace text = cv_core::text;

// The members accepted after "app."; a method added to the journey API has to be added here too,
// or scripts that use it are reported.
constexpr std::array<std::string_view, 17> api_methods = {
    "assert",     "clear",    "click", "clickAt",  "drag",     "fill", "find", "navigate", "press",
    "readText",   "screenshot", "secret", "snapshot", "step", "typeText", "wait", "waitFor"};

// Reported wherever they stand as an identifier, called or not, except behind a dot or as an
// object key.
constexpr std::array<std::string_view, 23> unavailable_globals = {
    "os",          "std",          "Bun",          "eval",           "Deno",          "fetch",
    "Worker",      "require",      "process",      "Atomics",        "Function",      "WebSocket",
    "setTimeout",  "globalThis",   "EventSource",  "setInterval",    "WebAssembly",   "setImmediate",
    "clearTimeout", "clearInterval", "XMLHttpRequest", "queueMicrotask", "SharedArrayBuffer"};

// Reported only when used with "." or "(" and not declared by the script, since these are also
// ordinary variable names.
constexpr std::array<std::string_view, 6> other_tools = {"cy", "page", "driver", "browser", "puppeteer", "playwright"};

// After these words a "/" starts a regular expression, not a division.
constexpr std::array<std::string_view, 11> regex_keywords = {"do",   "in",    "of",     "new",    "case",  "else",
                                                             "void", "throw", "return", "typeof", "delete"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// ASCII is decided here, and the Unicode tables are asked only from U+0080 up. "_" and "$" are not
// included, so callers that accept them test for them as well.
bool is_word(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || (c >= 0x80 && (text::is_alphabetic(c) || text::is_numeric(c)));
}
bool is_ident_start(char32_t c) {
    return is_ascii_alpha(c) || c == U'$' || c == U'_' || (c >= 0x80 && text::is_alphabetic(c));
}

class Tokenizer {
public:
    // Works on code points, so that one index step is one character and look-ahead never lands
    // inside a UTF-8 sequence.
    explicit Tokenizer(std::string_view script) : s_(text::to_u32(script)) {}

    // Each branch of step() either moves p_ forward or sets the error, which is what ends this
    // loop. The result is moved out, so a Tokenizer can run only once.
    Tokenized run() {
        while (p_ < s_.size() && !out_.error) step();
        return std::move(out_);
    }

private:
    // Gives U+0000 beyond the end, so look-ahead needs no bounds test of its own; has() tells the
    // end from a real NUL.
    char32_t at(std::size_t i) const { return i < s_.size() ? s_[i] : U'\0'; }
    bool has(std::size_t i) const { return i < s_.size(); }

    void push(TokenKind kind, std::u32string_view t, std::uint32_t line) {
        out_.tokens.push_back({kind, text::to_utf8(t), line});
    }
    void fail(std::uint32_t line, const char* message) { out_.error = TokenError{line, message}; }

    // Decides from the last token whether "/" can begin a literal. After a name, a literal or a
    // closing bracket it is a division, as in "total / 2"; after an operator, an opening bracket,
    // a keyword as in "return /x/", or at the start of the script it begins a regular expression.
    bool regex_allowed() const {
        if (out_.tokens.empty()) return true;
        const Token& last = out_.tokens.back();
        if (last.kind == TokenKind::Ident) return is_one_of(last.text, regex_keywords);
        if (last.kind == TokenKind::Punct) return last.text != ")" && last.text != "]" && last.text != "}";
        return false;
    }

    // The order of the tests matters. Comments come before regular expressions, so that "//" is
    // not read as an empty one, and the end of a substitution comes before plain punctuation, so
    // that its "}" resumes the template.
    void step() {
        const char32_t c = s_[p_];
        if (c == U'\n') {
            ++line_;
            ++p_;
        } else if (text::is_white_space(c)) {
            ++p_;
        } else if (c == U'/' && at(p_ + 1) == U'*') {
            block_comment();
        } else if (c == U'/' && at(p_ + 1) == U'/') {
            while (has(p_) && s_[p_] != U'\n') ++p_;
        } else if (c == U'/' && regex_allowed()) {
            regex();
        } else if (c == U'`') {
            template_piece(p_ + 1);
        } else if (c == U'}' && !substitutions_.empty() && substitutions_.back() == depth_) {
            // The depth is back at the value saved at "${", so this brace ends the substitution
            // and not an object inside it. In "${ {a: 1} }" at depth 0, the inner "{" raises the
            // depth to 1, the inner "}" lowers it to 0, and only the next "}" matches the saved 0.
            substitutions_.pop_back();
            template_piece(p_ + 1);
        } else if (c == U'\'' || c == U'"') {
            string(c);
        } else if (is_ident_start(c)) {
            const std::size_t start = p_;
            while (has(p_) && (is_word(s_[p_]) || s_[p_] == U'_' || s_[p_] == U'$')) ++p_;
            push(TokenKind::Ident, std::u32string_view(s_).substr(start, p_ - start), line_);
        } else if (is_ascii_digit(c) || (c == U'.' && is_ascii_digit(at(p_ + 1)))) {
            while (has(p_) && (is_word(s_[p_]) || s_[p_] == U'_' || s_[p_] == U'.')) ++p_;
            // Letters, digits, "_" and "." are taken together, so "1_000.5e3" is one token. A sign
            // ends the run: "1e-5" comes out as Other, "-", Other.
            push(TokenKind::Other, {}, line_);
        } else if (c == U'?' && at(p_ + 1) == U'.' && !is_ascii_digit(at(p_ + 2))) {
            // The digit test keeps "a?.5:1" a conditional: there "?" is a token of its own and
            // ".5" a number.
            push(TokenKind::Punct, U"?.", line_);
            p_ += 2;
        } else {
            if (c == U'{') ++depth_;
            // A "}" without a partner leaves the depth at 0; the unsigned counter would otherwise
            // wrap.
            if (c == U'}' && depth_ > 0) --depth_;
            push(TokenKind::Punct, std::u32string_view(&s_[p_], 1), line_);
            ++p_;
        }
    }

    // An unclosed block comment runs to the end of the script.
    void block_comment() {
        p_ += 2;
        while (has(p_) && !(s_[p_] == U'*' && at(p_ + 1) == U'/')) {
            if (s_[p_] == U'\n') ++line_;
            ++p_;
        }
        p_ = std::min(p_ + 2, s_.size());
    }

    void regex() {
        // Inside a character class "/" is an ordinary character: "/[/]/" ends at its third slash.
        bool in_class = false;
        for (++p_; has(p_); ++p_) {
            const char32_t c = s_[p_];
            if (c == U'\\') {
                // Moves onto the escaped character, and the loop's own increment then passes it,
                // so "\/" does not end the literal and "\[" opens no class.
                ++p_;
            } else if (c == U'\n') {
                return fail(line_, "unterminated regular expression");
            } else if (c == U'[') {
                in_class = true;
            } else if (c == U']') {
                in_class = false;
            } else if (c == U'/' && !in_class) {
                ++p_;
                break;
            }
        }
        // A backslash as the last character takes p_ one beyond the end, so it is brought back
        // before the flags are read.
        p_ = std::min(p_, s_.size());
        while (has(p_) && is_word(s_[p_])) ++p_;
        push(TokenKind::Other, {}, line_);
    }

    // One piece of a template literal, from `q` up to "${" or the closing
    // backtick.
    void template_piece(std::size_t q) {
        // The token and the error carry the line where the piece starts, so line_ may take over
        // the running count only after the push.
        const std::uint32_t start = line_;
        std::uint32_t counter = line_;
        for (;;) {
            if (q >= s_.size()) return fail(start, "unterminated template literal");
            const char32_t c = s_[q];
            if (c == U'\n') {
                ++counter;
                ++q;
            } else if (c == U'\\') {
                // Passes the escaped character, so an escaped backtick or "$" does not end the
                // piece. This may go beyond the end, which the test at the top of the loop
                // catches.
                q += 2;
            } else if (c == U'$' && at(q + 1) == U'{') {
                // The "{" of "${" is not counted in depth_. The current value is saved instead,
                // and step() resumes this template at the "}" met at that same depth; the stack
                // lets templates nest.
                substitutions_.push_back(depth_);
                p_ = q + 2;
                break;
            } else if (c == U'`') {
                p_ = q + 1;
                break;
            } else {
                ++q;
            }
        }
        push(TokenKind::Other, {}, start);
        line_ = counter;
    }

    void string(char32_t quote) {
        const std::uint32_t start = line_;
        std::uint32_t counter = line_;
        std::u32string decoded;
        std::size_t q = p_ + 1;
        while (q < s_.size()) {
            const char32_t c = s_[q];
            if (c == quote) {
                ++q;
                break;
            }
            if (c == U'\\') {
                // A backslash with nothing behind it is kept as it is.
                if (q + 1 >= s_.size()) {
                    decoded += c;
                    ++q;
                    break;
                }
                const char32_t next = s_[q + 1];
                if (next == U'\n') {
                    ++counter;
                } else {
                    // Only "\n" and "\t" are decoded; any other escape keeps the character after
                    // the backslash, so "\x41" becomes "x41". A backslash before a line feed
                    // continues the string and adds nothing.
                    decoded += next == U'n' ? U'\n' : next == U't' ? U'\t' : next;
                }
                q += 2;
                continue;
            }
            // Names the line reached, which lies behind the string's first line if continuations
            // came before.
            if (c == U'\n') return fail(counter, "unterminated string");
            decoded += c;
            ++q;
        }
        push(TokenKind::Str, decoded, start);
        line_ = counter;
        p_ = q;
    }

    std::u32string s_;
    // The next code point to read.
    std::size_t p_ = 0;
    std::uint32_t line_ = 1;
    // Open braces that were pushed as Punct tokens.
    std::size_t depth_ = 0;
    // The value of depth_ at each open "${", innermost last.
    std::vector<std::size_t> substitutions_;
    Tokenized out_;
};

std::string at_line(std::uint32_t line, std::string_view message) {
    return "line " + std::to_string(line) + ": " + std::string(message);
}

// Accepts null, so that a neighbour beyond either end of the script simply does not match.
bool is_punct(const Token* token, std::string_view text) {
    return token && token->kind == TokenKind::Punct && token->text == text;
}

const Token* token_at(const std::vector<Token>& tokens, std::size_t i) {
    return i < tokens.size() ? &tokens[i] : nullptr;
}

// The message of the Ident at `i`, if any.
std::optional<std::string> rule_for(const std::vector<Token>& tokens, std::size_t i, const Declarations& declared) {
    const Token& t = tokens[i];
    const Token* prev = i > 0 ? &tokens[i - 1] : nullptr;
    const Token* next = token_at(tokens, i + 1);
    const Token* after = token_at(tokens, i + 2);
    // Behind a dot the name is a property of something else: "x.fetch" and "x.app" pass.
    if (is_punct(prev, ".") || is_punct(prev, "?.")) return std::nullopt;
    // Only the rule on unavailable globals uses this, so that "{ process: 1 }" passes.
    const bool object_key = (is_punct(prev, "{") || is_punct(prev, ",")) && is_punct(next, ":");
    const std::string& name = t.text;

    if (is_one_of(name, other_tools)) {
        // Needs both a use and no declaration up to this point, so a script's own "const page =
        // ..." silences the message for later uses.
        if ((is_punct(next, ".") || is_punct(next, "(")) && !declared.is_declared(i)) {
            return at_line(t.line, name + " is not defined: journey scripts use the journey API, app.* "
                                          "(app.click({ role: \"button\", name: \"\u2026\" }); "
                                          "see /catalog/journey/api.d.ts)");
        }
    } else if (name == "app") {
        if ((is_punct(next, ".") || is_punct(next, "?.")) && after && after->kind == TokenKind::Ident) {
            const std::string& member = after->text;
            if (!is_one_of(member, api_methods)) {
                return at_line(t.line, "app." + member + " is not part of the journey API");
            }
            // "app", the dot and the member take the places i to i + 2, so a call's "(" is the
            // first token of this span; it is empty when the member ends the script.
            const std::span<const Token> rest =
                i + 3 <= tokens.size() ? std::span<const Token>(tokens).subspan(i + 3) : std::span<const Token>();
            if (member == "assert" && literal_condition(rest)) {
                return at_line(t.line, "app.assert with a literal condition never fails; assert on a value, "
                                       "e.g. app.assert(app.find({ text: \"monatlich\" }), \"price missing\")");
            }
        } else if (is_punct(next, "[")) {
            return at_line(t.line, "dynamic access to app is not allowed");
        }
        return std::nullopt;
    } else if (name == "async" || name == "await") {
        return at_line(t.line, name + " is not supported; the journey API is synchronous");
    } else if (name == "import" || name == "export") {
        return at_line(t.line, "modules are not available in journey scripts");
    } else if (name == "console") {
        if (is_punct(next, ".") && after && after->kind == TokenKind::Ident && after->text != "log") {
            return at_line(t.line, "console." + after->text + " is not available; use console.log or print");
        }
        return std::nullopt;
    }
    if (!object_key && is_one_of(name, unavailable_globals)) {
        return at_line(t.line, name + " is not available in journey scripts");
    }
    return std::nullopt;
}

}  // namespace

Tokenized tokenize(std::string_view script) { return Tokenizer(script).run(); }

// The map's keys are views into the tokens' texts and tokens_ is a reference, so the vector must
// outlive this object and must not change.
Declarations::Declarations(const std::vector<Token>& tokens) : tokens_(tokens) {
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        const Token& keyword = tokens[k];
        const Token& name = tokens[k + 1];
        if (keyword.kind != TokenKind::Ident || name.kind != TokenKind::Ident) continue;
        // try_emplace keeps the position already stored, so the earliest declaration counts. Only
        // the name directly behind the keyword is recorded.
        if (keyword.text == "const" || keyword.text == "let" || keyword.text == "var") first_.try_emplace(name.text, k + 1);
    }
}

bool Declarations::is_declared(std::size_t index) const {
    if (index >= tokens_.size() || tokens_[index].kind != TokenKind::Ident) return false;
    const auto it = first_.find(tokens_[index].text);
    // The declared name itself sits at the stored position, hence "<=" and not "<".
    return it != first_.end() && it->second <= index;
}

// Indexes all tokens for one answer; for repeated tests keep one Declarations, as check_script
// does.
bool is_declared(const std::vector<Token>& tokens, std::size_t index) { return Declarations(tokens).is_declared(index); }

bool literal_condition(std::span<const Token> rest) {
    if (rest.size() < 2 || rest[0].kind != TokenKind::Punct || rest[0].text != "(") return false;
    const Token& first = rest[1];
    switch (first.kind) {
        case TokenKind::Str:
        case TokenKind::Other:
            // The literal has to be the whole argument: "(1, " matches, while in "("a" + b" the
            // "+" behind the string shows a larger expression.
            return rest.size() > 2 && rest[2].kind == TokenKind::Punct && (rest[2].text == "," || rest[2].text == ")");
        case TokenKind::Punct:
            // The opening brace is enough, because an object is truthy in JavaScript whatever it
            // contains.
            return first.text == "{";
        case TokenKind::Ident:
            return false;
    }
    return false;
}

std::vector<std::string> check_script(std::string_view script) {
    std::vector<std::string> messages;
    if (const auto error = engine::compile(script)) {
        messages.push_back(error->line ? at_line(*error->line, "syntax error: " + error->message)
                                       : "syntax error: " + error->message);
        // Outside an async function "await x" is a syntax error in a classic script, and the
        // engine's wording does not point to the style as the cause. The first async or await
        // therefore adds one hint; if tokenizing fails, the engine's message stands alone.
        const Tokenized tokenized = tokenize(script);
        if (!tokenized.error) {
            for (const Token& t : tokenized.tokens) {
                if (t.kind == TokenKind::Ident && (t.text == "async" || t.text == "await")) {
                    messages.push_back(at_line(t.line, "the journey API is synchronous: no async or await "
                                                       "(app.click(sel), not await page.click(sel); "
                                                       "see /catalog/journey/api.d.ts)"));
                    break;
                }
            }
        }
        return messages;
    }
    const Tokenized tokenized = tokenize(script);
    if (tokenized.error) return {at_line(tokenized.error->line, tokenized.error->message)};
    const Declarations declared(tokenized.tokens);
    for (std::size_t i = 0; i < tokenized.tokens.size(); ++i) {
        if (tokenized.tokens[i].kind != TokenKind::Ident) continue;
        auto message = rule_for(tokenized.tokens, i, declared);
        // Compared with the previous message only. The text contains the line, so a name used
        // twice in a row on one line is reported once, and again on another line.
        if (message && (messages.empty() || messages.back() != *message)) messages.push_back(std::move(*message));
    }
    return messages;
}

}  // namespace di_rivuvid::check
