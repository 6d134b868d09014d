/*
 * Builds the texts of numbered MIB modules in memory and leaves writing them to the caller.
 * generate() asks module() for one text per number, and module() appends the definitions in order:
 * identity, scalar, tables, then a notification and a group. The columns of each table come from
 * one shared list, and the names of the readable ones are gathered on the way for the group at the
 * end. Names and arcs derive from the module, table and column indexes alone, which keeps them
 * distinct.
 */
#include "mib_corpus.hpp"

#include <array>
#include <cstdio>

namespace mib_corpus {

namespace {

std::string n(int i) { return std::to_string(i); }

struct Column {
    const char* suffix;
    const char* syntax;
    const char* units;  // "" for none
    const char* what;
};

// Integer types only, so that snmptranslate needs no textual conventions.
constexpr std::array<Column, 9> columns = {{
    {"Index", "Integer32 (1..65535)", "", "The entry's number"},
    {"Name", "OCTET STRING (SIZE (0..32))", "", "Its name"},
    {"Status", "INTEGER { up(1), down(2) }", "", "Its state"},
    {"InOctets", "Counter32", "octets", "Octets in"},
    {"OutOctets", "Counter32", "octets", "Octets out"},
    {"Latency", "Gauge32", "ms", "Mean latency"},
    {"Changed", "TimeTicks", "", "Last change"},
    {"Address", "IpAddress", "", "Peer address"},
    {"HcOctets", "Counter64", "octets", "Octets, 64-bit"},
}};

void column(std::string& out, const std::string& entry, const std::string& name, const Column& c, int sub) {
    out += "\n" + name + " OBJECT-TYPE\n  SYNTAX " + c.syntax + "\n";
    // Units are tested by their first character; for "" the clause is left out.
    if (*c.units) out += std::string("  UNITS \"") + c.units + "\"\n";
    // Column 1 is the table's index, which SMIv2 makes not-accessible, so the Index entry has to
    // stay first in `columns`.
    out += sub == 1 ? "  MAX-ACCESS not-accessible\n" : "  MAX-ACCESS read-only\n";
    out += "  STATUS current\n  DESCRIPTION \"" + std::string(c.what) + ",\n    each.\"\n  ::= { " + entry +
           " " + n(sub) + " }\n";
}

std::string module(int m, int tables) {
    // Padded to two digits, so 7 gives 07 and names sort by number up to 99. generate() pads the
    // file name the same way, and the two must agree.
    const std::string id = m < 10 ? "0" + n(m) : n(m);
    const std::string name = "GEN-MIB-" + id;
    const std::string p = "g" + id;  // name prefix, unique per module
    std::string out;
    // Near the size of a module of 40 tables (3.9 MB over 50 modules is 78 KB), so appending
    // seldom reallocates.
    out.reserve(80000);
    out += "-- " + name + ": generated for the MIB compiler benchmark.\n\n";
    out += name + " DEFINITIONS ::= BEGIN\n\nIMPORTS\n"
           "    MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32, Counter32,\n"
           "    Gauge32, Counter64, TimeTicks, IpAddress, enterprises FROM SNMPv2-SMI\n"
           "    OBJECT-GROUP FROM SNMPv2-CONF;\n\n";
    // Each module has its own arc below enterprises, 60007 for module 7, so object identifiers do
    // not clash between modules.
    out += p + "MIB MODULE-IDENTITY\n    LAST-UPDATED \"202601010000Z\"\n    ORGANIZATION \"Example Networks\"\n"
           "    CONTACT-INFO \"ops@example.invalid\"\n    DESCRIPTION\n        \"Objects of product line " + id +
           ",\n        generated.\"\n    ::= { enterprises " + n(60000 + m) + " }\n\n";
    out += "Gen" + id + "Name ::= TEXTUAL-CONVENTION\n    DISPLAY-HINT \"255a\"\n    STATUS current\n"
           "    DESCRIPTION \"A short name.\"\n    SYNTAX OCTET STRING (SIZE (0..32))\n\n";
    out += p + "Objects OBJECT IDENTIFIER ::= { " + p + "MIB 1 }\n";
    out += p + "Notifications OBJECT IDENTIFIER ::= { " + p + "MIB 2 }\n";
    out += p + "Conformance OBJECT IDENTIFIER ::= { " + p + "MIB 3 }\n\n";
    out += p + "Uptime OBJECT-TYPE\n    SYNTAX      TimeTicks\n    UNITS       \"hundredths of\n"
           "                a second\"\n    MAX-ACCESS  read-only\n    STATUS      current\n"
           "    DESCRIPTION\n        \"The time since the product last restarted,\n        in ticks.\"\n"
           "    ::= { " + p + "Objects 1 }\n";

    std::string group;
    for (int t = 0; t < tables; ++t) {
        const std::string tn = p + "T" + n(t);
        const std::string type = "Gen" + id + "T" + n(t) + "Entry";
        // Arc 1 of Objects is the Uptime scalar, so table 0 takes arc 2.
        out += "\n" + tn + "Table OBJECT-TYPE\n  SYNTAX SEQUENCE OF " + type +
               "\n  MAX-ACCESS not-accessible\n  STATUS current\n  DESCRIPTION \"Entries of kind " + n(t) +
               ",\n    one row each.\"\n  ::= { " + p + "Objects " + n(t + 2) + " }\n";
        // The INDEX clause spells out the first column's name, so that column's suffix must stay
        // "Index".
        out += "\n" + tn + "Entry OBJECT-TYPE\n  SYNTAX " + type +
               "\n  MAX-ACCESS not-accessible\n  STATUS current\n  DESCRIPTION \"One entry,\n    by number.\"\n"
               "  INDEX { " + tn + "Index }\n  ::= { " + tn + "Table 1 }\n";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            column(out, tn + "Entry", tn + columns[c].suffix, columns[c], static_cast<int>(c) + 1);
            // The index column is skipped, as a group may list only accessible objects. With no
            // tables the list would be empty.
            if (c > 0) group += (group.empty() ? "" : ", ") + tn + columns[c].suffix;
        }
    }
    out += "\n" + p + "Restart NOTIFICATION-TYPE\n    OBJECTS { " + p + "Uptime }\n    STATUS current\n"
           "    DESCRIPTION \"The product restarted.\"\n    ::= { " + p + "Notifications 1 }\n";
    out += "\n" + p + "Group OBJECT-GROUP\n    OBJECTS { " + group + " }\n    STATUS current\n"
           "    DESCRIPTION \"Every readable column.\"\n    ::= { " + p + "Conformance 1 }\n\nEND\n";
    return out;
}

}  // namespace

std::vector<Module> generate(int count, int tables) {
    std::vector<Module> out;
    for (int m = 0; m < count; ++m) {
        out.push_back({"GEN-MIB-" + std::string(m < 10 ? "0" : "") + n(m) + ".txt", module(m, tables)});
    }
    return out;
}

}  // namespace mib_corpus
