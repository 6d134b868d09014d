#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Glob patterns as selector values and target-set name filters. The client
// only checks and compiles them; matching happens on the server, so the
// compiled tokens exist to refuse a faulty pattern and to keep its shape.
namespace cv_core::selector {

namespace glob_token {

// One character, taken literally (also an escaped "*", "?", "[" or "\").
struct Literal {
    char32_t ch;
    bool operator==(const Literal&) const = default;
};
// "?"
struct AnyOne {
    bool operator==(const AnyOne&) const = default;
};
// "*"; a run of stars compiles to one.
struct AnyMany {
    bool operator==(const AnyMany&) const = default;
};
// An inclusive range of code points; a single member c is (c, c).
struct CharRange {
    char32_t low;
    char32_t high;
    bool operator==(const CharRange&) const = default;
};
// "[...]" or "[!...]", members in the order written.
struct Class {
    std::vector<CharRange> ranges;
    bool negated = false;
    bool operator==(const Class&) const = default;
};

}  // namespace glob_token

using GlobToken = std::variant<glob_token::Literal, glob_token::AnyOne, glob_token::AnyMany, glob_token::Class>;

// A checked pattern: its text exactly as given, and its tokens.
struct GlobPattern {
    std::string text;
    std::vector<GlobToken> tokens;
    bool operator==(const GlobPattern&) const = default;
};

// Compiles `pattern`. Throws cv_core::Error with "unterminated [",
// "trailing backslash" or "reversed range {low}-{high}"; callers put the
// pattern in front of the message.
GlobPattern compile_glob(std::string_view pattern);

}  // namespace cv_core::selector
