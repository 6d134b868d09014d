// What agent enrolment writes on a host: the text edits of its files and
// the writers that protect them.

#include "va-deveziru/cmds/enroll_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "../support/errors.hpp"
#include "../support/temp_dir.hpp"
#include "cv-core/fs.hpp"

namespace va_deveziru {
namespace {

namespace files = cmds::enroll_files;
namespace stdfs = std::filesystem;

// Reads the mode with lstat, so a link left at the path would report its own mode and not that of
// its target.
mode_t mode_of(const stdfs::path& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray special
    // bit fails a comparison with a plain 0600 or 0644.
    return st.st_mode & 07777;
}

// Turns either outcome of a merge into one string. The "accepted: " prefix makes a merge that
// should have been refused show its text in the failed comparison, where a bare std::get for the
// refusal would throw.
std::string refusal(const std::variant<std::string, files::Refusal>& merged) {
    if (auto* r = std::get_if<files::Refusal>(&merged)) return r->message;
    return "accepted: " + std::get<std::string>(merged);
}

// The first and last lines are the markers that strip_managed_block looks for, which lets a merged
// text be fed back into a merge. The text ends in a line feed, so it can close a file as it
// stands.
constexpr const char* block = "# BEGIN corvane\nconfig.string: x\n# END corvane\n";

TEST(EnrollFiles, UnderRootDropsEveryLeadingSlash) {
    // Joining a path to an absolute one discards the left side in std::filesystem, so a single
    // slash left on the right would lose "/r" and name the real host file.
    EXPECT_EQ(files::under_root("/r", "//etc/vector/corvane.toml"), stdfs::path("/r/etc/vector/corvane.toml"));
    EXPECT_EQ(files::under_root("/", "/etc/default/vector"), stdfs::path("/etc/default/vector"));
}

TEST(EnrollFiles, StripManagedBlockKeepsEverythingElse) {
    EXPECT_EQ(files::strip_managed_block(""), "");
    // The begin marker matches with text after it (" x"), a second begin marker inside the block
    // does not nest, and the one end marker closes both. "a\r\n" comes back as "a\n", and the
    // unterminated "d" gains a line feed.
    EXPECT_EQ(files::strip_managed_block("a\r\n# BEGIN corvane x\nb\n# BEGIN corvane\nc\n# END corvane\nd"), "a\nd\n");
    // An indented marker is ordinary text and stays. A block with no end marker runs to the end of
    // the text, so "unended" goes with it.
    EXPECT_EQ(files::strip_managed_block("a\n # BEGIN corvane\n# BEGIN corvane\nunended\n"), "a\n # BEGIN corvane\n");
}

TEST(EnrollFiles, MergeLogstashYmlPutsTheBlockAfterAnEmptyLine) {
    // The old block stands first here, so the result shows that it is removed where it was and the
    // new one goes to the end, not into the old place.
    const std::string merged = std::get<std::string>(files::merge_logstash_yml(
        "# BEGIN corvane\nold\n# END corvane\npipeline.workers: 2\n", block));
    EXPECT_EQ(merged, std::string("pipeline.workers: 2\n\n") + block);
    // Merging again changes nothing: stripping the block leaves "pipeline.workers: 2\n\n", which
    // already ends in an empty line, so no second one is added.
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml(merged, block)), merged);
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml("a: 1\n\n", block)), std::string("a: 1\n\n") + block);
    // An unterminated last line gets two line feeds, one to end it and one for the empty line.
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml("a: 1", block)), std::string("a: 1\n\n") + block);
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml("\n", block)), std::string("\n\n") + block);
    // With no text before it the block starts the file, without an empty line above.
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml("", block)), block);
    // None of these counts as an owned setting: path.data merely shares the prefix, config.string
    // is indented under another key, and path.config appears in comments. The block "B" is
    // appended as given, with no line feed added.
    EXPECT_EQ(std::get<std::string>(files::merge_logstash_yml(
                  "path.data: /d\nx:\n  config.string: y\n# path.config: z\nq: 1 # path.config: z\n", "B")),
              "path.data: /d\nx:\n  config.string: y\n# path.config: z\nq: 1 # path.config: z\n\nB");
}

