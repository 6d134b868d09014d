#include "corvcli/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <vector>

#include <curl/curl.h>

#include "corvcli/http_tls.hpp"
#include "cv-core/shared_library.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/heap.hpp"
#include "cv-core/text.hpp"
#include "cv-core/url.hpp"

namespace corvcli {

namespace http {

ClientSettings client_builder() { return ClientSettings{}; }

}  // namespace http

namespace {

using cv_core::Error;
using va_deveziru::api::Method;
using va_deveziru::api::Request;
using va_deveziru::api::Response;

// libcurl's functions, looked up once when the first transport is built, so
// commands that never talk to a server do not load it (nor the TLS, HTTP/2
// and Kerberos libraries it brings along).
struct Curl {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
};

const Curl& libcurl() {
    static const Curl functions = [] {
        const cv_core::SharedLibrary lib("libcurl.so.4");
        Curl c{};
        c.global_init = lib.function<CURLcode(long)>("curl_global_init");
        c.easy_init = lib.function<CURL*()>("curl_easy_init");
        c.easy_setopt = lib.function<CURLcode(CURL*, CURLoption, ...)>("curl_easy_setopt");
        c.easy_perform = lib.function<CURLcode(CURL*)>("curl_easy_perform");
        c.easy_getinfo = lib.function<CURLcode(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
        c.easy_reset = lib.function<void(CURL*)>("curl_easy_reset");
        c.easy_cleanup = lib.function<void(CURL*)>("curl_easy_cleanup");
        c.easy_strerror = lib.function<const char*(CURLcode)>("curl_easy_strerror");
        c.slist_append = lib.function<curl_slist*(curl_slist*, const char*)>("curl_slist_append");
        c.slist_free_all = lib.function<void(curl_slist*)>("curl_slist_free_all");
        c.multi_init = lib.function<CURLM*()>("curl_multi_init");
        c.multi_cleanup = lib.function<CURLMcode(CURLM*)>("curl_multi_cleanup");
        c.multi_add_handle = lib.function<CURLMcode(CURLM*, CURL*)>("curl_multi_add_handle");
        c.multi_remove_handle = lib.function<CURLMcode(CURLM*, CURL*)>("curl_multi_remove_handle");
        c.multi_perform = lib.function<CURLMcode(CURLM*, int*)>("curl_multi_perform");
        c.multi_poll = lib.function<CURLMcode(CURLM*, curl_waitfd*, unsigned, int, int*)>("curl_multi_poll");
        c.multi_info_read = lib.function<CURLMsg*(CURLM*, int*)>("curl_multi_info_read");
        c.multi_strerror = lib.function<const char*(CURLMcode)>("curl_multi_strerror");
        return c;
    }();
    return functions;
}

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string read_file_with_context(const std::filesystem::path& path) {
    return cv_core::with_context(cv_core::text::fill("reading {}", {path.string()}),
                                 [&] { return cv_core::fs::read_file(path); });
}

bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A line break in a name or value would let a header smuggle further headers
// (or a whole request) onto the wire, so such headers are refused outright.
void check_header(const std::string& name, const std::string& value) {
    bool name_ok = !name.empty();
    for (unsigned char c : name) name_ok = name_ok && is_token_char(c);
    if (!name_ok) throw Error(cv_core::text::fill("invalid header name {}", {cv_core::text::quoted(name)}));
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            throw Error(cv_core::text::fill("header {} has a control character in its value",
                                            {cv_core::text::quoted(name)}));
        }
    }
}

bool is_visible_text(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 32 || c > 126) && c != '\t') return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The status of a line "HTTP/1.1 200 OK" or "HTTP/2 404"; 0 when unreadable.
long status_of(std::string_view status_line) {
    auto space = status_line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (char c : status_line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// What the curl callbacks fill in while one transfer runs.
struct Transfer {
    Response reply;
    // The head of the final reply is complete; a failure after that is a
    // failure to read the body.
    bool head_done = false;
    long status = 0;
    bool has_location = false;
    // The bytes of heads and body taken in so far, against the bound.
    std::size_t held = 0;
    std::size_t max_held = 0;
    bool too_large = false;
    const tls::Roots* roots = nullptr;
    // Where a 2xx body goes instead of `reply.body`, unbounded.
    va_deveziru::api::BodySink* sink = nullptr;
    // An exception a callback caught: it must not unwind through curl's C
    // frames, so the callback aborts the transfer and `perform` rethrows it.
    std::exception_ptr failure;

    // Whether `bytes` more still fit under the bound; when not, the
    // transfer is marked and the caller aborts it.
    bool take(std::size_t bytes) {
        if (bytes > max_held - held) {
            too_large = true;
            return false;
        }
        held += bytes;
        return true;
    }
};

// Room for a body of the announced length, so it is not copied as it
// grows (a large reply would otherwise be copied into fresh memory several
// times over); an announcement past the bound ends the transfer before its
// body is read, so reserving never takes more than the bound.
bool reserve_body(Transfer& transfer, std::string_view length) {
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (error != std::errc() || end != length.data() + length.size()) return true;
    if (n > transfer.max_held - transfer.held) {
        transfer.too_large = true;
        return false;
    }
    transfer.reply.body.reserve(n);
    cv_core::heap::prefer_huge_pages(transfer.reply.body.data(), transfer.reply.body.capacity());
    return true;
}

std::size_t read_header(Transfer& transfer, std::string_view line) {
    if (line.empty()) return 0;
    if (!transfer.take(line.size())) return 0;
    if (line.substr(0, 5) == "HTTP/") {
        // A new head: a redirect being followed, a 1xx, or a proxy's answer.
        transfer.reply.headers.clear();
        transfer.head_done = false;
        transfer.has_location = false;
        transfer.status = status_of(line);
        return line.size();
    }
    // A folded continuation line is obsolete HTTP; it is dropped.
    if (line.front() == ' ' || line.front() == '\t') return line.size();
    std::string_view trimmed = trim_blanks(line);
    if (trimmed.empty()) {
        bool redirect = transfer.has_location && (transfer.status == 301 || transfer.status == 302 ||
                                                  transfer.status == 303 || transfer.status == 307 ||
                                                  transfer.status == 308);
        transfer.head_done = transfer.status >= 200 && !redirect;
        return line.size();
    }
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) return line.size();
    std::string name = ascii_lower(trimmed.substr(0, colon));
    std::string_view value = trim_blanks(trimmed.substr(colon + 1));
    if (name == "location") transfer.has_location = true;
    // Only the final reply's length counts: a redirect's body is not kept,
    // nor a body that goes to a sink.
    const bool to_sink = transfer.sink && transfer.status >= 200 && transfer.status <= 299;
    if (name == "content-length" && !to_sink && !(transfer.status >= 300 && transfer.status < 400) &&
        !reserve_body(transfer, value))
        return 0;
    transfer.reply.headers.emplace_back(std::move(name), is_visible_text(value) ? std::string(value) : std::string());
    return line.size();
}

// The callbacks below run inside curl's C frames: an exception is caught,
// kept in the transfer and the transfer aborted (a count other than the one
// given, or an error code), so that it is rethrown once curl has returned.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        return read_header(transfer, std::string_view(data, size * count));
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    try {
        if (transfer.sink && transfer.status >= 200 && transfer.status <= 299) {
            transfer.sink->write(std::string_view(data, bytes));
            return bytes;
        }
        if (!transfer.take(bytes)) return 0;
        transfer.reply.body.append(data, bytes);
        return bytes;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        tls::add_roots(ssl_ctx, *transfer.roots);
        return CURLE_OK;
    } catch (...) {
        transfer.failure = std::current_exception();
        return CURLE_ABORTED_BY_CALLBACK;
    }
}

