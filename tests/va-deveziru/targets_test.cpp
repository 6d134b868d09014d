// The `targets` and `inventory` commands: their command line, the target-set
// views and the shared file push over an in-memory API.

#include "va-deveziru/cmds/targets.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "group_testing.hpp"
#include "va-deveziru/cmds/fleet_inventory.hpp"
#include "va-deveziru/views/targets.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using cv_test::json_reply;
using nlohmann::json;
using Kind = cli::ParseError::Kind;
using T = TargetsCommand;
using I = InventoryCommand;

T targets_of(std::vector<std::string> args) {
    args.insert(args.begin(), "targets");
    return testing::parsed<Command::Targets>(std::move(args));
}

TEST(TargetsLine, ReadsTheSubcommands) {
    // 2147483647 is the largest signed 32-bit value and the top of what --version takes: one more,
    // 2147483648, is refused as InvalidValue in RefusesWhatTheParserCatches.
    auto show = std::get<T::Show>(targets_of({"show", "web", "--version", "2147483647", "--q", "web 1"}).value);
    EXPECT_EQ(show.version, 2147483647);
    EXPECT_EQ(show.q, "web 1");
    auto diff = std::get<T::Diff>(targets_of({"diff", "web", "7"}).value);
    EXPECT_EQ(diff.version, 7);
    EXPECT_EQ(diff.against, std::nullopt);
    EXPECT_EQ(std::get<T::Diff>(targets_of({"diff", "web", "7", "--against", "5"}).value).against, 5);
    // --dry-run takes no value, so it may stand anywhere among the positionals. In the first order
    // a parser that let it take a value would swallow "web" and leave "f.csv" as the set's name.
    for (auto args : std::vector<std::vector<std::string>>{
             {"push", "--dry-run", "web", "f.csv"}, {"push", "web", "--dry-run", "f.csv"}, {"push", "web", "f.csv", "--dry-run"}}) {
        auto push = std::get<T::Push>(targets_of(args).value);
        EXPECT_TRUE(push.dry_run);
        EXPECT_EQ(push.file, "f.csv");
    }
    auto records = testing::parsed<Command::Inventory>({"inventory", "records", "inv1", "--missing"});
    EXPECT_TRUE(std::get<I::Records>(records.value).missing);
}

TEST(TargetsLine, RefusesWhatTheParserCatches) {
    // The kinds tell apart lines that look alike: a bare group asks for help, a spare word or a
    // short option such as -q or -m is an unknown argument, a number out of range or in words is
    // an invalid value, and a switch given a value with "=" is an unexpected value.
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases = {
        {{"targets"}, Kind::HelpForMissingCommand},
        {{"targets", "list", "x"}, Kind::UnknownArgument},
        {{"targets", "show", "s", "-q", "x"}, Kind::UnknownArgument},
        {{"targets", "show", "s", "--version", "2147483648"}, Kind::InvalidValue},
        {{"targets", "show", "s", "--version", "two"}, Kind::InvalidValue},
        {{"targets", "diff", "s"}, Kind::MissingRequired},
        {{"targets", "diff", "s", "7", "5"}, Kind::UnknownArgument},
        {{"targets", "push", "s", "f", "--dry-run=yes"}, Kind::UnexpectedValue},
        {{"inventory"}, Kind::HelpForMissingCommand},
        {{"inventory", "push", "inv1"}, Kind::MissingRequired},
        {{"inventory", "push", "inv1", "a", "b"}, Kind::UnknownArgument},
        {{"inventory", "records", "inv1", "-m"}, Kind::UnknownArgument},
    };
    for (const auto& [args, kind] : cases) EXPECT_EQ(testing::refusal(args).kind, kind) << args.back();
}

// What `targets show --version` prints of the record.
std::string shown_version(const json& record) {
    io::StringWriter out, err;
    cv_test::whole_record_view<render::target_version_view>({out, err, false}, record);
    return out.str();
}

