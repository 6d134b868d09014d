/*
 * Checks the TOML text that mib::telegraf_options builds for Telegraf's SNMP input from parsed MIB
 * files and a list of object names. The hand-written cases share a path: example() parses the
 * sample MIB, plus extra definitions where a test needs them, and the output is mostly compared as
 * exact text, so key order, comment lines and blank lines count. The last test sends random MIB
 * text through the same parse and build steps and checks only that the result reads back as TOML
 * under the right instance key.
 */
#include "do-vad/mib_telegraf.hpp"

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace mib = do_vad::mib;

namespace {

// A non-empty extra is parsed in the same call as the sample, so its definitions can hang under
// the sample's nodes, such as exampleMIB. If the sample cannot be opened its text is just empty,
// and tests fail later on missing names.
mib::MibParse example(std::string extra = "") {
    std::ifstream in(std::string(CV_TEST_DATA) + "/do-vad/data/EXAMPLE-MIB.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<mib::MibFile> files{{"EXAMPLE-MIB.txt", ss.str()}};
    if (!extra.empty()) files.push_back({"extra.mib", extra});
    return mib::parse(files);
}

std::string options(const mib::MibParse& p, std::vector<std::string> names, std::string instance = "inputs.snmp") {
    return mib::telegraf_options(p, names, instance);
}

// A scalar has one instance, so its oid is the object's own plus ".0": 1.3.6.1.4.1.42.1 becomes
// 1.3.6.1.4.1.42.1.0. The closing blank line belongs to the block, so tests can build longer
// output by concatenation.
const char* const uptime_field =
    "[[spec.instances.\"inputs.snmp\".options.field]]\n"
    "name = \"exampleUptime\"\n"
    "oid = \"1.3.6.1.4.1.42.1.0\"\n"
    "# Integer32; units: seconds\n"
    "\n";
const char* const table_head =
    "[[spec.instances.\"inputs.snmp\".options.table]]\n"
    "name = \"exampleTable\"\n"
    "oid = \"1.3.6.1.4.1.42.2\"\n"
    "index_as_tag = true\n"
    "\n";
// TOML attaches a table.field block to the latest table block, so the column blocks must follow
// table_head. Column oids carry no ".0".
const char* const descr_field =
    "[[spec.instances.\"inputs.snmp\".options.table.field]]\n"
    "name = \"exampleDescr\"\n"
    "oid = \"1.3.6.1.4.1.42.2.1.2\"\n"
    "is_tag = true\n"
    "# DisplayString\n"
    "\n";
const char* const addr_field =
    "[[spec.instances.\"inputs.snmp\".options.table.field]]\n"
    "name = \"exampleAddr\"\n"
    "oid = \"1.3.6.1.4.1.42.2.1.3\"\n"
    "conversion = \"ipaddr\"\n"
    "# IpAddress\n"
    "\n";

}  // namespace

TEST(MibTelegraf, ScalarAndTable) {
    auto p = example();
    EXPECT_EQ(options(p, {"exampleUptime", "exampleTable"}),
              std::string(uptime_field) + table_head + descr_field + addr_field);
}

TEST(MibTelegraf, WhatEachNameChooses) {
    auto p = example();
    struct Case {
        std::vector<std::string> names;
        std::string out;
    };
    // Columns come out in table order, not request order: exampleAddr before exampleDescr still
    // gives descr_field first. The last case names objects that exist but produce nothing, which
    // is an empty string and no error.
    const Case cases[] = {
        // A column narrows an earlier whole-table choice; a later table widens it again.
        {{"exampleTable", "exampleDescr"}, std::string(table_head) + descr_field},
        {{"exampleDescr", "exampleTable"}, std::string(table_head) + descr_field + addr_field},
        {{"exampleAddr", "exampleDescr"}, std::string(table_head) + descr_field + addr_field},
        {{"exampleEntry"}, std::string(table_head) + descr_field + addr_field},
        // The not-accessible index column is never emitted, even by name.
        {{"exampleIndex"}, table_head},
        // A node brings its tables and readable scalars; repeats of a scalar are dropped.
        {{"exampleMIB", "exampleUptime"}, std::string(uptime_field) + table_head + descr_field + addr_field},
        {{"exampleRestart", "exampleGroup"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(options(p, c.names), c.out) << c.names.front();
    }
}

TEST(MibTelegraf, ScalarsByNameAndUnderNodes) {
    auto p = example(
        "hidden OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS not-accessible ::= { exampleMIB 9 }\n"
        "notify OBJECT-TYPE SYNTAX Integer32 ACCESS accessible-for-notify ::= { exampleMIB 10 }\n"
        "bare OBJECT-TYPE ::= { exampleMIB 11 }\n"
        "timed OBJECT-TYPE UNITS \"ms\" ::= { exampleMIB 12 }\n"
        "mac OBJECT-TYPE SYNTAX MacAddress ::= { exampleMIB 13 }\n"
        "phys OBJECT-TYPE SYNTAX PhysAddress(SIZE(6)) ::= { exampleMIB 14 }\n"
        "name OBJECT-TYPE SYNTAX SnmpAdminString ::= { exampleMIB 15 }\n");
    auto field = [](std::string name, std::string oid, std::string extra) {
        return "[[spec.instances.\"k\".options.field]]\nname = \"" + name + "\"\noid = \"" + oid + "\"\n" + extra +
               "\n";
    };
    // A scalar asked for by name is emitted even when it is not-accessible, as hidden shows. With
    // neither SYNTAX nor UNITS there is no comment line at all, as for bare.
    EXPECT_EQ(mib::telegraf_options(p, std::vector<std::string>{"hidden", "bare", "timed"}, "k"),
              field("hidden", "1.3.6.1.4.1.42.9.0", "# Integer32\n") + field("bare", "1.3.6.1.4.1.42.11.0", "") +
                  field("timed", "1.3.6.1.4.1.42.12.0", "# units: ms\n"));
    // A size after the type name does not stop the conversion: PhysAddress(SIZE(6)) still gives
    // hwaddr, and the comment shows it with regular spacing.
    EXPECT_EQ(mib::telegraf_options(p, std::vector<std::string>{"mac", "phys", "name"}, "k"),
              field("mac", "1.3.6.1.4.1.42.13.0", "conversion = \"hwaddr\"\n# MacAddress\n") +
                  field("phys", "1.3.6.1.4.1.42.14.0", "conversion = \"hwaddr\"\n# PhysAddress (SIZE (6))\n") +
                  field("name", "1.3.6.1.4.1.42.15.0", "# SnmpAdminString\n"));

    // Under a node, unreadable scalars stay out.
    const std::string all = mib::telegraf_options(p, std::vector<std::string>{"exampleMIB"}, "k");
    EXPECT_EQ(all.find("\"hidden\""), std::string::npos);
    EXPECT_EQ(all.find("\"notify\""), std::string::npos);
    // An object without an access clause counts as readable.
    EXPECT_NE(all.find("\"bare\""), std::string::npos);
}

TEST(MibTelegraf, InstanceKeyIsAlwaysQuoted) {
    auto p = example();
    auto first_line = [](const std::string& s) { return s.substr(0, s.find('\n')); };
    EXPECT_EQ(first_line(options(p, {"exampleUptime"}, "mysnmp")), "[[spec.instances.\"mysnmp\".options.field]]");
    // Quoting keeps the dot in inputs.snmp from splitting the key into two levels. A quote inside
    // the key must be escaped, or it would end the key early.
    EXPECT_EQ(first_line(options(p, {"exampleUptime"}, "a\"b")), "[[spec.instances.\"a\\\"b\".options.field]]");
}

TEST(MibTelegraf, UnknownNames) {
    auto p = example();
    try {
        // One known name does not save the call. The exception lists the unknown names in request
        // order, and exampletable is among them because case matters.
        options(p, {"exampleTable", "missing", "exampletable"});
        FAIL() << "expected UnknownObjects";
    } catch (const mib::UnknownObjects& e) {
        EXPECT_STREQ(e.what(), "unknown object(s): missing, exampletable");
    }
}

TEST(MibQuote, JsonStringLiteral) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"inputs.snmp", "\"inputs.snmp\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\\u007f\""},  // TOML forbids a raw DEL in a string
        {"\u0080\u00e9\uFFFD\u2028", "\"\\u0080\u00e9\uFFFD\u2028\""},  // C1 escaped, as JSON writes it
    };
    for (const Case& c : cases) EXPECT_EQ(mib::quote(c.in), c.out) << c.in;
}

