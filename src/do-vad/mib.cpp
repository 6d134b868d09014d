#include "do-vad/mib.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "cv-core/text.hpp"

namespace do_vad::mib {

namespace text = cv_core::text;

namespace {

bool is_alnum(char32_t c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_word_start(char32_t c) { return c == U'_' || is_alnum(c); }

bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits as an unsigned 32-bit value; nullopt when it does not fit.
std::optional<std::uint32_t> to_u32(std::string_view digits) {
    std::uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

void push(std::vector<MibToken>& out, MibToken::Type type, std::u32string_view s) {
    out.push_back({type, text::to_utf8(s)});
}

// Parent and components of the tokens between "{" and "}".
void read_value(std::span<const MibToken> value, MibDefinition& def) {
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
                if (p == 0 && is_root(t.text)) {
                    def.parent = t.text;
                } else {
                    def.components.push_back(*number);
                }
            }
            p += 4;
        } else {
            if (t.is_word() && p == 0) def.parent = t.text;
            p += 1;
        }
    }
}

void read_file(const MibFile& file, MibRead& out) {
    const std::vector<MibToken> tokens = tokenize(file.text);
    const std::size_t n = tokens.size();
    std::string module = file.name;

    auto find_symbol = [&](std::size_t from, std::string_view s) -> std::optional<std::size_t> {
        for (std::size_t j = from; j < n; ++j) {
            if (tokens[j].is_symbol(s)) return j;
        }
        return std::nullopt;
    };

    std::size_t i = 0;
    while (i < n) {
        const MibToken& t = tokens[i];
        if (t.is_word() && i + 1 < n && tokens[i + 1].is_word("DEFINITIONS")) {
            module = t.text;
            out.modules.push_back(t.text);
        }
        if (t.is_word("IMPORTS")) {
            auto end = find_symbol(i + 1, ";");
            if (!end) return;
            i = *end + 1;
            continue;
        }
        if (!(t.is_word() && t.text[0] >= 'a' && t.text[0] <= 'z' && i + 1 < n && tokens[i + 1].is_word())) {
            ++i;
            continue;
        }
        const std::string& next = tokens[i + 1].text;
        std::string macro;
        std::size_t start = 0;
        if (std::find(MACROS.begin(), MACROS.end(), next) != MACROS.end()) {
            macro = next;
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
        if (!assign) return;
        if (*assign + 1 >= n || !tokens[*assign + 1].is_symbol("{")) {
            i = *assign + 1;
            continue;
        }
        const std::size_t open = *assign + 1;
        const std::size_t close = find_symbol(open + 1, "}").value_or(n);

        MibDefinition def;
        def.module = module;
        def.name = t.text;
        def.macro = std::move(macro);
        def.clause_tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(*assign));
        read_value(std::span(tokens).subspan(open + 1, close - open - 1), def);
        out.definitions.push_back(std::move(def));
        i = close + 1;
    }
}

constexpr std::array<std::string_view, 21> STOP_KEYWORDS = {
    "SYNTAX",      "ACCESS",       "STATUS",      "DEFVAL",   "MODULE",    "DESCRIPTION",  "MAX-ACCESS",
    "MIN-ACCESS",  "UNITS",        "INDEX",       "REFERENCE", "ENTERPRISE", "DISPLAY-HINT", "AUGMENTS",
    "REVISION",    "OBJECTS",      "VARIABLES",   "LAST-UPDATED", "ORGANIZATION", "CONTACT-INFO",
    "NOTIFICATIONS",
};

bool is_stop_keyword(std::string_view w) {
    return std::find(STOP_KEYWORDS.begin(), STOP_KEYWORDS.end(), w) != STOP_KEYWORDS.end();
}

std::string collapse_white_space(std::string_view s) {
    std::string out;
    bool in_space = false;
    text::for_each_char(text::trim(s), [&](char32_t c) {
        if (text::is_white_space(c)) {
            if (!in_space) out += ' ';
            in_space = true;
        } else {
            text::append_utf8(out, c);
            in_space = false;
        }
    });
    return out;
}

}  // namespace

bool is_root(std::string_view name) {
    return std::any_of(ROOTS.begin(), ROOTS.end(), [&](const Root& r) { return r.name == name; });
}

