/*
 * Runs the import from disk through to the finished layer, routes and secrets, starting from a
 * file or a directory. Some tests read fixtures under the test data directory, others write
 * configurations into a temporary directory that the fixture class creates before a test and
 * removes after it. Together they check which files are picked up, how include patterns are
 * followed, how results are named and which message a refused file gives.
 */
#include "cv-elastic/sources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cv-core/error.hpp"

namespace {

namespace fs = std::filesystem;
namespace elastic = cv_elastic::elastic;
using elastic::BeatKind;
using Texts = std::vector<std::string>;

const fs::path data = fs::path(CV_TEST_DATA) / "cv-elastic" / "data";

class BeatsSources : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep directories apart when tests run in parallel processes.
        dir_ = fs::temp_directory_path() / ("cv-elastic-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed run with the same process id may have left, since stray YAML files
        // could be picked up by directory imports.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, std::string_view content) {
        const fs::path file = dir_ / name;
        fs::create_directories(file.parent_path());
        // Binary mode keeps bytes as given. The unnamed stream is closed at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    static std::string error_of(BeatKind kind, const fs::path& path) {
        try {
            elastic::import(kind, path, {});
        } catch (const cv_core::Error& e) {
            return e.full_text();
        }
        // Returned as text so that a missing exception shows up as a readable mismatch in the
        // caller's check.
        return "no error";
    }

    fs::path dir_;
};

TEST_F(BeatsSources, FilebeatWithIncludedInputsModulesAndProcessors) {
    const elastic::BeatsImport result = elastic::import(BeatKind::filebeat, data / "etc-filebeat" / "filebeat.yml", {});
    EXPECT_EQ(result.source, "filebeat.yml");
    EXPECT_EQ(result.path, "layers/imported/filebeat.toml");
    // The instances come back sorted by key, not in file order; log-3 still shows its place as the
    // third input.
    EXPECT_EQ(result.instances, (Texts{"inputs.app-json", "inputs.k8s", "inputs.log-3", "inputs.nginx-access",
                                       "inputs.redis-slowlog", "inputs.syslog-udp"}));
    EXPECT_EQ(result.secrets, (Texts{"imported_filebeat_password", "imported_filebeat_api_key",
                                     "imported_filebeat_ssl_key_passphrase"}));
    // Full equality fixes the order as well: output, included files, modules, remaining settings,
    // then inputs. A warning about an included input names that file, as with inputs.d/redis.yml.
    const Texts expected{
        "filebeat.yml: output.elasticsearch.index is not imported: Elastic Agent writes data streams",
        "filebeat.yml: output.elasticsearch.password (a keystore or environment reference) is now Secret "
        "imported_filebeat_password: set its value",
        "filebeat.yml: output.elasticsearch.api_key (a value in the file) is now Secret imported_filebeat_api_key: "
        "set its value",
        "filebeat.yml: output.elasticsearch.ssl.key_passphrase (a value in the file) is now Secret "
        "imported_filebeat_ssl_key_passphrase: set its value",
        "inputs.d/broken.yml: not a list of inputs; skipped",
        "filebeat.yml: module system needs its Elastic integration package; not imported",
        "filebeat.yml: module nginx needs its Elastic integration package; not imported",
        "filebeat.yml: module ${path.config}/modules.d/*.yml needs its Elastic integration package; not imported",
        "filebeat.yml: logging.level is not imported",
        "filebeat.yml: logging.selectors is not imported",
        "filebeat.yml: name is not imported",
        "filebeat.yml: setup.kibana is not imported",
        "filebeat.yml: setup.template is not imported",
        "filebeat.yml: input app-json: log converted to filestream; files are read again from the start unless "
        "their state is migrated",
        "filebeat.yml: input log-3: log converted to filestream; files are read again from the start unless their "
        "state is migrated",
        "filebeat.yml: input k8s: input type container kept as is; Elastic Agent may not run it",
        "filebeat.yml: input old is disabled; not imported",
        "inputs.d/redis.yml: input redis-slowlog: input type redis kept as is; Elastic Agent may not run it",
    };
    EXPECT_EQ(result.warnings, expected);
    EXPECT_NE(result.content.find("${REDIS_PW}"), std::string::npos) << "inputs pass as written";
    EXPECT_NE(result.content.find("add_host_metadata"), std::string::npos);
    EXPECT_NE(result.content.find("ndjson = { add_error_key = true, message_key = \"message\", target = \"\" }"),
              std::string::npos);
    // Searches the route and secret documents as well as the layer, since credentials come from
    // the output, which lands in a route.
    for (const char* secret : {"changeme", "id:api_key"}) {
        EXPECT_EQ(result.content.find(secret), std::string::npos);
        for (const elastic::SpecFile& file : result.files) EXPECT_EQ(file.content.find(secret), std::string::npos);
    }
}

