/*
 * Turns the text of MIB modules into tokens, and the tokens into module names, import lists and
 * definitions. A file's text goes through tokenize, then read_file walks the tokens once and adds
 * what it finds to a MibRead shared by all files. A definition keeps only the span of its clause
 * tokens; clause and clause_values read SYNTAX, ACCESS and the others from that span on demand.
 * Tokens are views and definitions hold spans over them, so the file texts and the token vectors
 * must outlive the results. Malformed input raises no error here: it is skipped, or reading of
 * that file stops.
 */
#include "do-vad/mib.hpp"

#include <algorithm>

#include "cv-core/text.hpp"

namespace do_vad::mib {

namespace text = cv_core::text;

namespace {

bool is_alnum(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }

// MIB files are almost all ASCII, so each ASCII byte is classified by a
// table and only characters past ASCII are decoded and asked of ICU.
enum : unsigned char { other = 0, space = 1, word = 2 };

// Filled at compile time. The hyphen stays `other` because whether it continues a Word depends on
// the byte after it, which word_end looks at.
constexpr std::array<unsigned char, 256> ascii_classes = [] {
    std::array<unsigned char, 256> t{};  // bytes past ASCII are `other` here
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) t[static_cast<unsigned char>(c)] = space;
    for (int c = '0'; c <= '9'; ++c) t[c] = word;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = word;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = word;
    t['_'] = word;
    return t;
}();

bool is_ascii(unsigned char b) { return b < 0x80; }

// False for an empty view. read_value asks this before to_u32, which subtracts '0' from each
// character without checking it.
bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits as an unsigned 32-bit value; nullopt when it does not fit.
std::optional<std::uint32_t> to_u32(std::string_view digits) {
    // The limit is tested after each digit, so v is at most 4294967295 before the next step and v
    // * 10 + 9 cannot overflow 64 bits. "4294967295" is returned; "4294967296" gives nullopt at
    // its last digit. Leading zeros do no harm.
    std::uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The end of the Word that starts at `i`: over word characters and hyphens,
// but not onto a hyphen that starts a comment.
std::size_t word_end(std::string_view s, std::size_t i) {
    // For "if-Index--x" the first hyphen is passed because 'I' follows it, and the scan stops at
    // 8, on the "--", which tokenize then reads as a comment. MAX-ACCESS stays one Word in the
    // same way. A hyphen that is the last byte of the text is taken into the Word.
    const std::size_t n = s.size();
    while (i < n) {
        // The common case first: a run of ASCII letters, digits and underscores.
        while (i < n && ascii_classes[static_cast<unsigned char>(s[i])] == word) ++i;
        if (i == n) break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (is_ascii(b)) {
            if (ascii_classes[b] == word) {
                ++i;
            } else if (b == '-' && !(i + 1 < n && s[i + 1] == '-')) {
                ++i;
            } else {
                break;
            }
        } else {
            // Past ASCII the step is the decoded length, so a Word is never cut inside a
            // character. A character that is neither letter nor number is left for the caller.
            const text::Decoded d = text::decode(s, i);
            if (!is_alnum(d.cp)) break;
            i += d.length;
        }
    }
    return i;
}

// Where a comment that starts at `i` (after its "--") ends: after the next
// line feed or the next "--", or at the end of the text.
std::size_t comment_end(std::string_view s, std::size_t i) {
    // The caller passes the position after the opening "--", so "----" is a complete, empty
    // comment and the text after it on the same line is tokenized again.
    const std::size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == '\n') return i + 1;
        if (c == '-' && i + 1 < n && s[i + 1] == '-') return i + 2;
        ++i;
    }
    return n;
}

