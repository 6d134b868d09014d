#include "cv-core/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cv-core/bytes.hpp"
#include "cv-core/text.hpp"

namespace cv_core::json {

namespace {

// An object entry by reference; keys and values are copied only into the result.
template <class Json>
struct Entry {
    const std::string* key;
    const Json* value;
};

// std::string compares through char_traits<char>, which orders bytes as
// unsigned values, so "Z" < "a", "a" < "a.b" and non-ASCII after ASCII.
template <class Json>
bool key_less(const Entry<Json>& a, const Entry<Json>& b) {
    return *a.key < *b.key;
}

// Short key lists, the usual case, sort fastest by insertion; longer ones
// by a stable merge sort (std::stable_sort takes a scratch buffer).
template <class Json>
void sort_entries(std::vector<Entry<Json>>& entries) {
    if (entries.size() <= 20) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const Entry<Json> entry = entries[i];
            std::size_t j = i;
            for (; j > 0 && key_less(entry, entries[j - 1]); --j) entries[j] = entries[j - 1];
            entries[j] = entry;
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(), key_less<Json>);
    }
}

template <class Json>
Json sorted_copy(const Json& value) {
    if (value.is_object()) {
        std::vector<Entry<Json>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) entries.push_back({&it.key(), &it.value()});
        sort_entries(entries);
        Json out = Json::object();
        for (const auto& entry : entries) out.emplace(*entry.key, sorted_copy(*entry.value));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.template get_ref<typename Json::array_t&>().reserve(value.size());
        for (const auto& element : value) out.push_back(sorted_copy(element));
        return out;
    }
    return value;
}

}  // namespace

nlohmann::json sorted(const nlohmann::json& value) { return sorted_copy(value); }

nlohmann::ordered_json sorted(const nlohmann::ordered_json& value) { return sorted_copy(value); }

bool strictly_equal(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const nlohmann::json& signed_one = a.is_number_unsigned() ? b : a;
        const nlohmann::json& unsigned_one = a.is_number_unsigned() ? a : b;
        const auto s = signed_one.get<std::int64_t>();
        return s >= 0 && static_cast<std::uint64_t>(s) == unsigned_one.get<std::uint64_t>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), strictly_equal);
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Both hold their keys sorted, so members pair up in order.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !strictly_equal(x.value(), y.value())) return false;
        }
        return true;
    }
    return a == b;
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;

// A word with the high bit set in some byte when a byte of `w` may need an
// escape (a quote, a backslash, a control below U+0020, DEL, or 0xC2, which
// leads the C1 controls U+0080..U+009F), and only then.
constexpr std::uint64_t escapes_in(std::uint64_t w) {
    auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x; };
    const std::uint64_t below_space = (w - 0x20 * ones) & ~w;
    return below_space | zero_bytes(w ^ ('"' * ones)) | zero_bytes(w ^ ('\\' * ones)) | zero_bytes(w ^ (0x7F * ones)) |
           zero_bytes(w ^ (0xC2 * ones));
}

bool needs_escape(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || c == '"' || c == '\\' || b == 0x7F || b == 0xC2;
}

// The end of the run from `i` that needs no escape, eight bytes at a time,
// as most texts have none.
std::size_t plain_run_end(std::string_view s, std::size_t i) {
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (escapes_in(w) & highs) break;
    }
    while (i < s.size() && !needs_escape(s[i])) ++i;
    return i;
}

}  // namespace

// Most texts are all ASCII that needs no escape, and go in whole without a
// second look.
bool is_plain(std::string_view s) {
    const char* const end = s.data() + s.size();
    return bytes::plain_end(s.data(), end) == end;
}

void append_quoted(std::string& out, std::string_view s) {
    if (is_plain(s)) {
        out += '"';
        out += s;
        out += '"';
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const std::string fixed = cv_core::text::is_valid_utf8(s) ? std::string() : cv_core::text::lossy_utf8(s);
    if (!fixed.empty()) s = fixed;
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A run that needs no escape goes in at once.
        const std::size_t end = plain_run_end(s, i);
        if (end > i) {
            out.append(s, i, end - i);
            if (end == s.size()) break;
            i = end;
        }
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // DEL and the C1 controls are valid in a JSON string, but a
                // terminal obeys them: they are written escaped like the
                // controls below U+0020.
                unsigned code = c;
                if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                    code = static_cast<unsigned char>(s[++i]);
                } else if (c >= 0x20 && c != 0x7F) {
                    out += ch;
                    break;
                }
                out += "\\u00";
                out += hex[code >> 4];
                out += hex[code & 0xF];
            }
        }
    }
    out += '"';
}

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted(out, s);
    return out;
}

}  // namespace cv_core::json
