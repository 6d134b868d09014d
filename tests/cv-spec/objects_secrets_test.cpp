/*
 * Reads secrets and journeys from JSON, then compares the JSON they write back or the first error
 * they raise. The accepted cases show which defaults are written out, such as a low minAssurance
 * or evidence set to true, and which unset fields are left out. Arrays are accepted in place of
 * record objects, with elements in field order. The failing cases fix the wording and path of each
 * error, and which one wins when an input has several.
 */
#include "cv-spec/objects_secrets.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

const auto secret = [](const json& v) { return objects::Secret::deserialize(v); };
const auto journey = [](const json& v) { return objects::Journey::deserialize(v); };

// The extra text needs its own leading comma, since it is appended to a complete list of required
// fields. It may repeat a key: the JSON parser keeps the last value, which is how a null script
// replaces "go" in a test below.
std::string journey_with(const std::string& extra) {
    return R"({"interval":"5m","timeout":"30s","selector":{},"script":"go")" + extra + "}";
}

}  // namespace

TEST(SecretRead, WritesDefaultsOut) {
    // The grant is the one required field. The missing minAssurance is written as low, while
    // constraints and source stay absent.
    expect_written(secret, R"({"grant":{}})", R"({"grant":{},"minAssurance":"low"})");
    // Empty constraints are not the same as none: they are kept and gain the default charset,
    // whereas maxLength has no default and is left out.
    expect_written(secret, R"({"grant":{},"minAssurance":{"high":null},"constraints":{}})",
                   R"({"grant":{},"minAssurance":"high","constraints":{"charset":"any"}})");
    // A maxLength of 0 is a set value and is written, so a writer must test for presence and not
    // for zero. The null key in source counts as unset.
    expect_written(secret, R"({"grant":{},"constraints":["printable",0],"source":["vault","kv/mail",null]})",
                   R"({"grant":{},"minAssurance":"low","constraints":{"charset":"printable","maxLength":0},
                       "source":{"connection":"vault","path":"kv/mail"}})");
    // As an array, a secret is minAssurance, grant, constraints, source, which differs from the
    // order of the written keys. The empty array for constraints yields the same defaults as an
    // empty object.
    expect_written(secret, R"(["low",{},[],{"connection":"c","path":"p","key":"k"}])",
                   R"({"grant":{},"minAssurance":"low","constraints":{"charset":"any"},
                       "source":{"connection":"c","path":"p","key":"k"}})");
}

TEST(SecretRead, ReportsTheFirstFault) {
    // The length in an array error is the position of the first required element that is missing,
    // not the size of the array. For an empty secret, minAssurance at position 0 falls back to its
    // default and grant at position 1 cannot, hence length 1. Faults in present keys come before
    // missing fields, so bad constraints are reported even without a grant. For maxLength, -1 and
    // 4294967296 are integers outside the 32-bit unsigned range and give "invalid value", whereas
    // 64.5 is the wrong kind of number and gives "invalid type".
    expect_failures({
        {"grant", secret, R"({"minAssurance":"low"})", "missing field `grant`"},
        {"key before grant", secret, R"({"constraints":5})",
         "constraints: invalid type: integer `5`, expected struct SecretConstraints"},
        {"empty array", secret, "[]", "invalid length 1, expected struct Secret with 4 elements"},
        {"assurance case", secret, R"({"grant":{},"minAssurance":"High"})",
         "minAssurance: unknown variant `High`, expected `low` or `high`"},
        {"assurance medium", secret, R"({"grant":{},"minAssurance":"medium"})",
         "minAssurance: unknown variant `medium`, expected `low` or `high`"},
        {"assurance content", secret, R"({"grant":{},"minAssurance":{"high":{}}})",
         "minAssurance.high: invalid type: map, expected unit"},
        {"assurance unknown key", secret, R"({"grant":{},"minAssurance":{"top":{}}})",
         "minAssurance: unknown variant `top`, expected `low` or `high`"},
        {"assurance null", secret, R"({"grant":{},"minAssurance":null})",
         "minAssurance: invalid type: null, expected string or map"},
        {"grant null", secret, R"({"grant":null})", "grant: selector must be a table"},
        {"max length negative", secret, R"({"grant":{},"constraints":{"maxLength":-1}})",
         "constraints.maxLength: invalid value: integer `-1`, expected u32"},
        {"max length large", secret, R"({"grant":{},"constraints":{"maxLength":4294967296}})",
         "constraints.maxLength: invalid value: integer `4294967296`, expected u32"},
        {"max length fraction", secret, R"({"grant":{},"constraints":{"maxLength":64.5}})",
         "constraints.maxLength: invalid type: floating point `64.5`, expected u32"},
        {"charset", secret, R"({"grant":{},"constraints":{"charset":"ascii"}})",
         "constraints.charset: unknown variant `ascii`, expected `any` or `printable`"},
        {"source both missing", secret, R"({"grant":{},"source":{}})", "source: missing field `connection`"},
        {"source path", secret, R"({"grant":{},"source":{"connection":"c"}})", "source: missing field `path`"},
        {"source short", secret, R"({"grant":{},"source":["c"]})",
         "source: invalid length 1, expected struct SecretSource with 3 elements"},
    });
}

