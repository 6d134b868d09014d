// The tools group: the command lines of the local tools, of `import` and of
// `catalog`; the catalog handler over an in-memory API and its views.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "cv-core/fs.hpp"
#include "cv-spec/importing.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/run.hpp"
#include "va-deveziru/cmds/tools.hpp"
#include "va-deveziru/views/tools.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;
using Path = std::filesystem::path;
using Paths = std::vector<Path>;
using Strings = std::vector<std::string>;

// Parses against cli::no_env() instead of the process's environment, so a result depends on the
// words alone.
CliOutcome tools_parse(std::vector<std::string> args) { return parse_cli(args, cli::no_env()); }

// Turns a refusal into an exception with the parser's text, so a case that should parse fails with
// the reason and not with a bare bad_variant_access.
Command parsed(std::vector<std::string> args) {
    CliOutcome o = tools_parse(args);
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error("refused: " + e->text);
    return std::get<Cli>(std::move(o)).command;
}

template <class V>
V command_of(std::vector<std::string> args) {
    return std::get<V>(parsed(std::move(args)).value);
}

// Import is nested one level deeper: the command holds an ImportCommand whose value is the
// subcommand, so the second std::get checks that this word led to A as well. The word `import` is
// added here.
template <class A>
A import_of(std::vector<std::string> args) {
    args.insert(args.begin(), "import");
    return std::get<A>(command_of<Command::Import>(std::move(args)).command.value);
}

// ---- command lines --------------------------------------------------------

TEST(ToolsArgs, LocalTools) {
    // --object takes one word each time, so x and y are files and not two more objects.
    const MibArgs mib = command_of<Command::Mib>({"mib", "--object", "a", "x", "y"}).args;
    EXPECT_EQ(mib.objects, Strings{"a"});
    EXPECT_EQ(mib.files, (Paths{"x", "y"}));
    const MibArgs plain = command_of<Command::Mib>({"mib", "f"}).args;
    EXPECT_EQ(plain.objects, Strings{});
    EXPECT_FALSE(plain.telegraf);
    EXPECT_EQ(plain.instance, "inputs.snmp");
    const MibArgs mixed =
        command_of<Command::Mib>({"mib", "a.mib", "--object", "o1", "--telegraf", "b.mib", "--object", "o2"}).args;
    EXPECT_EQ(mixed.objects, (Strings{"o1", "o2"}));
    EXPECT_EQ(mixed.files, (Paths{"a.mib", "b.mib"}));
    EXPECT_TRUE(mixed.telegraf);

    // The samples are what is left over on both sides of --time. The time stays the text "noon";
    // the parser does not judge it.
    const TelegrafParseArgs tp = command_of<Command::TelegrafParse>(
        {"telegraf-parse", "--version", "1.30", "--parser", "json", "--config", "c", "s", "--time", "noon", "t"})
                                     .args;
    EXPECT_EQ(tp.version, "1.30");
    EXPECT_EQ(tp.parser, "json");
    EXPECT_EQ(tp.config, Path("c"));
    EXPECT_EQ(tp.metric_name, std::nullopt);
    EXPECT_EQ(tp.time, "noon");
    EXPECT_EQ(tp.samples, (Paths{"s", "t"}));

    // The program is held as a path whatever its text, so ". = 1" parses like a file name would.
    const VectorVrlArgs vrl =
        command_of<Command::VectorVrl>({"vector-vrl", "--program", ". = 1", "e.json", "--timezone", "Europe/Oslo"})
            .args;
    EXPECT_EQ(vrl.program, Path(". = 1"));
    EXPECT_EQ(vrl.events, Paths{"e.json"});
    EXPECT_EQ(vrl.timezone, "Europe/Oslo");
    EXPECT_EQ(vrl.version, std::nullopt);
}

