/*
 * Checks cv_core::fs against real files, most of them in a temporary directory made for each test:
 * owned descriptors, whole-file reads under limits, atomic replacement, temporary names and
 * directory making. Expected failures run through error_of and are compared word for word, so a
 * changed message breaks tests here. Writes are judged by what is left on disk: text, mode, owner,
 * attributes and the list of directory entries, which would show a forgotten temporary file.
 * Several tests change state of the whole process, such as the umask or resource limits, and put
 * it back before they end, since later tests share that process.
 */
#include "cv-core/fs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"
#include "../support/file_size_limit.hpp"
#include "../support/modes_bind.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace fs = cv_core::fs;

// The stream is a temporary object, so it is flushed and closed at the end of the statement and
// the text is on disk when put returns. An existing file is truncated in place and keeps its mode.
void put(const stdfs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }



using cv_test::error_of;

// Sets a umask for the life of the object.
class Umask {
public:
    // umask returns the mask it replaces, which is what the destructor needs to put back. The mask
    // belongs to the whole process, so files made by other threads meanwhile are affected too.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(OsError, KeepsTheSystemsWording) {
    EXPECT_EQ(cv_core::os_error(ENOENT).message(), "No such file or directory");
    EXPECT_EQ(cv_core::os_error(EACCES).message(), "Permission denied");
}

TEST(UniqueFd, ClosesOnceAndHandsOver) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        fs::UniqueFd a(raw);
        fs::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        fs::UniqueFd c;
        // Move assignment is a path of its own beside the move construction above: here the target
        // already exists and is empty.
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
        // F_GETFD serves as a probe: it fails with -1 on a number that is not open. Success here
        // shows that neither move closed the descriptor, although two of the three objects have
        // given it up.
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    // The probe relies on nothing being opened since the block ended, because the kernel hands out
    // the lowest free number and could reuse this one.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);

    fs::UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // After release the caller must close the number itself. That close returns 0 shows that
    // release left the descriptor open.
    const int released = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_EQ(::close(released), 0);
}

