#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Tokens of a PromQL expression. The parser (promql.hpp) is the only user.
namespace cv_spec::promql {

enum class TokenKind {
    End,
    Error,  // a text that is no token; `value` holds the message
    Identifier,
    Number,
    Duration,
    String,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    LeftBracket,
    RightBracket,
    Comma,
    Colon,
    At,
    Assign,  // "=", only meaningful between braces
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eql,
    Neq,
    Lss,
    Lte,
    Gtr,
    Gte,
    EqlRegex,
    NeqRegex,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t offset = 0;  // byte offset of the token in the input
    std::string_view text;   // the token as written
    // String: the decoded text. Error: the whole message.
    std::string value;
    // Number and Duration: the value (a duration in seconds).
    double number = 0;
};

// The tokens of `input`, always ending with one End or one Error token:
// lexing stops at the first fault, so that the parser reports whichever
// fault comes first in the text. Comments (# to the end of the line) and
// blanks are skipped.
std::vector<Token> lex(std::string_view input);

// "line:column" of a byte offset, both counted from 1; columns count
// characters, not bytes.
std::string position(std::string_view input, std::size_t offset);

// The form of every message of the parser: the subject, " at ", the
// position, the predicate, then "; " and the hint when there is one:
// "argument 1 of \"rate\" at 1:6 must be a range vector, got an instant
// vector; add a range such as [5m] after the selector".
std::string located(std::string_view input, std::size_t offset, std::string_view subject,
                    std::string_view predicate = {}, std::string_view hint = {});

}  // namespace cv_spec::promql
