/*
 * Checks how MIB texts become numbered, ordered objects, and how named subtrees are chosen from
 * them. Short module texts go through the local parse helper, and small functions flatten the
 * result into lines that are compared with literal text, so a mismatch shows the whole outcome at
 * once. Those lines also fix the order: objects come by OID and then name, unresolved definitions
 * as they were read. Tests that index into the objects rely on that order. The tests share no
 * state; those that read a fixture need CV_TEST_DATA to name the test directory.
 */
#include "do-vad/mib_resolve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace mib = do_vad::mib;

namespace {

// Texts become files f1, f2 and so on, in the order given. A text without a DEFINITIONS header
// takes its file's name as its module, which the ordering test uses to tell two equal definitions
// apart.
mib::MibParse parse(std::vector<std::string> texts) {
    std::vector<mib::MibFile> files;
    for (std::size_t i = 0; i < texts.size(); ++i) files.push_back({"f" + std::to_string(i + 1), texts[i]});
    return mib::parse(files);
}

// A missing fixture gives an empty text and no error, so it shows up as an empty listing in the
// test that asked for it.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(CV_TEST_DATA) + "/do-vad/data/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "name oid kind" per object, one per line.
std::string listing(const mib::MibParse& p) {
    std::string out;
    // An object with an empty OID leaves two spaces between name and kind, as in "empty  node".
    for (const auto& o : p.objects) out += o.name + " " + o.oid + " " + std::string(mib::name(o.kind)) + "\n";
    return out;
}

std::string unresolved(const mib::MibParse& p) {
    std::string out;
    // The parent shown is the one the definition itself names, not the name at which the chain
    // broke: `below` is listed under `lost`, although what is missing is `nowhere`.
    for (const auto& u : p.unresolved) out += u.name + " (" + u.module + ") under " + u.parent + "\n";
    return out;
}

std::string names(const std::vector<const mib::MibObject*>& objects) {
    std::string out;
    for (const auto* o : objects) out += (out.empty() ? "" : " ") + o->name;
    return out;
}

}  // namespace

TEST(MibParse, ExampleModule) {
    auto p = parse({read_fixture("EXAMPLE-MIB.txt")});
    EXPECT_EQ(p.modules, std::vector<std::string>{"EXAMPLE-MIB"});
    // A parent comes before what hangs below it, and a whole subtree before the next sibling: the
    // table's columns at 42.2.1.x precede exampleRestart at 42.3.
    EXPECT_EQ(listing(p),
              "exampleMIB 1.3.6.1.4.1.42 node\n"
              "exampleUptime 1.3.6.1.4.1.42.1 scalar\n"
              "exampleTable 1.3.6.1.4.1.42.2 table\n"
              "exampleEntry 1.3.6.1.4.1.42.2.1 row\n"
              "exampleIndex 1.3.6.1.4.1.42.2.1.1 column\n"
              "exampleDescr 1.3.6.1.4.1.42.2.1.2 column\n"
              "exampleAddr 1.3.6.1.4.1.42.2.1.3 column\n"
              "exampleRestart 1.3.6.1.4.1.42.3 notification\n"
              "exampleGroup 1.3.6.1.4.1.42.4 conformance\n");
    EXPECT_TRUE(p.unresolved.empty());

    // The indexes 1, 3 and 0 used here follow the order of the listing above. The JSON library
    // sorts keys by name, so the dump is stable. Units appear here because the object has them.
    EXPECT_EQ(p.objects[1].serialize().dump(),
              R"({"access":"read-only","description":"Time since the last restart.","kind":"scalar",)"
              R"("module":"EXAMPLE-MIB","name":"exampleUptime","oid":"1.3.6.1.4.1.42.1","syntax":"Integer32",)"
              R"("units":"seconds"})");
    // A row adds its index as an array. It has no units, so that key is left out and not written
    // as empty.
    EXPECT_EQ(p.objects[3].serialize().dump(),
              R"({"access":"not-accessible","description":"A port.","index":["exampleIndex"],"kind":"row",)"
              R"("module":"EXAMPLE-MIB","name":"exampleEntry","oid":"1.3.6.1.4.1.42.2.1","syntax":"ExampleEntry"})");
    // A plain node has no access, syntax or index, and none of those keys is written.
    EXPECT_EQ(p.objects[0].serialize().dump(),
              R"({"description":"The example module.","kind":"node","module":"EXAMPLE-MIB","name":"exampleMIB",)"
              R"("oid":"1.3.6.1.4.1.42"})");
}