TEST(ReadFile, ReadsWholeFilesWithinTheLimit) {
    cv_test::TempDir tmp;
    const std::string big(200'000, 'x');  // more than one read
    put(tmp / "big", big);
    put(tmp / "empty", "");
    EXPECT_EQ(fs::read_file(tmp / "big"), big);
    EXPECT_EQ(fs::read_file(tmp / "empty"), "");
    // The bound is inclusive: 200000 bytes pass with max_bytes at 200000 and fail at 199999. The
    // message names the bound, not the size of the file.
    EXPECT_EQ(fs::read_file(tmp / "big", {.max_bytes = big.size()}), big);
    EXPECT_EQ(error_of([&] { fs::read_file(tmp / "big", {.max_bytes = big.size() - 1}); }),
              "file is larger than 199999 bytes");
    // A device that never ends stops at the bound.
    EXPECT_EQ(error_of([&] { fs::read_file("/dev/zero", {.max_bytes = 1000}); }), "file is larger than 1000 bytes");
}

// One buffer read through from file to file holds exactly the last file,
// whether the file before was longer, shorter or empty, and a pipe-like
// file that never ends still stops at the bound.
TEST(ReadFile, IntoAKeptBufferHoldsOnlyTheLastFile) {
    cv_test::TempDir tmp;
    const std::string big(200'000, 'y');
    put(tmp / "big", big);
    put(tmp / "small", "abc");
    put(tmp / "empty", "");
    std::string buffer;
    // The order matters: the long file comes first so that the buffer has grown before "abc" is
    // read, and any of the 200000 old bytes left behind would show. The empty file then has to
    // clear it, and "abc" has to fill it again.
    EXPECT_EQ(fs::read_file_into(tmp / "big", buffer), big);
    EXPECT_EQ(fs::read_file_into(tmp / "small", buffer), "abc");
    EXPECT_EQ(buffer, "abc");
    EXPECT_EQ(fs::read_file_into(tmp / "empty", buffer), "");
    EXPECT_EQ(fs::read_file_into(tmp / "small", buffer), "abc");
    EXPECT_EQ(error_of([&] { fs::read_file_into("/dev/zero", buffer, {.max_bytes = 1000}); }),
              "file is larger than 1000 bytes");
    EXPECT_EQ(error_of([&] { fs::read_file_into(tmp / "missing", buffer); }), "No such file or directory");
}

// Read by name in an open directory, a file comes as read by its whole
// path, into the same kept buffer, and fails with the same messages.
TEST(ReadFile, ByNameInAnOpenDirectory) {
    cv_test::TempDir tmp;
    stdfs::create_directory(tmp / "d");
    put(tmp / "d/small", "abc");
    // The byte 0xFF occurs nowhere in valid UTF-8, so this file reads normally unless the utf8
    // check is asked for.
    put(tmp / "d/bad", "x\xff");
    stdfs::create_symlink(tmp / "d/small", tmp / "d/link");
    const fs::UniqueFd dir(::open((tmp / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    // The buffer starts out far longer than the files, so a read that failed to shorten it would
    // leave a tail of z.
    std::string buffer(100'000, 'z');
    EXPECT_EQ(fs::read_file_into_at(dir.get(), "small", buffer), "abc");
    EXPECT_EQ(buffer, "abc");
    EXPECT_EQ(fs::read_file_into_at(dir.get(), "link", buffer), "abc");
    // The link itself is fine, as the read before shows. Refusing to follow a link in the last
    // part of a path gives ELOOP on Linux, whose text speaks of too many levels.
    EXPECT_EQ(error_of([&] { fs::read_file_into_at(dir.get(), "link", buffer, {.no_follow = true}); }),
              "Too many levels of symbolic links");
    EXPECT_EQ(error_of([&] { fs::read_file_into_at(dir.get(), "missing", buffer); }), "No such file or directory");
    EXPECT_EQ(error_of([&] { fs::read_file_into_at(dir.get(), "bad", buffer, {.utf8 = true}); }), "not valid UTF-8");
}

TEST(ReadFile, FailuresCarryTheSystemsMessage) {
    cv_test::TempDir tmp;
    put(tmp / "target", "secret");
    stdfs::create_symlink(tmp / "target", tmp / "link");
    EXPECT_EQ(fs::read_file(tmp / "link"), "secret");
    EXPECT_EQ(error_of([&] { fs::read_file(tmp / "link", {.no_follow = true}); }), "Too many levels of symbolic links");
    EXPECT_EQ(error_of([&] { fs::read_file(tmp / "missing"); }), "No such file or directory");
    // Linux lets a directory be opened for reading and refuses the read itself with EISDIR, so an
    // open that succeeds does not yet mean there is a file to read.
    EXPECT_EQ(error_of([&] { fs::read_file(tmp.path()); }), "Is a directory");

    EXPECT_EQ(fs::read_file_if_exists(tmp / "missing"), std::nullopt);
    EXPECT_EQ(fs::read_file_if_exists(tmp / "target"), "secret");
    // Only absence is forgiven.
    EXPECT_EQ(error_of([&] { fs::read_file_if_exists(tmp.path()); }), "Is a directory");
}

TEST(ReadFile, ChecksWhatTheCallerAsksFor) {
    cv_test::TempDir tmp;
    // C3 A9 is the two-byte UTF-8 form of é. In the next file E9 stands alone: in UTF-8 it opens a
    // three-byte sequence, which the letter l cannot continue, so that text is invalid.
    put(tmp / "text", "h\xC3\xA9llo");
    put(tmp / "latin1", "h\xE9llo");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    // A case with an empty error expects success, and its failure value is then not looked at.
    // Cases that expect the system's own message may leave failure at its default.
    struct Case {
        stdfs::path path;
        fs::ReadLimits limits;
        std::string error;  // empty: the read succeeds
        fs::ReadFailure failure = fs::ReadFailure::system;
    };
    // Where two checks could refuse a file, the expected answer fixes their order: /dev/zero
    // breaks both max_bytes and regular_only, and must be reported as not regular. The type is
    // therefore judged before the size.
    const std::vector<Case> cases = {
        {tmp / "text", {.utf8 = true}, ""},
        {tmp / "latin1", {.utf8 = true}, "not valid UTF-8", fs::ReadFailure::not_utf8},
        {tmp / "latin1", {}, ""},
        {tmp / "text", {.regular_only = true, .no_block = true}, ""},
        // A FIFO without a writer would stall an ordinary open for ever.
        {tmp / "fifo", {.regular_only = true, .no_block = true}, "not a regular file", fs::ReadFailure::not_regular},
        {tmp.path(), {.regular_only = true}, "not a regular file", fs::ReadFailure::not_regular},
        {"/dev/zero", {.max_bytes = 10, .regular_only = true}, "not a regular file", fs::ReadFailure::not_regular},
        {"/dev/zero", {.max_bytes = 10}, "file is larger than 10 bytes", fs::ReadFailure::too_large},
        {tmp / "missing", {.regular_only = true}, "No such file or directory", fs::ReadFailure::system},
    };
    for (const Case& c : cases) {
        // A read that succeeds where an error was expected is caught by comparing that error with
        // the empty string. An exception other than ReadError is not caught here and fails the
        // test.
        try {
            (void)fs::read_file(c.path, c.limits);
            EXPECT_EQ(c.error, "") << c.path;
        } catch (const fs::ReadError& e) {
            EXPECT_EQ(e.message(), c.error) << c.path;
            EXPECT_EQ(e.failure(), c.failure) << c.path;
        }
    }
    // The extra checks must not turn absence into an error: a missing file still gives an empty
    // optional.
    EXPECT_EQ(fs::read_file_if_exists(tmp / "missing", {.regular_only = true, .no_block = true}), std::nullopt);
}

// The walk's reader reads each file and fails on it as read_file does,
// whatever size the room has from the file before: one that fills the first
// room exactly, one past it, the bound met exactly and passed by one byte.
TEST(WalkReader, ReadsAndFailsAsReadFile) {
    cv_test::TempDir tmp;
    const std::string room_sized(65536, 'r');
    const std::string big(200'001, 'b');
    put(tmp / "room", room_sized);
    put(tmp / "big", big);
    put(tmp / "small", "abc");
    put(tmp / "empty", "");
    put(tmp / "latin1", "h\xE9llo");
    stdfs::create_symlink(tmp / "small", tmp / "link");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    struct Case {
        stdfs::path path;
        fs::ReadLimits limits;
    };
    // The cases run in this order against one buffer, so neighbours matter: the three bytes of
    // small come right after the 200001 of big, and the empty file right after room. Cases with
    // max_bytes one below the size sit beside ones that meet the bound exactly or have none given.
    const std::vector<Case> cases = {
        {tmp / "small", {}},
        {tmp / "big", {}},
        {tmp / "small", {.utf8 = true}},
        {tmp / "room", {}},
        {tmp / "empty", {}},
        {tmp / "big", {.max_bytes = big.size()}},
        {tmp / "big", {.max_bytes = big.size() - 1}},
        {tmp / "room", {.max_bytes = room_sized.size() - 1}},
        {tmp / "small", {.max_bytes = 0}},
        {tmp / "empty", {.max_bytes = 0}},
        {tmp / "latin1", {.utf8 = true}},
        {tmp / "latin1", {}},
        {tmp / "link", {}},
        {tmp / "link", {.no_follow = true}},
        {tmp / "missing", {}},
        {tmp.path(), {}},
        {tmp.path(), {.regular_only = true}},
        {tmp / "fifo", {.regular_only = true, .no_block = true}},
        {"/dev/zero", {.max_bytes = 1000}},
        {tmp / "small", {.regular_only = true}},
    };
    // Reader and room live across all the cases, so each read, failed ones included, must leave
    // both fit for the next.
    fs::WalkReader reader;
    std::string room;
    // read_file supplies the expected outcome, so no result is written down here. expected holds
    // the text on success or the message on failure, and failure is set only when read_file threw.
    for (const Case& c : cases) {
        std::string expected;
        std::optional<fs::ReadFailure> failure;
        try {
            expected = fs::read_file(c.path, c.limits);
        } catch (const fs::ReadError& e) {
            expected = e.message();
            failure = e.failure();
        }
        try {
            // AT_FDCWD makes the path resolve as an ordinary open would, which keeps the two
            // readers comparable. If the reader succeeds where read_file failed, the check of
            // failure below catches it; in the opposite case the handler finds failure empty.
            EXPECT_EQ(reader.read_at(AT_FDCWD, c.path.c_str(), room, c.limits), expected) << c.path;
            EXPECT_EQ(failure, std::nullopt) << c.path;
        } catch (const fs::ReadError& e) {
            EXPECT_EQ(e.message(), expected) << c.path;
            EXPECT_EQ(e.failure(), failure) << c.path;
        }
    }
}

// The open files of the process, by number.
std::vector<int> open_descriptors() {
    // The directory iterator holds a descriptor of its own while it lists, so the result contains
    // that number although it is closed again on return. Two calls made with the same files open
    // both include it, under the same lowest free number, and so compare equal.
    std::vector<int> out;
    for (const auto& entry : stdfs::directory_iterator("/proc/self/fd")) out.push_back(std::stoi(entry.path().filename()));
    // The directory gives no useful order. Callers need a sorted list, both for binary_search and
    // for comparing two lists with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// The reader closes what it opened and nothing else: a descriptor opened by
// another between its reads (inside what would be its run of numbers) stays
// open through every batch, and none of its own is left once it is gone,
// also where the process may hold only a few more files than it has open.
TEST(WalkReader, ClosesItsOwnDescriptorsAndNoOther) {
    cv_test::TempDir tmp;
    // File fN holds N times the letter x, from the empty f0 to nine bytes in f9, so the text read
    // tells which file it came from.
    for (int i = 0; i < 10; ++i) put(tmp / ("f" + std::to_string(i)), std::string(static_cast<std::size_t>(i), 'x'));
    const fs::UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    const std::vector<int> before = open_descriptors();
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The whole limit back for the tests after, whatever happens here.
    const std::unique_ptr<const rlimit, void (*)(const rlimit*)> restore(&limit, [](const rlimit* kept) {
        ::setrlimit(RLIMIT_NOFILE, kept);
    });
    // A room of 0 is the round with the limit unchanged; 5 is the round with a tight limit.
    for (const rlim_t room : {rlim_t{0}, rlim_t{5}}) {
        rlimit narrow = limit;
        // Room for `room` - 1 more descriptors: new ones take the lowest free numbers.
        if (room != 0) {
            // Walks up from 0 until `room` numbers absent from `before` have been met. If `before`
            // holds 0 to 4, the free ones counted are 5 to 9, number ends at 10 and the limit
            // becomes 9. As the limit is one above the highest number allowed, 8 is then the last
            // that can be opened.
            rlim_t free_numbers = 0, number = 0;
            for (; free_numbers < room; ++number) {
                if (!std::binary_search(before.begin(), before.end(), static_cast<int>(number))) ++free_numbers;
            }
            narrow.rlim_cur = number - 1;
        }
        // Only the soft limit is lowered. rlim_max was copied unchanged, so the process may raise
        // the soft limit again without privilege.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &narrow), 0);
        // Declared outside the reader's block so that these descriptors outlive the reader and can
        // be probed after its destructor has run.
        std::vector<fs::UniqueFd> others;
        {
            fs::WalkReader reader;
            std::string room_text;
            // Reads three times held_max files, cycling through the ten names, so that the run
            // goes well beyond what the constant allows for.
            for (std::size_t i = 0; i < 3 * fs::WalkReader::held_max; ++i) {
                const std::string name = "f" + std::to_string(i % 10);
                EXPECT_EQ(reader.read_at(dir.get(), name.c_str(), room_text), std::string(i % 10, 'x'));
                // Opens a foreign descriptor after the reads with i at 7, 57, 107 and so on, so it
                // lands between the reader's own. The tight round skips this, as it has no numbers
                // to spare.
                if (i % 50 == 7 && room == 0) others.emplace_back(::open(tmp.path().c_str(), O_RDONLY | O_CLOEXEC));
            }
            for (const fs::UniqueFd& other : others) EXPECT_NE(::fcntl(other.get(), F_GETFD), -1) << other.get();
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        // The same probe as inside the block, now with the reader gone: its destructor must not
        // have closed these numbers either.
        for (const fs::UniqueFd& other : others) EXPECT_NE(::fcntl(other.get(), F_GETFD), -1) << other.get();
        // They have to be closed before the comparison, or their numbers would count as leaks of
        // the reader.
        others.clear();
        EXPECT_EQ(open_descriptors(), before) << room;
    }
}

TEST(PathError, PutsThePathBeforeTheMessage) {
    EXPECT_EQ(fs::path_error("/etc/x.conf", "No such file or directory").full_text(),
              "/etc/x.conf: No such file or directory");
    // A byte that is not UTF-8 is shown as U+FFFD, so the full text stays printable whatever the
    // path contains.
    EXPECT_EQ(fs::path_error("a\xFF.conf", "Permission denied").full_text(), "a\uFFFD.conf: Permission denied");
    // os_error also takes an error_code. This one is of the generic category and the next of the
    // system category, and both must give the same wording as a plain errno.
    EXPECT_EQ(cv_core::os_error(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
              "No such file or directory");
    EXPECT_EQ(cv_core::os_error(std::error_code(EACCES, std::system_category())).message(), "Permission denied");
}

TEST(WriteFileAtomic, ReplacesTheFileAndLeavesNothingBehind) {
    cv_test::TempDir tmp;
    put(tmp / "a", "old");
    // Under each set of options, a is an existing file being replaced and b a new one, which is
    // why b is removed at the end of each turn. The entry list must hold just these two, so
    // neither a temporary nor a lock file may stay.
    for (const fs::WriteOptions& options : {fs::WriteOptions{}, fs::WriteOptions{.sync = false},
                                            fs::WriteOptions{.lock = true}, fs::WriteOptions{.no_follow = true}}) {
        fs::write_file_atomic(tmp / "a", "new", options);
        fs::write_file_atomic(tmp / "b", "fresh", options);
        EXPECT_EQ(cv_test::file_text(tmp / "a"), "new");
        EXPECT_EQ(cv_test::file_text(tmp / "b"), "fresh");
        EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"a", "b"}));
        stdfs::remove(tmp / "b");
    }
}

TEST(WriteFileAtomic, ModeIsExactOrKeptFromTheReplacedFile) {
    cv_test::TempDir tmp;
    // Fixes the mask so that the expected modes do not depend on the environment. Files made by
    // put fall under it as well, hence the explicit permissions calls.
    Umask mask(022);
    put(tmp / "wide", "old");
    stdfs::permissions(tmp / "wide", stdfs::perms(0644));
    put(tmp / "kept", "old");
    stdfs::permissions(tmp / "kept", stdfs::perms(0640));

    fs::write_file_atomic(tmp / "wide", "token", {.mode = 0600});
    fs::write_file_atomic(tmp / "kept", "new");
    fs::write_file_atomic(tmp / "new", "new");
    // The umask would take the group's write bit; an asked-for mode is exact.
    fs::write_file_atomic(tmp / "shared", "new", {.mode = 0660});

    // An asked-for mode wins over that of the replaced file, which was 0644. Without one, the old
    // file's 0640 is carried over.
    EXPECT_EQ(cv_test::file_mode(tmp / "wide"), 0600u);
    EXPECT_EQ(cv_test::file_mode(tmp / "kept"), 0640u);
    // With no mode asked for and no file to copy one from, the result is 0666 less the umask 022,
    // that is 0644.
    EXPECT_EQ(cv_test::file_mode(tmp / "new"), 0644u);
    EXPECT_EQ(cv_test::file_mode(tmp / "shared"), 0660u);
}

std::pair<uid_t, gid_t> owner_of(const stdfs::path& file) {
    // lstat reports on the entry itself, so for a symbolic link this would be the link's owner and
    // not its target's.
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

TEST(WriteFileAtomic, OwnerIsSetOrKeptFromTheReplacedFile) {
    cv_test::TempDir tmp;
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    put(tmp / "theirs", "old");
    // Without root only the refusal can be checked: giving a file to another user must fail, and
    // neither x nor a temporary may remain. GTEST_SKIP then leaves the test.
    if (me != 0) {
        // Only the privileged may hand a file over; the old file stays whole.
        if (::chown((tmp / "theirs").c_str(), me, my_group) != 0) FAIL();
        EXPECT_NE(error_of([&] { fs::write_file_atomic(tmp / "x", "new", {.owner = me + 1}); }), cv_test::no_error);
        EXPECT_EQ(tmp.entries(), std::vector<std::string>{"theirs"});
        GTEST_SKIP() << "handing files to another owner needs root";
    }
    // The kernel stores any number as owner, so neither id needs an account on the machine.
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), 4321, 8765), 0);
    stdfs::permissions(tmp / "theirs", stdfs::perms(0640));

    // Three cases: owner and group copied from the old file, a group set alone while the owner
    // stays the writer, and keep_owner with no old file, which falls back to the writer's own ids.
    fs::write_file_atomic(tmp / "theirs", "new", {.keep_owner = true});
    fs::write_file_atomic(tmp / "group", "secret", {.mode = 0640, .group = 8765});
    fs::write_file_atomic(tmp / "mine", "new", {.keep_owner = true});

    EXPECT_EQ(owner_of(tmp / "theirs"), std::make_pair(uid_t{4321}, gid_t{8765}));
    EXPECT_EQ(cv_test::file_mode(tmp / "theirs"), 0640u);
    EXPECT_EQ(cv_test::file_text(tmp / "theirs"), "new");
    EXPECT_EQ(owner_of(tmp / "group"), std::make_pair(me, gid_t{8765}));
    EXPECT_EQ(cv_test::file_mode(tmp / "group"), 0640u);
    EXPECT_EQ(owner_of(tmp / "mine"), std::make_pair(me, my_group));
}

TEST(WriteFileAtomic, SymbolicLinkIsReplacedOrRefusedNeverWrittenThrough) {
    cv_test::TempDir tmp;
    put(tmp / "outside", "keep");
    stdfs::create_symlink(tmp / "outside", tmp / "refused");
    stdfs::create_symlink(tmp / "outside", tmp / "replaced");

    // Both links point at the same file, so the single check of outside at the end covers the
    // refusal and the replacement.
    EXPECT_EQ(error_of([&] { fs::write_file_atomic(tmp / "refused", "x", {.no_follow = true}); }),
              (tmp / "refused").string() + ": refusing to replace a symbolic link");
    EXPECT_TRUE(stdfs::is_symlink(tmp / "refused"));

    // By default the rename puts a regular file where the link was. The link's target is not
    // touched.
    fs::write_file_atomic(tmp / "replaced", "x");
    EXPECT_FALSE(stdfs::is_symlink(tmp / "replaced"));
    EXPECT_EQ(cv_test::file_text(tmp / "replaced"), "x");

    EXPECT_EQ(cv_test::file_text(tmp / "outside"), "keep");
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"outside", "refused", "replaced"}));
}

TEST(WriteFileAtomic, FailureRemovesTheTemporaryAndKeepsTheOldFile) {
    cv_test::TempDir tmp;
    // The rename fails: a directory stands where the file goes.
    stdfs::create_directories(tmp / "dir/inner");
    EXPECT_EQ(error_of([&] { fs::write_file_atomic(tmp / "dir", "x"); }), (tmp / "dir").string() + ": Is a directory");
    EXPECT_TRUE(stdfs::is_directory(tmp / "dir/inner"));

    // The write fails half-way: the file size limit stops it.
    put(tmp / "a", "old");
    // Run as a lambda so that the limit object is gone before anything is compared or reported.
    // 100000 bytes against 4096 make the write stop part of the way, with the old file still in
    // place.
    const std::string error = [&] {
        const cv_test::FileSizeLimit limit(4096);
        return error_of([&] { fs::write_file_atomic(tmp / "a", std::string(100'000, 'n')); });
    }();
    EXPECT_EQ(error, (tmp / "a").string() + ": File too large");
    EXPECT_EQ(cv_test::file_text(tmp / "a"), "old");

    // The directory is missing.
    EXPECT_EQ(error_of([&] { fs::write_file_atomic(tmp / "none/a", "x"); }),
              (tmp / "none/a").string() + ": No such file or directory");
    // Covers all the failures above: no temporary is left, and the missing directory none was not
    // made on the way.
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"a", "dir"}));
}

TEST(WriteFileAtomic, ConcurrentLockedWritersLeaveOneWholeFile) {
    // With a fixed temporary name, writers that did not wait for each other
    // would rename one another's half-written file into place.
    for (const bool fixed_temp : {false, true}) {
        cv_test::TempDir tmp;
        // With the fixed name, lock is off, so the waiting must come from write_file_atomic itself
        // once temp is set. The other round asks for the lock and uses fresh names.
        fs::WriteOptions options{.lock = !fixed_temp};
        if (fixed_temp) options.temp = tmp / "f.tmp";
        std::vector<std::string> contents;
        // Eight texts, each of one repeated letter from a to h, so a file mixed from two writers
        // equals none of them.
        for (char c = 'a'; c < 'i'; ++c) contents.emplace_back(300'000, c);
        std::vector<std::thread> threads;
        for (const std::string& content : contents) {
            // content refers to an element of contents, not to a copy in the loop. contents must
            // therefore stay unchanged until the threads are joined.
            threads.emplace_back([&] {
                for (int round = 0; round < 5; ++round) fs::write_file_atomic(tmp / "f", content, options);
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_NE(std::find(contents.begin(), contents.end(), cv_test::file_text(tmp / "f")), contents.end());
        EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"f"}));
    }
}

TEST(WriteFileAtomic, FixedTemporaryNameReplacesALeftover) {
    cv_test::TempDir tmp;
    put(tmp / "outside", "keep");
    put(tmp / "f.tmp", "stale");
    fs::write_file_atomic(tmp / "f", "one", {.temp = tmp / "f.tmp"});
    // A link planted under the name is removed, never written through.
    stdfs::create_symlink(tmp / "outside", tmp / "f.tmp");
    fs::write_file_atomic(tmp / "f", "two", {.temp = tmp / "f.tmp"});
    EXPECT_EQ(cv_test::file_text(tmp / "f"), "two");
    EXPECT_EQ(cv_test::file_text(tmp / "outside"), "keep");
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"f", "outside"}));
    // A directory under the name cannot be removed: the write fails, the file stays.
    stdfs::create_directory(tmp / "f.tmp");
    // The message names the file that was to be written, although the obstacle is the directory at
    // the temporary name.
    EXPECT_EQ(error_of([&] { fs::write_file_atomic(tmp / "f", "three", {.temp = tmp / "f.tmp"}); }),
              (tmp / "f").string() + ": Is a directory");
    EXPECT_EQ(cv_test::file_text(tmp / "f"), "two");
}

TEST(WriteFileAtomic, AFailedRenameIsToldApartAndMayKeepTheTemporary) {
    cv_test::TempDir tmp;
    stdfs::create_directory(tmp / "f");
    // keep_temp matters once the rename fails: the whole new content then stays under the name in
    // temp, where the caller can still find it.
    const fs::WriteOptions options{.temp = tmp / "f.tmp", .keep_temp = true};
    try {
        fs::write_file_atomic(tmp / "f", "content", options);
        ADD_FAILURE() << "written";
    } catch (const fs::RenameError& e) {
        EXPECT_EQ(e.full_text(), (tmp / "f").string() + ": Is a directory");
        EXPECT_EQ(e.message(), "Is a directory");
    }
    EXPECT_EQ(cv_test::file_text(tmp / "f.tmp"), "content");
    // A failure before the rename is no RenameError.
    try {
        fs::write_file_atomic(tmp / "none/f", "x", {.temp = tmp / "none/f.tmp"});
    } catch (const fs::RenameError&) {
        ADD_FAILURE() << "a rename error";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.message(), "No such file or directory");
    }
}

