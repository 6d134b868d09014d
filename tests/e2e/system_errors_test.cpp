// The built program meeting the system's refusals: a directory it may not
// change or list, a full disk. Each error names the path the refusal is
// about, and what was on disk stays as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;

class SystemErrors : public SpecServer {
protected:
    // Takes the write permission of `dir` away (`mode`) until the test ends.
    void close_up(const fs::path& dir, mode_t mode) {
        // Directories that do not exist yet, such as .cache and `unlisted`, are made here first.
        fs::create_directories(dir);
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        // Noted only once the mode has changed, since a failed assertion returns from this
        // function before this line.
        closed.push_back(dir);
    }

    // This body runs before the base class destroys its temporary directories, which could not be
    // emptied while the directories inside them refuse writing.
    ~SystemErrors() override {
        for (const fs::path& dir : closed) ::chmod(dir.c_str(), 0755);
    }

    std::vector<fs::path> closed;
};

TEST_F(SystemErrors, EachNamesThePathItIsAbout) {
    // Compared with revision 7, this one lacks layers/b.toml and adds routes/new/r.toml, so
    // restoring from it means one file to remove and one folder to make.
    publish(5, {{"layers/a.toml", "a = 5\n"}, {"routes/new/r.toml", "r = 5\n"}});
    publish(7, {{"layers/a.toml", "a = 7\n"}, {"layers/b.toml", "b = 7\n"}});
    publish(8, {{"layers/f1.toml", "f = 1\n"}, {"layers/f2.toml", "f = 2\n"}});
    const fs::path wc = work / "wc";
    fs::create_directories(wc);
    // The working copy has to be complete before its directories are closed below; afterwards this
    // pull could not write.
    ASSERT_EQ(run({"spec", "pull", "--revision", "7"}, wc).status, 0);

    work.write("parser.toml", "[[inputs.file.json_v2]]\n");
    work.write("a.json", "{}");
    work.write("p.vrl", ".x = 1\n");
    const fs::path contexts = home / ".config/corvcli/config.toml";
    const std::string contexts_text =
        "current = \"a\"\n\n[contexts.a]\nserver = \"https://a\"\ntoken = \"cvk_a\"\n\n"
        "[contexts.b]\nserver = \"https://b\"\ntoken = \"cvk_b\"\n";
    testing::write_text(contexts, contexts_text);

    // Each directory writable by no one, the last one not listable either.
    close_up(home / ".cache", 0555);
    close_up(contexts.parent_path(), 0555);
    close_up(wc / "layers", 0555);
    close_up(wc, 0555);
    // Mode 0333 takes only the read bits: the directory can still be entered, but its entries
    // cannot be listed.
    close_up(work / "unlisted", 0333);

    // A copy, so the preloaded library and its settings reach only the case that points at this
    // map.
    std::map<std::string, std::string> full_disk = env;
    full_disk["LD_PRELOAD"] = CV_FULL_DISK;
    full_disk["CV_FULL_DISK_FILE"] = "f2.toml";
    // A sanitized program would otherwise refuse to start behind the preload.
    full_disk["ASAN_OPTIONS"] = "verify_asan_link_order=0";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        fs::path cwd;
        std::string err;
        // Points at one of the two maps above, which outlive the table.
        const std::map<std::string, std::string>* env;
    };
    // An error may name two paths: for the new folder it gives the file being written and then the
    // directory that refused, here the root of the working copy and not the missing routes/ below
    // it.
    const Case cases[] = {
        {"a module cache that cannot be made",
         {"telegraf-parse", "--version", "1.30.0", "--parser", "json_v2", "--config", "parser.toml", "a.json"},
         work.path(), (home / ".cache").string() + ": Permission denied", &env},
        {"the same for the VRL bench",
         {"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "a.json"},
         work.path(), (home / ".cache").string() + ": Permission denied", &env},
        {"a file to remove in a directory that keeps it",
         {"restore", "--revision", "5", "layers/b.toml"},
         wc, (wc / "layers/b.toml").string() + ": Permission denied", &env},
        {"a folder to make in a working copy that takes no new one",
         {"restore", "--revision", "5", "routes/new/r.toml"},
         wc, "writing " + (wc / "routes/new/r.toml").string() + ": " + wc.string() + ": Permission denied", &env},
        {"a directory to pull into that cannot be listed",
         {"spec", "pull", "--revision", "5", "unlisted"},
         work.path(), "reading " + (work / "unlisted").string() + ": Permission denied", &env},
        {"a writable contexts file in a directory that takes no new file",
         {"context", "use", "b"},
         work.path(), contexts.parent_path().string() + ": Permission denied", &env},
        {"a full disk under a pull names the working file, not where it is staged",
         {"spec", "pull", "--revision", "8", "full"},
         work.path(), "writing " + (work / "full/layers/f2.toml").string() + ": No space left on device", &full_disk},
    };
    for (const Case& c : cases) {
        // Goes around run() because a case may bring its own environment.
        const Result r = run_binary({c.args, "", *c.env, c.cwd.string(), std::nullopt, {}, true});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "error: " + c.err + "\n") << c.what;
    }

    // The file whose removal was refused still has the text of revision 7.
    EXPECT_EQ(testing::read_text(wc / "layers/b.toml"), "b = 7\n");
    EXPECT_FALSE(fs::exists(wc / "routes"));
    EXPECT_EQ(testing::read_text(contexts), contexts_text);
    EXPECT_FALSE(fs::exists(home / ".cache/corvcli"));
    // The pull that ran out of space at f2.toml leaves no layers/ at all, so f1.toml is not left
    // there as half a checkout.
    EXPECT_FALSE(fs::exists(work / "full/layers"));
}

}  // namespace
}  // namespace corvcli::e2e
