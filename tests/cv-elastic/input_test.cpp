/*
 * Converts Beats inputs, written as YAML lists, into Elastic Agent input instances and compares
 * the resulting JSON and warnings. The helper parses the list, expands dotted keys and converts
 * entry by entry into one shared object, so a later entry can replace an earlier one with the same
 * key. The context holds what surrounds an input: a short name, whether to prefix ids with it,
 * processors and the output to use.
 */
#include "cv-elastic/input.hpp"

#include <gtest/gtest.h>

#include "cv-elastic/values.hpp"

namespace {

namespace elastic = cv_elastic::elastic;
using nlohmann::json;
using Texts = std::vector<std::string>;

struct Converted {
    json instances = json::object();
    Texts warnings;
};

// Converts the inputs of a YAML list, as filebeat.yml's inputs, in order.
Converted convert_input(std::string_view yaml, elastic::InputContext context = {"filebeat", false, {}, std::nullopt}) {
    Converted out;
    // Dotted keys become nested tables first, so json.keys_under_root and a json table reach the
    // converter in the same form.
    json inputs = elastic::expand_dotted_keys(elastic::parse_yaml(yaml, "filebeat.yml"));
    std::size_t position = 0;
    for (json& input : inputs) {
        // The position starts at 1 and advances for each entry, converted or not, because unnamed
        // inputs are numbered by their place in the list.
        elastic::convert_input({"filebeat.yml", std::move(input)}, ++position, context, out.instances, out.warnings);
    }
    return out;
}

TEST(BeatsInput, LogInputBecomesFilestreamWithParsersAndRenames) {
    const Converted c = convert_input(R"(
- type: log
  id: Nginx Access
  paths: [/var/log/nginx/access.log*]
  exclude_files: ['\.gz$']
  recursive_glob.enabled: true
  close_inactive: 5m
  close_eof: true
  harvester_buffer_size: 16384
  backoff: 1s
  backoff_factor: 2
  tail_files: true
  tags: [nginx]
  json.keys_under_root: true
  json.add_error_key: true
  json.foo: 1
  multiline:
    pattern: '^\['
    negate: true
    match: after
    max_lines: 500
    bogus: 1
  index: "nginx-%{+yyyy.MM.dd}"
  harvester_ttl: 10s
)");
    // keys_under_root becomes an empty ndjson target, multiline gains the type pattern, and
    // close_inactive and close_eof move into the nested close table. index is gone from the
    // stream, while the unknown harvester_ttl is kept.
    EXPECT_EQ(c.instances, json::parse(R"({"inputs.nginx-access": {"options": {"type": "filestream", "streams": [{
        "id": "filestream-nginx-access",
        "paths": ["/var/log/nginx/access.log*"],
        "tags": ["nginx"],
        "parsers": [
          {"ndjson": {"target": "", "add_error_key": true}},
          {"multiline": {"type": "pattern", "pattern": "^\\[", "negate": true, "match": "after", "max_lines": 500}}
        ],
        "prospector": {"scanner": {"exclude_files": ["\\.gz$"], "recursive_glob": true}},
        "close": {"on_state_change": {"inactive": "5m"}, "reader": {"on_eof": true}},
        "buffer_size": 16384,
        "backoff": {"init": "1s"},
        "harvester_ttl": "10s"
    }]}}})"));
    const std::string l = "filebeat.yml: input nginx-access";
    // The order follows the stages of the conversion, not that of the YAML: index comes first
    // although it is written near the end.
    EXPECT_EQ(c.warnings,
              (Texts{l + ": index is not imported: Elastic Agent writes data streams",
                     l + ": log converted to filestream; files are read again from the start unless their state is "
                         "migrated",
                     l + ": json.foo has no ndjson parser equivalent; not imported",
                     l + ": multiline.bogus has no multiline parser equivalent; not imported",
                     l + ": backoff_factor has no filestream equivalent; not imported",
                     l + ": tail_files has no filestream equivalent (ignore_inactive comes closest); not imported",
                     l + ": harvester_ttl is not a known log option; kept as is, check it"}));
}

