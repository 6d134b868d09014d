/*
 * Exercises the diagnostic record from construction to output: the words for its enumerations, the
 * chained builder steps, the debug text, reading from JSON and sorting. The JSON tests start from
 * one small valid object and change a field at a time, then compare either the whole record or the
 * complete error message. Those messages are part of what is pinned, so rewording one in the
 * reader breaks a case here.
 */
#include "cv-spec/diagnostic.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"

using cv_spec::Diagnostic;
using cv_spec::Level;
using cv_spec::Severity;
using nlohmann::json;

namespace {

// Turns the outcome into text so that faults fit in a table. A value that is wrongly accepted
// gives "(read)", which matches no expected message, and an exception of another type escapes and
// fails the test.
std::string read_failure(const json& value) {
    try {
        Diagnostic::from_json(value);
    } catch (const cv_core::Error& e) {
        return e.full_text();
    }
    return "(read)";
}

json minimal() {
    return json{{"level", "spec"}, {"severity", "warning"}, {"code", "spec.schema"}, {"message", "bad"}};
}

}  // namespace

TEST(Diagnostic, EnumerationTexts) {
    EXPECT_EQ(cv_spec::to_string(Level::L0), "syntax");
    EXPECT_EQ(cv_spec::to_string(Level::L1), "spec");
    EXPECT_EQ(cv_spec::to_string(Level::L2), "schema");
    EXPECT_EQ(cv_spec::to_string(Level::L3), "sandbox");
    EXPECT_EQ(cv_spec::to_string(Severity::Error), "error");
    EXPECT_EQ(cv_spec::to_string(Severity::Warning), "warning");
    EXPECT_EQ(cv_spec::to_string(Severity::Info), "info");
}

// A repeated step overwrites the earlier value, so the second path and the later file win.
// with_file starts at L0 and new_ takes the level from the caller; both begin with severity Error.
TEST(Diagnostic, ConstructorsAndBuilderSteps) {
    Diagnostic d = Diagnostic::with_file("spec.invalid_name", "invalid name", "layers/a.toml")
                       .at_path("metadata.name")
                       .at_path("metadata.owner")
                       .in_file("layers/b.toml");
    EXPECT_EQ(d.level, Level::L0);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.code, "spec.invalid_name");
    EXPECT_EQ(d.message, "invalid name");
    EXPECT_EQ(d.file, "layers/b.toml");
    EXPECT_EQ(d.path, "metadata.owner");
    // Checks presence, not value: a line number of 0 would count as set.
    EXPECT_FALSE(d.line || d.host || d.agent_kind || d.agent_version || d.artifact_hash);

    Diagnostic n = Diagnostic::new_(Level::L2, "x.y", "m");
    EXPECT_EQ(n.level, Level::L2);
    EXPECT_EQ(n.severity, Severity::Error);
    EXPECT_FALSE(n.file || n.path);
}

// Debug text shows the enumerator name, L0, and not the word syntax used in JSON. Strings are
// quoted with their inner quotes escaped, and absent optionals print as None instead of being left
// out.
TEST(Diagnostic, DebugText) {
    Diagnostic d = Diagnostic::with_file("spec.syntax", "say \"hi\"", "a.toml");
    d.line = 3;
    EXPECT_EQ(cv_spec::debug_text(d),
              "Diagnostic { level: L0, severity: Error, code: \"spec.syntax\", message: \"say \\\"hi\\\"\", "
              "file: Some(\"a.toml\"), path: None, line: Some(3), host: None, agent_kind: None, "
              "agent_version: None, artifact_hash: None }");
}

TEST(DiagnosticFromJson, MinimalObjectLeavesOptionalsAbsent) {
    Diagnostic d = Diagnostic::from_json(minimal());
    Diagnostic want = Diagnostic::new_(Level::L1, "spec.schema", "bad");
    want.severity = Severity::Warning;
    EXPECT_EQ(d, want);

    json more = minimal();
    // An explicit null reads the same as an absent key, and a key the record does not know is
    // ignored, so the result still equals the minimal one.
    more["file"] = nullptr;
    more["extra"] = 7;
    EXPECT_EQ(Diagnostic::from_json(more), want);
}

TEST(DiagnosticFromJson, EveryField) {
    json v = json::parse(R"({"level":"sandbox","severity":"info","code":"c","message":"m","file":"f",
        "path":"p","line":4294967295,"host":"h","agent_kind":"Telegraf","agent_version":"1.2",
        "artifact_hash":"ab"})");
    Diagnostic d = Diagnostic::from_json(v);
    EXPECT_EQ(d.level, Level::L3);
    EXPECT_EQ(d.severity, Severity::Info);
    EXPECT_EQ(d.line, 4294967295u);
    EXPECT_EQ(d.agent_kind, "Telegraf");
    EXPECT_EQ(d.artifact_hash, "ab");
}

