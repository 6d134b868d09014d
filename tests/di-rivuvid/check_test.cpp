/*
 * Tests a checker that judges journey scripts without running them and answers with a list of
 * messages. A script is compiled first, and the token rules run over its tokens only if that
 * succeeds. The tests therefore look at the final messages, at the tokenizer on its own and at the
 * rule that decides whether a script has declared a name itself. Where whole lists are compared, a
 * missing, extra or reordered message fails as well.
 */
#include "di-rivuvid/check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace di_rivuvid::check;
using Messages = std::vector<std::string>;

// This is the part after the name; the cases put the line and the name, page or cy, in front of
// it.
const std::string not_defined =
    " is not defined: journey scripts use the journey API, app.* (app.click({ role: \"button\", name: \"\u2026\" }); "
    "see /catalog/journey/api.d.ts)";
const std::string literal_assert =
    "line 1: app.assert with a literal condition never fails; assert on a value, e.g. "
    "app.assert(app.find({ text: \"monatlich\" }), \"price missing\")";

TEST(CheckScript, TokenRules) {
    struct Case {
        const char* script;
        Messages messages;
    };
    // What stands around a name decides. page is reported when a member is taken from it, but not
    // after a dot, when merely assigned, or once const has declared it. fetch is reported even
    // where it is declared, but not as a property or an object key. await and import are refused
    // as keys too. An assert is reported when it starts with a string, number, template or object
    // literal, while true and -1 pass.
    const Case cases[] = {
        {"", {}},
        {"// nothing\n/* at all */", {}},
        {"app.click(x)\napp?.fill(x, v)\napp.clickAt(x)", {}},
        {"app.tap(x)", {"line 1: app.tap is not part of the journey API"}},
        {"app['click'](x)", {"line 1: dynamic access to app is not allowed"}},
        {"app[m](x)", {"line 1: dynamic access to app is not allowed"}},
        {"page.goto(u)", {"line 1: page" + not_defined}},
        {"cy.get(s)", {"line 1: cy" + not_defined}},
        {"const page = app; page.click(x)", {}},
        {"let a, page; page.click(x)", {"line 1: page" + not_defined}},
        {"x.page.goto(u)\npage = 1", {}},
        {"async function f() { await g(); }",
         {"line 1: async is not supported; the journey API is synchronous",
          "line 1: await is not supported; the journey API is synchronous"}},
        {"app.assert(true)\napp.assert(ok, 'm')\napp.assert(-1)", {}},
        {"app.assert('x')", {literal_assert}},
        {"app.assert(1, 'm')", {literal_assert}},
        {"app.assert(`t`)", {literal_assert}},
        {"app.assert({ a: 1 })", {literal_assert}},
        {"console.log(x)\nconsole['error'](x)", {}},
        {"console.error(x)", {"line 1: console.error is not available; use console.log or print"}},
        {"fetch(u)", {"line 1: fetch is not available in journey scripts"}},
        {"const fetch = 1", {"line 1: fetch is not available in journey scripts"}},
        {"x.fetch(u)\nx = { fetch: 1 }", {}},
        {"x = { await: 1 }", {"line 1: await is not supported; the journey API is synchronous"}},
        {"x = { import: 1 }", {"line 1: modules are not available in journey scripts"}},
        {"setTimeout(f); setTimeout(g)", {"line 1: setTimeout is not available in journey scripts"}},
        {"setTimeout(f)\nsetTimeout(g)",
         {"line 1: setTimeout is not available in journey scripts",
          "line 2: setTimeout is not available in journey scripts"}},
        {"/* a\n\n */ eval(x)", {"line 3: eval is not available in journey scripts"}},
        {"x = 'a\\\nb'; eval(y)", {"line 2: eval is not available in journey scripts"}},
        {"x = `a\nb${eval(y)}`", {"line 2: eval is not available in journey scripts"}},
        {"let r = /\\/[/]eval/g; eval(x)", {"line 1: eval is not available in journey scripts"}},
    };
    for (const auto& c : cases) EXPECT_EQ(check_script(c.script), c.messages) << c.script;
}

TEST(CheckScript, CompileFailuresStopTheTokenRules) {
    const Messages broken = check_script("const x = 1 +");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_TRUE(broken[0].starts_with("line 1: syntax error: SyntaxError: ")) << broken[0];

    const Messages with_await = check_script("fetch(u)\nlet await = 1\n{");
    ASSERT_EQ(with_await.size(), 2u);
    EXPECT_TRUE(with_await[0].starts_with("line 3: syntax error: SyntaxError: ")) << with_await[0];
    EXPECT_EQ(with_await[1],
              "line 2: the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); "
              "see /catalog/journey/api.d.ts)");

    // The length is given because the text would otherwise end at its NUL: 12 characters and the
    // NUL make 13. This message carries no line.
    EXPECT_EQ(check_script(std::string_view("app.click(x)\0", 13)),
              Messages{"syntax error: script contains a NUL byte"});
}

TEST(CheckScript, TokenizerErrorsAfterACleanCompile) {
    // After "++" the engine reads a division; the tokenizer, looking only at
    // the last token, starts a regular expression.
    EXPECT_EQ(check_script("x = y++ / 2\nz = 1"), Messages{"line 1: unterminated regular expression"});
}

// Lines are left out so that the comparisons below deal with kinds and text alone.
std::vector<std::pair<TokenKind, std::string>> kinds(const Tokenized& t) {
    std::vector<std::pair<TokenKind, std::string>> out;
    for (const auto& token : t.tokens) out.emplace_back(token.kind, token.text);
    return out;
}

