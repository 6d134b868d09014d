/*
 * Parses semantic versions and version requirements, orders versions, and tests a version against
 * a requirement. Both parsers walk the text through the same kind of cursor and throw
 * cv_core::Error at the first fault. A requirement is a comma list of comparators that must all
 * hold; minor and patch may be left out, and the operator decides what the gap means. Pre-releases
 * pass a second gate after the comparators, so a comparator's own answer for one is not final.
 */
#include "cv-spec/semver.hpp"

#include <algorithm>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_spec::semver {

namespace {

[[noreturn]] void fail(std::string message) { throw cv_core::Error(std::move(message)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

std::string quoted_at(std::string_view s, std::size_t pos) {
    return cv_core::text::quoted_char(cv_core::text::decode(s, pos).cp);
}

// Reads the text from a position onwards; every step names what it expected.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool at_end() const { return i_ >= s_.size(); }
    // Reads without a bounds check, so at_end must be tested first.
    char peek() const { return s_[i_]; }
    bool take(char c) {
        if (at_end() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    void skip_spaces() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }

    std::uint64_t number(std::string_view what) {
        if (at_end() || !is_digit(peek())) {
            if (at_end()) fail("missing " + std::string(what) + " version number");
            fail("unexpected " + quoted_at(s_, i_) + " where the " + std::string(what) + " version number belongs");
        }
        std::size_t start = i_;
        std::uint64_t value = 0;
        while (!at_end() && is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tested before the multiplication, which would wrap unnoticed. With value
            // 1844674407370955161 a next digit 5 still fits, as (UINT64_MAX - 5) / 10 is that same
            // value; for 6 the limit is one lower and the number is refused.
            if (value > (UINT64_MAX - digit) / 10) fail("version number " + std::string(s_.substr(start)) + " is too large");
            value = value * 10 + digit;
            ++i_;
        }
        if (i_ - start > 1 && s_[start] == '0') {
            fail("leading zero in version number " + std::string(s_.substr(start, i_ - start)));
        }
        return value;
    }

    // Dot-separated identifiers after "-" or "+".
    std::vector<std::string> identifiers(std::string_view what) {
        std::vector<std::string> out;
        // The body runs before the dot test, so at least one identifier is required and each dot
        // needs another: both "a..b" and "a." fail.
        do {
            std::size_t start = i_;
            while (!at_end() && is_ident_char(peek())) ++i_;
            if (i_ == start) fail("empty identifier in " + std::string(what));
            out.emplace_back(s_.substr(start, i_ - start));
        } while (take('.'));
        return out;
    }

    // The leading zero rule sits here and not in identifiers, so build metadata such as +001 is
    // accepted where -001 is not.
    std::vector<Identifier> pre_release() {
        std::vector<Identifier> out;
        for (auto& text : identifiers("pre-release")) {
            Identifier id;
            id.numeric = std::all_of(text.begin(), text.end(), is_digit);
            if (id.numeric) {
                if (text.size() > 1 && text[0] == '0') fail("leading zero in pre-release identifier " + text);
                Reader r(text);
                // r views text, so the number must be read before text is moved below.
                id.number = r.number("pre-release");
            }
            id.text = std::move(text);
            out.push_back(std::move(id));
        }
        return out;
    }

    void expect_end(std::string_view after) {
        if (!at_end()) fail("unexpected " + quoted_at(s_, i_) + " after " + std::string(after));
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::strong_ordering compare_pre(const std::vector<Identifier>& a, const std::vector<Identifier>& b) {
    // A release sorts after every pre-release of the same version.
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty()) return std::strong_ordering::equal;
        return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // The first differing identifier decides: rc.2 sorts before rc.10 by number, and a numeric one
    // before a textual one. If none differs, the shorter list sorts first: alpha before alpha.1.
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        const Identifier& x = a[k];
        const Identifier& y = b[k];
        if (x.numeric && y.numeric) {
            if (auto c = x.number <=> y.number; c != 0) return c;
        } else if (x.numeric != y.numeric) {
            return x.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.text.compare(y.text); c != 0) {
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    return a.size() <=> b.size();
}

// An unset minor or patch fits any number, so =1.2 takes 1.2.7. It refuses 1.2.7-rc.1, as the
// pre-release lists must be equal.
bool matches_exact(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return false;
    return v.pre == c.pre;
}

// With a part left out, the whole range it spans must be passed: >1.2 refuses 1.2.5 and takes
// 1.3.0. matches_less mirrors this, so <1.2 refuses 1.2.0.
bool matches_greater(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major > c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor > *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch > *c.patch;
    return compare_pre(v.pre, c.pre) > 0;
}

bool matches_less(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major < c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor < *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch < *c.patch;
    return compare_pre(v.pre, c.pre) < 0;
}

// Major and a given minor are fixed, and a given patch is a lower bound: ~1.2.3 takes 1.2.9 but
// not 1.3.0, and ~1 takes every 1.x.y release.
bool matches_tilde(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
    return compare_pre(v.pre, c.pre) >= 0;
}

// The leftmost nonzero part is fixed and later ones may grow: ^1.2.3 takes 1.9.0, ^0.2.3 takes
// 0.2.9 but not 0.3.0, and ^0.0.3 takes only the release 0.0.3.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    const std::uint64_t minor = *c.minor;
    // Without a patch, ^0.0 fixes the minor at 0 and takes every 0.0.x release.
    if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
    const std::uint64_t patch = *c.patch;
    if (c.major > 0) {
        if (v.minor != minor) return v.minor > minor;
        if (v.patch != patch) return v.patch > patch;
    } else if (minor > 0) {
        if (v.minor != minor) return false;
        if (v.patch != patch) return v.patch > patch;
    } else if (v.minor != minor || v.patch != patch) {
        return false;
    }
    return compare_pre(v.pre, c.pre) >= 0;
}

// A comparator that names this very version with a pre-release admits
// pre-releases of it; no other comparator does.
bool admits_pre_release(const Comparator& c, const Version& v) {
    // An empty optional equals no number, so a comparator with a part left out admits no
    // pre-release.
    return c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre.empty();
}

// explicit_op tells a written ^ from the default one; read_comparator needs that to treat 1.2.*
// unlike ^1.2.*.
Op read_op(Reader& r, bool& explicit_op) {
    explicit_op = true;
    if (r.take('=')) return Op::Exact;
    if (r.take('>')) return r.take('=') ? Op::GreaterEq : Op::Greater;
    if (r.take('<')) return r.take('=') ? Op::LessEq : Op::Less;
    if (r.take('~')) return Op::Tilde;
    if (r.take('^')) return Op::Caret;
    explicit_op = false;
    return Op::Caret;
}

// One comparator; gives false for a bare "*", which stands for no comparator at all.
bool read_comparator(std::string_view text, Comparator& out) {
    Reader r(text);
    bool explicit_op = false;
    Op op = read_op(r, explicit_op);
    r.skip_spaces();
    // A leading wildcard: *, *.x and *.*.* all count as the bare star and leave `out` untouched,
    // while *.1 fails.
    if (!r.at_end() && is_wildcard(r.peek())) {
        r.take(r.peek());
        if (r.take('.')) {
            if (r.at_end() || !is_wildcard(r.peek())) fail("only wildcards may follow a wildcard");
            r.take(r.peek());
            if (r.take('.')) {
                if (r.at_end() || !is_wildcard(r.peek())) fail("only wildcards may follow a wildcard");
                r.take(r.peek());
            }
        }
        r.expect_end("wildcard");
        if (explicit_op && op != Op::Exact) fail("a wildcard version takes no operator but =");
        return false;
    }
    out.major = r.number("major");
    // Set once a wildcard stands for minor or patch; the field itself stays unset, so 1.* has no
    // minor.
    bool wildcard = false;
    if (r.take('.')) {
        if (!r.at_end() && is_wildcard(r.peek())) {
            r.take(r.peek());
            wildcard = true;
        } else {
            out.minor = r.number("minor");
        }
        if (r.take('.')) {
            if (!r.at_end() && is_wildcard(r.peek())) {
                r.take(r.peek());
                wildcard = true;
            } else if (wildcard) {
                fail("only wildcards may follow a wildcard");
            } else {
                out.patch = r.number("patch");
            }
        }
    }
    // A pre-release or build part needs a full version. In 1.2-rc the "-" is left for expect_end
    // to reject.
    if (out.patch && r.take('-')) out.pre = r.pre_release();
    if (out.patch && r.take('+')) r.identifiers("build metadata");  // build metadata never takes part
    r.expect_end("version");
    // 1.2.* and =1.2.* fix the minor, whereas plain 1.2 is a caret and takes 1.9.0. With other
    // operators the wildcard only leaves the part out: >1.2.* acts as >1.2.
    out.op = (wildcard && (!explicit_op || op == Op::Exact)) ? Op::Wildcard : op;
    return true;
}

}  // namespace

// Stricter than a comparator: all three numbers must be given, and blanks are not skipped.
Version Version::parse(std::string_view text) {
    Reader r(text);
    Version v;
    v.major = r.number("major");
    if (!r.take('.')) fail("missing minor version number");
    v.minor = r.number("minor");
    if (!r.take('.')) fail("missing patch version number");
    v.patch = r.number("patch");
    if (r.take('-')) v.pre = r.pre_release();
    if (r.take('+')) v.build = r.identifiers("build metadata");
    r.expect_end("version");
    return v;
}

// Pre-release identifiers are written from their text; as parse refuses leading zeros, a parsed
// version gives back its input.
std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) {
        std::vector<std::string> texts;
        for (const auto& id : pre) texts.push_back(id.text);
        out += "-" + cv_core::text::join(texts, ".");
    }
    if (!build.empty()) out += "+" + cv_core::text::join(build, ".");
    return out;
}

// Build metadata takes no part, so 1.0.0+a and 1.0.0+b compare equal here.
std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    return compare_pre(pre, other.pre);
}