TEST(TargetRows, AttributeColumnsFromEveryTarget) {
    // The attribute columns are the union over the rows, in byte order of the keys, with the heads
    // in upper case. "Env" and "env" therefore stay two columns under the same head ENV, "Env"
    // first because capitals sort before small letters. The number 3 under rack makes a column but
    // shows as "-", and the text "none" in place of t3's attributes adds no column.
    const json targets = {{{"key", "t1"}, {"address", "10.0.0.1"}, {"attrs", {{"env", "prod"}, {"zone", "a"}}}},
                          {{"key", "t2"}, {"name", "two"}, {"attrs", {{"env", ""}, {"rack", 3}, {"Env", "x"}}}},
                          {{"key", "t3"}, {"attrs", "none"}}};
    const std::string version = "version: -\ntargets: -\ncreated: -\n\n";
    EXPECT_EQ(shown_version({{"targets", targets}}), version +
                                                         "KEY  ADDRESS   NAME  ENV  ENV   RACK  ZONE\n"
                                                         "t1   10.0.0.1  -     -    prod  -     a\n"
                                                         "t2   -         two   x          -     -\n"
                                                         "t3   -         -     -    -     -     -\n");
    EXPECT_EQ(shown_version({{"targets", nullptr}}), version + "KEY  ADDRESS  NAME\n");
}

// Runs a command value straight through rows::run, past the parser, against the routes of one
// test. The files a push names live in `dir`, which each run sets as the working directory, and
// output gathers in `out` across runs until a test clears it.
class Targets : public testing::CommandFixture, public ::testing::Test {
protected:
    output::ExitStatus run(T command, bool json_mode = false) {
        cmds::CommandEnv& e = env(json_mode);
        e.cwd = dir.path();
        return rows::run(std::move(command), e);
    }
    output::ExitStatus run(I command, bool json_mode = false) {
        cmds::CommandEnv& e = env(json_mode);
        e.cwd = dir.path();
        return rows::run(std::move(command), e);
    }

    // Answers every push with `reply` and records what was sent.
    void serve_push(std::string path, json reply) {
        // The reply is copied into the handler, since the handler outlives this call. A test may
        // register the same path again: PushOutcomes does so for each case and needs the newest
        // reply to answer.
        routes.on(Method::Post, std::move(path), [this, reply](const cv_test::Call& call) {
            sent.push_back(call);
            return json_reply(reply);
        });
    }

    std::vector<cv_test::Call> sent;
    cv_test::TempDir dir;
};

TEST_F(Targets, ShowPathsAndTheDetail) {
    routes.on(Method::Get, "/api/v1/targets/*", [](const cv_test::Call& call) {
        if (call.rest.find("versions") != std::string::npos)
            return json_reply({{"version", 3}, {"count", 0}, {"created_at", "2026-03-01T10:00:00.5Z"}});
        return json_reply({{"name", "s"}, {"owner", "ops"}, {"version", {{"version", 4}}}, {"total", 1},
                           {"held_run", {{"id", "r9"}}},
                           {"targets", {{{"key", "web 1"}, {"address", "10.0.0.1"}, {"attrs", {{"env", "prod"}}}}}}});
    });
    // The slash in the name has to leave as %2F, or the server would see one more path segment;
    // the "+" in the filter leaves as %2B because a bare one can be read as a space.
    EXPECT_EQ(run(T{T::Show{"s/x", std::nullopt, "web 1+"}}), 0);
    EXPECT_EQ(out.str(),
              "name:       s\n"
              "owner:      ops\n"
              "source:     -\n"
              "connection: -\n"
              "version:    4\n"
              "targets:    1\n"
              "uses:       -\n"
              "held run:   r9\n"
              "\n"
              "KEY    ADDRESS   NAME  ENV\n"
              "web 1  10.0.0.1  -     prod\n");
    out.clear();
    // With a version given the filter is dropped: the second request ends at versions/3, without a
    // query. The count 0 prints as "0", not as the "-" an absent member gets.
    EXPECT_EQ(run(T{T::Show{"s", 3, "ignored"}}), 0);
    EXPECT_EQ(out.str(),
              "version: 3\n"
              "targets: 0\n"
              "created: 2026-03-01T10:00:00.5Z\n"
              "\n"
              "KEY  ADDRESS  NAME\n");
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/targets/s%2Fx?q=web%201%2B", "/api/v1/targets/s/versions/3"}));
}

