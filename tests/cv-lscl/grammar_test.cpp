/*
 * Pins the grammar from both sides: the tree an accepted text gives and the exact error a refused
 * one gets. The table tests go through run_grammar and outcome, which turn either result into one
 * string, so a row can expect a tree or an error. Further tests call error_at directly on
 * malformed UTF-8, compare each text with a copy moved down one line, and nest far beyond the
 * depth limit. In the dumps the number after @ is a zero-based byte offset, while error lines and
 * columns are one-based and count characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cv-lscl/parse.hpp"
#include "mutate.hpp"
#include "tree_dump.hpp"

namespace {

using cv_lscl::LsclConfig;
using cv_lscl::LsclError;
using cv_lscl::testing::dump;

// The tree of an accepted text, or the error text of a refused one.
std::string outcome(std::string_view text, bool escapes = false) {
    // The checks on content run as part of parse, so a text with correct syntax can still come
    // back as an error here, as the quoted plugin name row in TreeShapes does.
    auto result = cv_lscl::lscl::parse(text, escapes);
    if (auto* error = std::get_if<LsclError>(&result)) return "error: " + error->display();
    return dump(std::get<LsclConfig>(result));
}

// One row: the text to parse and the string outcome must give for it. A refusal is marked by the
// "error: " prefix in expected, so both kinds of row can stand in one table.
struct GrammarCase {
    const char* name;
    std::string text;
    std::string expected;
};

void run_grammar(const std::vector<GrammarCase>& cases) {
    for (const GrammarCase& c : cases) {
        // Names the row in a failure message, since all rows are compared on the same line below.
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one failing row does not hide the results of the rows
        // after it. Escapes stay off for all of these rows.
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(LsclGrammar, AcceptsRealisticPipeline) {
    // The layout of this text is part of the test, because the expected tree holds byte offsets.
    // The comment line takes 31 bytes and "input {" with its line feed 8, and two spaces of indent
    // follow, which puts beats at 31 + 8 + 2 = 41. Adding a word or changing an indent moves the
    // offsets of everything after it.
    const std::string text = R"(# Beats in, Elasticsearch out.
input {
  beats {
    port => 5044
    ssl => true
  }
}

filter {
  grok {
    match => { "message" => "%{COMBINEDAPACHELOG}" }
    tag_on_failure => ["_grokparsefailure", "apache"]
  }
  if [type] == "syslog" and [host] =~ /^web-\d+$/ {
    mutate { add_field => { "env" => 'prod' } remove_field => [ "tmp" ] }
  } else if "error" in [tags] or ![beat] {
    date {
      match => [ "timestamp", "dd/MMM/yyyy:HH:mm:ss Z" ]
    }
  } else {
    drop { }
  }
}

output {
  elasticsearch {
    hosts => ["http://es1:9200", "http://es2:9200"]
    index => "logs-%{+YYYY.MM.dd}"
    ratio => -1.5
  }
}
)";
    // How to read the dump: a string shows its opening quote but no closing one, numbers and
    // barewords carry num: and word:, and a condition appears as its source text between angle
    // brackets. The offset after if or elif is where the condition starts, not the keyword, and
    // else has none. Numbers keep their spelling, as -1.5 does here.
    EXPECT_EQ(outcome(text),
              "input(beats@41{port@53=num:5044 ssl@70=word:true}) "
              "filter(grok@100{match@111={str\"message=>str\"%{COMBINEDAPACHELOG}} "
              "tag_on_failure@164=[str\"_grokparsefailure, str\"apache]} "
              "if<[type] == \"syslog\" and [host] =~ /^web-\\d+$/>@223("
              "mutate@274{add_field@283={str\"env=>str'prod} remove_field@316=[str\"tmp]}) "
              "elif<\"error\" in [tags] or ![beat]>@356(date@391{match@404=[str\"timestamp, "
              "str\"dd/MMM/yyyy:HH:mm:ss Z]}) else(drop@476{})) "
              "output(elasticsearch@503{hosts@523=[str\"http://es1:9200, str\"http://es2:9200] "
              "index@575=str\"logs-%{+YYYY.MM.dd} ratio@610=num:-1.5})");
}

TEST(LsclGrammar, TreeShapes) {
    // Some rows hold rules that are easy to break. Keywords need no boundary after them, so ifx
    // must fall back from if to a plugin name. An else whose braces hold attributes is read as a
    // plugin called else, at offset 20 in its row. Barewords need two characters, which is why
    // values here are spelled a1 or x1. A condition loses its outer spacing but keeps the comments
    // inside it.
    run_grammar({
        {"empty text", "", ""},
        {"only spacing and comments", "  # one\n\t# two\r\n  ", ""},
        {"empty input", "input {}", "input()"},
        {"sections repeat", "input { } input{}\nfilter{}output{}", "input() input() filter() output()"},
        {"comment at end without line end", "input {} # done", "input()"},
        {"bareword codec", "output { stdout { codec => json } }", "output(stdout@9{codec@18=word:json})"},
        {"nested plugin codec", "output { stdout { codec => json {} } }",
         "output(stdout@9{codec@18=json@27{}})"},
        {"nested plugin with settings", "input { tcp { codec => json_lines { charset => \"UTF-8\" } } }",
         "input(tcp@8{codec@14=json_lines@23{charset@36=str\"UTF-8}})"},
        {"quoted attribute name loses its quotes", "filter { x { \"path\" => a1 'p' => _x } }",
         "filter(x@9{path@13=word:a1 p@26=word:_x})"},
        {"quoted plugin name kept as written, then refused", "filter { if [a] { \"x y\" { } } }",
         "error: Couldn't find any plugin named \"x y\" at line 1, column 19"},
        {"numbers", "filter { x { a => -1 b => 123 c => 1.0 d => 007 e => 2.50 } }",
         "filter(x@9{a@13=num:-1 b@21=num:123 c@30=num:1.0 d@39=num:007 e@48=num:2.50})"},
        {"escaped quote stays in the content", R"(filter { x { a => "a\"b" b => 'c\'d' c => "e\\" d" } })",
         R"(filter(x@9{a@13=str"a\"b b@25=str'c\'d c@37=str"e\\" d}))"},
        {"arrays and hashes", "filter { x { a => [] b => [1,[2 , 3 ]] c => {} d => { 1 => x1 \"k\" => 'v'k2=>[] } } }",
         "filter(x@9{a@13=[] b@21=[num:1, [num:2, num:3]] c@39={} d@47={num:1=>word:x1, str\"k=>str'v, "
         "word:k2=>[]}})"},
        {"repeated attribute names kept in order", "filter { x { a => b1 a => b2 } }",
         "filter(x@9{a@13=word:b1 a@21=word:b2})"},
        {"space before a comment keeps the attribute list going",
         "filter { x { a => b1 # note\n c => d1 } }", "filter(x@9{a@13=word:b1 c@29=word:d1})"},
        {"condition text without surrounding spacing", "filter { if   [a] == 1   { } }",
         "filter(if<[a] == 1>@14())"},
        {"condition keeps inner comments", "filter { if [a] # why\n and [b] { } }",
         "filter(if<[a] # why\n and [b]>@12())"},
        {"else if chain and empty else", "filter { if [a] {} else if [b] {}else if [c] {} else {} }",
         "filter(if<[a]>@12() elif<[b]>@27() elif<[c]>@41() else())"},
        {"nested branches", "output { if [a] { if [b] { x {} } else { y {} } } }",
         "output(if<[a]>@12(if<[b]>@21(x@27{}) else(y@41{})))"},
        {"else holding attributes reads as a plugin named else",
         "filter { if [a] { } else { codec => json } }", "filter(if<[a]>@12() else@20{codec@27=word:json})"},
        {"not in with one space", "filter { if [a] not in [b] { } }", "filter(if<[a] not in [b]>@12())"},
        {"operators of every kind",
         "filter { if ([a] <= 1 or !([b] != \"x\")) xor [c] !~ \"re\" { } "
         "else if [d] >= -2 nand [e] > 3 { } else if [f] < 4 and [g] in [\"h\", 'i'] and \"j\" { } }",
         "filter(if<([a] <= 1 or !([b] != \"x\")) xor [c] !~ \"re\">@12() "
         "elif<[d] >= -2 nand [e] > 3>@68() elif<[f] < 4 and [g] in [\"h\", 'i'] and \"j\">@103())"},
        {"method calls, regexps and arrays as rvalues",
         "filter { if size([a], 2) > 1 and /x\\/y/ and [1, 2] and [a][b] and ['q'] { } }",
         "filter(if<size([a], 2) > 1 and /x\\/y/ and [1, 2] and [a][b] and ['q']>@12())"},
        {"multi-byte content", "filter { mutate { add_tag => \"héllo ✓\" } }",
         "filter(mutate@9{add_tag@18=str\"héllo ✓})"},
        {"an empty array is an rvalue", "filter { if [] { } }", "filter(if<[]>@12())"},
        {"keywords need no word boundary", "filter{ifx{}}", "filter(ifx@7{})"},
    });
}

TEST(LsclGrammar, RefusesSyntaxWithLabels) {
    // The labels name what could have come next at the position where parsing got stuck, in byte
    // order of their text. That position can lie past the real mistake. In the one-letter row, b
    // is too short for a bareword but may be a plugin name, so the error stands at the brace in
    // column 21 and asks for an opening brace. Likewise the s of inputs is refused at column 6,
    // after input has already matched. An unclosed string or regexp is reported one past the last
    // character.
    run_grammar({
        {"missing final brace", "input { stdin { }",
         R"(error: Expected one of "#", "'", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 1, column 18)"},
        {"trailing word", "input {}\nx",
         R"(error: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 2, column 1)"},
        {"carriage return inside a comment", "input {} # a\rb",
         R"(error: Expected one of [\n] at line 1, column 13)"},
        {"comment right after a value ends the attributes", "filter { x { a => b1# c\n c => d1 } }",
         R"(error: Expected one of "#", "{", "}", [ \t\r\n] at line 2, column 2)"},
        {"one-letter bareword", "filter { x { a => b } }",
         R"(error: Expected one of "#", "{", [ \t\r\n] at line 1, column 21)"},
        {"trailing comma in an array", "filter { x { a => [1, ] } }",
         R"(error: Expected one of "#", "'", "-", "[", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_] at line 1, column 23)"},
        {"not followed by a tab", "filter { if [a] not\tin [b] { } }",
         R"(error: Expected one of "!=", "!~", "#", "<", "<=", "==", "=~", ">", ">=", "and", "in", "nand", "not ", "or", "xor", "{", [ \t\r\n] at line 1, column 17)"},
        {"dangling operator", "filter { if [a] == 1 and { } }",
         R"(error: Expected one of "!", "#", "'", "(", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 26)"},
        {"unclosed string", "filter { x { a => \"abc } }",
         R"(error: Expected one of '"' at line 1, column 27)"},
        {"unclosed regexp", "filter { if [a] =~ /abc { } }",
         R"(error: Expected one of '/' at line 1, column 30)"},
        {"empty selector element", "filter { if [, ] { } }",
         R"(error: Expected one of "#", "'", "-", "[", "]", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_], [^\]\[,] at line 1, column 14)"},
        {"unknown section", "inputs {}",
         R"(error: Expected one of "#", "{", [ \t\r\n] at line 1, column 6)"},
    });
}

// Every kind of list at its edges: nothing in it, a separator with nothing
// after it, no closer, a list inside a list, and comments between items. A
// list gives back a separator it cannot follow with an item, so the labels
// of an error must still name what could have closed the list there.
TEST(LsclGrammar, ListEdges) {
    // Compare neighbouring rows to see what each list demands. A closing bracket is among the
    // labels after "[ " because an empty array is fine, but not after "[1, ", where an item must
    // follow. Attributes need whitespace between them, while hash entries, plugins and sections do
    // not, and hash entries take no comma. Two operators in a row fail at column 23, because the
    // second or is read as a method name that wants its parenthesis. Rows whose labels include a
    // closing parenthesis use the R"-( delimiter, since the plain one would end the literal there.
    run_grammar({
        {"sections: keyword without a body", "input {} filter",
         R"(error: Expected one of "#", "{", [ \t\r\n] at line 1, column 16)"},
        {"sections: stray keyword after the last", "input { x {} } \n if",
         R"(error: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 2, column 2)"},
        {"sections: comment line between, then a bare keyword", "filter {}\n# c\nfilter { } output",
         R"(error: Expected one of "#", "{", [ \t\r\n] at line 3, column 18)"},

        {"elements: no spacing needed between", "filter { x {}y{} }", "filter(x@9{} y@13{})"},
        {"elements: comment between, section never closed", "filter { x {} # c\n y {} ",
         R"(error: Expected one of "#", "'", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 2, column 7)"},
        {"elements: last one inside a clause without a body", "filter { if [a] { x {} y }",
         R"(error: Expected one of "#", "{", [ \t\r\n] at line 1, column 26)"},

        {"clauses: comments before else if and before else",
         "filter { if [a] {} # c\n else if [b] {} else # d\n {} }",
         "filter(if<[a]>@12() elif<[b]>@32() else())"},
        {"clauses: else without a body", "filter { if [a] {} else }",
         R"(error: Expected one of "#", "if", "{", [ \t\r\n] at line 1, column 25)"},
        {"clauses: else if without a condition", "filter { if [a] {} else if {} }",
         R"(error: Expected one of "!", "#", "'", "(", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 28)"},
        {"clauses: section never closed after else if", "filter { if [a] {} else if [b] { }",
         R"(error: Expected one of "#", "'", "else", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 1, column 35)"},

        {"attributes: comment after whitespace between", "filter { x { a => 1 # c\n b => 2 } }",
         "filter(x@9{a@13=num:1 b@25=num:2})"},
        {"attributes: name with no arrow after the last", "filter { x { a => 1 bb } }",
         R"(error: Expected one of "#", "=>", [ \t\r\n] at line 1, column 24)"},
        {"attributes: no whitespace between", "filter { x { a => \"1\"b => 2 } }",
         R"(error: Expected one of "#", "{", "}", [ \t\r\n] at line 1, column 22)"},
        {"attributes: inner plugin closed, outer not", "filter { x { c => y { a => 1 } }",
         R"(error: Expected one of "#", "'", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 1, column 33)"},

        {"array: a separator and no item", "filter { x { a => [ , ] } }",
         R"(error: Expected one of "#", "'", "-", "[", "]", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_] at line 1, column 21)"},
        {"array: items without a separator", "filter { x { a => [1 2] } }",
         R"(error: Expected one of "#", ",", "]", "{", [ \t\r\n] at line 1, column 22)"},
        {"array: two separators in a row", "filter { x { a => [1,,2] } }",
         R"(error: Expected one of "#", "'", "-", "[", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_] at line 1, column 22)"},
        {"array: trailing separator in an inner array", "filter { x { a => [[1], [2,]] } }",
         R"(error: Expected one of "#", "'", "-", "[", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_] at line 1, column 28)"},
        {"array: comments on both sides of the separator", "filter { x { a => [1 # c\n , # d\n 2] } }",
         "filter(x@9{a@13=[num:1, num:2]})"},

        {"hash: a comma between entries", "filter { x { a => { bb => 1, cc => 2 } } }",
         R"(error: Expected one of "#", "'", "-", "{", "}", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 28)"},
        {"hash: key with no arrow after the last", "filter { x { a => { bb => 1 cc } } }",
         R"(error: Expected one of "#", "=>", [ \t\r\n] at line 1, column 32)"},
        {"hash: inner hash closed, outer not", "filter { x { a => { bb => { cc => 1 } } }",
         R"(error: Expected one of "#", "'", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 1, column 42)"},
        {"hash: comment between, every kind of key", "filter { x { a => { bb => 1 # c\n 'cc' => 2 -3 => {} } } }",
         "filter(x@9{a@13={word:bb=>num:1, str'cc=>num:2, num:-3=>{}}})"},
        {"hash: no spacing needed between", "filter { x { a => {bb=>1\"c\"=>2} } }",
         "filter(x@9{a@13={word:bb=>num:1, str\"c=>num:2}})"},

        {"condition: comment after an operator", "filter { if [a] and # c\n [b] {} }",
         "filter(if<[a] and # c\n [b]>@12())"},
        {"condition: operator with nothing after it", "filter { if [a] and [b] or {} }",
         R"(error: Expected one of "!", "#", "'", "(", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 28)"},
        {"condition: two operators in a row", "filter { if [a] or or [b] {} }",
         R"(error: Expected one of "#", "(", [ \t\r\n] at line 1, column 23)"},
        {"condition: dangling operator two groups deep", "filter { if [a] and ([b] or ([c] xor )) {} }",
         R"(error: Expected one of "!", "#", "'", "(", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 38)"},
        {"condition: group never closed", "filter { if ([a] {} }",
         R"-(error: Expected one of "!=", "!~", "#", ")", "<", "<=", "==", "=~", ">", ">=", "and", "in", "nand", "not ", "or", "xor", [ \t\r\n] at line 1, column 18)-"},

        {"arguments: a separator and no item", "filter { if fn(,) {} }",
         R"-(error: Expected one of "#", "'", ")", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 16)-"},
        {"arguments: trailing separator", "filter { if fn([a],) {} }",
         R"(error: Expected one of "#", "'", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 20)"},
        {"arguments: items without a separator", "filter { if fn([a] [b]) {} }",
         R"-(error: Expected one of "#", ")", ",", [ \t\r\n] at line 1, column 20)-"},
        {"arguments: trailing separator in an inner call", "filter { if fn(gg([a],) {} }",
         R"(error: Expected one of "#", "'", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 23)"},
        {"arguments: call never closed", "filter { if fn( {} }",
         R"-(error: Expected one of "#", "'", ")", "-", "/", "[", '"', [ \t\r\n], [0-9], [A-Za-z_] at line 1, column 17)-"},
        {"arguments: comment after the separator, inner call", "filter { if fn(gg([a], 1), # c\n 2) {} }",
         "filter(if<fn(gg([a], 1), # c\n 2)>@12())"},
        {"arguments: comment before the separator", "filter { if fn([a] # c\n , 2 ) {} }",
         "filter(if<fn([a] # c\n , 2 )>@12())"},
        {"arguments: trailing separator in an array rvalue", "filter { if [a] in [1, [2,]] {} }",
         R"(error: Expected one of "#", "'", "-", "[", "{", '"', [ \t\r\n], [0-9], [A-Za-z0-9_-], [A-Za-z_] at line 1, column 27)"},

        {"selector: empty element after the first", "filter { if [a][] {} }",
         R"(error: Expected one of [^\]\[,] at line 1, column 17)"},
        {"selector: element never closed", "filter { if [a][b {} }",
         R"(error: Expected one of "]" at line 1, column 23)"},
        {"selector: separator as the content", "filter { if [a][b][,] {} }",
         R"(error: Expected one of [^\]\[,] at line 1, column 20)"},
    });
}

TEST(LsclGrammar, ErrorPositions) {
    // In the second row é and ✓ take 2 and 3 bytes but one column each, so the closing brace
    // stands at column 26; counted in bytes it would be 29. A carriage return before a line feed
    // does not add a line.
    run_grammar({
        {"CR LF lines", "input {}\r\nfilter {}\r\nx",
         R"(error: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 3, column 1)"},
        {"columns count characters", "filter { x { a => \"é✓\" b } }",
         R"(error: Expected one of "#", "=>", [ \t\r\n] at line 1, column 26)"},
        {"a stray continuation byte starts its own line", "input { }\n\xb0 x",
         R"(error: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 2, column 1)"},
    });
}

// A position inside a character moves back to the character's first byte,
// but never past a byte that starts no sequence reaching it.
TEST(LsclGrammar, ErrorAtCharacterStarts) {
    struct At {
        const char* name;
        std::string text;
        // A zero-based byte offset into text, unlike the two one-based fields below, which are
        // what error_at must turn it into.
        std::size_t position;
        std::size_t line;
        std::size_t column;
    };
    // Each byte belongs either to the sequence whose lead byte reaches it or to itself, and each
    // such unit takes one column. In the row with the invalid lead byte, the first two bytes form
    // a cut-off sequence in column 1, the 0xc0 byte is column 2 and the byte after it, at position
    // 3, is column 3. Five stray bytes are five columns, so position 4 is column 5. Moving back
    // over continuation bytes without looking at the lead byte's length would give wrong columns,
    // or carry a position across a line feed.
    const std::vector<At> cases = {
        {"inside a two-byte character", "ab\xc3\xa9", 3, 1, 3},
        {"last byte of a four-byte character", "x\xf0\x9f\x98\x80y", 4, 1, 2},
        {"stray byte after a line feed", "ab\n\xb0 x", 3, 2, 1},
        {"stray byte after a complete character", "\xc3\xa9\xa9z", 2, 1, 2},
        {"run of stray bytes", "\xb0\xb0\xb0\xb0\xb0", 4, 1, 5},
        {"truncated sequence still covers its bytes", "\xe2\x9c!", 1, 1, 1},
        {"an invalid lead byte covers only itself", "\xe2\x9c\xc0\x80", 3, 1, 3},
        {"position past the end", "a\nbc", 99, 2, 3},
    };
    for (const At& c : cases) {
        SCOPED_TRACE(c.name);
        const LsclError error = cv_lscl::lscl::error_at(c.text, c.position, "m");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
    }
}

// A comment line in front of a text moves every error down one line and
// changes nothing else, whatever the bytes of the text: stray UTF-8 bytes
// right after the inserted line feed must not drag a position back onto it.
TEST(LsclGrammar, CommentLineShiftsErrorsByOneLine) {
    // Starting points chosen to reach different errors: two texts with valid syntax in plain
    // ASCII, one with stray bytes from the start, one with CR LF lines and multi-byte characters,
    // and one with heavily grouped conditions. Some are refused even before they are damaged,
    // which is fine, as only the agreement of the two parses is tested.
    const std::vector<std::string> seeds = {
        "input { beats { port => 5044 } }\noutput { stdout { codec => rubydebug } }",
        "\xb0 input { }\n\xb0\xb0 x",
        "filter {\r\n  if [a] =~ /é+/ and [b] not in [\"x\", 'y'] {\r\n    mutate { add_tag => \"✓\" }\r\n"
        "  } else if 08 == [c] { drop {} } else { z { id => q1 } z { id => q1 } }\r\n}",
        "output { es { hosts => [\"a\", 'b'] h => { k => 1 \"k\" => 2 k => 3 } codec => json {} codec => x1 } }",
        "filter { if (([a] and [b]) xor [c] or [d]) and size([e]) > 1.5 { x { a => 1. } } }",
    };
    // One generator with a fixed seed serves all the seed texts in turn, so a failure can be
    // repeated as long as the texts, their order and the number of rounds stay the same.
    cv_lscl::testing::Mutator mutate(40);
    for (const std::string& seed : seeds) {
        for (int i = 0; i < 400; ++i) {
            // The first round uses the seed text as it is, so each seed gives one undamaged text
            // and 399 damaged ones.
            const std::string text = i == 0 ? seed : mutate(seed);
            // Damaged text may hold control characters or broken UTF-8, so the trace prints it in
            // quoted and escaped form instead of raw.
            SCOPED_TRACE(testing::PrintToString(text));
            auto plain = cv_lscl::lscl::parse(text, false);
            auto moved = cv_lscl::lscl::parse("# moved down\n" + text, false);
            // The two results must be of the same kind before going on: ASSERT stops the test
            // here, since the std::get below would throw if only the first parse had failed. When
            // both are trees nothing more is compared.
            ASSERT_EQ(plain.index(), moved.index());
            if (const auto* error = std::get_if<LsclError>(&plain)) {
                const auto& shifted = std::get<LsclError>(moved);
                // The fields are compared one by one because display() includes the line, which is
                // meant to differ. The column must stay the same, since the inserted comment ends
                // in a line feed and the text still starts at column 1.
                EXPECT_EQ(shifted.message, error->message);
                EXPECT_EQ(shifted.line, error->line + 1);
                EXPECT_EQ(shifted.column, error->column);
            }
        }
    }
}

// Every nesting kind stops at the depth limit with a located error instead
// of running out of stack; just below the limit still parses.
TEST(LsclGrammar, DeepNestingIsRefused) {
    // Spelled out in full, so a change to the limit or to the wording in the parser has to be made
    // here as well.
    const std::string too_deep_message =
        "the pipeline nests deeper than 100 levels; flatten its conditions or values";
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    // A thousand times the limit of 100, so that a nesting kind that recursed without counting its
    // depth would be likely to exhaust the stack and not pass unnoticed.
    const int n = 100000;
    // One text for each way the grammar can recurse: arrays, hashes, plugins as values, branches,
    // groups, negated groups, method calls, and arrays in a condition. A new recursive rule needs
    // its own row, since the limit has to hold for each kind. The last text never closes its
    // brackets, yet the depth error is still expected, so the limit must be hit on the way in,
    // before the missing closer can be noticed.
    const std::vector<std::string> texts = {
        "filter { x { a => " + repeat("[", n) + repeat("]", n) + " } }",
        "filter { x { a => " + repeat("{ kk => ", n) + "1" + repeat(" }", n) + " } }",
        "filter { x { a => " + repeat("p { a => ", n) + "1" + repeat(" }", n) + " } }",
        "filter { " + repeat("if [a] { ", n) + repeat("} ", n) + "}",
        "filter { if " + repeat("(", n) + "[a]" + repeat(")", n) + " { } }",
        "filter { if " + repeat("!(", n) + "[a]" + repeat(")", n) + " { } }",
        "filter { if " + repeat("fn(", n) + "[a]" + repeat(")", n) + " { } }",
        "filter { if " + repeat("[", n) + " { } }",
    };
    for (const std::string& text : texts) {
        // The texts run to as much as 1.1 million characters, so only the beginning is put in the
        // trace; 40 characters are enough to tell the nesting kinds apart.
        SCOPED_TRACE(text.substr(0, 40));
        auto result = cv_lscl::lscl::parse(text, false);
        // Stops here if a tree came back, since the std::get on the next line would throw.
        ASSERT_TRUE(std::holds_alternative<LsclError>(result));
        const auto& error = std::get<LsclError>(result);
        EXPECT_EQ(error.message, too_deep_message);
        EXPECT_EQ(error.line, 1u);
    }

    // The other side of the limit: a depth check that is too strict would refuse this. With 90
    // brackets instead of 99 there is room to spare, so the test does not depend on whether the
    // enclosing section, plugin and attribute count as levels too.
    const std::string fine = "filter { x { a => " + repeat("[", 90) + repeat("]", 90) + " } }";
    EXPECT_TRUE(std::holds_alternative<LsclConfig>(cv_lscl::lscl::parse(fine, false)));
}

}  // namespace
