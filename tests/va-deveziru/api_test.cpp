/*
 * Feeds handmade HTTP replies to the client's api layer and checks what it makes of them. The
 * reply helper builds a Response; ApiError::from_response turns it into an error whose code,
 * title, detail, message and findings are then compared with expected values. For generated bodies
 * the expectation comes from a second, simpler reading: cv_test::whole_problem for errors,
 * nlohmann-json for parse_body, with read_alike as the strict comparison between the two. The
 * remaining tests cover the status and header accessors, the request builder, and the encoding of
 * path segments and queries.
 */
#include "va-deveziru/api.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/error_bodies.hpp"
#include "../support/random_pages.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/json_scan.hpp"

namespace api = va_deveziru::api;
namespace json_scan = va_deveziru::json_scan;
using nlohmann::json;

namespace {

api::Response reply(std::uint16_t status, std::string body) {
    api::Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// One reply and what its error must read as. The name becomes part of the gtest test name, so it
// has to be unique in the list and hold letters, digits or underscores alone.
struct ErrorCase {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::string code;
    std::string title;
    // Kept apart from an empty text: nullopt means the reply gave no usable detail, while "" is a
    // detail that was given and is empty.
    std::optional<std::string> detail;
    json body_value;
    std::string message;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ErrorCase.
// Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// The findings a failed call shows, read from its reply's text.
std::vector<cv_spec::Diagnostic> findings_of(const api::ApiError& e) {
    std::vector<cv_spec::Diagnostic> out;
    // The findings come through a callback, in the order they are reported, and are copied so that
    // they outlive the walk over the body.
    va_deveziru::cmds::each_problem_finding(e.body_text(), [&](const cv_spec::Diagnostic& d) { out.push_back(d); });
    return out;
}

class ApiErrorFromResponse : public testing::TestWithParam<ErrorCase> {};

TEST_P(ApiErrorFromResponse, ReadsTheProblem) {
    const ErrorCase& c = GetParam();
    api::ApiError e = api::ApiError::from_response(reply(c.status, c.body));
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.title(), c.title);
    EXPECT_EQ(e.detail(), c.detail);
    EXPECT_EQ(e.body(), c.body_value);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.full_text(), c.message);
    // None of the cases carries a diagnostics member, so an empty list also shows that plain text,
    // arrays and empty bodies are walked without inventing a finding.
    EXPECT_TRUE(findings_of(e).empty());
}

// The message is the status, then the detail if there is one, else the title, then the code in
// parentheses unless it is empty. A missing title becomes "HTTP" and the status. In EmptyDetail
// the detail is set but empty and still wins over the title, which leaves the two spaces in "422
// (spec.invalid)". In InvalidUtf8 the byte ff is replaced by U+FFFD, written EF BF BD, in both the
// detail and the body.
INSTANTIATE_TEST_SUITE_P(
    Replies, ApiErrorFromResponse,
    testing::Values(
        ErrorCase{"EmptyBody", 503, "", "", "HTTP 503", std::nullopt, json(""), "503 HTTP 503"},
        ErrorCase{"TitleAndCode", 409, R"({"title":"Conflict","code":"changeset.closed"})", "changeset.closed",
                  "Conflict", std::nullopt, json{{"title", "Conflict"}, {"code", "changeset.closed"}},
                  "409 Conflict (changeset.closed)"},
        ErrorCase{"DetailWinsOverTitle", 422, R"({"title":"Invalid","detail":"name is taken"})", "", "Invalid",
                  "name is taken", json{{"title", "Invalid"}, {"detail", "name is taken"}}, "422 name is taken"},
        ErrorCase{"EmptyDetail", 422, R"({"detail":"","code":"spec.invalid"})", "spec.invalid", "HTTP 422", "",
                  json{{"detail", ""}, {"code", "spec.invalid"}}, "422  (spec.invalid)"},
        ErrorCase{"PlainText", 502, "upstream down", "", "HTTP 502", "upstream down", json("upstream down"),
                  "502 upstream down"},
        ErrorCase{"JsonString", 410, R"("gone for good")", "", "HTTP 410", "gone for good", json("gone for good"),
                  "410 gone for good"},
        ErrorCase{"JsonArray", 400, "[1,2]", "", "HTTP 400", std::nullopt, json{1, 2}, "400 HTTP 400"},
        ErrorCase{"MembersOfOtherTypes", 400, R"({"code":7,"title":{"a":1},"detail":null})", "", "HTTP 400",
                  std::nullopt, json{{"code", 7}, {"title", {{"a", 1}}}, {"detail", nullptr}}, "400 HTTP 400"},
        ErrorCase{"InvalidUtf8", 500, "bad \xff byte", "", "HTTP 500", "bad \xEF\xBF\xBD byte",
                  json("bad \xEF\xBF\xBD byte"), "500 bad \xEF\xBF\xBD byte"}),
    [](const auto& info) { return info.param.name; });

TEST(ApiError, ReadsTheServersDiagnostics) {
    auto e = api::ApiError::from_response(reply(422, R"({"title":"Invalid","diagnostics":[
        {"level":"schema","severity":"warning","code":"spec.schema","message":"bad key","file":"layers/a.toml","line":3}]})"));
    const std::vector<cv_spec::Diagnostic> findings = findings_of(e);
    ASSERT_EQ(findings.size(), 1u);
    const cv_spec::Diagnostic& d = findings[0];
    // The server's word "schema" maps to L2; the level is not carried over as text.
    EXPECT_EQ(d.level, cv_spec::Level::L2);
    EXPECT_EQ(d.severity, cv_spec::Severity::Warning);
    EXPECT_EQ(d.code, "spec.schema");
    EXPECT_EQ(d.message, "bad key");
    EXPECT_EQ(d.file, "layers/a.toml");
    EXPECT_EQ(d.line, 3u);
}

