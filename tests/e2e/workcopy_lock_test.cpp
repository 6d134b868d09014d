// One writer at a time in a working copy: commands started together, a lock
// held by someone else, and what a pull refuses before it records anything.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <thread>

#include <nlohmann/json.hpp>

#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;

// Enough files that two runs started together overlap.
Tree many_files(const std::string& tag, int count) {
    Tree out;
    for (int i = 0; i < count; ++i) {
        out["layers/hosts/h" + std::to_string(i) + ".toml"] = "n = " + std::to_string(i) + "\ntag = \"" + tag + "\"\n";
    }
    out["layers/a.toml"] = "x = 1\ny = 2\nz = 3\n" + tag + " = 1\n";
    return out;
}

// The tree as a run leaves it, its lock file aside.
Tree without_lock(Tree tree) {
    tree.erase(".corvane/lock");
    return tree;
}

class WorkCopyLock : public SpecServer {
protected:
    fs::path root() const { return work / "wc"; }

    void pull_at(std::int64_t revision) {
        fs::create_directories(root());
        const Result r = run({"spec", "pull", "--revision", std::to_string(revision)}, root());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs both commands at once in the working copy.
    std::array<Result, 2> together(const std::vector<std::string>& first, const std::vector<std::string>& second) {
        std::array<Result, 2> results;
        std::thread other([&] { results[1] = run_binary({second, "", env, root().string(), std::nullopt}); });
        results[0] = run_binary({first, "", env, root().string(), std::nullopt});
        other.join();
        return results;
    }
};

TEST_F(WorkCopyLock, CommandsStartedTogetherRunOneAtATime) {
    const Tree r1 = many_files("one", 100), r2 = many_files("two", 100);
    publish(1, r1);
    publish(2, r2);
    const Tree edits{{"layers/a.toml", "x = 10\ny = 2\nz = 3\none = 1\n"}};

    struct Case {
        const char* name;
        std::vector<std::string> first, second;
        bool edited;  // the working copy holds `edits` before the run
    };
    const Case cases[] = {
        {"two pulls", {"spec", "pull"}, {"spec", "pull"}, false},
        {"two rebases", {"rebase"}, {"rebase"}, true},
        {"a pull and a rebase", {"spec", "pull"}, {"rebase"}, false},
    };
    for (const Case& c : cases) {
        // What one command alone leaves.
        fs::remove_all(root());
        pull_at(1);
        for (const auto& [path, text] : (c.edited ? edits : Tree{})) testing::write_text(root() / path, text);
        const int alone_status = run(c.first, root()).status;
        ASSERT_NE(alone_status, 1);
        const Tree alone = without_lock(snapshot(root()));

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
            fs::remove_all(root());
            pull_at(1);
            for (const auto& [path, text] : (c.edited ? edits : Tree{})) testing::write_text(root() / path, text);
            const std::array<Result, 2> results = together(c.first, c.second);
            int refused = 0;
            for (const Result& r : results) {
                if (r.status != 1) {
                    // A run after the other has finished has nothing left to do.
                    EXPECT_TRUE(r.status == alone_status || r.status == 0) << r.err;
                    continue;
                }
                ++refused;
                // The process id is there once the holder has written it.
                EXPECT_TRUE(r.err.starts_with("error: another corvcli ")) << r.err;
                EXPECT_TRUE(r.err.ends_with(" is changing the working copy " + root().string() +
                                            "; wait for it to finish\n"))
                    << r.err;
            }
            // The second may also have come after the first had finished:
            // then it found nothing left to do.
            EXPECT_LE(refused, 1);
            EXPECT_EQ(without_lock(snapshot(root())), alone);
        }
    }
}