// "256 MiB", or the bytes when the bound is no whole number of MiB.
std::string size_text(std::size_t bytes) {
    constexpr std::size_t mib = 1024 * 1024;
    if (bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// POST, PUT and PATCH always carry a body, an empty one announced with
// "content-length: 0", as servers expect of these methods.
bool sends_body(const Request& request) {
    return request.body || request.method == Method::Post || request.method == Method::Put ||
           request.method == Method::Patch;
}

struct HeaderSlist {
    curl_slist* list = nullptr;
    ~HeaderSlist() { libcurl().slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* next = libcurl().slist_append(list, line.c_str());
        if (!next) throw std::bad_alloc();
        list = next;
    }
};

void init_curl_once() {
    static const CURLcode rc = libcurl().global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) throw Error(libcurl().easy_strerror(rc));
}

}  // namespace

struct HttpTransport::Handle {
    CURL* curl;
    // Lives as long as the handle, since curl keeps a pointer to it.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Handle() : curl(libcurl().easy_init()) {
        if (!curl) throw Error("cannot start the HTTP client");
    }
    ~Handle() { libcurl().easy_cleanup(curl); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

namespace {

struct Call {
    const Request& request;
    const std::string& base;
    const std::optional<std::string>& bearer;
    const std::optional<std::string>& identity_pem;
    const tls::Roots* roots;
    const http::ClientSettings& settings;
};

// How a failed transfer failed, for callers that act on the kind.
va_deveziru::api::TransportError::Kind failure_kind(CURLcode rc) {
    using Kind = va_deveziru::api::TransportError::Kind;
    switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Kind::Tls;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::Timeout;
    default:
        return Kind::Other;
    }
}

// What curl points at while one transfer runs: kept in one place until the
// transfer ends.
struct Setup {
    std::string where;
    HeaderSlist headers;
    Transfer transfer;
};

// Makes `handle` ready to run the call; the call's request must outlive the
// transfer (curl reads its body from there).
void set_up(HttpTransport::Handle& handle, const Call& call, Setup& setup) {
    CURL* curl = handle.curl;
    const Request& request = call.request;
    const std::string url = call.base + request.path;
    setup.where = va_deveziru::api::call_line(request.method, call.base, request.path);
    const std::string& where = setup.where;

    HeaderSlist& headers = setup.headers;
    try {
        if (call.bearer) {
            const std::string value = "Bearer " + *call.bearer;
            check_header("authorization", value);
            headers.add("authorization: " + value);
        }
        bool has_content_type = false;
        for (const auto& [name, value] : request.headers) {
            check_header(name, value);
            // "Name;" is curl's spelling of a header with an empty value;
            // "Name:" alone would remove the header instead.
            headers.add(value.empty() ? name + ";" : name + ": " + value);
            has_content_type = has_content_type || ascii_lower(name) == "content-type";
        }
        // curl would otherwise announce form data for every body, and stall
        // large ones waiting for "100 Continue".
        if (sends_body(request) && !has_content_type) headers.add("Content-Type:");
        headers.add("Expect:");
    } catch (Error& e) {
        e.add_context(where);
        throw;
    }

    libcurl().easy_reset(curl);
    char* error_buffer = handle.error_buffer;
    error_buffer[0] = '\0';
    Transfer& transfer = setup.transfer;
    transfer.max_held = call.settings.max_reply_bytes;
    transfer.roots = call.roots;
    transfer.sink = request.sink.get();
    if (transfer.sink) transfer.sink->restart();
    const bool https = url.rfind("https://", 0) == 0;
    libcurl().easy_setopt(curl, CURLOPT_URL, url.c_str());
    libcurl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl().easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    libcurl().easy_setopt(curl, CURLOPT_USERAGENT, call.settings.user_agent.c_str());
    libcurl().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(call.settings.timeout.count()));
    libcurl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    libcurl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    libcurl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    libcurl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    libcurl().easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Long lists come in pages of hundreds of kilobytes: a larger receive
    // buffer, the size the curl tool uses, takes them in fewer reads.
    libcurl().easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024);
    libcurl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    libcurl().easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (call.roots && !call.roots->certs.empty()) {
        libcurl().easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
        libcurl().easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    }
    curl_blob identity{};
    if (call.identity_pem) {
        identity.data = const_cast<char*>(call.identity_pem->data());
        identity.len = call.identity_pem->size();
        identity.flags = CURL_BLOB_COPY;
        libcurl().easy_setopt(curl, CURLOPT_SSLCERT_BLOB, &identity);
        libcurl().easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
        libcurl().easy_setopt(curl, CURLOPT_SSLKEY_BLOB, &identity);
        libcurl().easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
    }

    const std::string method(va_deveziru::api::method_name(request.method));
    if (sends_body(request)) {
        const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
        if (request.method != Method::Post) libcurl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        libcurl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        libcurl().easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    } else if (request.method == Method::Get) {
        libcurl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        libcurl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

}