TEST(TempSibling, IsHiddenBesideThePathAndFreshEachTime) {
    const stdfs::path a = fs::temp_sibling("/d/config.toml");
    EXPECT_EQ(a.parent_path(), "/d");
    EXPECT_TRUE(a.filename().string().starts_with(".config.toml.tmp-"));
    // The suffix is ten characters, so this name has 17 + 10 = 27. For the 255-byte name below,
    // the dot, .tmp- and the suffix would make 271, hence the cut.
    EXPECT_EQ(a.filename().string().size(), std::string(".config.toml.tmp-").size() + 10);
    EXPECT_NE(a, fs::temp_sibling("/d/config.toml"));
    // A long name is cut so that the suffix still fits a name's 255 bytes.
    EXPECT_LE(fs::temp_sibling("/d/" + std::string(255, 'x')).filename().string().size(), 255u);
}

TEST(TempSibling, IsToldApartFromEveryOtherName) {
    const std::string long_name(100, 'x');
    EXPECT_TRUE(fs::is_temp_sibling(fs::temp_sibling("/d/config.toml").filename(), "/d/config.toml"));
    EXPECT_TRUE(fs::is_temp_sibling(fs::temp_sibling("/d/" + long_name).filename(), "/d/" + long_name));
    struct Case {
        const char* name;
        bool temp;
    };
    // A match needs the leading dot, the right base name, .tmp- and exactly ten characters. Digits
    // and lower-case letters pass; nine or eleven characters, capitals or a dash do not.
    for (const Case& c : std::initializer_list<Case>{
             {".config.toml.tmp-0123456789", true},
             {".config.toml.tmp-abcdefghiz", true},
             {".config.toml.tmp-012345678", false},
             {".config.toml.tmp-0123456789a", false},
             {".config.toml.tmp-ABCDEFGHIJ", false},
             {".config.toml.tmp-01234-6789", false},
             {"config.toml.tmp-0123456789", false},
             {".other.toml.tmp-0123456789", false},
             {".config.toml", false},
         }) {
        EXPECT_EQ(fs::is_temp_sibling(c.name, "/d/config.toml"), c.temp) << c.name;
    }
}

}  // namespace