std::vector<MibToken> tokenize(std::string_view input) {
    const std::u32string s = text::to_u32(input);
    const std::size_t n = s.size();
    std::vector<MibToken> out;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = s[i];
        if (text::is_white_space(c)) {
            ++i;
        } else if (c == U'"') {
            const std::size_t end = std::min(s.find(U'"', i + 1), n);
            push(out, MibToken::Type::Text, std::u32string_view(s).substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == U'\'') {
            // A binary or hexadecimal literal; its digits and radix letter are of no use here.
            out.push_back({MibToken::Type::Word, "''"});
            const std::size_t end = s.find(U'\'', i + 1);
            i = end == std::u32string::npos ? n : end + 2;
        } else if (c == U'-' && i + 1 < n && s[i + 1] == U'-') {
            std::size_t j = i + 2;
            while (j < n) {
                if (s[j] == U'\n') {
                    ++j;
                    break;
                }
                if (s[j] == U'-' && j + 1 < n && s[j + 1] == U'-') {
                    j += 2;
                    break;
                }
                ++j;
            }
            i = j;
        } else if (c == U'.' && i + 1 < n && s[i + 1] == U'.') {
            out.push_back({MibToken::Type::Symbol, ".."});
            i += 2;
        } else if (c == U':' && i + 2 < n && s[i + 1] == U':' && s[i + 2] == U'=') {
            out.push_back({MibToken::Type::Symbol, "::="});
            i += 3;
        } else if (std::u32string_view(U"(),;[]{|}").find(c) != std::u32string_view::npos) {
            push(out, MibToken::Type::Symbol, std::u32string_view(&s[i], 1));
            ++i;
        } else if (is_word_start(c)) {
            std::size_t j = i + 1;
            while (j < n) {
                const char32_t d = s[j];
                if (d == U'-') {
                    if (j + 1 < n && s[j + 1] == U'-') break;
                } else if (!is_word_start(d)) {
                    break;
                }
                ++j;
            }
            push(out, MibToken::Type::Word, std::u32string_view(s).substr(i, j - i));
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

MibRead read_files(std::span<const MibFile> files) {
    MibRead out;
    for (const MibFile& f : files) read_file(f, out);
    return out;
}

std::optional<std::vector<MibToken>> clause(std::span<const MibToken> tokens, std::string_view keyword) {
    auto it = std::find_if(tokens.begin(), tokens.end(), [&](const MibToken& t) { return t.is_word(keyword); });
    if (it == tokens.end()) return std::nullopt;
    std::vector<MibToken> out;
    int depth = 0;
    for (auto j = it + 1; j != tokens.end(); ++j) {
        if (j != it + 1 && depth == 0 && j->is_word() && is_stop_keyword(j->text)) break;
        if (j->is_symbol("(") || j->is_symbol("{")) ++depth;
        if (j->is_symbol(")") || j->is_symbol("}")) --depth;
        out.push_back(*j);
    }
    return out;
}

std::string clause_text(std::span<const MibToken> tokens) {
    std::string out;
    for (const MibToken& t : tokens) {
        const std::string piece = t.type == MibToken::Type::Text ? "\"" + t.text + "\"" : t.text;
        bool space = !out.empty() && piece != ".." && piece != ")" && piece != "," && !out.ends_with("(") &&
                     !out.ends_with("..");
        if (space && piece == "(") {
            const std::size_t last = out.rfind(' ');
            const std::string_view tail = last == std::string::npos ? out : std::string_view(out).substr(last + 1);
            if (!tail.empty() && tail[0] >= 'a' && tail[0] <= 'z') space = false;
        }
        if (space) out += ' ';
        out += piece;
    }
    return out;
}

std::vector<std::string> index_names(std::span<const MibToken> tokens) {
    std::vector<std::string> out;
    for (const MibToken& t : tokens) {
        if (t.is_word() && t.text != "IMPLIED") out.push_back(t.text);
    }
    return out;
}

std::optional<std::string> syntax_of(std::span<const MibToken> clause_tokens) {
    auto c = clause(clause_tokens, "SYNTAX");
    if (!c) return std::nullopt;
    return clause_text(*c);
}

std::optional<std::string> access_of(std::span<const MibToken> clause_tokens) {
    auto c = clause(clause_tokens, "MAX-ACCESS");
    if (!c) c = clause(clause_tokens, "ACCESS");
    if (!c || c->empty() || !c->front().is_word()) return std::nullopt;
    return c->front().text;
}

std::optional<std::string> units_of(std::span<const MibToken> clause_tokens) {
    auto c = clause(clause_tokens, "UNITS");
    if (!c || c->empty() || c->front().type != MibToken::Type::Text) return std::nullopt;
    return c->front().text;
}

std::optional<std::string> description_of(std::span<const MibToken> clause_tokens) {
    auto c = clause(clause_tokens, "DESCRIPTION");
    if (!c || c->empty() || c->front().type != MibToken::Type::Text) return std::nullopt;
    return collapse_white_space(c->front().text);
}

}  // namespace do_vad::mib
