#include "cv-core/bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace bytes = cv_core::bytes;

// A text in a block of its own of exactly its size, so that the sanitizers
// see a read past either end.
class Exact {
public:
    explicit Exact(const std::string& text) : data_(new char[text.size()]), size_(text.size()) {
        std::copy(text.begin(), text.end(), data_.get());
    }
    char* begin() const { return data_.get(); }
    char* end() const { return data_.get() + size_; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

struct BytesCase {
    std::string name;
    std::string a;
    std::string b;
};

// Pairs of texts of every length up to past four blocks of sixteen, alike
// or differing in one byte at every place (a high bit among them, which
// a signed compare would take for less), and texts with every kind of
// byte a scan stops at, or passes, at every place.
std::vector<BytesCase> bytes_cases() {
    std::vector<BytesCase> cases;
    for (std::size_t n = 0; n <= 70; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
        cases.push_back({"alike, " + std::to_string(n), text, text});
        for (std::size_t at = 0; at < n; ++at) {
            for (const char c : {'A', '\x80'}) {
                std::string other = text;
                other[at] = c;
                cases.push_back({"length " + std::to_string(n) + ", differing at " + std::to_string(at), text, other});
            }
        }
        for (const char c : {'\0', '\x1f', ' ', '~', '\x7f', '\x80', '\xc3', '\xff', '"', '\\', '!', '#', '[', ']'}) {
            for (std::size_t at = 0; at < n; ++at) {
                std::string other = text;
                other[at] = c;
                // Stops at two places: the first one counts.
                if (at + 5 < n) other[at + 5] = '\0';
                cases.push_back({"byte " + std::to_string(static_cast<unsigned char>(c)) + " at " + std::to_string(at) +
                                     " of " + std::to_string(n),
                                 other, text});
            }
        }
    }
    cases.push_back({"long, differing in the middle", std::string(200, 'x'), std::string(100, 'x') + "y" + std::string(99, 'x')});
    cases.push_back({"of different lengths", "prefix-and-more", "prefix"});
    return cases;
}

// Where a scan must stop: the first byte `stops` says it stops at.
template <class Stops>
std::size_t first_stop(const std::string& text, Stops stops) {
    std::size_t i = 0;
    while (i < text.size() && !stops(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

// Each helper against the byte-by-byte loop it stands in for.
TEST(Bytes, AgreeWithTheByteByByteLoop) {
    for (const BytesCase& c : bytes_cases()) {
        SCOPED_TRACE(c.name);
        const Exact a(c.a);
        const Exact b(c.b);
        const std::size_t shorter = std::min(a.size(), b.size());
        std::size_t prefix = 0;
        while (prefix < shorter && c.a[prefix] == c.b[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < shorter && c.a[a.size() - 1 - suffix] == c.b[b.size() - 1 - suffix]) ++suffix;
        EXPECT_EQ(bytes::common_prefix(a.begin(), b.begin(), shorter), prefix);
        EXPECT_EQ(bytes::common_suffix(a.end(), b.end(), shorter), suffix);
        EXPECT_EQ(bytes::same(a.begin(), b.begin(), shorter), prefix == shorter);
        EXPECT_EQ(bytes::same(c.a, c.b), c.a == c.b);
        // Every byte and the length reach the hash.
        EXPECT_EQ(bytes::hash(c.a) == bytes::hash(c.b), c.a == c.b);

        Exact copied(std::string(a.size(), '.'));
        bytes::copy(copied.begin(), a.begin(), a.size());
        EXPECT_EQ(std::string(copied.begin(), copied.end()), c.a);

        const auto control_or_past_ascii = [](unsigned char x) { return x < 0x20 || x >= 0x7F; };
        const auto json_escaped = [&](unsigned char x) { return control_or_past_ascii(x) || x == '"' || x == '\\'; };
        EXPECT_EQ(static_cast<std::size_t>(bytes::printable_end(a.begin(), a.end()) - a.begin()),
                  first_stop(c.a, control_or_past_ascii));
        EXPECT_EQ(static_cast<std::size_t>(bytes::plain_end(a.begin(), a.end()) - a.begin()), first_stop(c.a, json_escaped));

        // The forms of plain words a build without SSE2 takes.
        EXPECT_EQ(bytes::common_prefix<false>(a.begin(), b.begin(), shorter), prefix);
        EXPECT_EQ(static_cast<std::size_t>(bytes::detail::run_end<false, false>(a.begin(), a.end()) - a.begin()),
                  first_stop(c.a, control_or_past_ascii));
        EXPECT_EQ(static_cast<std::size_t>(bytes::detail::run_end<true, false>(a.begin(), a.end()) - a.begin()),
                  first_stop(c.a, json_escaped));
    }
}

