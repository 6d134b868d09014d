// A checkout or rebase killed in the middle of a file write: a forked child
// runs the command and _exits inside its N-th file write, after writing part
// of the bytes, for every N until the run gets through. After each stop the
// working files are whole and base.json matches its base tree; running the
// command again prints and leaves what an uninterrupted run does.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/file_size_limit.hpp"
#include "../support/errors.hpp"
#include "../support/memory_transport.hpp"
#include "cv-core/fs.hpp"
#include "../support/temp_dir.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/cmds/workcopy_commands.hpp"
#include "va-deveziru/cmds/workcopy_pending.hpp"
#include "va-deveziru/output/writer.hpp"

namespace va_deveziru {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Tree = std::map<std::string, std::string>;

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every regular file below `dir`, hidden ones included.
Tree snapshot(const fs::path& dir) {
    Tree out;
    // With the error code, a missing directory gives an empty tree and no exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Keys are relative to `dir`, which lets trees from two different temporary directories
        // compare equal.
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = read_text(it->path());
    }
    return out;
}

Tree below(const Tree& tree, const std::string& prefix) {
    Tree out;
    for (const auto& [path, text] : tree) {
        // The prefix needs its trailing slash: with ".corvane/base/", the path
        // ".corvane/base/layers/a.toml" becomes "layers/a.toml" and can be compared directly with
        // a revision's tree.
        if (path.starts_with(prefix)) out[path.substr(prefix.size())] = text;
    }
    return out;
}

Tree working_files(const Tree& tree) {
    Tree out;
    for (const auto& [path, text] : tree) {
        // Drops a path if any component starts with a dot. That leaves out everything in .corvane
        // as well as a stopped write's temporary file such as "layers/.a.toml.tmp-abcdefghij".
        if (!path.starts_with(".") && path.find("/.") == std::string::npos) out[path] = text;
    }
    return out;
}

std::string tar_gz(const Tree& files) {
    cv_test::TempDir dir;
    std::string names;
    for (const auto& [path, text] : files) {
        dir.write("tree/" + path, text);
        // The paths go through the shell in single quotes, so a test path must not contain a
        // single quote.
        names += " '" + path + "'";
    }
    const std::string line = "tar --format=gnu -czf '" + (dir / "out.tgz").string() + "' -C '" +
                             (dir / "tree").string() + "'" + names;
    if (std::system(line.c_str()) != 0) throw std::runtime_error("tar failed");
    // The archive is read into the result before `dir` goes out of scope and its files are
    // removed.
    return read_text(dir / "out.tgz");
}

// The file writer of the child: the N-th write leaves half its bytes where
// a killed write leaves them (in a temporary file beside the target, or in
// a file being created) and ends the process without unwinding anything.
int writes_left = 0;
void stopping_writer(const fs::path& path, std::string_view bytes, workcopy::WriteMode mode) {
    // Counts down to the chosen write: with 1 the first write stops, with 3 two writes complete
    // and the third stops. If the command makes fewer writes, zero is not reached and it runs to
    // its end.
    if (--writes_left == 0) {
        const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp-abcdefghij");
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // That must happen before _exit, which flushes no C++ streams. For "b = 17\n", 7 bytes,
        // the 3 bytes "b =" are left behind.
        std::ofstream(mode == workcopy::WriteMode::Create ? path : temp, std::ios::binary)
            << bytes.substr(0, bytes.size() / 2);
        ::_exit(42);
    }
    cv_core::fs::write_file_atomic(path, bytes, {.sync = false});
}

// Serves revisions from memory and runs commands against them, either to the end in this process
// or up to a chosen write in a child. A test fills `archives`, then sets `latest` before each run
// to decide what the command finds as the newest revision.
class StoppedMidway : public ::testing::Test {
protected:
    StoppedMidway() {
        // The handlers capture `this` and read the fields when a request arrives, so changing
        // `latest` between two runs is enough to publish another revision.
        routes.on(api::Method::Get, "/api/v1/spec/revisions/latest",
                  [this](const cv_test::Call&) { return cv_test::json_reply({{"revision", latest}}); });
        routes.on(api::Method::Get, "/api/v1/spec/revisions/*", [this](const cv_test::Call& call) {
            const std::int64_t revision = std::stoll(call.rest);
            // `at` throws for a revision that the test did not put into `archives`, so a wrong
            // request does not pass as an empty reply.
            return cv_test::reply(200, archives.at(revision), "application/gzip");
        });
    }

    struct Run {
        int status;
        std::string out;
    };

