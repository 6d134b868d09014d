// Every record of the spec object model with every field set: what is read
// writes back key for key and value for value, and what is written reads
// back as the same record. Each fixture is checked against the record's own
// field list (the one its unknown-field message names), so a field added to
// a record later that a fixture lacks fails here instead of going untested.

#include "cv-spec/objects.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace objects = cv_spec::objects;
using nlohmann::json;

namespace {

// Sets both parts of a selector, so that losing either one on the way through a record shows up as
// a difference in the written JSON.
const char* const full_selector = R"({"matchLabels":{"role":"web"},
    "matchExpressions":[{"key":"env","operator":"In","values":["prod","stage"]}]})";

// One row of the table that both tests walk. The two functions hide the record's C++ type behind
// JSON, which lets records of unrelated types share one vector.
struct RoundTrip {
    const char* what;
    // Reads a value and writes the record back.
    std::function<json(const json&)> read_write;
    // Whether reading the written value gives back the record read first.
    std::function<bool(const json&)> reads_back;
    // JSON text of a valid value. It has to be in the form the writer produces: objects rather
    // than arrays, and no value that writing drops or changes.
    std::string fixture;
    // JSON pointers to the fixture's records (the others are maps, lists
    // and free values).
    std::vector<std::string> records;
};

// Builds a row from a reader and a writer. Maps of records, such as uses, params and alerts, pass
// a free function as the writer here.
template <class Read, class Write>
RoundTrip round_trip(const char* what, Read read, Write write, std::string fixture,
                     std::vector<std::string> records) {
    // The reader and writer are captured by copy because the row outlives this call. The explicit
    // json conversion fixes the return type that the std::function expects.
    auto read_write = [read, write](const json& v) { return json(write(read(v))); };
    // The comparison is between records, not JSON, so the record type needs an equality operator.
    // A field that is read but never written makes the two sides differ, provided that operator
    // compares it.
    return {what,
            read_write,
            [read, read_write](const json& v) { return read(read_write(v)) == read(v); },
            std::move(fixture),
            std::move(records)};
}

// The writer of a record that has its own.
template <class Read>
RoundTrip round_trip(const char* what, Read read, std::string fixture, std::vector<std::string> records) {
    // The lambda is generic because the record type is known only from what the reader returns.
    return round_trip(what, read, [](const auto& record) { return record.serialize(); }, std::move(fixture),
                      std::move(records));
}

// SEL stands unquoted in the fixtures, so their text is not valid JSON until this has run.
std::string with_selector(std::string text) {
    // Each search starts again from the beginning, which ends only because the inserted selector
    // does not itself contain SEL. The search is case-sensitive, so the selector keys are left
    // alone.
    for (std::size_t at; (at = text.find("SEL")) != std::string::npos;) text.replace(at, 3, full_selector);
    return text;
}