TEST(EnrollFiles, MergeLogstashYmlRefusesOwnedSettings) {
    // The message for a nested map lists these names, and their order is part of the text
    // compared.
    const std::string owned =
        "path.config, config.string, config.reload.automatic, config.reload.interval, config.support_escapes";
    EXPECT_EQ(refusal(files::merge_logstash_yml("path.config: /p\n", block)),
              "path.config is set in logstash.yml; remove it, Corvane sets it");
    // A key is recognised inside single or double quotes and with a space before its colon; the
    // message names it without the quotes.
    EXPECT_EQ(refusal(files::merge_logstash_yml("'config.reload.automatic' : true\n", block)),
              "config.reload.automatic is set in logstash.yml; remove it, Corvane sets it");
    EXPECT_EQ(refusal(files::merge_logstash_yml("\"path.config\": /p\n", block)),
              "path.config is set in logstash.yml; remove it, Corvane sets it");
    // The text holds both a nested path: map and a flat config.string; the map is what gets
    // reported.
    EXPECT_EQ(refusal(files::merge_logstash_yml("a: 1\npath:\n  data: /d\nconfig.string: x\n", block)),
              "logstash.yml has a nested path: map; write its settings flat (path.\u2026) so Corvane can own " + owned);
}

TEST(EnrollFiles, MergeLogstashEnvDropsOwnedAssignments) {
    // Assignments are dropped with an export prefix or with indentation, and the old block goes
    // too. JAVA_OPTS stays but loses its carriage return. Unlike the YAML merge, no empty line is
    // put before the new block.
    EXPECT_EQ(files::merge_logstash_env("export RUBYOPT=x\n  SSL_CERT_FILE=/c\nJAVA_OPTS=-Xmx1g\r\n"
                                        "# BEGIN corvane\nCORVANE_CONFIG_URL=old\n# END corvane\n",
                                        "# BEGIN corvane\nNEW=1\n# END corvane\n"),
              "JAVA_OPTS=-Xmx1g\n# BEGIN corvane\nNEW=1\n# END corvane\n");
    // Repeated export words are skipped before the name is compared. The name must match whole, so
    // RUBYOPTS is not taken for RUBYOPT, and a commented assignment is left alone.
    EXPECT_TRUE(files::is_managed_env_line("export export CORVANE_CONFIG_URL=u"));
    EXPECT_FALSE(files::is_managed_env_line("RUBYOPTS=x"));
    EXPECT_FALSE(files::is_managed_env_line("# RUBYOPT=x"));
}

TEST(EnrollFiles, ConfigUrlAndPipelineId) {
    // Blanks around the assignment are trimmed, so the trailing spaces do not end up in the URL.
    EXPECT_EQ(files::config_url_from_env("A=1\n  CORVANE_CONFIG_URL=https://l/agent/v1/logstash/cvl_a/pipeline.conf  \n"),
              "https://l/agent/v1/logstash/cvl_a/pipeline.conf");
    // An exported assignment is not read here, although is_managed_env_line does see through
    // export. Quotes are not removed either, as the next case shows.
    EXPECT_EQ(files::config_url_from_env("export CORVANE_CONFIG_URL=u\n"), std::nullopt);
    EXPECT_EQ(files::config_url_from_env("CORVANE_CONFIG_URL=\"q\""), "\"q\"");
    // The id is the path segment just before a final pipeline.conf, and it must begin with "cvl_".
    // The prefix alone is enough, a trailing slash spoils the match, and neither scheme nor host
    // is required.
    EXPECT_EQ(files::pipeline_id_from_config_url("https://l/agent/v1/logstash/cvl_abc/pipeline.conf"), "cvl_abc");
    EXPECT_EQ(files::pipeline_id_from_config_url("https://l/x/cvl_/pipeline.conf"), "cvl_");
    EXPECT_EQ(files::pipeline_id_from_config_url("https://l/x/abc/pipeline.conf"), std::nullopt);
    EXPECT_EQ(files::pipeline_id_from_config_url("https://l/x/cvl_a/pipeline.conf/"), std::nullopt);
    EXPECT_EQ(files::pipeline_id_from_config_url("cvl_a/pipeline.conf"), "cvl_a");
}

TEST(EnrollFiles, VectorDefaultsLoseOnlyPlainVectorConfigLines) {
    // Both the plain and the indented assignment go, while the exported one stays. The kept lines
    // come back with bare line feeds, the last one included.
    EXPECT_EQ(files::strip_vector_config_lines("A=1\r\nVECTOR_CONFIG=/old\n  VECTOR_CONFIG=/old\nexport VECTOR_CONFIG=/y"),
              "A=1\nexport VECTOR_CONFIG=/y\n");
    EXPECT_EQ(files::vector_config_line(), "VECTOR_CONFIG=/etc/vector/corvane.toml\n");
}