TEST(MibTelegraf, CommentLineKeepsMultiLineTextsOnOneLine) {
    struct Case {
        const char* clauses;
        const char* comment;
    };
    // A line break ends a TOML comment, so a raw one in UNITS would turn the rest of the text into
    // TOML code. Each break or control character becomes one space and nothing is collapsed: the
    // newline and four spaces in the first case give five spaces.
    const Case cases[] = {
        {"UNITS \"hundredths of\n    a second\"", "# units: hundredths of     a second\n"},
        {"UNITS \"a\r\nb\"", "# units: a b\n"},  // CR LF is one line break
        {"UNITS \"a\n\nb\"", "# units: a  b\n"},
        {"UNITS \"a\tb\x7f\x01 c\u0085d\u2028e\"", "# units: a b   c d e\n"},
        {"UNITS \"  kept  \"", "# units:   kept  \n"},
        {"SYNTAX INTEGER { \"a\nb\" } UNITS \"\n\"", "# INTEGER { \"a b\" }; units:  \n"},
        {"SYNTAX Gauge32 UNITS \"caf\u00e9 \u00b0C\"", "# Gauge32; units: caf\u00e9 \u00b0C\n"},
    };
    for (const Case& c : cases) {
        auto p = example(std::string("odd OBJECT-TYPE ") + c.clauses + " ::= { exampleMIB 9 }");
        EXPECT_EQ(options(p, {"odd"}), std::string("[[spec.instances.\"inputs.snmp\".options.field]]\n"
                                                   "name = \"odd\"\n"
                                                   "oid = \"1.3.6.1.4.1.42.9.0\"\n") +
                                           c.comment + "\n")
            << c.clauses;
    }
}

