#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions (SemVer 2.0.0) and version requirements in the syntax
// Cargo uses: comma-separated comparators with =, >, >=, <, <=, ~ and ^,
// the wildcards * and x (or X), and a bare version meaning ^.
namespace cv_spec::semver {

// One dot-separated part of a pre-release: a number or an alphanumeric text.
struct Identifier {
    std::string text;
    bool numeric = false;
    std::uint64_t number = 0;

    bool operator==(const Identifier& other) const { return text == other.text; }
};

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> pre;     // empty for a release
    std::vector<std::string> build;  // ignored by comparisons

    // Strict: major.minor.patch, numbers without leading zeros, optional
    // "-pre.release" and "+build.metadata". Throws cv_core::Error.
    static Version parse(std::string_view text);

    std::string to_string() const;

    // SemVer precedence: build metadata takes no part, and a pre-release
    // sorts before its release.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Two version texts as people read them, in one total order: a text that
// parses as a version comes after every text that does not; versions go by
// SemVer precedence, so 1.30.2 comes after 1.9.0, and texts of equal
// precedence (1.0.0+a, 1.0.0+b), like texts that are no versions, byte by
// byte.
std::strong_ordering compare_texts(std::string_view a, std::string_view b);

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

// One comparator; a missing minor or patch stands for a wildcard or a
// partial version ("1.2" in "^1.2", "1.*").
struct Comparator {
    Op op = Op::Caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    std::vector<Identifier> pre;

    bool matches(const Version& version) const;
};

struct VersionReq {
    std::vector<Comparator> comparators;  // empty for "*"

    // Throws cv_core::Error with a message for people ("unexpected \"!\" in ...").
    static VersionReq parse(std::string_view text);

    // Every comparator matches; a pre-release version matches only when a
    // comparator names the same major.minor.patch with a pre-release of its own.
    bool matches(const Version& version) const;
};

}  // namespace cv_spec::semver