// Parent and components of the tokens between "{" and "}".
void read_value(std::span<const MibToken> value, MibDefinition& def) {
    // "{ ifEntry 2 }" gives parent ifEntry and components [2]. "{ iso org(3) dod(6) 1 }" gives
    // parent iso and components [3, 6, 1]: a name with a number in brackets counts as its number,
    // and a bare name counts only in first place, as the parent.
    std::size_t p = 0;
    while (p < value.size()) {
        const MibToken& t = value[p];
        if (t.is_word() && all_ascii_digits(t.text)) {
            // An oversized number still takes its place so later numbers keep theirs.
            def.components.push_back(to_u32(t.text).value_or(0));
            p += 1;
        } else if (t.is_word() && p + 1 < value.size() && value[p + 1].is_symbol("(")) {
            std::optional<std::uint32_t> number;
            if (p + 2 < value.size() && value[p + 2].is_word() && all_ascii_digits(value[p + 2].text)) {
                number = to_u32(value[p + 2].text);
            }
            if (number) {
                // A root written with its number, such as iso(1) when is_root knows iso, becomes
                // the parent and its number is dropped. Any other name with a number in first
                // place adds a component and leaves the parent unset.
                if (p == 0 && is_root(t.text)) {
                    def.parent = t.text;
                } else {
                    def.components.push_back(*number);
                }
            }
            // Steps over four tokens: the name, "(", the number and ")".
            p += 4;
        } else {
            if (t.is_word() && p == 0) def.parent = t.text;
            p += 1;
        }
    }
}

// Words that end the clause before them. is_stop_keyword turns away lengths outside 5 (UNITS,
// INDEX) to 13 (NOTIFICATIONS) and words that don't start with A to Z, so an entry beyond those
// bounds would never match unless they are widened too.
constexpr std::array<std::string_view, 21> STOP_KEYWORDS = {
    "SYNTAX",      "ACCESS",       "STATUS",      "DEFVAL",   "MODULE",    "DESCRIPTION",  "MAX-ACCESS",
    "MIN-ACCESS",  "UNITS",        "INDEX",       "REFERENCE", "ENTERPRISE", "DISPLAY-HINT", "AUGMENTS",
    "REVISION",    "OBJECTS",      "VARIABLES",   "LAST-UPDATED", "ORGANIZATION", "CONTACT-INFO",
    "NOTIFICATIONS",
};

bool is_stop_keyword(std::string_view w) {
    // Most words of a clause are lower case or of another length; they are
    // turned away before the list is searched.
    if (w.size() < 5 || w.size() > 13 || w[0] < 'A' || w[0] > 'Z') return false;
    return std::find(STOP_KEYWORDS.begin(), STOP_KEYWORDS.end(), w) != STOP_KEYWORDS.end();
}

// The clause whose keyword is the token at `keyword`.
std::span<const MibToken> clause_after(std::span<const MibToken> tokens, std::size_t keyword) {
    // The result leaves out both the keyword and the word that stops it: from "SYNTAX INTEGER
    // (0..10) ACCESS read-only" comes INTEGER ( 0 .. 10 ). It is empty when the keyword is the
    // last token.
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(keyword) + 1;
    auto j = first;
    int depth = 0;
    for (; j != tokens.end(); ++j) {
        // A stop keyword counts only outside brackets, so an enumeration label or index name
        // spelled like one does not cut the clause short. The first token is taken whatever it is.
        // Quoted text is not a Word, so keywords in a description never stop a clause.
        if (j != first && depth == 0 && j->is_word() && is_stop_keyword(j->text)) break;
        if (j->type != MibToken::Type::Symbol) continue;
        if (j->text == "(" || j->text == "{") ++depth;
        if (j->text == ")" || j->text == "}") --depth;
    }
    return std::span<const MibToken>(first, j);
}

// `s` trimmed, with every run of White_Space characters made one space:
// runs become single spaces first, so trimming is then one space at each end.
std::string collapse_white_space(std::string_view s) {
    // "  a \n b " first becomes " a b " and then "a b". Text that is all white space becomes one
    // space, which the first trim removes, leaving an empty string.
    std::string out;
    out.reserve(s.size());
    bool in_space = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length = 1;
        bool white = false;
        if (is_ascii(b)) {
            white = ascii_classes[b] == space;
            if (!white) {
                // A run of ASCII that is not white space goes in at once.
                while (i + length < s.size() && is_ascii(static_cast<unsigned char>(s[i + length])) &&
                       ascii_classes[static_cast<unsigned char>(s[i + length])] != space) {
                    ++length;
                }
            }
        } else {
            const text::Decoded d = text::decode(s, i);
            length = d.length;
            white = text::is_white_space(d.cp);
        }
        if (!white) {
            out.append(s.substr(i, length));
        } else if (!in_space) {
            out += ' ';
        }
        in_space = white;
        i += length;
    }
    if (out.ends_with(' ')) out.pop_back();
    if (out.starts_with(' ')) out.erase(0, 1);
    return out;
}

