/*
 * Tests how the client finds, reads, changes and saves its file of server contexts, and how a
 * context and the environment combine into the settings of a run. Environment cases go through
 * `MapEnvironment`, so the process's own variables play no part. File cases work in a `TempDir`
 * and check both the exact error text and what is left on disk: content, mode, file type and
 * temporary sibling. Many cases are tables run through one loop. Where permissions matter, the
 * call runs in a child process without root, since root is not held back by mode bits.
 */
#include "corvcli/config.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <thread>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"
#include "files.hpp"

namespace corvcli {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

using cv_test::error_of;

// Keeps the permission bits alone. `st` starts zeroed, so a path that cannot be read gives 0,
// which equals none of the modes expected below.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// CORVCLI_CONFIG names the file itself and leaves the cache directory alone; the XDG variables
// name a base to which the "corvcli" part is added. With no variable set, both paths come out
// relative to the working directory.
TEST(ClientEnv, PathsFollowTheVariablesInOrder) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        std::string config;
        std::string cache;
    };
    const Case cases[] = {
        {{{"CORVCLI_CONFIG", "/etc/x.toml"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}},
         "/etc/x.toml",
         "/home/a/.cache/corvcli"},
        {{{"XDG_CONFIG_HOME", "/xdg"}, {"XDG_CACHE_HOME", "/xc"}, {"HOME", "/home/a"}},
         "/xdg/corvcli/config.toml",
         "/xc/corvcli"},
        {{{"HOME", "/home/a"}}, "/home/a/.config/corvcli/config.toml", "/home/a/.cache/corvcli"},
        {{}, ".config/corvcli/config.toml", ".cache/corvcli"},
        // An empty value is a value here.
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}}, "corvcli/config.toml", "/home/a/.cache/corvcli"},
    };
    for (const auto& c : cases) {
        ClientEnv env = ClientEnv::from_env(MapEnvironment(c.vars));
        EXPECT_EQ(env.config_path, fs::path(c.config));
        EXPECT_EQ(env.cache_dir, fs::path(c.cache));
        EXPECT_EQ(env.poll_interval, std::chrono::seconds(2));
    }
}

// A test hook: it may shorten the wait, and a value it cannot use is
// ignored rather than failing the run.
TEST(ClientEnv, PollIntervalHookOnlyShortensTheWait) {
    using std::chrono::milliseconds;
    struct Case {
        std::string text;
        milliseconds interval;
    };
    // Only "0" and "15" change the interval here. A usable value is all digits and at most 2000:
    // signs, spaces, units and fractions are refused, and the twenty nines, too large for 64 bits,
    // must not wrap round to a small number.
    const Case cases[] = {
        {"", milliseconds(2000)},     {"0", milliseconds(0)},          {"15", milliseconds(15)},
        {"2000", milliseconds(2000)}, {"0002000", milliseconds(2000)}, {"2001", milliseconds(2000)},
        {"5000", milliseconds(2000)}, {"99999999999999999999", milliseconds(2000)},
        {"-1", milliseconds(2000)},   {"abc", milliseconds(2000)},     {"1.5", milliseconds(2000)},
        {" 5", milliseconds(2000)},   {"2s", milliseconds(2000)},      {"\xff", milliseconds(2000)},
    };
    for (const auto& c : cases) {
        const MapEnvironment env({{"CORVCLI_POLL_INTERVAL_MS", c.text}});
        EXPECT_EQ(ClientEnv::from_env(env).poll_interval, c.interval) << c.text;
    }
}

