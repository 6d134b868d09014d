/*
 * Compiles a glob pattern into a list of tokens in one pass from left to right. compile_glob
 * decodes the text to code points through a Reader and picks a token by the character it reads,
 * handing the same Reader to escaped and read_class, which consume the characters that belong to
 * them. A fault throws as soon as it is met, without the pattern in the message.
 */
#include "cv-core/glob.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

#include <cstddef>

namespace cv_core::selector {

namespace {

using namespace glob_token;

// Reads the pattern as characters; a class needs look-ahead of two.
class Reader {
public:
    explicit Reader(std::string_view pattern) : chars_(text::to_u32(pattern)) {}

    bool done() const { return pos_ >= chars_.size(); }
    bool has(std::size_t ahead) const { return pos_ + ahead < chars_.size(); }
    char32_t peek(std::size_t ahead = 0) const { return chars_[pos_ + ahead]; }
    char32_t next() { return chars_[pos_++]; }

private:
    std::u32string chars_;
    std::size_t pos_ = 0;
};

// The character after a backslash, which must exist.
char32_t escaped(Reader& in) {
    if (in.done()) throw Error("trailing backslash");
    return in.next();
}

// Reads a class; the opening "[" is already consumed.
Class read_class(Reader& in) {
    Class cls;
    if (!in.done() && in.peek() == U'!') {
        cls.negated = true;
        in.next();
    }
    // A "]" right after "[" or "[!" is a member, not the end: "[]a]" holds "]" and "a", while "[]"
    // is unterminated.
    bool first = true;
    for (;;) {
        if (in.done()) throw Error("unterminated [");
        char32_t c = in.next();
        // Tested before the escape is read, so "\]" is a member.
        if (c == U']' && !first) return cls;
        first = false;
        if (c == U'\\') c = escaped(in);

        // "-" makes a range only with a high end after it that is not the closing "]".
        if (in.has(1) && in.peek() == U'-' && in.peek(1) != U']') {
            in.next();
            char32_t high = in.next();
            if (high == U'\\') high = escaped(in);
            if (high < c) {
                throw Error(text::fill("reversed range {}-{}", {text::to_utf8(c), text::to_utf8(high)}));
            }
            cls.ranges.push_back({c, high});
        } else {
            // In "[a-]" the "a" lands here, and on the next round so does the "-".
            cls.ranges.push_back({c, c});
        }
    }
}

}  // namespace

GlobPattern compile_glob(std::string_view pattern) {
    GlobPattern out{std::string(pattern), {}};
    Reader in(pattern);
    while (!in.done()) {
        const char32_t c = in.next();
        switch (c) {
            case U'*':
                // Looks at the last token, not the last character: "*\**" keeps both wildcards, as
                // a literal star stands between them.
                if (out.tokens.empty() || !std::holds_alternative<AnyMany>(out.tokens.back())) {
                    out.tokens.emplace_back(AnyMany{});
                }
                break;
            case U'?':
                out.tokens.emplace_back(AnyOne{});
                break;
            case U'\\':
                out.tokens.emplace_back(Literal{escaped(in)});
                break;
            case U'[':
                out.tokens.emplace_back(read_class(in));
                break;
            default:
                out.tokens.emplace_back(Literal{c});
                break;
        }
    }
    return out;
}

}  // namespace cv_core::selector
