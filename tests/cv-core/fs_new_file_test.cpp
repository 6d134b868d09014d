// The one writer of files (cv_core::fs::NewFile), over every way it can be
// asked to write and every way the file system can answer: replace or never
// replace, durable or not, with the old file's attributes or not, a name
// taken before the write or while it runs, and each way of putting the file
// in place the file system may lack.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/errors.hpp"
#include "../support/file_size_limit.hpp"
#include "../support/modes_bind.hpp"
#include "../support/temp_dir.hpp"
#include "cv-core/fs.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace fs = cv_core::fs;
using cv_test::error_of;

void put_text(const stdfs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }



// Sets what the file system is taken to offer for the life of the object.
class Offering {
public:
    explicit Offering(fs::Offered offered) : old_(fs::set_offered(offered)) {}
    ~Offering() { fs::set_offered(old_); }

private:
    fs::Offered old_;
};

// When the name is taken: never, before the writer starts, or while it
// writes (by someone else, between its first byte and its commit).
enum class Taken { no, before, meanwhile };

struct Way {
    const char* name;
    fs::Offered offered;
};

// Each way of putting a file in place: unnamed and linked in, a temporary
// moved by a call that refuses a taken name, and where that call is missing
// a temporary linked in as a second name (which refuses one too).
const Way ways[] = {
    {"unnamed", {.unnamed_files = true, .noreplace_moves = true}},
    {"temporary", {.unnamed_files = false, .noreplace_moves = true}},
    {"temporary, linked", {.unnamed_files = false, .noreplace_moves = false}},
};

TEST(NewFile, EveryModeOverEveryWayOfTheFileSystem) {
    for (const Way& way : ways) {
        const Offering offering(way.offered);
        for (const bool replace : {true, false}) {
            for (const bool sync : {true, false}) {
                for (const Taken taken : {Taken::no, Taken::before, Taken::meanwhile}) {
                    SCOPED_TRACE(::testing::Message() << way.name << (replace ? ", replace" : ", never replace")
                                                      << (sync ? ", durable" : "") << ", taken "
                                                      << static_cast<int>(taken));
                    cv_test::TempDir dir;
                    const stdfs::path file = dir / "f";
                    if (taken == Taken::before) {
                        put_text(file, "old");
                        ::chmod(file.c_str(), 0640);
                    }
                    const std::string error = error_of([&] {
                        fs::NewFile out(file, {.replace = replace, .sync = sync});
                        out.write("new ");
                        if (taken == Taken::meanwhile) put_text(file, "theirs");
                        out.write("text");
                        EXPECT_EQ(out.size(), 8u);
                        out.commit();
                    });
                    const bool refused = !replace && taken != Taken::no;
                    if (refused) {
                        EXPECT_EQ(error, file.string() + ": File exists");
                        EXPECT_EQ(cv_test::file_text(file), taken == Taken::before ? "old" : "theirs");
                    } else {
                        EXPECT_EQ(error, cv_test::no_error);
                        EXPECT_EQ(cv_test::file_text(file), "new text");
                    }
                    // The replaced file's permissions stay; a new file's are the umask's.
                    if (replace && taken == Taken::before) {
                        EXPECT_EQ(cv_test::file_mode(file), 0640u);
                    }
                    // Nothing but the file, whatever happened.
                    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});
                }
            }
        }
    }
}

TEST(NewFile, ExtendedAttributesOfTheReplacedFileAreKeptAsAsked) {
    for (const Way& way : ways) {
        const Offering offering(way.offered);
        for (const fs::KeptXattrs keep : {fs::KeptXattrs::none, fs::KeptXattrs::all}) {
            cv_test::TempDir dir;
            const stdfs::path file = dir / "f";
            put_text(file, "old");
            if (::setxattr(file.c_str(), "user.label", "L", 1, 0) != 0) {
                GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
            }
            fs::write_file_atomic(file, "new", {.keep_xattrs = keep});
            EXPECT_EQ(cv_test::file_text(file), "new");
            EXPECT_EQ(::lgetxattr(file.c_str(), "user.label", nullptr, 0) >= 0, keep == fs::KeptXattrs::all)
                << way.name;
        }
    }
}

// The ways of writing a file that a failure may stop, and whether a file
// stands there before.
struct WriteCase {
    const char* name;
    fs::WriteOptions options;
    bool old;
};
const WriteCase write_cases[] = {
    {"replace", {}, true},
    {"replace, not durable", {.sync = false}, true},
    {"add", {.replace = false}, false},
    {"in place", {.in_place = true}, false},
    {"fixed temporary", {.temp = stdfs::path()}, true},
};

// The case's file in `dir`, "old" written there first where the case has
// one, and the case's options with its fixed temporary in `dir`.
fs::WriteOptions prepare(const WriteCase& c, const cv_test::TempDir& dir, stdfs::path& file) {
    file = dir / "f";
    if (c.old) put_text(file, "old");
    fs::WriteOptions options = c.options;
    if (options.temp) options.temp = dir / "f.tmp";
    return options;
}

// Runs `fail` on every way and case, each in a folder of its own, then
// checks that the failed write left nothing of its own: the old file as it
// was, or none.
template <class Fail>
void each_failed_write(Fail fail) {
    for (const Way& way : ways) {
        const Offering offering(way.offered);
        for (const WriteCase& c : write_cases) {
            SCOPED_TRACE(::testing::Message() << way.name << ", " << c.name);
            cv_test::TempDir dir;
            stdfs::path file;
            const fs::WriteOptions options = prepare(c, dir, file);
            fail(dir, file, options);
            EXPECT_EQ(dir.entries(), c.old ? std::vector<std::string>{"f"} : std::vector<std::string>{});
            if (c.old) {
                EXPECT_EQ(cv_test::file_text(file), "old");
            }
        }
    }
}