    // Runs the command in this process with the usual file writer.
    Run run(const std::function<output::ExitStatus(const cmds::CommandEnv&)>& command, const fs::path& cwd) {
        io::StringWriter out, err;
        std::istringstream input;
        const cmds::CommandEnv env{cwd,   "/cache", std::chrono::seconds(2), api::ApiClient(routes.transport()),
                                   out,   err,      input,                   false,
                                   false, false};
        const int status = command(env);
        // Error output is collected but dropped; tests see only the status and the standard
        // output.
        return {status, out.str()};
    }

    // Runs the command in a forked child that stops in its `n`-th file write;
    // true when the child finished without reaching it.
    bool run_stopped_at(int n, const std::function<output::ExitStatus(const cmds::CommandEnv&)>& command,
                        const fs::path& cwd) {
        // The child works on its own copy of memory, so the writer and the counter set there do
        // not affect this process, which goes on using the usual writer. Files on disk are shared,
        // and they are what the tests inspect afterwards.
        const pid_t pid = ::fork();
        if (pid == 0) {
            writes_left = n;
            workcopy::set_file_writer(stopping_writer);
            // Nothing may leave this branch by returning or throwing, or the child would carry on
            // with the remaining tests as a second test process.
            try {
                // The command's own status is ignored: a rebase that ends with conflicts has still
                // finished, and the child then exits with 0.
                run(command, cwd);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child has three exits: 42 when stopped in a write, 1 after an exception, 0 when the
        // command finished. A crash by signal is caught by this check.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the child failed at write " << n;
        return WEXITSTATUS(status) == 0;
    }

    // base.json names one of `revisions` and the base tree holds its files.
    void expect_consistent_base(const fs::path& root, const std::map<std::int64_t, Tree>& revisions) {
        const Tree tree = snapshot(root);
        const auto base = tree.find(".corvane/base.json");
        // Having no base.json is accepted, since a first pull may stop before that file is in
        // place.
        if (base == tree.end()) return;
        const std::int64_t revision = json::parse(base->second)["revision"];
        ASSERT_TRUE(revisions.contains(revision));
        // Whole trees are compared, so a file left over from the older revision fails just as a
        // missing one does.
        EXPECT_EQ(below(tree, ".corvane/base/"), revisions.at(revision));
    }

    cv_test::Routes routes;
    // The revision number reported as the newest one.
    std::int64_t latest = 0;
    // Gzipped tar bytes by revision number.
    std::map<std::int64_t, std::string> archives;
};

// Going from r17 to r18 changes a.toml, removes b.toml and adds c.toml, so one pull covers all
// three kinds of change.
const Tree r17{{"layers/a.toml", "a = 17\n"}, {"routes/b.toml", "b = 17\n"}};
const Tree r18{{"layers/a.toml", "a = 18\nmore = 1\n"}, {"layers/c.toml", "c = 18\n"}};

// An uninterrupted pull into `reference` gives the expected result. Then, for n = 1, 2, 3 and so
// on, a new directory gets a pull stopped at write n and a second, complete pull, until a run
// finishes before its n-th write. This is done both over an existing r17 and into an empty
// directory.
TEST_F(StoppedMidway, APullFinishesWhereItStopped) {
    archives = {{17, tar_gz(r17)}, {18, tar_gz(r18)}};
    const auto pull = [](const cmds::CommandEnv& env) { return cmds::spec_pull(PullArgs{}, env); };
    for (const bool over_r17 : {true, false}) {
        cv_test::TempDir reference;
        latest = 18;
        if (over_r17) {
            latest = 17;
            run(pull, reference.path());
            latest = 18;
        }
        const Run expected = run(pull, reference.path());
        // The message contains "/." because the pull takes its target as "." below the current
        // directory.
        ASSERT_EQ(expected.out, "r18: 2 files in " + (reference.path() / ".").string() + "\n");

        for (int n = 1;; ++n) {
            SCOPED_TRACE(::testing::Message() << (over_r17 ? "over r17" : "empty") << ", stopped at write " << n);
            cv_test::TempDir dir;
            if (over_r17) {
                latest = 17;
                run(pull, dir.path());
                latest = 18;
            }
            if (run_stopped_at(n, pull, dir.path())) {
                // The record's two base files and itself (the working files'
                // texts are the base's), the working files and base.json.
                EXPECT_GE(n, 6);
                break;
            }
            for (const auto& [path, text] : working_files(snapshot(dir.path()))) {
                // Old and new files may be mixed after a stop, but the text of each must be one
                // revision's complete text. A half-written file matches neither.
                const bool whole = (r17.contains(path) && r17.at(path) == text) || (r18.contains(path) && r18.at(path) == text);
                EXPECT_TRUE(whole) << path << ": " << text;
            }
            expect_consistent_base(dir.path(), {{17, r17}, {18, r18}});

            const Run again = run(pull, dir.path());
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(again.out, "r18: 2 files in " + (dir.path() / ".").string() + "\n");
            // The snapshots include hidden files, so a leftover temporary file or pending record
            // fails here too.
            EXPECT_EQ(snapshot(dir.path()), snapshot(reference.path()));
            // Ends the test if the command never gets through, since the loop itself has no bound.
            ASSERT_LT(n, 100);
        }
    }
}

// The edits are chosen so that a second merge would show. In a.toml the working copy changes x and
// r9 changes v, which merges cleanly; in b.toml both change k, which leaves conflict markers.
// Merging b.toml again would start from text that already holds markers.
TEST_F(StoppedMidway, ARebaseFinishesWithoutMergingTwice) {
    const Tree r7{{"layers/a.toml", "x = 1\ny = 2\nz = 3\nw = 4\nv = 5\n"}, {"layers/b.toml", "k = 1\n"}};
    const Tree r9{{"layers/a.toml", "x = 1\ny = 2\nz = 3\nw = 4\nv = 50\n"}, {"layers/b.toml", "k = 9\n"}};
    const Tree edits{{"layers/a.toml", "x = 10\ny = 2\nz = 3\nw = 4\nv = 5\n"}, {"layers/b.toml", "k = 2\n"}};
    archives = {{7, tar_gz(r7)}, {9, tar_gz(r9)}};
    const auto pull = [](const cmds::CommandEnv& env) { return cmds::spec_pull(PullArgs{}, env); };
    const auto rebase = [](const cmds::CommandEnv& env) { return cmds::rebase(env); };
    const auto prepare = [&](const fs::path& dir) {
        // The order matters: the pull must see revision 7, the edits go on top of its files, and
        // only then does 9 become the newest revision for the rebase to move to.
        latest = 7;
        run(pull, dir);
        for (const auto& [path, text] : edits) std::ofstream(dir / path, std::ios::binary) << text;
        latest = 9;
    };

    cv_test::TempDir reference;
    prepare(reference.path());
    const Run expected = run(rebase, reference.path());
    // Status 3 goes with the conflict left in b.toml; the rebase has still run to its end.
    ASSERT_EQ(expected.status, 3);
    const Tree done = working_files(snapshot(reference.path()));
    EXPECT_EQ(done.at("layers/a.toml"), "x = 10\ny = 2\nz = 3\nw = 4\nv = 50\n");
    EXPECT_EQ(done.at("layers/b.toml"), "<<<<<<< working copy\nk = 2\n=======\nk = 9\n>>>>>>> r9\n");

    for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "stopped at write " << n);
        cv_test::TempDir dir;
        prepare(dir.path());
        if (run_stopped_at(n, rebase, dir.path())) {
            EXPECT_GE(n, 8);
            break;
        }
        for (const auto& [path, text] : working_files(snapshot(dir.path()))) {
            // Before the rerun, a file may hold the user's edit or the final merge result, and
            // nothing in between. `at` is fine for both trees because the file names are the same
            // in them.
            EXPECT_TRUE(text == edits.at(path) || text == done.at(path)) << path << ": " << text;
        }
        expect_consistent_base(dir.path(), {{7, r7}, {9, r9}});

        // Once recorded, anything else that opens the working copy waits.
        if (fs::exists(dir.path() / ".corvane/pending")) {
            // The inner handler checks the wording and rethrows, so that the outer check still
            // sees the type. If open returns normally, the outer check fails.
            EXPECT_THROW(
            {
                try {
                    workcopy::open(dir.path());
                } catch (const cv_core::UsageError& e) {
                    EXPECT_STREQ(e.what(), "an interrupted rebase is not finished; run `corvcli rebase` again");
                    throw;
                }
            },
            cv_core::UsageError);
        }

        const Run again = run(rebase, dir.path());
        EXPECT_EQ(again.status, 3);
        // The two runs use different directories, so equal output also means that the text does
        // not name the root.
        EXPECT_EQ(again.out, expected.out);
        EXPECT_EQ(snapshot(dir.path()), snapshot(reference.path()));
        ASSERT_LT(n, 100);
    }
}

