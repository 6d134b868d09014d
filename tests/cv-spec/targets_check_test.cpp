/*
 * Checks the validation of a Targets spec: which source form it uses, the query fields of that
 * form, its limits, and where its attributes come from. Most tests write the spec as JSON,
 * deserialize it, run check_targets and compare the complete list of findings, so a missing, extra
 * or reordered finding fails as well. The CIDR and attribute-name predicates are also called
 * directly, because their edge cases are easier to list without a spec around them. Many cases are
 * JSON fragments that a loop closes with the missing braces.
 */
#include "cv-spec/objects_targets.hpp"
#include "cv-spec/targets_check.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace targets = cv_spec::targets;
using Lines = std::vector<std::string>;

// The findings of a Targets spec given as JSON, one "code @ path: message" line each.
Lines target_findings(const std::string& spec) {
    std::vector<cv_spec::Diagnostic> findings;
    targets::check_targets("targets/dns.toml", cv_spec::objects::Targets::deserialize(parse_json(spec)), findings);
    Lines lines;
    // Flattens a finding into one comparable line, with "-" for an absent path. The file is left
    // out of the line, so it has to be checked on the Diagnostic itself.
    for (const auto& d : findings) lines.push_back(d.code + " @ " + d.path.value_or("-") + ": " + d.message);
    return lines;
}

// Has no braces, so that a case can append further fields before the whole is wrapped in a source
// object; what is appended must start with a comma.
const std::string ipam = R"("connection":"ipam","object":"ipv4address")";

TEST(TargetsCheck, AGoodQueryPassesAndFindingsCarryTheFile) {
    EXPECT_EQ(target_findings(R"({"source":{)" + ipam + R"(,"networks":["10.0.0.0/8"]},"max":1000})"), Lines{});

    std::vector<cv_spec::Diagnostic> findings;
    targets::check_targets("targets/dns.toml", cv_spec::objects::Targets::deserialize(parse_json(R"({"source":{}})")),
                           findings);
    ASSERT_EQ(findings.size(), 1u);
    // Compares the whole Diagnostic, which also proves that the file name given to check_targets
    // reaches the finding.
    EXPECT_EQ(findings[0],
              cv_spec::Diagnostic::with_file("targets.source",
                                             "source names a connection (with an Infoblox query or for pushes) or "
                                             "hosts, not both",
                                             "targets/dns.toml")
                  .at_path("spec.source"));
}

TEST(TargetsCheck, SourceForms) {
    const std::string no_form =
        "targets.source @ spec.source: source names a connection (with an Infoblox query or for pushes) or hosts, not both";
    const std::string need_object =
        "targets.source @ spec.source: query fields (networkView, networks, networkAttrs, name, dnsView) need an object";
    struct Case {
        const char* what;
        std::string spec;
        Lines lines;
    };
    // Findings come in a fixed order: the form of the source, then the connection name, then the
    // attributes. With an empty source there is no form to judge attribute values by, so "anything
    // at all" passes and just the name "Site" is reported. Under the hosts form a stray dnsView
    // does not stop the attribute check, which still wants labels.<label key>.
    const Case cases[] = {
        {"push form", R"({"source":{"connection":"feed"},"attrs":{"site":"site_1"}})", {}},
        {"hosts form", R"({"source":{"hosts":{"selector":{}}},"attrs":{"site":"labels.site"}})", {}},
        {"nothing, attributes judged by name only",
         R"({"source":{},"attrs":{"Site":"anything at all"}})",
         {no_form,
          R"(targets.attr @ spec.attrs.Site: attribute "Site" must match [a-z][a-z0-9_]* and not be key, address or name)"}},
        {"object without connection", R"({"source":{"object":"ipv4address","networks":["x"]}})", {no_form}},
        {"connection and hosts, bad connection name",
         R"({"source":{"connection":"IPAM","hosts":{"selector":{}}}})",
         {no_form, R"(spec.invalid_name @ spec.source.connection: invalid connection name "IPAM")"}},
        {"hosts form with dnsView, attributes held to labels",
         R"({"source":{"hosts":{"selector":{}},"dnsView":"x"},"attrs":{"site":"extattrs.site"}})",
         {need_object, R"(targets.attr @ spec.attrs.site: attribute site: "extattrs.site" is not labels.<label key>)"}},
        {"push form with query fields, then the connection",
         R"({"source":{"connection":"Feed","networks":["10.0.0.0/8"]}})",
         {need_object, R"(spec.invalid_name @ spec.source.connection: invalid connection name "Feed")"}},
    };
    for (const auto& c : cases) EXPECT_EQ(target_findings(c.spec), c.lines) << c.what;
}