TEST(NewFile, AFailedWriteNamesTheFileAndLeavesNothingOfItsOwn) {
    each_failed_write([](const cv_test::TempDir&, const stdfs::path& file, const fs::WriteOptions& options) {
        std::string error;
        {
            const cv_test::FileSizeLimit limit(4096);
            error = error_of([&] { fs::write_file_atomic(file, std::string(100'000, 'n'), options); });
        }
        EXPECT_EQ(error, file.string() + ": File too large");
    });
}

// A directory that takes no new entry is what refuses the write, even where
// the file it would replace is writable: the error names the directory.
TEST(NewFile, ADirectoryThatTakesNoNewEntryIsNamedNotTheFile) {
    each_failed_write([](const cv_test::TempDir& dir, const stdfs::path& file, const fs::WriteOptions& options) {
        ::chmod(dir.path().c_str(), 0555);
        std::string error;
        {
            const cv_test::ModesBind bound;
            error = error_of([&] { fs::write_file_atomic(file, "new", options); });
        }
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(error, dir.path().string() + ": Permission denied");
    });
}

TEST(NewFile, AWriterLeftUncommittedLeavesNothingAndARestartDropsWhatWasWritten) {
    for (const Way& way : ways) {
        const Offering offering(way.offered);
        cv_test::TempDir dir;
        {
            fs::NewFile out(dir / "dropped", {});
            out.write("half");
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << way.name;
        fs::NewFile out(dir / "f", {});
        out.write("first attempt");
        out.restart();
        out.write("second");
        out.commit();
        EXPECT_EQ(cv_test::file_text(dir / "f"), "second") << way.name;
        EXPECT_EQ(out.size(), 6u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"}) << way.name;
    }
}

TEST(NewFile, ByNameInAnOpenDirectory) {
    cv_test::TempDir dir;
    stdfs::create_directory(dir / "sub");
    const fs::UniqueFd sub(::open((dir / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const Way& way : ways) {
        const Offering offering(way.offered);
        fs::write_file_at(sub.get(), "a", dir / "sub/a", way.name);
        EXPECT_EQ(cv_test::file_text(dir / "sub/a"), way.name);
        EXPECT_EQ(error_of([&] { fs::write_file_at(sub.get(), "a", dir / "sub/a", "x", {.replace = false}); }),
                  (dir / "sub/a").string() + ": File exists");
        EXPECT_EQ(cv_test::file_text(dir / "sub/a"), way.name);
    }
    EXPECT_EQ(stdfs::directory_iterator(dir / "sub")->path().filename(), "a");
}

// A writer killed (SIGKILL) at any moment leaves the old file or the new
// one, whole, and nothing beside it but its own temporary.
TEST(NewFile, AKilledWriterLeavesAWholeFile) {
    const std::string first(1 << 20, 'a'), second(1 << 20, 'b');
    for (const Way& way : ways) {
        for (const bool sync : {false, true}) {
            SCOPED_TRACE(::testing::Message() << way.name << (sync ? ", durable" : ""));
            cv_test::TempDir dir;
            const stdfs::path file = dir / "f";
            put_text(file, "old");
            for (int round = 0; round < 20; ++round) {
                const pid_t pid = ::fork();
                if (pid == 0) {
                    fs::set_offered(way.offered);
                    for (int i = 0;; ++i) fs::write_file_atomic(file, i % 2 ? second : first, {.sync = sync});
                }
                ::usleep(static_cast<useconds_t>(200 + round * 150));
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                const std::string now = cv_test::file_text(file);
                EXPECT_TRUE(now == "old" || now == first || now == second) << now.size() << " bytes";
                for (const std::string& name : dir.entries()) {
                    if (name == "f") continue;
                    EXPECT_TRUE(fs::is_temp_sibling(name, file)) << name;
                    stdfs::remove(dir / name);
                }
            }
        }
    }
}

TEST(MoveEntry, MovesAWholeDirectoryAndNamesWhereItFailed) {
    cv_test::TempDir dir;
    stdfs::create_directories(dir / "staged/inner");
    put_text(dir / "staged/inner/x", "x");
    fs::move_entry(dir / "staged", dir / "placed");
    EXPECT_EQ(cv_test::file_text(dir / "placed/inner/x"), "x");
    put_text(dir / "file", "f");
    EXPECT_EQ(error_of([&] { fs::move_entry(dir / "placed", dir / "file"); }),
              (dir / "file").string() + ": Not a directory");
    EXPECT_EQ(error_of([&] { fs::move_entry(dir / "none", dir / "other"); }),
              (dir / "other").string() + ": No such file or directory");
}

TEST(RethrowUnder, TheLineStandsForTheWritersOwnNamingOfThePath) {
    const auto under = [](const auto& thrown, const stdfs::path& path) {
        return error_of([&] {
            try {
                throw thrown;
            } catch (const cv_core::Error&) {
                fs::rethrow_under("writing " + path.string(), path);
            }
        });
    };
    EXPECT_EQ(under(fs::WriteError("/d/f", "No space left on device"), "/d/f"),
              "writing /d/f: No space left on device");
    EXPECT_EQ(under(fs::WriteError("/d", "Permission denied"), "/d/f"), "writing /d/f: /d: Permission denied");
    EXPECT_EQ(under(cv_core::Error("Not a directory"), "/d/f"), "writing /d/f: Not a directory");
}

}  // namespace
