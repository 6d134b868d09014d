// The MIB compiler on the Net-SNMP and UCD MIBs that Debian ships in
// libsnmp-base, checked against snmptranslate from the snmp package.
#include "do-vad/mib_telegraf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "cv-core/text.hpp"

namespace mib = do_vad::mib;
namespace fs = std::filesystem;

namespace {

const fs::path mib_dir = "/usr/share/snmp/mibs";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The files as `mib MIBS/*.txt` gets them: sorted by name, decoded lossily.
std::vector<mib::MibFile> netsnmp_files() {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(mib_dir)) {
        if (e.path().extension() == ".txt") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<mib::MibFile> files;
    for (const fs::path& p : paths) files.push_back({p.string(), cv_core::text::lossy_utf8(read_all(p))});
    return files;
}

// Name to OID as `snmptranslate -Tz` prints them, over the same MIBs and a
// stand-in SNMPv2-SMI that holds only the roots.
std::map<std::string, std::string> snmptranslate_oids() {
    const std::string smi = std::string(CV_TEST_DATA) + "/do-vad/data/snmptranslate";
    const std::string command = "snmptranslate -M '" + smi + ":" + mib_dir.string() + "' -m ALL -Tz 2>/dev/null";
    std::map<std::string, std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "name"<tabs>"oid"
        std::string_view s = line;
        const auto q1 = s.find('"', 1), q2 = s.find('"', q1 + 1), q3 = s.find('"', q2 + 1);
        if (s.empty() || s[0] != '"' || q1 == s.npos || q2 == s.npos || q3 == s.npos) continue;
        out.emplace(std::string(s.substr(1, q1 - 1)), std::string(s.substr(q2 + 1, q3 - q2 - 1)));
    }
    pclose(pipe);
    return out;
}

class NetSnmpMibs : public ::testing::Test {
protected:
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
    ASSERT_EQ(files_->size(), 13u) << "libsnmp-base is not installed";
    const mib::MibParse& p = *parse_;
    EXPECT_EQ(p.objects.size(), 434u);
    for (const auto& u : p.unresolved) ADD_FAILURE() << "unresolved: " << u.name << " under " << u.parent;

    std::map<std::string, std::vector<const mib::MibObject*>> by_name;
    for (const auto& o : p.objects) by_name[o.name].push_back(&o);
    const auto& expected = *snmptranslate_;
    ASSERT_FALSE(expected.empty()) << "snmptranslate (package snmp) printed nothing";

    std::size_t once = 0;
    for (const auto& [name, objects] : by_name) {
        if (objects.size() != 1) continue;
        ++once;
        auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << name << " is missing from snmptranslate's listing";
        } else {
            EXPECT_EQ(objects.front()->oid, it->second) << name;
        }
    }
    EXPECT_EQ(once, 400u);
}

TEST_F(NetSnmpMibs, ANameDefinedTwiceTakesTheDefinitionReadLast) {
    // NET-SNMP-TC places the agent OIDs under netSnmpAgentOIDs; UCD-SNMP-MIB,
    // read after it, places the same names under ucdSnmpAgent. Both objects
    // are listed, each with the OID of the later definition.
    ASSERT_TRUE(snmptranslate_->contains("ucdSnmpAgent")) << "snmptranslate (package snmp) printed nothing";
    const std::string ucd_agent = snmptranslate_->at("ucdSnmpAgent");
    std::map<std::string, std::vector<const mib::MibObject*>> twice;
    for (const auto& o : parse_->objects) twice[o.name].push_back(&o);
    std::erase_if(twice, [](const auto& e) { return e.second.size() < 2; });
    EXPECT_EQ(twice.size(), 17u);
    for (const auto& [name, objects] : twice) {
        ASSERT_EQ(objects.size(), 2u) << name;
        EXPECT_EQ(objects[0]->oid, objects[1]->oid) << name;
        EXPECT_TRUE(objects[0]->oid.starts_with(ucd_agent + ".")) << name << " " << objects[0]->oid;
        EXPECT_EQ(objects[0]->module, "NET-SNMP-TC") << name;
        EXPECT_EQ(objects[1]->module, "UCD-SNMP-MIB") << name;
    }
    EXPECT_EQ(twice.at("linux").front()->oid, ucd_agent + ".10");
}

TEST_F(NetSnmpMibs, MemTotalRealOptions) {
    EXPECT_EQ(mib::telegraf_options(*parse_, std::vector<std::string>{"memTotalReal"}, "inputs.snmp"),
              "[[spec.instances.\"inputs.snmp\".options.field]]\n"
              "name = \"memTotalReal\"\n"
              "oid = \"1.3.6.1.4.1.2021.4.5.0\"\n"
              "# Integer32; units: kB\n"
              "\n");
}

TEST_F(NetSnmpMibs, LoadTableWithItsRowAndColumns) {
    std::string listing;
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
    const toml::table doc = toml::parse(options);
    const toml::array* tables = doc["spec"]["instances"]["mysnmp"]["options"]["table"].as_array();
    ASSERT_TRUE(tables != nullptr && tables->size() == 1) << options;
    const toml::table& table = *tables->get(0)->as_table();
    EXPECT_EQ(table["name"].value_or(std::string()), "laTable");
    EXPECT_EQ(table["oid"].value_or(std::string()), "1.3.6.1.4.1.2021.10");
    EXPECT_EQ(table["index_as_tag"].value_or(false), true);
    std::string fields;
    table["field"].as_array()->for_each([&](const toml::table& f) {
        fields += f["name"].value_or(std::string("?")) + (f["is_tag"].value_or(false) ? " tag" : "") + "\n";
    });
    EXPECT_EQ(fields,
              "laIndex\nlaNames tag\nlaLoad tag\nlaConfig tag\nlaLoadInt\nlaLoadFloat\nlaErrorFlag\n"
              "laErrMessage tag\n");
}

}  // namespace