TEST_F(Targets, DiffLines) {
    routes.on(Method::Get, "/api/v1/targets/s/versions/7/diff", [](const cv_test::Call& call) {
        // Without `against` the reply is an empty object, the least the view has to cope with:
        // both version numbers print as "-" and no lines follow.
        if (call.query.count("against") == 0) return json_reply(json::object());
        return json_reply({{"against", 5},
                           {"version", 7},
                           {"added", {{{"key", "t3"}, {"attrs", {{"env", "prod"}}}}}},
                           {"removed", {{{"key", "t1"}}}},
                           {"changed", {{{"before", {{"key", "t2"}, {"attrs", {{"env", "dev"}}}}},
                                         {"after", {{"key", "t2"}, {"attrs", {{"env", "prod"}, {"zone", "a"}}}}}}}}});
    });
    EXPECT_EQ(run(T{T::Diff{"s", 7, 5}}), 0);
    // In "- t1 -" the first dash marks the removal and the last stands for absent attributes. A
    // change prints the attributes before it, an arrow and those after it, several of them joined
    // by commas.
    EXPECT_EQ(out.str(),
              "v5 \u2192 v7\n"
              "+ t3 env=prod\n"
              "- t1 -\n"
              "~ t2 env=dev \u2192 env=prod,zone=a\n");
    out.clear();
    EXPECT_EQ(run(T{T::Diff{"s", 7, std::nullopt}}), 0);
    EXPECT_EQ(out.str(), "v- \u2192 v-\n");
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/targets/s/versions/7/diff?against=5",
                                                    "/api/v1/targets/s/versions/7/diff"}));
}

TEST_F(Targets, ListVersionsAndRunsTables) {
    routes.on(Method::Get, "/api/v1/targets", [](const cv_test::Call&) {
        return json_reply({{"items", {{{"name", "s"}, {"source", "push"}, {"version", {{"version", 4}, {"count", 12}}},
                                       {"uses", {"layers/a.toml"}}}}}});
    });
    routes.on(Method::Get, "/api/v1/targets/s/versions", [](const cv_test::Call&) {
        return json_reply({{"items", {{{"version", 4}, {"count", 12}, {"run_id", "r4"}, {"created_at", "2026-03-01T10:00:00.5Z"}}}}});
    });
    routes.on(Method::Get, "/api/v1/targets/s/runs", [](const cv_test::Call&) {
        // A run's numbers sit two levels down, in effect.targets; added 2 and removed 0 come from
        // there, and a run without created_at gets "-".
        return json_reply({{"items", {{{"id", "r4"}, {"trigger", "push"}, {"state", "applied"},
                                       {"effect", {{"targets", {{"count", 12}, {"added", 2}, {"removed", 0}, {"version", 4}}}}}}}}});
    });
    EXPECT_EQ(run(T{T::List{}}), 0);
    EXPECT_EQ(run(T{T::Versions{"s"}}), 0);
    EXPECT_EQ(run(T{T::Runs{"s"}}), 0);
    // The three tables follow one another in one buffer, as nothing clears it between the runs.
    // Times in these lists lose their fraction, 10:00:00.5Z becoming 10:00:00Z, while the version
    // detail in ShowPathsAndTheDetail prints the text as it came.
    EXPECT_EQ(out.str(),
              "NAME  OWNER  SOURCE  CONNECTION  VERSION  TARGETS  USES\n"
              "s     -      push    -           4        12       layers/a.toml\n"
              "VERSION  TARGETS  RUN  CREATED\n"
              "4        12       r4   2026-03-01T10:00:00Z\n"
              "RUN  TRIGGER  STATE    TARGETS  ADDED  REMOVED  VERSION  CREATED\n"
              "r4   push     applied  12       2      0        4        -\n");
}

TEST_F(Targets, PushSendsTheFileWithItsContentType) {
    serve_push("/api/v1/targets/s/push", {{"id", "r5"}, {"state", "applied"}});
    // Only the extension picks the type, matched without regard to case; in these cases whatever
    // is not csv, a name without an extension included, goes as application/json. The body is sent
    // byte for byte and not checked against the type: hosts.json here holds CSV text.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"hosts.CSV", "text/csv"}, {"hosts.json", "application/json"}, {"hosts.txt", "application/json"},
             {"hosts", "application/json"}}) {
        dir.write(name, "key,address\nt1,10.0.0.1\n");
        sent.clear();
        EXPECT_EQ(run(T{T::Push{"s", name, false}}), 0);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].request.headers.at(0), (std::pair<std::string, std::string>{"content-type", type})) << name;
        EXPECT_EQ(sent[0].request.body, "key,address\nt1,10.0.0.1\n");
    }
    EXPECT_EQ(requests().back(), "/api/v1/targets/s/push");
}