// "a, b FROM M-ONE c FROM M-TWO": each name with the module after the
// FROM that follows it. Names after the last FROM come from nowhere.
void read_imports(std::string_view module, std::span<const MibToken> list, std::vector<MibImport>& out) {
    // Index of the first name still waiting for its FROM. It starts at out.size() because `out`
    // already holds the imports of earlier lists, which must be neither relabelled nor erased.
    // With "a, b FROM M-ONE c" and an empty `out`, a and b get M-ONE, pending becomes 2, and c at
    // index 2 is erased at the end.
    std::size_t pending = out.size();
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (!list[j].is_word()) continue;
        if (list[j].text == "FROM" && j + 1 < list.size() && list[j + 1].is_word()) {
            for (std::size_t k = pending; k < out.size(); ++k) out[k].from = list[j + 1].text;
            pending = out.size();
            // Steps over the module name, which would otherwise be added as an imported name.
            ++j;
        } else {
            out.push_back({module, list[j].text, {}});
        }
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(pending), out.end());
}

}  // namespace

bool is_root(std::string_view name) {
    return std::any_of(ROOTS.begin(), ROOTS.end(), [&](const Root& r) { return r.name == name; });
}

std::vector<MibToken> tokenize(std::string_view s) {
    std::vector<MibToken> out;
    tokenize(s, out);
    return out;
}

// Appends to `out` and keeps what is there. The tokens are views into `s`, apart from the "''"
// literal, so `s` must stay alive as long as they are used.
void tokenize(std::string_view s, std::vector<MibToken>& out) {
    using Type = MibToken::Type;
    const std::size_t n = s.size();
    // A guess of one token for eight bytes, to save reallocations; a wrong guess changes nothing
    // in the result.
    out.reserve(out.size() + n / 8);
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!is_ascii(b)) {
            const text::Decoded d = text::decode(s, i);
            if (is_alnum(d.cp)) {
                const std::size_t end = word_end(s, i + d.length);
                out.push_back({Type::Word, s.substr(i, end - i)});
                i = end;
            } else {
                // Any other character past ASCII gives no token but still separates the Words
                // around it.
                i += d.length;
            }
            continue;
        }
        switch (b) {
            case '"': {
                // Without a closing quote find gives npos, min turns that into n, and the Text
                // runs to the end; i then becomes n + 1, which ends the loop. The token holds the
                // text without its quotes, and "" gives an empty Text.
                const std::size_t end = std::min(s.find('"', i + 1), n);
                out.push_back({Type::Text, s.substr(i + 1, end - i - 1)});
                i = end + 1;
                break;
            }
            case '\'': {
                // A binary or hexadecimal literal; its digits and radix letter are of no use here.
                out.push_back({Type::Word, "''"});
                const std::size_t end = s.find('\'', i + 1);
                // Also skips the radix letter after the closing quote: in "'1F'H }" the quote is
                // at 3 and i becomes 5. The test against n comes first so that nothing is decoded
                // beyond the end; an unclosed literal uses up the rest of the text.
                i = end == std::string_view::npos || end + 1 >= n ? n : end + 1 + text::decode(s, end + 1).length;
                break;
            }
            case '-':
                // The comment test must come before the number test. A hyphen followed by neither
                // a hyphen nor a digit is dropped.
                if (i + 1 < n && s[i + 1] == '-') {
                    i = comment_end(s, i + 2);
                } else if (i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') {
                    // A negative number, as in the range (-1..2147483647): the
                    // sign belongs to the SYNTAX text shown.
                    const std::size_t end = word_end(s, i + 1);
                    out.push_back({Type::Word, s.substr(i, end - i)});
                    i = end;
                } else {
                    ++i;
                }
                break;
            case '.':
                if (i + 1 < n && s[i + 1] == '.') {
                    out.push_back({Type::Symbol, s.substr(i, 2)});
                    i += 2;
                } else {
                    ++i;
                }
                break;
            case ':':
                // substr shortens itself near the end of the text, so this needs no bounds check
                // of its own.
                if (s.substr(i, 3) == "::=") {
                    out.push_back({Type::Symbol, s.substr(i, 3)});
                    i += 3;
                } else {
                    ++i;
                }
                break;
            case '(': case ')': case ',': case ';': case '[': case ']': case '{': case '|': case '}':
                out.push_back({Type::Symbol, s.substr(i, 1)});
                ++i;
                break;
            default:
                // Numbers are Words as well, since digits have the class `word`; read_value tells
                // them apart with all_ascii_digits.
                if (ascii_classes[b] == word) {
                    const std::size_t end = word_end(s, i + 1);
                    out.push_back({Type::Word, s.substr(i, end - i)});
                    i = end;
                } else {
                    ++i;  // white space and punctuation of no use here
                }
        }
    }
}