// Server and token must be text, so bytes that are not UTF-8 count as unset.
TEST(ClientEnv, EmptyOrNonUnicodeOverridesCountAsUnset) {
    ClientEnv set = ClientEnv::from_env(MapEnvironment(
        {{"CORVCLI_SERVER", "https://s"}, {"CORVCLI_TOKEN", "cvk_t"}, {"CORVCLI_CA_CERT", "rel/ca.pem"}}));
    EXPECT_EQ(set.server, "https://s");
    EXPECT_EQ(set.token, "cvk_t");
    EXPECT_EQ(set.ca_cert, fs::path("rel/ca.pem"));

    ClientEnv empty =
        ClientEnv::from_env(MapEnvironment({{"CORVCLI_SERVER", ""}, {"CORVCLI_TOKEN", ""}, {"CORVCLI_CA_CERT", ""}}));
    EXPECT_FALSE(empty.server);
    EXPECT_FALSE(empty.token);
    EXPECT_FALSE(empty.ca_cert);

    ClientEnv bad = ClientEnv::from_env(
        MapEnvironment({{"CORVCLI_SERVER", "https://\xff"}, {"CORVCLI_TOKEN", "\xc3"}, {"CORVCLI_CA_CERT", "\xff"}}));
    EXPECT_FALSE(bad.server);
    EXPECT_FALSE(bad.token);
    // A path may hold any bytes on this platform, so the certificate's is kept as given where the
    // server and token are dropped.
    EXPECT_EQ(bad.ca_cert, fs::path("\xff"));
}

// A context may be a table or an array of server, token and an optional certificate path, in that
// order. Keys not known and elements past the third are skipped, and both forms may stand in one
// file.
TEST(ConfigFile, ReadsTablesArraysAndIgnoresUnknownKeys) {
    Config c = config::parse(R"(
current = "b"
extra = 1
[contexts.a]
server = "https://a"
token = "cvk_a"
note = "ignored"
[contexts."b c"]
server = "https://b"
token = "cvk_b"
ca_cert = "/ca.pem"
[contexts]
short = ["https://s", "cvk_s"]
long = ["https://l", "cvk_l", "/l.pem", "ignored"]
)");
    EXPECT_EQ(c.current, "b");
    // The count is asserted first because `operator[]` below would add an empty context for a name
    // that was not read.
    ASSERT_EQ(c.contexts.size(), 4u);
    EXPECT_EQ(c.contexts["a"], (Ctx{"https://a", "cvk_a", std::nullopt}));
    EXPECT_EQ(c.contexts["b c"], (Ctx{"https://b", "cvk_b", fs::path("/ca.pem")}));
    EXPECT_EQ(c.contexts["short"], (Ctx{"https://s", "cvk_s", std::nullopt}));
    EXPECT_EQ(c.contexts["long"], (Ctx{"https://l", "cvk_l", fs::path("/l.pem")}));

    EXPECT_EQ(config::parse("current = \"x\"\n"), (Config{"x", {}}));
    EXPECT_EQ(config::parse(""), Config{});
}

// Errors give the path to the value, with a quoted key where the name is not a bare one and an
// index inside an array. Lines and columns count from 1 and point at the value: in "p = 5" the 5
// stands at column 5.
TEST(ConfigFile, MalformedContextsNameWhatIsWrong) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[contexts.p]\nserver = \"s\"\n", "contexts.p: missing field `token`"},
        {"[contexts.p]\ntoken = \"t\"\n", "contexts.p: missing field `server`"},
        {"[contexts]\np = [\"s\"]\n", "contexts.p: invalid length 1, expected struct Ctx with 3 elements"},
        {"[contexts]\n\"a b\" = []\n", "contexts.\"a b\": invalid length 0, expected struct Ctx with 3 elements"},
        {"[contexts]\np = 5\n", "contexts.p: invalid type: integer, expected struct Ctx at line 2, column 5"},
        {"[contexts.p]\nserver = 5\ntoken = \"t\"\n",
         "contexts.p.server: invalid type: integer, expected a string at line 2, column 10"},
        {"[contexts]\np = [\"s\", true]\n",
         "contexts.p[1]: invalid type: boolean, expected a string at line 2, column 11"},
        {"current = 1\n", "current: invalid type: integer, expected a string at line 1, column 11"},
        {"contexts = \"x\"\n", "contexts: invalid type: string, expected a table at line 1, column 12"},
        {"current = \n", "error while parsing key-value pair: expected value, saw '\\n' at line 1, column 11"},
        {"current = \"\xff\"\n", "the file is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { config::parse(c.text); }), c.message) << c.text;
    }
}

