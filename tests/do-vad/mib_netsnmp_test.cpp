// The MIB compiler on the Net-SNMP and UCD MIBs that Debian ships in
// libsnmp-base, checked against snmptranslate from the snmp package.
#include "do-vad/mib_telegraf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "cv-core/text.hpp"

namespace mib = do_vad::mib;
namespace fs = std::filesystem;

namespace {

// Both sides of each comparison in the NetSnmpMibs tests start from this directory: netsnmp_files
// reads it for the compiler, and the snmptranslate commands get it through -M. Changing it for one
// side alone would compare different MIBs.
const fs::path mib_dir = "/usr/share/snmp/mibs";

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later,
// as missing objects or as names snmptranslate knows and the parse does not.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The files as `mib MIBS/*.txt` gets them: sorted by name, decoded lossily.
std::vector<mib::MibFile> netsnmp_files() {
    std::vector<fs::path> paths;
    // The iterator throws filesystem_error if the directory does not exist, and it hands out
    // entries in no particular order, hence the sort below.
    for (const auto& e : fs::directory_iterator(mib_dir)) {
        if (e.path().extension() == ".txt") paths.push_back(e.path());
    }
    // Reading order can decide what a name means, since a name neither defined nor imported falls
    // back to the last definition read. Sorting keeps the parse the same on each machine.
    std::sort(paths.begin(), paths.end());
    std::vector<mib::MibFile> files;
    for (const fs::path& p : paths) files.push_back({p.string(), cv_core::text::lossy_utf8(read_all(p))});
    return files;
}

// Name to OID as `snmptranslate -Tz` prints them, over the same MIBs and a
// stand-in SNMPv2-SMI that holds only the roots.
std::map<std::string, std::string> snmptranslate_oids() {
    const std::string smi = std::string(CV_TEST_DATA) + "/do-vad/data/snmptranslate";
    // The shell starts even where snmptranslate is not installed, so popen succeeds and the output
    // is just empty. Callers have to check for an empty result. Standard error is dropped, so
    // warnings about the MIBs do not reach the test log.
    const std::string command = "snmptranslate -M '" + smi + ":" + mib_dir.string() + "' -m ALL -Tz 2>/dev/null";
    std::map<std::string, std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "name"<tabs>"oid"
        std::string_view s = line;
        // The search starts at 1 to pass over the opening quote. For "sysDescr", two tabs and
        // "1.3.6.1.2.1.1.1", q1 is 9, q2 is 12 and q3 is 28, so the name is the 8 characters from
        // 1 and the OID the 15 characters from 13.
        const auto q1 = s.find('"', 1), q2 = s.find('"', q1 + 1), q3 = s.find('"', q2 + 1);
        if (s.empty() || s[0] != '"' || q1 == s.npos || q2 == s.npos || q3 == s.npos) continue;
        // emplace keeps the first OID of a name that is listed twice. The map therefore holds one
        // OID per bare name, and cannot serve for names that two modules define.
        out.emplace(std::string(s.substr(1, q1 - 1)), std::string(s.substr(q2 + 1, q3 - q2 - 1)));
    }
    pclose(pipe);
    return out;
}

// The numeric OIDs snmptranslate gives "MODULE::name" each, with the MIBs
// of `dirs` (joined with ":") and the stand-in SNMPv2-SMI, loading `modules`
// in that order. It stops at the first name it does not know, so a short
// list means that name was not found.
std::vector<std::string> snmptranslate_numeric(const std::string& dirs, const std::vector<std::string>& modules,
                                               const std::vector<std::string>& qualified) {
    const std::string smi = std::string(CV_TEST_DATA) + "/do-vad/data/snmptranslate";
    std::string command = "snmptranslate -M '" + smi + ":" + dirs + "' -m '";
    // Modules {"A", "B"} become -m 'A:B'. The separator goes before each module but the first.
    for (std::size_t i = 0; i < modules.size(); ++i) command += (i == 0 ? "" : ":") + modules[i];
    command += "' -On";
    // Each name is an argument of its own, and the answers come in argument order. That lets
    // callers match expected[i] with qualified[i].
    for (const std::string& q : qualified) command += " '" + q + "'";
    command += " 2>/dev/null";
    std::vector<std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string_view s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
        if (s.starts_with('.')) out.emplace_back(s.substr(1));
    }
    pclose(pipe);
    return out;
}