// Covers a user who edits files between the stop and the rerun. Only a.toml differs from r7 at
// first; b.toml is written back with its r7 text, so it has no local change when the rebase
// starts.
TEST_F(StoppedMidway, AnEditMadeAfterTheStopSurvivesTheResumedRebase) {
    const Tree r7{{"layers/a.toml", "x = 1\ny = 2\nz = 3\nw = 4\nv = 5\n"}, {"layers/b.toml", "k = 1\n"}};
    const Tree r9{{"layers/a.toml", "x = 1\ny = 2\nz = 3\nw = 4\nv = 50\n"}, {"layers/b.toml", "k = 9\n"}};
    const Tree edits{{"layers/a.toml", "x = 10\ny = 2\nz = 3\nw = 4\nv = 5\n"}, {"layers/b.toml", "k = 1\n"}};
    archives = {{7, tar_gz(r7)}, {9, tar_gz(r9)}};
    const auto pull = [](const cmds::CommandEnv& env) { return cmds::spec_pull(PullArgs{}, env); };
    const auto rebase = [](const cmds::CommandEnv& env) { return cmds::rebase(env); };
    int resumed = 0;
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(::testing::Message() << "stopped at write " << n);
        cv_test::TempDir dir;
        latest = 7;
        run(pull, dir.path());
        for (const auto& [path, text] : edits) std::ofstream(dir / path, std::ios::binary) << text;
        latest = 9;
        if (run_stopped_at(n, rebase, dir.path())) break;
        // Without a record there is nothing to resume, and the next rebase would start afresh,
        // which is not the case under test.
        if (!fs::exists(dir / ".corvane/pending/record.json")) continue;
        // Every file the stopped run had not reached yet is edited now.
        std::vector<std::string> mine;
        for (const auto& [path, text] : edits) {
            // A file that no longer has its text from before the rebase was already replaced by
            // the stopped run, so it is left alone. If all files were replaced, this n has nothing
            // to check and is skipped.
            if (read_text(dir / path) != text) continue;
            std::ofstream(dir / path, std::ios::binary) << "mine = " << n << "\n";
            mine.push_back(path);
        }
        if (mine.empty()) continue;
        ++resumed;
        const Run again = run(rebase, dir.path());
        // Here a.toml merges cleanly and b.toml has no local change, so the 3 comes with the kept
        // files and not with a conflict.
        EXPECT_EQ(again.status, 3);
        for (const std::string& path : mine) {
            EXPECT_EQ(read_text(dir / path), "mine = " + std::to_string(n) + "\n");
            EXPECT_NE(again.out.find("kept: " + path + " (changed meanwhile; not overwritten)\n"), std::string::npos)
                << again.out;
        }
        EXPECT_FALSE(fs::exists(dir / ".corvane/pending"));
        // The base still moves to revision 9 when a working file is kept; the user's text then
        // counts as an edit on top of r9.
        EXPECT_EQ(read_text(dir / ".corvane/base.json"), "{\n  \"revision\": 9\n}\n");
        EXPECT_EQ(below(snapshot(dir.path()), ".corvane/base/"), r9);
    }
    // Guards against a loop that skips every n and so passes without testing a resumed run.
    EXPECT_GE(resumed, 1);
}