TEST_F(Targets, PushOutcomes) {
    dir.write("inv.json", "[]");
    struct Case {
        bool dry_run;
        json reply;
        output::ExitStatus status;
        std::string tail;
    };
    // Status 3 means held, and the sign of it differs: a dry run is judged by a non-empty
    // `exceeded` list, a real push by the state "held". An empty `exceeded` or the state "applied"
    // ends with 0.
    const std::vector<Case> cases = {
        {true, {{"exceeded", json::array()}}, 0, "members pending:     -\n"},
        {true, {{"exceeded", {"hosts_changed"}}, {"approver", "ops"}}, 3,
         "members pending:     -\nwould be held: exceeds hosts_changed (decided by ops)\n"},
        {false, {{"id", "r1"}, {"state", "held"}}, 3, "members pending:     -\n"},
        {false, {{"id", "r1"}, {"state", "applied"}}, 0, "members pending:     -\n"},
    };
    for (const Case& c : cases) {
        for (bool json_mode : {false, true}) {
            // The route is registered under the plain name while the request goes out with %20, so
            // the routes match the decoded path.
            serve_push("/api/v1/connections/inv 1/push", c.reply);
            out.clear();
            EXPECT_EQ(run(I{I::Push{"inv 1", "inv.json", c.dry_run}}, json_mode), c.status) << c.reply.dump();
            if (json_mode) EXPECT_EQ(json::parse(out.str()), c.reply);
            else EXPECT_TRUE(out.str().ends_with(c.tail)) << out.str();
        }
        EXPECT_EQ(requests().back(), c.dry_run ? "/api/v1/connections/inv%201/push?dry_run=true"
                                               : "/api/v1/connections/inv%201/push");
    }
}

TEST_F(Targets, PushFailuresSendNothingOrNameTheReply) {
    // In UTF-8 the byte E9 opens a three-byte sequence and "y" cannot continue it, so the text is
    // refused.
    dir.write("latin1.csv", "k\xE9y\n");
    EXPECT_EQ(cv_test::error_of([&] { run(I{I::Push{"inv1", "latin1.csv", false}}); }),
              (dir / "latin1.csv").string() + ": stream did not contain valid UTF-8");
    // The file is read and checked before the push goes out, so the failure leaves no request
    // behind.
    EXPECT_TRUE(requests().empty());
    dir.write("ok.csv", "k\n");
    routes.on(Method::Post, "/api/v1/connections/inv1/push", [](const cv_test::Call&) { return cv_test::reply(200); });
    EXPECT_EQ(cv_test::error_of([&] { run(I{I::Push{"inv1", "ok.csv", false}}); }),
              "POST https://api.test/api/v1/connections/inv1/push: the reply is not a JSON object; check the server "
              "URL and any proxy on the way");
}

TEST_F(Targets, InventoryRecords) {
    routes.on(Method::Get, "/api/v1/connections/inv1/records", [](const cv_test::Call&) {
        return json_reply({{"items", {{{"key", "k1"}, {"host", "web-1"}, {"labels", {{"site", "a"}}}, {"agents", 2},
                                       {"last_seen_at", "2026-03-01T10:00:00.5Z"}}}}});
    });
    // The switch adds missing=true; without it no parameter is sent, rather than missing=false.
    EXPECT_EQ(run(I{I::Records{"inv1", true}}), 0);
    EXPECT_EQ(run(I{I::Records{"inv1", false}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/connections/inv1/records?missing=true",
                                                    "/api/v1/connections/inv1/records"}));
    // Both runs print the same table, so the first half of the gathered output is one whole table.
    EXPECT_EQ(out.str().substr(0, out.str().size() / 2),
              "KEY  HOST   LABELS  AGENTS  LAST SEEN\n"
              "k1   web-1  site=a  2       2026-03-01T10:00:00Z\n");
}

}  // namespace
}  // namespace va_deveziru
