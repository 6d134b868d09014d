// Pipelines read from disk: single files, directories read as one pipeline,
// and the pipelines of a multi-pipeline setup under data/etc. Their layers
// are compared with golden files; CV_UPDATE_GOLDEN=1 rewrites them instead.

#include "cv-logstash/import.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace logstash = cv_logstash::logstash;
namespace importing = cv_spec::importing;
using logstash::ImportedLayer;
using logstash::ImportOptions;
using Texts = std::vector<std::string>;

// Root of both the sample pipelines (etc) and the golden layers (expected).
const fs::path data = fs::path(CV_TEST_DATA) / "cv-logstash" / "data";

// Binary mode keeps line endings as they are on disk, so golden files compare byte for byte. A
// file that cannot be opened reads as an empty string, which makes a missing golden file show up
// as a mismatch against the generated text.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The variable only has to be set: its value is not looked at, so CV_UPDATE_GOLDEN=0 rewrites the
// files too. In that mode nothing is compared, and the changes have to be judged from the
// rewritten files.
void expect_golden(const fs::path& golden, const std::string& text) {
    if (std::getenv("CV_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, read_file(golden)) << golden;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch
// directory. Tests lay out files with write, using names relative to that directory, and import
// from paths under dir_.
class LogstashFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, std::string_view content) { return scratch_.write(name, content); }

    // Imports with default options and returns the message of the error. When nothing is thrown,
    // the text "no error" makes the comparison in the caller fail with a readable difference.
    // Exceptions of other types pass through and fail the test.
    static std::string error_text(const fs::path& path) {
        try {
            logstash::import(path, {});
        } catch (const cv_core::Error& e) {
            return e.full_text();
        }
        return "no error";
    }

    // Must stay declared before dir_, which is initialised from it; members are initialised in the
    // order of their declaration.
    cv_test::TempDir scratch_;
    const fs::path dir_ = scratch_.path();
};

// The report lines of an import: each layer with its warnings.
Texts report(const std::vector<ImportedLayer>& layers) { return importing::report_lines(layers); }

// Byte order puts 10-a.conf before 2-b.conf, since '1' sorts below '2', and that decides ids and
// filter order. The first file's filters take 0 and 10, so the mutate of the second becomes
// mutate-3 with order 20. The text in x.conf~ would not parse, so the import succeeds only if that
// file is skipped.
TEST_F(LogstashFiles, DirectoryIsOnePipelineInByteOrder) {
    write("conf.d/10-a.conf", "input { beats { port => 5044 } }\nfilter { mutate { } mutate { } }\n");
    write("conf.d/2-b.conf", "input { beats { port => 5045 } }\nfilter { mutate { } }\n");
    write("conf.d/x.conf~", "not a pipeline {");
    const auto layers = logstash::import(dir_ / "conf.d", {});
    EXPECT_EQ(report(layers), (Texts{
                                  "10-a.conf → layers/imported/10-a.toml (3 instance(s))",
                                  "2-b.conf → layers/imported/2-b.toml (2 instance(s))",
                              }));
    // The lines below index both layers, so a wrong count has to end the test first.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].instances, (Texts{"filter.mutate.mutate", "filter.mutate.mutate-2", "input.beats.beats"}));
    EXPECT_EQ(layers[1].instances, (Texts{"filter.mutate.mutate-3", "input.beats.beats-2"}));
    EXPECT_NE(layers[0].content.find("order = 10\n"), std::string::npos);
    EXPECT_NE(layers[1].content.find("order = 20\n"), std::string::npos);
}

// Left out are the subdirectory, the link to a directory, the dangling link and the name ending in
// a tilde. The link to a regular file is followed and counts like a file. The extension plays no
// part, and README is accepted because its text is a valid pipeline.
TEST_F(LogstashFiles, EveryRegularFileCountsWithoutRegardToItsName) {
    write("p/README", "# the pipeline of the web tier\ninput { stdin { } }\n");
    write("p/.hidden.cfg", "output { stdout { } }\n");
    write("p/sub/inner.conf", "input { tcp { port => 1 } }\n");
    write("p/backup~", "garbage {");
    write("elsewhere/linked.conf", "filter { drop { } }\n");
    fs::create_symlink(dir_ / "elsewhere/linked.conf", dir_ / "p/linked.conf");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "p/linked-dir");
    fs::create_symlink(dir_ / "missing.conf", dir_ / "p/dangling.conf");
    // Byte order again: '.' comes before 'R', and 'R' before 'l'. The path made from .hidden.cfg
    // is refused by the check, yet that yields a warning and the layer is still returned.
    EXPECT_EQ(report(logstash::import(dir_ / "p", {})), (Texts{
                                                            ".hidden.cfg → layers/imported/.hidden.toml (1 instance(s))",
                                                            "  warning: layers/imported/.hidden.toml: invalid spec path layers/imported/.hidden.toml",
                                                            "README → layers/imported/readme.toml (1 instance(s))",
                                                            "linked.conf → layers/imported/linked.toml (1 instance(s))",
                                                        }));
}

