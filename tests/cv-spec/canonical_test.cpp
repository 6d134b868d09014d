/*
 * Checks canonical text byte for byte against hand-written expectations: the order of keys, the
 * choice between a line and a table with its own header, and the place of comments. Most layout
 * tests pass a spec as JSON text to spec_text, which builds a document around it, writes it
 * without comments, checks the common head and returns the rest. nlohmann::json keeps object keys
 * sorted, so the order in the JSON literals has no effect, and an expected order other than byte
 * order comes from the writer. The comment tests fill a canonical::Comments by key path and call
 * write_document themselves.
 */
#include "cv-spec/canonical.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "cv-core/types.hpp"

namespace {

using cv_core::SpecKind;
using nlohmann::json;
namespace canonical = cv_spec::canonical;

// The braces mark where header_of puts the kind; this is not a format string. The head ends right
// after the owner line, so the blank line before the next section belongs to the text that
// spec_text returns.
const char* const head = "apiVersion = \"v1alpha1\"\nkind = \"{}\"\n\n[metadata]\nname = \"n\"\nowner = \"team\"\n";

// A document of `kind` named n, owned by team, with `spec` (JSON text).
json document(SpecKind kind, const std::string& spec) {
    // A spec that is not valid JSON makes json::parse throw, which fails the test that passed it.
    json doc = json::parse(R"({"apiVersion": "v1alpha1", "metadata": {"owner": "team", "name": "n"}})");
    doc["kind"] = std::string(kind.fmt());
    doc["spec"] = json::parse(spec);
    return doc;
}

std::string header_of(SpecKind kind) {
    std::string text = head;
    // Replaces the two characters of the placeholder, which occurs once in the head.
    text.replace(text.find("{}"), 2, kind.fmt());
    return text;
}

// The canonical text of a spec of `kind`, without comments, after the
// common head (apiVersion, kind, metadata) which it checks.
std::string spec_text(SpecKind kind, const std::string& spec) {
    // The kind goes in twice: as a value inside the document and as the argument. The argument is
    // needed even where a document has no kind key, as in TopLevelSections.
    std::string text = canonical::write_document(document(kind, spec), kind, {});
    std::string expected_head = header_of(kind);
    // A function that returns a value cannot use ASSERT_EQ, so a wrong head is recorded and the
    // rest is still returned for the caller's own comparison.
    EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
    // substr throws when it starts past the end. The smaller of the two sizes turns a text shorter
    // than the head into an empty rest instead.
    return text.substr(std::min(text.size(), expected_head.size()));
}

TEST(CanonicalLayout, RolloutPolicyExample) {
    json doc = json::parse(R"({
        "apiVersion": "v1alpha1", "kind": "RolloutPolicy",
        "metadata": {"owner": "platform", "name": "default"},
        "spec": {
            "guardrails": {"maxNotReporting": 0.1},
            "stages": [{"selector": {"matchLabels": {"stage": "canary"}}, "name": "canary", "bakeTime": "1h"}],
            "appliesTo": {"agentKinds": ["telegraf"]}
        }})");
    // appliesTo has to come before the first sub-table, because in TOML a line belongs to the
    // header above it: after [spec.guardrails] it would be read as part of guardrails. The stages
    // come before the guardrails, the reverse of byte order.
    EXPECT_EQ(canonical::write_document(doc, SpecKind::RolloutPolicy, {}),
              "apiVersion = \"v1alpha1\"\n"
              "kind = \"RolloutPolicy\"\n"
              "\n"
              "[metadata]\n"
              "name = \"default\"\n"
              "owner = \"platform\"\n"
              "\n"
              "[spec]\n"
              "appliesTo = { agentKinds = [\"telegraf\"] }\n"
              "\n"
              "[[spec.stages]]\n"
              "name = \"canary\"\n"
              "selector = { matchLabels = { stage = \"canary\" } }\n"
              "bakeTime = \"1h\"\n"
              "\n"
              "[spec.guardrails]\n"
              "maxNotReporting = 0.1\n");
}

