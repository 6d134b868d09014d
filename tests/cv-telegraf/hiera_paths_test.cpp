/*
 * Checks how Hiera path patterns match file paths and which data files a directory walk finds. The
 * matching tests touch no disk; the walk tests build a throwaway tree and compare the result in
 * exact order. find_data_files takes the directory to walk, the base that names are made relative
 * to, and a list it appends to, so the tests clear the list between walks.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cv-core/error.hpp"
#include "cv-telegraf/hiera.hpp"

namespace {

namespace fs = std::filesystem;
using cv_telegraf::hiera::Segment;

using Captures = std::vector<std::pair<std::string, std::string>>;

// The captures are name and value pairs in pattern order. They are compared only when a match is
// expected and found, so rows that expect no match leave them empty.
struct MatchCase {
    const char* pattern;
    const char* path;
    bool matches;
    Captures captures;
};

const MatchCase match_cases[] = {
    {"common.yaml", "common.yaml", true, {}},
    {"common.yaml", "common.yaml.bak", false, {}},
    {"common.yaml", "x/common.yaml", false, {}},
    {"nodes/%{trusted.certname}.yaml", "nodes/web1.example.com.yaml", true,
     {{"trusted.certname", "web1.example.com"}}},
    // A variable never crosses "/", nor matches nothing.
    {"nodes/%{x}.yaml", "nodes/a/b.yaml", false, {}},
    {"nodes/%{x}.yaml", "nodes/.yaml", false, {}},
    // The shortest value that lets the rest match wins.
    {"%{a}-%{b}.yaml", "x-y-z.yaml", true, {{"a", "x"}, {"b", "y-z"}}},
    {"os/%{facts.os.family}/%{facts.os.release.major}.yaml", "os/Debian/12.yaml", true,
     {{"facts.os.family", "Debian"}, {"facts.os.release.major", "12"}}},
    {"%{ ::role }.yaml", "web.yaml", true, {{" ::role ", "web"}}},
    {"nodes/*.yaml", "nodes/web1.yaml", true, {}},
    {"nodes/*.yaml", "nodes/.yaml", true, {}},
    {"nodes/*.yaml", "nodes/a/b.yaml", false, {}},
    {"*/*.yaml", "nodes/web1.yaml", true, {}},
    {"**.yaml", "a.yaml", true, {}},
    {"w*b*.y*l", "web1.yaml", true, {}},
    // "*" tries the empty run first, and the variable then takes the rest.
    {"*%{x}.yaml", "ab.yaml", true, {{"x", "ab"}}},
    {"*-%{x}.yaml", "a-b-c.yaml", true, {{"x", "b-c"}}},
    // Only "*" is special: the rest of glob syntax is plain text.
    {"node?.yaml", "node1.yaml", false, {}},
    {"node?.yaml", "node?.yaml", true, {}},
    {"{a,b}.yaml", "a.yaml", false, {}},
    {"[ab].yaml", "[ab].yaml", true, {}},
    // A "%{" that never closes is literal.
    {"nodes/%{x.yaml", "nodes/%{x.yaml", true, {}},
};

TEST(HieraMatchPath, PatternsMatchWholePathsSegmentBySegment) {
    for (const MatchCase& c : match_cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
        // The leftover pair must be gone after a match: a row that expects no captures fails if
        // match_path appends instead of replacing.
        Captures captures{{"stale", "value"}};
        const bool matched = cv_telegraf::hiera::match_path(cv_telegraf::hiera::parse_pattern(c.pattern), c.path,
                                                            captures);
        EXPECT_EQ(matched, c.matches);
        if (matched) {
            EXPECT_EQ(captures, c.captures);
        }
    }
}

TEST(HieraMatchPath, PatternsSplitIntoLiteralsAndVariables) {
    // Two variables side by side leave no empty literal between them, spaces inside the braces
    // stay part of the name, and the unclosed "%{c" joins the literal "x/" before it, which makes
    // three segments.
    auto segments = cv_telegraf::hiera::parse_pattern("%{a}%{ b }x/%{c");
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_TRUE(segments[0].variable);
    EXPECT_EQ(segments[0].text, "a");
    EXPECT_TRUE(segments[1].variable);
    EXPECT_EQ(segments[1].text, " b ");
    EXPECT_FALSE(segments[2].variable);
    EXPECT_EQ(segments[2].text, "x/%{c");
    EXPECT_TRUE(cv_telegraf::hiera::parse_pattern("").empty());
}

