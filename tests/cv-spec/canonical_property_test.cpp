// Canonical text is a fixed point: whatever the document and wherever its
// comments sit, the text read back writes again byte for byte and holds the
// same document. Generated routes carry the variety, because a route's
// output table is stored as written: any keys, nesting and values.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/parse.hpp"

namespace {

using nlohmann::json;
namespace canonical = cv_spec::canonical;

// One seeded engine drives every choice, so the documents and comments depend on the seed and on
// the order of the calls. An extra draw anywhere changes what follows it.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    json document() {
        json doc = {{"apiVersion", "v1alpha1"},
                    {"kind", "Route"},
                    {"metadata", {{"name", "r"}, {"owner", "team"}}},
                    {"spec", {{"agentKind", "vector"}, {"output", table(0)}}}};
        return doc;
    }

    // Comments on a random part of every key path the document has, array
    // elements included, whether the layout writes that path or not.
    canonical::Comments comments(const json& doc) {
        canonical::Comments c;
        canonical::KeyPath path;
        add_comments(c, doc, path);
        if (chance(3)) c.tail = {comment(), comment()};
        return c;
    }

private:
    // True one time in `one_in` on average: chance(3) holds when pick(3), drawn from 0, 1 and 2,
    // gives 0.
    bool chance(int one_in) { return pick(one_in) == 0; }
    // The distribution includes its upper bound, hence n - 1. n must be at least 1, as 0 would
    // wrap to the largest size_t.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string key() {
        // Plain keys stand beside keys that need quotes: unquoted, b.c would read as two nested
        // keys. Others, such as with and matchExpressions, are names the layout treats specially
        // elsewhere.
        static const char* const keys[] = {
            "a",     "b",         "Z",      "b.c",      "",       "x y",      "\xC3\xA9",  "with",
            "tags",  "options",   "output", "labels",   "matchExpressions", "stages", "param", "each",
            "targets", "secretRef", "label", "selector", "format", "where",    "quote\"d",  "k-1_2"};
        return keys[pick(std::size(keys))];
    }

    std::string text() {
        // Each piece is complete UTF-8, so any joining of them stays valid, while quotes,
        // backslashes and control characters can meet in any order.
        static const char* const pieces[] = {
            "plain", " ",  "\n",  "\t",  "\r",  "'",  "'''", "\"",  "\\",  "#", "\x1B", "\x7F", "\xC2\x85",
            "\xC2\xA0", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "{}", "[x]", "=",  "a.b"};
        std::string out;
        for (std::size_t n = pick(6); n > 0; --n) out += pieces[pick(std::size(pieces))];
        return out;
    }

    double number() {
        switch (pick(4)) {
            case 0: {
                // Random bits reach very large, very small and subnormal values. NaN must be
                // replaced because it never equals itself, which would fail the comparison with
                // the reread document.
                std::uint64_t bits = random_();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return std::isfinite(value) ? value : 1.5;
            }
            // Negative zero equals zero when JSON values are compared, so a lost sign shows only
            // in the comparison of the texts.
            case 1: return -0.0;
            // Eighths from 0 to 249.875 are exact in binary. A draw of 16 gives 2.0, a float
            // without a fraction.
            case 2: return static_cast<double>(pick(2000)) / 8.0;
            default: return 1e16 * static_cast<double>(pick(5));
        }
    }

    json scalar() {
        switch (pick(5)) {
            case 0: return text();
            case 1: return chance(2);
            case 2: return static_cast<std::int64_t>(random_());
            case 3: return number();
            default: return static_cast<std::int64_t>(pick(100));
        }
    }

    json value(int depth) {
        // From depth 4 on only scalars are drawn, which ends the recursion. Above that, half the
        // draws give scalars, three in ten tables and two in ten arrays.
        std::size_t choice = depth >= 4 ? 0 : pick(10);
        if (choice < 5) return scalar();
        if (choice < 8) return table(depth + 1);
        json array = json::array();
        const bool tables = chance(2);
        for (std::size_t n = pick(4); n > 0; --n) array.push_back(tables ? table(depth + 1) : value(depth + 1));
        return array;
    }

    json table(int depth) {
        json t = json::object();
        // The count is an upper limit, since a key drawn twice replaces its earlier value.
        for (std::size_t n = pick(depth == 0 ? 7 : 5); n > 0; --n) t[key()] = value(depth);
        // Now and then a table that stands for a reference.
        if (chance(8)) t["each"] = true;
        if (chance(12)) t["targets"] = "web";
        return t;
    }

    std::string comment() { return chance(4) ? "#" : "# " + std::to_string(pick(1000)) + " note"; }

    // The one path is pushed before each child and popped after it, so it always names the value
    // being visited and returns unchanged to the caller.
    void add_comments(canonical::Comments& c, const json& value, canonical::KeyPath& path) {
        if (!path.empty()) {
            if (chance(3)) c.leading[path] = {comment()};
            // Indexing creates a missing entry, so a path ends up with no leading line, one or
            // two.
            if (chance(4)) c.leading[path].push_back(comment());
            if (chance(3)) c.trailing[path] = comment();
        }
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                path.push_back(it.key());
                add_comments(c, it.value(), path);
                path.pop_back();
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                // An array element is named in a path by its index from zero, written as text.
                path.push_back(std::to_string(i));
                add_comments(c, value[i], path);
                path.pop_back();
            }
        }
    }

    std::mt19937_64 random_;
};

TEST(CanonicalProperty, GeneratedRoutesWriteAgainUnchanged) {
    Generator generate(20261214);
    for (int round = 0; round < 400; ++round) {
        const json doc = generate.document();
        const canonical::Comments comments = generate.comments(doc);
        const std::string first = canonical::write_document(doc, cv_core::SpecKind::Route, comments);
        SCOPED_TRACE(first);
        ASSERT_TRUE(cv_core::text::is_valid_utf8(first));

        json reread;
        try {
            auto object = cv_spec::objects::parse_document(cv_spec::parse::parse_toml(first));
            reread = cv_spec::objects::to_json(object);
        } catch (const cv_core::Error& e) {
            FAIL() << "canonical text not accepted: " << e.full_text();
        }
        EXPECT_EQ(reread, doc);
        // The generated set may hold comments the layout drops, so the second writing takes its
        // comments from the first text instead.
        EXPECT_EQ(canonical::canonical_text(reread, cv_core::SpecKind::Route, first), first);
        // EXPECT does not leave the test, so stop here and keep the report to one document.
        if (HasFailure()) break;
    }
}

}  // namespace