TEST(CanonicalLayout, TopLevelSections) {
    // An empty spec still gets its header, unlike a spec that holds nothing but sub-tables.
    EXPECT_EQ(spec_text(SpecKind::Secret, "{}"), "\n[spec]\n");
    json bare = json::parse(R"({"kind": "Route", "apiVersion": "v1alpha1", "other": 1, "spec": 2})");
    // The unknown key `other` and a spec that is not a table leave no trace in the text, not even
    // an empty [spec].
    EXPECT_EQ(canonical::write_document(bare, SpecKind::Route, {}), "apiVersion = \"v1alpha1\"\nkind = \"Route\"\n");
    json no_version = json::parse(R"({"spec": {"agentKind": "vector"}})");
    // A blank line separates a section from what is above it, so a text that opens with a section
    // has none at its start.
    EXPECT_EQ(canonical::write_document(no_version, SpecKind::Route, {}), "[spec]\nagentKind = \"vector\"\n");
    // Keys of metadata outside its order come after it, in byte order.
    json meta = json::parse(R"({"metadata": {"labels": {"b": "2", "a": "1"}, "description": "d", "owner": "o",
                                             "name": "n", "Extra": 1, "extra": 2}})");
    // Capitals sort before small letters in byte order, so Extra precedes extra. The labels table
    // stays on a line, with its own keys sorted.
    EXPECT_EQ(canonical::write_document(meta, SpecKind::Route, {}),
              "[metadata]\nname = \"n\"\nowner = \"o\"\ndescription = \"d\"\nlabels = { a = \"1\", b = \"2\" }\n"
              "Extra = 1\nextra = 2\n");
}

TEST(CanonicalLayout, SpecOfOnlySubTablesHasNoSpecHeader) {
    // Neither spec nor spec.uses holds a line of its own, so the first header is the one of the
    // use. The tags would come before the notes if they were a line, but as a sub-table they must
    // follow the last line of the use, even the unknown zz.
    EXPECT_EQ(spec_text(SpecKind::Layer, R"({"uses": {"nginx": {"notes": "n", "with": {"port": 80},
                                               "template": "nginx", "tags": {"team": "web"}, "zz": 1}}})"),
              "\n"
              "[spec.uses.nginx]\n"
              "template = \"nginx\"\n"
              "with = { port = 80 }\n"
              "notes = \"n\"\n"
              "zz = 1\n"
              "\n[spec.uses.nginx.tags]\n"
              "team = \"web\"\n");
    // The tags of a use are judged as the use is, not free-form: a sub-table.
    // A use named "with" is judged free-form, so it stays a line and its
    // table keeps the [spec.uses] header.
    EXPECT_EQ(spec_text(SpecKind::Layer, R"({"precedence": 10, "uses": {"with": {"template": "x"}}})"),
              "\n[spec]\nprecedence = 10\n\n[spec.uses]\nwith = { template = \"x\" }\n");
}