namespace {

TEST(FileMessages, NameThePathThatFailed) {
    cv_test::TempDir dir;
    put(dir / "file", "x");
    EXPECT_EQ(fs::path_text(stdfs::path("a\xff/b")), "a\xEF\xBF\xBD/b");

    fs::make_directories(dir / "a" / "b");
    EXPECT_TRUE(stdfs::is_directory(dir / "a" / "b"));
    fs::make_directories(dir / "a" / "b" / ".");
    // The error names the path that was asked for, not the file in the middle that blocks it.
    EXPECT_EQ(error_of([&] { fs::make_directories(dir / "file" / "sub"); }),
              (dir / "file" / "sub").string() + ": Not a directory");
    EXPECT_EQ(error_of([&] { fs::make_directories(dir / "file"); }), (dir / "file").string() + ": Not a directory");
    // Of the directories to make, the one that refuses a new one is named.
    ::chmod((dir / "a").c_str(), 0555);
    {
        // Mode bits alone do not stop a process with root's privileges, so the calls that expect a
        // refusal run within this object's scope.
        const cv_test::ModesBind bound;
        EXPECT_EQ(error_of([&] { fs::make_directories(dir / "a" / "new" / "inner"); }),
                  (dir / "a").string() + ": Permission denied");
        EXPECT_EQ(error_of([&] { fs::make_directories(dir / "a" / "new/"); }), (dir / "a").string() + ": Permission denied");
        // Nothing has to be made here, so a parent closed to writing is no obstacle.
        EXPECT_EQ(error_of([&] { fs::make_directories(dir / "a" / "b"); }), cv_test::no_error);
    }
    ::chmod((dir / "a").c_str(), 0755);

    // Needs the 0755 put back just above, because a new entry is made in a. A missing parent
    // directory is not made, as the next check shows.
    fs::replace_file(dir / "a" / "new", "text");
    EXPECT_EQ(cv_test::file_text(dir / "a" / "new"), "text");
    EXPECT_EQ(error_of([&] { fs::replace_file(dir / "missing" / "new", "text"); }),
              (dir / "missing" / "new").string() + ": No such file or directory");
}

}  // namespace