class TempTree {
public:
    TempTree() {
        // mkdtemp overwrites the X's in place, so it needs a writable buffer, which then holds the
        // real path.
        std::string pattern = (fs::temp_directory_path() / "corvcli-hiera-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        root_ = pattern;
    }
    // Access to "locked" comes back first, because remove_all cannot list a directory without
    // permissions. Both calls take an error code: trees without "locked" make the first one fail,
    // and a destructor must not throw.
    ~TempTree() {
        std::error_code ignored;
        fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }
    void file(const std::string& relative, const std::string& text = "x: 1\n") const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

private:
    fs::path root_;
};

TEST(HieraDataFiles, WalkSortsByBytesDescendsInPlaceAndTakesYamlFiles) {
    TempTree t;
    // "Zeta.yml" sorts ahead of "common.yaml" because "Z" (0x5A) is the smaller byte than "c"
    // (0x63). The extension test minds case, which drops "b.YAML", and a bare ".yaml" has no
    // extension at all.
    for (const char* f : {"data/common.yaml", "data/Zeta.yml", "data/nodes/web1.yaml", "data/nodes.yaml",
                          "data/b.YAML", "data/c.json", "data/.yaml", "data/secrets/common.eyaml",
                          "data/os/Debian.yaml"}) {
        t.file(f);
    }
    // A directory named like a data file must not be listed as one.
    fs::create_directories(t.root() / "data/dir.yaml");
    std::vector<std::string> files{"kept"};
    cv_telegraf::hiera::find_data_files(t.root() / "data", t.root() / "data", files);
    // "nodes" sorts before "nodes.yaml", and its files come in its place.
    EXPECT_EQ(files, (std::vector<std::string>{"kept", "Zeta.yml", "common.yaml", "nodes/web1.yaml", "nodes.yaml",
                                               "os/Debian.yaml"}));

    files.clear();
    // Here the base lies above the walked directory, so the name keeps its "data/nodes/" part.
    cv_telegraf::hiera::find_data_files(t.root() / "data/nodes", t.root(), files);
    EXPECT_EQ(files, (std::vector<std::string>{"data/nodes/web1.yaml"}));
}

TEST(HieraDataFiles, LinksAreFollowedButNeverBackIntoTheirOwnPath) {
    TempTree t;
    t.file("shared/os/Debian.yaml");
    t.file("data/common.yaml");
    // Files behind a link are named by the link's path, "os/Debian.yaml", not by the target under
    // shared. The dangling link below is dropped without an error.
    fs::create_directory_symlink(t.root() / "shared/os", t.root() / "data/os");
    fs::create_symlink(t.root() / "data/common.yaml", t.root() / "data/alias.yaml");
    fs::create_symlink(t.root() / "missing.yaml", t.root() / "data/dangling.yaml");
    std::vector<std::string> files;
    cv_telegraf::hiera::find_data_files(t.root() / "data", t.root() / "data", files);
    EXPECT_EQ(files, (std::vector<std::string>{"alias.yaml", "common.yaml", "os/Debian.yaml"}));

    // A link to the same directory elsewhere on the walk is no loop.
    fs::create_directory_symlink(t.root() / "shared/os", t.root() / "data/os2");
    files.clear();
    cv_telegraf::hiera::find_data_files(t.root() / "data", t.root() / "data", files);
    EXPECT_EQ(files.back(), "os2/Debian.yaml");

    // Since data/os is itself a link, this one really lands in shared/os and is reachable through
    // os and os2 alike. The walk meets os first, so the error names data/os/up.
    fs::create_directory_symlink(t.root() / "data", t.root() / "data/os/up");
    files.clear();
    try {
        cv_telegraf::hiera::find_data_files(t.root() / "data", t.root() / "data", files);
        FAIL() << "a loop was walked";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), (t.root() / "data/os/up").string() +
                                     ": the link leads back into a directory it lies in; remove the link");
    }
}

TEST(HieraDataFiles, UnreadableDirectoriesAddNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempTree t;
    t.file("locked/inner.yaml");
    t.file("open.yaml");
    fs::permissions(t.root() / "locked", fs::perms::none);
    std::vector<std::string> files;
    cv_telegraf::hiera::find_data_files(t.root(), t.root(), files);
    EXPECT_EQ(files, (std::vector<std::string>{"open.yaml"}));
    files.clear();
    // A directory that does not exist counts like an unreadable one: no files and no error.
    cv_telegraf::hiera::find_data_files(t.root() / "missing", t.root(), files);
    EXPECT_TRUE(files.empty());
}

}  // namespace