TEST(CanonicalLayout, KeyOrdersOfEveryKind) {
    // Z sorts before every other key here in byte order, yet comes last because it has no place in
    // the order of a Layer. Empty tables such as instances and uses are lines with {} and get no
    // header.
    EXPECT_EQ(spec_text(SpecKind::Layer, R"({"instances": {}, "uses": {}, "useDefaults": {}, "upgradeTo": "1",
        "tagsFromLabels": ["a"], "tags": {}, "selector": {}, "routes": ["r"], "agentVersions": "*",
        "agentKind": "telegraf", "precedence": 1, "Z": 0})"),
              "\n[spec]\nprecedence = 1\nagentKind = \"telegraf\"\nagentVersions = \"*\"\nroutes = [\"r\"]\n"
              "selector = {}\ntags = {}\ntagsFromLabels = [\"a\"]\nupgradeTo = \"1\"\nuseDefaults = {}\nuses = {}\n"
              "instances = {}\nZ = 0\n");
    // A browser table with an entry stays on its line, just as the empty desktop and secrets
    // tables do.
    EXPECT_EQ(spec_text(SpecKind::Journey, R"({"script": "s", "secrets": {}, "evidence": true, "desktop": {},
        "browser": {"startUrl": "u"}, "selector": {}, "timeout": "1s", "interval": "1m"})"),
              "\n[spec]\ninterval = \"1m\"\ntimeout = \"1s\"\nselector = {}\nbrowser = { startUrl = \"u\" }\n"
              "desktop = {}\nevidence = true\nsecrets = {}\nscript = \"s\"\n");
    // Without entries, params, instances and alerts are lines. With entries, the tests further
    // down expect headers for them.
    EXPECT_EQ(spec_text(SpecKind::Template, R"({"alerts": {}, "instances": {}, "params": {}, "useTag": "t",
        "usableBy": {"teams": ["a"]}, "agentKind": "vector"})"),
              "\n[spec]\nagentKind = \"vector\"\nusableBy = { teams = [\"a\"] }\nuseTag = \"t\"\nparams = {}\n"
              "instances = {}\nalerts = {}\n");
    // Empty arrays are written out, not left away: a key that is present stays present.
    EXPECT_EQ(spec_text(SpecKind::Settings, R"({"forbiddenAlertLabels": [], "labels": [], "heartbeat":
        {"interval": "1m"}, "renderLevel": 2, "diagnostics": "1d", "statusEvents": "2d"})"),
              "\n[spec]\nrenderLevel = 2\nheartbeat = { interval = \"1m\" }\nstatusEvents = \"2d\"\n"
              "diagnostics = \"1d\"\nlabels = []\nforbiddenAlertLabels = []\n");
    EXPECT_EQ(spec_text(SpecKind::Placement, R"({"grace": "1h", "label": {"a": "b"}, "spread": "zone",
        "count": 2, "among": {"matchLabels": {"x": "y"}}})"),
              "\n[spec]\namong = { matchLabels = { x = \"y\" } }\ncount = 2\nspread = \"zone\"\n"
              "label = { a = \"b\" }\ngrace = \"1h\"\n");
    // The source is a table with its own header although it holds one short entry, while attrs and
    // limits of the same size stay lines. As a sub-table it has to come last.
    EXPECT_EQ(spec_text(SpecKind::Targets, R"({"source": {"connection": "c"}, "limits": {"removedMin": 1},
        "max": 5, "attrs": {"a": "b"}, "key": "k", "usableBy": {"teams": []}})"),
              "\n[spec]\nusableBy = { teams = [] }\nkey = \"k\"\nattrs = { a = \"b\" }\nmax = 5\n"
              "limits = { removedMin = 1 }\n\n[spec.source]\nconnection = \"c\"\n");
    // Here source is a string, so it is an ordinary line; the header in the Targets case above
    // depends on its being a table.
    EXPECT_EQ(spec_text(SpecKind::Secret, R"({"source": "s", "constraints": {"a": 1}, "grant": {"teams": []},
        "minAssurance": "high"})"),
              "\n[spec]\nminAssurance = \"high\"\ngrant = { teams = [] }\nconstraints = { a = 1 }\nsource = \"s\"\n");
    // The output gets a header even for a single entry, and so must follow usableBy.
    EXPECT_EQ(spec_text(SpecKind::Route, R"({"output": {"a": 1}, "usableBy": {}, "agentKind": "vector"})"),
              "\n[spec]\nagentKind = \"vector\"\nusableBy = {}\n\n[spec.output]\na = 1\n");
    EXPECT_EQ(spec_text(SpecKind::ApprovalPolicy, R"({"externalRefPattern": "p", "requireExternalRef": true,
        "anyHost": {"matchLabels": {}}})"),
              "\n[spec]\nanyHost = { matchLabels = {} }\nrequireExternalRef = true\nexternalRefPattern = \"p\"\n");
}