// Each case puts an obstacle where r2 has to write, and the pull must refuse before it changes
// anything. From r1 to r2, a.toml changes, old.toml goes, and two files arrive in directories that
// r1 does not have.
TEST_F(StoppedMidway, WhatWouldStopARunRefusesItBeforeAnythingIsRecorded) {
    const Tree r1{{"layers/a.toml", "a = 1\n"}, {"layers/old.toml", "old = 1\n"}};
    const Tree r2{{"layers/a.toml", "a = 2\n"}, {"layers/new/x.toml", "x = 2\n"}, {"routes/r.toml", "r = 2\n"}};
    archives = {{1, tar_gz(r1)}, {2, tar_gz(r2)}};
    const auto pull = [](const cmds::CommandEnv& env) { return cmds::spec_pull(PullArgs{}, env); };
    cv_test::TempDir outside;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::string error;  // after the working copy's root and a slash
    };
    const Case cases[] = {
        {"a link to a directory where files are added",
         [&](const fs::path& root) { fs::create_directory_symlink(outside.path(), root / "layers/new"); },
         "layers/new is a symbolic link; the working copy writes only below real directories"},
        {"a file where a directory is needed",
         [](const fs::path& root) { std::ofstream(root / "routes", std::ios::binary) << "notes"; },
         "routes is in the way: it is no directory; move it elsewhere and run the command again"},
        {"a directory where a file is written",
         [](const fs::path& root) { fs::create_directories(root / "layers/new/x.toml/inner"); },
         "layers/new/x.toml is in the way: it is no regular file; move it elsewhere and run the command again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv_test::TempDir dir;
        latest = 1;
        run(pull, dir.path());
        c.prepare(dir.path());
        // Taken after the obstacle is in place and with hidden files included, so the later
        // comparison also shows that no record was written.
        const Tree before = snapshot(dir.path());
        latest = 2;
        try {
            run(pull, dir.path());
            ADD_FAILURE() << "the pull went through";
        } catch (const cv_core::Error& e) {
            // The "." in the middle is the pull's own target directory, as it appears in the error
            // text.
            EXPECT_EQ(e.full_text(), (dir.path() / "." / c.error).string());
        }
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(workcopy::open(dir.path()).base.revision, 1);
        // The snapshot does not descend into linked directories, so files written through the link
        // would be seen only by looking at the target itself.
        EXPECT_TRUE(fs::is_empty(outside.path()));
    }
}

