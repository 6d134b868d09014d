// The API client: the retry loop every call goes through, and the short
// forms and the paged walk that command handlers use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>
#include <uuid/uuid.h>

#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"

namespace va_deveziru::api {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr int max_attempts_on_failure = 3;  // transport errors and 503
constexpr int max_attempts_on_429 = 5;
constexpr std::uint64_t max_retry_after_seconds = 10;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool may_repeat(const Request& request) {
    switch (request.method) {
        case Method::Get: return true;
        case Method::Post:
            // Creating a token twice would leave a live secret nobody saw.
            return !request.agent && !starts_with(request.path, "/api/v1/tokens") &&
                   !starts_with(request.path, "/api/v1/enrollment-tokens");
        default: return false;
    }
}

std::string random_uuid() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

bool has_header(const Request& request, std::string_view name) {
    Response probe;
    probe.headers = request.headers;
    return probe.header(name).has_value();
}

// "retry-after" as whole seconds: an optional "+" and digits only; anything
// else (a date, a fraction, a sign, blanks, overflow) counts as 1.
milliseconds retry_delay(const Response& reply) {
    std::uint64_t seconds = 1;
    if (auto value = reply.header("retry-after")) {
        std::string_view digits = *value;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint64_t parsed = 0;
        bool valid = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9' || parsed > (UINT64_MAX - (c - '0')) / 10) {
                valid = false;
                break;
            }
            parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (valid) seconds = parsed;
    }
    return milliseconds(1000 * std::min(seconds, max_retry_after_seconds));
}

}  // namespace

ApiClient::ApiClient(std::shared_ptr<const Transport> transport, Sleep sleep)
    : transport_(std::move(transport)), sleep_(std::move(sleep)) {}

void ApiClient::wait(milliseconds delay) const {
    if (sleep_) sleep_(delay);
    else std::this_thread::sleep_for(delay);
}

namespace {

// `send`, whose first attempt may have been started already.
Response send_attempts(const ApiClient& client, Request request, std::unique_ptr<StartedRequest> started) {
    const bool repeatable = may_repeat(request);
    // Added once, so every attempt carries the same key and the server can
    // tell a repeat from a second request.
    if (repeatable && request.method == Method::Post && !has_header(request, "idempotency-key")) {
        request.header("idempotency-key", random_uuid());
    }
    for (int attempts = 1;; ++attempts) {
        Response reply;
        try {
            reply = started ? std::exchange(started, nullptr)->finish() : client.transport().send(request);
        } catch (const TransportError&) {
            // Only a request that got no reply is worth sending again: one
            // that could not be sent at all (no server, no token, a bad
            // header) or whose reply was refused would fail the same way.
            if (!repeatable || attempts >= max_attempts_on_failure) throw;
            client.wait(milliseconds(500 * attempts));
            continue;
        }
        if (reply.status == 503 && repeatable && attempts < max_attempts_on_failure) {
            client.wait(retry_delay(reply));
        } else if (reply.status == 429 && attempts < max_attempts_on_429) {
            client.wait(retry_delay(reply));
        } else {
            return reply;
        }
    }
}

Response checked(Response reply) {
    if (!reply.is_success()) throw ApiError::from_response(std::move(reply));
    return reply;
}

}  // namespace

Response send(const ApiClient& client, Request request) { return send_attempts(client, std::move(request), nullptr); }

Response send_checked(const ApiClient& client, Request request) { return checked(send(client, std::move(request))); }

UnreadableReply::UnreadableReply(std::string_view what)
    : cv_core::Error(cv_core::text::fill("the reply is not {}; check the server URL and any proxy on the way", {what})) {}

std::string call_line(Method method, std::string_view base, std::string_view path) {
    return cv_core::text::excerpt(cv_core::text::fill("{} {}{}", {method_name(method), base, path}));
}

std::string request_line(const ApiClient& client, const Request& request) {
    std::optional<std::string> base = request.agent && request.agent->url ? request.agent->url : client.server();
    return call_line(request.method, base.value_or(""), request.path);
}

void post_unread(const ApiClient& client, std::string_view path, nlohmann::json body) {
    send_checked(client, Request(Method::Post, std::string(path)).json(body));
}

void patch_unread(const ApiClient& client, std::string_view path, nlohmann::json body) {
    send_checked(client, Request(Method::Patch, std::string(path)).json(body));
}

void delete_(const ApiClient& client, std::string_view path) {
    send_checked(client, Request(Method::Delete, std::string(path)));
}

std::string get_bytes(const ApiClient& client, std::string_view path) {
    return send_checked(client, Request(Method::Get, std::string(path))).body;
}

namespace {

// The body written as it arrives to the file that takes the name once the
// body is complete (cv_core::fs::NewFile).
class FileSink final : public BodySink {
public:
    FileSink(std::filesystem::path file, std::optional<unsigned> mode) : file_(std::move(file)), mode_(mode) {}

    void restart() override {
        if (new_file_) {
            // A retry: what the failed attempt wrote goes.
            new_file_->restart();
            return;
        }
        // Private until it is complete, or with the mode asked for from the
        // first byte.
        new_file_.emplace(file_, cv_core::fs::WriteOptions{.mode = static_cast<mode_t>(mode_.value_or(0600))});
    }

    void write(std::string_view bytes) override { new_file_->write(bytes); }