// `current` has to come before the first table header, since in TOML a key after a header belongs
// to that table. The contexts are added here as "prod", then "a b", to show that the output order
// is that of the names.
TEST(ConfigFile, WritesCurrentFirstThenContextsInNameOrderAndReadsBack) {
    Config c;
    c.contexts["prod"] = {"https://p", "cvk_p", fs::path("/etc/ca.pem")};
    c.contexts["a b"] = {"https://a", "cvk_\"q\\\n\x01", std::nullopt};
    c.current = "prod";
    const std::string text = config::to_toml(c);
    EXPECT_EQ(text,
              "current = \"prod\"\n"
              "\n"
              "[contexts.\"a b\"]\n"
              "server = \"https://a\"\n"
              "token = \"cvk_\\\"q\\\\\\n\\u0001\"\n"
              "\n"
              "[contexts.prod]\n"
              "server = \"https://p\"\n"
              "token = \"cvk_p\"\n"
              "ca_cert = \"/etc/ca.pem\"\n");
    EXPECT_EQ(config::parse(text), c);
    // Without a current context or any contexts there is nothing to write, not even an empty
    // `current`.
    EXPECT_EQ(config::to_toml(Config{}), "");

    // Names that are no bare keys survive the round trip too.
    Config odd;
    // Each of these needs quotes, escapes or both as a key: empty, with a dot that would split it,
    // with a quote, outside ASCII, with brackets, with a tab.
    for (const char* name : {"", "a.b", "x\"y", "caf\u00e9", "[z]", "tab\there"}) odd.set_context(name, {"s", "t", std::nullopt});
    EXPECT_EQ(config::parse(config::to_toml(odd)), odd);
}

// `parse` refuses a file that is not valid UTF-8, so writing such bytes would leave a file that
// could not be loaded again. The save has to fail first.
TEST(ConfigFile, RefusesToWriteTextThatWouldNotReadBack) {
    Config c;
    c.contexts["p"] = {"https://p", "t", fs::path("/ca\xff.pem")};
    EXPECT_EQ(error_of([&] { config::to_toml(c); }), "path contains invalid UTF-8 characters");
    // Replaces the whole context, so the path from above is gone and the token alone causes this
    // error.
    c.contexts["p"] = {"https://p", "t\xff", std::nullopt};
    EXPECT_EQ(error_of([&] { config::to_toml(c); }), "cannot write a text that is not valid UTF-8");
}

// The third call overwrites "a" rather than adding to it, so the count stays 2, and it moves
// `current` back from "b".
TEST(ConfigFile, SetContextReplacesAndMakesCurrent) {
    Config c;
    c.set_context("a", {"https://a", "1", std::nullopt});
    c.set_context("b", {"https://b", "2", std::nullopt});
    c.set_context("a", {"https://a2", "3", std::nullopt});
    EXPECT_EQ(c.current, "a");
    EXPECT_EQ(c.contexts.size(), 2u);
    EXPECT_EQ(c.contexts["a"].server, "https://a2");
}

// Only the last extension is replaced, so "a.b.c" becomes "a.b.toml.tmp". A leading dot starts a
// name, not an extension, so ".hidden" is kept whole. The sibling stays in the same directory,
// which lets a rename put it in place.
TEST(ConfigFile, TempSiblingReplacesTheExtension) {
    EXPECT_EQ(config::temp_sibling("/d/config.toml"), fs::path("/d/config.toml.tmp"));
    EXPECT_EQ(config::temp_sibling("/d/a.b.c"), fs::path("/d/a.b.toml.tmp"));
    EXPECT_EQ(config::temp_sibling("/d/plain"), fs::path("/d/plain.toml.tmp"));
    EXPECT_EQ(config::temp_sibling("/d/.hidden"), fs::path("/d/.hidden.toml.tmp"));
}