const std::vector<RoundTrip>& round_trips() {
    // The values are picked to survive writing. Flags are set to the value that is written out, as
    // with requireExternalRef true, since false would be dropped. Ratios are fractions, since an
    // integer 1 would come back as 1.0 and change the text. Lists with repeats, an empty label
    // key, zeros and 4294967295, the largest 32-bit unsigned number, cover the edges. A pointer of
    // "" means the whole fixture is a record; for uses, params and alerts the root is a map, so
    // their pointers start at an entry such as /cpu.
    static const std::vector<RoundTrip> cases = {
        round_trip("rollout policy", objects::RolloutPolicy::deserialize, with_selector(R"({
            "appliesTo":{"agentKinds":["vector","telegraf","vector"]},
            "stages":[{"name":"canary","selector":SEL,"bakeTime":"1h","approval":true,
                       "windows":[{"days":["mon","tue"],"from":"08:00","to":"17:00","timeZone":"Europe/Oslo"}]}],
            "guardrails":{"minInSyncRatio":0.9,"maxHealthRegression":0.05,"maxNotReporting":0.25}})"),
                   {"", "/appliesTo", "/stages/0", "/stages/0/windows/0", "/guardrails"}),
        round_trip("approval policy", objects::ApprovalPolicy::deserialize,
                   with_selector(R"({"anyHost":SEL,"requireExternalRef":true,"externalRefPattern":"^CHG[0-9]+$"})"),
                   {""}),
        round_trip("placement", objects::Placement::deserialize, with_selector(R"({
            "among":SEL,"count":3,"spread":"zone","label":{"ingest":"yes","":""},"grace":"10m"})"),
                   {""}),
        round_trip("targets", objects::Targets::deserialize, with_selector(R"({
            "usableBy":{"teams":["web","db"]},"key":"name","attrs":{"site":"extattrs.Site"},"max":7,
            "limits":{"removedPercent":20,"removedMin":4294967295},
            "source":{"connection":"ib","object":"record:host","networkView":"default","networks":["10.0.0.0/8"],
                      "networkAttrs":{"Site":"oslo"},"name":"*.example.com","dnsView":"internal",
                      "hosts":{"selector":SEL}}})"),
                   {"", "/usableBy", "/limits", "/source", "/source/hosts"}),
        round_trip("secret", objects::Secret::deserialize, with_selector(R"({
            "minAssurance":"high","grant":SEL,"constraints":{"charset":"printable","maxLength":64},
            "source":{"connection":"vault","path":"kv/db","key":"password"}})"),
                   {"", "/constraints", "/source"}),
        round_trip("journey", objects::Journey::deserialize, with_selector(R"({
            "interval":"5m","timeout":"30s","selector":SEL,
            "browser":{"startUrl":"https://shop.example","allowHosts":["shop.example"],
                       "viewport":{"width":1280,"height":720}},
            "desktop":{"app":"calc"},"secrets":{"login":{"secretRef":"shop-login"}},
            "script":"journey.js","evidence":false})"),
                   {"", "/browser", "/browser/viewport", "/desktop", "/secrets/login"}),
        round_trip("telegraf settings", objects::from_value_telegraf_settings, R"({
            "renderLevel":2,"watchInterval":"30s","projectedLabels":["site","site"],
            "heartbeat":{"interval":"1m","logLevel":"warn","logLimit":100},
            "status":{"fail":"error","warn":"warning"}})",
                   {"", "/heartbeat", "/status"}),
        round_trip("elastic settings", objects::from_value_elastic_settings, R"({
            "renderLevel":1,"pollTimeout":"5m","projectedLabels":["zone"],
            "upgradeSourceUri":"https://artifacts.example/downloads/"})",
                   {""}),
        round_trip("vector settings", objects::from_value_vector_settings, with_selector(R"({
            "renderLevel":3,"pollInterval":"15s","projectedLabels":["a","b"],
            "heartbeat":{"interval":"2m","logLevel":"info","logLimit":0},
            "telemetry":{"enabled":true,"interval":"1m","selector":SEL}})"),
                   {"", "/heartbeat", "/telemetry"}),
        round_trip("logstash settings", objects::from_value_logstash_settings, R"({
            "renderLevel":0,"pollInterval":"20s","projectedLabels":["x"],
            "heartbeat":{"interval":"45s","caFile":"/etc/ssl/ca.pem"}})",
                   {"", "/heartbeat"}),
        round_trip("journey settings", objects::from_value_journey_settings, R"({
            "renderLevel":4,"metricLabels":["shop"],"failedRunsKept":10,"passedRunsKept":0})",
                   {""}),
        round_trip("retention settings", objects::from_value_retention_settings, R"({
            "statusEvents":"30d","agentLogs":"7d","secretDeliveries":"90d","artifactsUnreferenced":"14d",
            "silentAgents":"60d","diagnostics":"3d"})",
                   {""}),
        round_trip("assistant settings", objects::from_value_assistant_settings, R"({
            "defaultModel":"small","promptAddendum":"Answer in Norwegian.\n"})",
                   {""}),
        round_trip("alerting settings", objects::from_value_alerting_settings, R"({
            "labels":["team"],"requiredTags":["env"],"requiredAnyTags":["svc","app"],"forbiddenTags":["tmp"],
            "forbiddenAlertLabels":["severity"]})",
                   {""}),
        round_trip("metadata", objects::Metadata::deserialize, R"({
            "name":"web","owner":"team-a","description":"the web tier","labels":{"tier":"web"}})",
                   {""}),
        round_trip("uses", objects::from_value_uses, objects::use_map_to_json, R"({"cpu":{
            "template":"cpu","with":{"n":3,"f":2.0,"neg":-1,"s":"x","t":{"a":[1,{"b":false}]},"l":[]},
            "tags":{"team":"a"},"alertLabels":{"severity":"page"},"notes":"per host"}})",
                   {"/cpu"}),
        round_trip("use defaults", objects::from_value_use_defaults,
                   R"({"tags":{"env":"prod"},"alertLabels":{"team":"web"}})", {""}),
        round_trip("for each", objects::ForEach::deserialize, R"({"param":"ports","tag":"port"})", {""}),
        round_trip("params", objects::from_value_params, objects::param_map_to_json, R"({"ports":{
            "type":"list","required":true,"default":[80,443.5,"x",{"y":null}],"values":["80","443"],
            "alert":true,"description":"ports to probe"}})",
                   {"/ports"}),
        round_trip("alerts", objects::from_value_alerts, objects::alert_map_to_json, R"({"Down":{
            "expr":"up == 0","absent":"up","window":"5m","for":"10m","summary":"down","description":"it is down",
            "labels":{"severity":"page"}}})",
                   {"/Down"}),
    };
    return cases;
}