// Elements are matched by position, in the order of the debug text: the null in fifth place leaves
// file absent and 7 lands in line. Seven of the eleven are enough, as the optional ones at the end
// may be missing.
TEST(DiagnosticFromJson, ArrayForm) {
    Diagnostic d = Diagnostic::from_json(json::parse(R"(["schema","error","c","m",null,"p",7])"));
    EXPECT_EQ(d.level, Level::L2);
    EXPECT_FALSE(d.file);
    EXPECT_EQ(d.path, "p");
    EXPECT_EQ(d.line, 7u);
    EXPECT_FALSE(d.host);
}

TEST(DiagnosticFromJson, Faults) {
    struct Case {
        json value;
        std::string message;
    };
    auto with = [](const char* key, json v) {
        json d = minimal();
        d[key] = std::move(v);
        return d;
    };
    json no_message = minimal();
    no_message.erase("message");
    // The line cases sit around the u32 range: 4294967295 is read in EveryField, while 4294967296
    // and -1 are refused. An enumeration may be a one-key object, but its value must be null, so a
    // 1 there is a fault, as are no keys or two. The three-element array stops short of message,
    // which is required; twelve elements are one too many.
    const Case cases[] = {
        {with("level", "Syntax"),
         "unknown variant `Syntax`, expected one of `syntax`, `spec`, `schema`, `sandbox`"},
        {with("severity", json{{"warning", 1}}), "invalid type: integer `1`, expected unit"},
        {with("severity", json::object()), "invalid value: map, expected map with a single key"},
        {with("severity", json{{"error", nullptr}, {"info", nullptr}}),
         "invalid value: map, expected map with a single key"},
        {with("severity", true), "invalid type: boolean `true`, expected string or map"},
        {with("line", 4294967296ull), "invalid value: integer `4294967296`, expected u32"},
        {with("line", -1), "invalid value: integer `-1`, expected u32"},
        {with("line", 1.5), "invalid type: floating point `1.5`, expected u32"},
        {with("code", 7), "invalid type: integer `7`, expected a string"},
        {with("host", json::array()), "invalid type: sequence, expected a string"},
        {no_message, "missing field `message`"},
        {json::parse(R"(["spec","error","c"])"),
         "invalid length 3, expected struct Diagnostic with 11 elements"},
        {json::parse(R"(["spec","error","c","m",null,null,null,null,null,null,null,null])"),
         "invalid length 12, expected fewer elements in array"},
        {json("text"), "invalid type: string \"text\", expected struct Diagnostic"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure(c.value), c.message) << c.value.dump();
}

TEST(DiagnosticFromJson, SeverityAsOneKeyObject) {
    EXPECT_EQ(Diagnostic::from_json(json{{"level", {{"syntax", nullptr}}},
                                         {"severity", {{"warning", nullptr}}},
                                         {"code", "c"},
                                         {"message", "m"}})
                  .severity,
              Severity::Warning);
}

// One bad element makes the whole list throw, so a caller gets no partial result. A lone object is
// not taken as a list of one, while an empty array is a valid empty list.
TEST(DiagnosticFromJson, ListIsAllOrNothing) {
    json good = minimal();
    json list = json::array({good, good});
    EXPECT_EQ(Diagnostic::list_from_json(list).size(), 2u);
    list.push_back(json{{"code", 1}});
    EXPECT_THROW(Diagnostic::list_from_json(list), cv_core::Error);
    EXPECT_THROW(Diagnostic::list_from_json(good), cv_core::Error);
    EXPECT_TRUE(Diagnostic::list_from_json(json::array()).empty());
}

TEST(Diagnostic, SortByMessageIsStableByteOrder) {
    std::vector<Diagnostic> findings;
    for (const char* m : {"b", "Z", "a", "ab", "\"q\" bad", "\xc3\xa9", "a"}) {
        findings.push_back(Diagnostic::with_file(std::string("c.") + m, m, "f.toml"));
    }
    // Positions 2 and 6 both hold the message "a"; the codes mark which came first, so that the
    // sort can be seen to keep their order.
    findings[6].code = "second";
    findings[2].code = "first";
    cv_spec::sort_by_message(findings);
    std::vector<std::string> order;
    for (const auto& d : findings) order.push_back(d.message);
    // Order is by unsigned byte: the quote is 0x22, Z is 0x5A, a is 0x61 and é starts with 0xC3.
    // Signed chars would put é first.
    EXPECT_EQ(order, (std::vector<std::string>{"\"q\" bad", "Z", "a", "a", "ab", "b", "\xc3\xa9"}));
    EXPECT_EQ(findings[2].code, "first");
    EXPECT_EQ(findings[3].code, "second");
}