TEST_F(LogstashFiles, SingleFileIsReadWhateverItsName) {
    const fs::path file = write("etc/logstash/Main Pipeline.cfg", "input { stdin { } }\n");
    EXPECT_EQ(report(logstash::import(file, {})),
              Texts{"Main Pipeline.cfg → layers/imported/main-pipeline.toml (1 instance(s))"});
    // The tilde rule applies to directory listings only: a file named directly is imported even if
    // a directory import would pass over it.
    const fs::path tilde = write("etc/old.conf~", "input { stdin { } }\n");
    EXPECT_EQ(report(logstash::import(tilde, {})), Texts{"old.conf~ → layers/imported/old.toml (1 instance(s))"});
}

// The files are read as Main.conf, main-2.conf, main.conf, because '-' sorts below '.'. By the
// time main.conf is reached, both main and main-2 are taken, so its path ends in main-2-2.
// Main.conf and main.conf are two files only on a case-sensitive file system, which this test
// needs.
TEST_F(LogstashFiles, StemsThatNormaliseAlikeGetTheirOwnPaths) {
    write("d/Main.conf", "input { stdin { } }\n");
    write("d/main.conf", "input { stdin { } }\n");
    write("d/main-2.conf", "input { stdin { } }\n");
    const auto layers = logstash::import(dir_ / "d", {});
    EXPECT_EQ(report(layers), (Texts{
                                  "Main.conf → layers/imported/main.toml (1 instance(s))",
                                  "main-2.conf → layers/imported/main-2.toml (1 instance(s))",
                                  "main.conf → layers/imported/main-2-2.toml (1 instance(s))",
                              }));
    EXPECT_EQ(layers[2].instances, Texts{"input.stdin.stdin-3"});
    // Only the path is made unique. The name in the metadata still follows the file's own stem, so
    // layers[0] and layers[2] may share it.
    EXPECT_NE(layers[2].content.find("name = \"imported-main\""), std::string::npos);
    EXPECT_NO_THROW(importing::check_layer_paths(layers));
}