// The error text of reading `fixture` with `change` made at `node`.
template <class Change>
std::string read_changed(const RoundTrip& c, const json& fixture, const std::string& node, Change change) {
    // The change goes into a copy, because the caller probes the same fixture again for its other
    // records.
    json probe = fixture;
    // The pointer yields a reference into the copy, so the change can add a key to the record or
    // replace it entirely. With /guardrails and the value 5, the policy is read with a number
    // where that record belongs.
    change(probe[json::json_pointer(node)]);
    return read_failure([&] { c.read_write(probe); });
}

// The field names a record's unknown-field message lists for `node`.
std::set<std::string> table_fields(const RoundTrip& c, const json& fixture, const std::string& node) {
    // The other fields are valid, so the added key is the fault that gets reported. Should the
    // fixture lack a required field, this still works as long as the reader reports unknown keys
    // before missing fields.
    const std::string error = read_changed(c, fixture, node, [](json& record) { record["~"] = 0; });
    const std::string marker = "unknown field `~`, expected ";
    const std::size_t at = error.find(marker);
    // Any other error comes back in parentheses as the sole name. It cannot match the fixture's
    // keys, so the caller's comparison fails and prints the error itself.
    if (at == std::string::npos) return {"(" + error + ")"};
    std::set<std::string> names;
    // Starting after the marker skips the backticks around the ~ key. From there the names are
    // taken as pairs of backticks, whatever stands between them: "`width` or `height`" gives width
    // and height, and the longer "one of" lists work the same way.
    for (std::size_t open = error.find('`', at + marker.size()); open != std::string::npos;) {
        const std::size_t close = error.find('`', open + 1);
        names.insert(error.substr(open + 1, close - open - 1));
        // Searching from behind the closing backtick keeps the pairs in step. A search from the
        // closing one itself would take the separators for names.
        open = error.find('`', close + 1);
    }
    return names;
}

}  // namespace

TEST(RecordRoundTrip, FixturesSetEveryFieldOfEveryRecord) {
    std::set<std::string> kinds;
    for (const auto& c : round_trips()) {
        const json fixture = parse_json(c.fixture);
        for (const auto& node : c.records) {
            std::set<std::string> given;
            // Only the record's own keys count; nested records are checked through pointers of
            // their own.
            for (const auto& [key, value] : fixture[json::json_pointer(node)].items()) given.insert(key);
            // The sets must agree both ways, so this catches a field the fixture lacks as well as
            // a name the reader accepts but leaves out of its message.
            EXPECT_EQ(given, table_fields(c, fixture, node)) << c.what << " at " << node;
            // The record's name, as a wrong type there names it.
            const std::string error = read_changed(c, fixture, node, [](json& record) { record = 5; });
            // The 9 is the length of "expected " with its space, so "invalid type: integer `5`,
            // expected struct Guardrails" leaves "struct Guardrails". The set drops repeats: the
            // table has 39 pointers but 38 names are expected, so one kind appears twice. A new
            // kind of record needs a fixture and a higher count below.
            kinds.insert(error.substr(error.find("expected ") + 9));
        }
    }
    // Every record kind of the model: six policy records, six of placements
    // and targets, twelve settings records, eight of secrets and journeys
    // and six building blocks.
    EXPECT_EQ(kinds.size(), 38u) << ::testing::PrintToString(kinds);
}

TEST(RecordRoundTrip, WritesBackEverythingReadAndReadsBackEverythingWritten) {
    for (const auto& c : round_trips()) {
        const json fixture = parse_json(c.fixture);
        const json written = c.read_write(fixture);
        // This compares values, in which 2 and 2.0 are equal, and its message shows the written
        // JSON. The comparison of dumped text further down is the stricter one.
        EXPECT_EQ(written, fixture) << c.what << "\nwritten: " << written.dump();
        // Reads the fixture afresh and compares records, which would reveal a value that changes
        // when its written form is read again.
        EXPECT_TRUE(c.reads_back(fixture)) << c.what;
        // Number kinds survive too: an integer stays one, 2.0 stays a float.
        EXPECT_EQ(written.dump(), fixture.dump()) << c.what;
    }
}