TEST(MibParse, UnresolvedParentsAndCycles) {
    // Four ways to fail stand beside one good definition: a parent nobody defines, a child of such
    // a name, a cycle of two and a name below itself. `fine` shows that failures do not stop the
    // rest, and the test ending at all shows that cycles do not loop.
    auto p = parse({
        "M DEFINITIONS ::= BEGIN\n"
        "lost OBJECT IDENTIFIER ::= { nowhere 1 }\n"
        "below OBJECT IDENTIFIER ::= { lost 2 }\n"
        "ping OBJECT IDENTIFIER ::= { pong 1 }\n"
        "pong OBJECT IDENTIFIER ::= { ping 1 }\n"
        "self OBJECT IDENTIFIER ::= { self 1 }\n"
        "fine OBJECT IDENTIFIER ::= { iso 7 }\n"
        "END\n",
    });
    EXPECT_EQ(listing(p), "fine 1.7 node\n");
    // Unresolved definitions keep reading order, as they have no OID to sort by.
    EXPECT_EQ(unresolved(p),
              "lost (M) under nowhere\n"
              "below (M) under lost\n"
              "ping (M) under pong\n"
              "pong (M) under ping\n"
              "self (M) under self\n");
    EXPECT_EQ(p.unresolved[0].serialize().dump(), R"({"module":"M","name":"lost","parent":"nowhere"})");
}

TEST(MibParse, DepthLimitEndsLongChainsReadChildFirst) {
    // n0 hangs below n1, n1 below n2, ... n70 below iso. Read child first, n0
    // needs 71 levels and the chain is cut at the limit; read parent first,
    // every name finds its parent remembered.
    std::string child_first, parent_first;
    // Both texts hold the same 71 definitions. Appending puts n0 first in one, and prepending puts
    // n70 first in the other, so only the reading order differs.
    for (int i = 0; i <= 70; ++i) {
        std::string parent = i == 70 ? "iso" : "n" + std::to_string(i + 1);
        std::string line = "n" + std::to_string(i) + " OBJECT IDENTIFIER ::= { " + parent + " 1 }\n";
        child_first += line;
        parent_first = line + parent_first;
    }
    auto p = parse({child_first});
    // Resolving n0 climbs through n1, n2 and on until the limit cuts it at n64. The failure is
    // kept for each name on the way: n30 fails too, though its own chain has only 41 levels. That
    // leaves n65 to n70, the 6 objects below.
    EXPECT_EQ(p.unresolved.size(), 65u);  // n0 .. n64 fail; the rest resolve afresh at depth 0
    EXPECT_EQ(p.objects.size(), 6u);
    EXPECT_EQ(p.unresolved.front().name, "n0");
    EXPECT_EQ(p.unresolved.back().name, "n64");

    // Here n70 is resolved first from iso, and each later name is one step from a parent already
    // known, so the length of the chain no longer matters.
    p = parse({parent_first});
    EXPECT_TRUE(p.unresolved.empty());
    // This stops the test before back() is called on what might be an empty vector.
    ASSERT_EQ(p.objects.size(), 71u);
    EXPECT_EQ(p.objects.back().name, "n0");
    // iso gives "1" and each of the 71 names adds ".1", which makes 143 characters.
    EXPECT_EQ(p.objects.back().oid.size(), std::string("1").size() + 71 * 2);
}