TEST(CanonicalLayout, SecretReferencesStayOnTheirLines) {
    // An entry with a secretRef stays on one line even when it has another key beside it, as api
    // does. Because the entries are lines, [spec.secrets] must be written to hold them. The names
    // of the secrets are in byte order.
    EXPECT_EQ(spec_text(SpecKind::Journey, R"({"interval": "1m", "secrets": {"db": {"secretRef": "db-pass"},
                                               "api": {"secretRef": "token", "extra": "x"}}})"),
              "\n[spec]\ninterval = \"1m\"\n\n[spec.secrets]\napi = { extra = \"x\", secretRef = \"token\" }\n"
              "db = { secretRef = \"db-pass\" }\n");
}

// `{ description = "` is 17 bytes and `", type = "string" }` 20.
json param_of(std::size_t inline_bytes) {
    // The 37 bytes are the 17 before the description's text and the 20 after it, so 120 asks for
    // 83 letters. inline_bytes must be at least 37, or the unsigned subtraction wraps to a huge
    // length.
    json p = {{"type", "string"}, {"description", std::string(inline_bytes - 37, 'x')}};
    // Checks the byte counting itself, so that a change in how values are written shows up here
    // and not as a puzzling failure at the limits below.
    EXPECT_EQ(canonical::write_value(p).size(), inline_bytes);
    return p;
}

TEST(CanonicalLayout, TemplateParameters) {
    json spec = json::object();
    // 120 bytes is the longest that a parameter may take and still stay on its line.
    spec["params"]["short"] = param_of(120);
    spec["params"]["short"]["required"] = true;
    // Adding `, required = true` takes 17 bytes, so the description shrinks to 66 letters and the
    // whole is 37 + 17 + 66 = 120 bytes again.
    spec["params"]["short"]["description"] = std::string(120 - 37 - 17, 'x');  // room for required = true
    // One byte over the limit, so this parameter becomes a sub-table.
    spec["params"]["port"] = param_of(121);
    // Just as long as port, yet it stays on a line: under the name labels the length does not
    // decide.
    spec["params"]["labels"] = param_of(121);
    // Far below the length limit, but the table in its default makes it a sub-table, and that
    // default gets a header of its own.
    spec["params"]["nested"] = {{"type", "table"}, {"default", {{"a", 1}}}};
    // The lengths follow from the sizes above: 120 - 37 - 17 = 66 for short, and 121 - 37 = 84 for
    // port and labels.
    const std::string x66(66, 'x'), x84(84, 'x');
    EXPECT_EQ(spec_text(SpecKind::Template, spec.dump()),
              "\n[spec.params]\n"
              "labels = { description = \"" + x84 + "\", type = \"string\" }\n"
              "short = { type = \"string\", required = true, description = \"" + x66 + "\" }\n"
              "\n[spec.params.nested]\n"
              "type = \"table\"\n"
              "\n[spec.params.nested.default]\n"
              "a = 1\n"
              "\n[spec.params.port]\n"
              "description = \"" + x84 + "\"\n"
              "type = \"string\"\n");

    // When every parameter is a sub-table, [spec.params] is not written.
    EXPECT_EQ(spec_text(SpecKind::Template, R"({"useTag": "t", "params": {"nested": {"default": {"a": 1}}}})"),
              "\n[spec]\nuseTag = \"t\"\n\n[spec.params.nested.default]\na = 1\n");
}