TEST(EnrollFiles, GroupIdReadsTheGroupFileUnderTheRoot) {
    cv_test::TempDir root;
    // A root without a group file yields no id rather than an error.
    EXPECT_EQ(files::group_id(root.path(), "vector"), std::nullopt);
    // The vectorx line comes first to show that names are compared whole. The id "+998" is
    // accepted with its sign, while "abc" is treated like a group that is not there.
    root.write("etc/group", "root:x:0:\nvectorx:x:7:\nvector:x:+998:a,b\nlogstash:x:abc:\n");
    EXPECT_EQ(files::group_id(root.path(), "vector"), gid_t{998});
    EXPECT_EQ(files::group_id(root.path(), "logstash"), std::nullopt);
    EXPECT_EQ(files::group_id(root.path(), "telegraf"), std::nullopt);
}

TEST(EnrollFiles, CredentialFilesArePrivateFromTheStart) {
    cv_test::TempDir root;
    // The second member of Place is the group that may read credentials. Without one the file is
    // 0600; with one, as in the root branch below, it is 0640 and belongs to that group.
    const files::Place place{root.path(), std::nullopt};
    const stdfs::path file = root / "etc/vector/corvane.toml";
    // The longer text is written first, so that an overwrite which failed to shorten the file
    // would leave a tail of the old secret behind "new".
    files::write_credential_file(place, file, "long old secret");
    files::write_credential_file(place, file, "new");
    EXPECT_EQ(cv_core::fs::read_file(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(root / "etc/vector"), 0755u);

    // Giving a file to a group one does not belong to takes root's privileges, so this half is
    // left out for other users.
    if (::geteuid() == 0) {
        const files::Place shared{root.path(), gid_t{4242}};
        files::write_credential_file(shared, file, "s");
        struct stat st {};
        ::lstat(file.c_str(), &st);
        EXPECT_EQ(st.st_gid, gid_t{4242});
        EXPECT_EQ(st.st_uid, uid_t{0});
        EXPECT_EQ(mode_of(file), 0640u);
    }
}

TEST(EnrollFiles, InPlaceWritesKeepTheModeOfTheFileTheyReplace) {
    cv_test::TempDir root;
    const files::Place place{root.path(), std::nullopt};
    // The mode set next, 0664, differs from the 0644 a new file gets. Its group write bit is one
    // that the common umask 022 would clear, so creating the replacement with that mode would not
    // be enough.
    const stdfs::path yml = root.write("etc/logstash/logstash.yml", "a: 1\n");
    ::chmod(yml.c_str(), 0664);
    files::write_in_place(place, yml, "b: 2\n");
    EXPECT_EQ(mode_of(yml), 0664u);
    // Neither the file nor its directory exists yet, so there is no mode to keep and the default
    // 0644 applies.
    const stdfs::path drop_in = root / "etc/systemd/system/vector.service.d/corvane.conf";
    files::write_in_place(place, drop_in, files::vector_drop_in_text);
    EXPECT_EQ(mode_of(drop_in), 0644u);
}

TEST(EnrollFiles, NothingIsWrittenThroughASymbolicLink) {
    cv_test::TempDir root;
    cv_test::TempDir elsewhere;
    const files::Place place{root.path(), std::nullopt};
    stdfs::create_directories(root / "etc");
    // The link is a directory on the way to the file, not the file itself, and the message must
    // name that directory.
    stdfs::create_directory_symlink(elsewhere.path(), root / "etc/vector");
    EXPECT_EQ(cv_test::error_of([&] { files::write_credential_file(place, root / "etc/vector/corvane.toml", "s"); }),
              (root / "etc/vector").string() + " is a symbolic link; refusing to write through it");
    const stdfs::path target = elsewhere.write("target", "keep");
    stdfs::create_directories(root / "etc/default");
    // Here the last component is the link. The target's text is checked afterwards, since an error
    // alone would not prove that nothing was written first.
    stdfs::create_symlink(target, root / "etc/default/vector");
    EXPECT_EQ(cv_test::error_of([&] { files::write_in_place(place, root / "etc/default/vector", "x"); }),
              (root / "etc/default/vector").string() + " is a symbolic link; refusing to write through it");
    EXPECT_EQ(cv_core::fs::read_file(target), "keep");
    EXPECT_FALSE(stdfs::exists(elsewhere / "corvane.toml"));
}

TEST(EnrollFiles, AnUnreadableOrNonUtf8FileIsNeverTakenAsEmpty) {
    cv_test::TempDir root;
    // A missing file, even in a missing directory, reads as empty text. Whatever exists but cannot
    // be read must throw, or a merge based on the empty result would replace the host's own
    // settings.
    EXPECT_EQ(files::read_existing(root / "missing/vector"), "");
    // The byte 0xFF cannot occur in UTF-8 at any position.
    const stdfs::path bad = root.write("bad", "A=\xff\n");
    EXPECT_EQ(cv_test::error_of([&] { files::read_existing(bad); }),
              bad.string() + ": stream did not contain valid UTF-8");
    stdfs::create_directories(root / "dir");
    EXPECT_EQ(cv_test::error_of([&] { files::read_existing(root / "dir"); }),
              (root / "dir").string() + ": Is a directory");
}

TEST(EnrollFiles, IdentityFilesAreCopiedUnlessAlreadyInPlace) {
    cv_test::TempDir root;
    cv_test::TempDir cwd;
    const files::Place place{root.path(), std::nullopt};
    cwd.write("c.pem", "CERT");
    // The relative source is resolved against the given directory, while the absolute destination
    // is placed under the root; the returned path includes that root.
    EXPECT_EQ(files::install_identity_file(place, cwd.path(), "c.pem", "/etc/vector/corvane/cert.pem"),
              root / "etc/vector/corvane/cert.pem");
    EXPECT_EQ(cv_core::fs::read_file(root / "etc/vector/corvane/cert.pem"), "CERT");
    EXPECT_EQ(mode_of(root / "etc/vector/corvane/cert.pem"), 0600u);
    // The same file: nothing to copy, still the destination.
    EXPECT_EQ(files::install_identity_file(place, root.path(), "etc/vector/corvane/cert.pem", "/etc/vector/corvane/cert.pem"),
              root / "etc/vector/corvane/cert.pem");
    // The error names the source as resolved against the directory, not the destination.
    EXPECT_EQ(cv_test::error_of([&] { files::install_identity_file(place, cwd.path(), "k.pem", "/k.pem"); }),
              (cwd / "k.pem").string() + ": No such file or directory");
}

TEST(EnrollFiles, AMissingBaseIsCreatedWithItsParents) {
    cv_test::TempDir top;
    const files::Place place{top / "new/root", std::nullopt};
    const stdfs::path file = top / "new/root/etc/vector/corvane.toml";
    // A root that does not exist yet passes the check, and the check itself must not create it;
    // the write below does, with mode 0755 for the base.
    files::check_target(place, file);
    EXPECT_FALSE(stdfs::exists(top / "new"));
    files::write_credential_file(place, file, "s");
    EXPECT_EQ(cv_core::fs::read_file(file), "s");
    EXPECT_EQ(mode_of(top / "new/root"), 0755u);
}

// What a write would refuse, found before anything is written: each case
// builds its obstacle under a fresh root and checks etc/vector/corvane.toml.
TEST(EnrollFiles, CheckTargetFindsWhatTheWriteWouldRefuseAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(const cv_test::TempDir& root, const stdfs::path& elsewhere)> build;
        std::string failing;  // the path the message names, under the root
        // Joined straight onto the path, so each reason brings its own leading space or colon.
        std::string reason;
    };
    const std::string link = " is a symbolic link; refusing to write through it";
    const std::vector<Case> cases{
        {"a linked directory",
         [](const cv_test::TempDir& root, const stdfs::path& elsewhere) {
             stdfs::create_directories(root / "etc");
             stdfs::create_directory_symlink(elsewhere, root / "etc/vector");
         },
         "etc/vector", link},
        {"a link at the file",
         [](const cv_test::TempDir& root, const stdfs::path& elsewhere) {
             stdfs::create_directories(root / "etc/vector");
             // The link points at a name that does not exist, so a check that followed links would
             // find nothing there and accept it.
             stdfs::create_symlink(elsewhere / "x", root / "etc/vector/corvane.toml");
         },
         "etc/vector/corvane.toml", link},
        {"a file where a directory goes",
         [](const cv_test::TempDir& root, const stdfs::path&) { root.write("etc", "x"); }, "etc",
         ": Not a directory"},
        {"a directory at the file",
         [](const cv_test::TempDir& root, const stdfs::path&) {
             stdfs::create_directories(root / "etc/vector/corvane.toml");
         },
         "etc/vector/corvane.toml", ": Is a directory"},
    };
    for (const Case& c : cases) {
        cv_test::TempDir root;
        cv_test::TempDir elsewhere;
        c.build(root, elsewhere.path());
        const files::Place place{root.path(), std::nullopt};
        EXPECT_EQ(cv_test::error_of([&] { files::check_target(place, root / "etc/vector/corvane.toml"); }),
                  (root / c.failing).string() + c.reason)
            << c.what;
        // The directory behind the links must still be empty, in the cases that use none as well.
        EXPECT_TRUE(stdfs::is_empty(elsewhere.path())) << c.what;
    }

    cv_test::TempDir root;
    const stdfs::path file = root.write("etc/vector/corvane.toml", "old");
    // An existing regular file is no obstacle, and neither is a missing file in a missing
    // directory, which must not be created by asking.
    files::check_target({root.path(), std::nullopt}, file);
    files::check_target({root.path(), std::nullopt}, root / "etc/default/vector");
    EXPECT_FALSE(stdfs::exists(root / "etc/default"));
}