TEST_F(WorkCopyLock, AHeldLockRefusesAtOnceAndTouchesNothing) {
    publish(1, many_files("one", 3));
    publish(2, many_files("two", 3));
    pull_at(1);
    const Tree before = snapshot(root());

    const fs::path lock = root() / ".corvane/lock";
    struct Case {
        int operation;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string where = root().string();
    const std::string changing =
        "error: another corvcli (process 4242) is changing the working copy " + where + "; wait for it to finish\n";
    const std::string reading = "error: another corvcli is reading the working copy " + where + "; wait for it to finish\n";
    const Case cases[] = {
        {LOCK_EX, {"spec", "pull"}, 1, changing},
        {LOCK_EX, {"rebase"}, 1, changing},
        {LOCK_EX, {"status"}, 1, changing},
        {LOCK_EX, {"diff"}, 1, changing},
        {LOCK_SH, {"spec", "pull"}, 1, reading},
        {LOCK_SH, {"restore", "--revision", "1", "layers/a.toml"}, 1, reading},
        {LOCK_SH, {"status"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, c.operation), 0);
        if (c.operation == LOCK_EX) {
            ASSERT_EQ(::pwrite(fd, "4242\n", 5, 0), 5);
        }
        const Result r = run(c.args, root());
        ::close(fd);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(without_lock(snapshot(root())), without_lock(before));
    }
    // Once it is free again the commands run, and a writer takes its lock file with it.
    const Result r = run({"rebase"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(lock));
}

// Where no lock can be had at all, the error names the file or directory
// whose lock was refused, and nothing changes.
TEST_F(WorkCopyLock, AFileSystemWithoutLocksNamesWhatItCouldNotLock) {
    publish(1, many_files("one", 2));
    pull_at(1);
    const Tree before = snapshot(root());
    const fs::path contexts = home / ".config/corvcli/config.toml";
    const std::string text = "current = \"a\"\n\n[contexts.a]\nserver = \"https://a\"\ntoken = \"cvk_a\"\n";
    testing::write_text(contexts, text);

    env["LD_PRELOAD"] = CV_NO_LOCKS;
    // A sanitized program would otherwise refuse to start behind the preload.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const std::string lock = "error: " + (root() / ".corvane/lock").string() + ": No locks available\n";
    const std::string config_dir = "error: " + contexts.parent_path().string() + ": No locks available\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"status"}, lock},
        {{"rebase"}, lock},
        {{"context", "use", "a"}, config_dir},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args, root());
        EXPECT_EQ(r.status, 1) << c.args.front();
        EXPECT_EQ(r.err, c.err) << c.args.front();
    }
    EXPECT_EQ(without_lock(snapshot(root())), without_lock(before));
    EXPECT_EQ(testing::read_text(contexts), text);
}

TEST_F(WorkCopyLock, AFirstPullThatFailsLeavesTheDirectoryAsItWas) {
    fs::create_directories(root());
    testing::write_text(root() / "mine.toml", "mine = 1\n");
    publish(1, many_files("one", 2));
    const Result r = run({"spec", "pull"}, root());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(snapshot(root()), (Tree{{"mine.toml", "mine = 1\n"}}));
    EXPECT_FALSE(fs::exists(root() / ".corvane"));
    const Result missing = run({"spec", "pull", "new", "--revision", "9"}, work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(work / "new"));
}

TEST_F(WorkCopyLock, ALinkInTheWayIsRefusedBeforeAnythingIsRecorded) {
    Tree r2 = many_files("one", 2);
    publish(1, r2);
    r2["layers/new/x.toml"] = "x = 1\n";
    r2["layers/a.toml"] = "changed = 1\n";
    publish(2, r2);
    pull_at(1);
    cv_test::TempDir outside;
    fs::create_directory_symlink(outside.path(), root() / "layers/new");
    const Tree before = snapshot(root());

    const Result r = run({"spec", "pull"}, root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + (root() / "." / "layers/new").string() +
                         " is a symbolic link; the working copy writes only below real directories\n");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_EQ(without_lock(snapshot(root())), without_lock(before));
    const Result status = run({"status"}, root());
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "base r1\nno changes\n");
}

}  // namespace
}  // namespace corvcli::e2e
