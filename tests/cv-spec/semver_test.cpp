/*
 * Pins down how cv_spec::semver reads versions and requirements, how it orders them, and the exact
 * wording of its errors. The tests are mostly tables of cases run through a loop, and the loops
 * print their input so that a failing row can be found. Parsing and precedence come first, then
 * compare_texts is held to a total order over arbitrary strings, and last VersionReq is matched
 * against parsed versions. Error rows compare whole messages, so rewording one in the parser means
 * changing its row here.
 */
#include "cv-spec/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

using cv_spec::semver::Version;
using cv_spec::semver::VersionReq;

namespace {

// Callers wrap the parse in a lambda so that it runs inside the helper, which yields the error
// text to compare with the expected message.
template <class F>
std::string failure(F&& fn) {
    return cv_test::error_of(std::forward<F>(fn));
}

}  // namespace

TEST(Version, ParsesStrictly) {
    Version v = Version::parse("1.2.3-rc.1+build.5");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.patch, 3u);
    ASSERT_EQ(v.pre.size(), 2u);
    EXPECT_EQ(v.pre[0].text, "rc");
    EXPECT_TRUE(v.pre[1].numeric);
    EXPECT_EQ(v.to_string(), "1.2.3-rc.1+build.5");
    EXPECT_EQ(Version::parse("9.5.6").to_string(), "9.5.6");
    // The leading-zero rule covers numeric identifiers only: 0a holds a letter and so stays text,
    // y--z may contain a run of hyphens, and build metadata such as 001 is exempt.
    EXPECT_EQ(Version::parse("0.0.0-0a.x-y--z+001").pre[0].text, "0a");

    struct Case {
        const char* text;
        const char* message;
    };
    // The last row starts with 2^64, one more than an unsigned 64-bit integer holds, so it must be
    // refused and not wrap to 0. Its message quotes the text with .0.0 included, whereas the
    // leading-zero messages name just the offending identifier.
    const Case cases[] = {
        {"9.5", "missing patch version number"},
        {"9", "missing minor version number"},
        {"", "missing major version number"},
        {"v1.2.3", "unexpected 'v' where the major version number belongs"},
        {"01.2.3", "leading zero in version number 01"},
        {"1.2.3-01", "leading zero in pre-release identifier 01"},
        {"1.2.3-", "empty identifier in pre-release"},
        {"1.2.3-a..b", "empty identifier in pre-release"},
        {"1.2.3+", "empty identifier in build metadata"},
        {"1.2.3 ", "unexpected ' ' after version"},
        {"1.2.3.4", "unexpected '.' after version"},
        {"1.2.3-a_b", "unexpected '_' after version"},
        {"18446744073709551616.0.0", "version number 18446744073709551616.0.0 is too large"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { Version::parse(c.text); }), c.message) << c.text;
}

TEST(Version, Precedence) {
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    // Stopping at k + 1 keeps the second index inside the array. The list has numeric identifiers
    // below alphanumeric ones (alpha.1 before alpha.beta) and numbers compared by value (beta.2
    // before beta.11).
    for (std::size_t k = 0; k + 1 < std::size(ordered); ++k) {
        EXPECT_LT(Version::parse(ordered[k]), Version::parse(ordered[k + 1])) << ordered[k];
    }
    EXPECT_EQ(Version::parse("1.0.0+a"), Version::parse("1.0.0+b"));
}

TEST(Version, TextsCompareAsVersionsWhereBothParse) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering want;
    };
    const Case cases[] = {
        {"1.9.0", "1.30.2", std::strong_ordering::less},
        {"1.10.0", "1.9.0", std::strong_ordering::greater},
        {"1.30.0-rc.1", "1.30.0", std::strong_ordering::less},
        {"2.0.0", "2.0.0", std::strong_ordering::equal},
        // Equal precedence still orders, by the bytes, so a pick never hangs on input order.
        {"1.0.0+b", "1.0.0+a", std::strong_ordering::greater},
        // A version ranks above every text that is none, whatever their bytes.
        {"1.9", "1.30.2", std::strong_ordering::less},
        {"v1.9.0", "1.30.2", std::strong_ordering::less},
        {"1.2x", "1.10.0", std::strong_ordering::less},
        {"", "0.0.0", std::strong_ordering::less},
        // Texts that are no versions go by their bytes.
        {"1.9", "1.10", std::strong_ordering::greater},
        {"nightly", "nightly", std::strong_ordering::equal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cv_spec::semver::compare_texts(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the result: 0 <=> less is greater, 0 <=> greater is
        // less, and equal stays equal.
        EXPECT_EQ(cv_spec::semver::compare_texts(c.b, c.a), 0 <=> c.want) << c.b << " vs " << c.a;
    }
}

TEST(Version, TextsOfEveryKindFormOneTotalOrder) {
    // Versions, texts that are no versions and texts of equal precedence,
    // mixed: every three of them compare transitively.
    const std::vector<std::string> texts = {"1.10.0", "1.9.0",     "1.2x",  "1.0.0+b", "1.0.0+a", "1.0.0-rc.1",
                                            "2",      "v1.9.0",    "",      "nightly", "1.30.2",  "0.0.0"};
    const auto cmp = [](const std::string& a, const std::string& b) { return cv_spec::semver::compare_texts(a, b); };
    for (const std::string& a : texts) {
        EXPECT_EQ(cmp(a, a), std::strong_ordering::equal) << a;
        for (const std::string& b : texts) {
            EXPECT_EQ(cmp(a, b), 0 <=> cmp(b, a)) << a << " vs " << b;
            for (const std::string& c : texts) {
                // Triples that do not ascend strictly are skipped; the three loops visit the 12
                // texts in all orders, so each ascending chain still comes up.
                if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                    EXPECT_TRUE(cmp(a, c) < 0) << a << " < " << b << " < " << c;
                }
            }
        }
    }
}