TEST(CanonicalLayout, WithTablesUpToFourEntriesAndEightyBytes) {
    // Wraps a `with` table in a use named web. The template line is the same in each result, so
    // the cases differ just in how `with` is written.
    auto use_with = [](const json& with) {
        json spec;
        spec["uses"]["web"] = {{"template", "t"}, {"with", with}};
        return spec_text(SpecKind::Layer, spec.dump());
    };
    json four = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    // Four entries is the most that stays on the line.
    EXPECT_EQ(use_with(four), "\n[spec.uses.web]\ntemplate = \"t\"\nwith = { a = 1, b = 2, c = 3, d = 4 }\n");
    json five = four;
    five["e"] = 5;
    // On one line these five entries would take 37 bytes, well within eighty, so the number of
    // entries alone breaks the table out.
    EXPECT_EQ(use_with(five), "\n[spec.uses.web]\ntemplate = \"t\"\n\n[spec.uses.web.with]\na = 1\nb = 2\nc = 3\n"
                              "d = 4\ne = 5\n");
    // `{ s = "` and `" }` are 10 bytes.
    EXPECT_EQ(use_with({{"s", std::string(70, 'x')}}),
              "\n[spec.uses.web]\ntemplate = \"t\"\nwith = { s = \"" + std::string(70, 'x') + "\" }\n");
    // 71 letters and the 10 bytes around them make 81, one more than fits, although there is a
    // single entry.
    EXPECT_EQ(use_with({{"s", std::string(71, 'x')}}),
              "\n[spec.uses.web]\ntemplate = \"t\"\n\n[spec.uses.web.with]\ns = \"" + std::string(71, 'x') + "\"\n");
    // A table inside breaks out; a reference does not.
    EXPECT_EQ(use_with({{"t", {{"u", 1}}}}),
              "\n[spec.uses.web]\ntemplate = \"t\"\n\n[spec.uses.web.with]\nt = { u = 1 }\n");
    // The same shape as the case before, a table inside a table; the key param is what makes it a
    // reference.
    EXPECT_EQ(use_with({{"t", {{"param", "p"}}}}), "\n[spec.uses.web]\ntemplate = \"t\"\nwith = { t = { param = \"p\" } }\n");
    // A reference may have a second key. targets is written before format, although format comes
    // first in byte order.
    EXPECT_EQ(use_with({{"t", {{"targets", "web"}, {"format", "{}"}}}}),
              "\n[spec.uses.web]\ntemplate = \"t\"\nwith = { t = { targets = \"web\", format = \"{}\" } }\n");
}

TEST(CanonicalLayout, InstancesAndFreeFormOptions) {
    // The name inputs.cpu needs its quotes in every header, or the dot would split it into two
    // keys. Among the options, big has five entries and breaks out while small does not, and two
    // servers get headers while the single host stays on a line. Lines come first and sub-tables
    // after them, each group in byte order. The secrets stay on their lines, also one table
    // further down in cred.
    EXPECT_EQ(spec_text(SpecKind::Layer, R"({"instances": {"inputs.cpu": {
            "selector": {"matchLabels": {"os": "linux"}},
            "options": {"percpu": true, "small": {"a": 1}, "big": {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5},
                        "hosts": [{"name": "a"}], "servers": [{"url": "u1"}, {"url": "u2"}],
                        "secret": {"secretRef": "s"}, "cred": {"password": {"secretRef": "p"}}}}}})"),
              "\n[spec.instances.\"inputs.cpu\"]\n"
              "selector = { matchLabels = { os = \"linux\" } }\n"
              "\n[spec.instances.\"inputs.cpu\".options]\n"
              "cred = { password = { secretRef = \"p\" } }\n"
              "hosts = [{ name = \"a\" }]\n"
              "percpu = true\n"
              "secret = { secretRef = \"s\" }\n"
              "small = { a = 1 }\n"
              "\n[spec.instances.\"inputs.cpu\".options.big]\n"
              "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\n"
              "\n[[spec.instances.\"inputs.cpu\".options.servers]]\n"
              "url = \"u1\"\n"
              "\n[[spec.instances.\"inputs.cpu\".options.servers]]\n"
              "url = \"u2\"\n");
}