TEST(MibParse, NamesResolveAcrossFilesAndDefinitionsBeatRoots) {
    // `leaf` uses `vendor` from a file read after its own, so definitions have to be gathered
    // before any is resolved. B also moves mib-2 from the built-in 1.3.6.1.2.1 to mgmt 7, and
    // `sys` follows it to 1.3.6.1.2.7.1.
    auto p = parse({
        "A DEFINITIONS ::= BEGIN leaf OBJECT IDENTIFIER ::= { vendor 1 } END",
        "B DEFINITIONS ::= BEGIN vendor OBJECT IDENTIFIER ::= { enterprises 9 }\n"
        "mib-2 OBJECT IDENTIFIER ::= { mgmt 7 }\n"
        "sys OBJECT IDENTIFIER ::= { mib-2 1 } END",
    });
    EXPECT_EQ(listing(p),
              "mib-2 1.3.6.1.2.7 node\n"
              "sys 1.3.6.1.2.7.1 node\n"
              "vendor 1.3.6.1.4.1.9 node\n"
              "leaf 1.3.6.1.4.1.9.1 node\n");
    // Modules are listed as they were read, while the objects above are sorted, with B's before
    // A's.
    EXPECT_EQ(p.modules, (std::vector<std::string>{"A", "B"}));
}

// "MODULE::name oid" per object in object order, then "MODULE::name under
// parent" per unresolved definition.
std::string module_listing(const mib::MibParse& p) {
    std::string out;
    for (const auto& o : p.objects) out += o.module + "::" + o.name + " " + o.oid + "\n";
    for (const auto& u : p.unresolved) out += u.module + "::" + u.name + " under " + u.parent + "\n";
    return out;
}