// The reply of a transfer that ended with `rc`, or its failure.
Response conclude(HttpTransport::Handle& handle, Setup& setup, CURLcode rc) {
    Transfer& transfer = setup.transfer;
    const std::string& where = setup.where;
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.too_large) {
        // Not a transport failure: the same request would only bring the
        // same reply again, so it is never retried.
        Error error("the reply is larger than " + size_text(transfer.max_held));
        error.add_context(where);
        throw error;
    }
    if (rc != CURLE_OK) {
        va_deveziru::api::TransportError error(failure_kind(rc), handle.error_buffer[0] ? handle.error_buffer : libcurl().easy_strerror(rc));
        // Only a failure before the reply's head names the call; once the head
        // is in, it is the body that could not be read.
        if (!transfer.head_done) error.add_context(where);
        throw error;
    }
    long status = 0;
    libcurl().easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.reply.status = static_cast<std::uint16_t>(status);
    return std::move(transfer.reply);
}

// A call on a handle of its own.
Response perform(HttpTransport::Handle& handle, const Call& call) {
    Setup setup;
    set_up(handle, call, setup);
    return conclude(handle, setup, libcurl().easy_perform(handle.curl));
}

}  // namespace

// The calls made without a client identity: run in one multi handle, so that
// they share its connections, whether made when their reply is wanted (on
// `now`) or started ahead of that (on `ahead`, one at a time).
struct HttpTransport::Shared {
    CURLM* multi;
    Handle now;
    Handle ahead;
    bool ahead_busy = false;
    // Transfers that ended while another was being waited for, with how.
    std::vector<std::pair<CURL*, CURLcode>> ended;