TEST(ToolsArgs, ImportDefaultsAndValues) {
    for (const char* sub : {"vector", "filebeat", "winlogbeat"}) {
        SCOPED_TRACE(sub);
        const Command::Import c = command_of<Command::Import>({"import", sub, "p"});
        // The three subcommands are different alternatives of the variant that share
        // ImportVectorArgs, so one visitor can read them all. The if constexpr is needed because
        // other alternatives carry args of another type, which the return type does not fit. The
        // reference points into `c`, which lives to the end of the loop body.
        const ImportVectorArgs& a = std::visit(
            [](const auto& v) -> const ImportVectorArgs& {
                if constexpr (std::is_same_v<std::decay_t<decltype(v.args)>, ImportVectorArgs>) return v.args;
                else throw std::runtime_error("not an ImportVectorArgs");
            },
            c.command.value);
        EXPECT_EQ(c.command.name(), sub);
        EXPECT_EQ(a.path, Path("p"));
        EXPECT_EQ(a.owner, "admins");
        EXPECT_EQ(a.selector, std::nullopt);
        EXPECT_EQ(a.precedence, 400);
        EXPECT_EQ(a.prefix, "layers/imported");
    }
    // Hiera has its own args with another default prefix, and takes no selector or precedence:
    // Refused turns both options down for it. Facts gather in order, and "c" without "=" passes
    // the parser.
    const ImportHieraArgs hiera = import_of<ImportCommand::Hiera>({"hiera", "d"}).args;
    EXPECT_EQ(hiera.owner, "admins");
    EXPECT_EQ(hiera.prefix, "layers/hiera");
    EXPECT_EQ(hiera.facts, Strings{});
    EXPECT_EQ(import_of<ImportCommand::Hiera>({"hiera", "d", "--fact", "a=b", "--fact", "c"}).args.facts,
              (Strings{"a=b", "c"}));

    // A negative value needs the "=" form; "--precedence -5" in two words is among the refused
    // lines.
    EXPECT_EQ(import_of<ImportCommand::Vector>({"vector", "p", "--precedence=-5"}).args.precedence, -5);
    EXPECT_EQ(import_of<ImportCommand::Vector>({"vector", "p", "--precedence", "10"}).args.precedence, 10);
    const ImportLogstashArgs ls = import_of<ImportCommand::Logstash>({"logstash", "p", "--escapes"}).args;
    EXPECT_TRUE(ls.escapes);
    EXPECT_FALSE(import_of<ImportCommand::Logstash>({"logstash", "p"}).args.escapes);
    const ImportTelegrafArgs tg =
        import_of<ImportCommand::Telegraf>({"telegraf", "etc", "--local", "l", "--selector", "a=b"}).args;
    EXPECT_EQ(tg.dir, Path("etc"));
    EXPECT_EQ(tg.local, Path("l"));
    EXPECT_EQ(tg.selector, "a=b");
    EXPECT_EQ(import_of<ImportCommand::Telegraf>({"telegraf", "etc"}).args.local, std::nullopt);
}

TEST(ToolsArgs, CatalogValues) {
    // Without --kind a search is for telegraf, and the version stays open until the command looks
    // up the bundles. `show` has no such default: the kind is its first word.
    const auto search = std::get<CatalogCommand::Search>(
        command_of<Command::Catalog>({"catalog", "search", "cpu"}).command.value);
    EXPECT_EQ(search.query, "cpu");
    EXPECT_EQ(search.kind, AgentKind::Telegraf);
    EXPECT_EQ(search.version, std::nullopt);
    const auto show = std::get<CatalogCommand::Show>(
        command_of<Command::Catalog>({"catalog", "show", "vector", "sinks.loki", "--version", "0.40"}).command.value);
    EXPECT_EQ(show.kind, AgentKind::Vector);
    EXPECT_EQ(show.plugin, "sinks.loki");
    EXPECT_EQ(show.version, "0.40");
}

