/*
 * Pins down how replies of the Telegraf and VRL bench modules are read: exact fault texts with
 * line and column, defaults for absent members, records written as arrays, and nesting limits. The
 * read functions turn text into a reply, while decode also turns a reported error into an
 * exception and, for Telegraf, checks the abi. Malformed input is compared through
 * cv_test::error_of, and accepted input through the members or the serialized text. The last test
 * feeds serialized replies back into read to hold both directions together.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/errors.hpp"
#include "cv-wasm/host_types.hpp"
#include "cv-wasm/telegraf_bench.hpp"
#include "cv-wasm/vrl_bench.hpp"

namespace {

using cv_wasm::RawResponse;
using cv_wasm::VrlResponse;
using cv_wasm::WasmError;

// Wraps inner in the given number of list brackets, so nested(2) is "[[1]]". The count must not be
// negative, since it is converted to an unsigned size.
std::string nested(int levels, std::string_view inner = "1") {
    return std::string(std::size_t(levels), '[') + std::string(inner) + std::string(std::size_t(levels), ']');
}

// Pairs a raw reply with the complete expected error text, shared by the Telegraf and VRL tables.
// The position is part of the text, so changing even a space in a reply can change its message.
struct Case {
    std::string reply;
    std::string message;
};

// Columns count bytes from 1 on the current line, and 0 means nothing was read. A wrong value is
// reported at its last byte: in {"abi":-1} the digit is column 9. A missing member is noticed at
// the closing brace, column 14 of {"results":[]}, and a duplicate at the colon after the second
// key.
TEST(TelegrafReply, MalformedRepliesNameTheFaultAndWhereItIs) {
    // For records written as arrays, "invalid length" counts the positions filled before the first
    // one that is required and absent. The metric ["m"] has one element, but tags and fields take
    // defaults, so the fault is length 3, at time. Values under the unknown key "x" still have to
    // be valid JSON. The last reply opens 122 lists below six enclosing levels, and the bracket at
    // column 204 is level 128, one too many.
    const Case cases[] = {
        {"", "invalid module response: EOF while parsing a value at line 1 column 0"},
        {"  \n ", "invalid module response: EOF while parsing a value at line 2 column 1"},
        {"x", "invalid module response: expected value at line 1 column 1"},
        {R"({"results":[]})", "invalid module response: missing field `abi` at line 1 column 14"},
        {R"({"abi":1,"abi":1,"results":[]})", "invalid module response: duplicate field `abi` at line 1 column 15"},
        {R"({"abi":1,"results":[]} x)", "invalid module response: trailing characters at line 1 column 24"},
        {R"({"abi":-1})", "invalid module response: invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {R"({"abi":4294967296})",
         "invalid module response: invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"abi":1.0})", "invalid module response: invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
        {R"({"abi":"1"})", "invalid module response: invalid type: string \"1\", expected u32 at line 1 column 10"},
        {R"({"abi":1,"telegraf_version":null})",
         "invalid module response: invalid type: null, expected a string at line 1 column 32"},
        {R"({"abi":1,"parsers":["json",2]})",
         "invalid module response: invalid type: integer `2`, expected a string at line 1 column 28"},
        {R"({"abi":1,"results":[{"sample":"a","metrics":null}]})",
         "invalid module response: invalid type: null, expected a sequence at line 1 column 48"},
        {R"({"abi":1,"results":[{"metrics":[]}]})", "invalid module response: missing field `sample` at line 1 column 34"},
        {R"({"abi":1,"results":[{"sample":"a","metrics":[{"tags":{}}]}]})",
         "invalid module response: missing field `name` at line 1 column 56"},
        {R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m"}]}]})",
         "invalid module response: missing field `time` at line 1 column 57"},
        {R"({"abi":1,"results":[{"sample":"a","metrics":[["m"]]}]})",
         "invalid module response: invalid length 3, expected struct Metric with 4 elements at line 1 column 50"},
        {R"({"abi":1,"results":[[]]})",
         "invalid module response: invalid length 0, expected struct SampleResult with 5 elements at line 1 column 22"},
        {R"([])", "invalid module response: invalid length 0, expected struct RawResponse with 5 elements at line 1 column 2"},
        {R"([1,"t",[],null,null,6])", "invalid module response: trailing characters at line 1 column 20"},
        {R"({"abi":1,"results":[{"sample":"a",}]})", "invalid module response: trailing comma at line 1 column 35"},
        {R"({"abi":1 "results":[]})", "invalid module response: expected `,` or `}` at line 1 column 10"},
        {R"({"abi":1,3:1})", "invalid module response: key must be a string at line 1 column 10"},
        {R"({"abi":1,"x" 1})", "invalid module response: expected `:` at line 1 column 14"},
        {"{\"abi\":1,\"telegraf_version\":\"a\x01\"}",
         "invalid module response: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 31"},
        {"{\"abi\":1,\"telegraf_version\":\"a\xff\"}", "invalid module response: invalid unicode code point at line 1 column 31"},
        {R"({"abi":1,"telegraf_version":"\ud800"})",
         "invalid module response: unexpected end of hex escape at line 1 column 35"},
        {R"({"abi":1,"telegraf_version":"\q"})", "invalid module response: invalid escape at line 1 column 31"},
        {R"({"abi":1,"x":01})", "invalid module response: invalid number at line 1 column 15"},
        {R"({"abi":1,"x":1e999})", "invalid module response: number out of range at line 1 column 18"},
        {R"({"abi":1,"x":tru})", "invalid module response: expected ident at line 1 column 17"},
        {R"({"abi":1,"results":[)", "invalid module response: EOF while parsing a list at line 1 column 20"},
        {R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m","time":"t","fields":{"f":)" + nested(122) + "}}]}]}",
         "invalid module response: recursion limit exceeded at line 1 column 204"},
    };
    // Uses read and not decode, so that the abi and error checks cannot hide a reading fault. The
    // reply is streamed into the failure message because the cases share one assertion.
    for (const Case& c : cases) EXPECT_EQ(cv_test::error_of([&] { RawResponse::read(c.reply); }), c.message) << c.reply;
}

TEST(TelegrafReply, DepthCountsReadValuesOnly) {
    // The fields object is level 6: 121 more levels of a field value reach 127.
    const std::string prefix = R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m","time":"t","fields":{"f":)";
    const RawResponse deepest = RawResponse::read(prefix + nested(121) + "}}]}]}");
    EXPECT_TRUE((*deepest.results)[0].metrics[0].fields.at("f").is_array());
    // A skipped value may nest as deep as it likes, and is still checked.
    EXPECT_EQ(RawResponse::read(R"({"abi":1,"results":[],"x":)" + nested(5000) + "}").abi, 1u);
    // Column 31 is the bracket right after the comma, which shows that skipping a value still
    // applies the grammar inside it.
    EXPECT_EQ(cv_test::error_of([] { RawResponse::read(R"({"abi":1,"results":[],"x":[[1,]]})"); }),
              "invalid module response: trailing comma at line 1 column 31");
}

TEST(TelegrafReply, DefaultsUnknownKeysAndLastTagWin) {
    // Repeated keys inside tags and fields are allowed and the last one wins, unlike repeated
    // members of a record, which are refused. The third result is an array, read by position as
    // sample, metrics, line_protocol, warnings and error. A null for parsers counts as absent,
    // whereas a null telegraf_version would be an error.
    const RawResponse raw = RawResponse::read(R"({"zz":{"a":[1,{"b":null}]},"abi":1,"results":[
        {"sample":"a.json"},
        {"sample":"b","metrics":[{"name":"cpu","time":"t","tags":{"h":"x","h":"y"},
          "fields":{"v":1,"v":1.5,"o":{"k":[true]}},"extra":1}],"line_protocol":"cpu v=1.5\n","warnings":["w"],"error":null},
        ["c",[],"",[],"bad"]],"parsers":null})");
    // These assertions are fatal because the lines below dereference the optional and index three
    // results.
    ASSERT_TRUE(raw.results);
    ASSERT_EQ(raw.results->size(), 3u);
    EXPECT_EQ(raw.telegraf_version, "");
    EXPECT_FALSE(raw.parsers);
    const auto& a = (*raw.results)[0];
    EXPECT_TRUE(a.metrics.empty());
    // Members left out of the reply are still written, with empty defaults or null, and the keys
    // come out in alphabetical order.
    EXPECT_EQ(a.serialize().dump(),
              R"({"error":null,"line_protocol":"","metrics":[],"sample":"a.json","warnings":[]})");
    const auto& b = (*raw.results)[1];
    EXPECT_EQ(b.metrics[0].tags.at("h"), "y");
    EXPECT_EQ(b.metrics[0].fields.at("v").dump(), "1.5");
    // The unknown member "extra" is dropped on reading, so it must not reappear here.
    EXPECT_EQ(b.metrics[0].serialize().dump(),
              R"({"fields":{"o":{"k":[true]},"v":1.5},"name":"cpu","tags":{"h":"y"},"time":"t"})");
    EXPECT_EQ((*raw.results)[2].error, "bad");
}

TEST(TelegrafReply, ErrorWinsOverAbiWhichWinsOverMissingResults) {
    // Both faults are present, and the module's own message is thrown without the "invalid module
    // response" prefix. The abi is examined only once no error is reported.
    EXPECT_EQ(cv_test::error_of([] { RawResponse::decode(R"({"abi":2,"error":"parser exploded","results":[]})"); }),
              "parser exploded");
    EXPECT_EQ(cv_test::error_of([] { RawResponse::decode(R"({"abi":2,"results":[]})"); }),
              "invalid module response: module answered with abi 2");
    // Absent results are not a fault for decode; the optional stays empty and the caller has to
    // test it before use.
    EXPECT_EQ(RawResponse::decode(R"({"abi":1})").results, std::nullopt);
}

TEST(VrlReply, RefusalsAndReadingFaults) {
    // The error member is looked at first, as if the reply were a record with that single member.
    // Hence ["refused"] is a refusal, ["a","b"] has trailing characters at its comma, and the 1 in
    // [1,"v","r",true] is faulted for not being a string. An empty error string still refuses.
    // With no error, as in [], the full seven-member record is read and reports its own faults.
    const Case cases[] = {
        {R"({"error":"bad program","abi":1})", "bad program"},
        {R"({"error":""})", ""},
        {R"(["refused"])", "refused"},
        {R"([])", "invalid module response: invalid length 0, expected struct VrlResponse with 7 elements at line 1 column 2"},
        {R"(["a","b"])", "invalid module response: trailing characters at line 1 column 5"},
        {R"([1,"v","r",true])", "invalid module response: invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"({"error":3})", "invalid module response: invalid type: integer `3`, expected a string at line 1 column 10"},
        {R"({"error":null,"error":null})", "invalid module response: duplicate field `error` at line 1 column 22"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r"})",
         "invalid module response: missing field `compiled` at line 1 column 48"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r","compiled":true,"results":[{"event":1,"dropped":false,"output":null,"output":2}]})",
         "invalid module response: duplicate field `output` at line 1 column 125"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r","compiled":true,"results":[[1,null,false]]})",
         "invalid module response: invalid length 3, expected struct VrlResult with 4 elements at line 1 column 89"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r","compiled":false,"diagnostics":[["error",1]]})",
         "invalid module response: invalid length 2, expected struct VrlDiagnostic with 5 elements at line 1 column 91"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r","compiled":false,"diagnostics":[{"severity":"error","code":-5,"message":"m"}]})",
         "invalid module response: invalid value: integer `-5`, expected u64 at line 1 column 109"},
        {R"({"abi":1,"vector_version":"v","vrl_version":"r","compiled":true} ;)",
         "invalid module response: trailing characters at line 1 column 66"},
    };
    for (const Case& c : cases) EXPECT_EQ(cv_test::error_of([&] { VrlResponse::decode(c.reply); }), c.message) << c.reply;
}

TEST(VrlReply, AcceptsAnyAbiDefaultsAndArrayRecords) {
    // An abi of 2 passes here, while RawResponse::decode refuses it. The second result is
    // positional, in the order event, output, dropped, error, and the label reads message,
    // primary, start, end. The diagnostic ["warning",3,"m"] may stop early because labels and
    // notes have defaults. The whitespace after the closing brace must be accepted as well.
    const VrlResponse r = VrlResponse::decode(R"({"error":null,"abi":2,"vector_version":"0.39","vrl_version":"0.20",
        "compiled":true,"results":[{"event":null,"dropped":true},[{"b":1,"a":2},null,false,null]],
        "diagnostics":[["warning",3,"m"],{"severity":"error","code":1,"message":"x","labels":[["here",true,0,4]],"notes":["n"]}]}
        )" "\r\n\t ");
    EXPECT_EQ(r.abi, 2u);
    EXPECT_EQ(r.diagnostics_text, "");
    ASSERT_EQ(r.results.size(), 2u);
    // A null event is a value in its own right, whereas the output that was left out is an empty
    // optional. Both are written as null below.
    EXPECT_TRUE(r.results[0].event.is_null());
    EXPECT_FALSE(r.results[0].output);
    EXPECT_EQ(r.serialize().dump(),
              R"({"abi":2,"compiled":true,"diagnostics":[{"code":3,"labels":[],"message":"m","notes":[],"severity":"warning"},)"
              R"({"code":1,"labels":[{"end":4,"message":"here","primary":true,"start":0}],"message":"x","notes":["n"],"severity":"error"}],)"
              R"("diagnostics_text":"","results":[{"dropped":true,"error":null,"event":null,"output":null},)"
              R"({"dropped":false,"error":null,"event":{"a":2,"b":1},"output":null}],"vector_version":"0.39","vrl_version":"0.20"})");
}

// What the bench commands print for a reply reads back as the same reply,
// every member set, so the reader and the writer agree on every key.
TEST(BenchReplies, WrittenRepliesReadBackUnchanged) {
    // The code is 2^64 - 1, the largest unsigned 64-bit value, which would change if it passed
    // through a signed integer or a double on the way.
    const VrlResponse vrl = VrlResponse::read(R"({"abi":1,"vector_version":"0.39","vrl_version":"0.20","compiled":true,
        "diagnostics":[{"severity":"warning","code":18446744073709551615,"message":"m","labels":[["here",true,0,4]],
          "notes":["n"]}],"diagnostics_text":"warning[3]: m\n",
        "results":[{"event":{"a":[1,2.5]},"output":{"b":null},"dropped":false,"error":"e"}]})");
    const std::string vrl_text = vrl.serialize().dump();
    // Compares two written texts and not the literal above, whose spacing, key order and
    // positional label the writer does not reproduce. Equal text means that no written member was
    // lost or altered in reading.
    EXPECT_EQ(VrlResponse::read(vrl_text).serialize().dump(), vrl_text);

    // Read directly because decode is the step that judges a reply; here the sample carries an
    // error of its own, which has to survive as data.
    const RawResponse raw = RawResponse::read(R"({"abi":1,"telegraf_version":"1.30.0","results":[{"sample":"a",
        "metrics":[{"name":"cpu","tags":{"h":"x"},"fields":{"v":1.5,"n":-3},"time":"t"}],"line_protocol":"cpu v=1.5\n",
        "warnings":["w"],"error":"bad"}]})");
    // Builds the response from the abi, the version and the results, so the results must be
    // present: the optional is dereferenced without a test. RawResponse has to recognise the keys
    // that ParseResponse writes, although they are different types.
    const auto parse_text = [](const RawResponse& r) {
        return cv_wasm::ParseResponse{r.abi, r.telegraf_version, *r.results}.serialize().dump();
    };
    const std::string parsed_text = parse_text(raw);
    EXPECT_EQ(parse_text(RawResponse::read(parsed_text)), parsed_text);
    // The comparison above would also hold if the writer left the sample's error out both times,
    // so its presence is checked separately.
    EXPECT_NE(parsed_text.find(R"("error":"bad")"), std::string::npos) << parsed_text;
}

}  // namespace