// A run that the disk stops (here the file size limit, which fails a write
// as a full disk does) names the working file it was writing, never where
// the record stages it, and leaves the working copy as it was.
TEST_F(StoppedMidway, AFullDiskNamesTheFileItStopsAt) {
    const Tree r1{{"layers/a.toml", "a = 1\n"}};
    // big.toml comes to 20,009 bytes, well over the limit of 4096 set below, while a.toml fits
    // easily. The error can therefore be expected to name big.toml.
    const Tree r2{{"layers/a.toml", "a = 2\n"}, {"layers/big.toml", "big = \"" + std::string(20'000, 'x') + "\"\n"}};
    archives = {{1, tar_gz(r1)}, {2, tar_gz(r2)}};
    const auto pull = [](const cmds::CommandEnv& env) { return cmds::spec_pull(PullArgs{}, env); };
    const auto rebase = [](const cmds::CommandEnv& env) { return cmds::rebase(env); };
    for (const bool by_rebase : {false, true}) {
        SCOPED_TRACE(by_rebase ? "rebase" : "spec pull");
        cv_test::TempDir dir;
        latest = 1;
        run(pull, dir.path());
        // The local edit gives the rebase a file that both sides changed, in addition to the new
        // big.toml.
        if (by_rebase) std::ofstream(dir / "layers/a.toml", std::ios::binary) << "a = 10\n";
        const Tree before = working_files(snapshot(dir.path()));
        latest = 2;
        const std::string error = [&] {
            // The limit lasts only for this lambda, so the snapshots and checks afterwards run
            // without it.
            const cv_test::FileSizeLimit limit(4096);
            return cv_test::error_of([&] { run(by_rebase ? rebase : pull, dir.path()); });
        }();
        // A pull takes its directory as "." below the current one.
        const fs::path root = by_rebase ? dir.path() : dir / ".";
        EXPECT_EQ(error, "writing " + (root / "layers/big.toml").string() + ": File too large");
        EXPECT_EQ(working_files(snapshot(dir.path())), before);
        // Opening also shows that no interrupted command is left pending, because open refuses a
        // working copy that has one.
        EXPECT_EQ(workcopy::open(dir.path()).base.revision, 1);
    }
}

// A record that does not read is named with the reader's reason, worded as
// every other JSON file's, never with the JSON library's own tag.
TEST(PendingRecord, AnUnreadableRecordIsNamedWithTheReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The first two texts are broken JSON; in the second, "tru" breaks off at the closing brace,
    // which is column 16. The 200 nested arrays are well-formed and fail only by the depth limit.
    // The last two parse but have the wrong shape: an array, and a command that is a number.
    const std::vector<Case> cases = {
        {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
              "expected string literal"},
        {"{\"command\": tru}", "parse error at line 1, column 16: syntax error while parsing value - invalid literal"},
        {std::string(200, '[') + std::string(200, ']'), "nested more than 128 levels deep"},
        {"[1]", "not a record of an interrupted command"},
        {"{\"command\": 1}", "not a record of an interrupted command"},
    };
    for (const Case& c : cases) {
        cv_test::TempDir dir;
        const fs::path record = dir.write(".corvane/pending/record.json", c.text);
        EXPECT_EQ(cv_test::error_of([&] { workcopy::pending_command(dir.path()); }),
                  "reading " + record.string() + ": " + c.reason)
            << c.text;
    }
}

}  // namespace
}  // namespace va_deveziru