// A first run has no file yet, so a missing one, or a missing directory above it, reads as no
// contexts rather than as an error.
TEST(ConfigFile, LoadOfAMissingFileOrDirectoryIsEmpty) {
    TempDir dir;
    EXPECT_EQ(config::load(dir / "nothing/here/config.toml"), Config{});
    EXPECT_EQ(config::load(dir / "config.toml"), Config{});
}

// The parser knows only the text, so the load puts the path in front of its message.
TEST(ConfigFile, LoadFailuresNameTheFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, "[contexts.p]\nserver = \"s\"\n");
    EXPECT_EQ(error_of([&] { config::load(path); }), "reading " + path.string() + ": contexts.p: missing field `token`");
}

// A FIFO would block the read until a writer came; each of these is refused
// at once, before anything is read, also by a change under the lock. A
// character device that reads empty, such as /dev/null, holds no contexts.
TEST(ConfigFile, LoadRefusesWhatIsNoRegularFile) {
    TempDir dir;
    const fs::path fifo = dir / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading "/dev/zero" would never reach an end, so the refusal must come from the file's type
    // and not from its content.
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), dir.path()}) {
        EXPECT_EQ(error_of([&] { config::load(path); }), path.string() + " is not a regular file");
    }
    EXPECT_EQ(error_of([&] { config::update(fifo, [](Config&) {}); }), fifo.string() + " is not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(config::load("/dev/null"), Config{});
}

