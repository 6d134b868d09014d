/*
 * Tests how a spec file is checked, from its path and text to its canonical form. The path is
 * judged first, then the TOML syntax, then the shape of the document and last the rules for its
 * contents; a failure at one stage keeps the later ones from reporting. check_canonical,
 * check_written and check_document are held to the outcome of checking the text, so the ways in
 * cannot drift apart. Findings are mostly compared as the strings report() makes, and the larger
 * cases read fixtures below check_data.
 */
#include "cv-spec/file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cv-spec/canonical.hpp"
#include "validate_testing.hpp"

using cv_spec::file::check_canonical;
using cv_spec::file::check_file;
using cv_spec::file::is_spec_path;

namespace {

namespace fs = std::filesystem;

// Files below `good` are checked under their own relative paths, so their directories matter.
// Those below `bad` are checked under a path the test chooses.
const fs::path check_data = fs::path(CV_TEST_DATA) / "cv-spec" / "data" / "check";

// Binary mode hands over the bytes as stored, with no line-ending translation, so the check sees
// what is on disk.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every field a local finding may carry: "code | message | key path | file | line".
std::vector<std::string> report(const std::vector<cv_spec::Diagnostic>& findings) {
    std::vector<std::string> out;
    for (const auto& finding : findings) {
        // These are EXPECT and not ASSERT because a fatal assertion returns without a value, which
        // a function returning a vector cannot do.
        EXPECT_EQ(finding.severity, cv_spec::Severity::Error);
        EXPECT_EQ(finding.level, cv_spec::Level::L0);
        // A check of one file knows of no host, agent or artifact, so a finding that sets one of
        // these fields fails the test even though the string below would not show it.
        EXPECT_FALSE(finding.host || finding.agent_kind || finding.agent_version || finding.artifact_hash);
        // finding_text gives the first three parts and this line adds the file and line. A dash
        // marks an absent value, as in "spec.schema | missing apiVersion | - | routes/base.toml |
        // -".
        out.push_back(finding_text(finding) + " | " + finding.file.value_or("-") + " | " +
                      (finding.line ? std::to_string(*finding.line) : "-"));
    }
    return out;
}

// Only the name and the spec body are given here. The owner `team-a` in the canonical text
// expected further down comes from spec_document.
const std::string good_layer = spec_document("Layer", "base", "precedence = 100\nagentKind = \"telegraf\"\nselector = {}\n");

TEST(SpecPath, AcceptsRelativeTomlPathsWithoutHiddenOrEmptyPieces) {
    // Dots within a piece are fine: `base..toml` passes because the piece as a whole is not `..`
    // and does not start with a dot.
    for (const char* path : {"layers/web.toml", "layers/My Web.prod.toml", "Layers/Straße/été.toml", "a.toml",
                             "layers/web/base..toml"}) {
        EXPECT_TRUE(is_spec_path(path)) << path;
    }
    // The extension is matched by case, and control characters are refused, U+0085 included, which
    // takes two bytes in UTF-8. So are bytes that are no UTF-8: \xff can never occur in it, and
    // \xc3 needs a continuation byte where a dot follows. The \x7f literal is split because the
    // `b` after it would otherwise be read as another hex digit.
    for (const char* path : {"/layers/web.toml", "layers//web.toml", "./layers/web.toml", "layers/../web.toml",
                             "layers/.web.toml", ".hidden/web.toml", "layers/web.TOML", ".toml", "layers\\web.toml",
                             "layers/web.toml/", "layers/web.json", "", "toml", "layers/we\tb.toml",
                             "layers/we\u0085b.toml", "layers/we\x7f" "b.toml", "layers/web\xff.toml", "layers/\x1f.toml",
                             "layers/été\t.toml", "layers\\été.toml", "layers/été\u0085.toml", "layers/w\xc3.toml"}) {
        EXPECT_FALSE(is_spec_path(path)) << path;
    }
}

TEST(SpecPath, IsAtMost1024Bytes) {
    // "layers/" takes 7 bytes and ".toml" 5, which leaves 1012 for the letters and makes exactly
    // 1024.
    const std::string longest = "layers/" + std::string(1024 - 7 - 5, 'a') + ".toml";
    ASSERT_EQ(longest.size(), 1024u);
    EXPECT_TRUE(is_spec_path(longest));
    // Dropping the first 7 bytes and putting the 8 of "layers/a" in front gives 1025 bytes, one
    // over the limit.
    EXPECT_FALSE(is_spec_path("layers/a" + longest.substr(7)));
}

// The text is broken on purpose. Had it been parsed, a syntax finding would stand beside the path
// finding or replace it.
TEST(CheckFile, RefusesABadPathWithoutReadingTheText) {
    const auto checked = check_file("layers/../web.toml", "this is { not TOML");
    EXPECT_FALSE(checked.ok());
    EXPECT_EQ(report(checked.diagnostics),
              std::vector<std::string>{
                  "spec.invalid_path | invalid spec path layers/../web.toml | - | layers/../web.toml | -"});
}

TEST(CheckFile, ASyntaxFaultIsOneFindingWithItsLine) {
    const auto checked = check_file("layers/base.toml", "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\nname = = 1\n");
    // Must be fatal, since the next line takes the first element.
    ASSERT_EQ(checked.diagnostics.size(), 1u);
    const auto& finding = checked.diagnostics[0];
    EXPECT_EQ(finding.code, "spec.syntax");
    EXPECT_EQ(finding.line, 3u);
    // The expected message is taken from the parser's own exception, so this test holds the two
    // together without fixing the parser's wording. FAIL returns from the test if no exception
    // comes.
    try {
        cv_spec::parse::parse_toml("apiVersion = \"v1alpha1\"\nkind = \"Layer\"\nname = = 1\n");
        FAIL() << "the text should not read";
    } catch (const cv_spec::parse::ParseError& e) {
        EXPECT_EQ(finding.message, e.message());
    }
}

TEST(CheckFile, AnOversizedTextIsASyntaxFindingWithoutALine) {
    // The padding is a comment, so the text would be valid TOML at any length and only its size
    // can be the reason for the refusal. The `x`s alone fill the 1048576 bytes; the rest puts it
    // over.
    const std::string text = good_layer + "# " + std::string(1048576, 'x') + "\n";
    EXPECT_EQ(report(check_file("layers/base.toml", text).diagnostics),
              std::vector<std::string>{"spec.syntax | file is " + std::to_string(text.size()) +
                                       " bytes, the limit is 1048576 | - | layers/base.toml | -"});
}

TEST(CheckFile, ADocumentFaultHidesEveryValidationFault) {
    // The name, owner and directory would all be refused, but the document
    // itself is read first and stops at its first fault.
    const std::string text = "kind = \"Layer\"\n[metadata]\nname = \"Base\"\nowner = \"Platform\"\n";
    EXPECT_EQ(report(check_file("routes/base.toml", text).diagnostics),
              std::vector<std::string>{"spec.schema | missing apiVersion | - | routes/base.toml | -"});
    // This text lacks apiVersion too, yet the unknown key is the one fault reported.
    EXPECT_EQ(report(check_file("layers/base.toml", "x = 1\n").diagnostics),
              std::vector<std::string>{"spec.schema | unknown top-level key \"x\" | - | layers/base.toml | -"});
}

TEST(CheckFile, ValidationFindingsComeSortedByMessage) {
    const std::string text =
        "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n[metadata]\nname = \"Base\"\nowner = \"Platform\"\n[spec]\n"
        "precedence = 1\nagentKind = \"telegraf\"\nselector = {}\n";
    // Three independent faults: the directory does not fit the kind, the name has a capital and so
    // has the owner. Validation goes on after the first of them, unlike the reading of the
    // document.
    const auto checked = check_file("routes/base.toml", text);
    EXPECT_FALSE(checked.ok());
    // The messages begin with "a Layer", "invalid" and "owner", and that decides the order. Sorted
    // by code, wrong_directory would come last. The directory fault concerns no key, hence its
    // dash.
    EXPECT_EQ(report(checked.diagnostics),
              (std::vector<std::string>{
                  "spec.wrong_directory | a Layer must live under layers/ | - | routes/base.toml | -",
                  "spec.invalid_name | invalid Layer name \"Base\" | metadata.name | routes/base.toml | -",
                  "spec.invalid_owner | owner \"Platform\" is not a team slug | metadata.owner | routes/base.toml | -"}));
}

TEST(CheckFile, AcceptsAGoodFileWithItsObjectAndCanonicalText) {
    const auto checked = check_file("layers/base.toml", good_layer);
    // Fatal because the lines below read through `value`, which a refused file does not have.
    ASSERT_TRUE(checked.ok()) << ::testing::PrintToString(checked.diagnostics);
    EXPECT_TRUE(checked.diagnostics.empty());
    EXPECT_EQ(checked.value->path, "layers/base.toml");
    EXPECT_EQ(checked.value->object.kind, cv_core::SpecKind::Layer);
    EXPECT_EQ(checked.value->object.metadata.name, "base");
    // The canonical form puts an empty line before each table and ends with a newline.
    EXPECT_EQ(checked.value->canonical,
              "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"base\"\nowner = \"team-a\"\n\n"
              "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n");
}

TEST(CheckCanonical, GivesTheCanonicalTextOrTheSameFindings) {
    const auto checked = check_canonical("layers/base.toml", good_layer);
    ASSERT_TRUE(checked.ok());
    // The value here is the canonical text itself, where check_file wraps it together with the
    // path and the parsed object.
    EXPECT_EQ(*checked.value, check_file("layers/base.toml", good_layer).value->canonical);

    const auto refused = check_canonical("layers/base.toml", "x = 1\n");
    EXPECT_FALSE(refused.ok());
    // Compares the whole findings and not their report() strings, so no field can differ.
    EXPECT_EQ(refused.diagnostics, check_file("layers/base.toml", "x = 1\n").diagnostics);
}

// A small spec tree as a team keeps it: every file passes, and its
// canonical text is itself canonical and checks to the same object.
TEST(CheckFile, ASpecTreePassesWhole) {
    const fs::path root = check_data / "good";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // The path below the root stands in as the spec path. generic_string gives forward slashes
        // on any platform, which is_spec_path needs, as it refuses backslashes.
        const std::string path = entry.path().lexically_relative(root).generic_string();
        const auto checked = check_file(path, read_text(entry.path()));
        ASSERT_TRUE(checked.ok()) << path << "\n" << ::testing::PrintToString(report(checked.diagnostics));
        // Feeding the canonical text back in must change nothing. Otherwise writing a file twice
        // could give two different texts.
        const auto again = check_file(path, checked.value->canonical);
        ASSERT_TRUE(again.ok()) << path;
        EXPECT_EQ(again.value->canonical, checked.value->canonical) << path;
        EXPECT_EQ(again.value->object.body, checked.value->object.body) << path;
    }
    // The count keeps a lost or partly copied tree from passing unnoticed. It has to change
    // whenever a file is added to the tree or taken from it.
    EXPECT_EQ(files, 14);
}