MibRead read_files(std::span<const MibFile> files) {
    MibRead out;
    // Each token vector is stored in `out` before it is read, because the definitions keep spans
    // into it. Should the outer container grow, the inner vectors are moved and their buffers stay
    // where they are, so earlier spans remain valid.
    for (const MibFile& f : files) read_file(f, out.tokens.emplace_back(tokenize(f.text)), out);
    return out;
}

void read_file(const MibFile& file, std::span<const MibToken> tokens, MibRead& out) {
    const std::size_t n = tokens.size();
    // The file's name serves as the module until a "X DEFINITIONS" header is met. Each later
    // header switches the module for what follows, so one file may hold several.
    std::string_view module = file.name;

    auto find_symbol = [&](std::size_t from, std::string_view s) -> std::optional<std::size_t> {
        for (std::size_t j = from; j < n; ++j) {
            if (tokens[j].is_symbol(s)) return j;
        }
        return std::nullopt;
    };

    std::size_t i = 0;
    while (i < n) {
        const MibToken& t = tokens[i];
        if (!t.is_word()) {
            ++i;
            continue;
        }
        if (i + 1 < n && tokens[i + 1].is_word("DEFINITIONS")) {
            module = t.text;
            out.modules.push_back(t.text);
        }
        if (t.text == "IMPORTS") {
            auto end = find_symbol(i + 1, ";");
            // With no ";" the end of the list is unknown, so the rest of the file is left unread.
            if (!end) return;
            read_imports(module, tokens.subspan(i + 1, *end - i - 1), out.imports);
            i = *end + 1;
            continue;
        }
        // A definition starts with a Word whose first letter is an ASCII lower-case one, directly
        // followed by another Word. Type assignments such as "IfEntry ::= ..." fail this and are
        // passed token by token.
        if (!(t.text[0] >= 'a' && t.text[0] <= 'z' && i + 1 < n && tokens[i + 1].is_word())) {
            ++i;
            continue;
        }
        const std::string_view next = tokens[i + 1].text;
        std::string_view macro;
        std::size_t start = 0;
        if (auto m = std::find(MACROS.begin(), MACROS.end(), next); m != MACROS.end()) {
            macro = *m;
            start = i + 2;
        } else if (next == "OBJECT" && i + 3 < n && tokens[i + 2].is_word("IDENTIFIER") &&
                   tokens[i + 3].is_symbol("::=")) {
            macro = "OBJECT IDENTIFIER";
            start = i + 3;
        } else {
            ++i;
            continue;
        }
        auto assign = find_symbol(start, "::=");
        // No later definition could be completed without a "::=", so reading ends here.
        if (!assign) return;
        // A value without braces, such as the plain number of "::= 3", gives no definition; the
        // walk goes on after the "::=".
        if (*assign + 1 >= n || !tokens[*assign + 1].is_symbol("{")) {
            i = *assign + 1;
            continue;
        }
        const std::size_t open = *assign + 1;
        // With no "}" the value takes all remaining tokens, and i = close + 1 then ends the loop.
        const std::size_t close = find_symbol(open + 1, "}").value_or(n);

        MibDefinition& def = out.definitions.emplace_back();
        def.module = module;
        def.name = t.text;
        def.macro = macro;
        def.clause_tokens = tokens.subspan(start, *assign - start);
        read_value(tokens.subspan(open + 1, close - open - 1), def);
        i = close + 1;
    }
}

// nullopt means the keyword does not occur; an empty span means that nothing follows it. The first
// Word equal to `keyword` counts, even inside brackets.
std::optional<std::span<const MibToken>> clause(std::span<const MibToken> tokens, std::string_view keyword) {
    auto it = std::find_if(tokens.begin(), tokens.end(), [&](const MibToken& t) { return t.is_word(keyword); });
    if (it == tokens.end()) return std::nullopt;
    return clause_after(tokens, static_cast<std::size_t>(it - tokens.begin()));
}