// Reading, parsing and the snmptranslate run happen once for the suite, and the tests share the
// results through static pointers. Tests must only read them, as a change would leak into the
// tests that run after.
class NetSnmpMibs : public ::testing::Test {
protected:
    // The order matters for the first two: parse_ is built from *files_. The snmptranslate map
    // depends on neither.
    static void SetUpTestSuite() {
        files_ = new std::vector<mib::MibFile>(netsnmp_files());
        parse_ = new mib::MibParse(mib::parse(*files_));
        snmptranslate_ = new std::map<std::string, std::string>(snmptranslate_oids());
    }
    static void TearDownTestSuite() {
        delete parse_;
        delete files_;
        delete snmptranslate_;
    }
    static std::vector<mib::MibFile>* files_;
    static mib::MibParse* parse_;
    static std::map<std::string, std::string>* snmptranslate_;
};

std::vector<mib::MibFile>* NetSnmpMibs::files_ = nullptr;
mib::MibParse* NetSnmpMibs::parse_ = nullptr;
std::map<std::string, std::string>* NetSnmpMibs::snmptranslate_ = nullptr;

TEST_F(NetSnmpMibs, EveryDefinitionResolvesToTheOidSnmptranslatePrints) {
    // The counts in this test and the next belong to the MIB set of the installed package. A
    // package that adds or drops a MIB needs new numbers here, without any change in the compiler.
    ASSERT_EQ(files_->size(), 13u) << "libsnmp-base is not installed";
    const mib::MibParse& p = *parse_;
    // 434 is the 400 names defined once plus the 17 names defined twice, at two objects each. The
    // two tests between them thus cover each object.
    EXPECT_EQ(p.objects.size(), 434u);
    for (const auto& u : p.unresolved) ADD_FAILURE() << "unresolved: " << u.name << " under " << u.parent;

    std::map<std::string, std::vector<const mib::MibObject*>> by_name;
    for (const auto& o : p.objects) by_name[o.name].push_back(&o);
    const auto& expected = *snmptranslate_;
    ASSERT_FALSE(expected.empty()) << "snmptranslate (package snmp) printed nothing";

    std::size_t once = 0;
    for (const auto& [name, objects] : by_name) {
        // A bare name defined by two modules has two right answers but only one entry in the map,
        // so such names are left to the next test, which asks for them by module.
        if (objects.size() != 1) continue;
        ++once;
        auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << name << " is missing from snmptranslate's listing";
        } else {
            EXPECT_EQ(objects.front()->oid, it->second) << name;
        }
    }
    // Counting the names compared keeps the loop from passing because it skipped too much.
    EXPECT_EQ(once, 400u);
}

TEST_F(NetSnmpMibs, ANameDefinedTwiceTakesItsOwnModulesOid) {
    // NET-SNMP-TC places the agent OIDs under netSnmpAgentOIDs, UCD-SNMP-MIB
    // the same names under ucdSnmpAgent: each object keeps its module's.
    std::map<std::string, std::vector<const mib::MibObject*>> twice;
    // The map holds pointers into the shared objects vector, which stays valid because no test
    // changes it.
    for (const auto& o : parse_->objects) twice[o.name].push_back(&o);
    std::erase_if(twice, [](const auto& e) { return e.second.size() < 2; });
    EXPECT_EQ(twice.size(), 17u);
    std::vector<const mib::MibObject*> objects;
    std::vector<std::string> qualified;
    for (const auto& [name, defined] : twice) {
        ASSERT_EQ(defined.size(), 2u) << name;
        for (const mib::MibObject* o : defined) {
            // Both vectors grow in step, so index i means the same object in `objects`, in
            // `qualified` and in snmptranslate's answers.
            objects.push_back(o);
            qualified.push_back(o->module + "::" + o->name);
        }
    }
    const std::vector<std::string> expected = snmptranslate_numeric(mib_dir.string(), {"ALL"}, qualified);
    // This must stop the test before the loop below: snmptranslate ends at the first unknown name,
    // and expected[i] would then run past the end.
    ASSERT_EQ(expected.size(), objects.size()) << "snmptranslate (package snmp) did not know them all";
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->oid, expected[i]) << qualified[i];
    std::set<std::string> agent;
    // A set makes the check independent of which module's `linux` comes first.
    for (const mib::MibObject* o : twice.at("linux")) agent.insert(o->module + " " + o->oid);
    EXPECT_EQ(agent, (std::set<std::string>{"NET-SNMP-TC 1.3.6.1.4.1.8072.3.2.10",
                                            "UCD-SNMP-MIB 1.3.6.1.4.1.2021.250.10"}));
}