TEST(EnrollFiles, CheckTargetFindsADirectoryThatTakesNoNewEntries) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into any directory";
    cv_test::TempDir root;
    // Mode 0555, set on both directories next, leaves reading and searching possible but forbids
    // new entries. The modes are restored at the end because removing entries needs write
    // permission too.
    stdfs::create_directories(root / "etc/vector");
    ::chmod((root / "etc").c_str(), 0555);
    ::chmod((root / "etc/vector").c_str(), 0555);
    const files::Place place{root.path(), std::nullopt};
    EXPECT_EQ(cv_test::error_of([&] { files::check_target(place, root / "etc/vector/corvane.toml"); }),
              (root / "etc/vector").string() + ": Permission denied");
    // etc/default does not exist, so the nearest existing directory above it decides, and the
    // message names that one.
    EXPECT_EQ(cv_test::error_of([&] { files::check_target(place, root / "etc/default/vector"); }),
              (root / "etc").string() + ": Permission denied");
    ::chmod((root / "etc/vector").c_str(), 0755);
    ::chmod((root / "etc").c_str(), 0755);
}

TEST(EnrollFiles, OnlyTheTemporariesOfTheWrittenFileAreRemoved) {
    cv_test::TempDir root;
    const stdfs::path file = root / "etc/vector/corvane.toml";
    // One name comes from temp_sibling itself, which ties the cleanup to the names the writers
    // really use; the other is a fixed name with ten digits at its end.
    const std::vector<std::string> leftovers{cv_core::fs::temp_sibling(file).filename().string(),
                                             ".corvane.toml.tmp-0123456789"};
    // Each name misses the pattern in one way: capital letters, nine characters instead of ten,
    // another file's name, no leading dot, or no suffix because it is the written file itself.
    const std::vector<std::string> others{".corvane.toml.tmp-ABCDEFGHIJ", ".corvane.toml.tmp-012345678",
                                          ".other.toml.tmp-0123456789", "corvane.toml.tmp-0123456789", "corvane.toml"};
    for (const std::string& name : leftovers) root.write("etc/vector/" + name, "secret");
    for (const std::string& name : others) root.write("etc/vector/" + name, "keep");
    // The name fits the pattern, but it belongs to a directory, and those are left in place.
    stdfs::create_directory(root / "etc/vector/.corvane.toml.tmp-dddddddddd");
    files::remove_leftover_temporaries(file);
    for (const std::string& name : leftovers) EXPECT_FALSE(stdfs::exists(root / "etc/vector" / name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(stdfs::exists(root / "etc/vector" / name)) << name;
    EXPECT_TRUE(stdfs::is_directory(root / "etc/vector/.corvane.toml.tmp-dddddddddd"));
    // A missing directory holds no leftovers, so this must return without throwing.
    files::remove_leftover_temporaries(root / "missing/file");
}

TEST(EnrollFiles, AReplacedFileKeepsItsAttributes) {
    cv_test::TempDir root;
    const files::Place place{root.path(), std::nullopt};
    const stdfs::path yml = root.write("etc/logstash/logstash.yml", "a: 1\n");
    const stdfs::path env = root.write("etc/default/logstash", "A=1\n");
    for (const stdfs::path& file : {yml, env}) {
        // The value is one byte with no terminator, which is why the reads below expect a length
        // of exactly 1. File systems without user attributes refuse the call, and the test is then
        // skipped.
        if (::setxattr(file.c_str(), "user.label", "L", 1, 0) != 0) {
            GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
        }
    }
    // One file goes through each writer, since both must carry the attributes over to the new
    // content.
    files::write_in_place(place, yml, "b: 2\n");
    files::write_credential_file(place, env, "B=2\n");
    for (const stdfs::path& file : {yml, env}) {
        char value[4] = {};
        EXPECT_EQ(::lgetxattr(file.c_str(), "user.label", value, sizeof value), 1) << file;
        EXPECT_EQ(value[0], 'L');
    }
}

}  // namespace
}  // namespace va_deveziru