TEST(JourneyRead, ReadsAndWritesJourneys) {
    // Evidence is on unless switched off, and it is written either way, so the written form does
    // not depend on the reader knowing the default.
    expect_written(journey, journey_with("").c_str(),
                   R"({"interval":"5m","timeout":"30s","selector":{},"script":"go","evidence":true})");
    // An empty secrets map and a null browser both read as unset and disappear from the output,
    // while the false evidence has to stay, since dropping it would turn it back to true.
    expect_written(journey, journey_with(R"(,"evidence":false,"secrets":{},"browser":null)").c_str(),
                   R"({"interval":"5m","timeout":"30s","selector":{},"script":"go","evidence":false})");
    // Objects and arrays can be mixed at any depth here: one secret is an object and the other a
    // one-element array, and both come out as objects. A browser without allowHosts writes an
    // empty list, but its missing viewport is left out.
    expect_written(journey,
                   journey_with(R"(,"browser":{"startUrl":"https://x"},"desktop":["calc"],
                                   "secrets":{"pw":{"secretRef":"mail_pw"},"user":["mail_user"]})").c_str(),
                   R"({"interval":"5m","timeout":"30s","selector":{},"script":"go","evidence":true,
                       "browser":{"startUrl":"https://x","allowHosts":[]},"desktop":{"app":"calc"},
                       "secrets":{"pw":{"secretRef":"mail_pw"},"user":{"secretRef":"mail_user"}}})");
    // Repeated hosts are kept, and the nested viewport array is read as width, then height.
    expect_written(journey, journey_with(R"(,"browser":["https://x",["x","x"],[1280,800]])").c_str(),
                   R"({"interval":"5m","timeout":"30s","selector":{},"script":"go","evidence":true,
                       "browser":{"startUrl":"https://x","allowHosts":["x","x"],
                                  "viewport":{"width":1280,"height":800}}})");
    // Seven of the eight elements are enough, because evidence comes last and has a default. The
    // nulls stand for browser and desktop and hold their places so that "s" lands on script.
    const auto read = journey(parse_json(R"(["1m","10s",{},null,null,{},"s"])"));
    EXPECT_TRUE(read.evidence);
    EXPECT_EQ(read.script, "s");
}

