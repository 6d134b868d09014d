// The built program running the tools group: the plugin catalog against a
// fake API server, and the imports in a real working copy.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Tests without a working copy use run(), which starts in `home`; the import tests use
// run_in_wc(), which starts in `wc_dir`. Both pass the same environment, so the program's home
// stays apart from the files being imported.
class Tools : public ::testing::Test {
protected:
    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    // Catalog bundles of telegraf 1.9.0 and 1.30.2 and one of vector; every
    // other catalog path answers with `reply`.
    void serve_catalog(json bundles, json reply) {
        // Registered ahead of the pattern below because the server takes the first handler that
        // matches, and `.*` would match this path too.
        api.server().Get("/api/v1/catalog/bundles",
                         seen.recording([bundles](const httplib::Request&, httplib::Response& res) {
                             res.set_content(json{{"items", bundles}}.dump(), "application/json");
                         }));
        // `reply` is copied into the handler, which runs long after this function has returned.
        api.server().Get(R"(/api/v1/catalog/.*)",
                         seen.recording([reply](const httplib::Request&, httplib::Response& res) {
                             res.set_content(reply.dump(), "application/json");
                         }));
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // A working copy of revision 7 at `wc`, as a checkout leaves it: the
    // base record and the base tree, whose files are also the working files.
    void make_working_copy(const std::map<std::string, std::string>& files = {}) {
        wc_dir.write(".corvane/base.json", "{\n  \"revision\": 7\n}\n");
        // Made even when no files are given, so the base tree exists and is empty instead of
        // missing.
        std::filesystem::create_directories(wc_dir / ".corvane/base");
        for (const auto& [path, text] : files) {
            wc_dir.write(path, text);
            wc_dir.write(".corvane/base/" + path, text);
        }
    }

    std::string read_wc(const std::string& path) const { return testing::read_text(wc_dir / path); }

    // Runs in the working copy's root.
    Result run_in_wc(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, wc_dir.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    cv_test::TempDir wc_dir;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

// As text "1.9.0" sorts after "1.30.2", so choosing 1.30.2 shows that versions are compared number
// by number. The vector bundle must not be taken for a telegraf one.
const json two_telegrafs = json::array({{{"agent_kind", "telegraf"}, {"version", "1.9.0"}},
                                        {{"agent_kind", "telegraf"}, {"version", "1.30.2"}},
                                        {{"agent_kind", "vector"}, {"version", "0.40.0"}}});

TEST_F(Tools, CatalogSearch) {
    serve_catalog(two_telegrafs, {{"items", {{{"section", "inputs"}, {"plugin", "cpu"}, {"since", "0.1.0"},
                                              {"deprecated", false}, {"description", "CPU"}}}}});
    Result r = run({"catalog", "search", "cpu"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "SECTION  PLUGIN  SINCE  DEPRECATED  DESCRIPTION\n"
              "inputs   cpu     0.1.0  no          CPU\n");
    // Without --version the search first asks for the bundles and then puts the newest telegraf
    // version, 1.30.2, into the second path.
    EXPECT_EQ(seen.targets(), (Strings{"/api/v1/catalog/bundles", "/api/v1/catalog/telegraf/1.30.2/plugins?q=cpu"}));
    seen.clear();
    // An empty search term is allowed and still sent, as `q=` with nothing after it.
    r = run({"catalog", "search", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen.back().target, "/api/v1/catalog/telegraf/1.30.2/plugins?q=");
}

TEST_F(Tools, CatalogWithoutABundleOfTheKind) {
    // The only bundle is of another kind, so no version can be chosen and the command fails
    // instead of searching the vector catalog.
    serve_catalog(json::array({{{"agent_kind", "vector"}, {"version", "0.40.0"}}}), json::object());
    Result r = run({"catalog", "search", "cpu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: no catalog bundle for telegraf\n");
}

TEST_F(Tools, CatalogShow) {
    serve_catalog(two_telegrafs,
                  {{"section", "inputs"},
                   {"plugin", "cpu"},
                   {"description", "Read metrics about cpu usage"},
                   {"since", "0.1.0"},
                   {"deprecated", false},
                   {"schema", {{"properties", {{"percpu", {{"type", "boolean"}, {"default", true}}}}}}},
                   {"sample", "[[inputs.cpu]]\n  percpu = true\n"}});
    // A version given by hand is used as typed: no request for the bundles is made, and "1.30"
    // goes into the path although the list has only 1.30.2.
    Result r = run({"catalog", "show", "telegraf", "inputs.cpu", "--version", "1.30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "plugin:      inputs.cpu (telegraf 1.30)\n"
              "description: Read metrics about cpu usage\n"
              "since:       0.1.0\n"
              "deprecated:  no\n"
              "\n"
              "options:\n"
              "  OPTION  TYPE     REQUIRED  DEFAULT  DESCRIPTION\n"
              "  percpu  boolean  -         true\n"
              "\n"
              "sample:\n"
              "[[inputs.cpu]]\n"
              "  percpu = true\n");
    EXPECT_EQ(seen.targets(), Strings{"/api/v1/catalog/telegraf/1.30/plugins/inputs/cpu"});

    // Only the first dot parts section from plugin, so inputs.a.b asks for plugin a.b in section
    // inputs. The space in the version has to be escaped as %20.
    r = run({"-o", "json", "catalog", "show", "telegraf", "inputs.a.b", "--version", "1 2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The fake server gives the same reply for each plugin path, so the name here is cpu although
    // a.b was asked for.
    EXPECT_EQ(json::parse(r.out)["plugin"], "cpu");
    EXPECT_EQ(seen.back().target, "/api/v1/catalog/telegraf/1%202/plugins/inputs/a.b");

    // The log is not cleared here, so an unchanged size shows that a name without a section is
    // refused before any request.
    const std::size_t sent = seen.size();
    r = run({"catalog", "show", "telegraf", "cpu"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: expected SECTION.PLUGIN, e.g. inputs.cpu\n");
    EXPECT_EQ(seen.size(), sent);
}

TEST_F(Tools, CommandsListsTheNewLeaves) {
    Result r = run({"commands"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The line break in front ties each name to the start of a line, and the space behind it marks
    // where the word ends.
    for (const char* line : {"\nimport vector ", "\ncatalog search ", "\nmib ", "\ntelegraf-parse "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // The columns are as wide as their longest cell, which grows as commands land.
    std::string table;
    // Copies the output but keeps only the first space of each run, so the rows below can be
    // compared whatever the column widths are.
    for (char c : r.out)
        if (c != ' ' || table.empty() || table.back() != ' ') table += c;
    EXPECT_NE(table.find("\nimport vector local-stage Turn a Vector config file or config directory into layers\n"),
              std::string::npos);
    EXPECT_NE(table.find("\ncatalog show remote-read A plugin: options, schema, sample and docs\n"), std::string::npos);
}

// ---- import telegraf ----------------------------------------------------------

const std::map<std::string, std::string> telegraf_etc = {
    {"etc/inputs.conf", "[[inputs.cpu]]\n  percpu = true\n\n[[inputs.cpu]]\n  totalcpu = false\n"},
    {"etc/telegraf.d/inputs.conf", "[[inputs.mem]]\n"},
};

TEST_F(Tools, ImportTelegraf) {
    make_working_copy();
    // Both files are called inputs.conf, so their layers would collide; the second one becomes
    // inputs-2.toml. The first file also has two cpu inputs, which become inputs.cpu and
    // inputs.cpu.2.
    for (const auto& [path, text] : telegraf_etc) wc_dir.write(path, text);
    // Lies outside etc/, so the first import does not see it; it matters once --local names its
    // directory.
    wc_dir.write("local/hosts.conf", "[[inputs.mem]]\n");
    Result r = run_in_wc({"import", "telegraf", "etc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "inputs.conf → layers/imported/inputs.toml (2 instance(s))\n"
              "telegraf.d/inputs.conf → layers/imported/inputs-2.toml (1 instance(s))\n");
    const std::string first = read_wc("layers/imported/inputs.toml");
    EXPECT_NE(first.find("[spec.instances.\"inputs.cpu\".options]\npercpu = true\n"), std::string::npos) << first;
    EXPECT_NE(first.find("[spec.instances.\"inputs.cpu.2\".options]\ntotalcpu = false\n"), std::string::npos) << first;
    EXPECT_NE(first.find("name = \"imported-inputs\""), std::string::npos) << first;
    // The new layers are local changes of the working copy.
    r = run_in_wc({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("A layers/imported/inputs.toml\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A layers/imported/inputs-2.toml\n"), std::string::npos) << r.out;

    // The same import again, now with a local directory and a selector. It writes the same two
    // paths, so the layers of the first run are replaced.
    r = run_in_wc({"-o", "json", "import", "telegraf", "etc", "--local", "local", "--selector", "stage in (prod)"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json items = json::parse(r.out)["items"];
    ASSERT_EQ(items.size(), 2u);
    // Only the layer with inputs.mem gets the warning, since hosts.conf has that input too; the
    // cpu inputs of the other layer have no double there.
    EXPECT_EQ(items[1], (json{{"instances", {"inputs.mem"}},
                              {"path", "layers/imported/inputs-2.toml"},
                              {"source", "telegraf.d/inputs.conf"},
                              {"warnings", {"inputs.mem: inputs.mem is also in the local directory (hosts.conf); "
                                            "side by side, Telegraf runs both"}}}));
    EXPECT_EQ(items[0]["warnings"], json::array());
    EXPECT_NE(read_wc("layers/imported/inputs.toml").find("values = [\"prod\"]"), std::string::npos);
    // The local directory is only compared against.
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers/imported/hosts.toml"));
}

TEST_F(Tools, ImportTelegrafRefusesBeforeWriting) {
    make_working_copy();
    for (const auto& [path, text] : telegraf_etc) wc_dir.write(path, text);
    // The prefixes stand for three ways out of the spec tree: no directory at all, a step above
    // the root, and the working copy's own records. The refusal quotes the path as joined, so the
    // empty prefix gives "/inputs.toml".
    for (const char* prefix : {"", "../x", ".corvane/base"}) {
        SCOPED_TRACE(prefix);
        Result r = run_in_wc({"import", "telegraf", "etc", "--prefix", prefix});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + std::string(prefix) + "/inputs.toml is not a spec path\n");
    }
    // One closing bracket is missing. etc/inputs.conf is still valid, but one broken file has to
    // stop the whole import.
    wc_dir.write("etc/telegraf.d/inputs.conf", "[[inputs.mem]\n");
    Result r = run_in_wc({"import", "telegraf", "etc"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix, which leaves the wording of the TOML parser open.
    EXPECT_EQ(r.err.rfind("error: telegraf.d/inputs.conf: not valid TOML: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    // The broken file is still in place, yet the error is about the selector and the status is 2:
    // options are checked before the input is parsed.
    r = run_in_wc({"import", "telegraf", "etc", "--selector", "stage in prod"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("error: invalid selector: ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers"));
    // The place where the prefix "../x" would have put the layer, next to the working copy.
    EXPECT_FALSE(std::filesystem::exists(wc_dir.path().parent_path() / "x/inputs.toml"));

    // The home directory has neither a working copy nor an etc/, and the error names the first:
    // the working copy is looked for before the input.
    r = run_binary({{"import", "telegraf", "etc"}, "", env, home.path().string(), std::nullopt});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: not in a working copy (run `corvcli spec pull` first)\n");
}

TEST_F(Tools, ImportRemovesTheTemporariesAKilledImportLeft) {
    make_working_copy();
    for (const auto& [path, text] : telegraf_etc) wc_dir.write(path, text);
    // What a killed write of each layer leaves beside it, and files of others.
    const char* ours[] = {"layers/imported/.inputs.toml.tmp-abcdefghij", "layers/imported/.inputs-2.toml.tmp-0123456789"};
    // Each of these misses the pattern in one way: another suffix, a file this import does not
    // write, capitals among the ten characters, and no pattern at all. Removing one would destroy
    // somebody else's file.
    const char* theirs[] = {"layers/imported/.inputs.toml.swp", "layers/imported/.notes.txt.tmp-abcdefghij",
                            "layers/imported/.inputs.toml.tmp-ABCDEFGHIJ", "layers/imported/keep.tmp"};
    for (const char* path : ours) wc_dir.write(path, "half a lay");
    for (const char* path : theirs) wc_dir.write(path, "mine");
    const Result r = run_in_wc({"import", "telegraf", "etc"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* path : ours) EXPECT_FALSE(std::filesystem::exists(wc_dir / path)) << path;
    for (const char* path : theirs) EXPECT_EQ(read_wc(path), "mine") << path;
}

TEST_F(Tools, ImportTelegrafFromASubdirectoryWritesAtTheRoot) {
    make_working_copy();
    wc_dir.write("conf/telegraf.conf",
                 "[global_tags]\n  dc = \"x\"\n  rack = 5\n\n[agent]\n  interval = \"10s\"\n\n"
                 "[[outputs.file]]\n  files = [\"stdout\"]\n");
    // The input is found relative to conf/, where the command runs, while the layer goes below the
    // root of the working copy.
    Result r = run_binary({{"import", "telegraf", "telegraf.conf"}, "", env, (wc_dir / "conf").string(), std::nullopt});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "telegraf.conf → layers/imported/telegraf.toml (2 instance(s))\n");
    const std::string layer = read_wc("layers/imported/telegraf.toml");
    // Telegraf's global tags are strings, so the number 5 is written with quotes.
    EXPECT_NE(layer.find("rack = \"5\""), std::string::npos) << layer;
}

// ---- import hiera -------------------------------------------------------------

const std::map<std::string, std::string> hierarchy = {
    {"hiera.yaml",
     "version: 5\n"
     "defaults:\n"
     "  datadir: data\n"
     "  data_hash: yaml_data\n"
     "hierarchy:\n"
     "  - name: \"Per-OS\"\n"
     "    path: \"os/%{facts.os.family}.yaml\"\n"
     "  - name: \"Per-role\"\n"
     "    path: \"roles/%{Role}.yaml\"\n"
     "  - name: \"Common\"\n"
     "    path: \"common.yaml\"\n"},
    {"data/os/Debian.yaml", "telegraf::inputs:\n  cpu:\n    percpu: yes\n"},
    {"data/roles/web.yaml", "telegraf::inputs:\n  nginx:\n    urls: [\"http://localhost/status\"]\n"},
    {"data/common.yaml",
     "defaults: &cpu_defaults\n  percpu: true\n  totalcpu: true\n"
     "telegraf::outputs:\n  file:\n    files: [\"stdout\"]\n"
     "telegraf::inputs:\n  cpu:\n    <<: *cpu_defaults\n    totalcpu: false\n"},
};

// The warning for a key set at several levels. The count is 3 because the Debian, web and common
// files all set telegraf::inputs, even when the web file itself is skipped for want of a label.
const std::string set_at_three_levels =
    "telegraf::inputs is set at 3 levels with first-found lookup: in Puppet the most specific one replaces the "
    "others, as layers they add up; remove instances a more specific level drops with ensure = \"absent\"";

TEST_F(Tools, ImportHiera) {
    make_working_copy();
    for (const auto& [path, text] : hierarchy) wc_dir.write("puppet/" + path, text);
    Result r = run_in_wc({"import", "hiera", "puppet"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The Debian and common files become layers. The role file does not, because nothing says
    // which label %{Role} stands for, while %{facts.os.family} maps to the label os.family without
    // help.
    EXPECT_EQ(r.out,
              "data/os/Debian.yaml → layers/hiera/per-os/debian.toml (1 instance(s))\n"
              "  warning: data/roles/web.yaml: %{Role} has no label key (use --fact Role=LABEL); skipped\n"
              "  warning: " + set_at_three_levels + "\n"
              "data/common.yaml → layers/hiera/common/common.toml (2 instance(s))\n");
    const std::string os = read_wc("layers/hiera/per-os/debian.toml");
    // The hierarchy lists the most specific level first, so Per-OS has to outrank Common when
    // layers are combined; its precedence is 300.
    EXPECT_NE(os.find("precedence = 300"), std::string::npos) << os;
    // The data file says `yes`, which the Hiera import reads as a boolean, as YAML 1.1 does. The
    // Vector import below keeps the same word as a string.
    EXPECT_NE(os.find("percpu = true"), std::string::npos) << os;
    // The file name is lower-cased to debian.toml, but the label value keeps its capital, or the
    // selector would no longer match the fact.
    EXPECT_NE(os.find("\"os.family\" = \"Debian\""), std::string::npos) << os;
    const std::string common = read_wc("layers/hiera/common/common.toml");
    // The merge key `<<` brings in percpu and totalcpu, both true. The key written beside it wins,
    // so totalcpu ends up false and percpu stays true.
    EXPECT_NE(common.find("totalcpu = false"), std::string::npos) << common;
    EXPECT_NE(common.find("percpu = true"), std::string::npos) << common;

    // Spaces around both parts of the mapping are dropped, so this means Role=role. The new prefix
    // keeps these layers apart from those of the first run.
    r = run_in_wc({"-o", "json", "import", "hiera", "puppet", "--fact", " Role = role ", "--prefix", "layers/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json items = json::parse(r.out)["items"];
    // With the role mapped, the web file is no longer skipped, and the three data files give three
    // layers in the order of the hierarchy.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]["source"], "data/roles/web.yaml");
    EXPECT_EQ(items[0]["warnings"], json{set_at_three_levels});
    // The path is taken from the report, so this also shows that the report names a file that was
    // really written.
    EXPECT_NE(read_wc(items[1]["path"].get<std::string>()).find("role = \"web\""), std::string::npos);
}

TEST_F(Tools, ImportHieraFailures) {
    make_working_copy();
    for (const auto& [path, text] : hierarchy) wc_dir.write(path, text);
    // The mapping has no "=", which is a mistake in the command line, so the status is 2 and not
    // the 1 of a failed import.
    Result r = run_in_wc({"import", "hiera", ".", "--fact", "os"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: --fact os: expected VAR=LABEL\n");
    // Aliases that multiply: `a` holds 2 values and each of the six lists after it repeats the one
    // before ten times, so `g` stands for 2 x 10^6 = 2,000,000 values in a few hundred bytes. The
    // import has to refuse the file instead of expanding it.
    wc_dir.write("data/common.yaml", "a: &a [1, 2]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                                     "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
                                     "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                                     "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
                                     "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
                                     "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\n");
    r = run_in_wc({"import", "hiera", "."});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: data/common.yaml: not valid YAML: ", 0), 0u) << r.err;
    // In quotes the version is a string and not the number 5, so the hierarchy is turned down.
    wc_dir.write("hiera.yaml", "version: \"5\"\nhierarchy: []\n");
    r = run_in_wc({"import", "hiera", "."});
    EXPECT_EQ(r.err, "error: hiera.yaml: only Hiera 5 hierarchies are imported\n");
    // None of the three failures may leave a layer, although the Debian and web files were valid
    // throughout.
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers"));
}

TEST_F(Tools, ImportsEndOnATokenNoYamlDocumentCanStartWith) {
    // yaml-cpp hands out empty documents at the ',' without end.
    make_working_copy();
    for (const auto& [path, text] : hierarchy) wc_dir.write("puppet/" + path, text);
    wc_dir.write("puppet/data/common.yaml", "# comment\n,");
    wc_dir.write("filebeat.yml", "# filebeat.inputs\n,");
    wc_dir.write("winlogbeat.yml", ",\nwinlogbeat.event_logs: []\n");
    const struct {
        Strings args;
        const char* err;
    } cases[] = {
        {{"import", "hiera", "puppet"}, "error: data/common.yaml: not valid YAML: unexpected ',' at line 2, column 1\n"},
        {{"import", "filebeat", "filebeat.yml"}, "error: config: not valid YAML: unexpected ',' at line 2, column 1\n"},
        {{"import", "winlogbeat", "winlogbeat.yml"},
         "error: config: not valid YAML: unexpected ',' at line 1, column 1\n"},
    };
    for (const auto& c : cases) {
        // If the importer kept asking the parser for the next document, this call would not
        // return; the test needs the program to end by itself as much as it needs the message.
        const Result r = run_in_wc(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
    // The hierarchy's other data files are valid, but they are not written once common.yaml has
    // failed.
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers"));
}

TEST_F(Tools, AnInputThatCannotBeReadIsNamedAsBeingRead) {
    make_working_copy();
    // 16 << 20 is 16,777,216 bytes, and the one added makes the file just too large. It is a
    // single comment line, so its size is the only thing to object to.
    const std::string big((std::size_t{16} << 20) + 1, '#');
    // The byte E9 is an accented e in Latin-1. In UTF-8 it would have to start a three-byte
    // sequence, and the space after it cannot continue one.
    const std::string latin1 = "caf\xE9 = 1\n";
    wc_dir.write("big.conf", big);
    wc_dir.write("latin1.conf", latin1);
    wc_dir.write("big/hiera.yaml", big);
    wc_dir.write("latin1/hiera.yaml", latin1);
    const std::string root = wc_dir.path().string();
    const struct {
        const char* input;  // a directory for hiera, a file for the others
        const char* cause;
    } causes[] = {
        {"missing", "No such file or directory"},
        {"big", "larger than 16 MiB"},
        {"latin1", "not valid UTF-8"},
    };
    // Six importers times three causes make 18 runs, which all have to word a read failure alike
    // and give the full path of the file.
    for (const char* importer : {"telegraf", "hiera", "logstash", "vector", "filebeat", "winlogbeat"}) {
        const bool hiera = std::string_view(importer) == "hiera";
        for (const auto& c : causes) {
            const bool missing = std::string_view(c.input) == "missing";
            // For "big", telegraf gets big.conf, while hiera gets the directory big and reads
            // big/hiera.yaml in it. The missing input has no ending, so it is neither a file nor a
            // directory for any importer.
            const std::string input = std::string(c.input) + (hiera || missing ? "" : ".conf");
            const std::string read = root + "/" + input + (hiera ? "/hiera.yaml" : "");
            std::string want = "error: reading " + read + ": " + c.cause + "\n";
            // A Telegraf path that is neither file nor directory has no *.conf file to read.
            if (missing && !hiera && std::string_view(importer) == "telegraf") {
                want = "error: no *.conf files in " + root + "/missing\n";
            }
            const Result r = run_in_wc({"import", importer, input});
            EXPECT_EQ(r.status, 1) << importer << " " << input;
            EXPECT_EQ(r.err, want) << importer << " " << input;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers"));
}

// ---- import logstash ----------------------------------------------------------

TEST_F(Tools, ImportLogstash) {
    make_working_copy();
    // Files are taken in the order of their names as text, so 10-a.conf comes before 2-b.conf.
    // Numbers continue from one file to the next, so the order decides the names checked below.
    wc_dir.write("conf.d/10-a.conf",
                 "input { beats { port => 5044 } }\n"
                 "filter {\n  mutate { add_tag => [\"a\"] }\n  mutate { add_field => { \"x\" => \"a\\tb\" } }\n}\n");
    wc_dir.write("conf.d/2-b.conf", "input { beats { port => 5045 } }\nfilter { mutate { } }\n");
    // The name ends in "~", as editors name their backups, and must be passed over; its text would
    // not parse as a Logstash config.
    wc_dir.write("conf.d/x.conf~", "this is not read");
    Result r = run_in_wc({"import", "logstash", "conf.d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "10-a.conf → layers/imported/10-a.toml (3 instance(s))\n"
              "2-b.conf → layers/imported/2-b.toml (2 instance(s))\n");
    const std::string b = read_wc("layers/imported/2-b.toml");
    // 10-a.conf already holds one beats input and two mutate filters, so the ones in 2-b.conf
    // become beats-2 and mutate-3 instead of starting again at one.
    EXPECT_NE(b.find("\"input.beats.beats-2\""), std::string::npos) << b;
    EXPECT_NE(b.find("\"filter.mutate.mutate-3\""), std::string::npos) << b;
    EXPECT_NE(b.find("order = 20"), std::string::npos) << b;
    // `diff` shows them as new files.
    r = run_in_wc({"diff", "--stat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" 2 file(s) changed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" layers/imported/2-b.toml | +"), std::string::npos) << r.out;

    // A single file works as well as a directory, and its layer is still named after the file.
    r = run_in_wc({"-o", "json", "import", "logstash", "conf.d/10-a.conf", "--escapes", "--prefix", "layers/ls"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["items"][0]["path"], "layers/ls/10-a.toml");
    // The config holds a backslash and a "t". With --escapes the two are read as a tab, which the
    // TOML layer writes as \t again; a backslash kept as such would be doubled in a quoted TOML
    // string.
    EXPECT_NE(read_wc("layers/ls/10-a.toml").find("a\\tb"), std::string::npos);
}

TEST_F(Tools, ImportLogstashFailures) {
    make_working_copy();
    // The first line is a complete section, so the parser gets as far as the stray word, and the
    // message lists what could have stood there.
    wc_dir.write("bad.conf", "input { beats { } }\nx\n");
    Result r = run_in_wc({"import", "logstash", "bad.conf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "error: bad.conf: Expected one of \"#\", \"filter\", \"input\", \"output\", [ \\t\\r\\n], end of input "
              "at line 2, column 1\n");
    // A directory without config files is an error, so a mistyped path does not pass for an import
    // with nothing to do.
    std::filesystem::create_directories(wc_dir / "empty");
    r = run_in_wc({"import", "logstash", "empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + (wc_dir / "empty").string() + ": no config files\n");
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "layers"));
}

// ---- import vector ------------------------------------------------------------

TEST_F(Tools, ImportVector) {
    make_working_copy();
    // The input has a source name with a capital and a space, which cannot be kept as a component
    // id, a transform with a named output, and a top-level table the import leaves out.
    wc_dir.write("vector.yaml",
                 "data_dir: /var/lib/vector\n"
                 "api:\n  enabled: true\n"
                 "sources:\n  My Source:\n    type: file\n    include: [\"/var/log/*.log\"]\n"
                 "transforms:\n  router:\n    type: route\n    inputs: [\"My Source\"]\n"
                 "    route:\n      errors: '.level == \"error\"'\n"
                 "sinks:\n  out:\n    type: console\n    inputs: [router.errors]\n"
                 "    encoding:\n      codec: json\n"
                 "    acknowledgements:\n      enabled: yes\n");
    Result r = run_in_wc({"import", "vector", "vector.yaml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start of the output is compared, so warnings after these two do not matter here.
    EXPECT_EQ(r.out.rfind("vector.yaml → layers/imported/vector.toml (4 instance(s))\n"
                          "  warning: top-level api is not imported\n"
                          "  warning: sources.My Source: renamed to my-source (component ids are [a-z0-9_-]; "
                          "corvane* is reserved)\n",
                          0),
              0u)
        << r.out;
    const std::string layer = read_wc("layers/imported/vector.toml");
    // The transform referred to the source by its old name; the reference has to follow the
    // rename, or the transform would point at nothing.
    EXPECT_NE(layer.find("inputs = [\"my-source\"]"), std::string::npos) << layer;
    // A reference to a named output keeps the part after the dot.
    EXPECT_NE(layer.find("inputs = [\"router.errors\"]"), std::string::npos) << layer;
    // `yes` stays a string here, unlike in the Hiera import above, where it turns into true.
    EXPECT_NE(layer.find("enabled = \"yes\""), std::string::npos) << layer;
}

TEST_F(Tools, YamlEscapesOfSpacesAndLineBreaksReadBackFromTheLayers) {
    // \_ \N \L \P are U+00A0, U+0085, U+2028 and U+2029; the layers hold
    // them as UTF-8 (U+0085, a control, escaped) and `status` reads them.
    make_working_copy();
    // The doubled backslashes are for C++; the file itself holds YAML escapes such as \_ inside
    // quoted strings.
    wc_dir.write("vector.yaml",
                 "sources:\n  in:\n    type: demo_logs\n    format: shuffle\n"
                 "    lines: [\"l1\\nx\\_y\\n\", \"one\\_line\", \"\\L\\P\\N\"]\n"
                 "sinks:\n  out:\n    type: console\n    inputs: [in]\n    encoding:\n      codec: json\n");
    wc_dir.write("filebeat.yml",
                 "filebeat.inputs:\n  - type: filestream\n    id: n\n    paths: [\"/var/log/a\\_b.log\"]\n");
    Result r = run_in_wc({"import", "vector", "vector.yaml"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_in_wc({"import", "filebeat", "filebeat.yml"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string vector_layer = read_wc("layers/imported/vector.toml");
    // The layer writes this text over several lines, so the search is for real line breaks and not
    // for \n.
    EXPECT_NE(vector_layer.find("l1\nx\u00a0y\n"), std::string::npos) << vector_layer;
    EXPECT_NE(vector_layer.find("\"one\u00a0line\""), std::string::npos) << vector_layer;
    EXPECT_NE(vector_layer.find("\"\u2028\u2029\\u0085\""), std::string::npos) << vector_layer;
    EXPECT_NE(read_wc("layers/imported/filebeat.toml").find("\"/var/log/a\u00a0b.log\""), std::string::npos);
    r = run_in_wc({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A layer that could not be read back would carry a count of syntax errors at the end of its
    // line; the exact comparison shows that neither does.
    EXPECT_EQ(r.out, "base r7\nA layers/imported/filebeat.toml\nA layers/imported/vector.toml\n");
}

TEST_F(Tools, ImportVectorDirectoryAndFailures) {
    make_working_copy();
    wc_dir.write("v/vector.toml", "[sources.in]\ntype = \"stdin\"\n");
    // The sink takes its input from a source in the other file, so the two only make sense as one
    // configuration.
    wc_dir.write("v/vector.yaml", "sinks:\n  out:\n    type: console\n    inputs: [in]\n");
    Result r = run_in_wc({"-o", "json", "import", "vector", "v"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json items = json::parse(r.out)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["path"], "layers/imported/vector.toml");
    // Both files would become vector.toml; the second one in the order of names gets the number.
    EXPECT_EQ(items[1]["path"], "layers/imported/vector-2.toml");

    // This is valid JSON, but a list, and a Vector config needs named tables at its top.
    wc_dir.write("x.json", "[1, 2]");
    r = run_in_wc({"import", "vector", "x.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: x.json: the top level is not a table\n");
}

// ---- import filebeat, winlogbeat ---------------------------------------------

const char* const filebeat_yml =
    "filebeat.inputs:\n"
    "  - type: filestream\n"
    "    id: nginx\n"
    "    paths: [\"/var/log/nginx/*.log\"]\n"
    "  - type: filestream\n"
    "    id: old\n"
    "    enabled: no\n"
    "    paths: [\"/var/log/old.log\"]\n"
    "filebeat.modules:\n"
    "  - module: system\n"
    "output.kafka:\n"
    "  hosts: [\"kafka:9092\"]\n"
    "  topic: logs\n"
    "  password: ${KAFKA_PW}\n"
    "  ssl.key_passphrase: hunter2\n"
    "setup.kibana.host: \"kibana:5601\"\n"
    "logging.level: info\n";

TEST_F(Tools, ImportFilebeat) {
    make_working_copy();
    wc_dir.write("filebeat.yml", filebeat_yml);
    Result r = run_in_wc({"import", "filebeat", "filebeat.yml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the nginx input is counted, because the other one is disabled. The Kafka output becomes
    // a route, and its two credentials become secrets of their own, whether the file held a
    // reference or the value itself.
    EXPECT_EQ(r.out,
              "filebeat.yml → layers/imported/filebeat.toml (1 input(s))\n"
              "  + routes/imported-filebeat.toml\n"
              "  + secrets/imported_filebeat_password.toml\n"
              "  + secrets/imported_filebeat_ssl_key_passphrase.toml\n"
              "  warning: filebeat.yml: output.kafka.password (a keystore or environment reference) is now Secret "
              "imported_filebeat_password: set its value\n"
              "  warning: filebeat.yml: output.kafka.ssl.key_passphrase (a value in the file) is now Secret "
              "imported_filebeat_ssl_key_passphrase: set its value\n"
              "  warning: filebeat.yml: module system needs its Elastic integration package; not imported\n"
              "  warning: filebeat.yml: logging.level is not imported\n"
              "  warning: filebeat.yml: setup.kibana is not imported\n"
              "  warning: filebeat.yml: input old is disabled; not imported\n");
    // The passphrase stands in plain text in the input. It must appear neither in the printed
    // warnings nor, as checked below, in a written file, since the spec files only name the secret
    // and its value is set separately.
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
    // Joined into one text so that a single search covers the layer, the route and both secrets.
    std::string written;
    for (const char* path : {"layers/imported/filebeat.toml", "routes/imported-filebeat.toml",
                             "secrets/imported_filebeat_password.toml",
                             "secrets/imported_filebeat_ssl_key_passphrase.toml"}) {
        written += read_wc(path);
    }
    EXPECT_NE(written.find("filestream-nginx"), std::string::npos) << written;
    EXPECT_EQ(written.find("hunter2"), std::string::npos);

    r = run_in_wc({"-o", "json", "import", "filebeat", "filebeat.yml", "--prefix", "layers/beats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
    const json report = json::parse(r.out);
    // The prefix moves the layer only. The route and the secrets keep their directories and names,
    // as the list below shows.
    EXPECT_EQ(report["path"], "layers/beats/filebeat.toml");
    EXPECT_EQ(report["files"], (json{"routes/imported-filebeat.toml", "secrets/imported_filebeat_password.toml",
                                     "secrets/imported_filebeat_ssl_key_passphrase.toml"}));
    EXPECT_EQ(report["secrets"], (json{"imported_filebeat_password", "imported_filebeat_ssl_key_passphrase"}));
    EXPECT_EQ(report["source"], "filebeat.yml");
    // With one value in braces, json builds a list of one element, which is the form the report
    // uses.
    EXPECT_EQ(report["instances"], json{"inputs.nginx"});
}

// An import that ends in an error prints that error alone: not the
// warnings of the conversions that came before it, and nothing is written.
TEST_F(Tools, AnImportThatEndsInAnErrorPrintsThatErrorAlone) {
    // The first case is full of sections that an import that worked might warn about, such as a
    // disabled input, and still only the error may appear.
    make_working_copy();
    const struct {
        const char* beat;
        const char* yml;
        const char* error;
    } cases[] = {
        {"filebeat",
         "filebeat.prospectors:\n"
         "  - type: log\n"
         "    paths: [/var/log/a.log]\n"
         "filebeat.autodiscover:\n"
         "  providers: []\n"
         "filebeat.inputs:\n"
         "  - {type: filestream, id: old, enabled: false}\n"
         "output.console: {}\n",
         "error: filebeat: no inputs to import\n"},
        {"filebeat", "filebeat.inputs:\n  - {type: filestream, id: a, enabled: false}\n",
         "error: filebeat: no inputs to import\n"},
        {"filebeat", "filebeat.inputs: []\n", "error: filebeat: no inputs to import\n"},
        {"winlogbeat", "winlogbeat.event_logs: []\noutput.console: {}\n", "error: winlogbeat: no inputs to import\n"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.beat) + ".yml";
        wc_dir.write(file, c.yml);
        // With `-o json` nothing goes to standard output either, so a script reading it does not
        // get half a report.
        for (const Strings& args : {Strings{"import", c.beat, file}, Strings{"-o", "json", "import", c.beat, file}}) {
            const Result r = run_in_wc(args);
            EXPECT_EQ(r.status, 1) << c.yml;
            EXPECT_EQ(r.out, "") << c.yml;
            EXPECT_EQ(r.err, c.error) << c.yml;
        }
    }
    // These are the three directories a Beats import writes to; checking layers/ alone would miss
    // a route or secret written too early.
    for (const char* dir : {"layers", "routes", "secrets"}) EXPECT_FALSE(std::filesystem::exists(wc_dir / dir)) << dir;
}

// A filebeat.yml of `inputs` filestream inputs, each some twenty keys in
// the layer, with an output whose key becomes a secret.
std::string many_inputs(int inputs) {
    // The key is given as a reference to the environment, so the import also makes a secret and a
    // route, which the test below finds in `status`.
    std::string yml = "output.elasticsearch:\n  hosts: [\"https://es:9200\"]\n  api_key: ${ES_KEY}\n"
                      "filebeat.inputs:\n";
    for (int i = 0; i < inputs; ++i) {
        const std::string n = std::to_string(i);
        yml += "  - type: filestream\n    id: svc-" + n + "\n    paths: [/var/log/svc" + n +
               "/*.log]\n    tags: [svc]\n    fields: {service: svc" + n + ", team: platform";
        // These fourteen fields with service and team make 16, and type, id, paths and tags bring
        // an input to 20 keys. 500 inputs then have 500 x 20 = 10,000, right at the limit the test
        // is about, so lowering either number may lose the finding.
        for (const char* field : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"}) {
            yml += std::string(", ") + field + ": " + n;
        }
        yml += "}\n";
    }
    return yml;
}

// A generated text the spec check refuses is written as generated, exit 0,
// each finding a warning that names its file where it names no key; `status`
// then marks the file with the number of its findings.
TEST_F(Tools, AnImportWritesWhatTheSpecCheckRefusesAsGenerated) {
    // Builds forty tables one inside the other, which is past the limit of 32, as {a: {a: ... 1}}
    // on a single line. The closing braces must match the opening ones, or the YAML parser would
    // refuse the file before the spec check sees it.
    std::string nested = "sources:\n  in:\n    type: demo_logs\n    x: ";
    for (int i = 0; i < 40; ++i) nested += "{a: ";
    nested += "1" + std::string(40, '}') + "\n";
    const struct {
        const char* what;
        const char* input;  // written at the working copy's root
        std::string text;
        Strings args;
        const char* path;
        std::string warning;
        // Shows that the refused text was written as it is, for example `interval = inf`, and not
        // repaired or left out.
        const char* written;  // found in the written text
        // Compared in full, so it must list each file the import makes. The case with too many
        // keys has three, and only its layer carries a finding.
        const char* status;  // the lines of `status` after its head line
    } cases[] = {
        {"a layer under routes/", "t.conf", "[[inputs.cpu]]\n",
         {"import", "telegraf", "t.conf", "--prefix", "routes/imported"}, "routes/imported/t.toml",
         "routes/imported/t.toml: a Layer must live under layers/", "\"inputs.cpu\"",
         "A routes/imported/t.toml  (1 syntax error(s))\n"},
        {"an empty type", "v.yaml",
         "sources:\n  in:\n    type: \"\"\nsinks:\n  out:\n    type: console\n    inputs: [in]\n",
         {"import", "vector", "v.yaml"}, "layers/imported/v.toml",
         "spec.instances.\"sources..in\": instance key \"sources..in\" must be <section>.<plugin>[.<name>]",
         "\"sources..in\"", "A layers/imported/v.toml  (1 syntax error(s))\n"},
        {"a Vector .inf", "v.yaml", "sources:\n  in:\n    type: demo_logs\n    interval: .inf\n",
         {"import", "vector", "v.yaml"}, "layers/imported/v.toml", "layers/imported/v.toml: nan and inf are not allowed",
         "interval = inf", "A layers/imported/v.toml  (1 syntax error(s))\n"},
        {"a Hiera .nan", "h/data/common.yaml", "telegraf::inputs:\n  cpu:\n    x: .nan\n",
         {"import", "hiera", "h"}, "layers/hiera/common/common.toml",
         "layers/hiera/common/common.toml: nan and inf are not allowed", "x = nan",
         "A layers/hiera/common/common.toml  (1 syntax error(s))\n"},
        {"a Filebeat .inf", "fb.yml",
         "filebeat.inputs:\n  - type: filestream\n    id: a\n    paths: [/a]\n    fields: {x: .inf}\n",
         {"import", "filebeat", "fb.yml"}, "layers/imported/fb.toml", "layers/imported/fb.toml: nan and inf are not allowed",
         "x = inf", "A layers/imported/fb.toml  (1 syntax error(s))\n"},
        {"nesting deeper than 32", "v.yaml", nested, {"import", "vector", "v.yaml"}, "layers/imported/v.toml",
         "layers/imported/v.toml: nesting deeper than 32", "\na = { a = 1 }\n",
         "A layers/imported/v.toml  (1 syntax error(s))\n"},
        {"more than 10000 keys", "filebeat.yml", many_inputs(500), {"import", "filebeat", "filebeat.yml"},
         "layers/imported/filebeat.toml", "layers/imported/filebeat.toml: more than 10000 keys", "svc-499",
         "A layers/imported/filebeat.toml  (1 syntax error(s))\nA routes/imported-filebeat.toml\n"
         "A secrets/imported_filebeat_api_key.toml\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each output format gets a new working copy, so `status` sees only what this one import
        // wrote.
        for (const bool json_output : {false, true}) {
            cv_test::TempDir wc;
            wc.write(".corvane/base.json", "{\n  \"revision\": 7\n}\n");
            std::filesystem::create_directories(wc / ".corvane/base");
            // Written for each case although only the Hiera one reads it; it lies outside the spec
            // directories, so `status` does not list it.
            wc.write("h/hiera.yaml", "version: 5\nhierarchy:\n  - name: common\n    path: common.yaml\n");
            wc.write(c.input, c.text);
            Strings args = c.args;
            // The output format is an option of the program and not of the command, so it goes in
            // front of `import`.
            if (json_output) args.insert(args.begin(), {"-o", "json"});
            Result r = run_binary({args, "", env, wc.path().string(), std::nullopt});
            // The findings are warnings in the report on standard output, so standard error has to
            // stay empty.
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0) << (json_output ? "-o json" : "table");
            // After a failed run there is no report, and parsing it as JSON would throw and end
            // the remaining cases.
            if (r.status != 0) continue;
            if (json_output) {
                // The layer imports' report lists layers; the Beats report is one object.
                const json report = json::parse(r.out);
                const json& warnings = report.contains("items") ? report["items"][0]["warnings"] : report["warnings"];
                EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.warning), warnings.end()) << r.out;
            } else {
                // The two spaces in front and the line break behind pin the whole warning line, so
                // nothing may be added to the text.
                EXPECT_NE(r.out.find("  warning: " + c.warning + "\n"), std::string::npos) << r.out;
            }
            const std::string written = testing::read_text(wc / c.path);
            // On failure only the first 2000 characters are shown, as the layer with 500 inputs is
            // very long.
            EXPECT_NE(written.find(c.written), std::string::npos) << written.substr(0, 2000);
            r = run_binary({{"status"}, "", env, wc.path().string(), std::nullopt});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::string("base r7\n") + c.status);
        }
    }
}

TEST_F(Tools, ImportWinlogbeat) {
    make_working_copy();
    // The event log has no id, so the instance takes its name from the log itself, in lower case:
    // winlog-application.
    wc_dir.write("winlogbeat.yml", "winlogbeat.event_logs:\n  - name: Application\n");
    Result r = run_in_wc({"import", "winlogbeat", "winlogbeat.yml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("winlogbeat.yml → layers/imported/winlogbeat.toml (1 input(s))\n", 0), 0u) << r.out;
    EXPECT_NE(read_wc("layers/imported/winlogbeat.toml").find("winlog-application"), std::string::npos);

    wc_dir.write("fb/filebeat.yml", filebeat_yml);
    // The directory holds a filebeat.yml only. A directory is searched for the config of the beat
    // being imported, so winlogbeat finds nothing there.
    r = run_in_wc({"import", "winlogbeat", "fb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no winlogbeat config in " + (wc_dir / "fb").string() + "\n");
    // For a directory the layer is named after the directory, hence fb.toml and not filebeat.toml.
    r = run_in_wc({"import", "filebeat", "fb", "--prefix", "../out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: ../out/fb.toml is not a spec path\n");
    // The route's own path would have been valid, but it must not be written when the layer beside
    // it is refused.
    EXPECT_FALSE(std::filesystem::exists(wc_dir / "routes/imported-filebeat.toml"));
}

// ---- mib ---------------------------------------------------------------------

const std::string net_snmp_mibs = "/usr/share/snmp/mibs";

TEST_F(Tools, MibOnTheNetSnmpMibs) {
    // Needs the MIB files of Net-SNMP installed in the directory above. The command runs in that
    // directory, so a bare file name is enough.
    Result r = run_binary({{"mib", "--telegraf", "--object", "memTotalReal", "UCD-SNMP-MIB.txt"}, "", env, net_snmp_mibs,
                           std::nullopt});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // memTotalReal is a scalar, and SNMP reads a scalar at instance 0, so the OID
    // 1.3.6.1.4.1.2021.4.5 gets ".0" at its end.
    EXPECT_EQ(r.out,
              "[[spec.instances.\"inputs.snmp\".options.field]]\n"
              "name = \"memTotalReal\"\n"
              "oid = \"1.3.6.1.4.1.2021.4.5.0\"\n"
              "# Integer32; units: kB\n"
              "\n");

    // The same file again, now by its absolute path and from another directory. Asking for a table
    // also brings its row and columns.
    r = run_binary({{"mib", "--object", "laTable", net_snmp_mibs + "/UCD-SNMP-MIB.txt"}, "", env, home.path().string(),
                    std::nullopt});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "NAME          OID                        KIND    SYNTAX               "
                                                   "ACCESS          UNITS");
    EXPECT_NE(r.out.find("\nlaEntry       1.3.6.1.4.1.2021.10.1      row     LaEntry              not-accessible\n"),
              std::string::npos)
        << r.out;
    // laErrMessage is the last column, so ending here shows that objects after the table are not
    // listed.
    EXPECT_TRUE(r.out.ends_with("\nlaErrMessage  1.3.6.1.4.1.2021.10.1.101  column  DisplayString        read-only\n"))
        << r.out;

    r = run_binary({{"-o", "json", "mib", "--telegraf", "--object", "laTable", "--instance", "mysnmp",
                     "UCD-SNMP-MIB.txt"},
                    "", env, net_snmp_mibs, std::nullopt});
    EXPECT_EQ(r.status, 0) << r.err;
    const json document = json::parse(r.out);
    // The table, its row laEntry and eight columns make ten objects.
    EXPECT_EQ(document["objects"].size(), 10u);
    EXPECT_EQ(document["unresolved"], json::array());
    // A table goes into options.table, where the scalar above went into options.field, and
    // --instance replaces the default key inputs.snmp.
    EXPECT_NE(document["telegraf"].get<std::string>().find("[[spec.instances.\"mysnmp\".options.table]]"),
              std::string::npos);
}

TEST_F(Tools, MibOptionsStayTomlWhenUnitsSpanLines) {
    // The UNITS text runs over two lines. It is printed in a TOML comment, which ends with its
    // line, so the second half would otherwise stand there as broken TOML.
    home.write("uptime.mib",
               "UPTIME-MIB DEFINITIONS ::= BEGIN\n"
               "IMPORTS enterprises, OBJECT-TYPE, TimeTicks FROM SNMPv2-SMI;\n"
               "upTime OBJECT-TYPE\n"
               "    SYNTAX      TimeTicks\n"
               "    UNITS       \"hundredths of\n"
               "                a second\"\n"
               "    MAX-ACCESS  read-only\n"
               "    STATUS      current\n"
               "    DESCRIPTION \"Time since start.\"\n"
               "    ::= { enterprises 99998 1 }\n"
               "END\n");
    Result r = run({"mib", "--telegraf", "--object", "upTime", "uptime.mib"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line break turns into one space and the indentation of the second line is kept, which
    // makes the wide gap.
    EXPECT_NE(r.out.find("# TimeTicks; units: hundredths of                 a second\n"), std::string::npos) << r.out;
    EXPECT_NO_THROW(toml::parse(r.out)) << r.out;
}

TEST_F(Tools, MibFailuresAndUnresolvedDefinitions) {
    // One definition hangs under a name that no file defines, and another has the byte FF in its
    // name, which cannot occur in UTF-8.
    home.write("test.mib",
               "TEST-MIB DEFINITIONS ::= BEGIN\n"
               "IMPORTS enterprises FROM SNMPv2-SMI;\n"
               "lost OBJECT IDENTIFIER ::= { nowhere 1 }\n"
               "t\xff OBJECT IDENTIFIER ::= { enterprises 99999 }\n"
               "END\n");
    Result r = run({"mib", "test.mib"});
    // An unresolved definition is only reported, on standard error; the objects that do resolve
    // are still listed and the status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "unresolved: lost (TEST-MIB) is under nowhere, which no given file defines\n");
    // The invalid byte does not stop the file from being read.
    EXPECT_EQ(r.out,
              "NAME  OID                KIND  SYNTAX  ACCESS  UNITS\n"
              "t     1.3.6.1.4.1.99999  node\n");

    // In the first case test.mib could be read, but one missing file stops the command before it
    // prints anything. In the second, the unknown names are gathered into one message instead of
    // stopping at the first.
    const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
        {{"mib", "test.mib", "missing.mib"}, (home / "missing.mib").string() + ": No such file or directory"},
        {{"mib", "--object", "a", "--object", "b", "test.mib"}, "unknown object(s): a, b"},
        {{"mib", "--telegraf", "test.mib"}, "--telegraf needs --object NAME"},
    };
    for (const auto& [args, message] : failures) {
        r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + message + "\n");
    }
}

}  // namespace
}  // namespace corvcli::e2e
