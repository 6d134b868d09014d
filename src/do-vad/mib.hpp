#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading half of the MIB compiler: tokenizer, module headers, definitions
// that carry an OID value, and the clauses of a definition.
//
// The reader is deliberately loose. It picks out the few constructs the
// compiler needs and steps over everything else token by token, so it never
// fails: text it cannot use yields fewer definitions. Every scan is a flat
// loop over the tokens (braces do not nest, IMPORTS are noted rather than
// followed), so hostile input cannot recurse or loop.
//
// Tokens, and the definitions built from them, are views into the text they
// were read from: the files given to `read_files` must outlive its result.
namespace do_vad::mib {

// One input: `name` is the path as the user gave it (the module name until
// the first module header), `text` the content, already valid UTF-8.
struct MibFile {
    std::string name;
    std::string text;
};

struct MibToken {
    enum class Type { Word, Text, Symbol };
    Type type;
    std::string_view text;  // into the tokenized text, or a literal

    bool is_word() const { return type == Type::Word; }
    bool is_symbol(std::string_view s) const { return type == Type::Symbol && text == s; }
    bool is_word(std::string_view s) const { return type == Type::Word && text == s; }
    bool operator==(const MibToken&) const = default;
};

struct MibDefinition {
    std::string_view module;
    std::string_view name;
    std::vector<std::uint32_t> components;
    std::span<const MibToken> clause_tokens;
    std::optional<std::string_view> parent;
    std::string_view macro;
};

// The macro names that introduce a definition; "OBJECT IDENTIFIER" is the
// tenth form, recognised separately.
inline constexpr std::array<std::string_view, 9> MACROS = {
    "OBJECT-TYPE",  "MODULE-IDENTITY",    "OBJECT-IDENTITY",   "NOTIFICATION-TYPE",  "TRAP-TYPE",
    "OBJECT-GROUP", "NOTIFICATION-GROUP", "MODULE-COMPLIANCE", "AGENT-CAPABILITIES",
};

// One name an IMPORTS clause brings into a module: `name` FROM `from`.
struct MibImport {
    std::string_view module;
    std::string_view name;
    std::string_view from;
};

struct Root {
    std::string_view name;
    std::string_view oid;
};

// The built-in roots of the SNMPv2-SMI tree.
inline constexpr std::array<Root, 21> ROOTS = {{
    {"ccitt", "0"},
    {"iso", "1"},
    {"joint-iso-ccitt", "2"},
    {"zeroDotZero", "0.0"},
    {"org", "1.3"},
    {"dod", "1.3.6"},
    {"internet", "1.3.6.1"},
    {"directory", "1.3.6.1.1"},
    {"mgmt", "1.3.6.1.2"},
    {"mib-2", "1.3.6.1.2.1"},
    {"system", "1.3.6.1.2.1.1"},
    {"interfaces", "1.3.6.1.2.1.2"},
    {"transmission", "1.3.6.1.2.1.10"},
    {"experimental", "1.3.6.1.3"},
    {"private", "1.3.6.1.4"},
    {"enterprises", "1.3.6.1.4.1"},
    {"security", "1.3.6.1.5"},
    {"snmpV2", "1.3.6.1.6"},
    {"snmpDomains", "1.3.6.1.6.1"},
    {"snmpProxys", "1.3.6.1.6.2"},
    {"snmpModules", "1.3.6.1.6.3"},
}};

bool is_root(std::string_view name);

std::vector<MibToken> tokenize(std::string_view text);
// The same, appended to `out`, so that one buffer serves file after file.
void tokenize(std::string_view text, std::vector<MibToken>& out);

// What the reading half collects across all files of one call. It can be
// moved but not copied: the definitions' clause tokens point into `tokens`.
struct MibRead {
    std::vector<std::string_view> modules;  // every module header met, duplicates kept
    std::vector<MibDefinition> definitions;
    std::vector<MibImport> imports;  // in reading order
    std::vector<std::vector<MibToken>> tokens;  // each file's; growing this list moves no token

    MibRead() = default;
    MibRead(MibRead&&) = default;
    MibRead& operator=(MibRead&&) = default;
    MibRead(const MibRead&) = delete;
    MibRead& operator=(const MibRead&) = delete;
};

// Reads the files in order; never fails.
MibRead read_files(std::span<const MibFile> files);
// Reads one file from its tokens, appending to the module, definition and
// import lists of `out` (not to its `tokens`); the clause tokens view into
// `tokens`.
void read_file(const MibFile& file, std::span<const MibToken> tokens, MibRead& out);

// The tokens of the clause that starts at the first Word `keyword`, up to the
// next stop keyword outside brackets; nullopt when the keyword is absent.
std::optional<std::span<const MibToken>> clause(std::span<const MibToken> tokens, std::string_view keyword);
// A clause as one line of text (the SYNTAX text shown to users).
std::string clause_text(std::span<const MibToken> tokens);
// The names of an INDEX or AUGMENTS clause, without IMPLIED.
std::vector<std::string_view> index_names(std::span<const MibToken> tokens);

// Values of a definition's clauses, as objects show them.
struct ClauseValues {
    std::optional<std::string> syntax;       // the SYNTAX clause's text
    std::optional<std::string> access;       // the first Word of MAX-ACCESS, else of ACCESS
    std::optional<std::string> units;        // the UNITS Text
    std::optional<std::string> description;  // the DESCRIPTION Text, white space collapsed
    std::vector<std::string_view> index;     // the INDEX names
    std::optional<std::string_view> augmented;  // the first AUGMENTS name
};
// All of them from one pass over the clause tokens, as `clause` finds each.
ClauseValues clause_values(std::span<const MibToken> clause_tokens);

}  // namespace do_vad::mib