TEST(CheckFile, ReportsEveryFaultOfAFileInMessageOrder) {
    // The fixture lies outside any layers/ directory and is checked as if it were in one, so no
    // directory fault joins the list.
    const auto layer = check_file("layers/web/broken.toml", read_text(check_data / "bad" / "web-broken.toml"));
    const std::string in = " | layers/web/broken.toml | -";
    // A key that contains a dot is quoted within a key path, as in
    // spec.instances."settings.agent", to keep it apart from two nested keys.
    EXPECT_EQ(report(layer.diagnostics),
              (std::vector<std::string>{
                  "spec.invalid_tag | empty tag key | spec.tags" + in,
                  "spec.instance_key | instance key \"inputs.nginx-status\" must be <section>.<plugin>[.<name>] | "
                  "spec.instances.\"inputs.nginx-status\"" + in,
                  "spec.invalid_label | invalid label \"Tier\" | metadata.labels" + in,
                  "spec.invalid_owner | owner \"Web\" is not a team slug | metadata.owner" + in,
                  "spec.raw_settings | settings instances cannot be raw | spec.instances.\"settings.agent\"" + in}));

    const auto journey = check_file("journeys/shop-login.toml", read_text(check_data / "bad" / "journey-broken.toml"));
    const std::string at = " | journeys/shop-login.toml | -";
    // "secret name" comes before "secretRef" because a space sorts before a capital R. One secret
    // can give two findings with the same code and key path: one for its own name and one for the
    // name it refers to.
    EXPECT_EQ(report(journey.diagnostics),
              (std::vector<std::string>{
                  "spec.invalid_duration | invalid duration \"5 m\" | spec.interval" + at,
                  "journey.secret_name | secret name \"shop-password\" must match [A-Za-z0-9_]+ | "
                  "spec.secrets.shop-password" + at,
                  "journey.secret_name | secretRef \"shop.password\" is not a Secret name | "
                  "spec.secrets.shop-password" + at,
                  "journey.start_url | startUrl must be an http(s) URL | spec.browser.startUrl" + at,
                  "journey.timeout | timeout is at most 60s | spec.timeout" + at}));
}