TEST(ApiError, UnreadableDiagnosticsGiveNone) {
    // The list is read whole or not at all. In the third case the first finding is well formed,
    // but "Spec" with a capital is no known level, so the good one is dropped as well.
    for (const char* diagnostics : {"null", "{}", R"([{"level":"spec","severity":"error","code":"a","message":"ok"},
                                                     {"level":"Spec","severity":"error","code":"b","message":"bad"}])"}) {
        SCOPED_TRACE(diagnostics);
        auto e = api::ApiError::from_response(
            reply(422, std::string(R"({"code":"x.y","title":"T","diagnostics":)") + diagnostics + "}"));
        EXPECT_TRUE(findings_of(e).empty());
        // A list that can't be read leaves the rest of the problem intact: title and code still
        // make the message.
        EXPECT_EQ(e.message(), "422 T (x.y)");
    }
}

TEST(ApiError, IsFoundAsTheProgramsError) {
    try {
        // Thrown by value and caught through a reference to the base class, so the dynamic_cast
        // below can still reach the full ApiError with its status.
        throw api::ApiError::from_response(reply(409, R"({"title":"Conflict"})"));
    } catch (const cv_core::Error& e) {
        const auto* api_error = dynamic_cast<const api::ApiError*>(&e);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer and the test
        // has to end here if the cast failed.
        ASSERT_NE(api_error, nullptr);
        EXPECT_EQ(api_error->status(), 409);
        EXPECT_STREQ(e.what(), "409 Conflict");
    }
}

// Declared ahead of its definition because expect_read_as_whole below already calls it.
bool read_alike(const json& a, const json& b);

// What `-o json` prints of a failed call's body, written from its text.
std::string printed_problem(const api::ApiError& e) {
    std::string out;
    // The view hands its output to the callback in parts; joined in order they make the text, to
    // which the closing newline is added below.
    va_deveziru::cmds::hold_body_view(e.body_text())->write(0, [&](std::string_view part) { out += part; });
    return out + "\n";
}

// Holds the error read from the body's text against the reference that whole_problem gives for the
// same status and body. The body goes through read_alike because a plain == would let an integer
// pass for an equal float.
void expect_read_as_whole(std::uint16_t status, const std::string& body) {
    const cv_test::WholeProblem whole = cv_test::whole_problem(status, body);
    const api::ApiError e = api::ApiError::from_response(reply(status, body));
    EXPECT_EQ(e.status(), status);
    EXPECT_EQ(e.code(), whole.code);
    EXPECT_EQ(e.title(), whole.title);
    EXPECT_EQ(e.detail(), whole.detail);
    EXPECT_EQ(findings_of(e), whole.diagnostics);
    EXPECT_EQ(e.message(), whole.message);
    EXPECT_TRUE(read_alike(e.body(), whole.body));
    EXPECT_EQ(printed_problem(e), whole.printed);
}