TEST(Tokenize, SplitsAsTheRulesNeed) {
    using K = TokenKind;
    // The substitution splits the template into two Other tokens, one for the part up to "${" and
    // one from its closing brace on. The braces of {x:1} have to be counted, or the first "}"
    // would be taken for the end of the substitution. Numbers, regular expressions and template
    // parts carry no text.
    const auto templ = tokenize("`a${ {x:1}.x }b`");
    EXPECT_FALSE(templ.error);
    EXPECT_EQ(kinds(templ), (std::vector<std::pair<K, std::string>>{{K::Other, ""},
                                                                    {K::Punct, "{"},
                                                                    {K::Ident, "x"},
                                                                    {K::Punct, ":"},
                                                                    {K::Other, ""},
                                                                    {K::Punct, "}"},
                                                                    {K::Punct, "."},
                                                                    {K::Ident, "x"},
                                                                    {K::Other, ""}}));

    // Divisions and regular expressions.
    EXPECT_EQ(kinds(tokenize("a / b / c")),
              (std::vector<std::pair<K, std::string>>{
                  {K::Ident, "a"}, {K::Punct, "/"}, {K::Ident, "b"}, {K::Punct, "/"}, {K::Ident, "c"}}));
    // return is an Ident like any other, yet a slash after it starts a regular expression, where
    // one after a plain name divides.
    EXPECT_EQ(kinds(tokenize("return /x/g")), (std::vector<std::pair<K, std::string>>{{K::Ident, "return"}, {K::Other, ""}}));
    EXPECT_EQ(kinds(tokenize("(/x/)")),
              (std::vector<std::pair<K, std::string>>{{K::Punct, "("}, {K::Other, ""}, {K::Punct, ")"}}));
    // A number is an Other token, and a slash after it still divides.
    EXPECT_EQ(kinds(tokenize("x = 2 / y")), (std::vector<std::pair<K, std::string>>{
                                                 {K::Ident, "x"}, {K::Punct, "="}, {K::Other, ""}, {K::Punct, "/"}, {K::Ident, "y"}}));
    // "?." followed by a digit is not optional chaining but a conditional with a fraction:
    // "c?.5:d" splits into c, ?, .5, : and d.
    EXPECT_EQ(kinds(tokenize("a?.b ? .5 : c?.5:d")),
              (std::vector<std::pair<K, std::string>>{{K::Ident, "a"}, {K::Punct, "?."}, {K::Ident, "b"},
                                                      {K::Punct, "?"}, {K::Other, ""}, {K::Punct, ":"},
                                                      {K::Ident, "c"}, {K::Punct, "?"}, {K::Other, ""},
                                                      {K::Punct, ":"}, {K::Ident, "d"}}));
    // Escapes in strings and names beyond ASCII.
    EXPECT_EQ(kinds(tokenize("'a\\nb\\t\\'\\q' größe_$1")),
              (std::vector<std::pair<K, std::string>>{{K::Str, "a\nb\t'q"}, {K::Ident, "größe_$1"}}));
}

TEST(Tokenize, CountsOnlyLineFeeds) {
    const auto t = tokenize("a\r\nb /* x\n\n */ c\r d");
    ASSERT_FALSE(t.error);
    std::vector<std::uint32_t> lines;
    for (const auto& token : t.tokens) lines.push_back(token.line);
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 4, 4}));
}

TEST(Tokenize, Errors) {
    struct Case {
        const char* script;
        TokenError error;
    };
    const Case cases[] = {
        {"x\ny = 'abc\n'", {2, "unterminated string"}},
        {"x = 'a\\\nb\nc'", {2, "unterminated string"}},
        {"x\n`abc\n${y}def", {3, "unterminated template literal"}},
        {"x = /ab\nc/", {1, "unterminated regular expression"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize(c.script).error, c.error) << c.script;
    // Unclosed at the very end is no error.
    for (const char* script : {"x = 'abc", "x = /abc", "/* abc", "x = 'abc\\"}) {
        EXPECT_FALSE(tokenize(script).error) << script;
    }
    // A backslash with nothing after it is kept as text.
    EXPECT_EQ(tokenize("x = 'abc\\").tokens.back().text, "abc\\");
}

TEST(IsDeclared, OnlyTheNameRightAfterTheKeywordEarlierCounts) {
    const auto t = tokenize("page(); var page; let a, cy; const { x } = y; cy(); page()").tokens;
    // Finds the nth use of a name, counting from 0. nth goes down only when the kind and the text
    // both match, since && stops before it otherwise. A name that is not there gives the token
    // count, which is no valid index.
    auto index_of = [&](std::string_view name, int nth) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i].kind == TokenKind::Ident && t[i].text == name && nth-- == 0) return i;
        }
        return t.size();
    };
    // The first page stands before the declaration and does not count as declared. The declaring
    // name itself does, as does the use after it.
    EXPECT_FALSE(is_declared(t, index_of("page", 0)));
    EXPECT_TRUE(is_declared(t, index_of("page", 1)));
    EXPECT_TRUE(is_declared(t, index_of("page", 2)));
    // cy follows a comma and x follows a brace, so neither stands directly after its keyword.
    EXPECT_FALSE(is_declared(t, index_of("cy", 1)));
    EXPECT_FALSE(is_declared(t, index_of("x", 0)));
}

}  // namespace
