#pragma once

// The reference reading of the replies commands read: the body parsed whole
// (`api::parse_body`) and checked to be what the command reads, failing
// named by the call as the commands fail. The commands read their replies
// as they come, never built whole, and must read and fail alike.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"

namespace cv_test {

// The body of the 2xx reply to `request` as JSON: null when empty, a JSON
// string of its text when it is not JSON.
inline nlohmann::json request_json(const va_deveziru::api::ApiClient& client, va_deveziru::api::Request request) {
    namespace api = va_deveziru::api;
    api::Response reply = api::send_checked(client, std::move(request));
    if (reply.body.empty()) return nullptr;
    return api::parse_body(reply.body);
}

namespace whole_replies {

// What follows the JSON value that `body` begins with, from its first byte
// that is no blank, when anything does. nlohmann-json takes a NUL byte for
// the end of its input, and else says "expected end of input" of such a
// body, having read the token after the value: the value ends where the
// longest start of the body up to there reads as JSON.
inline std::optional<std::string_view> data_after_json(std::string_view body) {
    std::size_t end = body.size();
    if (const std::size_t nul = body.find('\0'); nul != std::string_view::npos) {
        if (!nlohmann::json::accept(body.substr(0, nul))) return std::nullopt;
        end = nul;
    } else {
        try {
            [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(body);
            return std::nullopt;
        } catch (const nlohmann::json::parse_error& e) {
            if (!std::string_view(e.what()).ends_with("expected end of input")) return std::nullopt;
            end = std::min(e.byte, body.size());
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
        while (end > 0 && !nlohmann::json::accept(body.substr(0, end))) --end;
    }
    while (end < body.size() && std::string_view(" \t\r\n").find(body[end]) != std::string_view::npos) ++end;
    return body.substr(end);
}

// What the readers of list pages refuse in `body`, a reply no list page:
// a body of JSON's form past what they take says what it refuses (found
// here in nlohmann-json's own words), any other is no list page.
inline va_deveziru::api::NotAListPage refused_page(std::string_view body) {
    namespace api = va_deveziru::api;
    if (const auto extra = data_after_json(body)) return api::NotAListPage::after_json(*extra);
    std::string error;
    try {
        [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(body);
        if (cv_core::json::nests_deeper(body, api::max_body_depth)) {
            return api::NotAListPage(
                "nests arrays and objects deeper than " + std::to_string(api::max_body_depth) + " levels");
        }
        return api::NotAListPage();
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
    }
    const std::string number = "number overflow parsing '";
    if (const std::size_t at = error.find(number); at != std::string::npos) {
        const std::size_t from = at + number.size();
        return api::NotAListPage("holds the number " + cv_core::text::excerpt(error.substr(from, error.rfind('\'') - from)) +
                                 ", past the range of a double");
    }
    if (error.find("surrogate") != std::string::npos) {
        // The first escape of a surrogate in the text that parser read
        // last that is no half of a pair.
        const std::string read = error.substr(error.find("last read: '"));
        const auto code_at = [&](std::size_t at) {
            if (at + 6 > read.size() || read.compare(at, 2, "\\u") != 0) return 0UL;
            const std::string hex = read.substr(at + 2, 4);
            if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
                return 0UL;
            return std::stoul(hex, nullptr, 16);
        };
        std::string escape;
        for (std::size_t at = read.find("\\u"); at != std::string::npos; at = read.find("\\u", at + 1)) {
            const unsigned long code = code_at(at);
            if (code >= 0xD800 && code <= 0xDBFF && code_at(at + 6) >= 0xDC00 && code_at(at + 6) <= 0xDFFF) {
                at += 6;
            } else if (code >= 0xD800 && code <= 0xDFFF) {
                escape = read.substr(at, 6);
                break;
            }
        }
        return api::NotAListPage("holds the escape " + escape + ", a lone surrogate");
    }
    return api::NotAListPage();
}

// Throws, after the call `line`, what the commands refuse in `value`, read
// of `body`, as a list page where `list`, else as `reads` and `needs` say.
inline void check(std::string_view body, const nlohmann::json& value, bool list, va_deveziru::api::Reads reads,
                  std::string_view needs, std::string line) {
    namespace api = va_deveziru::api;
    try {
        if (list) {
            if (!value.is_object()) throw refused_page(body);
            const auto items = value.find("items");
            if (items != value.end() && !items->is_array() && !items->is_null()) throw api::NotAListPage();
            return;
        }
        if (reads == api::Reads::Result && value.is_null()) return;
        if (const auto extra = data_after_json(body)) throw api::NotAListPage::after_json(*extra);
        if (!value.is_object()) throw api::UnreadableReply("a JSON object");
        if (!needs.empty()) {
            if (const auto it = value.find(needs); it == value.end() || it->is_null()) {
                throw api::UnreadableReply(
                    cv_core::text::fill("a JSON object holding the record's {}", {cv_core::text::quoted(needs)}));
            }
        }
    } catch (cv_core::Error& e) {
        e.add_context(std::move(line));
        throw;
    }
}

}  // namespace whole_replies

// `request_json`, the body checked to be what `reads` names: an object, or
// for `Reads::Result` nothing as well (an empty body, or null); `needs`,
// when not empty, names the member a record cannot be without: an object
// where it is missing or null fails too.
inline nlohmann::json request_json(const va_deveziru::api::ApiClient& client, va_deveziru::api::Request request,
                                   va_deveziru::api::Reads reads, std::string_view needs = {}) {
    namespace api = va_deveziru::api;
    std::string line = api::request_line(client, request);
    const std::string body = api::send_checked(client, std::move(request)).body;
    nlohmann::json value = body.empty() ? nlohmann::json() : api::parse_body(body);
    whole_replies::check(body, value, false, reads, needs, std::move(line));
    return value;
}

inline nlohmann::json get(const va_deveziru::api::ApiClient& client, std::string_view path, std::string_view needs = {}) {
    namespace api = va_deveziru::api;
    return request_json(client, api::Request(api::Method::Get, std::string(path)), api::Reads::Object, needs);
}

// A list, all of it in one reply: an object whose "items", when it has them,
// is a list or null.
inline nlohmann::json get_list(const va_deveziru::api::ApiClient& client, std::string_view path) {
    namespace api = va_deveziru::api;
    api::Request request(api::Method::Get, std::string(path));
    std::string line = api::request_line(client, request);
    const std::string body = api::send_checked(client, std::move(request)).body;
    nlohmann::json value = body.empty() ? nlohmann::json() : api::parse_body(body);
    whole_replies::check(body, value, true, api::Reads::Object, {}, std::move(line));
    return value;
}

inline nlohmann::json post(const va_deveziru::api::ApiClient& client, std::string_view path, const nlohmann::json& body) {
    namespace api = va_deveziru::api;
    return request_json(client, api::Request(api::Method::Post, std::string(path)).json(body), api::Reads::Result);
}

inline nlohmann::json patch(const va_deveziru::api::ApiClient& client, std::string_view path, const nlohmann::json& body) {
    namespace api = va_deveziru::api;
    return request_json(client, api::Request(api::Method::Patch, std::string(path)).json(body), api::Reads::Result);
}


}  // namespace cv_test