// A failed call's body is read from its text, never built whole, and reads
// as it did built whole: the problem's members named twice, of every kind,
// with escapes, among lists and records of every shape, or a body that is
// no JSON, cut short by a NUL, nested too deep, another type of JSON.
TEST(ApiError, ReadsEveryBodyAsBuiltWhole) {
    // The seed alone decides the body, so a failure can be replayed from the number in the trace.
    // Every third seed is sent as 409 and the others as 500, which changes the start of the
    // message.
    for (unsigned seed = 0; seed < 600; ++seed) {
        const std::string body = cv_test::error_body(seed);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << cv_core::text::excerpt(body, 300));
        expect_read_as_whole(seed % 3 == 0 ? 409 : 500, body);
    }
}

// A body that is no JSON is printed as the JSON string of its text a piece
// at a time: a character, an escape or an invalid sequence where a piece
// ends reads as in the whole.
TEST(ApiError, PrintsATextThatIsNoJsonPieceByPiece) {
    static constexpr std::size_t piece = std::size_t{1} << 20;
    // Whole characters of two, three and four bytes, characters cut short, a run of stray
    // continuation bytes, a byte that UTF-8 does not use, characters that JSON must escape, and a
    // lone lead byte.
    const std::string sequences[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82", "\xf0\x9f\x98",
                                     "\x80\x80\x80\x80\x80", "\xff", "\"\\\n\x01", "\xc3"};
    for (const std::string& sequence : sequences) {
        // Moves the sequence across the edge one byte at a time. A four-byte character starting at
        // piece - 5 ends just before the edge, at piece - 1 it has one byte before it and three
        // after, and at piece + 1 it lies wholly beyond.
        for (std::size_t at = piece - 5; at <= piece + 1; ++at) {
            // The "<p>" takes three bytes, hence at - 3 letters to make the sequence begin at byte
            // "at". The euro sign right behind it shows that a sequence cut short does not swallow
            // the character that follows.
            std::string body = "<p>" + std::string(at - 3, 'x') + sequence + "\xe2\x82\xac</p>";
            SCOPED_TRACE(testing::Message() << "at " << at << ", " << testing::PrintToString(sequence));
            expect_read_as_whole(502, body);
        }
    }
}

TEST(ParseBody, BoundsTheNesting) {
    // The bound is inclusive: exactly max_body_depth open brackets still parse as an array, and
    // one more makes the body read as a string of its own text instead of failing.
    std::string deepest_allowed = std::string(api::max_body_depth, '[') + std::string(api::max_body_depth, ']');
    EXPECT_TRUE(api::parse_body(deepest_allowed).is_array());
    std::string too_deep = "[" + deepest_allowed + "]";
    EXPECT_EQ(api::parse_body(too_deep), json(too_deep));
    // Brackets inside strings are text, not nesting.
    std::string in_string = "[\"" + std::string(1000, '[') + "\\\"\"]";
    // The body holds an escaped quote before the closing one. A scan that took it for the end of
    // the string would count what follows as structure; the value must be the 1000 brackets and
    // one quote.
    EXPECT_EQ(api::parse_body(in_string), json::array({std::string(1000, '[') + "\""}));
}

// Whether two values are alike down to the type each number was read as.
bool read_alike(const json& a, const json& b) {
    // nlohmann-json's own == compares numbers by value across types, so 1 and 1.0 would be equal
    // there. Checking the type first, at every level of the recursion, tells them apart.
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!read_alike(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        // Keys in an object are unique, so equal sizes and every key of a found in b mean that
        // both have the same keys; b need not be walked in turn.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !read_alike(*it, *other)) return false;
        }
        return true;
    }
    return a == b;
}

// What the body reads as through nlohmann-json alone.
json parsed_by_nlohmann(std::string_view body) {
    try {
        // The reference follows the rule parse_body is held to: a value if the text parses,
        // otherwise the text itself as a string, with invalid UTF-8 replaced.
        return cv_core::json::parse(body);
    } catch (const cv_core::Error&) {
        return json(cv_core::text::lossy_utf8(body));
    }
}