namespace {

// Random MIB text in the shape of real modules, with odd characters where
// MIB authors put free text: quoted SYNTAX pieces, UNITS and names.
class MibTextGenerator {
public:
    // The seed fixes the run of picks, so a failing seed can be repeated in the same build.
    explicit MibTextGenerator(unsigned seed) : rng_(seed) {}

    std::string mib() {
        std::string out = "GEN-MIB DEFINITIONS ::= BEGIN\n";
        const int n = pick(1, 12);
        for (int i = 0; i < n; ++i) {
            // The index keeps most names apart, but o1 with the word "1" can equal a later o11.
            const std::string name = "o" + std::to_string(i) + word();
            names_.push_back(name);
            // The parent index stops at i - 1, so a definition never picks its own entry. For i ==
            // 0 the first test also avoids pick(0, -1), which is an invalid range.
            const std::string parent = i == 0 || pick(0, 3) == 0 ? "enterprises" : names_[pick(0, i - 1)];
            switch (pick(0, 4)) {
                case 0:
                    out += name + " OBJECT IDENTIFIER ::= { " + parent + " " + std::to_string(pick(0, 9)) + " }\n";
                    break;
                case 1:
                    out += name + " OBJECT-TYPE SYNTAX SEQUENCE OF X ::= { " + parent + " 1 }\n";
                    break;
                case 2:
                    out += name + " OBJECT-TYPE SYNTAX X INDEX { a } ::= { " + parent + " 1 }\n";
                    break;
                default:
                    out += name + " OBJECT-TYPE" + clauses() + " ::= { " + parent + " " + std::to_string(pick(1, 9)) +
                           " }\n";
                    break;
            }
            // Junk may open a quote or comment that swallows later definitions, so the parser can
            // find fewer objects than were written.
            if (pick(0, 4) == 0) out += free_text();  // junk between definitions
        }
        return out + "END\n";
    }