// Whatever stands at the path in place of a regular file is left as it is:
// a save never renames its file over a device, a FIFO, a socket or a
// directory.
TEST(ConfigFile, SaveRefusesWhatIsNoRegularFile) {
    TempDir dir;
    const fs::path fifo = dir / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket = dir / "socket.toml";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    // Binding creates the socket's node in the file system. The node stays after the descriptor is
    // closed, so nothing needs to listen during the test.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    const fs::path directory = dir / "directory.toml";
    fs::create_directory(directory);
    std::vector<fs::path> paths{fifo, socket, directory};
    // A device node of its own, where the system lets one be made.
    const fs::path device = dir / "null.toml";
    // Major 1, minor 3 is the null device on Linux. Making a node takes privileges, so when the
    // call fails this case is left out and the others still run.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) paths.push_back(device);
    Config c;
    c.set_context("p", {"https://p", "cvk_secret", std::nullopt});
    for (const fs::path& path : paths) {
        // The type is taken without following links and compared again after both calls: a file
        // renamed over the path would show as a regular one.
        const auto type = fs::symlink_status(path).type();
        const std::string refusal = path.string() + ": not a regular file, so the contexts cannot be saved to it";
        EXPECT_EQ(error_of([&] { config::save(c, path); }), refusal);
        // A change reads the file first, and only a device that reads empty gets that far.
        const std::string read_error = path == socket ? "reading " + path.string() + ": No such device or address"
                                       : path == device ? refusal
                                                        : path.string() + " is not a regular file";
        // Opening a socket as a file fails in the system call itself, hence the system's own
        // words. The FIFO and the directory are turned away by the load, while the device reads as
        // empty and is stopped by the save.
        EXPECT_EQ(error_of([&] { config::update(path, [&](Config& changed) { changed = c; }); }), read_error);
        EXPECT_EQ(fs::symlink_status(path).type(), type) << path;
        EXPECT_FALSE(fs::exists(config::temp_sibling(path))) << path;
    }
    // Through the environment's usual stand-in: nothing to load, nothing saved.
    EXPECT_EQ(error_of([&] { config::update("/dev/null", [&](Config& changed) { changed = c; }); }),
              "/dev/null: not a regular file, so the contexts cannot be saved to it");
    // Run as root, a rename over this path would have replaced the system's null device with a
    // file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// What `fn` throws as a user who may not write where the test's user may
// not: run in a child process that first gives up root, when it has it.
std::string error_as_unprivileged(const std::function<void()>& fn) {
    // The child's error text comes back through this pipe, as memory is not shared after the fork.
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    // Giving up root cannot be undone within the process, so a child does it and the test's own
    // process keeps its rights for the cases that follow.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group. A failure ends the child with 3, so that `fn` does not run with more rights than
        // meant.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const std::string text = error_of(fn);
        // The child leaves through `_exit`, so it runs none of the exit handlers or destructors
        // copied from the test process. A short write ends with 4, which the parent reports as a
        // failure.
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    // The read ends when no process holds the write end, which is why the parent closed its copy.
    // Reading before waiting also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This text equals no expected error, so a child that broke down fails the comparison.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)";
    return text;
}

// Each system error of a save names what it concerns: the directory it made,
// locked or could not make the new file in, or the file it wrote.
TEST(ConfigFile, SaveFailuresNameTheirPath) {
    TempDir dir;
    // Other users must be able to pass through the directory, or the child would be refused here
    // instead of at the path under test.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir / "file";
    write_text(file, "");
    const fs::path closed = dir / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms(0555));
    const fs::path stale = dir / "stale";
    fs::create_directories(stale / "config.toml.tmp");
    // A contexts file its user may write, in a directory that takes no new file.
    const fs::path kept = dir / "kept";
    fs::create_directory(kept);
    write_text(kept / "config.toml", "");
    if (::geteuid() == 0) {
        // The file is given to the user the child becomes. It may then write the file itself, so
        // the refusal can only come from the directory.
        ASSERT_EQ(::chown((kept / "config.toml").c_str(), 65534, 65534), 0);
    }
    // Closed last, after the file within has been made.
    fs::permissions(kept, fs::perms(0555));
    struct Case {
        fs::path path;
        std::string error;
        // Set where the failure rests on mode bits, which do not hold back root; those cases run
        // in the child.
        bool unprivileged = false;
    };
    // The path named is the one that failed, not always the one asked for: below a plain file it
    // is that file when it stands as the parent, but "sub" when that directory could not be made.
    // A failing sibling is reported under the name of the contexts file.
    const Case cases[] = {
        {file / "config.toml", file.string() + ": Not a directory"},
        {file / "sub/config.toml", (file / "sub").string() + ": Not a directory"},
        // A directory where the sibling goes makes writing it fail.
        {stale / "config.toml", (stale / "config.toml").string() + ": Is a directory"},
        {closed / "config.toml", closed.string() + ": Permission denied", true},
        {kept / "config.toml", kept.string() + ": Permission denied", true},
        {closed / "sub/config.toml", (closed / "sub").string() + ": Permission denied", true},
    };
    Config c;
    c.set_context("p", {"https://p", "cvk_secret", std::nullopt});
    for (const Case& k : cases) {
        const std::function<void()> save = [&] { config::save(c, k.path); };
        const std::function<void()> use = [&] { config::update(k.path, [](Config& changed) { changed.current = "p"; }); };
        // A change must report the same error as a plain save, although it also takes the lock and
        // loads the file.
        for (const auto& run : {save, use}) {
            EXPECT_EQ(k.unprivileged ? error_as_unprivileged(run) : error_of(run), k.error) << k.path;
        }
    }
    // Still empty: the refused save did not fall back to writing the file in place.
    EXPECT_EQ(read_text(kept / "config.toml"), "");
    // Deleting the file in `kept` takes write permission on the directory, so it is given back for
    // the cleanup. `closed` is empty and can be removed as it is.
    fs::permissions(kept, fs::perms(0755));
}