TEST_F(NetSnmpMibs, MemTotalRealOptions) {
    // A scalar is polled at its instance, so its OID gets a final .0 in the options. The plugin
    // name is quoted in the header because a bare TOML key would be split at its dot.
    EXPECT_EQ(mib::telegraf_options(*parse_, std::vector<std::string>{"memTotalReal"}, "inputs.snmp"),
              "[[spec.instances.\"inputs.snmp\".options.field]]\n"
              "name = \"memTotalReal\"\n"
              "oid = \"1.3.6.1.4.1.2021.4.5.0\"\n"
              "# Integer32; units: kB\n"
              "\n");
}

TEST_F(NetSnmpMibs, LoadTableWithItsRowAndColumns) {
    std::string listing;
    // The objects come in numeric OID order, so laErrorFlag at .100 follows laLoadFloat at .6.
    // Compared as text, 100 would come before 2.
    for (const auto* o : mib::select(*parse_, std::vector<std::string>{"laTable"})) {
        listing += o->name + " " + o->oid + " " + std::string(mib::name(o->kind));
        for (const auto& i : o->index) listing += " " + i;
        listing += "\n";
    }
    EXPECT_EQ(listing,
              "laTable 1.3.6.1.4.1.2021.10 table\n"
              "laEntry 1.3.6.1.4.1.2021.10.1 row laIndex\n"
              "laIndex 1.3.6.1.4.1.2021.10.1.1 column\n"
              "laNames 1.3.6.1.4.1.2021.10.1.2 column\n"
              "laLoad 1.3.6.1.4.1.2021.10.1.3 column\n"
              "laConfig 1.3.6.1.4.1.2021.10.1.4 column\n"
              "laLoadInt 1.3.6.1.4.1.2021.10.1.5 column\n"
              "laLoadFloat 1.3.6.1.4.1.2021.10.1.6 column\n"
              "laErrorFlag 1.3.6.1.4.1.2021.10.1.100 column\n"
              "laErrMessage 1.3.6.1.4.1.2021.10.1.101 column\n");

    // Text columns become tags; the index column is polled too, it is readable here.
    const std::string options = mib::telegraf_options(*parse_, std::vector<std::string>{"laTable"}, "mysnmp");
    // The options are read back as TOML, so this part checks the structure and not the layout.
    // Text that is not valid TOML throws and fails the test.
    const toml::table doc = toml::parse(options);
    // A missing key anywhere on this path gives an empty view, and as_array then returns a null
    // pointer, which the assertion below catches before it is used.
    const toml::array* tables = doc["spec"]["instances"]["mysnmp"]["options"]["table"].as_array();
    ASSERT_TRUE(tables != nullptr && tables->size() == 1) << options;
    const toml::table& table = *tables->get(0)->as_table();
    EXPECT_EQ(table["name"].value_or(std::string()), "laTable");
    EXPECT_EQ(table["oid"].value_or(std::string()), "1.3.6.1.4.1.2021.10");
    EXPECT_EQ(table["index_as_tag"].value_or(false), true);
    std::string fields;
    // A field without a name would show as "?", and one without is_tag counts as no tag.
    table["field"].as_array()->for_each([&](const toml::table& f) {
        fields += f["name"].value_or(std::string("?")) + (f["is_tag"].value_or(false) ? " tag" : "") + "\n";
    });
    EXPECT_EQ(fields,
              "laIndex\nlaNames tag\nlaLoad tag\nlaConfig tag\nlaLoadInt\nlaLoadFloat\nlaErrorFlag\n"
              "laErrMessage tag\n");
}

