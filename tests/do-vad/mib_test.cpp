/*
 * Checks how MIB text becomes definitions, one stage at a time: tokenize() splits the text into
 * tokens, read_files() finds modules, imports and definitions, and the clause functions pick
 * values out of a definition's tokens. Most tests are tables of short inputs with the expected
 * result, printed as the failure message. Many inputs are malformed on purpose, and the expected
 * results fix how the reader recovers from them. Results of read_files() view into the file texts,
 * so the helpers and tests keep those texts alive for as long as the results are used.
 */
#include "do-vad/mib.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mib = do_vad::mib;
using mib::MibToken;

namespace {

// These build expected tokens. The type counts in a comparison as well as the text, so T("UNITS")
// is not W("UNITS").
MibToken W(std::string_view s) { return {MibToken::Type::Word, s}; }
MibToken T(std::string_view s) { return {MibToken::Type::Text, s}; }
MibToken S(std::string_view s) { return {MibToken::Type::Symbol, s}; }

// std::span has no operator==, so clause tokens are copied into a vector before they are compared.
std::vector<MibToken> list(std::span<const MibToken> tokens) { return {tokens.begin(), tokens.end()}; }

// Token texts are printed as they are, with one space between tokens. In "T:a  T:b" the first
// space therefore belongs to the text "a " and the second is the separator.
std::string show(const std::vector<MibToken>& tokens) {
    std::string out;
    for (const MibToken& t : tokens) {
        if (!out.empty()) out += ' ';
        switch (t.type) {
            case MibToken::Type::Word: out += "W:"; break;
            case MibToken::Type::Text: out += "T:"; break;
            case MibToken::Type::Symbol: out += "S:"; break;
        }
        out += t.text;
    }
    return out;
}

// What the reader made of one file; its definitions view into the file,
// which therefore stays with them.
struct Read {
    // On the heap the vector keeps its address when a Read is moved, so the views in read stay
    // valid.
    std::unique_ptr<std::vector<mib::MibFile>> files;
    mib::MibRead read;
    const mib::MibRead* operator->() const { return &read; }
};

Read read(std::string text, std::string name = "file.mib") {
    auto files = std::make_unique<std::vector<mib::MibFile>>();
    files->push_back({std::move(name), std::move(text)});
    mib::MibRead r = mib::read_files(*files);
    return {std::move(files), std::move(r)};
}

std::string components(const mib::MibDefinition& d) {
    std::string out;
    for (auto c : d.components) out += (out.empty() ? "" : ".") + std::to_string(c);
    return out;
}

}  // namespace