TEST(CanonicalLayout, ArraysOfTablesOrLines) {
    // In TOML a [[...]] header can only add a table, so the mixed array has no other form than a
    // line, and an empty array would have no header to show that it exists. One reference among
    // its elements keeps refs on a line, and matchExpressions stays there by its name. The one
    // element of list holds a table of its own, and this array gets a header.
    EXPECT_EQ(spec_text(SpecKind::Route, R"({"output": {
            "refs": [{"a": 1}, {"secretRef": "s"}],
            "mixed": [{"a": 1}, 2],
            "empty": [],
            "selector": {"matchExpressions": [{"key": "k", "operator": "Exists"}]},
            "matchExpressions": [{"key": "k"}],
            "list": [{"a": 1, "b": {"c": 2}}]}})"),
              "\n[spec.output]\n"
              "empty = []\n"
              "matchExpressions = [{ key = \"k\" }]\n"
              "mixed = [{ a = 1 }, 2]\n"
              "refs = [{ a = 1 }, { secretRef = \"s\" }]\n"
              "selector = { matchExpressions = [{ key = \"k\", operator = \"Exists\" }] }\n"
              "\n[[spec.output.list]]\n"
              "a = 1\n"
              "b = { c = 2 }\n");
    // Stages use the stage order; other arrays of tables have none.
    EXPECT_EQ(spec_text(SpecKind::RolloutPolicy, R"({"stages": [{"z": 1, "bakeTime": "1h", "name": "a"},
                                                               {"selector": {}, "b": 2}]})"),
              "\n[[spec.stages]]\nname = \"a\"\nbakeTime = \"1h\"\nz = 1\n"
              "\n[[spec.stages]]\nselector = {}\nb = 2\n");
}

TEST(CanonicalLayout, AlertsUseTheAlertOrder) {
    // The key a has no place in the alert order, so it follows all the others although it sorts
    // first. The labels stay a line; as a sub-table they would have to come after it.
    EXPECT_EQ(spec_text(SpecKind::Template, R"({"alerts": {"down": {"labels": {"sev": "page"}, "for": "5m",
            "window": "1m", "expr": "up == 0", "description": "d", "summary": "s", "absent": "x", "a": 1}}})"),
              "\n[spec.alerts.down]\nexpr = \"up == 0\"\nabsent = \"x\"\nwindow = \"1m\"\nfor = \"5m\"\n"
              "summary = \"s\"\ndescription = \"d\"\nlabels = { sev = \"page\" }\na = 1\n");
}

TEST(CanonicalComments, PlacedByKeyPath) {
    json doc = json::parse(R"({
        "apiVersion": "v1alpha1", "kind": "RolloutPolicy",
        "metadata": {"owner": "platform", "name": "default", "labels": {"a": "b"}},
        "spec": {
            "guardrails": {"maxNotReporting": 0.1},
            "stages": [{"name": "canary"}, {"name": "all"}],
            "appliesTo": {"agentKinds": ["telegraf"]}
        }})");
    canonical::Comments c;
    // Comments follow their key, not their old place in the file: apiVersion is always written
    // first, so this one ends up on the second line.
    c.leading[{"kind"}] = {"# first comment of the file"};
    c.trailing[{"kind"}] = "# the kind";
    c.leading[{"metadata"}] = {"# about metadata"};
    // Several leading lines keep the order in which they are listed.
    c.leading[{"metadata", "owner"}] = {"# who", "# owns it"};
    c.trailing[{"metadata", "name"}] = "# its name";
    // The labels are written on one line, so a path below them has no line of its own to carry a
    // comment.
    c.leading[{"metadata", "labels", "a"}] = {"# inside an inline table: dropped"};
    c.trailing[{"metadata", "labels", "a"}] = "# dropped too";
    c.leading[{"spec"}] = {"# the spec"};
    c.trailing[{"spec"}] = "# never on a header";
    // An array of tables has a header for each element but none for itself, so a comment on its
    // key has nowhere to go, unlike one on an element.
    c.leading[{"spec", "stages"}] = {"# the array's key: dropped"};
    // Elements count from zero, so "1" is the second stage, and its comment goes between the blank
    // line and the header.
    c.leading[{"spec", "stages", "1"}] = {"# second stage"};
    c.trailing[{"spec", "stages", "1", "name"}] = "# everything";
    c.leading[{"spec", "guardrails"}] = {"# guardrails"};
    // The key is written as a line, so its comment sits directly above that line, without a blank
    // line before it.
    c.leading[{"spec", "appliesTo"}] = {"# applies"};
    // The tail belongs to no key; it goes to the end, set off by a blank line.
    c.tail = {"# end", "# of file"};
    EXPECT_EQ(canonical::write_document(doc, SpecKind::RolloutPolicy, c),
              "apiVersion = \"v1alpha1\"\n"
              "# first comment of the file\n"
              "kind = \"RolloutPolicy\"  # the kind\n"
              "\n"
              "# about metadata\n"
              "[metadata]\n"
              "name = \"default\"  # its name\n"
              "# who\n"
              "# owns it\n"
              "owner = \"platform\"\n"
              "labels = { a = \"b\" }\n"
              "\n"
              "# the spec\n"
              "[spec]\n"
              "# applies\n"
              "appliesTo = { agentKinds = [\"telegraf\"] }\n"
              "\n"
              "[[spec.stages]]\n"
              "name = \"canary\"\n"
              "\n"
              "# second stage\n"
              "[[spec.stages]]\n"
              "name = \"all\"  # everything\n"
              "\n"
              "# guardrails\n"
              "[spec.guardrails]\n"
              "maxNotReporting = 0.1\n"
              "\n"
              "# end\n"
              "# of file\n");
}