// A written document checked without its text gives what checking the text
// gives: the same canonical text, or the same findings word for word.
TEST(CheckWritten, AgreesWithCheckingTheText) {
    using nlohmann::json;
    const json layer = json::parse(R"({"apiVersion": "v1alpha1", "kind": "Layer",
        "metadata": {"name": "imported-web", "owner": "admins", "description": "Imported from web.conf"},
        "spec": {"precedence": 400, "agentKind": "telegraf", "selector": {}, "tags": {"dc": "x"},
                 "instances": {"inputs.cpu": {"options": {"percpu": true, "ratio": 0.1, "n": -3,
                                                          "field": [{"oid": "a"}, {"oid": "b"}]}},
                               "inputs.mem": {"options": {}}}}})");
    // Gives a copy of the base document with one value set, and leaves the base as it was. A
    // pointer splits at slashes only, so `inputs.cpu` is a single key in it, and missing members
    // on the way are created.
    auto with = [&](const std::string& pointer, json value) {
        json doc = layer;
        doc[json::json_pointer(pointer)] = std::move(value);
        return doc;
    };
    json deep = json::object();
    // Each round wraps the table so far in a new one, which gives 40 levels.
    for (int i = 0; i < 40; ++i) deep = json{{"k", deep}};
    json many = json::object();
    // 10001 keys, so this table alone is past a limit of 10000.
    for (int i = 0; i < 10001; ++i) many["k" + std::to_string(i)] = i;
    const std::vector<std::pair<std::string, json>> cases{
        {"layers/web.toml", layer},
        {"layers/web.toml", with("/spec/precedence", -5)},
        {"/web.toml", layer},
        {"layers/web.toml", with("/metadata/name", "Imported Web")},
        {"layers/web.toml", with("/spec/agentKind", "fluentd")},
        {"layers/web.toml", with("/spec/instances/bad key", json{{"options", json::object()}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/x", std::nan(""))},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/deep", deep)},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/many", many)},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/big", std::string(262145, 'a'))},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/huge", std::string(262144, 'a'))},
        {"layers/web.toml", with("/spec/unknown", 1)},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/ensure", "present")},
        // Past the key limit, with another fault before or after the point
        // where the count runs over, or a text that reads back otherwise.
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options", json{{"a", std::string(262145, 'a')}, {"many", many}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options", json{{"many", many}, {"z", std::string(262145, 'z')}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options", json{{"many", many}, {"z", "\xff"}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options", json{{"many", many}, {"z", nullptr}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options", json{{"many", many}, {"z", deep}})},
        {"layers/web.toml", with("/spec/instances/inputs.cpu/options/f", 5.0)},
    };
    for (const auto& [path, doc] : cases) {
        // The text is written from the document, and checking that text sets the outcome the other
        // two ways have to match.
        const std::string text = cv_spec::canonical::write_document(doc, cv_core::SpecKind::Layer, {});
        const auto by_text = check_canonical(path, text);
        const auto by_document = cv_spec::file::check_written(path, text, doc);
        // The streamed part is built only when the comparison fails. It is cut to 200 characters
        // because some documents hold thousands of keys or a very long string.
        EXPECT_EQ(by_document.value, by_text.value) << doc.dump().substr(0, 200);
        EXPECT_EQ(report(by_document.diagnostics), report(by_text.diagnostics)) << doc.dump().substr(0, 200);
        // Written once where it can be, with the same outcome and, when
        // refused, the text that was checked.
        const auto [checked, written] = cv_spec::file::check_document(path, doc, cv_core::SpecKind::Layer);
        EXPECT_EQ(checked.value, by_text.value) << doc.dump().substr(0, 200);
        EXPECT_EQ(report(checked.diagnostics), report(by_text.diagnostics)) << doc.dump().substr(0, 200);
        // For an accepted document nothing is required of `written`; the text to use is then the
        // canonical one in `checked.value`.
        if (!checked.ok()) {
            EXPECT_EQ(written, text) << doc.dump().substr(0, 200);
        }
    }
}

}  // namespace
