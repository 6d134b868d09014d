#include "va-deveziru/api.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/json_scan.hpp"

namespace va_deveziru::api {

namespace {

using nlohmann::json;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// Form encoding of one name or value, with the space written as `space`.
void append_encoded(std::string& out, std::string_view text, std::string_view space) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += space;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

std::optional<std::string> string_member(const json& body, const char* name) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string_view method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Patch: return "PATCH";
        case Method::Delete: return "DELETE";
    }
    return "GET";
}

Request::Request(Method method_, std::string path_) : method(method_), path(std::move(path_)) {}

Request& Request::header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Request Request::header(std::string name, std::string value) && {
    header(std::move(name), std::move(value));
    return std::move(*this);
}

std::string json_body(const nlohmann::json& value) {
    // Replacement keeps a handler's stray invalid UTF-8 from aborting the call.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Request& Request::json(const nlohmann::json& value) & { return json_text(json_body(value)); }

Request Request::json(const nlohmann::json& value) && {
    json(value);
    return std::move(*this);
}

Request& Request::json_text(std::string text) & {
    body = std::move(text);
    headers.emplace_back("content-type", "application/json");
    return *this;
}

Request Request::json_text(std::string text) && {
    json_text(std::move(text));
    return std::move(*this);
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

namespace {

// The scanner's events built into the value nlohmann-json parses of the
// same text: a member named twice keeps its last value. It stops where
// arrays and objects open deeper than a reply may nest.
class ValueBuilder {
public:
    json& value() { return root_; }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(std::int64_t value) { return put(value); }
    bool number_unsigned(std::uint64_t value) { return put(value); }
    bool number_float(double value) { return put(value); }
    bool text(std::string_view value, bool) { return put(std::string(value)); }
    bool key_text(std::string_view name, bool) {
        key_.assign(name);
        return true;
    }
    bool start_object() { return open(json::value_t::object); }
    bool start_array() { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

private:
    // Where the next value goes: the root, the end of the innermost array,
    // or the member of the innermost object just named.
    json& slot() {
        if (open_.empty()) return root_;
        json& parent = *open_.back();
        if (parent.is_array()) return parent.get_ref<json::array_t&>().emplace_back();
        return parent.get_ref<json::object_t&>()[key_];
    }
    template <class Value>
    bool put(Value&& value) {
        slot() = std::forward<Value>(value);
        return true;
    }
    bool open(json::value_t kind) {
        if (open_.size() == static_cast<std::size_t>(max_body_depth)) return false;
        json& target = slot();
        target = kind;
        open_.push_back(&target);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> open_;
    std::string key_;
};

}  // namespace

std::size_t text_piece_end(std::string_view text, std::size_t from, std::size_t end) {
    if (end >= text.size()) return text.size();
    // Where all four bytes up to `end` continue a sequence, none starts in
    // them, and a sequence is at most four bytes long.
    for (std::size_t at = end; at + 3 >= end && at > from; --at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return at;
    }
    return end;
}

nlohmann::json parse_body(std::string_view body) {
    // The scanner reads a reply in one pass with one copy of each text;
    // what it refuses is no JSON (see `json_scan`). One it stopped in
    // (nested too deep to build) is for nlohmann-json to word.
    ValueBuilder builder;
    const json_scan::Scanned scanned = json_scan::Scanner().scan(body, builder);
    if (scanned == json_scan::Scanned::done) return std::move(builder.value());
    if (scanned == json_scan::Scanned::refused) return json(cv_core::text::lossy_utf8(body));
    try {
        return cv_core::json::parse(body);
    } catch (const cv_core::Error&) {
        return json(cv_core::text::lossy_utf8(body));
    }
}

namespace {

// The members of a problem that its error reads: its texts, read as no more
// than scalars. Its findings are read from the body's text when they are
// shown (`cmds::each_problem_finding`).
constexpr std::array<std::string_view, 3> problem_members{"code", "title", "detail"};
constexpr std::uint64_t problem_texts = 0b111;

// The value of a reply body as far as `ApiError` reads it: an object holds
// `problem_members` alone, a list comes empty. Any other member, however
// large, is read through and never built.
class ProblemSink final : public ItemSink {
public:
    json value;

private:
    void item(json& item) override { value = std::move(item); }
    std::uint64_t part_members() const override { return problem_texts; }
    bool reads_members_only() const override { return true; }
    void drop_page_items() override { value = nullptr; }
};

std::optional<std::string> take_string_member(json& body, const char* name) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
}

// What `ApiError` reads of `text`, a reply's body, as it reads the
// value `parse_body` reads. With `cut`, a text that is no JSON and longer
// than `cut` bytes gives as its detail no more than its start.
ApiError::Problem read_problem(std::uint16_t status, std::string_view text, std::size_t cut = SIZE_MAX) {
    ProblemSink problem;
    ApiError::Problem out;
    try {
        ListPageReader().read_record(text, problem_members, problem);
    } catch (const NotAListPage&) {
        // No JSON, or nested deeper than a reply may be: `parse_body` reads it as its text.
        if (text.size() > cut) {
            // Each byte is at least one of the detail's: that start is longer than
            // any excerpt, and the excerpt the whole's.
            static constexpr std::size_t start = 4 * cv_core::text::excerpt_bytes;
            out.title = "HTTP " + std::to_string(status);
            out.detail = cv_core::text::lossy_utf8(text.substr(0, text_piece_end(text, 0, start)));
            out.detail_cut = true;
            return out;
        }
        problem.value = cv_core::text::lossy_utf8(text);
    }
    json& body = problem.value;
    out.code = take_string_member(body, "code").value_or("");
    out.title = take_string_member(body, "title").value_or("HTTP " + std::to_string(status));
    out.detail = take_string_member(body, "detail");
    if (!out.detail && body.is_string() && !body.get_ref<const std::string&>().empty()) {
        out.detail = std::move(body.get_ref<std::string&>());
    }
    return out;
}

}  // namespace

ApiError::ApiError(std::uint16_t status, Problem problem, std::shared_ptr<const std::string> body)
    // The server's texts cut to a bound: a proxy may answer with a page of megabytes.
    : Error(std::to_string(status) + " " + cv_core::text::excerpt(problem.detail ? *problem.detail : problem.title) +
            (problem.code.empty() ? "" : " (" + cv_core::text::excerpt(problem.code) + ")")),
      status_(status),
      body_(std::move(body)) {
    texts_held_ = !problem.detail_cut && problem.code.size() <= held_text_bytes &&
                  problem.title.size() <= held_text_bytes &&
                  (!problem.detail || problem.detail->size() <= held_text_bytes);
    if (texts_held_) {
        code_ = std::move(problem.code);
        title_ = std::move(problem.title);
        detail_ = std::move(problem.detail);
    }
}

ApiError ApiError::from_response(Response reply) {
    auto text = std::make_shared<const std::string>(std::move(reply.body));
    Problem problem = read_problem(reply.status, *text, held_text_bytes);
    return ApiError(reply.status, std::move(problem), std::move(text));
}

std::string ApiError::code() const { return texts_held_ ? code_ : read_problem(status_, *body_).code; }

std::string ApiError::title() const { return texts_held_ ? title_ : read_problem(status_, *body_).title; }

std::optional<std::string> ApiError::detail() const {
    return texts_held_ ? detail_ : read_problem(status_, *body_).detail;
}

nlohmann::json ApiError::body() const { return parse_body(*body_); }

void check_token(std::string_view token) {
    for (unsigned char c : token) {
        if (c < 0x20 || c == 0x7F) {
            throw cv_core::Error("the API token holds a control character; log in again with the token alone, "
                                 "or set CORVCLI_TOKEN to it");
        }
    }
}

std::string encode_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_encoded(out, text, "%20");
    return out;
}

std::string with_query(std::string_view path, const QueryPairs& pairs) {
    std::string query;
    for (const auto& [name, value] : pairs) {
        if (!value) continue;
        if (!query.empty()) query += '&';
        append_encoded(query, name, "+");
        query += '=';
        append_encoded(query, *value, "+");
    }
    std::string out(path);
    if (!query.empty()) out += "?" + query;
    return out;
}

std::string agent_path(const nlohmann::json& agent) {
    // The id comes from the server; encoded, it can only ever name one agent.
    return "/api/v1/agents/" + encode_segment(string_member(agent, "id").value_or(""));
}

}  // namespace va_deveziru::api
