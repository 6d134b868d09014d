/*
 * Splits an absolute URL into its parts and joins such parts back into normal form. parse works
 * inwards from both ends: it takes the scheme from the front, cuts the fragment and then the query
 * from the back, and divides what remains into authority and path. Each part is percent-encoded by
 * its own character set as it is stored, while a host is decoded, checked and rewritten by
 * parse_host according to its form. serialize only concatenates, so it counts on fields already
 * encoded the way parse leaves them. No state outlives a call.
 */
#include "cv-core/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace cv_core::url {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Touches ASCII capitals only, so the bytes of a UTF-8 sequence pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// For these schemes "\" separates like "/", the path is at least "/", and all but file must have a
// host.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Gives -1 for a character that is no hex digit. ipv4_number uses it for decimal and octal too and
// compares the result with its base.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. Decoding is a single pass:
        // "%2541" gives "%41", not "A".
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One part of an IPv4 address in decimal, 0x-hex or 0-octal; nothing when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // An empty part is no number, yet a bare "0x" is 0, because its prefix is removed after this
    // test. "010" is 8, and "08" is nothing since 8 is no octal digit.
    if (part.empty()) return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int d = hex_value(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
        // Checked after each digit, so the value stays near 2^40 at most before the next
        // multiplication by up to 16 and cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull * 256) return value;  // large enough to be refused; stop growing
    }
    return value;
}