TEST_F(BeatsSources, WinlogbeatAndTheWrongBeat) {
    const elastic::BeatsImport result = elastic::import(BeatKind::winlogbeat, data / "winlogbeat.yml", {});
    EXPECT_EQ(result.instances,
              (Texts{"inputs.application", "inputs.forwardedevents", "inputs.microsoft-windows-sysmon-operational",
                     "inputs.security", "inputs.system"}));
    EXPECT_NE(result.content.find("id = \"winlog-application\""), std::string::npos) << result.content;
    EXPECT_EQ(result.secrets, (Texts{"imported_winlogbeat_ssl_key_passphrase"}));
    EXPECT_EQ(result.content.find("s3cr3t"), std::string::npos);

    // The same message serves a directory without a matching configuration and a single file of
    // the other Beat.
    EXPECT_EQ(error_of(BeatKind::winlogbeat, data / "two"), "no winlogbeat config in " + (data / "two").string());
    EXPECT_EQ(error_of(BeatKind::filebeat, data / "winlogbeat.yml"),
              "no filebeat config in " + (data / "winlogbeat.yml").string());
}

TEST_F(BeatsSources, TwoInstancesInOneDirectory) {
    const elastic::BeatsImport result = elastic::import(BeatKind::filebeat, data / "two", {});
    EXPECT_EQ(result.source, "app.yml, web.yml");
    // A directory import takes its name from the directory, and since it finds two configurations
    // the ids carry the file names app and web.
    EXPECT_EQ(result.path, "layers/imported/two.toml");
    EXPECT_EQ(result.instances, (Texts{"inputs.app-nginx", "inputs.web-nginx"}));
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.files[0].path, "routes/imported-app.toml");
    EXPECT_EQ(result.files[1].path, "routes/imported-web.toml");
    EXPECT_EQ(result.files[2].path, "secrets/imported_app_password.toml");
}

TEST_F(BeatsSources, CandidatesOfADirectory) {
    const std::string config = "filebeat.inputs: [{type: tcp, id: t}]\n";
    // Of these a.yml and b.yaml count. The hidden file, the .txt, the upper-case .YML and the file
    // in a subdirectory hold the same valid text, so they can be left out by name or place alone.
    for (const char* name : {"a.yml", "b.yaml", ".hidden.yml", "notes.txt", "c.YML", "sub/d.yml"}) write(name, config);
    EXPECT_TRUE(elastic::is_yaml_file(dir_ / "a.yml"));
    EXPECT_FALSE(elastic::is_yaml_file(dir_ / "c.YML"));
    EXPECT_FALSE(elastic::is_yaml_file(dir_ / "sub"));
    EXPECT_EQ(elastic::import(BeatKind::filebeat, dir_, {}).source, "a.yml, b.yaml");
}