namespace {

// An access list giving user 4242 read: the format the kernel keeps them in
// (version 2, then tag, permissions and id per entry, in tag order).
std::string acl_granting_read_to_4242() {
    std::string acl;
    // Writes the low byte first, and u32 the low half first, so 4242, or 0x1092, becomes 92 10 00
    // 00. The whole value is 4 bytes of version and five entries of 8, together 44.
    auto u16 = [&](unsigned v) { acl += static_cast<char>(v & 0xff); acl += static_cast<char>(v >> 8); };
    auto u32 = [&](unsigned v) { u16(v & 0xffff); u16(v >> 16); };
    u32(2);
    for (auto [tag, perm, id] : std::initializer_list<std::array<unsigned, 3>>{
             {0x01, 6, 0xffffffff}, {0x02, 4, 4242}, {0x04, 0, 0xffffffff}, {0x10, 4, 0xffffffff}, {0x20, 0, 0xffffffff}}) {
        u16(tag);
        u16(perm);
        u32(id);
    }
    return acl;
}

// With a size of 0 lgetxattr copies nothing and returns the length of the value, or -1 if there is
// none. An attribute with an empty value thus counts as present.
bool has_xattr(const stdfs::path& file, const char* name) { return ::lgetxattr(file.c_str(), name, nullptr, 0) >= 0; }

TEST(WriteFileAtomic, ExtendedAttributesAreKeptAsAsked) {
    cv_test::TempDir dir;
    const stdfs::path file = dir / "f";
    const std::string acl = acl_granting_read_to_4242();
    struct Case {
        fs::KeptXattrs keep;
        bool label;
        bool access_list;
    };
    for (const Case& c : {Case{fs::KeptXattrs::none, false, false}, Case{fs::KeptXattrs::all, true, true},
                          Case{fs::KeptXattrs::all_but_access_lists, true, false}}) {
        // The file of the turn before is reused, so both attributes are set afresh each time.
        // Flags of 0 let setxattr create or overwrite.
        put(file, "old");
        ::chmod(file.c_str(), 0600);
        if (::setxattr(file.c_str(), "user.label", "L", 1, 0) != 0 ||
            ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << "the temporary directory's file system keeps no user attributes or access lists";
        }
        fs::write_file_atomic(file, "new", {.keep_xattrs = c.keep});
        EXPECT_EQ(cv_test::file_text(file), "new");
        EXPECT_EQ(has_xattr(file, "user.label"), c.label) << static_cast<int>(c.keep);
        EXPECT_EQ(has_xattr(file, "system.posix_acl_access"), c.access_list) << static_cast<int>(c.keep);
        if (c.label) {
            char value[8] = {};
            // The length returned must be 1: the value was stored without a terminating zero, and
            // the copy must add none.
            EXPECT_EQ(::lgetxattr(file.c_str(), "user.label", value, sizeof value), 1);
            EXPECT_EQ(value[0], 'L');
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});
    }
}

}  // namespace