TEST(TargetsCheck, Queries) {
    struct Case {
        std::string source;
        Lines lines;
    };
    // Faults in networkAttrs are reported in byte order of the names, not as written: "Long"
    // precedes "a=b" because upper case sorts first. An empty attribute value is accepted, but one
    // of 257 characters or one holding the control character U+0085 is not. A field that does not
    // belong to the object is still checked for its content, so an empty dnsView on ipv4address
    // gives two findings, one for its presence and one for the invalid view.
    const Case cases[] = {
        {ipam + R"(,"networks":["10.0.0.0/8"],"networkAttrs":{"Site":"ams"})",
         {"targets.query @ spec.source: ipv4address takes networks or networkAttrs"}},
        {ipam, {"targets.query @ spec.source: ipv4address takes networks or networkAttrs"}},
        {ipam + R"(,"networkAttrs":{"Site":"ams","a=b":"x","Empty":"","Long":")" + std::string(257, 'x') + R"("})",
         {R"(targets.query @ spec.source.networkAttrs: invalid extensible attribute "Long")",
          R"(targets.query @ spec.source.networkAttrs: invalid extensible attribute "a=b")"}},
        {ipam + R"(,"networkAttrs":{"Site":"a\u0085b"})",
         {R"(targets.query @ spec.source.networkAttrs: invalid extensible attribute "Site")"}},
        {ipam + R"(,"networks":["10.0.0.0/8"],"name":"*","dnsView":"","networkView":"default")",
         {"targets.query @ spec.source: name and dnsView are for record:host",
          R"(targets.query @ spec.source: invalid view "")"}},
        {R"("connection":"ipam","object":"record:host","name":"web-*.example.com","dnsView":"default")", {}},
        {R"("connection":"ipam","object":"record:host")",
         {"targets.query @ spec.source: record:host takes a name pattern"}},
        {R"("connection":"ipam","object":"record:host","name":"web[0-9","networks":["10.0.0.0/8"])",
         {"targets.query @ spec.source: networkView, networks and networkAttrs are for ipv4address",
          R"(targets.query @ spec.source.name: name "web[0-9": unterminated [)"}},
        {R"("connection":"ipam","object":"record:host","name":"*","networkView":"a\tb","dnsView":")" +
             std::string(257, 'v') + R"(")",
         {"targets.query @ spec.source: networkView, networks and networkAttrs are for ipv4address",
          R"(targets.query @ spec.source: invalid view "a\tb")",
          R"(targets.query @ spec.source: invalid view ")" + std::string(257, 'v') + R"(")"}},
    };
    for (const auto& c : cases) EXPECT_EQ(target_findings(R"({"source":{)" + c.source + "}}"), c.lines) << c.source;
}

TEST(TargetsCheck, NetworksAreStrictCidr) {
    const char* const good[] = {"10.0.0.0/8", "10.1.2.3/8", "0.0.0.0/0", "10.0.0.0/+08", "255.255.255.255/32",
                                "192.168.0.0/0000000000000000000000024"};
    // Octets are stricter than the prefix length: 010 and 00 are refused for their leading zeros.
    // The last row has a prefix length too large for 64 bits, which must be refused and not wrap
    // into the range 0 to 32.
    const char* const bad[] = {"10.0.0.0/33", "10.0.0.0/", "010.0.0.0/8", "10.0.0.0", "10.0.0.0/-1", "10.0.0.0/+",
                               "256.0.0.0/8", "1.2.3/8", "1.2.3.4.5/8", "1..2.3/8", "1.2.3.4./8", " 1.2.3.4/8",
                               "1.2.3.4/8 ", "1.2.3.4/8/8", "1.2.3.4/0x8", "0000.0.0.0/8", "1.2.3.00/8", "/8",
                               "1.2.3.4/99999999999999999999"};
    for (const char* network : good) EXPECT_TRUE(targets::is_ipv4_cidr(network)) << network;
    for (const char* network : bad) EXPECT_FALSE(targets::is_ipv4_cidr(network)) << network;

    // The valid network between the two bad ones shows that the check goes on after a fault and
    // reports the bad entries in the order written.
    EXPECT_EQ(target_findings(R"({"source":{)" + ipam + R"(,"networks":["010.0.0.0/8","10.0.0.0/8","10.0.0.0"]}})"),
              (Lines{R"(targets.query @ spec.source.networks: "010.0.0.0/8" is not an IPv4 network in CIDR notation)",
                     R"(targets.query @ spec.source.networks: "10.0.0.0" is not an IPv4 network in CIDR notation)"}));
}

TEST(TargetsCheck, ExtensibleAttributeNames) {
    EXPECT_TRUE(targets::is_extattr_name("Größe"));
    EXPECT_TRUE(targets::is_extattr_name("Site Name/2"));
    EXPECT_TRUE(targets::is_extattr_name(std::string(128, 'a')));
    // Besides the empty name, the characters =, ~, comma and & are refused, as are control
    // characters, including U+0080 beyond ASCII. A name of 129 letters is one over the limit that
    // the 128-letter name above just meets.
    for (const std::string& name : std::vector<std::string>{"", "a=b", "a~b", "a,b", "a&b", "a\nb", "a\u0080b", std::string(129, 'a')}) {
        EXPECT_FALSE(targets::is_extattr_name(name)) << name;
    }
}