std::strong_ordering compare_texts(std::string_view a, std::string_view b) {
    const auto parsed = [](std::string_view text) -> std::optional<Version> {
        try {
            return Version::parse(text);
        } catch (const cv_core::Error&) {
            return std::nullopt;
        }
    };
    const std::optional<Version> va = parsed(a);
    const std::optional<Version> vb = parsed(b);
    // Versions rank above every text that is none, so the order stays total
    // (and a pick from a list stays the same in any order of the list).
    if (va.has_value() != vb.has_value()) return va.has_value() <=> vb.has_value();
    // Equal versions go on to the text comparison, which still orders 1.0.0+a before 1.0.0+b.
    if (va) {
        if (const auto c = *va <=> *vb; c != 0) return c;
    }
    return a <=> b;
}

bool Comparator::matches(const Version& v) const {
    switch (op) {
        case Op::Exact:
        case Op::Wildcard: return matches_exact(*this, v);
        case Op::Greater: return matches_greater(*this, v);
        // The exact test is what lets >=1.2 take 1.2.5, which matches_greater refuses when the
        // patch is left out.
        case Op::GreaterEq: return matches_exact(*this, v) || matches_greater(*this, v);
        case Op::Less: return matches_less(*this, v);
        case Op::LessEq: return matches_exact(*this, v) || matches_less(*this, v);
        case Op::Tilde: return matches_tilde(*this, v);
        case Op::Caret: return matches_caret(*this, v);
    }
    return false;
}