// Rebuilds readable source from tokens, for example "INTEGER { up(1), down(2) }" and "OCTET STRING
// (SIZE (0..255))". No space goes after "(" or "..", nor before "..", ")" or ",".
std::string clause_text(std::span<const MibToken> tokens) {
    std::string out;
    for (const MibToken& t : tokens) {
        const bool text_token = t.type == MibToken::Type::Text;
        const std::string_view piece = t.text;
        bool space = !out.empty() && !out.ends_with("(") && !out.ends_with("..") &&
                     (text_token || (piece != ".." && piece != ")" && piece != ","));
        // `tail` is what follows the last space written so far. A lower-case start means a label,
        // as in up(1), and the bracket joins it; after INTEGER or "(SIZE" the space stays.
        if (space && !text_token && piece == "(") {
            const std::size_t last = out.rfind(' ');
            const std::string_view tail = last == std::string::npos ? out : std::string_view(out).substr(last + 1);
            if (!tail.empty() && tail[0] >= 'a' && tail[0] <= 'z') space = false;
        }
        if (space) out += ' ';
        if (text_token) out += '"';
        out += piece;
        if (text_token) out += '"';
    }
    return out;
}

// Keeps the order of the list; braces and commas are Symbols and drop out. "{ IMPLIED a, b }"
// gives a and b.
std::vector<std::string_view> index_names(std::span<const MibToken> tokens) {
    std::vector<std::string_view> out;
    for (const MibToken& t : tokens) {
        if (t.is_word() && t.text != "IMPLIED") out.push_back(t.text);
    }
    return out;
}

ClauseValues clause_values(std::span<const MibToken> clause_tokens) {
    // Where each keyword first stands, in one pass rather than one a keyword.
    enum Keyword { syntax, max_access, access, units, description, index, augments, count };
    // The size of the span marks a keyword as not found, since no token has that index. `count`
    // must stay last in the enum, as it sizes this array.
    std::array<std::size_t, count> at;
    at.fill(clause_tokens.size());
    auto note = [&](Keyword k, std::size_t i) {
        // Only the first place is kept, so this picks the same occurrence as clause().
        if (at[k] == clause_tokens.size()) at[k] = i;
    };
    for (std::size_t i = 0; i < clause_tokens.size(); ++i) {
        const MibToken& t = clause_tokens[i];
        if (!t.is_word()) continue;
        const std::string_view w = t.text;
        if (w == "SYNTAX") note(syntax, i);
        else if (w == "MAX-ACCESS") note(max_access, i);
        else if (w == "ACCESS") note(access, i);
        else if (w == "UNITS") note(units, i);
        else if (w == "DESCRIPTION") note(description, i);
        else if (w == "INDEX") note(index, i);
        else if (w == "AUGMENTS") note(augments, i);
    }
    auto clause_of = [&](Keyword k) -> std::optional<std::span<const MibToken>> {
        if (at[k] == clause_tokens.size()) return std::nullopt;
        return clause_after(clause_tokens, at[k]);
    };
    // Gives a value only when the clause opens with quoted text; units and description stay absent
    // otherwise.
    auto first_text = [](const std::optional<std::span<const MibToken>>& c) -> std::optional<std::string_view> {
        if (!c || c->empty() || c->front().type != MibToken::Type::Text) return std::nullopt;
        return c->front().text;
    };

    ClauseValues out;
    if (auto c = clause_of(syntax)) out.syntax = clause_text(*c);
    // A MAX-ACCESS clause that gives no Word leaves the access absent: ACCESS is not asked then.
    auto a = clause_of(max_access);
    if (!a) a = clause_of(access);
    if (a && !a->empty() && a->front().is_word()) out.access = std::string(a->front().text);
    if (auto u = first_text(clause_of(units))) out.units = std::string(*u);
    // Descriptions usually span several indented lines, so their white space is collapsed; units
    // are taken exactly as quoted.
    if (auto d = first_text(clause_of(description))) out.description = collapse_white_space(*d);
    if (auto c = clause_of(index)) out.index = index_names(*c);
    if (auto c = clause_of(augments)) {
        // Takes the first name in the braces and ignores the rest.
        for (const MibToken& t : *c) {
            if (t.is_word() && t.text != "IMPLIED") {
                out.augmented = t.text;
                break;
            }
        }
    }
    return out;
}

}  // namespace do_vad::mib
