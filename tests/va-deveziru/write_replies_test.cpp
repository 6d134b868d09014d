// The replies of write requests (POST, PUT, PATCH, DELETE) read as their
// commands read them: printed from their text in JSON mode, built of the
// members their views read in the table. Each prints and fails as its view
// over the reply read whole did.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/random_pages.hpp"
#include "../support/same_text.hpp"
#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/connection.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/fleet_agent.hpp"
#include "va-deveziru/views/fleet_inventory.hpp"
#include "va-deveziru/views/journey.hpp"
#include "va-deveziru/views/preview.hpp"
#include "va-deveziru/views/rollout.hpp"
#include "va-deveziru/views/secret.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

// The fixture supplies the fake routes and the `out` and `err` streams. The command under test and
// the expected view both write to those same two streams, so the test has to copy and clear them
// between the two.
class WriteReplies : public testing::FleetFixture, public ::testing::Test {
protected:
    // The members are built before this body runs, so `file` already names a path in the temp
    // directory. The stream is a temporary that closes at the end of the statement, which puts the
    // text on disk before a command opens it.
    WriteReplies() {
        std::ofstream(file) << R"({"name":"c"})";
    }

    // Files of this test's own: other runs of the suite may run at once.
    const cv_test::TempDir temp;
    // Members are initialised in the order they are declared, and this path is made from `temp`,
    // so it has to stay below it.
    const std::string file = (temp / "body.json").string();
};

// What the old code printed of the reply read whole (`api::request_json`
// with `Reads::Result`, `null` for nothing); its exit status.
using Expect = std::function<output::ExitStatus(const output::Streams& s, const json& reply)>;

// The line `output::print_ok` prints of a reply, `text` makes of it, or its
// JSON.
Expect ok_line(std::string (*text)(const json& reply)) {
    // `text(reply)` is an argument, so it is worked out in JSON mode too, where the line itself is
    // not wanted. A `text` function must therefore cope with every reply that can be read, also
    // one without the member it names. The lambdas passed in capture nothing, which is what lets
    // them turn into a plain function pointer.
    return [text](const output::Streams& s, const json& reply) { return output::print_ok(s, reply, text(reply)); };
}

std::string cell_of(const json& reply, std::string_view key) { return output::cell(reply, key); }