TEST(CanonicalComments, TablesWithoutHeaders) {
    json doc = document(SpecKind::Layer, R"({"uses": {"nginx": {"template": "nginx"}}})");
    canonical::Comments c;
    c.leading[{"spec"}] = {"# spec"};
    c.leading[{"spec", "uses"}] = {"# uses"};
    c.leading[{"spec", "uses", "nginx"}] = {"# nginx"};
    // Neither spec nor spec.uses gets a header here, so their comments gather above the first
    // header below them, the outermost table first.
    EXPECT_EQ(canonical::write_document(doc, SpecKind::Layer, c),
              header_of(SpecKind::Layer) +
                  "\n"
                  "# spec\n"
                  "# uses\n"
                  "# nginx\n"
                  "[spec.uses.nginx]\n"
                  "template = \"nginx\"\n");
    // Below a body line, the comments of a table without a header wait for
    // its first header, after the blank line; read back, they belong to that
    // header and are written in the same place again.
    json instances = document(SpecKind::Layer, R"({"precedence": 1, "instances": {"a": {}, "b.c": {"options": {"x": 1}}}})");
    canonical::Comments e;
    e.leading[{"spec", "instances"}] = {"# instances"};
    // The dotted name is one element of the path. Split into "b" and "c" it would name another
    // table.
    e.leading[{"spec", "instances", "b.c"}] = {"# b.c"};
    e.leading[{"spec", "instances", "b.c", "options"}] = {"# options"};
    // The empty table a is a line, which makes [spec.instances] necessary and gives the first
    // comment a header of its own. The table b.c has only a sub-table, so its comment moves down
    // to the options header, ahead of the comment that belongs there.
    const std::string expected = header_of(SpecKind::Layer) +
                                 "\n[spec]\nprecedence = 1\n"
                                 "\n# instances\n[spec.instances]\na = {}\n"
                                 "\n# b.c\n# options\n[spec.instances.\"b.c\".options]\nx = 1\n";
    EXPECT_EQ(canonical::write_document(instances, SpecKind::Layer, e), expected);
    EXPECT_EQ(canonical::write_document(instances, SpecKind::Layer, canonical::read_comments(expected)), expected);
    // A table that is now inline takes the comments of its key to its line.
    json inline_doc = document(SpecKind::Layer, R"({"selector": {"matchLabels": {"a": "b"}}})");
    canonical::Comments d;
    d.leading[{"spec", "selector"}] = {"# was a [spec.selector] table"};
    // The selector's own key still has a line, but matchLabels is inside that line.
    d.leading[{"spec", "selector", "matchLabels"}] = {"# dropped"};
    d.tail = {"# tail"};
    EXPECT_EQ(canonical::write_document(inline_doc, SpecKind::Layer, d),
              header_of(SpecKind::Layer) +
                  "\n[spec]\n# was a [spec.selector] table\nselector = { matchLabels = { a = \"b\" } }\n\n# tail\n");
}

}  // namespace