TEST_F(BeatsSources, IncludePatterns) {
    write("conf/inputs.d/extra.yml", "- {type: tcp, id: one}\n");
    write("conf/inputs.d/myextra.yml", "- {type: tcp, id: two}\n");
    write("conf/inputs.d/other.yml", "- {type: tcp, id: three}\n");
    write("elsewhere/x.yml", "- {type: tcp, id: abs}\n");
    struct Case {
        std::string path;
        Texts instances;
    };
    // inputs.d/extra.yml also matches myextra.yml, so it behaves like a pattern for names ending
    // in extra.yml. ${path.config} stands for the directory of the configuration, and an absolute
    // pattern is used as it is.
    for (const Case& c : std::vector<Case>{
             {"inputs.d/extra.yml", {"inputs.one", "inputs.two"}},
             {"${path.config}/inputs.d/*", {"inputs.one", "inputs.three", "inputs.two"}},
             {(dir_ / "elsewhere" / "*.yml").string(), {"inputs.abs"}},
         }) {
        write("conf/filebeat.yml", "filebeat.config.inputs:\n  enabled: true\n  path: " + c.path + "\n");
        const elastic::BeatsImport result = elastic::import(BeatKind::filebeat, dir_ / "conf" / "filebeat.yml", {});
        EXPECT_EQ(result.instances, c.instances) << c.path;
    }
    write("conf/filebeat.yml", "filebeat.config.inputs.path: missing.d/*.yml\nfilebeat.inputs: [{type: tcp}]\n");
    const elastic::BeatsImport missing = elastic::import(BeatKind::filebeat, dir_ / "conf" / "filebeat.yml", {});
    // The file has no output either, and that warning takes index 0.
    EXPECT_EQ(missing.warnings[1],
              "filebeat.yml: filebeat.config.inputs (missing.d/*.yml) are not imported; import the directory");
}

TEST_F(BeatsSources, MostlyCommentsReferenceFile) {
    std::string reference = "######################## Filebeat Configuration ############################\n";
    // 400 comment lines on either side keep the live settings far from both the start and the end
    // of the file, so a look at the first part alone would not find them.
    for (int i = 0; i < 400; ++i) reference += "#filebeat.inputs.option_" + std::to_string(i) + ": value\n";
    reference += "filebeat.inputs:\n- type: filestream\n  id: only\n  paths: [/var/log/*.log]\n";
    for (int i = 0; i < 400; ++i) reference += "#output.elasticsearch.setting_" + std::to_string(i) + ": x\n";
    const elastic::BeatsImport result =
        elastic::import(BeatKind::filebeat, write("filebeat.reference.yml", reference), {});
    EXPECT_EQ(result.path, "layers/imported/filebeat-reference.toml");
    EXPECT_EQ(result.instances, (Texts{"inputs.only"}));
    EXPECT_EQ(result.warnings, (Texts{"filebeat.reference.yml: no output imported; attach a route to the layer"}));
}

TEST_F(BeatsSources, BadInputIsAClearError) {
    // Builds nested YAML aliases: a has 10 items, b lists a ten times for 100, and so on up to j
    // with 10 to the power of 10. The text stays under a kilobyte while a full expansion would
    // exhaust memory.
    std::string bomb = "filebeat.x: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        bomb += std::string(1, c) + ": &" + std::string(1, c) + " [";
        for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + static_cast<char>(c == 'b' ? 'a' : c - 1);
        bomb += "]\n";
    }
    // 17 << 20 is 17,825,792 bytes, above the limit of 16 MiB or 16,777,216. The filler sits in a
    // comment, so the size is the one reason to refuse it.
    const std::string big = "filebeat.inputs: []\n#" + std::string(17u << 20, 'x') + "\n";
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // YAML errors are expected under the label config, size and encoding errors under the full
    // path. In latin1.yml the byte 0xE9 opens a three-byte UTF-8 sequence, but } follows.
    for (const Case& c : std::vector<Case>{
             {"broken.yml", "filebeat.inputs: [\n", "config: not valid YAML: "},
             {"deep.yml", "filebeat: " + std::string(1000, '[') + std::string(1000, ']') + "\n",
              "config: not valid YAML: "},
             {"bomb.yml", bomb, "config: not valid YAML: "},
             {"big.yml", big, "reading " + (dir_ / "big.yml").string() + ": larger than 16 MiB"},
             {"latin1.yml", "filebeat.inputs: [{id: caf\xe9}]\n",
              "reading " + (dir_ / "latin1.yml").string() + ": not valid UTF-8"},
         }) {
        const std::string error = error_of(BeatKind::filebeat, write(c.name, c.text));
        EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    }
    EXPECT_EQ(error_of(BeatKind::filebeat, dir_ / "absent"),
              "reading " + (dir_ / "absent").string() + ": No such file or directory");
}

}  // namespace