// Each converted command, over random replies holding the members its view
// reads among others (named twice, of every kind, nested), and replies that
// are no record (HTML, `null`, other JSON, empty, cut) and problems: in both outputs it
// prints, exits and fails as its view over the reply read whole.
TEST_F(WriteReplies, CommandsActAsOnTheReplyReadWhole) {
    // One row of the table below. Rows are filled by position, so a new field belongs at the end
    // with a default; put in the middle, it would shift the values of the existing rows. A row may
    // stop early and leave the rest at their defaults, and writes `{}` for a field it skips on the
    // way to a later one.
    struct Case {
        // The command line without the output option, which the loop puts in front for JSON mode.
        // An argument that is exactly "F" is replaced by the path of the body file.
        std::vector<std::string> args;
        Method method;
        // The path the command is to call, with its query if it has one. The comparison request
        // uses it whole, while the route is registered under the part before the '?'.
        std::string path;
        Expect expect;
        // The names the random replies draw their top-level members from. A name the command
        // prints has to be listed here or in the written-out bodies, or its text is compared
        // without that member ever turning up on purpose.
        std::vector<std::string> names;
        // What the command takes for a reply.
        api::Reads kind = api::Reads::Result;
        // Appended to every other record, as the last of its members: what
        // turns its exit status.
        std::string last = {};
        // The lists its view walks, at their paths (member names from the
        // reply down), in every other random reply; the member names of
        // their elements.
        std::vector<std::vector<std::string>> lists = {};
        // These also name the members of list elements alone; top-level members come from `names`.
        std::vector<std::string> element_names = {};
        // Replies written out.
        std::vector<std::string> bodies = {};
        // Texts of the random replies made "passed" in every other one.
        std::vector<std::string> passing = {};
    };
    // The change set a review or merge reads first.
    static const json change_set{{"number", 7}, {"digest", "d"}};
    const std::vector<std::string> finding_names{"level", "severity", "code", "message", "file", "line", "host", "x"};
    // For commands that take no single member out of the reply: they print words from their own
    // arguments, or the reply as a whole.
    const std::vector<std::string> no_names{"x", "y"};
    // Results of every shape: "result" named twice, of every kind, an
    // escaped "passed"; results that are lists or scalars; "items" named
    // twice, no list, empty; huge members shown or not, deep nesting.
    const auto passed_runs = [](std::size_t n, std::string_view tail) {
        // A non-empty `tail` has to start with a comma, as it lands between the closing bracket of
        // the list and the closing brace. With n = 2 and a tail of `,"x":1` the result is
        // `{"items":[{"run_id":"R0","result":"passed"},{"run_id":"R1","result":"passed"}],"x":1}`.
        std::string text = R"({"items":[)";
        for (std::size_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"run_id":"R)") + std::to_string(i) + R"(","result":"passed"})";
        return text + "]" + std::string(tail) + "}";
    };
    // The word "passed" sits 120 lists deep, in a message or an unread member, where it must not
    // be mistaken for the result of a run.
    const std::string deep = std::string(120, '[') + "\"passed\"" + std::string(120, ']');
    // Of two members with one name the JSON library keeps the last, and a reader that goes through
    // the text must settle the same way. `"result":"failed","result":"passed"` is a passed run,
    // `"result":"passed","result":7` is not, and a list of items followed by `"items":null` leaves
    // no list at all. In the body of 3000 passed runs with a second `items`, the one failed run
    // replaces them all.
    const std::vector<std::string> journey_results{
        R"({"items":[{"result":"passed","runner":{"name":"r1","name":"r\u001b2"},"duration_ms":12,"run_id":"R1",)"
        R"("message":"ok"},{"result":"failed","result":"passed","log":)" + cv_test::huge_value(1100000) +
            R"(},{"result":"passed","runner":[1,2],"message":{"a":[1,{"b":"\u0085"}]}}]})",
        R"({"items":[{"result":"passed"},{"result":"passed","result":{"display_name":"passed"}}]})",
        R"({"items":[{"result":"passed"},{"result":["passed"]}]})",
        R"({"items":[{"result":{"a":"passed"},"result":"passed"},{"result":null,"result":"passed"}]})",
        R"({"items":[{"result":"passed","result":7}]})",
        R"({"items":{"a":{"result":"failed"}},"items":[{"result":"passed","runner":{"name":"x"}}]})",
        R"({"items":[{"result":"passed"}],"items":{"result":"passed"}})",
        R"({"items":[{"result":"passed"}],"items":null})",
        R"({"items":[]})",
        R"({"items":[["passed"],{"result":"passed"}]})",
        R"({"items":["passed",7,null,{"result":"passed"}]})",
        R"({"items":[{"result":"passed","message":)" + deep + "}]}",
        R"({"items":[{"result":"pass\u0065d","message":"a\nb\u001b\u009b","run_id":"\u00e9"}]})",
        R"({"items":[{"result":"passed","message":)" + cv_test::huge_value(1100000) + R"(,"runner":)" +
            cv_test::huge_value(300000, true) + "}]}",
        R"({"x":)" + cv_test::huge_value(900000) + R"(,"items":[{"result":"passed","log":)" +
            cv_test::huge_value(900000, true) + R"(,"result":"passed"}]})",
        passed_runs(3000, ""), passed_runs(3000, R"(,"items":[{"result":"failed"}])"),
        passed_runs(3000, R"(,"x":[)" + deep + "]")};
    // Each row pairs a command with what it should print and return, given the reply as a parsed
    // value. The lambdas get streams that know the output mode, so one lambda serves both text and
    // JSON mode, and the status it returns is compared with that of the command.
    const std::vector<Case> cases{
        {{"rollout", "start", "telegraf", "--to", "4"}, Method::Post, "/api/v1/rollouts",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // In the bodies of this row the second "number" replaces the huge first one, and its
             // object is held with sorted keys, "a" before "b", though the text has "b" first.
             // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it
             // is read as a floating-point number.
             cv_test::rollout_whole::rollout_started(s, r);
             return 0;
         },
         {"number", "agent_kind", "from_revision", "to_revision", "x"}, api::Reads::Result, {}, {}, {},
         {R"({"number":)" + cv_test::huge_value(1100000) + R"(,"from_revision":)" + cv_test::huge_value(300000, true) +
              R"(,"to_revision":[1,"\u009b"],"agent_kind":"t\u0085","number":{"b":1,"a":"\u007f"}})",
          R"({"to_revision":)" + cv_test::huge_value(1100000) + R"(,"number":1.5e300,"from_revision":-0.0})",
          R"({"from_revision":")" + std::string(900000, 'x') + R"(\u0085","to_revision":18446744073709551616})"}},
        {{"rollout", "pause", "7"}, Method::Post, "/api/v1/rollouts/7/pause",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The view depends on the reply, the exit status does not: whatever state comes back,
             // a reply that can be read ends in 0. In the second body an empty list as "number"
             // gives way to the huge value after it.
             cv_test::rollout_whole::rollout_action_result(s, r);
             return 0;
         },
         {"number", "state", "x"}, api::Reads::Result, {}, {}, {},
         {R"({"state":"paused\u001b","number":)" + cv_test::huge_value(1100000, true) + "}",
          R"({"number":[],"number":)" + cv_test::huge_value(300000) + R"(,"state":{"display_name":"d"}})"}},
        {{"pin", "create", "--revision", "12", "--reason", "r", "--kind", "telegraf", "--selector", "a=b"}, Method::Post,
         "/api/v1/pins",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // "revision" comes twice in the second body, first as a small object and then as a
             // huge value, so a reader that has already kept the first must drop it again.
             cv_test::rollout_whole::pin_created(s, r);
             return 0;
         },
         {"id", "revision", "agents", "x"}, api::Reads::Result, {}, {}, {},
         {R"({"id":"p\u009b","revision":)" + cv_test::huge_value(1100000) + R"(,"agents":[1,2]})",
          R"({"revision":{"a":1},"revision":)" + cv_test::huge_value(300000, true) + R"(,"agents":1e300})"}},
        {{"secret", "disable", "smtp", "3"}, Method::Post, "/api/v1/secrets/smtp/versions/3/disable",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // In text mode nothing of the reply is shown, yet it still has to be read: a reply
             // that fails to parse must fail the command here just as it does in JSON mode.
             if (s.json) output::print_json(s, r);
             else output::writeln_out(s, "smtp: version 3 disabled");
             return 0;
         },
         no_names},
        {{"connection", "create", "F"}, Method::Post, "/api/v1/connections",
         ok_line([](const json& r) { return "created connection " + cell_of(r, "name"); }), {"name", "x"}},
        {{"connection", "update", "ldap", "F"}, Method::Patch, "/api/v1/connections/ldap",
         ok_line([](const json& r) { return "updated connection " + cell_of(r, "name"); }), {"name", "x"}},
        {{"connection", "apply", "ldap", "r1"}, Method::Post, "/api/v1/connections/ldap/runs/r1/apply",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             render::connection_run(s, r);
             return 0;
         },
         {"id", "state", "error", "exceeded", "approver", "created_at", "effect", "x"}},
        {{"connection", "discard", "ldap", "r1"}, Method::Post, "/api/v1/connections/ldap/runs/r1/discard",
         ok_line([](const json&) { return std::string("discarded run r1"); }), no_names},
        {{"connection", "cloud-discover", "F"}, Method::Post, "/api/v1/connections/grafana-cloud/discover",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // There is no test of `s.json` here: this command prints the reply as JSON in text
             // mode as well.
             output::print_json(s, r);
             return 0;
         },
         no_names},
        {{"connection", "cloud-manage", "gc", "renew"}, Method::Post, "/api/v1/connections/gc/grafana-cloud/manage",
         ok_line([](const json&) { return std::string("renew: done"); }), no_names},
        {{"user", "add", "ada"}, Method::Post, "/api/v1/users",
         ok_line([](const json& r) { return "added ada (" + cell_of(r, "id") + ")"; }), {"id", "x"}},
        {{"team", "create", "web"}, Method::Post, "/api/v1/teams",
         ok_line([](const json&) { return std::string("created team web"); }), no_names},
        {{"role-binding", "review", "b1"}, Method::Post, "/api/v1/role-bindings/b1/review",
         ok_line([](const json&) { return std::string("reviewed role binding b1"); }), no_names},
        {{"audit", "sink", "create", "F"}, Method::Post, "/api/v1/audit/sinks",
         ok_line([](const json& r) { return "created audit sink " + cell_of(r, "id"); }), {"id", "x"}},
        {{"audit", "sink", "update", "s1", "F"}, Method::Patch, "/api/v1/audit/sinks/s1",
         ok_line([](const json&) { return std::string("updated audit sink s1"); }), no_names},
        {{"token", "create", "ci"}, Method::Post, "/api/v1/tokens",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // JSON mode prints the reply and nothing on the error stream, so the "shown once"
             // note belongs to text mode alone.
             if (s.json) {
                 output::print_json(s, r);
                 return 0;
             }
             // Only a string counts as a token. With `"token":7` the command still writes a line
             // to standard output, but an empty one. The token stands alone on that stream and the
             // note goes to the error stream, so capturing standard output yields just the token.
             const json& token = output::member(r, "token");
             output::writeln_out(s, token.is_string() ? token.get_ref<const std::string&>() : std::string());
             output::err_line(s, "token " + output::one_line(cv_core::text::excerpt(cell_of(r, "name"))) + " (" +
                                     output::one_line(cv_core::text::excerpt(cell_of(r, "id"))) +
                                     "): shown once, store it now");
             return 0;
         },
         {"token", "name", "id", "x"}},
        {{"journey", "run", "j"}, Method::Post, "/api/v1/journeys/j/runs", cv_test::journey_results_whole,
         {"items", "x"}, api::Reads::Result, R"("items":[{"result":"passed"}])", {{"items"}},
         {"runner", "result", "duration_ms", "run_id", "message", "log"}, journey_results,
         // Texts of the random replies that pass.
         {"\"prod\"", "\"h1\""}},
        {{"validate"}, Method::Post, "/api/v1/preview/validate",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // Comparing with `true` holds for the JSON literal alone: `[true]`, `1` and `"true"`
             // all count as not passed and lead to status 3. The `"ok":true` appended to this
             // row's random replies comes last, so it overrides an earlier "ok" and brings status
             // 0 into play.
             const bool passed = output::member(r, "ok") == true;
             cv_test::validation_report_whole(s, r, [](std::string_view) { return true; }, passed);
             return passed ? 0 : 3;
         },
         {"ok", "diagnostics", "checked", "x"}, api::Reads::Result, R"("ok":true)",
         {{"diagnostics"}, {"checked", "agent_versions"}}, finding_names,
         {R"({"ok":true,"checked":{"files":2,"artifacts":[1],"agent_versions":["1.2","","x\u001b",3,"",{"a":1},"b"],
              "files":3},"diagnostics":[{"level":"spec","severity":"error","code":"c","message":"m\nn","file":"f","line":2},
              ["spec","warning","c2","m2"],{"level":"bad"},7,{"severity":"error","message":"m","message":"\u001b"}]})",
          R"({"checked":{"agent_versions":[""]},"ok":[true],"diagnostics":{"a":[1]}})",
          R"({"checked":{"agent_versions":["",""]},"diagnostics":[],"diagnostics":[{"severity":"warning","message":"w"}]})",
          R"({"checked":[{"agent_versions":["a"]}],"ok":true})",
          // Findings and versions that are lists, versions that are objects.
          R"({"ok":false,"checked":{"agent_versions":[["1.2"],"1.3",{"v":"x"},[],"1.4"]},"diagnostics":[["spec","error","c","m"],)"
          R"([{"spec":null},"warning","c","m","f"],["spec","error","c","m","f","p",1,"h","k","v","x","y"],[]]})"}},
        {{"render", "h1", "--kind", "telegraf"}, Method::Post, "/api/v1/preview/render",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The findings are read before the output mode is looked at, because the exit status
             // needs them in both modes.
             const std::vector<cv_spec::Diagnostic> diagnostics = json_array_items(output::member(r, "diagnostics"));
             bool any_error = false;
             for (const cv_spec::Diagnostic& d : diagnostics) any_error = any_error || d.severity == cv_spec::Severity::Error;
             // Status 3 takes two things at once: a finding of severity error and a null artifact
             // hash. The first body below has both and gives 3. In the second the later, empty
             // "diagnostics" replaces the error and the hash is "h", so it gives 0.
             const output::ExitStatus status = any_error && output::member(r, "artifact_hash").is_null() ? 3 : 0;
             if (s.json) {
                 output::print_json(s, r);
                 return status;
             }
             // Content that is not a string prints nothing. A string goes out as it stands, with
             // no line break added, while the findings follow on the error stream, each passed
             // through `sanitize` and on a line of its own.
             if (const json& content = output::member(r, "content"); content.is_string())
                 output::write_out(s, content.get_ref<const std::string&>());
             for (const cv_spec::Diagnostic& d : diagnostics)
                 output::err_line(s, output::sanitize(diagnostic_line(d)));
             return status;
         },
         {"diagnostics", "artifact_hash", "content", "x"}, api::Reads::Result,
         R"("diagnostics":[{"severity":"error","message":"m"}])", {{"diagnostics"}}, finding_names,
         {R"({"content":"a\u001b\n","diagnostics":[{"severity":"warning","message":"w"},{"severity":"error","message":"e\u0007"}],
              "artifact_hash":null})",
          R"({"diagnostics":[{"severity":"error","message":"e"}],"artifact_hash":"h","diagnostics":[]})"}},
        {{"explain", "h1", "a.b", "--kind", "telegraf"}, Method::Post, "/api/v1/preview/explain",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The bodies mix entries that are no objects, such as 3 or a list, with real ones.
             // The entry that names "path" twice, "b" and then "c", has to show up as "c".
             cv_test::explain_view_whole(s, r);
             return 0;
         },
         {"entries", "x"}, api::Reads::Result, {}, {{"entries"}}, {"path", "value", "winner", "overridden", "x"},
         {R"({"entries":[{"path":"a\u001b","value":{"x":[1,2]},"winner":{"file":"f","precedence":2,"value":1},
              "overridden":[7,{"file":"g","directive":"set"}]},3,{"path":"b","path":"c"}]})",
          R"({"entries":[{"path":"a"}],"entries":{"a":[1]}})",
          // Target sets that are lists or objects, beside names.
          R"({"entries":[{"path":"p","value":1,"winner":{"file":"f","use":"u","target_sets":[["a"],"b",{"c":1},[],"d"],)"
          R"("precedence":1,"directive":"set"},"overridden":[{"file":"g","target_sets":[[1],"e"],"use":"v"},[{"file":"x"}]]},)"
          R"([{"path":"q"}]]})"}},
        {{"impact", "--by", "env"}, Method::Post, "/api/v1/preview/impact",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The last argument repeats the name given to `--by` and has to match it. The groups
             // in the bodies cover a key with that name twice, a key that is a plain string, a
             // group with no key and a key without "env".
             cv_test::impact_view_whole(s, r, {"env"});
             return 0;
         },
         {"agents_changed", "by_kind", "groups", "requirements", "x"}, api::Reads::Result, {},
         {{"groups"}, {"requirements"}}, {"key", "count", "agents", "rule", "team", "four_eyes", "satisfied", "reason"},
         {R"({"agents_changed":2,"by_kind":{"a":1,"a":[2,3]},"groups":[{"key":{"env":"p","zone":"a\nb","env":[1]},"count":2},
              {"key":"x","agents":[1]},{},{"key":{"other":1},"count":{"display_name":"d"}}],
              "requirements":[{"rule":"r\u0007\nx","team":"t","four_eyes":true,"satisfied":true,"reason":"y\rz"},{"rule":{"a":1}},4]})",
          R"({"groups":[{"key":{"a":1}}],"groups":"none","requirements":[{"rule":"a"}],"requirements":[],"by_kind":[1,[2]]})",
          // A cell of kinds past a mebibyte, with line breaks in it.
          R"({"by_kind":)" + cv_test::huge_value(1500000, true) + R"(,"agents_changed":3})"}},
        {{"impact"}, Method::Post, "/api/v1/preview/impact",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // Without `--by` the view is given no names to group by. In the body the first key
             // ends up as stage "q" and zone "a", since the later stage wins, and the second key
             // has no stage at all.
             cv_test::impact_view_whole(s, r, {});
             return 0;
         },
         {"agents_render_error", "distinct_artifacts", "groups", "requirements", "x"}, api::Reads::Result, {},
         {{"groups"}, {"requirements"}}, {"key", "count", "agents", "rule", "team", "four_eyes", "satisfied", "reason"},
         {R"({"groups":[{"key":{"stage":"p","zone":"a","stage":"q"},"count":2},{"key":{"zone":"b"},"agents":3}]})"}},
        {{"changeset", "revert", "3", "-m", "t"}, Method::Post, "/api/v1/change-sets",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The 3 is the change set being reverted, from the command line; the link is made
             // from the number in the reply. A reply with number 5 gives a link ending in /5, and
             // a number that is a list ends up in the link as its JSON text.
             cv_test::change_set_reverted_whole(s, r, 3,
                                                "https://api.test/change-sets/" +
                                                    output::json_text(output::member(r, "number")));
             return 0;
         },
         {"number", "files_changed", "x"}, api::Reads::Result, {}, {}, {},
         // Scalars shown as their text that are huge lists, objects and
         // texts, named twice.
         {R"({"number":)" + cv_test::huge_value(1500000) + R"(,"files_changed":)" + cv_test::huge_value(1200000, true) +
              R"(,"number":[1,"\u009b"]})",
          R"({"files_changed":")" + std::string(700000, 'x') + "\\u0085\u00e9" + std::string(700000, 'y') +
              R"(","number":)" + cv_test::huge_value(1100000, true) + "}"}},
        {{"changeset", "review", "7", "approve"}, Method::Post, "/api/v1/change-sets/7/reviews",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The view also takes the change set the command looks up first. The loop serves this
             // same object for that look-up, so both sides speak of the same number and digest.
             cv_test::change_set_reviewed_whole(s, r, change_set);
             return 0;
         },
         {"decision", "acting_teams", "x"}, api::Reads::Result, {}, {}, {},
         {R"({"decision":"approve","acting_teams":["a","b\u001b"],"acting_teams":[]})",
          R"({"decision":["x"],"acting_teams":{"display_name":"d\n"}})", R"({"acting_teams":[""]})",
          // Teams whose cell runs past a mebibyte: characters of several
          // bytes, controls and line breaks of two at every place.
          [] {
              // The names are raw strings, so the escapes reach the parser undecoded and are
              // turned into characters only there.
              std::string body = R"({"decision":"approve","acting_teams":[)";
              const std::string teams[] = {R"("t\u00e9\r\n")", R"("\u001b\r")", R"("\n\u4e2d")", R"("a")", "7"};
              // The index `i * 7 % 5` runs 0, 2, 4, 1, 3 and starts over, so neighbours in the
              // text are not neighbours in the array. One round of five takes 42 bytes with its
              // commas, and 80,000 rounds make a body of about 3.4 million bytes.
              for (std::size_t i = 0; i < 400000; ++i) body += (i == 0 ? "" : ",") + teams[i * 7 % 5];
              return body + "]}";
          }()}},
        {{"changeset", "merge", "7"}, Method::Post, "/api/v1/change-sets/7/merge",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // As for a review, the change set comes from the look-up and only the revision and
             // the rollouts come from the reply. A second "rollouts" that is an object replaces
             // the list before it.
             cv_test::change_set_merged_whole(s, r, change_set);
             return 0;
         },
         {"revision", "rollouts", "x"}, api::Reads::Result, {}, {{"rollouts"}}, {"number", "agent_kind", "state", "x"},
         {R"({"revision":4,"rollouts":[{"number":1,"agent_kind":"telegraf","state":"running\u001b"},{"number":[2]},3,
              {"agent_kind":{"a":1},"number":2,"number":3}]})",
          R"({"rollouts":[{"number":1}],"rollouts":{"a":1},"revision":[5]})",
          R"({"revision":)" + cv_test::huge_value(1500000) + R"(,"rollouts":[{"number":1}]})"}},
        {{"host", "label", "h1", "a=1"}, Method::Patch, "/api/v1/hosts/h1",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             render::host_labels(s, r);
             return 0;
         },
         {"name", "labels", "x"}},
        {{"host", "owner", "--selector", "a=b", "--team", "t"}, Method::Post, "/api/v1/hosts/owner",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             render::host_owner_result(s, r);
             return 0;
         },
         {"hosts", "x"}},
        {{"agent", "action", "h1", "settings", "a=b"}, Method::Post, "/api/v1/agents/A/actions",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The "A" in the path is not typed by the user: it is the id of the telegraf agent in
             // the host record the loop serves for h1. The two have to be changed together.
             render::agent_action_queued(s, r);
             return 0;
         },
         {"type", "id", "x"}},
        {{"agent", "diagnostics", "request", "h2"}, Method::Post, "/api/v1/agents/E/actions",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // The agent id "E" comes from the record of h2 in the same way, while the host name
             // printed is the one from the command line.
             render::diagnostics_requested(s, r, "h2");
             return 0;
         },
         {"id", "x"}},
        {{"journey", "explore", "pair"}, Method::Post, "/api/v1/explore-pairings",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             render::explore_pairing(s, r);
             return 0;
         },
         {"expires_at", "command", "x"}},
        {{"user", "disable", "00000000-0000-0000-0000-000000000001"}, Method::Patch,
         "/api/v1/users/00000000-0000-0000-0000-000000000001",
         ok_line([](const json&) { return std::string("disabled 00000000-0000-0000-0000-000000000001"); }), no_names},
        {{"service-account", "create", "bot"}, Method::Post, "/api/v1/service-accounts",
         ok_line([](const json& r) { return "created service account bot (" + cell_of(r, "id") + ")"; }), {"id", "x"}},
        {{"zone", "create", "10.0.0.0/8", "site=ber"}, Method::Post, "/api/v1/network-zones",
         ok_line([](const json& r) { return "created zone " + cell_of(r, "cidr") + " (" + cell_of(r, "id") + ")"; }),
         {"id", "cidr", "x"}},
        {{"inventory", "push", "inv", "F"}, Method::Post, "/api/v1/connections/inv/push",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             render::connection_run(s, r);
             // Only the exact string "held" gives status 3. The appended `"state":"held"` comes
             // last and so decides the status in those replies, whatever state was drawn before
             // it.
             return output::member(r, "state") == "held" ? 3 : 0;
         },
         {"id", "state", "error", "exceeded", "approver", "created_at", "effect", "x"}, api::Reads::Object,
         R"("state":"held")"},
        {{"inventory", "push", "inv", "F", "--dry-run"}, Method::Post, "/api/v1/connections/inv/push?dry_run=true",
         [](const output::Streams& s, const json& r) -> output::ExitStatus {
             // A push counts as held only if "exceeded" is a list with something in it: `["rows"]`
             // gives status 3, while `[]` or a plain "rows" gives 0. The view is handed this same
             // answer, so its text and the status cannot disagree.
             const json& exceeded = output::member(r, "exceeded");
             const bool held = exceeded.is_array() && !exceeded.empty();
             render::push_dry_run(s, r, held);
             return held ? 3 : 0;
         },
         {"effect", "exceeded", "approver", "state", "x"}, api::Reads::Object, R"("exceeded":["rows"])"},
    };
    // The members of the objects in the replies (a validation's counts, a
    // finding, an explained key's sources, an impact's groups and rules).
    const std::vector<std::string> nested{
        "name",     "result",    "id",      "key",      "env",      "path",      "value",   "file",
        "code",     "message",   "severity", "hosts",   "targets",  "files",     "artifacts", "agent_versions",
        "winner",   "overridden", "precedence", "count", "rule",     "team",      "four_eyes", "satisfied",
        "reason",   "display_name"};
    // A byte order mark is accepted only as the very first bytes, so the one after a space is an
    // error. 1e400 is beyond the range of a double and fails too. The long negative integer is
    // 2^70 + 131073 in size; doubles there lie 262144 apart, so it is one past the midpoint and
    // must round away from zero.
    const std::vector<std::string> odd{"<html>sign in</html>", "null", " null\n", "[1]", "\"text\"", "", R"({"a":)",
                                       "{}", "\xef\xbb\xbf" R"({"a":[-1180591620717411434497,4.9e-324]})",
                                       R"({"a":[1,1e400]})", " \xef\xbb\xbf{}", "\xef\xbb\xbf null"};
    for (const Case& c : cases) {
        // A copy, so that `c.args` keeps "F" and the trace below does not show a temp path.
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (arg == "F") arg = file;
        }
        // Every fifth seed takes an entry of `odd`, and 60 / 5 = 12 is just the length of that
        // list, so each entry is used once per command. A longer list needs 5 more seeds for each
        // entry added, or its tail is never reached.
        const unsigned seeds = 60;
        // Seeds 1 to 60 give made-up replies; each seed after that stands for one written-out
        // body.
        for (unsigned seed = 1; seed <= seeds + c.bodies.size(); ++seed) {
            cv_test::RandomPages random(seed, c.names, nested);
            std::string reply = random.record();
            // Lists go into even seeds and `last` into odd ones, so the two never meet in one
            // reply.
            if (!c.lists.empty() && seed % 2 == 0)
                reply = cv_test::record_with_lists(seed, c.lists, c.names, c.element_names);
            // The text goes in just before the final brace, which must be the very last character.
            // `{"a":1}` becomes `{"a":1,"ok":true}`, and `{}`, with a size of 2, gets no comma.
            if (!c.last.empty() && seed % 2 == 1 && reply.front() == '{')
                reply.insert(reply.size() - 1, (reply.size() > 2 ? "," : "") + c.last);
            for (const std::string& text : c.passing) {
                // `at` stays where the replacement was made and the search goes on from there.
                // This ends only because the texts sought do not occur in `"passed"`; listing that
                // word itself in `passing` would loop for ever.
                for (std::size_t at = 0; seed % 2 == 0 && (at = reply.find(text, at)) != std::string::npos;)
                    reply.replace(at, text.size(), "\"passed\"");
            }
            // Seed 5 takes entry 0 and seed 60 entry 11. This comes after the steps above and
            // throws their reply away.
            if (seed % 5 == 0) reply = odd[(seed / 5 - 1) % odd.size()];
            // Now and then a problem, which no reading of the reply follows.
            int status = seed % 7 == 3 && seed % 5 != 0 ? 409 : 200;
            // Among the first 60 seeds this happens for 3, 17, 24, 31, 38, 52 and 59; 10 and 45
            // also leave 3 when divided by 7 but belong to the odd replies.
            if (status != 200) reply = R"({"title":"Conflict","detail":"state changed","code":"x.state"})";
            // This has to come last: a written-out body must be sent as it is with status 200,
            // whatever its seed would have picked above. Seed 61 is body 0.
            if (seed > seeds) {
                reply = c.bodies[seed - seeds - 1];
                status = 200;
            }
            // The look-ups some commands make first.
            serve(Method::Get, "/api/v1/hosts/h1",
                  json{{"name", "h1"}, {"agents", {{{"kind", "telegraf"}, {"id", "A"}, {"version", "1.30"}}}}});
            serve(Method::Get, "/api/v1/hosts/h2", json{{"agents", {{{"kind", "elastic-agent"}, {"id", "E"}}}}});
            serve(Method::Get, "/api/v1/change-sets/7", change_set);
            // The handler refers to `reply`, which lives for one pass of the loop, so the route is
            // set anew for each seed. Without a '?' `find` returns `npos` and the whole path is
            // kept.
            routes.on(c.method, c.path.substr(0, c.path.find('?')), [&reply, status](const cv_test::Call&) {
                return cv_test::reply(status, reply, "application/problem+json");
            });
            api::ApiClient client(routes.transport());
            std::optional<json> whole;
            std::string expected_error;
            try {
                // Reading the reply whole sets the standard for both modes. Either `whole` is
                // filled or `expected_error` is, and the comparisons below rely on that when they
                // use `*whole`. An exception of another type is not caught and fails the test.
                whole = cv_test::request_json(client, api::Request(c.method, c.path), c.kind);
            } catch (const cv_core::Error& e) {
                expected_error = e.full_text();
            }
            for (bool json_mode : {false, true}) {
                std::vector<std::string> line = args;
                // The output option is given before the command's own words.
                if (json_mode) line.insert(line.begin(), {"-o", "json"});
                // The reply is cut to 600 characters, since some bodies run to megabytes. The seed
                // in the trace tells which reply it was.
                SCOPED_TRACE(c.args.front() + " " + c.args.back() + " seed " + std::to_string(seed) +
                             (json_mode ? " -o json\n" : "\n") + reply.substr(0, 600));
                out.clear();
                err.clear();
                if (!expected_error.empty()) {
                    ASSERT_EQ(error(line), expected_error);
                    // In text mode too, nothing may reach standard output before the reply has
                    // been read to its end without error. A command that prints members as they
                    // come in would leave half an answer here when the text turns out to be cut.
                    ASSERT_EQ(out.str(), "");
                    continue;
                }
                const output::ExitStatus status = run(line);
                // Copies are needed, because the expected view is about to write to the same two
                // streams.
                const std::string shown = out.str();
                const std::string said = err.str();
                out.clear();
                err.clear();
                // This call also fills `out` and `err` with the expected text, so it must come
                // after the clearing and before the two comparisons. A failed assertion leaves the
                // test at once, and the remaining seeds and commands are not run.
                ASSERT_EQ(status, c.expect(env(json_mode).streams(), *whole));
                ASSERT_TRUE(cv_test::same_text(shown, out.str()));
                ASSERT_TRUE(cv_test::same_text(said, err.str()));
            }
        }
    }
}

}  // namespace
}  // namespace va_deveziru
