#include "do-vad/mib_telegraf.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mib = do_vad::mib;

namespace {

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
    EXPECT_EQ(mib::telegraf_options(p, std::vector<std::string>{"hidden", "bare", "timed"}, "k"),
              field("hidden", "1.3.6.1.4.1.42.9.0", "# Integer32\n") + field("bare", "1.3.6.1.4.1.42.11.0", "") +
                  field("timed", "1.3.6.1.4.1.42.12.0", "# units: ms\n"));
    EXPECT_EQ(mib::telegraf_options(p, std::vector<std::string>{"mac", "phys", "name"}, "k"),
              field("mac", "1.3.6.1.4.1.42.13.0", "conversion = \"hwaddr\"\n# MacAddress\n") +
                  field("phys", "1.3.6.1.4.1.42.14.0", "conversion = \"hwaddr\"\n# PhysAddress (SIZE (6))\n") +
                  field("name", "1.3.6.1.4.1.42.15.0", "# SnmpAdminString\n"));

    // Under a node, unreadable scalars stay out.
    const std::string all = mib::telegraf_options(p, std::vector<std::string>{"exampleMIB"}, "k");
    EXPECT_EQ(all.find("\"hidden\""), std::string::npos);
    EXPECT_EQ(all.find("\"notify\""), std::string::npos);
    EXPECT_NE(all.find("\"bare\""), std::string::npos);
}

TEST(MibTelegraf, InstanceKeyIsAlwaysQuoted) {
    auto p = example();
    auto first_line = [](const std::string& s) { return s.substr(0, s.find('\n')); };
    EXPECT_EQ(first_line(options(p, {"exampleUptime"}, "mysnmp")), "[[spec.instances.\"mysnmp\".options.field]]");
    EXPECT_EQ(first_line(options(p, {"exampleUptime"}, "a\"b")), "[[spec.instances.\"a\\\"b\".options.field]]");
}

TEST(MibTelegraf, UnknownNames) {
    auto p = example();
    try {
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
        {"\x7f\u00e9\uFFFD", "\"\x7f\u00e9\uFFFD\""},
    };
    for (const Case& c : cases) EXPECT_EQ(mib::quote(c.in), c.out) << c.in;
}