// Every reply reads as nlohmann-json reads it: random pages of items that
// change shape and name members twice with values of every two kinds, long
// and escaped texts, numbers at the edges of their types, texts that are
// no JSON or not UTF-8, and nesting around the bound.
TEST(ParseBody, ReadsEveryReplyAsNlohmannJsonDoes) {
    // The integers sit at the edges of their types: 18446744073709551615 is the largest unsigned
    // 64-bit value and -9223372036854775808 the smallest signed one, each followed by the next
    // number that no longer fits. The repeated "a" members change between a number, a list and an
    // object, so a value left over from the first would show.
    std::vector<std::string> bodies{
        "", " ", "null", " 1 ", "-0", "-0.0", "1e400", "4.9e-324", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "\"\\ud800\"", "\"\\ud83d\\ude00\"", "\"\xff\"",
        "\xef\xbb\xbf{}", "{}x", "{\"a\":1,}", "[1,]", "<html>sign in</html>", R"({"a":1,"a":{"b":2}})",
        R"({"a":{"b":2},"a":1})", R"({"a":[1,{"a":2}],"a":[3]})", R"({"":0,"\u0000":"\u001b\u00e9\/"})"};
    for (const std::size_t depth : {127u, 128u, 129u}) {
        bodies.push_back(std::string(depth, '[') + std::string(depth, ']'));
        std::string objects;
        // Each round opens one object inside the last, so depth rounds, the 1 and depth closing
        // braces make a balanced body nested as deep as the array one.
        for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
        bodies.push_back(objects + "1" + std::string(depth, '}'));
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Seeded like the error bodies, so each page can be made again. Names such as "a" stand in
        // both lists.
        cv_test::RandomPages random(seed, {"name", "kind", "labels", "a"}, {"env", "a", "display_name"});
        bodies.push_back(random.page(20, seed % 2 == 0 ? "c1" : ""));
    }
    for (const std::string& body : bodies) {
        const json read = api::parse_body(body);
        // Both texts are cut to 400 characters in the failure output, since a generated page can
        // be long.
        EXPECT_TRUE(read_alike(read, parsed_by_nlohmann(body))) << body.substr(0, 400) << "\nread as " << read.dump().substr(0, 400);
    }
}

// Events of a scan that go nowhere.
struct NoEvents {
    // Every handler returns true, so a refusal reported by the scan can't be caused by a handler
    // asking it to stop.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double) { return true; }
    bool text(std::string_view, bool) { return true; }
    bool key_text(std::string_view, bool) { return true; }
    bool start_object() { return true; }
    bool end_object() { return true; }
    bool start_array() { return true; }
    bool end_array() { return true; }
};

// No JSON text holds a NUL byte, though nlohmann-json ends its input at one:
// a body whose JSON value a NUL follows is no JSON, whatever comes after,
// and reads as its text, as a body with any other data after its value.
TEST(ParseBody, ReadsABodyWithDataAfterItsValueAsItsText) {
    using namespace std::string_literals;
    // The s suffix makes std::string values that know their length. As plain literals they would
    // end at the first NUL: "1\0"s is two bytes, while "1\0" turned into a string would be just
    // "1".
    const std::string bodies[] = {
        "[1]\0junk"s, "[1] \0"s, "{\"a\":[1,2]}\n\0\0{"s, "\"a\"\0\"b\""s, "1\0"s, "[1,\0]"s, "{\"a\0\":1}"s,
        "\"a\0\""s, "\0[1]"s, "\0"s, "[1]\0"s + std::string(1000, 'x'), "\xef\xbb\xbf[1]\0x"s, "[1]x\0"s, "[1] x"s,
        "[18446744073709551616]\0]"s, "[1e400]\0"s,
    };
    for (const std::string& body : bodies) {
        NoEvents events;
        // The scanner is asked directly as well, so the test shows that the refusal starts there
        // and that parse_body then falls back to the text.
        EXPECT_EQ(json_scan::Scanner().scan(body, events), json_scan::Scanned::refused) << body;
        EXPECT_EQ(api::parse_body(body), json(cv_core::text::lossy_utf8(body))) << body;
    }
    // White space after the value is allowed by JSON and must not be taken for data that follows
    // it.
    EXPECT_EQ(api::parse_body("[1] \n"), json::array({1}));
}

TEST(Response, IsSuccessFor2xxOnly) {
    // 199 and 300 lie just outside the range, 200 and 299 are its two ends.
    for (std::uint16_t status : {199, 300, 304, 404, 503}) EXPECT_FALSE(reply(status, "").is_success()) << status;
    for (std::uint16_t status : {200, 204, 299}) EXPECT_TRUE(reply(status, "").is_success()) << status;
}

