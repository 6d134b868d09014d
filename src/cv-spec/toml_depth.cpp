#include "cv-spec/toml_depth.hpp"

#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cv_spec::toml_depth {

namespace {

// What each byte is to the scan, looked up rather than compared: the
// loops over keys and bare values run once for nearly every byte.
enum : unsigned char { bare_key = 1, ends_bare = 2 };

constexpr std::array<unsigned char, 256> byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            classes[c] |= bare_key;
        }
    }
    for (unsigned char c : {'\0', ' ', '\t', '\r', '\n', '#', ',', '[', ']', '{', '}', '"', '\''}) classes[c] |= ends_bare;
    return classes;
}();

bool is_bare_key_char(char c) { return byte_classes[static_cast<unsigned char>(c)] & bare_key; }

// Walks the text once, without recursion: the nesting of arrays and inline
// tables is kept on an explicit stack.
class Scan {
public:
    Scan(std::string_view text, std::size_t bound) : s_(text), bound_(bound) {}

    bool exceeds() {
        if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // a byte order mark, which the reader skips too
        std::size_t base = 0;  // at most the depth of the table the next keys belong to
        while (true) {
            skip_blank_lines();
            if (at_end()) return false;
            if (s_[i_] == '[') {
                i_ += (i_ + 1 < s_.size() && s_[i_ + 1] == '[') ? 2 : 1;
                std::size_t segments = key_path();
                if (segments == 0) return false;
                // Each segment of a header may name an array of tables,
                // whose last element is one level further down.
                base = 2 * segments;
                if (base > bound_) return true;
            } else {
                std::size_t segments = key_path();
                if (segments == 0) return false;
                skip_blank();
                if (at_end() || s_[i_] != '=') return false;
                ++i_;
                if (value(base + segments)) return true;
                if (lost_) return false;
            }
            to_line_end();  // the rest of the line: a comment
        }
    }

private:
    struct Frame {
        bool array;
        std::size_t depth;  // of the array or inline table itself
    };

    bool at_end() const { return i_ >= s_.size(); }

    // To the line feed that ends the current line, or the end of the text.
    void to_line_end() {
        const std::size_t end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end;
    }