// A vendor module with a `system` of its own (as PowerNet-MIB has) beside
// the standard one, a module that imports the vendor's and one that imports
// the root's, read in every order: each name resolves within its module, as
// snmptranslate resolves it.
TEST(SharedNameMibs, EveryOrderGivesTheOidsSnmptranslatePrints) {
    const fs::path dir = fs::path(CV_TEST_DATA) / "do-vad/data/shared-names";
    std::vector<std::string> modules = {"SYSTEM-STD-MIB", "SYSTEM-USER-MIB", "VENDOR-UPS-EXT-MIB", "VENDOR-UPS-MIB"};
    std::map<std::string, std::string> texts;
    // The texts are read once and kept, since the loop below parses them 24 times.
    for (const std::string& m : modules) texts[m] = read_all(dir / (m + ".txt"));

    std::vector<std::string> qualified;
    std::vector<mib::MibFile> files;
    for (const std::string& m : modules) files.push_back({m + ".txt", texts[m]});
    const mib::MibParse first = mib::parse(files);
    EXPECT_TRUE(first.unresolved.empty());
    EXPECT_EQ(first.objects.size(), 14u);
    // The first parse only supplies the names to ask for. The OIDs that every later parse must
    // match come from snmptranslate.
    for (const auto& o : first.objects) qualified.push_back(o.module + "::" + o.name);
    const std::vector<std::string> expected = snmptranslate_numeric(dir.string(), modules, qualified);
    ASSERT_EQ(expected.size(), qualified.size()) << "snmptranslate (package snmp) did not know them all";
    std::vector<std::string> reversed_modules(modules.rbegin(), modules.rend());
    // One expected list can stand for each reading order only if snmptranslate's own answer does
    // not depend on the order of its modules.
    EXPECT_EQ(snmptranslate_numeric(dir.string(), reversed_modules, qualified), expected);
    std::map<std::string, std::string> want;
    for (std::size_t i = 0; i < qualified.size(); ++i) want[qualified[i]] = expected[i];
    // Two literal OIDs pin the result, one on the standard side and one below the vendor's 318, so
    // an error common to both tools would still show.
    EXPECT_EQ(want.at("SYSTEM-STD-MIB::sysDescr"), "1.3.6.1.2.1.1.1");
    EXPECT_EQ(want.at("VENDOR-UPS-MIB::backUPSModel"), "1.3.6.1.4.1.318.1.3.1.1");

    // next_permutation reaches each order only when it starts from the sorted one. Four modules
    // give 24 rounds.
    std::sort(modules.begin(), modules.end());
    do {
        files.clear();
        for (const std::string& m : modules) files.push_back({m + ".txt", texts[m]});
        const mib::MibParse p = mib::parse(files);
        std::map<std::string, std::string> got;
        for (const auto& o : p.objects) got[o.module + "::" + o.name] = o.oid;
        std::string order;
        for (const std::string& m : modules) order += " " + m;
        // Comparing maps leaves out the order of the objects and checks just which OID each
        // qualified name has.
        EXPECT_EQ(got, want) << "read in the order" << order;
        EXPECT_TRUE(p.unresolved.empty()) << order;
    } while (std::next_permutation(modules.begin(), modules.end()));

    // A negative bound stays in the SYNTAX text, as snmptranslate shows it.
    const auto temperature = std::find_if(first.objects.begin(), first.objects.end(),
                                          [](const mib::MibObject& o) { return o.name == "upsBatteryTemperature"; });
    // This stops the test before the iterator is dereferenced if the object is gone.
    ASSERT_NE(temperature, first.objects.end());
    EXPECT_EQ(temperature->syntax, "INTEGER (-1..2147483647)");
}

}  // namespace