TEST(VersionReq, Matching) {
    struct Case {
        const char* req;
        const char* version;
        bool matches;
    };
    // A bare version acts as a caret: 1.2.3 admits 1.9.0 but not 2.0.0, while ^0.2.3 already stops
    // before 0.3.0. A partial version stands for its whole range, so >1.2 starts at 1.3.0 and
    // <=1.2 still takes 1.2.9. A pre-release needs a comparator with a pre-release on the same
    // major.minor.patch, hence >=1.2.3-rc.1 refuses 1.2.4-rc.1.
    const Case cases[] = {
        {"1.2.3", "1.2.3", true},   {"1.2.3", "1.9.0", true},     {"1.2.3", "2.0.0", false},
        {"1.2.3", "1.2.2", false},  {"^0.2.3", "0.2.9", true},    {"^0.2.3", "0.3.0", false},
        {"^0.0.3", "0.0.3", true},  {"^0.0.3", "0.0.4", false},   {"^0.0", "0.0.9", true},
        {"^0", "0.9.0", true},      {"^0", "1.0.0", false},       {"^1.2", "1.5.0", true},
        {"~1.2.3", "1.2.9", true},  {"~1.2.3", "1.3.0", false},   {"~1.2", "1.2.0", true},
        {"~1", "1.9.9", true},      {"=1.2.3", "1.2.4", false},   {"=1.2", "1.2.7", true},
        {">1.2.3", "1.2.4", true},  {">1.2", "1.2.9", false},     {">1.2", "1.3.0", true},
        {">=1.2", "1.2.0", true},   {"<1.2", "1.1.9", true},      {"<1.2", "1.2.0", false},
        {"<=1.2", "1.2.9", true},   {"<=1.2", "1.3.0", false},    {">= 1.2.0, < 2", "1.9.9", true},
        {">= 1.2.0, < 2", "2.0.0", false}, {"*", "7.1.2", true},  {"1.*", "1.4.0", true},
        {"1.x", "2.0.0", false},    {"1.2.X", "1.2.5", true},     {"1.2.*", "1.3.0", false},
        {">=1.*", "3.0.0", true},   {"*", "1.0.0-rc.1", false},   {">=1.2.3-rc.1", "1.2.3-rc.2", true},
        {">=1.2.3-rc.1", "1.2.4-rc.1", false}, {">=1.2.3", "1.2.4-rc.1", false},
        {"1.2.3+build", "1.2.3", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionReq::parse(c.req).matches(Version::parse(c.version)), c.matches)
            << c.req << " vs " << c.version;
    }
}

TEST(VersionReq, Faults) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Comparators are separated by commas, so >=1.0 <2 fails at the space. In =>1 the = is taken
    // as the operator, which leaves the > where a digit belongs.
    const Case cases[] = {
        {"", "empty version requirement"},
        {" ", "empty version requirement"},
        {">=1.0,", "empty comparator between commas"},
        {"*, <2", "the wildcard * must be the only comparator"},
        {">*", "a wildcard version takes no operator but ="},
        {"1.*.3", "only wildcards may follow a wildcard"},
        {"!1.0", "unexpected '!' where the major version number belongs"},
        {">=1.0 <2", "unexpected ' ' after version"},
        {"^1.02", "leading zero in version number 02"},
        {"=>1", "unexpected '>' where the major version number belongs"},
        {">=", "missing major version number"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { VersionReq::parse(c.text); }), c.message) << c.text;
}