    void skip_blank() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }

    void skip_blank_lines() {
        while (!at_end()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i_;
            } else if (c == '#') {
                to_line_end();
            } else {
                break;
            }
        }
    }

    bool triple_quote() const {
        return i_ + 2 < s_.size() && s_[i_ + 1] == s_[i_] && s_[i_ + 2] == s_[i_];
    }

    // Whether `c` ends a bare value such as a number or a word (a NUL byte
    // included).
    static bool ends_bare_value(char c) { return byte_classes[static_cast<unsigned char>(c)] & ends_bare; }

    // At a quote: steps over the whole string. False when it does not end.
    bool skip_string() {
        const char q = s_[i_];
        if (triple_quote()) {
            i_ += 3;
            while (!at_end()) {
                if (q == '"' && s_[i_] == '\\') {
                    i_ += 2;
                } else if (s_[i_] == q && triple_quote()) {
                    i_ += 3;
                    // Up to two more quotes still belong to the content.
                    for (int extra = 0; extra < 2 && !at_end() && s_[i_] == q; ++extra) ++i_;
                    return true;
                } else {
                    ++i_;
                }
            }
            return false;
        }
        ++i_;
        if (q == '\'') {
            // No escapes: the string ends at the next apostrophe, unless a
            // line feed comes first.
            const std::size_t end = s_.find('\'', i_);
            const std::size_t line_end = s_.substr(0, end).find('\n', i_);
            if (end == std::string_view::npos || line_end != std::string_view::npos) {
                i_ = s_.size();
                return false;
            }
            i_ = end + 1;
            return true;
        }
        while (!at_end()) {
            char c = s_[i_];
            if (c == '\n') return false;
            if (c == '\\') {
                i_ += 2;
                continue;
            }
            ++i_;
            if (c == q) return true;
        }
        return false;
    }

    // A dotted key; gives its number of segments, 0 when there is no key.
    std::size_t key_path() {
        std::size_t segments = 0;
        while (true) {
            skip_blank();
            if (at_end()) return 0;
            char c = s_[i_];
            if (c == '"' || c == '\'') {
                if (triple_quote() || !skip_string()) return 0;
            } else if (is_bare_key_char(c)) {
                while (!at_end() && is_bare_key_char(s_[i_])) ++i_;
            } else {
                return 0;
            }
            ++segments;
            skip_blank();
            if (at_end() || s_[i_] != '.') return segments;
            ++i_;
        }
    }

    // One value at `depth`, arrays and inline tables included.
    bool value(std::size_t depth) {
        enum class Want { value, after_value, key };
        std::vector<Frame>& stack = stack_;
        stack.clear();
        Want want = Want::value;
        while (true) {
            if (stack.empty()) {
                skip_blank();
            } else {
                skip_blank_lines();
            }
            if (at_end()) {
                lost_ = !stack.empty();
                return false;
            }
            const char c = s_[i_];
            switch (want) {
                case Want::value:
                    if (depth > bound_) return true;
                    if (c == '[' || c == '{') {
                        stack.push_back({c == '[', depth});
                        ++i_;
                        want = c == '[' ? Want::value : Want::key;
                        depth += 1;
                    } else if (c == ']' && !stack.empty() && stack.back().array) {
                        ++i_;  // an empty array, or a comma before the end
                        stack.pop_back();
                        want = Want::after_value;
                    } else if (c == '"' || c == '\'') {
                        if (!skip_string()) return lose();
                        want = Want::after_value;
                    } else {
                        std::size_t start = i_;
                        while (!at_end() && !ends_bare_value(s_[i_])) ++i_;
                        if (i_ == start) return lose();
                        want = Want::after_value;
                    }
                    break;
                case Want::after_value:
                    if (stack.empty()) return false;
                    if (c == ',') {
                        ++i_;
                        want = stack.back().array ? Want::value : Want::key;
                        depth = stack.back().depth + 1;
                    } else if (c == ']' || c == '}') {
                        ++i_;
                        stack.pop_back();
                    } else {
                        // More of the same value, such as the time of "1979-05-27 07:32:00".
                        want = Want::value;
                    }
                    break;
                case Want::key: {
                    if (c == '}') {
                        ++i_;
                        stack.pop_back();
                        want = Want::after_value;
                        break;
                    }
                    std::size_t segments = key_path();
                    if (segments == 0) return lose();
                    depth = stack.back().depth + segments;
                    if (depth > bound_) return true;
                    skip_blank();
                    if (at_end() || s_[i_] != '=') return lose();
                    ++i_;
                    want = Want::value;
                    break;
                }
            }
        }
    }

    bool lose() {
        lost_ = true;
        return false;
    }

    std::string_view s_;
    std::size_t bound_;
    std::size_t i_ = 0;
    bool lost_ = false;
    // The nesting of the current value, kept from value to value for its memory.
    std::vector<Frame> stack_;
};

// Every level the scan counts is opened by a byte of its own: a header's
// segment (counted twice) or a key's past the first by a dot, an array or
// an inline table by its bracket or brace. So the depth it can reach is at
// most twice the dots plus the brackets and braces, plus three for the
// first segments of a header and a key. Most texts stay far below any
// bound by that count alone, which costs a fraction of the scan.
bool surely_within(std::string_view text, std::size_t bound) {
    if (bound < 3) return false;
    const std::size_t room = bound - 3;
    std::size_t levels = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, 64 blocks to a round: no byte's count passes
    // 128 within a round, so the per-byte counters never wrap.
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i brace = _mm_set1_epi8('{');
    while (i + 16 <= text.size()) {
        __m128i counts = _mm_setzero_si128();
        for (int block = 0; block < 64 && i + 16 <= text.size(); ++block, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i dots = _mm_cmpeq_epi8(bytes, dot);
            counts = _mm_sub_epi8(counts, _mm_add_epi8(dots, dots));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, bracket));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, brace));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        levels += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        if (levels > room) return false;
    }
#endif
    for (; i < text.size(); ++i) {
        const char c = text[i];
        levels += c == '.' ? 2 : (c == '[' || c == '{') ? 1 : 0;
    }
    return levels <= room;
}

}  // namespace

bool exceeds(std::string_view text, std::size_t bound) {
    return !surely_within(text, bound) && Scan(text, bound).exceeds();
}

}  // namespace cv_spec::toml_depth
