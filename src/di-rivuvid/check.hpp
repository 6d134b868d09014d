#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The journey script check: what in a script does not fit the runners'
// environment, found without running anything. The engine compiles the
// script first; then token rules look for other tools' objects, the
// asynchronous style, modules, missing globals, console methods other than
// log, app members outside the journey API, dynamic access to app and
// assertions on literals.
namespace di_rivuvid::check {

enum class TokenKind { Ident, Punct, Str, Other };

struct Token {
    TokenKind kind;
    std::string text;    // Ident: the name; Punct: one character or "?."; Str: the decoded content
    std::uint32_t line;  // where the token starts; only line feeds count

    // Same kind and text; the line does not count.
    bool same(const Token& other) const noexcept { return kind == other.kind && text == other.text; }
};

struct TokenError {
    std::uint32_t line;
    std::string message;  // "unterminated string", "... template literal", "... regular expression"

    bool operator==(const TokenError&) const = default;
};

struct Tokenized {
    std::vector<Token> tokens;
    std::optional<TokenError> error;  // the first error ends tokenizing
};

// Messages for people, each "line {}: ..." where the line is known; none
// when the script passes. Throws only when the engine cannot be loaded.
std::vector<std::string> check_script(std::string_view script);

// The script's tokens in source order, as loosely as the rules need them:
// numbers, regular expressions and template pieces are all Other, and
// operators come out one character at a time (but "?.").
Tokenized tokenize(std::string_view script);

// The first declaration ("const", "let" or "var" right before the name) of
// every name, so that each test is a look-up.
class Declarations {
public:
    explicit Declarations(const std::vector<Token>& tokens);
    // Whether the Ident at `index` is declared at or before it, anywhere in
    // the script (scopes are not followed).
    bool is_declared(std::size_t index) const;

private:
    const std::vector<Token>& tokens_;
    std::unordered_map<std::string_view, std::size_t> first_;
};

bool is_declared(const std::vector<Token>& tokens, std::size_t index);

// Whether the call after an app.assert member name asserts a literal: a
// string, number, regular expression or template alone as first argument,
// or an object literal.
bool literal_condition(std::span<const Token> rest);

}  // namespace di_rivuvid::check