TEST_F(LogstashFiles, BadInputEndsTheImportNamingTheFile) {
    write("syntax/01-in.conf", "input { stdin { } }\n");
    write("syntax/02-filter.conf", "filter { mutate { } }\n");
    write("syntax/03-out.conf", "output {\n  stdout { codec => rubydebug }\n");
    write("syntax/04-more.conf", "output { stdout { } }\n");
    // A lone 0xE9 byte is é in Latin-1 but an incomplete sequence in UTF-8.
    const fs::path utf8 = write("utf8/01.conf", "input { stdin { tags => [\"caf\xe9\"] } }\n");
    // 16 << 20 is exactly 16 MiB of '#', and the 20 bytes of the first line push the file over the
    // limit. The filler is a comment, so size is the only reason for refusal.
    const fs::path big = write("big/huge.conf", "input { stdin { } }\n" + std::string(16 << 20, '#'));
    write("readme/10.conf", "input { stdin { } }\n");
    write("readme/README.md", "# Pipeline\n\nStart Logstash with `bin/logstash`.\n");
    write("empty/sub/x.conf", "input { stdin { } }\n");
    write("empty/x.conf~", "input { stdin { } }\n");
    write("comments/a.conf", "# input { stdin { } }\n");

    // Errors in the text name just the file, while failures to read it, as below, give the full
    // path.
    EXPECT_EQ(error_text(dir_ / "syntax"),
              R"(03-out.conf: Expected one of "#", "'", "if", "}", '"', [ \t\r\n], [A-Za-z0-9_-] at line 3, column 1)");
    EXPECT_EQ(error_text(dir_ / "utf8"), "reading " + utf8.string() + ": not valid UTF-8");
    EXPECT_EQ(error_text(dir_ / "big"), "reading " + big.string() + ": larger than 16 MiB");
    EXPECT_EQ(error_text(dir_ / "readme"),
              R"(README.md: Expected one of "#", "filter", "input", "output", [ \t\r\n], end of input at line 3, column 1)");
    // The directory holds only a subdirectory and a tilde file, neither of which counts, so the
    // message names the directory itself.
    EXPECT_EQ(error_text(dir_ / "empty"), (dir_ / "empty").string() + ": no config files");
    EXPECT_EQ(error_text(dir_ / "comments"), "a.conf: no plugins");
    EXPECT_EQ(error_text(dir_ / "missing"), "reading " + (dir_ / "missing").string() + ": No such file or directory");
    EXPECT_EQ(error_text(utf8), "reading " + utf8.string() + ": not valid UTF-8");
}

// Only a tilde at the end excludes a file; ~a still counts. A directory or a missing path gives
// false rather than an error.
TEST(LogstashConfigFile, TildeAndKindDecide) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path tmp = fs::temp_directory_path() / ("cv-logstash-cfg-" + std::to_string(::getpid()));
    fs::create_directories(tmp / "dir");
    // The temporary streams close at the end of their statements, so the files are complete before
    // the checks look at them.
    std::ofstream(tmp / "a.conf") << "x";
    std::ofstream(tmp / "a.conf~") << "x";
    std::ofstream(tmp / "~a") << "x";
    EXPECT_TRUE(logstash::is_config_file(tmp / "a.conf"));
    EXPECT_TRUE(logstash::is_config_file(tmp / "~a"));
    EXPECT_FALSE(logstash::is_config_file(tmp / "a.conf~"));
    EXPECT_FALSE(logstash::is_config_file(tmp / "dir"));
    EXPECT_FALSE(logstash::is_config_file(tmp / "missing"));
    fs::remove_all(tmp);
}

// The two pipelines of data/etc/pipelines.yml, each imported on its own as
// a user would, with its own prefix: ids and filter numbers start afresh.
TEST(LogstashPipelines, DocumentedPipelinesMatchTheirGoldenLayers) {
    struct Case {
        std::string dir;
        std::string prefix;
        Texts report;
    };
    const Case cases[] = {
        {"conf.d",
         "layers/logstash/main",
         {
             "01-beats-input.conf → layers/logstash/main/01-beats-input.toml (1 instance(s))",
             "02-syslog-input.conf → layers/logstash/main/02-syslog-input.toml (1 instance(s))",
             "  warning: input syslog id \"Syslog Input\": renamed to \"syslog-input\" (ids are [a-z0-9_-], "
             "unique; corvane* is reserved)",
             "10-filters.conf → layers/logstash/main/10-filters.toml (7 instance(s))",
             "30-outputs.conf → layers/logstash/main/30-outputs.toml (2 instance(s))",
         }},
        {"app.d",
         "layers/logstash/app",
         {
             "app.cfg → layers/logstash/app/app.toml (4 instance(s))",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        ImportOptions options;
        options.prefix = c.prefix;
        const auto layers = logstash::import(data / "etc" / c.dir, options);
        // Compared in golden update mode too: changed warnings or instance counts have to be
        // edited in the cases above, as the update rewrites layer files only.
        EXPECT_EQ(report(layers), c.report);
        for (const ImportedLayer& layer : layers) {
            // Cuts the shared front of both prefixes, so layers/logstash/main/10-filters.toml is
            // compared with expected/main/10-filters.toml. A new case needs a prefix under
            // layers/logstash/ as well.
            expect_golden(data / "expected" / layer.path.substr(std::string("layers/logstash/").size()),
                          layer.content);
        }
    }
}

}  // namespace