TEST(Response, HeaderIgnoresCaseAndTakesTheFirst) {
    api::Response r;
    r.headers = {{"content-type", "text/plain"}, {"Retry-After", "3"}, {"retry-after", "7"}};
    // Both spellings of the header match, so the order in the list decides: 3 comes before 7. A
    // name that is absent gives nullopt and not an empty text.
    EXPECT_EQ(r.header("retry-after"), "3");
    EXPECT_EQ(r.header("RETRY-AFTER"), "3");
    EXPECT_EQ(r.header("location"), std::nullopt);
}

TEST(Request, BuildsWithHeadersAndJson) {
    auto request = api::Request::new_(api::Method::Post, "/api/v1/teams")
                       .header("content-type", "text/plain")
                       .json(json{{"slug", "ops"}, {"display_name", "Ops é"}});
    EXPECT_EQ(request.method, api::Method::Post);
    EXPECT_EQ(request.path, "/api/v1/teams");
    // The members come out sorted by name, as nlohmann-json's default object keeps them, not in
    // the order given. The é stays as UTF-8 and is not escaped.
    EXPECT_EQ(request.body, R"({"display_name":"Ops é","slug":"ops"})");
    // The builder appends: json adds its content-type after the one set earlier and does not
    // replace it, so both are in the list in call order.
    EXPECT_EQ(request.headers,
              (api::HeaderList{{"content-type", "text/plain"}, {"content-type", "application/json"}}));
    EXPECT_FALSE(request.agent.has_value());
}

TEST(Request, MethodNames) {
    // HTTP method names are case-sensitive, so the exact capitals matter.
    EXPECT_EQ(api::method_name(api::Method::Get), "GET");
    EXPECT_EQ(api::method_name(api::Method::Post), "POST");
    EXPECT_EQ(api::method_name(api::Method::Put), "PUT");
    EXPECT_EQ(api::method_name(api::Method::Patch), "PATCH");
    EXPECT_EQ(api::method_name(api::Method::Delete), "DELETE");
}

TEST(EncodeSegment, KeepsOnlyUnreservedBytes) {
    // Letters, digits and "-", "_", "." and "*" stay; other bytes become % and two capital hex
    // digits. A space is %20 here, not the + of a query, the tilde is encoded too, and é gives two
    // escapes because it is two bytes in UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"web-01.example_A*", "web-01.example_A*"},
        {"a b+c/d", "a%20b%2Bc%2Fd"},
        {"~?#%&=", "%7E%3F%23%25%26%3D"},
        {"é", "%C3%A9"},
        {"\n", "%0A"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(api::encode_segment(text), encoded) << text;
}

TEST(WithQuery, FormEncodesThePairsThatAreSet) {
    // A pair without a value disappears along with its separator, and if no pair is left there is
    // no question mark either. In a query a space becomes +.
    EXPECT_EQ(api::with_query("/api/v1/hosts", {{"selector", "stage in (prod)"}, {"kind", std::nullopt}, {"sort", "name"}}),
              "/api/v1/hosts?selector=stage+in+%28prod%29&sort=name");
    EXPECT_EQ(api::with_query("/api/v1/hosts", {{"kind", std::nullopt}}), "/api/v1/hosts");
    EXPECT_EQ(api::with_query("/api/v1/hosts", {}), "/api/v1/hosts");
    // An empty text counts as set and is sent as "q=". Names are encoded like values, and a real
    // plus sign becomes %2B so that it can't be read as a space.
    EXPECT_EQ(api::with_query("/api/v1/audit", {{"q", ""}, {"a b", "x+y/é"}}), "/api/v1/audit?q=&a+b=x%2By%2F%C3%A9");
    // A query already in the path is not looked at.
    EXPECT_EQ(api::with_query("/x?a=1", {{"b", "2"}}), "/x?a=1?b=2");
}

TEST(AgentPath, EncodesTheServersId) {
    EXPECT_EQ(api::agent_path(json{{"id", "ag-7"}}), "/api/v1/agents/ag-7");
    // The id is encoded as one segment, so its slashes can't lead out of /api/v1/agents/; the dots
    // stay as they are.
    EXPECT_EQ(api::agent_path(json{{"id", "../../tokens"}}), "/api/v1/agents/..%2F..%2Ftokens");
    // An id that is not a string, a missing id and a value that is no object all give an empty
    // segment instead of an exception.
    EXPECT_EQ(api::agent_path(json{{"id", 7}}), "/api/v1/agents/");
    EXPECT_EQ(api::agent_path(json{{"name", "a"}}), "/api/v1/agents/");
    EXPECT_EQ(api::agent_path(json("ag-7")), "/api/v1/agents/");
}

}  // namespace