    Shared() : multi(libcurl().multi_init()) {
        if (!multi) throw Error("cannot start the HTTP client");
    }
    ~Shared() {
        if (ahead_busy) libcurl().multi_remove_handle(multi, ahead.curl);
        libcurl().multi_cleanup(multi);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    void add(CURL* easy) { check(libcurl().multi_add_handle(multi, easy)); }

    // Runs the transfer set up on `handle` to its end.
    CURLcode perform(Handle& handle) {
        add(handle.curl);
        try {
            return run(handle.curl);
        } catch (...) {
            drop(handle.curl);
            throw;
        }
    }

    // Does what can be done without waiting; gives how many transfers run on.
    int step() {
        int running = 0;
        check(libcurl().multi_perform(multi, &running));
        collect();
        return running;
    }

    // Whether `easy`'s request has gone out, or its transfer ended.
    bool sent(CURL* easy) {
        long size = 0;
        libcurl().easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &size);
        return size > 0 || ended_at(easy) != ended.end();
    }

    // Waits for something to do on the transfers' connections, at most `most`.
    void wait(std::chrono::milliseconds most) {
        check(libcurl().multi_poll(multi, nullptr, 0, static_cast<int>(most.count()), nullptr));
    }

    // Runs the transfers until `easy`'s has ended, and takes it out.
    CURLcode run(CURL* easy) {
        for (;;) {
            if (const auto found = ended_at(easy); found != ended.end()) {
                const CURLcode rc = found->second;
                ended.erase(found);
                libcurl().multi_remove_handle(multi, easy);
                return rc;
            }
            if (step() > 0 && ended_at(easy) == ended.end()) wait(std::chrono::seconds(1));
        }
    }