TEST(MibParse, ANameMeansWhatItsOwnModuleMeansByIt) {
    // any_order is false where the last definition read decides. With A read after B, the kid at
    // 1.2.5 would be at 1.1.5 instead.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* want;
        bool any_order;  // the same in every order of the files
    };
    // The cases walk through the lookup: the module's own definition, then the module it imports
    // from, then a built-in root if that module was not read, then the last definition read. An
    // earlier step wins even if it leads nowhere: B's `kid` stays unresolved below B's own `dup`
    // and does not fall back to A's at 1.1. Likewise, `system` imported from an unread module
    // stays 1.3.6.1.2.1.1, whatever V calls `system`.
    const Case cases[] = {
        {"each definition keeps its own OID",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::dup 1.1\nB::dup 1.2\n", true},
        {"the module's own definition comes first",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 }\n kid OBJECT IDENTIFIER ::= { dup 5 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::dup 1.1\nA::kid 1.1.5\nB::dup 1.2\n", true},
        {"then the module IMPORTS name",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
          "C DEFINITIONS ::= BEGIN IMPORTS x, dup FROM A y FROM Z; kid OBJECT IDENTIFIER ::= { dup 5 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::dup 1.1\nC::kid 1.1.5\nB::dup 1.2\n", true},
        {"a root from a module not read is the root",
         {"C DEFINITIONS ::= BEGIN IMPORTS system FROM SNMPv2-SMI; kid OBJECT IDENTIFIER ::= { system 5 } END",
          "V DEFINITIONS ::= BEGIN system OBJECT IDENTIFIER ::= { enterprises 318 } END"},
         "C::kid 1.3.6.1.2.1.1.5\nV::system 1.3.6.1.4.1.318\n", true},
        {"any other name from a module not read is the last definition read",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
          "C DEFINITIONS ::= BEGIN IMPORTS dup FROM GONE; kid OBJECT IDENTIFIER ::= { dup 5 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::dup 1.1\nB::dup 1.2\nC::kid 1.2.5\n", false},
        {"a name neither defined nor imported is the last definition read",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
          "C DEFINITIONS ::= BEGIN kid OBJECT IDENTIFIER ::= { dup 5 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::dup 1.1\nB::dup 1.2\nC::kid 1.2.5\n", false},
        {"an import that names a module without the name goes on to the rest",
         {"A DEFINITIONS ::= BEGIN other OBJECT IDENTIFIER ::= { iso 1 } END",
          "C DEFINITIONS ::= BEGIN IMPORTS dup FROM A; kid OBJECT IDENTIFIER ::= { dup 5 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END"},
         "A::other 1.1\nB::dup 1.2\nC::kid 1.2.5\n", true},
        {"a definition that hangs below nothing fails alone",
         {"A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
          "B DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { nowhere 2 }\n kid OBJECT IDENTIFIER ::= { dup 3 } END"},
         "A::dup 1.1\nB::dup under nowhere\nB::kid under dup\n", true},
        {"a module defining a root uses its own",
         {"A DEFINITIONS ::= BEGIN mib-2 OBJECT IDENTIFIER ::= { mgmt 7 }\n sys OBJECT IDENTIFIER ::= { mib-2 1 } END",
          "B DEFINITIONS ::= BEGIN IMPORTS mib-2 FROM SNMPv2-SMI; if OBJECT IDENTIFIER ::= { mib-2 2 } END"},
         "B::if 1.3.6.1.2.1.2\nA::mib-2 1.3.6.1.2.7\nA::sys 1.3.6.1.2.7.1\n", true},
    };
    // Unresolved definitions are listed in reading order, so lines are
    // compared as sets when the files come the other way round.
    auto sorted_lines = [](const std::string& text) {
        // Splitting and sorting leaves repeated lines in place, so a definition listed twice would
        // still be noticed.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (const Case& c : cases) {
        // In the order given the text must match exactly, which also checks the order of the
        // lines. Only the reversed run below compares sorted lines.
        EXPECT_EQ(module_listing(parse(c.files)), c.want) << c.what;
        if (!c.any_order) continue;
        const std::vector<std::string> reversed(c.files.rbegin(), c.files.rend());
        EXPECT_EQ(sorted_lines(module_listing(parse(reversed))), sorted_lines(c.want)) << c.what << ", files reversed";
    }
}

TEST(MibParse, KindsAndIndexes) {
    // The kind follows from the syntax and the parent. SEQUENCE OF makes a table, even with an
    // INDEX as on `t`; otherwise INDEX or AUGMENTS makes a row, even if the augmented row is
    // missing. Below a row an object is a column, elsewhere a scalar: `s` hangs below the table
    // itself, so it is a scalar. `empty` has no parent to look up, so it gets an empty OID, sorts
    // first and is not unresolved.
    auto p = parse({
        "empty OBJECT IDENTIFIER ::= { }\n"
        "t OBJECT-TYPE SYNTAX SEQUENCE OF E INDEX { x } ::= { iso 1 }\n"
        "e OBJECT-TYPE SYNTAX E INDEX { IMPLIED x, y } ::= { t 1 }\n"
        "x OBJECT-TYPE SYNTAX Integer32 ::= { e 1 }\n"
        "aug OBJECT-TYPE SYNTAX A AUGMENTS { e } ::= { iso 2 1 }\n"
        "ac OBJECT-TYPE SYNTAX Integer32 ::= { aug 1 }\n"
        "noRow OBJECT-TYPE SYNTAX B AUGMENTS { missing } ::= { iso 3 }\n"
        "s OBJECT-TYPE SYNTAX Integer32 ::= { t 5 }\n"
        "trap TRAP-TYPE ENTERPRISE x ::= { iso 4 }\n"
        "note NOTIFICATION-TYPE ::= { iso 5 }\n"
        "grp NOTIFICATION-GROUP ::= { iso 6 }\n"
        "comp MODULE-COMPLIANCE ::= { iso 7 }\n"
        "cap AGENT-CAPABILITIES ::= { iso 8 }\n"
        "ident OBJECT-IDENTITY ::= { iso 9 }\n",
    });
    EXPECT_EQ(listing(p),
              "empty  node\n"
              "t 1.1 table\n"
              "e 1.1.1 row\n"
              "x 1.1.1.1 column\n"
              "s 1.1.5 scalar\n"
              "aug 1.2.1 row\n"
              "ac 1.2.1.1 column\n"
              "noRow 1.3 row\n"
              "trap 1.4 notification\n"
              "note 1.5 notification\n"
              "grp 1.6 conformance\n"
              "comp 1.7 conformance\n"
              "cap 1.8 conformance\n"
              "ident 1.9 node\n");
    // The "?" for an unknown name differs from an empty index, so the check on noRow cannot pass
    // just because the object is gone.
    auto index_of = [&](const std::string& n) {
        for (const auto& o : p.objects)
            if (o.name == n) return o.index;
        return std::vector<std::string>{"?"};
    };
    EXPECT_EQ(index_of("t"), std::vector<std::string>{"x"});
    // IMPLIED is a keyword and not an index object, so it is left out of the list.
    EXPECT_EQ(index_of("e"), (std::vector<std::string>{"x", "y"}));
    // A row that augments another has no INDEX of its own and takes that of the row it names, here
    // x and y from `e`.
    EXPECT_EQ(index_of("aug"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(index_of("noRow").empty());
}

TEST(MibOrder, ByNumbersThenName) {
    EXPECT_EQ(mib::oid_numbers(""), std::vector<std::uint64_t>{});
    // Parts that are no number or do not fit 64 bits are skipped, and the rest is still read.
    // 18446744073709551615 is the largest value that fits; the part after it is one more and is
    // dropped.
    EXPECT_EQ(mib::oid_numbers("1.x.18446744073709551615.18446744073709551616.2"),
              (std::vector<std::uint64_t>{1, 18446744073709551615ull, 2}));
    // Only name and OID are set, as these are what the order compares.
    auto obj = [](std::string name, std::string oid) {
        mib::MibObject o;
        o.name = std::move(name);
        o.oid = std::move(oid);
        return o;
    };
    struct Case {
        mib::MibObject a, b;
        bool before;
    };
    // Numbers are compared as numbers, so 10 comes after 2, and an OID comes before any longer one
    // it begins. An empty OID is before "0" whatever the names are. With equal OIDs the names
    // decide by character code, so "B" is before "a". Equal objects give false, which sorting
    // needs of its comparison.
    const Case cases[] = {
        {obj("a", "1.3.6.1.2.1.2"), obj("a", "1.3.6.1.2.1.2.1"), true},
        {obj("a", "1.3.6.1.2.1.10"), obj("a", "1.3.6.1.2.1.2"), false},
        {obj("z", ""), obj("a", "0"), true},
        {obj("ab", "1"), obj("abc", "1"), true},
        {obj("B", "1"), obj("a", "1"), true},
        {obj("a", "1"), obj("a", "1"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mib::object_order(c.a, c.b), c.before) << c.a.name << " " << c.a.oid << " / " << c.b.oid;
    }
}

// Definitions in scrambled order, with runs already in order between them,
// come out in object order; a name defined alike in two files keeps the
// reading order of its two objects.
TEST(MibOrder, ScrambledDefinitionsComeOutInOrder) {
    std::string first, second;
    std::uint32_t x = 12345;
    for (int i = 0; i < 400; ++i) {
        // The unsigned arithmetic wraps at 32 bits, so the fixed seed gives the same definitions
        // on each run and platform, and a failure can be repeated.
        x = x * 1103515245u + 12345u;
        // a is 0 to 6. b is i itself, except at each fifth definition, where it is a scrambled
        // value from 0 to 49. So some definitions arrive in order and others jump back, and
        // different names may share an OID.
        const std::uint32_t a = (x >> 16) % 7, b = i % 5 == 0 ? (x >> 8) % 50 : static_cast<std::uint32_t>(i);
        const std::string def = "n" + std::to_string(i) + " OBJECT IDENTIFIER ::= { enterprises " + std::to_string(a) +
                                " " + std::to_string(b) + " }\n";
        first += def;
        // Every third definition, i = 0, 3, ... 399, goes into the second text as well: 134 of
        // them, which is the number added to 400 below.
        if (i % 3 == 0) second += def;
    }
    const auto p = parse({first, second});
    ASSERT_EQ(p.objects.size(), 400u + 134u);
    for (std::size_t i = 1; i < p.objects.size(); ++i) {
        const mib::MibObject& a = p.objects[i - 1];
        const mib::MibObject& b = p.objects[i];
        // Asking whether b belongs before a, and not whether a is before b, lets equal neighbours
        // pass. The two copies of a definition are such a pair.
        ASSERT_FALSE(mib::object_order(b, a)) << a.name << " " << a.oid << " / " << b.name << " " << b.oid;
        if (a.name == b.name) {
            // The two copies have the same OID and name, so the order does not tell them apart,
            // and the one from the first file has to stay first. Sorting that is not stable would
            // break this.
            EXPECT_EQ(a.module + b.module, "f1f2") << a.name;
        }
    }
}

TEST(MibSelect, ChoosesNamedSubtrees) {
    auto p = parse({
        read_fixture("EXAMPLE-MIB.txt"),
        "if OBJECT IDENTIFIER ::= { mib-2 2 }\n"
        "ifX OBJECT IDENTIFIER ::= { if 1 }\n"
        "rmon OBJECT IDENTIFIER ::= { mib-2 20 }\n",
    });
    // The chosen objects are shown by name, in the order select returns them.
    auto pick = [&](std::vector<std::string> n) { return names(mib::select(p, n)); };
    // An empty list of names chooses everything: the three names from the second text and the nine
    // of the example module.
    EXPECT_EQ(pick({}),
              "if ifX rmon exampleMIB exampleUptime exampleTable exampleEntry exampleIndex exampleDescr exampleAddr "
              "exampleRestart exampleGroup");
    EXPECT_EQ(pick({"exampleTable"}), "exampleTable exampleEntry exampleIndex exampleDescr exampleAddr");
    EXPECT_EQ(pick({"if"}), "if ifX");  // 1.3.6.1.2.1.20 is no part of 1.3.6.1.2.1.2
    // The result is in object order and not in the order of the request, so `if` comes first
    // although it was asked for last.
    EXPECT_EQ(pick({"exampleAddr", "if"}), "if ifX exampleAddr");

    try {
        // Each unknown name is reported, in the order given and with repeats, and the known
        // exampleTable is not among them. "Nope" and "nope" count as different names. One unknown
        // name is enough for the whole call to throw.
        mib::select(p, std::vector<std::string>{"nope", "exampleTable", "Nope", "nope"});
        FAIL() << "expected UnknownObjects";
    } catch (const mib::UnknownObjects& e) {
        EXPECT_STREQ(e.what(), "unknown object(s): nope, Nope, nope");
        EXPECT_EQ(e.names(), (std::vector<std::string>{"nope", "Nope", "nope"}));
    }
}

TEST(MibSelect, SameOidInAnotherModuleIsChosenToo) {
    // The first `dup` in object order is A's; C's, elsewhere, is not below it.
    auto p = parse({
        "C DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 2 } END",
        "A DEFINITIONS ::= BEGIN dup OBJECT IDENTIFIER ::= { iso 1 } END",
        "B DEFINITIONS ::= BEGIN other OBJECT IDENTIFIER ::= { iso 1 } END",
    });
    // The name only finds the OID, 1.1, and the subtree is then chosen by OID. B's `other` sits at
    // 1.1 too, so it comes along, while C's `dup` at 1.2 does not, though its name matches.
    const std::vector<const mib::MibObject*> chosen = mib::select(p, std::vector<std::string>{"dup"});
    EXPECT_EQ(names(chosen), "dup other");
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->module, "A");
}

TEST(MibSelect, HostileInputStaysBounded) {
    // Deep braces, a never-ending import list and a huge chain of values are
    // plain text to the reader: nothing recurses on them.
    std::string text(200000, '{');
    // The import list has no closing semicolon, so the 2000 definitions after it are taken as part
    // of the list. None is read, which is why even the unresolved list is empty below.
    text += "IMPORTS a FROM B ";
    for (int i = 0; i < 2000; ++i) text += "x" + std::to_string(i) + " OBJECT IDENTIFIER ::= { x" + std::to_string(i + 1) + " 1 }\n";
    auto p = parse({text});
    EXPECT_TRUE(p.objects.empty());
    EXPECT_TRUE(p.unresolved.empty());

    std::string chain;
    // The last name hangs below x20000, which is not defined, so no name in the chain can reach a
    // root.
    for (int i = 0; i < 20000; ++i) chain += "x" + std::to_string(i) + " OBJECT IDENTIFIER ::= { x" + std::to_string(i + 1) + " 1 }\n";
    p = parse({chain});
    EXPECT_TRUE(p.objects.empty());
    // Each definition is reported once, however long the chain. The depth limit keeps the lookup
    // from recursing 20000 levels deep.
    EXPECT_EQ(p.unresolved.size(), 20000u);
}