TEST(TargetsCheck, SizeAndLimits) {
    // The outer object is left open on purpose; each tail below adds its fields and the closing
    // brace.
    const std::string source = R"({"source":{"connection":"feed"})";
    const std::string max = "targets.max @ spec.max: max is 1 to 20000";
    // Both ends of max are tested from either side: 0 and 20001 fail, 1 and 20000 pass. In the
    // limits row just the percentage is at fault; removedMin has no finding even at 4000000000,
    // which still fits in a u32.
    const std::pair<std::string, Lines> cases[] = {
        {R"(,"max":0})", {max}},
        {R"(,"max":20001})", {max}},
        {R"(,"max":1})", {}},
        {R"(,"max":20000})", {}},
        {R"(,"limits":{"removedPercent":101,"removedMin":4000000000}})",
         {"targets.limits @ spec.limits: removedPercent is at most 100"}},
        {R"(,"limits":{"removedPercent":100}})", {}},
    };
    for (const auto& [tail, lines] : cases) EXPECT_EQ(target_findings(source + tail), lines) << tail;
}

TEST(TargetsCheck, AttributeSourcesFollowTheForm) {
    const std::string record_host = R"("connection":"ipam","object":"record:host","name":"*")";
    const std::string ipv4 = ipam + R"(,"networks":["10.0.0.0/8"])";
    // The name address is reserved under any form, so this finding is shared by the ipv4address
    // and record:host rows.
    const std::string name_finding =
        R"(targets.attr @ spec.attrs.address: attribute "address" must match [a-z][a-z0-9_]* and not be key, address or name)";
    struct Case {
        std::string source;
        std::string attrs;
        Lines lines;
    };
    // An attribute's name and its source are judged separately: for record:host the row "address"
    // gives two findings, since network.extattrs is open to ipv4address alone. What follows
    // extattrs. must itself be a valid attribute name, which rules out a=b and the empty text.
    // Findings follow the byte order of the attribute names, so "_x" comes before "key". The last
    // row sets the length limit: 64 letters are refused and 63 pass.
    const Case cases[] = {
        {ipv4, R"("address":"extattrs.IP")", {name_finding}},
        {record_host, R"("address":"network.extattrs.Site")",
         {name_finding,
          R"(targets.attr @ spec.attrs.address: attribute address: "network.extattrs.Site" is not extattrs.<attribute>)"}},
        {ipv4, R"("site":"network.extattrs.Site","size":"extattrs.Größe","zone":"extattrs.")",
         {R"(targets.attr @ spec.attrs.zone: attribute zone: "extattrs." is not extattrs.<attribute> or network.extattrs.<attribute>)"}},
        {ipv4, R"("pair":"extattrs.a=b")",
         {R"(targets.attr @ spec.attrs.pair: attribute pair: "extattrs.a=b" is not extattrs.<attribute> or network.extattrs.<attribute>)"}},
        {R"("connection":"feed")", R"("site":"site_2","rack":"Rack","zone":"9zone")",
         {R"(targets.attr @ spec.attrs.rack: attribute rack: "Rack" is not a column name ([a-z][a-z0-9_]*))",
          R"(targets.attr @ spec.attrs.zone: attribute zone: "9zone" is not a column name ([a-z][a-z0-9_]*))"}},
        {R"("hosts":{"selector":{}})", R"("site":"labels.site","dc":"labels.DC","rack":"labels.")",
         {R"(targets.attr @ spec.attrs.dc: attribute dc: "labels.DC" is not labels.<label key>)",
          R"(targets.attr @ spec.attrs.rack: attribute rack: "labels." is not labels.<label key>)"}},
        {R"("connection":"feed")", R"("key":"key","name":"name","a_1":"a_1","_x":"x")",
         {R"(targets.attr @ spec.attrs._x: attribute "_x" must match [a-z][a-z0-9_]* and not be key, address or name)",
          R"(targets.attr @ spec.attrs.key: attribute "key" must match [a-z][a-z0-9_]* and not be key, address or name)",
          R"(targets.attr @ spec.attrs.name: attribute "name" must match [a-z][a-z0-9_]* and not be key, address or name)"}},
        {R"("connection":"feed")", "\"" + std::string(64, 'a') + R"(":"x",")" + std::string(63, 'b') + R"(":"x")",
         {"targets.attr @ spec.attrs." + std::string(64, 'a') + ": attribute \"" + std::string(64, 'a') +
          "\" must match [a-z][a-z0-9_]* and not be key, address or name"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target_findings(R"({"source":{)" + c.source + R"(},"attrs":{)" + c.attrs + "}}"), c.lines) << c.attrs;
    }
}

}  // namespace