    std::string free_text() {
        static const char* const pieces[] = {
            "\n", "\r\n", "\r", "\t", " ", "  ", "\x7f", "\x01", "\x1b", "\u0085", "\u2028", "\u2029",
            "\"", "\\", "'", "#", "=", "[", "]", "{", "}", "--", "a", "Z", "\u00e9", "\u00b0", "\uFFFD",
            "\U0001F600", "\u200b", "\ufeff",
        };
        std::string out;
        for (int i = pick(0, 8); i > 0; --i) out += pieces[pick(0, std::size(pieces) - 1)];
        return out;
    }

    std::string word() {
        static const char* const pieces[] = {"a", "B", "_", "-x", "1", "\u00e9", "\u0661", "\u2167"};
        std::string out;
        for (int i = pick(0, 3); i > 0; --i) out += pieces[pick(0, std::size(pieces) - 1)];
        return out;
    }

    const std::vector<std::string>& names() const { return names_; }

    // Both ends are included, which is why array picks pass the size minus one.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::string clauses() {
        std::string out;
        if (pick(0, 3) > 0) {
            static const char* const syntaxes[] = {"Integer32", "DisplayString", "IpAddress", "MacAddress",
                                                   "INTEGER { up(1), down(2) }", "OCTET STRING (SIZE (0..255))"};
            out += std::string(" SYNTAX ") + syntaxes[pick(0, std::size(syntaxes) - 1)];
            // Quoted text after the type still belongs to the SYNTAX clause, so odd characters can
            // reach the comment line this way as well as through UNITS.
            if (pick(0, 2) == 0) out += " \"" + free_text() + "\"";
        }
        if (pick(0, 1) == 0) out += " UNITS \"" + free_text() + "\"";
        if (pick(0, 1) == 0) out += pick(0, 1) == 0 ? " MAX-ACCESS read-only" : " MAX-ACCESS not-accessible";
        if (pick(0, 2) == 0) out += " DESCRIPTION \"" + free_text() + "\"";
        return out;
    }

    std::mt19937 rng_;
    std::vector<std::string> names_;
};

}  // namespace

TEST(MibTelegraf, OptionsAlwaysReadBackAsToml) {
    for (unsigned seed = 0; seed < 400; ++seed) {
        MibTextGenerator gen(seed);
        std::vector<mib::MibFile> files{{"gen.mib", gen.mib()}};
        const mib::MibParse p = mib::parse(files);
        std::vector<std::string> names;
        // Names come from what the parser found, because asking for one it did not find throws
        // UnknownObjects. About two in three are requested.
        for (const auto& o : p.objects) {
            if (gen.pick(0, 2) > 0) names.push_back(o.name);
        }
        // The "k" keeps the key from being empty. The rest may hold quotes and line breaks, and
        // the lookup below must find it unchanged.
        const std::string instance = "k" + gen.free_text();
        const std::string text = mib::telegraf_options(p, names, instance);

        toml::table doc;
        try {
            doc = toml::parse(text);
        } catch (const toml::parse_error& e) {
            FAIL() << "seed " << seed << ": " << e.description() << "\n" << files[0].text << "\n" << text;
        }
        // Without names, or with names that produce nothing, the text is empty and has no spec
        // table to look up. A missing key makes is_table() false instead of throwing, so a wrongly
        // escaped key fails here.
        if (!text.empty()) {
            EXPECT_TRUE(doc["spec"]["instances"][instance]["options"].is_table()) << "seed " << seed << "\n" << text;
        }
    }
}