VersionReq VersionReq::parse(std::string_view text) {
    std::string_view whole = cv_core::text::trim(text);
    if (whole.empty()) fail("empty version requirement");
    VersionReq req;
    bool star = false;
    std::size_t parts = 0;
    while (true) {
        std::size_t comma = whole.find(',');
        // Without a further comma, npos makes substr take the rest. A trailing comma leaves an
        // empty part, which fails.
        std::string_view part = cv_core::text::trim(whole.substr(0, comma));
        if (part.empty()) fail("empty comparator between commas");
        ++parts;
        Comparator c;
        if (read_comparator(part, c)) {
            req.comparators.push_back(std::move(c));
        } else {
            star = true;
        }
        if (comma == std::string_view::npos) break;
        whole.remove_prefix(comma + 1);
    }
    // The star adds no comparator, so parts is counted apart to notice it in a list such as "*,
    // 1.2".
    if (star && parts > 1) fail("the wildcard * must be the only comparator");
    return req;
}

// A pre-release must satisfy the comparators and also be named by one of them: ">=1.2.3-rc.1,
// <2.0.0" takes 1.2.3-rc.2 but refuses 1.3.0-rc.1, though both comparators hold for it. A
// requirement of * has no comparators, so it takes every release and no pre-release.
bool VersionReq::matches(const Version& v) const {
    for (const auto& c : comparators) {
        if (!c.matches(v)) return false;
    }
    if (v.pre.empty()) return true;
    return std::any_of(comparators.begin(), comparators.end(),
                       [&](const Comparator& c) { return admits_pre_release(c, v); });
}

}  // namespace cv_spec::semver