// The host's dot-separated labels, empty ones included ("a." gives "a" and "").
std::vector<std::string_view> labels(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character to push the final label. The result therefore holds at
    // least one label, even for an empty host, and callers may use back() without a test.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            parts.push_back(host.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> parts = labels(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts = labels(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The limit is 256 to the power of the bytes left: 256 for four parts, 256^3 for two, 256^4
    // for one. The check for more than four parts above keeps 5 - size from wrapping round.
    std::uint64_t last_limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) last_limit *= 256;
    if (numbers.back() >= last_limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// An IPv6 address written as the URL standard serialises it: lower-case hex,
// the first longest run of two or more zero pieces compressed to "::".
std::optional<std::string> parse_ipv6(std::string_view inside) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return std::nullopt;
    std::array<unsigned, 8> pieces{};
    // inet_pton stores the address in network order, so the first byte of each pair is the high
    // one.
    for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    // Starting at length 1 shuts out a lone zero piece, and the strict comparison below keeps the
    // earlier of two equal runs: 1:0:0:2:0:0:3:4 is written "[1::2:0:0:3:4]".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) continue;
        ignore0 = false;
        if (i == best) {
            // The piece before the run has already written its own colon, so one more completes
            // the "::"; at the very start both are needed.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = pieces[i];
        // The body runs at least once so that a zero piece outside the compressed run is written
        // "0". Leading zeros never appear.
        do {
            piece.insert(piece.begin(), digits[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Bytes from 0x80 up are not in the set, which lets names in Unicode form through.
bool is_forbidden_domain_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?':
        case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// ASCII letters lower-cased; other characters are kept as they are (an
// international name stays in its Unicode form).
std::string lower_domain(const std::string& domain) {
    std::string out;
    for (char c : domain) out += lower(c);
    return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // This also refuses a lone "[", so the length below cannot go under zero.
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        // An opaque host keeps its text.
        for (unsigned char c : input) {
            if (c != '%' && is_forbidden_domain_char(c)) return std::nullopt;
        }
        return std::string(input);
    }
    // Decoding comes before the checks so that an escaped delimiter is seen for what it is:
    // "a%2Fb" becomes "a/b" and is refused.
    std::string domain = percent_decode(input);
    std::string name = lower_domain(domain);
    if (name.empty()) return std::nullopt;
    for (unsigned char c : name) {
        if (is_forbidden_domain_char(c)) return std::nullopt;
    }
    if (ends_in_number(name)) return parse_ipv4(name);
    return name;
}

// Bytes written as %XX in a path: controls, non-ASCII, and the characters
// that would end or confuse it.
bool in_path_set(unsigned char c) {
    // "%" is absent here and from the other sets, so escapes already in the text are kept and not
    // encoded twice.
    if (c < 0x20 || c >= 0x7F) return true;
    switch (c) {
        case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
            return true;
        default:
            return false;
    }
}

// The byte must be unsigned: a negative char would index outside the digit table. The two bytes C3
// A9 come out as "%C3%A9".
void append_encoded(std::string& out, unsigned char c, bool encode) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (!encode) {
        out += static_cast<char>(c);
        return;
    }
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

bool in_fragment_set(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

// "?" is not in the set, as only the first one starts the query: in "a?b?c" the query is "b?c".
bool in_query_set(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }

// Includes ":" and "@", so a name or password holding them cannot shift the split when the
// serialised URL is read again.
bool in_userinfo_set(unsigned char c) {
    if (in_path_set(c)) return true;
    switch (c) {
        case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

std::string encode_with(std::string_view text, bool (*in_set)(unsigned char)) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        append_encoded(out, c, in_set(c));
    }
    return out;
}

// The port a scheme implies, which the normal form leaves out; 0 for none.
std::uint32_t default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0x10000;  // no port number equals it
}

bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

bool is_double_dot(std::string_view segment) {
    // The shortest form is ".." and the longest "%2e%2e", so other lengths are ruled out before
    // folding.
    if (segment.size() < 2 || segment.size() > 6) return false;
    std::string folded;
    for (char c : segment) folded += lower(c);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The path state of the URL standard over `input` (which stops before any
// query or fragment), after its first separator. A special URL always has
// at least the one empty segment, so its path is "/" at least.
std::string hierarchical_path(std::string_view input, bool special) {
    auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
    std::vector<std::string> segments;
    // Only one leading separator is dropped; a second one yields an empty segment that stays in
    // the path. An empty special path goes on into the loop, which adds its single empty segment.
    if (!input.empty() && is_separator(input.front())) {
        input.remove_prefix(1);
    } else if (!special && input.empty()) {
        return {};
    }
    std::string buffer;
    for (std::size_t i = 0;; ++i) {
        // The extra step at the end handles the last segment, which has no separator after it.
        const bool at_end = i == input.size();
        if (at_end || is_separator(input[i])) {
            // A ".." with nothing left to remove is ignored. A dot segment in last place leaves an
            // empty segment to keep the trailing slash: "/a/b/.." gives "/a/", whereas "/a/./b"
            // gives "/a/b".
            if (is_double_dot(buffer)) {
                if (!segments.empty()) segments.pop_back();
                if (at_end) segments.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (at_end) segments.emplace_back();
            } else {
                segments.push_back(buffer);
            }
            buffer.clear();
            if (at_end) break;
            continue;
        }
        const auto c = static_cast<unsigned char>(input[i]);
        append_encoded(buffer, c, in_path_set(c));
    }
    std::string out;
    for (const auto& segment : segments) {
        out += '/';
        out += segment;
    }
    return out;
}

// The path of a URL without authority and slash ("mailto:a@b"): kept as it
// is but for controls and non-ASCII bytes.
std::string opaque_path(std::string_view input) {
    std::string out;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        append_encoded(out, c, c < 0x20 || c >= 0x7F);
    }
    return out;
}

}  // namespace

std::optional<Parsed> parse(std::string_view text) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    // The views taken below point into this copy, so it has to live until the end; the fields of
    // the result own their text.
    std::string s;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') s += c;
    }

    if (s.empty() || !is_alpha(s[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    // Without a colon after the scheme the text is a relative reference, which is not accepted.
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    Parsed out;
    for (std::size_t k = 0; k < i; ++k) out.scheme += lower(s[k]);
    const bool special = is_special(out.scheme);
    const bool file = out.scheme == "file";
    std::string_view rest = std::string_view(s).substr(i + 1);
    // The fragment is cut before the query because a "?" after "#" belongs to the fragment:
    // "a:b#c?d" has the fragment "c?d" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        out.fragment = encode_with(rest.substr(hash + 1), in_fragment_set);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        out.query = encode_with(rest.substr(question + 1), special ? in_special_query_set : in_query_set);
        rest = rest.substr(0, question);
    }

    auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
    const bool has_authority = (special && !file) ||
                               (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1]));
    if (!has_authority) {
        // A file URL with fewer than two separators, such as "file:/x", still gets a hierarchical
        // path. For other schemes the first "/" decides between that and an opaque path.
        if (special || (!rest.empty() && rest.front() == '/')) {
            out.path = hierarchical_path(rest, special);
        } else {
            out.path = opaque_path(rest);
        }
        return out;
    }
    if (special && !file) {
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    } else {
        rest.remove_prefix(2);
    }

    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    const std::string_view path = rest.substr(end);
    if (file) {
        if (!authority.empty()) {
            // The whole authority is taken as the host: a file URL has no user or port, and a ":"
            // or "@" outside brackets makes parse_host refuse it.
            auto h = parse_host(authority, true);
            if (!h) return std::nullopt;
            if (*h != "localhost") out.host = std::move(*h);
        }
        out.path = hierarchical_path(path, true);
        return out;
    }
    // The last "@" ends the user information and the first ":" inside it ends the name:
    // "a:b@c@host" gives the name "a", the password "b%40c" and the host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const std::size_t colon = userinfo.find(':');
        out.username = encode_with(userinfo.substr(0, colon), in_userinfo_set);
        if (colon != std::string_view::npos) out.password = encode_with(userinfo.substr(colon + 1), in_userinfo_set);
        authority.remove_prefix(at + 1);
    }

    // The port starts at the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
        if (authority[k] == '[') in_brackets = true;
        if (authority[k] == ']') in_brackets = false;
        if (authority[k] == ':' && !in_brackets) {
            colon = k;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        std::uint32_t value = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
            // Checked at each digit, so a long run of digits is refused before 32 bits can
            // overflow.
            if (value > 65535) return std::nullopt;
        }
        // "h:" with nothing after the colon counts as no port. The comparison is by value, so
        // "0443" is also dropped for https.
        if (!port.empty() && value != default_port(out.scheme)) out.port = static_cast<std::uint16_t>(value);
    }
    if (host_text.empty()) {
        if (special) return std::nullopt;
        out.empty_host = true;
    } else {
        auto h = parse_host(host_text, special);
        if (!h) return std::nullopt;
        out.host = std::move(*h);
    }
    out.path = hierarchical_path(path, special);
    return out;
}

std::string serialize(const Parsed& url) {
    std::string out = url.scheme + ":";
    if (url.host || url.empty_host || url.scheme == "file") {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += '@';
        }
        out += url.host.value_or("");
        if (url.port) out += ":" + std::to_string(*url.port);
    } else if (url.path.starts_with("//")) {
        // Without it the path would read back as an authority.
        out += "/.";
    }
    out += url.path;
    // Tests presence, not length, so an empty query still writes its "?".
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

// Runs the full parse, so a bad port gives nothing even when the host itself is well formed.
std::optional<std::string> host(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed->host);
}

}  // namespace cv_core::url