TEST(MibTokenize, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A doubled quote is no escape: it closes one Text and opens the next. Quoted binary or hex
    // literals shrink to '' whatever they hold, and an unclosed one takes the rest of the input. A
    // comment runs from "--" to the next "--" or the line end, so "a--b--c" leaves a and c, while
    // "a--b" leaves only a. A hyphen right before a digit can be a sign, as in -1. The literal
    // "a\xff" is split from "b\xc3" because b would be read as another hex digit.
    const Case cases[] = {
        {"a ::= { b 1 }", "W:a S:::= S:{ W:b W:1 S:}"},
        {"x\u00A0\u3000y", "W:x W:y"},
        {"\"a \"\"b\"", "T:a  T:b"},
        {"\"unclosed", "T:unclosed"},
        {"'0A0B'H x", "W:'' W:x"},
        {"'01'BB", "W:'' W:B"},  // exactly one character after the literal goes
        {"'open x y", "W:''"},
        {"-- note -- exampleIndex", "W:exampleIndex"},
        {"-- a line\nnext", "W:next"},
        {"-- runs -to the end", ""},
        {"a--b", "W:a"},
        {"a--b--c", "W:a W:c"},
        {"INTEGER (-1..100)", "W:INTEGER S:( W:-1 S:.. W:100 S:)"},
        {"(-2147483648..-1)", "S:( W:-2147483648 S:.. W:-1 S:)"},
        {"x - 1 -y", "W:x W:1 W:y"},  // a hyphen before no digit is still no sign
        {"a-1 --1", "W:a-1"},
        {"read-only mib-2 a_b 42", "W:read-only W:mib-2 W:a_b W:42"},
        {"a- b", "W:a- W:b"},
        {"a . b : c = <d> ::=", "W:a W:b W:c W:d S:::="},
        {"(),;[]{|}", "S:( S:) S:, S:; S:[ S:] S:{ S:| S:}"},
        {"...", "S:.."},
        {"\u00e9t\u00e9 \u0661\u0662 \u2167x", "W:\u00e9t\u00e9 W:\u0661\u0662 W:\u2167x"},
        {"\uFFFDa", "W:a"},
        // Past ASCII: letters continue a Word, other characters end it.
        {"a\u00e9b-\u0661 c\u00abd\u0085e\u2028f", "W:a\u00e9b-\u0661 W:c W:d W:e W:f"},
        {"\"caf\u00e9 \u2028\" x", "T:caf\u00e9 \u2028 W:x"},
        {"'01'\u00e9x '1'", "W:'' W:x W:''"},  // the radix "letter" is one character, not one byte
        {"a\xff" "b\xc3", "W:a W:b"},  // invalid bytes are no letters
        {"a\vb\fc\x1c-d", "W:a W:b W:c W:d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(mib::tokenize(c.in)), c.out) << c.in;
    }
}

TEST(MibRead, ModuleHeadersAndFileNames) {
    // Without a DEFINITIONS header, the file name stands in as the module of a definition, but it
    // is not listed in modules.
    auto r = read("noHeader OBJECT IDENTIFIER ::= { iso 5 }\n", "dir/a.mib");
    EXPECT_TRUE(r->modules.empty());
    ASSERT_EQ(r->definitions.size(), 1u);
    EXPECT_EQ(r->definitions[0].module, "dir/a.mib");

    // Assigning to r frees the first text, so nothing taken from the earlier result may be used
    // after this. A repeated header is listed twice.
    r = read("EXAMPLE-MIB DEFINITIONS ::= BEGIN a OBJECT IDENTIFIER ::= { iso 1 } END\n"
             "EXAMPLE-MIB DEFINITIONS ::= BEGIN END\n"
             "OTHER-MIB DEFINITIONS ::= BEGIN b OBJECT IDENTIFIER ::= { a 2 } END");
    EXPECT_EQ(r->modules, (std::vector<std::string_view>{"EXAMPLE-MIB", "EXAMPLE-MIB", "OTHER-MIB"}));
    ASSERT_EQ(r->definitions.size(), 2u);
    EXPECT_EQ(r->definitions[0].module, "EXAMPLE-MIB");
    EXPECT_EQ(r->definitions[1].module, "OTHER-MIB");

    // The module name starts over with each file.
    std::vector<mib::MibFile> files{{"one", "M1 DEFINITIONS ::= BEGIN END"}, {"two", "x OBJECT IDENTIFIER ::= { iso 1 }"}};
    // The files are a named variable because the definitions in two still view into them.
    const mib::MibRead two = mib::read_files(files);
    ASSERT_EQ(two.definitions.size(), 1u);
    EXPECT_EQ(two.definitions[0].module, "two");
}

TEST(MibRead, ImportsNoteEachNameWithItsModule) {
    struct Case {
        const char* text;
        const char* want;  // "module:name<from" each
    };
    // Names wait until a FROM gives them their module: a and b both go to X, and c, which starts
    // afresh after X, goes to Y-MIB. OBJECT-TYPE inside the list is a plain name and starts no
    // definition. An import before the module header is filed under the file name.
    const Case cases[] = {
        {"M DEFINITIONS ::= BEGIN IMPORTS a, b FROM X c FROM Y-MIB; END", "M:a<X M:b<X M:c<Y-MIB"},
        {"M DEFINITIONS ::= BEGIN IMPORTS OBJECT-TYPE, mib-2 FROM SNMPv2-SMI; END",
         "M:OBJECT-TYPE<SNMPv2-SMI M:mib-2<SNMPv2-SMI"},
        // Names after the last FROM come from nowhere; a FROM at the end names nothing.
        {"M DEFINITIONS ::= BEGIN IMPORTS a FROM X b, c; END", "M:a<X"},
        {"M DEFINITIONS ::= BEGIN IMPORTS a FROM; END", ""},
        {"IMPORTS a FROM X; M DEFINITIONS ::= BEGIN IMPORTS b FROM Y; END", "file.mib:a<X M:b<Y"},
        // Without ";" the file is done and nothing is noted.
        {"M DEFINITIONS ::= BEGIN IMPORTS a FROM X", ""},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text);
        std::string got;
        for (const mib::MibImport& i : r->imports) {
            got += (got.empty() ? "" : " ") + std::string(i.module) + ":" + std::string(i.name) + "<" +
                   std::string(i.from);
        }
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST(MibRead, WhatStartsADefinition) {
    struct Case {
        const char* in;
        std::size_t count;
    };
    // Apart from the unclosed IMPORTS, the zero cases lack some part of the full form: a name
    // directly followed by a known macro, then "::=", then a value in braces.
    const Case cases[] = {
        {"ExampleString ::= TEXTUAL-CONVENTION SYNTAX OCTET STRING", 0},
        {"OBJECT-TYPE MACRO ::= BEGIN TYPE NOTATION ::= \"x\" END", 0},
        {"exampleTrap TRAP-TYPE ENTERPRISE exampleNode ::= 6", 0},
        {"exampleNode OBJECT IDENTIFIER", 0},
        {"exampleNode OBJECT IDENTIFIER ::= name", 0},
        {"exampleNode object-type ::= { iso 1 }", 0},  // macro names are case-sensitive
        {"exampleNode OBJECT-TYPE SYNTAX Integer32", 0},  // no "::=" at all
        {"IMPORTS a, b FROM X-MIB exampleNode OBJECT IDENTIFIER ::= { iso 1 }", 0},
        {"IMPORTS a FROM X-MIB; exampleNode OBJECT IDENTIFIER ::= { iso 1 }", 1},
        {"exampleNode OBJECT IDENTIFIER ::= { iso 1 } other OBJECT-TYPE ::= { exampleNode 2 }", 2},
    };
    for (const Case& c : cases) {
        // The temporary Read lives until the end of the whole expression, so reaching through it
        // with -> works here.
        EXPECT_EQ(read(c.in)->definitions.size(), c.count) << c.in;
    }
}

TEST(MibRead, ObjectIdentifierDefinition) {
    auto r = read("exampleNode OBJECT IDENTIFIER ::= { system 5 }");
    ASSERT_EQ(r->definitions.size(), 1u);
    const auto& d = r->definitions[0];
    EXPECT_EQ(d.name, "exampleNode");
    // The two words of OBJECT IDENTIFIER are joined into one macro name and do not appear among
    // the clause tokens.
    EXPECT_EQ(d.macro, "OBJECT IDENTIFIER");
    EXPECT_TRUE(d.clause_tokens.empty());
    EXPECT_EQ(d.parent, "system");
    EXPECT_EQ(components(d), "5");
}

TEST(MibRead, MacroDefinitionKeepsItsClauseTokens) {
    auto r = read("exampleUptime OBJECT-TYPE SYNTAX Integer32 UNITS \"s\" ::= { exampleMIB 1 }");
    ASSERT_EQ(r->definitions.size(), 1u);
    const auto& d = r->definitions[0];
    EXPECT_EQ(d.macro, "OBJECT-TYPE");
    // The clause tokens lie between the macro name and "::=", with neither included.
    EXPECT_EQ(list(d.clause_tokens), (std::vector<MibToken>{W("SYNTAX"), W("Integer32"), W("UNITS"), T("s")}));
    EXPECT_EQ(d.parent, "exampleMIB");
    EXPECT_EQ(components(d), "1");
}

TEST(MibRead, ScanGoesOnAfterAValueThatIsNoBraces) {
    // The SMIv1 trap is dropped, the node after it is still read.
    auto r = read("exampleTrap TRAP-TYPE ENTERPRISE exampleNode ::= 6 after OBJECT IDENTIFIER ::= { iso 2 }");
    ASSERT_EQ(r->definitions.size(), 1u);
    EXPECT_EQ(r->definitions[0].name, "after");
}

TEST(MibRead, UnclosedValueRunsToTheEnd) {
    auto r = read("a OBJECT IDENTIFIER ::= { iso 1 2 b OBJECT IDENTIFIER ::= 7");
    ASSERT_EQ(r->definitions.size(), 1u);
    // With no closing brace, the second definition is absorbed into the first value. Its words are
    // skipped and its number 7 is added after 1 and 2.
    EXPECT_EQ(components(r->definitions[0]), "1.2.7");
}

TEST(MibRead, OidValues) {
    struct Case {
        const char* value;
        const char* parent;  // "" for none
        const char* components;
    };
    // A leading name such as iso becomes the parent, and its own number is dropped: iso(1) org(3)
    // gives parent iso and component 3. A leading exampleVendor(9) instead gives no parent and
    // keeps the 9. Later names count only through their numbers. Components are 32-bit: 4294967295
    // is kept, while a bare 4294967296 comes out as 0. In parentheses, a number that is too large
    // or no number at all discards the item with its name, so iso(x) 5 has no parent and just 5.
    const Case cases[] = {
        {"exampleEntry 3", "exampleEntry", "3"},
        {"iso(1) org(3) dod(6) internet(1) 4", "iso", "3.6.1.4"},
        {"1 3 6 1", "", "1.3.6.1"},
        {"exampleVendor(9) 1", "", "9.1"},
        {"enterprises 4294967296", "enterprises", "0"},
        {"enterprises 4294967295", "enterprises", "4294967295"},
        {"iso(4294967296) 5", "", "5"},
        {"iso(x) 5", "", "5"},
        {"iso(", "", ""},
        {"a 1 b 2", "a", "1.2"},
        {"\"t\" 1", "", "1"},
        {"", "", ""},
        {"org(3) internet(1) x(7)", "org", "1.7"},
    };
    for (const Case& c : cases) {
        auto r = read(std::string("n OBJECT IDENTIFIER ::= { ") + c.value + " }");
        ASSERT_EQ(r->definitions.size(), 1u) << c.value;
        EXPECT_EQ(r->definitions[0].parent.value_or(""), c.parent) << c.value;
        EXPECT_EQ(components(r->definitions[0]), c.components) << c.value;
    }
}

TEST(MibClause, FindsAndStops) {
    const std::vector<MibToken> tokens = {
        W("OBJECTS"), S("{"), W("SYNTAX"), S("}"),  // a SYNTAX inside braces still counts first
        W("SYNTAX"), W("Integer32"), W("MAX-ACCESS"), W("read-only"),
    };
    auto c = mib::clause(tokens, "SYNTAX");
    ASSERT_TRUE(c);
    // The closing brace takes the depth below 0, so no stop keyword follows.
    EXPECT_EQ(list(*c), (std::vector<MibToken>{S("}"), W("SYNTAX"), W("Integer32"), W("MAX-ACCESS"), W("read-only")}));

    EXPECT_FALSE(mib::clause(tokens, "UNITS"));
    // Here the keyword is the last token, so the clause is found but empty, which differs from the
    // missing UNITS above.
    auto last = mib::clause(tokens, "read-only");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->empty());

    // The token right after the keyword is never a stop; a stop inside brackets is none.
    const std::vector<MibToken> more = {W("DEFVAL"), W("STATUS"), S("{"), W("INDEX"), S("}"), T("UNITS"), W("UNITS")};
    c = mib::clause(more, "DEFVAL");
    ASSERT_TRUE(c);
    // The quoted "UNITS" stays in the clause because only a Word can stop it; the Word UNITS after
    // it does.
    EXPECT_EQ(list(*c), (std::vector<MibToken>{W("STATUS"), S("{"), W("INDEX"), S("}"), T("UNITS")}));

    // A bracket right after the keyword counts for the depth.
    const std::vector<MibToken> open = {W("INDEX"), S("{"), W("STATUS"), S("}"), W("STATUS")};
    c = mib::clause(open, "INDEX");
    ASSERT_TRUE(c);
    EXPECT_EQ(list(*c), (std::vector<MibToken>{S("{"), W("STATUS"), S("}")}));
}

TEST(MibClause, Text) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Spacing is rebuilt from the tokens and not copied from the input: "( SIZE ( 6 ) )" becomes
    // "(SIZE (6))". Named numbers close up, so "a ( 0 )" becomes "a(0)", and quoted texts get
    // their quotes back.
    const Case cases[] = {
        {"DisplayString (SIZE (0..255))", "DisplayString (SIZE (0..255))"},
        {"INTEGER { up(1), down(2) }", "INTEGER { up(1), down(2) }"},
        {"SEQUENCE OF ExampleEntry", "SEQUENCE OF ExampleEntry"},
        {"INTEGER (-1..100)", "INTEGER (-1..100)"},
        {"Integer32 (-2147483648..-1 | 5)", "Integer32 (-2147483648..-1 | 5)"},
        {"OCTET STRING ( SIZE ( 6 ) )", "OCTET STRING (SIZE (6))"},
        {"BITS { a ( 0 ) , b(1) }", "BITS { a(0), b(1) }"},
        {"X \"q\" [ 1 ]", "X \"q\" [ 1 ]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mib::clause_text(mib::tokenize(c.in)), c.out) << c.in;
    }
}

TEST(MibClause, IndexNamesAndValues) {
    // IMPLIED is a modifier and no name, and the text after the closing brace is ignored.
    EXPECT_EQ(mib::index_names(mib::tokenize("{ IMPLIED exampleName, exampleIndex } \"t\"")),
              (std::vector<std::string_view>{"exampleName", "exampleIndex"}));

    struct Case {
        const char* clauses;
        std::optional<std::string> syntax, access, units, description;
        std::vector<std::string_view> index = {};
        std::optional<std::string_view> augmented = std::nullopt;
    };
    // White space in DESCRIPTION is trimmed and collapsed, including U+3000, and an empty one is
    // an empty string, not a missing value. UNITS and DESCRIPTION count only when quoted. In the
    // third case MAX-ACCESS directly follows SYNTAX and so becomes part of it; it is also the
    // first access keyword found, and as its value is a quoted text, access stays unset despite
    // the later ACCESS. AUGMENTS keeps the first name only.
    const Case cases[] = {
        {"SYNTAX Integer32 MAX-ACCESS read-only UNITS \"s\" DESCRIPTION \"  a \n\t b\u3000c  \"", "Integer32",
         "read-only", "s", "a b c"},
        {"ACCESS read-write", std::nullopt, "read-write", std::nullopt, std::nullopt},
        {"SYNTAX MAX-ACCESS \"x\" ACCESS read-only", "MAX-ACCESS \"x\"", std::nullopt, std::nullopt, std::nullopt},
        {"UNITS seconds DESCRIPTION x", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"DESCRIPTION \"\"", std::nullopt, std::nullopt, std::nullopt, ""},
        // Only the first of two keywords counts, wherever it stands.
        {"SYNTAX Counter32 INDEX { IMPLIED a, b } INDEX { c } AUGMENTS { IMPLIED d, e } SYNTAX Gauge32", "Counter32",
         std::nullopt, std::nullopt, std::nullopt, {"a", "b"}, "d"},
        {"AUGMENTS { } MAX-ACCESS read-only", std::nullopt, "read-only", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The token vector is gone after this statement. The views in v.index and v.augmented
        // still hold, because they point into the literal behind c.clauses.
        const mib::ClauseValues v = mib::clause_values(mib::tokenize(c.clauses));
        EXPECT_EQ(v.syntax, c.syntax) << c.clauses;
        EXPECT_EQ(v.access, c.access) << c.clauses;
        EXPECT_EQ(v.units, c.units) << c.clauses;
        EXPECT_EQ(v.description, c.description) << c.clauses;
        EXPECT_EQ(v.index, c.index) << c.clauses;
        EXPECT_EQ(v.augmented, c.augmented) << c.clauses;
    }
}