// Each change is made to what the one before saved, however the runs
// overlap: the lock spans the load as well as the save.
TEST(ConfigFile, ConcurrentUpdatesKeepEveryChange) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    constexpr int writers = 4;
    constexpr int rounds = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // `w` is captured by value, as the loop goes on changing it while the thread runs.
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                config::update(path, [&](Config& c) {
                    // Each name is used once, so an update lost to another writer shows as a count
                    // below 4 * 25 = 100.
                    c.set_context("w" + std::to_string(w) + "-" + std::to_string(r), {"https://s", "cvk_t", std::nullopt});
                });
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(config::load(path).contexts.size(), std::size_t{writers * rounds});
}

// The callback changes only the loaded copy. When it throws, the save is not reached, and the
// message arrives without a path or other prefix.
TEST(ConfigFile, AChangeThatFailsLeavesTheFileAsItWas) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    Config c;
    c.set_context("p", {"https://p", "cvk_secret", std::nullopt});
    config::save(c, path);
    EXPECT_EQ(error_of([&] {
                  config::update(path, [](Config& changed) {
                      changed.contexts.clear();
                      throw cv_core::Error("no context q");
                  });
              }),
              "no context q");
    EXPECT_EQ(config::load(path), c);
}

// The file holds tokens, so it is for its owner alone, and so is each directory made on the way,
// not just the last one.
TEST(ConfigFile, SaveCreatesPrivateDirectoriesAndFile) {
    TempDir dir;
    const fs::path path = dir / "a/b/config.toml";
    Config c;
    c.set_context("p", {"https://p", "cvk_secret", std::nullopt});
    config::save(c, path);
    EXPECT_EQ(config::load(path), c);
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    // The rename that puts the new file in place also takes the sibling's name away.
    EXPECT_FALSE(fs::exists(dir / "a/b/config.toml.tmp"));
}

// A rename carries the sibling's mode along, so a leftover one open to everybody must be tightened
// or made anew, or the contexts file would end up with 0666.
TEST(ConfigFile, SaveTightensAnExistingFileAndLeftoverSibling) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, "current = \"old\"\n");
    write_text(dir / "config.toml.tmp", "stale");
    fs::permissions(path, fs::perms(0644));
    fs::permissions(dir / "config.toml.tmp", fs::perms(0666));
    config::save(Config{"new", {}}, path);
    EXPECT_EQ(read_text(path), "current = \"new\"\n");
    EXPECT_EQ(mode_of(path), 0600u);
}

// The new text goes to the sibling first, so a failure there comes before the old file is touched.
TEST(ConfigFile, FailedSaveLeavesTheOldFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, "current = \"old\"\n");
    // A directory where the sibling goes makes writing it fail.
    fs::create_directory(dir / "config.toml.tmp");
    EXPECT_EQ(error_of([&] { config::save(Config{"new", {}}, path); }), path.string() + ": Is a directory");
    EXPECT_EQ(read_text(path), "current = \"old\"\n");
}

// Every writer has its own letter and server, and the tokens alone come to 50 * 200 = 10000 bytes
// per file, so a mix of two writers or a file cut short would equal none of the configs.
TEST(ConfigFile, ConcurrentSavesLeaveOneWholeFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    std::vector<std::thread> threads;
    std::vector<Config> configs;
    for (int i = 0; i < 8; ++i) {
        Config c;
        for (int k = 0; k < 50; ++k) {
            c.contexts["ctx" + std::to_string(k)] = {"https://s" + std::to_string(i), std::string(200, 'a' + i),
                                                    std::nullopt};
        }
        c.current = "ctx" + std::to_string(i);
        configs.push_back(std::move(c));
    }
    // The threads start only once `configs` is filled: they read it by reference, and growing it
    // could move its elements.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) config::save(configs[i], path);
        });
    }
    for (auto& t : threads) t.join();
    Config result = config::load(path);
    // Which writer comes last is open, so any one of the eight will do, as long as it is whole.
    EXPECT_NE(std::find(configs.begin(), configs.end(), result), configs.end());
}