// Every one of these is the parser's to refuse, with status 2.
TEST(ToolsArgs, Refused) {
    // Several rows differ little from accepted lines: --time given twice, where --object may
    // repeat; --facts, which is not taken for --fact; "Telegraf" with a capital; and
    // 9223372036854775808, one more than a signed 64-bit integer holds.
    const std::vector<std::vector<std::string>> cases = {
        {"vector-vrl", "--program", "p"},
        {"telegraf-parse", "--parser", "json", "--config", "c"},
        {"telegraf-parse", "--parser", "json", "--config", "c", "--time", "a", "--time", "b", "s"},
        {"mib"},
        {"mib", "--object"},
        {"import", "vector", "p", "--precedence", "1.5"},
        {"import", "vector", "p", "--precedence", "high"},
        {"import", "vector", "p", "--precedence", "-5"},
        {"import", "vector", "p", "--precedence", "9223372036854775808"},
        {"import", "hiera", "d", "--selector", "x"},
        {"import", "hiera", "d", "--precedence", "1"},
        {"import", "hiera", "d", "--facts", "a=b"},
        {"import", "vector", "p", "--escapes"},
        {"import", "logstash", "p", "--local", "x"},
        {"import", "vector"},
        {"catalog", "show", "inputs.cpu"},
        {"catalog", "show", "telegraf", "inputs.cpu", "--kind", "vector"},
        {"catalog", "search", "cpu", "mem"},
        {"catalog", "search", "cpu", "--kind", "Telegraf"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliOutcome o = tools_parse(args);
        ASSERT_TRUE(std::holds_alternative<cli::ParseError>(o));
        EXPECT_EQ(std::get<cli::ParseError>(o).exit_code, 2);
    }
    // The line also lacks its plugin, but the bad kind is reported first.
    EXPECT_EQ(std::get<cli::ParseError>(tools_parse({"catalog", "show", "inputs.cpu"})).message,
              "invalid value \"inputs.cpu\" for <KIND>; possible values: telegraf, elastic-agent, "
              "corvane-agent, vector, logstash");
}

// ---- catalog over the in-memory API ---------------------------------------

using cv_test::json_reply;
using Method = api::Method;

// Runs whole command lines: the words go through the parser and the result through cmds::run, so a
// test covers the way from the words to the requests and the printed text.
class Catalog : public testing::CommandFixture, public ::testing::Test {
protected:
    void serve_bundles(json items) {
        routes.on(Method::Get, "/api/v1/catalog/bundles", [items](const cv_test::Call&) {
            return json_reply({{"items", items}});
        });
    }
    output::ExitStatus run(std::vector<std::string> args, bool json_mode = false) {
        return cmds::run(parsed(std::move(args)), env(json_mode));
    }
};

TEST_F(Catalog, SearchTakesTheNewestBundle) {
    // The other entries would mislead a looser choice. As text 1.9.0 is above 1.30.2; 1.30.2-rc.1
    // is a pre-release and ranks below its release; 9.9.9 belongs to vector; the last entry has no
    // version and is passed over. Only the plugins of 1.30.2 have a route.
    serve_bundles({{{"agent_kind", "telegraf"}, {"version", "1.9.0"}},
                   {{"agent_kind", "telegraf"}, {"version", "1.30.2"}},
                   {{"agent_kind", "telegraf"}, {"version", "1.30.2-rc.1"}},
                   {{"agent_kind", "telegraf"}, {"version", "1.10.0"}},
                   {{"agent_kind", "vector"}, {"version", "9.9.9"}},
                   {{"agent_kind", "telegraf"}}});
    routes.on(Method::Get, "/api/v1/catalog/telegraf/1.30.2/plugins", [](const cv_test::Call&) {
        return json_reply({{"items", {{{"section", "inputs"}, {"plugin", "cpu"}, {"since", "0.1.0"},
                                       {"deprecated", false}, {"description", "CPU usage"}}}}});
    });
    EXPECT_EQ(run({"catalog", "search", ""}), 0);
    EXPECT_EQ(requests(), (Strings{"/api/v1/catalog/bundles", "/api/v1/catalog/telegraf/1.30.2/plugins?q="}));
    EXPECT_EQ(out.str(),
              "SECTION  PLUGIN  SINCE  DEPRECATED  DESCRIPTION\n"
              "inputs   cpu     0.1.0  no          CPU usage\n");
}

TEST_F(Catalog, AGivenVersionIsSentEncodedWithoutABundleLookUp) {
    // The wildcard would answer a bundle request as well, so it is the list of requests that
    // proves none was made.
    routes.on(Method::Get, "/api/v1/catalog/*", [](const cv_test::Call&) { return json_reply(json::object()); });
    // The name splits at its first dot, giving section "filters" and plugin "a.b". In the path the
    // space of the version becomes %20 and its slash %2F.
    EXPECT_EQ(run({"catalog", "show", "logstash", "filters.a.b", "--version", "1 2/3"}), 0);
    EXPECT_EQ(run({"catalog", "search", "x y", "--kind", "elastic-agent", "--version", "8"}), 0);
    EXPECT_EQ(requests(), (Strings{"/api/v1/catalog/logstash/1%202%2F3/plugins/filters/a.b",
                                   "/api/v1/catalog/elastic-agent/8/plugins?q=x+y"}));
}

TEST_F(Catalog, Failures) {
    serve_bundles({{{"agent_kind", "vector"}, {"version", "0.40.0"}}});
    env();
    EXPECT_EQ(cv_test::message_of([&] { run({"catalog", "search", "cpu"}); }), "no catalog bundle for telegraf");
    // A name without a dot is turned down before the bundles are asked for; the single request
    // checked at the end stems from the search.
    EXPECT_THROW(run({"catalog", "show", "telegraf", "cpu"}), cv_core::UsageError);
    EXPECT_EQ(cv_test::message_of([&] { run({"catalog", "show", "telegraf", "cpu"}); }),
              "expected SECTION.PLUGIN, e.g. inputs.cpu");
    EXPECT_EQ(requests(), Strings{"/api/v1/catalog/bundles"});
}

// Lists that mix versions with texts that are none, and versions of equal
// precedence, with the version every order of them gives.
struct MixedVersions {
    Strings versions;
    std::string want;
};
// Full three-part versions rank above other text: in the third list 0.1.0 is the only one, so it
// wins over the larger looking 1.10 and v2. Without it, in the last list, bytes decide and "v"
// beats "1". In the second +a and +b have equal precedence, and bytes settle that tie too.
const MixedVersions mixed_bundles[] = {
    {{"1.10.0", "1.9.0", "1.2x"}, "1.10.0"},
    {{"1.0.0+b", "1.0.0-rc.1", "nightly", "1.0.0+a"}, "1.0.0+b"},
    {{"1.9", "1.10", "0.1.0", "v2"}, "0.1.0"},
    {{"1.9", "1.10", "v2"}, "v2"},
};

TEST(CatalogBundle, EveryOrderOfTheBundlesPicksTheSameVersion) {
    for (const MixedVersions& c : mixed_bundles) {
        Strings order = c.versions;
        std::sort(order.begin(), order.end());
        do {
            testing::CommandFixture f;
            json items = json::array();
            for (const std::string& version : order) items.push_back({{"agent_kind", "telegraf"}, {"version", version}});
            f.routes.on(Method::Get, "/api/v1/catalog/bundles",
                        [items](const cv_test::Call&) { return json_reply({{"items", items}}); });
            EXPECT_EQ(cmds::tools::catalog_bundle(f.env(), AgentKind::Telegraf), c.want) << json(order).dump();
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Replies as the page reader reads them: the last "items" counts, a member
// named twice at its last naming, versions that are no text and items that
// are lists taken for none.
TEST(CatalogBundle, ReadsTheReplyAsItWouldBeReadWhole) {
    // In every row the misread version is higher than the wanted one, so a wrong reading would win
    // and be seen: 9.0.0 in the first three and, in the fourth, 4.0.0, whose last agent_kind is
    // vector. In the third row the later naming also lowers 2.0.0 to 1.5.0.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"items":[{"agent_kind":"telegraf","version":"9.0.0"}],"items":[{"agent_kind":"telegraf","version":"1.0.0"}]})",
         "1.0.0"},
        {R"({"items":[{"agent_kind":"telegraf","version":["9.0.0"]},{"agent_kind":"telegraf","version":"1.2.0"}]})",
         "1.2.0"},
        {R"({"items":[[{"agent_kind":"telegraf","version":"9.0.0"}],)"
         R"({"agent_kind":"telegraf","version":"2.0.0","version":"1.5.0"}]})",
         "1.5.0"},
        {R"({"items":[{"agent_kind":"vector","agent_kind":"telegraf","version":"3.0.0"},)"
         R"({"agent_kind":"telegraf","agent_kind":"vector","version":"4.0.0"}]})",
         "3.0.0"},
    };
    for (const auto& [reply, want] : cases) {
        testing::CommandFixture f;
        f.routes.on(Method::Get, "/api/v1/catalog/bundles",
                    [reply](const cv_test::Call&) { return cv_test::reply(200, reply); });
        EXPECT_EQ(cmds::tools::catalog_bundle(f.env(), AgentKind::Telegraf), want) << reply;
    }
}

// ---- writing imported layers ----------------------------------------------------

// A layer document of `keys` instances besides inputs.cpu.
json layer_doc(int keys = 0) {
    json doc = cv_spec::importing::layer_document("imported-in", "in.conf", {}, AgentKind::Telegraf);
    doc["spec"]["instances"]["inputs.cpu"] = json::object();
    for (int i = 0; i < keys; ++i) doc["spec"]["instances"]["inputs.cpu." + std::to_string(i)] = json::object();
    return doc;
}

// The instance list is fixed at one name and is not drawn from `content`. The report counts that
// list: a text of 10001 instances is still reported as "1 instance(s)".
cmds::tools::ImportedLayer layer(std::string path, std::vector<std::string> warnings = {},
                                 std::string content = cv_spec::importing::write_layer(layer_doc())) {
    return {"in.conf", std::move(path), std::move(content), {"inputs.cpu"}, std::move(warnings)};
}

TEST(WriteLayers, WritesThenReportsWithTerminalSafeLines) {
    cv_test::TempDir root;
    testing::CommandFixture f;
    // The warning carries a raw escape byte, which together with [2J clears a terminal's screen.
    // It prints as U+FFFD, and the rest of the sequence stays as plain text.
    cmds::tools::write_layers(f.env(), {root.path(), {}},
                              {layer("layers/a.toml", {"inputs.\x1b[2Jcpu: odd"}), layer("layers/b/c.toml")});
    EXPECT_EQ(f.out.str(),
              "in.conf → layers/a.toml (1 instance(s))\n"
              "  warning: inputs.\uFFFD[2Jcpu: odd\n"
              "in.conf → layers/b/c.toml (1 instance(s))\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "layers/b/c.toml"));
}

TEST(WriteLayers, AFailedWriteKeepsEarlierFilesAndPrintsNothing) {
    cv_test::TempDir root;
    // With a file at layers/b the folder for c.toml cannot be made, so the second write fails
    // after the first is done. Nothing is rolled back, and the report waits until all files are
    // written, which is why the output stays empty.
    root.write("layers/b", "a file where a directory is needed");
    testing::CommandFixture f;
    const std::string error = cv_test::error_of([&] {
        cmds::tools::write_layers(f.env(), {root.path(), {}}, {layer("layers/a.toml"), layer("layers/b/c.toml")});
    });
    EXPECT_EQ(error.rfind("writing " + (root / "layers/b/c.toml").string() + ": ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "layers/a.toml"));
    EXPECT_EQ(f.out.str(), "");
}

TEST(WriteLayers, RefusesTheWholeSetBeforeWriting) {
    cv_test::TempDir root;
    testing::CommandFixture f;
    // The bad layer comes second in each set, behind a good layers/a.toml. Were the checks made
    // file by file while writing, a.toml would be on disk when the second is refused, and the
    // check for `layers` at the end would fail. A0 can only continue a UTF-8 sequence, so on its
    // own it is not valid.
    for (const auto& [second, message] : std::vector<std::pair<cmds::tools::ImportedLayer, std::string>>{
             {layer("layers/a.toml"), "layers/a.toml is written twice by this import"},
             {layer("../a.toml"), "../a.toml is not a spec path"},
             {layer(".corvane/base/a.toml"), ".corvane/base/a.toml is not a spec path"},
             {layer("layers/b.toml", {}, "x = \"\xA0\"\n"), "layers/b.toml: stream did not contain valid UTF-8"}}) {
        EXPECT_EQ(cv_test::error_of([&] {
                      cmds::tools::write_layers(f.env(), {root.path(), {}}, {layer("layers/a.toml"), second});
                  }),
                  message);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "layers"));
    EXPECT_EQ(f.out.str(), "");
}

// A text the spec check refuses is written as generated: the importer made
// its findings warnings of the file, and the report shows them.
TEST(WriteLayers, WritesWhatTheSpecCheckRefusesAsGenerated) {
    // One text is a layer document of 10001 instances, the other is TOML that is no layer
    // document. The warning is handed in with the layer; write_layers adds none of its own here.
    const std::string many = cv_spec::importing::write_layer(layer_doc(10000));
    for (const std::string& text : {many, std::string("x = 1\n")}) {
        cv_test::TempDir root;
        testing::CommandFixture f;
        cmds::tools::write_layers(f.env(), {root.path(), {}},
                                  {layer("layers/a.toml"), layer("layers/b.toml", {"layers/b.toml: finding"}, text)});
        EXPECT_EQ(cv_core::fs::read_file(root / "layers/b.toml"), text);
        EXPECT_EQ(f.out.str(),
                  "in.conf → layers/a.toml (1 instance(s))\n"
                  "in.conf → layers/b.toml (1 instance(s))\n"
                  "  warning: layers/b.toml: finding\n");
    }
}

// ---- views ------------------------------------------------------------------

// The plugin's text, its schema read from the reply built whole.
void show_plugin(const output::Streams& s, const json& reply, AgentKind kind, std::string_view version) {
    output::TextOut out(s);
    render::plugin_detail(out, reply, render::ValueLists(reply), kind, version);
    out.finish();
}

TEST(CatalogViews, PluginDetail) {
    // The options come sorted by name. `required` may hold things that are no text: the 3 is
    // passed over and percpu gets "yes". A type list is joined with a comma, a default that is a
    // list prints as compact JSON, null as "-", and 0 as itself. Of a description only the first
    // line is kept, without its carriage return. The sample has no newline at its end and is given
    // one.
    const json reply = {
        {"section", "inputs"},
        {"plugin", "cpu"},
        {"description", "CPU usage"},
        {"since", "0.1.0"},
        {"schema",
         {{"required", {"percpu", 3}},
          {"properties",
           {{"percpu", {{"type", "boolean"}, {"default", 0}, {"description", "Per CPU\r\nmore"}}},
            {"name", {{"type", {"string", "null"}}, {"default", ""}, {"description", "\nlater"}}},
            {"tags", {{"default", {"a", "b"}}}},
            {"zone", {{"type", ""}, {"default", nullptr}}}}}}},
        {"sample", "[[inputs.cpu]]\n  percpu = true"},
    };
    io::StringWriter out, err;
    show_plugin({out, err, false}, reply, AgentKind::Telegraf, "1.30");
    EXPECT_EQ(out.str(),
              "plugin:      inputs.cpu (telegraf 1.30)\n"
              "description: CPU usage\n"
              "since:       0.1.0\n"
              "deprecated:  -\n"
              "\n"
              "options:\n"
              "  OPTION  TYPE         REQUIRED  DEFAULT    DESCRIPTION\n"
              "  name    string,null  -\n"
              "  percpu  boolean      yes       0          Per CPU\n"
              "  tags    -            -         [\"a\",\"b\"]\n"
              "  zone                 -         -\n"
              "\n"
              "sample:\n"
              "[[inputs.cpu]]\n"
              "  percpu = true\n");
}

TEST(CatalogViews, OptionsAndSampleOnlyWhenThere) {
    io::StringWriter out, err;
    // An empty `properties` object still prints the options heading with no rows, and a sample
    // that ends in a newline gets no second one.
    show_plugin({out, err, false},
                          {{"section", "outputs"}, {"plugin", "file"}, {"deprecated", true},
                           {"schema", {{"properties", json::object()}}}, {"sample", "x\n"}},
                          AgentKind::Vector, "v");
    EXPECT_EQ(out.str(),
              "plugin:      outputs.file (vector v)\n"
              "description: -\n"
              "since:       -\n"
              "deprecated:  yes\n"
              "\n"
              "options:\n"
              "  OPTION  TYPE  REQUIRED  DEFAULT  DESCRIPTION\n"
              "\n"
              "sample:\n"
              "x\n");
    io::StringWriter bare, err2;
    // Here `properties` is a number, so the options part is left out whole. Absent names print as
    // "-" on both sides of the dot.
    show_plugin({bare, err2, false}, {{"schema", {{"properties", 1}}}, {"sample", ""}},
                          AgentKind::Logstash, "8");
    EXPECT_EQ(bare.str(),
              "plugin:      -.- (logstash 8)\n"
              "description: -\n"
              "since:       -\n"
              "deprecated:  -\n");
    io::StringWriter table, err3;
    testing::print_list(render::plugins_list({table, err3, false}), json::object());
    EXPECT_EQ(table.str(), "SECTION  PLUGIN  SINCE  DEPRECATED  DESCRIPTION\n");
}

}  // namespace
}  // namespace va_deveziru