    // Puts the complete body in place of the file.
    std::uint64_t finish() {
        if (!new_file_) restart();  // no attempt reached the body: an empty reply
        new_file_->commit();
        return new_file_->size();
    }

private:
    std::filesystem::path file_;
    std::optional<unsigned> mode_;
    std::optional<cv_core::fs::NewFile> new_file_;
};

}  // namespace

std::uint64_t download(const ApiClient& client, std::string_view path, const std::filesystem::path& file,
                       std::optional<unsigned> mode) {
    auto sink = std::make_shared<FileSink>(file, mode);
    Request request(Method::Get, std::string(path));
    request.sink = sink;
    const Response reply = send_checked(client, std::move(request));
    // A transport that keeps every body in memory (a test's) hands it back.
    if (!reply.body.empty()) {
        sink->restart();
        sink->write(reply.body);
    }
    return sink->finish();
}

NotAListPage::NotAListPage() : NotAListPage("is not a JSON object holding the list's \"items\"") {}

NotAListPage::NotAListPage(std::string_view refused)
    : cv_core::Error(cv_core::text::fill("the reply {}; check the server URL and any proxy on the way", {refused})) {}

NotAListPage NotAListPage::after_json(std::string_view extra) {
    NotAListPage refused(
        cv_core::text::fill("holds {} after its JSON value", {cv_core::text::quoted_excerpt(extra)}));
    refused.after_json_ = true;
    return refused;
}

std::optional<std::string_view> cursor_at_end(std::string_view body) {
    auto blanks = [&] {
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\n' || body.back() == '\r'))
            body.remove_suffix(1);
    };
    auto ends_with = [&](std::string_view text) {
        blanks();
        if (!body.ends_with(text)) return false;
        body.remove_suffix(text.size());
        return true;
    };
    if (!ends_with("}") || !ends_with("\"")) return std::nullopt;
    const std::size_t open = body.find_last_of('"');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view cursor = body.substr(open + 1);
    for (const char c : cursor) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    body.remove_suffix(cursor.size() + 1);
    if (!ends_with(":") || !ends_with("\"next_cursor\"")) return std::nullopt;
    blanks();
    if (!body.ends_with(',') && !body.ends_with('{')) return std::nullopt;
    return cursor;
}

namespace {

// How a later page's path names its cursor: after the first page's query,
// or as its own.
constexpr std::string_view cursor_named = "&cursor=";
static_assert(cursor_named.size() == std::string_view("?cursor=").size());

// The path of the page that `cursor` names in the list whose first page's
// path is `first`.
std::string cursor_path(std::string_view first, std::string_view cursor) {
    const bool query = first.find('?') != std::string_view::npos;
    return std::string(first).append(query ? cursor_named : "?cursor=").append(encode_segment(cursor));
}

}  // namespace

void for_each_page_body(const ApiClient& client, std::string_view path,
                        const std::function<std::optional<std::string>(std::string_view body)>& on_page,
                        PageSize size) {
    std::string first(path);
    if (size == PageSize::thousand) first.append(path.find('?') == std::string_view::npos ? "?" : "&").append("limit=1000");
    // What the transport can send is the same for every page.
    const std::optional<std::size_t> longest = client.transport().longest_get_path();
    std::string next_path = first;
    std::set<std::string, std::less<>> cursors;
    // The next page, asked for while this one is read, and the cursor it was
    // asked for by.
    std::unique_ptr<StartedRequest> started;
    std::string guessed;
    for (;;) {
        std::string body = checked(send_attempts(client, Request(Method::Get, next_path), std::move(started))).body;
        // A cursor longer than any a server hands out is not worth a
        // request begun early: its text would be held twice more meanwhile.
        static constexpr std::size_t longest_guess = std::size_t{1} << 16;
        if (const auto guess = cursor_at_end(body); guess && guess->size() <= longest_guess && !cursors.contains(*guess)) {
            guessed.assign(*guess);
            started = client.transport().start(Request(Method::Get, cursor_path(first, guessed)));
        }
        std::optional<std::string> next;
        try {
            next = on_page(body);
        } catch (NotAListPage& e) {
            // Named by the page's whole URL: it is often a later page, or a
            // proxy's answer, that breaks.
            e.add_context(call_line(Method::Get, client.server().value_or(""), next_path));
            throw;
        }
        if (!next) break;
        std::string after = next_page_path(first, *next, longest, client.server().value_or(""), next_path);
        // The page is read: only its cursor, kept once, is of use now.
        std::string().swap(body);
        // A server that hands out a cursor again would be paged forever.
        const auto [kept, fresh] = cursors.insert(std::move(*next));
        if (!fresh) {
            throw cv_core::Error(
                cv_core::text::fill("the server repeated the page cursor {} while listing {}; try again later",
                                    {cv_core::text::quoted_excerpt(*kept), cv_core::text::excerpt(path)}));
        }
        if (started && *kept != guessed) started.reset();
        next_path = std::move(after);
    }
}

std::string next_page_path(std::string_view first, std::string_view cursor, std::optional<std::size_t> longest,
                           std::string_view base, std::string_view page_path) {
    // Encoded, a cursor is no shorter: one already too long is not encoded.
    if (!longest || first.size() + cursor_named.size() + cursor.size() <= *longest) {
        std::string path = cursor_path(first, cursor);
        if (!longest || path.size() <= *longest) return path;
    }
    cv_core::Error error(cv_core::text::fill(
        "the server's page cursor is too long: {} bytes, more than a request can carry", {std::to_string(cursor.size())}));
    error.add_context(call_line(Method::Get, base, page_path));
    throw error;
}

}  // namespace va_deveziru::api
