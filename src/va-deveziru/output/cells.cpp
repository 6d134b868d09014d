#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

using nlohmann::json;

namespace detail {

namespace {

// The end of the run of printable ASCII that starts at `i`, eight bytes at a
// time: cells are mostly plain ASCII.
std::size_t printable_run_end(std::string_view text, std::size_t i) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // A byte below 0x20 borrows into its high bit, one of 0x7F or more
        // carries into it or has it; printable bytes do neither.
        if (((word - 0x20 * ones) | (word + ones) | word) & highs) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) < 0x7F)
        ++i;
    return i;
}

}  // namespace

// Replies can hold anything; a label or log message must not be able to move
// the cursor, change colours or retitle the terminal when shown in a table.
void append_sanitized(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {  // the common case: a run of printable ASCII, appended at once
            const std::size_t end = printable_run_end(text, i);
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        const auto d = cv_core::text::decode(text, i);
        const char32_t cp = d.cp;
        const bool control = (cp < 0x20 && cp != U'\t' && cp != U'\n') || (cp >= 0x7F && cp <= 0x9F);
        if (!d.valid || control)
            cv_core::text::append_utf8(out, cv_core::text::replacement_char);
        else
            out.append(text, i, d.length);
        i += d.length;
    }
}

}  // namespace detail

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    detail::append_sanitized(out, text);
    return out;
}

const json& member(const json& value, std::string_view name) {
    static const json null_value;
    if (!value.is_object()) return null_value;
    auto it = value.find(name);
    return it == value.end() ? null_value : *it;
}

std::optional<std::int64_t> int64_of(const json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

namespace {

// One reference token of a JSON Pointer with "~1" and "~0" undone; false for
// a "~" followed by anything else, which names nothing.
bool unescape_token(std::string_view token, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '~') {
            out += token[i];
            continue;
        }
        if (i + 1 == token.size()) return false;
        const char next = token[++i];
        if (next == '0')
            out += '~';
        else if (next == '1')
            out += '/';
        else
            return false;
    }
    return true;
}

// An array index token: "0" or digits without a leading zero, within range.
bool parse_index(std::string_view token, std::size_t& index) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    std::size_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (v > (SIZE_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    index = v;
    return true;
}

const json* pointer_lookup(const json& root, std::string_view pointer) {
    const json* node = &root;
    std::string token;
    std::size_t pos = 1;  // past the leading "/"
    while (true) {
        const std::size_t end = pointer.find('/', pos);
        const std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!unescape_token(raw, token)) return nullptr;
        if (node->is_object()) {
            auto it = node->find(token);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array()) {
            std::size_t index = 0;
            if (!parse_index(token, index) || index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos) return node;
        pos = end + 1;
    }
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

const json* lookup(const json& value, std::string_view key) {
    if (!key.empty() && key.front() == '/') return pointer_lookup(value, key);
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Walks nested lists and objects with an explicit stack, so an absurdly deep
// reply cannot overflow the call stack.
std::string value_text(const json& value) {
    struct Frame {
        const json* node;
        json::const_iterator it;
    };
    std::string out;
    std::vector<Frame> stack;
    auto open = [&](const json& v) {
        switch (v.type()) {
            case json::value_t::boolean:
                out += v.get<bool>() ? "yes" : "no";
                return;
            case json::value_t::number_integer:
            case json::value_t::number_unsigned:
            case json::value_t::number_float:
                detail::append_number(out, v);
                return;
            case json::value_t::string: {
                const auto& s = v.get_ref<const std::string&>();
                if (s.empty())
                    out += '-';
                else
                    detail::append_sanitized(out, s);
                return;
            }
            case json::value_t::array:
                if (v.empty())
                    out += '-';
                else
                    stack.push_back({&v, v.cbegin()});
                return;
            case json::value_t::object: {
                if (v.empty()) {
                    out += '-';
                    return;
                }
                auto name = v.find("display_name");
                if (name != v.end() && name->is_string()) {
                    detail::append_sanitized(out, name->get_ref<const std::string&>());
                    return;
                }
                stack.push_back({&v, v.cbegin()});
                return;
            }
            default:
                out += '-';
                return;
        }
    };

    open(value);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.node->cend()) {
            stack.pop_back();
            continue;
        }
        if (f.it != f.node->cbegin()) out += ',';
        if (f.node->is_object()) {
            detail::append_sanitized(out, f.it.key());
            out += '=';
        }
        const json& child = *f.it;
        ++f.it;
        open(child);  // may grow the stack; `f` is not used after this
    }
    return out;
}

std::string cell(const json& value, std::string_view key) {
    const json* found = lookup(value, key);
    return found ? value_text(*found) : std::string("-");
}

std::string time_cell(const json& value, std::string_view key) {
    std::string text = cell(value, key);
    // Only a date-time ("YYYY-MM-DDThh:mm:ss" and more) is cut; a cut that
    // would split a character leaves the text as it is.
    if (text.size() > 19 && text[10] == 'T' && !is_continuation(text[19])) {
        text.resize(19);
        text += 'Z';
    }
    return text;
}

}  // namespace va_deveziru::output