    // Abandons `easy`'s transfer, ended or not.
    void drop(CURL* easy) {
        if (const auto found = ended_at(easy); found != ended.end()) ended.erase(found);
        libcurl().multi_remove_handle(multi, easy);
    }

private:
    std::vector<std::pair<CURL*, CURLcode>>::iterator ended_at(CURL* easy) {
        return std::find_if(ended.begin(), ended.end(), [&](const auto& e) { return e.first == easy; });
    }

    void collect() {
        int left = 0;
        while (CURLMsg* message = libcurl().multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) ended.emplace_back(message->easy_handle, message->data.result);
        }
    }
    static void check(CURLMcode rc) {
        if (rc != CURLM_OK) throw Error(libcurl().multi_strerror(rc));
    }
};

namespace {

// A GET of the API sent on the shared connections and read when wanted.
class Started final : public va_deveziru::api::StartedRequest {
public:
    Started(HttpTransport::Shared& shared, std::mutex& mutex, Request request, std::string base, std::string bearer,
            const tls::Roots* roots, const http::ClientSettings& settings)
        : shared_(shared), mutex_(mutex), request_(std::move(request)), base_(std::move(base)),
          bearer_(std::move(bearer)), roots_(roots), settings_(settings) {
        const Call call{request_, base_, bearer_, no_identity_, roots_, settings_};
        set_up(shared_.ahead, call, setup_);
        shared_.add(shared_.ahead.curl);
        try {
            // Where the connection must be made anew (the server closed the
            // one before), the request goes out once it is up: waited for a
            // little, as the call would wait for it anyway.
            shared_.step();
            for (int waits = 0; waits < 20 && !shared_.sent(shared_.ahead.curl); ++waits) {
                shared_.wait(std::chrono::milliseconds(1));
                shared_.step();
            }
        } catch (...) {
            shared_.drop(shared_.ahead.curl);
            throw;
        }
        shared_.ahead_busy = true;
    }
    ~Started() override {
        if (finished_) return;
        std::lock_guard lock(mutex_);
        shared_.drop(shared_.ahead.curl);
        shared_.ahead_busy = false;
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    Response finish() override {
        std::lock_guard lock(mutex_);
        CURLcode rc = CURLE_OK;
        try {
            rc = shared_.run(shared_.ahead.curl);
        } catch (...) {
            shared_.drop(shared_.ahead.curl);
            end();
            throw;
        }
        end();
        return conclude(shared_.ahead, setup_, rc);
    }

private:
    HttpTransport::Shared& shared_;
    std::mutex& mutex_;
    Request request_;
    std::string base_;
    std::optional<std::string> bearer_;
    std::optional<std::string> no_identity_;
    const tls::Roots* roots_;
    const http::ClientSettings& settings_;
    Setup setup_;
    bool finished_ = false;

    void end() {
        finished_ = true;
        shared_.ahead_busy = false;
    }
};

}  // namespace

HttpTransport::HttpTransport(std::optional<std::string> server, std::optional<std::string> token,
                             const std::optional<std::filesystem::path>& ca_file, http::ClientSettings settings)
    : token_(std::move(token)), settings_(std::move(settings)) {
    init_curl_once();
    if (ca_file) {
        std::string text = cv_core::with_context(cv_core::text::fill("reading the CA certificate {}", {ca_file->string()}),
                                                 [&] { return cv_core::fs::read_file(*ca_file); });
        auto roots = std::make_shared<tls::Roots>();
        cv_core::with_context(cv_core::text::fill("{} holds no PEM certificate", {ca_file->string()}),
                              [&] { roots->certs = tls::read_certificates(text); });
        roots_ = std::move(roots);
    }
    if (server) server_ = without_trailing_slashes(std::move(*server));
    shared_ = std::make_unique<Shared>();
}

HttpTransport::~HttpTransport() = default;

Response HttpTransport::send(const Request& request) const {
    std::string base;
    std::optional<std::string> bearer;
    std::optional<std::string> identity_pem;
    if (!request.agent) {
        if (!server_) throw Error("no server: run `corvcli login --server URL`, or set CORVCLI_SERVER");
        if (!token_) throw Error("no API token: run `corvcli login`, or set CORVCLI_TOKEN");
        // Before anything is sent, whichever source the token came from.
        va_deveziru::api::check_token(*token_);
        base = *server_;
        bearer = token_;
    } else {
        const auto& target = *request.agent;
        if (target.url) base = *target.url;
        else if (server_) base = *server_;
        else throw Error("no agent URL");
        if (target.identity) {
            std::string cert = read_file_with_context(target.identity->cert);
            std::string key = read_file_with_context(target.identity->key);
            identity_pem = cert + key;
            tls::check_identity(*identity_pem);
        }
    }
    base = without_trailing_slashes(std::move(base));

    Call call{request, base, bearer, identity_pem, roots_.get(), settings_};
    if (identity_pem) {
        // A client identity belongs to this one call; its connection is
        // never shared with calls made without it.
        Handle own;
        return perform(own, call);
    }
    std::lock_guard lock(shared_mutex_);
    Setup setup;
    set_up(shared_->now, call, setup);
    return conclude(shared_->now, setup, shared_->perform(shared_->now));
}

std::optional<std::size_t> HttpTransport::longest_get_path() const {
    // libcurl writes a request's head, its request line and headers, into
    // a buffer of at most 1 MiB, its terminating NUL included, and fails a
    // longer one as "Out of memory" (a transport error, tried again in
    // vain). What a GET of the API sends besides its path, as libcurl
    // writes it to a server reached without a proxy (over HTTP/2 the
    // request line is two bytes shorter):
    //   GET {server's path}{path} HTTP/1.1\r\n
    //   Host: {host}[:{port}]\r\n
    //   User-Agent: {agent}\r\n
    //   Accept: */*\r\n
    //   authorization: Bearer {token}\r\n
    //   \r\n
    static constexpr std::size_t longest_head = (std::size_t{1} << 20) - 1;
    const std::optional<cv_core::url::Parsed> url = server_ ? cv_core::url::parse(*server_) : std::nullopt;
    if (!url || !url->host) return std::nullopt;
    const std::string_view prefix = url->path == "/" ? std::string_view() : std::string_view(url->path);
    std::size_t rest = std::string_view("GET  HTTP/1.1\r\n").size() + prefix.size();
    rest += std::string_view("Host: \r\n").size() + url->host->size();
    if (url->port) rest += 1 + std::to_string(*url->port).size();
    rest += std::string_view("User-Agent: \r\n").size() + settings_.user_agent.size();
    rest += std::string_view("Accept: */*\r\n").size();
    if (token_) rest += std::string_view("authorization: Bearer \r\n").size() + token_->size();
    rest += 2;
    return rest < longest_head ? longest_head - rest : 0;
}

std::unique_ptr<va_deveziru::api::StartedRequest> HttpTransport::start(const Request& request) const {
    if (request.agent || request.sink || request.method != Method::Get || !server_ || !token_) return nullptr;
    std::lock_guard lock(shared_mutex_);
    if (shared_->ahead_busy) return nullptr;
    try {
        va_deveziru::api::check_token(*token_);
        return std::make_unique<Started>(*shared_, shared_mutex_, request, *server_, *token_, roots_.get(), settings_);
    } catch (const Error&) {
        // Sent when wanted instead, where the same failure, if it comes
        // again, is reported as that call's.
        return nullptr;
    }
}

}  // namespace corvcli