TEST(ResolveContext, PicksTheContextThenOverridesFieldByField) {
    Config c;
    c.contexts["a"] = {"https://a", "tok-a", fs::path("/a.pem")};
    c.contexts["b"] = {"https://b", "tok-b", std::nullopt};
    c.current = "a";
    ClientEnv none;
    ClientEnv token_only;
    token_only.token = "env-tok";
    ClientEnv all;
    all.server = "https://env";
    all.token = "env-tok";
    all.ca_cert = fs::path("env.pem");

    auto r = config::resolve_context(c, std::nullopt, none);
    EXPECT_EQ(r.server, "https://a");
    EXPECT_EQ(r.token, "tok-a");
    r = config::resolve_context(c, "b", token_only);
    EXPECT_EQ(r.server, "https://b");
    EXPECT_EQ(r.token, "env-tok");
    r = config::resolve_context(c, "b", all);
    EXPECT_EQ(r.server, "https://env");
    EXPECT_EQ(r.token, "env-tok");

    EXPECT_EQ(config::resolve_ca_cert(c, std::nullopt, none), fs::path("/a.pem"));
    EXPECT_EQ(config::resolve_ca_cert(c, "b", none), std::nullopt);
    EXPECT_EQ(config::resolve_ca_cert(c, "b", all), fs::path("env.pem"));
    // The certificate lookup stays silent about an unknown name; reporting it is left to
    // `resolve_context`.
    EXPECT_EQ(config::resolve_ca_cert(c, "missing", none), std::nullopt);

    // Naming an unknown context is an error even here, where the environment supplies every field.
    EXPECT_EQ(error_of([&] { config::resolve_context(c, "missing", all); }), "no context missing");
}

// Unlike a name given in the call, a stale `current` is passed over, so the environment alone can
// still supply the settings. What it does not set stays empty, here the server.
TEST(ResolveContext, ACurrentNamingNoContextIsNoError) {
    Config c{"gone", {}};
    ClientEnv token_only;
    token_only.token = "env-tok";
    auto r = config::resolve_context(c, std::nullopt, token_only);
    EXPECT_EQ(r.server, std::nullopt);
    EXPECT_EQ(r.token, "env-tok");
    EXPECT_EQ(config::resolve_ca_cert(c, std::nullopt, token_only), std::nullopt);
}

TEST(DefaultContextName, IsTheHostAsAUrlParserWritesIt) {
    // User, port and path are dropped, letters go to lower case, and addresses take their standard
    // form. In "127.1" the last part fills the three remaining bytes; in the mapped IPv6 address
    // 1.2 becomes 0x0102 and 3.4 becomes 0x0304, giving "102:304". A port above 65535 or an
    // address part above 255 makes the URL invalid, so the text itself is the name.
    const std::pair<const char*, const char*> cases[] = {
        {"https://API.Example.COM", "api.example.com"},
        {"https://api.example.com:8443/base", "api.example.com"},
        {"http://user:pw@host.test/x", "host.test"},
        {"https://[2001:DB8:0:0:0:0:0:1]:8443", "[2001:db8::1]"},
        {"https://[::ffff:1.2.3.4]", "[::ffff:102:304]"},
        {"http://127.1", "127.0.0.1"},
        {"http://0x7f.0.0.1", "127.0.0.1"},
        {"https://Bücher.Example", "bücher.example"},
        {"https:host.test", "host.test"},
        // No host, or no URL at all: the text itself.
        {"https:", "https:"},
        {"https://", "https://"},
        {"https://host:99999", "https://host:99999"},
        {"http://256.1.1.1", "http://256.1.1.1"},
        {"not a url", "not a url"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(config::default_context_name(url), name) << url;
}

}  // namespace
}  // namespace corvcli