TEST(JourneyRead, ReportsTheFirstFault) {
    // The array lengths again name the first required gap. With three elements, positions 3 to 5
    // (browser, desktop, secrets) can be filled in, so the error is about script at 6; with two,
    // selector at 2 is missing already. Keys are visited in byte order, so the unknown notes is
    // reported before the bad timeout that precedes it in the text. Field names must match
    // exactly: StartUrl and start_url are both unknown. Secrets is a map, not a record, so an
    // array is refused there. A viewport of 800.0 is refused although it is whole, and array
    // faults name the index instead of the field.
    expect_failures({
        {"all missing", journey, "{}", "missing field `interval`"},
        {"script", journey, R"({"interval":"5m","timeout":"30s","selector":{}})", "missing field `script`"},
        {"notes before timeout", journey, R"({"interval":"5m","timeout":5,"notes":"x"})",
         "notes: unknown field `notes`, expected one of `interval`, `timeout`, `selector`, `browser`, `desktop`, "
         "`secrets`, `script`, `evidence`"},
        {"browser before missing", journey, R"({"browser":5})",
         "browser: invalid type: integer `5`, expected struct Browser"},
        {"interval type", journey, R"({"interval":60})", "interval: invalid type: integer `60`, expected a string"},
        {"script null", journey, journey_with(R"(,"script":null)").c_str(),
         "script: invalid type: null, expected a string"},
        {"array of six", journey, R"(["1m","10s",{},null,null,{}])",
         "invalid length 6, expected struct Journey with 8 elements"},
        {"array of three", journey, R"(["1m","10s",{}])", "invalid length 6, expected struct Journey with 8 elements"},
        {"array of two", journey, R"(["1m","10s"])", "invalid length 2, expected struct Journey with 8 elements"},
        {"evidence", journey, journey_with(R"(,"evidence":"yes")").c_str(),
         R"(evidence: invalid type: string "yes", expected a boolean)"},
        {"secret ref missing", journey, journey_with(R"(,"secrets":{"pw":{}})").c_str(),
         "secrets.pw: missing field `secretRef`"},
        {"secret ref text", journey, journey_with(R"(,"secrets":{"pw":"mail_pw"})").c_str(),
         R"(secrets.pw: invalid type: string "mail_pw", expected struct SecretRef)"},
        {"secrets kind", journey, journey_with(R"(,"secrets":[])").c_str(),
         "secrets: invalid type: sequence, expected a map"},
        {"start url case", journey, journey_with(R"(,"browser":{"StartUrl":"x"})").c_str(),
         "browser.StartUrl: unknown field `StartUrl`, expected one of `startUrl`, `allowHosts`, `viewport`"},
        {"start url underscore", journey, journey_with(R"(,"browser":{"start_url":"x"})").c_str(),
         "browser.start_url: unknown field `start_url`, expected one of `startUrl`, `allowHosts`, `viewport`"},
        {"allow hosts", journey, journey_with(R"(,"browser":{"startUrl":"x","allowHosts":"y"})").c_str(),
         R"(browser.allowHosts: invalid type: string "y", expected a sequence)"},
        {"viewport width", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":{"height":1}})").c_str(),
         "browser.viewport: missing field `width`"},
        {"viewport short", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":[1280]})").c_str(),
         "browser.viewport: invalid length 1, expected struct Viewport with 2 elements"},
        {"viewport long", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":[1280,720,1]})").c_str(),
         "browser.viewport: invalid length 3, expected fewer elements in array"},
        {"viewport key", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":{"depth":1}})").c_str(),
         "browser.viewport.depth: unknown field `depth`, expected `width` or `height`"},
        {"viewport float", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":[800.0,1]})").c_str(),
         "browser.viewport[0]: invalid type: floating point `800.0`, expected u32"},
        {"width null", journey, journey_with(R"(,"browser":{"startUrl":"x","viewport":[null,1]})").c_str(),
         "browser.viewport[0]: invalid type: null, expected u32"},
        {"desktop empty object", journey, journey_with(R"(,"desktop":{})").c_str(), "desktop: missing field `app`"},
        {"desktop empty array", journey, journey_with(R"(,"desktop":[])").c_str(),
         "desktop: invalid length 0, expected struct Desktop with 1 element"},
        {"selector", journey, R"({"selector":"x"})", "selector: selector must be a table"},
    });
}