TEST(BeatsInput, IdsFallBackToTypeAndPlace) {
    struct Case {
        const char* yaml;
        const char* key;
        const char* stream_id;
    };
    // The id comes first, then the name, then type and position. An unusable id goes straight to
    // the last form, and 7 does so even though a name is set. A missing type counts as log in the
    // key, yet the stream id starts with filestream, giving filestream-log-1.
    for (const Case& c : std::initializer_list<Case>{
             {"- paths: [/a]", "inputs.log-1", "filestream-log-1"},
             {"- {type: tcp, host: 'localhost:9000'}", "inputs.tcp-1", "tcp-tcp-1"},
             {"- {type: filestream, id: 7, name: named}", "inputs.filestream-1", "filestream-filestream-1"},
             {"- {type: filestream, name: My App}", "inputs.my-app", "filestream-my-app"},
             {"- {type: filestream, id: '***'}", "inputs.filestream-1", "filestream-filestream-1"},
             {"- {type: [x], id: a}", "inputs.a", "filestream-a"},
         }) {
        const Converted out = convert_input(c.yaml);
        // The key must be known to exist before the next line, since operator[] on a const json
        // object is undefined for a missing key.
        ASSERT_TRUE(out.instances.contains(c.key)) << c.yaml << "\n" << out.instances.dump();
        EXPECT_EQ(out.instances[c.key]["options"]["streams"][0]["id"], c.stream_id) << c.yaml;
    }
}

TEST(BeatsInput, PassThroughTypesKeepTheirSettings) {
    const Converted c = convert_input(R"(
- {type: tcp, id: t, host: "0.0.0.0:9000", max_message_size: 10MiB}
- {type: mqtt, id: m, hosts: ["tcp://broker:1883"], topics: [a/#]}
- {type: winlog, id: x, name: Application, ignore_older: 72h}
- {type: container, paths: ['/var/log/containers/*.log'], stream: all}
)");
    EXPECT_EQ(c.instances["inputs.t"]["options"],
              json::parse(R"({"type":"tcp","streams":[{"id":"tcp-t","host":"0.0.0.0:9000","max_message_size":"10MiB"}]})"));
    EXPECT_EQ(c.instances["inputs.m"]["options"]["streams"][0]["topics"], json::array({"a/#"}));
    EXPECT_EQ(c.instances["inputs.x"]["options"],
              json::parse(R"({"type":"winlog","streams":[{"id":"winlog-x","name":"Application","ignore_older":"72h"}]})"));
    // The container input has neither id nor name and is fourth in the list, hence container-4.
    EXPECT_EQ(c.instances["inputs.container-4"]["options"]["streams"][0]["stream"], "all");
    EXPECT_EQ(c.warnings, (Texts{"filebeat.yml: input m: input type mqtt kept as is; Elastic Agent may not run it",
                                 "filebeat.yml: input container-4: input type container kept as is; Elastic Agent "
                                 "may not run it"}));
}

TEST(BeatsInput, DisabledSkippedAndContextApplied) {
    // The true turns on the prefix, so id new becomes app-new in the key and filestream-app-new in
    // the stream.
    const elastic::InputContext context{"app", true, {json{{"add_tags", {{"tags", {"x"}}}}}}, "imported-app"};
    const Converted c = convert_input(R"(
- {type: filestream, id: old, enabled: no, paths: [/a]}
- {type: filestream, id: new, enabled: true, paths: [/b]}
- 42
- {type: filestream, id: new, paths: [/c]}
)",
                                context);
    // Of the two inputs with id new the one with /c remains, replacing the first as a whole. The
    // context's processors and output sit beside the streams, not inside them.
    EXPECT_EQ(c.instances, json::parse(R"({"inputs.app-new": {"options": {"type": "filestream",
        "streams": [{"id": "filestream-app-new", "paths": ["/c"]}],
        "processors": [{"add_tags": {"tags": ["x"]}}], "use_output": "imported-app"}}})"));
    EXPECT_EQ(c.warnings, (Texts{"filebeat.yml: input app-old is disabled; not imported",
                                 "filebeat.yml: input 3 is not a table; skipped",
                                 "filebeat.yml: inputs.app-new appears twice; the later one is kept"}));
}

TEST(BeatsInput, JsonAndMultilineEdgeForms) {
    const Converted c = convert_input(R"(
- id: a
  json: {keys_under_root: "true", message_key: log}
  multiline: {type: count, count_lines: 3}
- id: b
  json: yes
  multiline.pattern: '^\s'
  tail_files: false
)");
    // The quoted "true" is a string, not a boolean, so the keys do not go to the top level and the
    // target is json. A count multiline keeps its stated type.
    EXPECT_EQ(c.instances["inputs.a"]["options"]["streams"][0]["parsers"],
              json::parse(R"([{"ndjson":{"target":"json","message_key":"log"}},
                              {"multiline":{"type":"count","count_lines":3}}])"));
    // json: yes is not a table and adds no parser, a multiline without a type becomes pattern, and
    // tail_files: false leaves no trace in the stream.
    EXPECT_EQ(c.instances["inputs.b"]["options"]["streams"][0],
              json::parse(R"({"id":"filestream-b","parsers":[{"multiline":{"type":"pattern","pattern":"^\\s"}}]})"));
}

}  // namespace
