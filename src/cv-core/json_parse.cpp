#include "cv-core/json_parse.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_core::json {

namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest ("parse error at line 1, column 3: ...") is what a person needs, less
// the "; last read: '...'" fragment: it quotes the text read, and a file
// such as a connection's may hold credentials.
std::string parser_reason(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        if (std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    static constexpr std::string_view last_read = "; last read: '";
    const std::size_t start = text.find(last_read);
    if (start == std::string_view::npos) return std::string(text);
    // What may follow the quoted text is a list of token names, never text of
    // the input; anything else is dropped with the quote.
    static constexpr std::string_view expected = "'; expected ";
    std::string reason(text.substr(0, start));
    if (const std::size_t tail = text.rfind(expected); tail != std::string_view::npos && tail > start) {
        static constexpr std::string_view token_names[] = {
            "true literal", "false literal", "null literal", "string literal", "number literal",
            "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "'[', '{', or a literal"};
        const std::string_view names = text.substr(tail + expected.size());
        for (std::string_view name : token_names) {
            if (names == name) {
                reason += "; expected ";
                reason += names;
                break;
            }
        }
    }
    return reason;
}

// The depth is checked before the parse, by a scan far cheaper than the
// parse itself, so the parse needs no callback of its own.
void check_depth(std::string_view text) {
    if (nests_deeper(text, max_depth)) {
        throw Error(text::fill("nested more than {} levels deep", {std::to_string(max_depth)}));
    }
}

}  // namespace

bool nests_deeper(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace {

// Events of a parse that go nowhere; the error, when one ends it, kept.
struct Unbuilt {
    std::optional<std::string> error;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        error = parser_reason(e);
        return false;
    }
};

}  // namespace

std::optional<std::string> parse_error(std::string_view text) {
    Unbuilt events;
    nlohmann::json::sax_parse(text, &events);
    return std::move(events.error);
}

nlohmann::json parse(std::string_view text) {
    check_depth(text);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw Error(parser_reason(e));
    }
}

nlohmann::json parse(std::string_view text, const nlohmann::json::parser_callback_t& check) {
    check_depth(text);
    try {
        return nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::exception& e) {
        throw Error(parser_reason(e));
    }
}

}  // namespace cv_core::json
