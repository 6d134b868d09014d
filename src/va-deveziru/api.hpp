#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/error.hpp"
#include "cv-core/json.hpp"

// Requests to the management API and the agent listeners, their replies,
// the error of a failed reply, and the client that sends them with the
// program's retry and paging rules. Everything here is synchronous: a call
// returns when its reply (or its last retry) is in.
namespace va_deveziru::output {
class HeldItems;
class HeldPage;
}
namespace va_deveziru::json_scan {
class Scanner;
}

namespace va_deveziru::api {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Method : std::uint8_t { Get, Post, Put, Patch, Delete };

// "GET", "POST", "PUT", "PATCH" or "DELETE".
std::string_view method_name(Method method);

// A client certificate and its private key, both PEM files, for mutual TLS.
struct Identity {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Sends a request to an agent listener instead of the management API.
// No API token is ever sent there; callers that need a credential add their
// own authorization header.
struct AgentTarget {
    // Base URL of the listener; absent: the transport's server URL.
    std::optional<std::string> url;
    std::optional<Identity> identity;
};

// Where the body of a 2xx reply goes instead of memory, for downloads of any
// size: the transport hands it the body as it arrives, unbounded. Each
// attempt starts with `restart`, so a retried download holds one body.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void restart() = 0;
    virtual void write(std::string_view bytes) = 0;
};

// One API call as a plain value, sent as it is on each attempt, never copied.
struct Request {
    Method method = Method::Get;
    // Starts with "/" and holds any query; appended unchanged to the base URL.
    std::string path;
    // In the order added; a name may repeat. Checked only when sent.
    HeaderList headers;
    std::optional<std::string> body;
    // Absent: the management API with the bearer token.
    std::optional<AgentTarget> agent;
    // Set: a 2xx reply's body goes there and the Response's body stays empty.
    std::shared_ptr<BodySink> sink;

    Request() = default;
    Request(Method method, std::string path);
    static Request new_(Method method, std::string path) { return Request(method, std::move(path)); }

    // Appends one header; an earlier one of the same name stays.
    Request& header(std::string name, std::string value) &;
    Request header(std::string name, std::string value) &&;
    // Sets the body to the compact JSON text of `value` and appends
    // "content-type: application/json" (an earlier content-type stays).
    Request& json(const nlohmann::json& value) &;
    Request json(const nlohmann::json& value) &&;
    // Sets the body to `text`, a JSON text written as `json_body` writes
    // one, and appends "content-type: application/json" as `json` does.
    Request& json_text(std::string text) &;
    Request json_text(std::string text) &&;
};

// The compact JSON text of `value` that `Request::json` sends.
std::string json_body(const nlohmann::json& value);

// One reply as the transport delivers it: header names in lower case, one
// entry per value, a value that is not visible ASCII or tabs as "".
struct Response {
    std::uint16_t status = 0;
    HeaderList headers;
    std::string body;

    bool is_success() const { return status >= 200 && status <= 299; }
    // The first header of that name, ASCII case ignored.
    std::optional<std::string> header(std::string_view name) const;
};

// The error of a reply other than 2xx. Its message is the status, the detail
// (else the title) and, when there is one, the problem code in parentheses:
// "409 change set is not open (changeset.closed)".
class ApiError : public cv_core::Error {
public:
    // Never fails: any body, however malformed, gives an error value. The
    // body is kept as its text, never built whole: the problem's members
    // are read from it as the page scanner reads a record, building no
    // member but these.
    static ApiError from_response(Response reply);

    std::uint16_t status() const { return status_; }
    // The problem's dotted code; empty when the reply has none.
    std::string code() const;
    // The problem's title, else "HTTP {status}".
    std::string title() const;
    // The problem's detail, else the reply's text where that is no JSON
    // object (a JSON text, or a body that is no JSON) and not empty.
    std::optional<std::string> detail() const;
    // The whole reply as `parse_body` reads it: its JSON, or a JSON string
    // of its text. Built each time it is asked for.
    nlohmann::json body() const;
    // The text `body` reads: the reply's body.
    std::string_view body_text() const { return *body_; }

    // The problem's members as the error reads them from a body's text.
    struct Problem {
        std::string code;
        std::string title;
        std::optional<std::string> detail;
        // Whether `detail` is the start of the body's text alone, enough for
        // the message's excerpt (the body no JSON, and long).
        bool detail_cut = false;
    };

private:
    ApiError(std::uint16_t status, Problem problem, std::shared_ptr<const std::string> body);

    std::uint16_t status_;
    // Texts of the problem longer than `held_text_bytes` are not kept
    // beside the body (a proxy's page of hundreds of megabytes as the
    // detail): read from it again when asked for.
    static constexpr std::size_t held_text_bytes = std::size_t{1} << 16;
    std::string code_;
    std::string title_;
    std::optional<std::string> detail_;
    bool texts_held_ = true;
    std::shared_ptr<const std::string> body_;
};

// A reply body as JSON: the parsed value when the text is JSON nested at most
// `max_body_depth` deep, otherwise a JSON string of the text (invalid UTF-8
// replaced by U+FFFD). The empty body gives the empty string. The depth bound
// keeps a hostile reply from exhausting the stack when it is printed.
inline constexpr int max_body_depth = cv_core::json::max_depth;
nlohmann::json parse_body(std::string_view body);

// Where to end a piece of `text` begun at `from`, at `end` or up to three
// bytes before it, so that no character, nor an invalid sequence as
// `cv_core::text::lossy_utf8` reads one, spans the cut: `lossy_utf8` of the
// pieces one after the other is `lossy_utf8` of the whole.
std::size_t text_piece_end(std::string_view text, std::size_t from, std::size_t end);

// One path segment, percent-encoded: ASCII letters, digits and "*-._" stay,
// a space becomes "%20", every other byte "%XX" (upper-case hex).
std::string encode_segment(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
// `path` with a form-encoded query of the pairs that have a value, in order
// ("a=1&b=x+y"); `path` unchanged when none has a value.
std::string with_query(std::string_view path, const QueryPairs& pairs);

// "/api/v1/agents/{id}" with the agent object's string "id", encoded as a
// segment; the id is left empty when there is none.
std::string agent_path(const nlohmann::json& agent);

// Throws "the API token holds a control character; ..." for a token with a
// byte below 0x20 or DEL, without quoting it: sent as it is, a line break in
// it would add headers of its own choosing to the request.
void check_token(std::string_view token);

// A request that got no reply at all. The kind tells failures apart for the
// callers that need to; the text is the transport's own wording.
class TransportError : public cv_core::Error {
public:
    enum class Kind : std::uint8_t { Tls, Connect, Timeout, Other };

    TransportError(Kind kind, std::string message) : cv_core::Error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A request sent before its reply is wanted: a list's next page, asked for
// while the page before is read, so the server sends it meanwhile.
class StartedRequest {
public:
    virtual ~StartedRequest() = default;
    // The reply, or the failure, that `Transport::send` would have given.
    // Called at most once; a request destroyed unfinished is abandoned.
    virtual Response finish() = 0;
};

// Every API call goes through this interface; tests put fakes behind it.
class Transport {
public:
    virtual ~Transport() = default;
    // The server URL without trailing "/", if any.
    virtual std::optional<std::string> server() const = 0;
    // Sends one request and gives its reply, whatever its status. Throws
    // TransportError when no reply was obtained (cv_core::Error for a request
    // that cannot be sent at all). May be called concurrently.
    virtual Response send(const Request& request) const = 0;
    // Sends a GET of the API now and returns before its reply is read, or
    // gives nullptr where the transport cannot (the request is then sent
    // when its reply is wanted). A transport runs one such request at a time.
    virtual std::unique_ptr<StartedRequest> start(const Request& request) const {
        (void)request;
        return nullptr;
    }
    // The longest path, its query included, that a GET of the API with no
    // headers of its own can go to, where the transport bounds the request
    // it builds; nothing where it sets no bound.
    virtual std::optional<std::size_t> longest_get_path() const { return std::nullopt; }
};

// The shared handle on the transport that every API function takes, with
// the wait used between retries (tests replace it so they never sleep).
class ApiClient {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // Without `sleep`, waits really sleep the calling thread.
    explicit ApiClient(std::shared_ptr<const Transport> transport, Sleep sleep = {});

    const Transport& transport() const { return *transport_; }
    std::optional<std::string> server() const { return transport_->server(); }
    void wait(std::chrono::milliseconds delay) const;

private:
    std::shared_ptr<const Transport> transport_;
    Sleep sleep_;
};

// Sends `request` with the retry rules and gives the last reply, whatever its
// status, or throws the last transport error. Only a TransportError is
// retried: any other error of the transport (no server, no token, a request
// that cannot be sent, a reply past the bound) is thrown at once.
//  - GET may be repeated; POST too unless it goes to an agent listener or
//    under "/api/v1/tokens" or "/api/v1/enrollment-tokens" (such a POST gets
//    an "idempotency-key" of a random UUID when it has none); PUT, PATCH and
//    DELETE never.
//  - A TransportError or 503 of a repeatable request is retried while fewer
//    than 3 attempts were made; a 429 of any request while fewer than 5.
//  - Waits: 0.5 s then 1 s after transport errors; the "retry-after" seconds
//    (1 when missing or not a plain number, at most 10) after 503 and 429.
Response send(const ApiClient& client, Request request);
// `send`; a reply other than 2xx is thrown as an ApiError.
Response send_checked(const ApiClient& client, Request request);

// What a command reads in a 2xx record reply (a list is read as its pages
// are, `for_each_page_body`).
enum class Reads : std::uint8_t {
    // A JSON object.
    Object,
    // A mutation's result: a JSON object, or nothing (an empty body, or
    // null).
    Result,
};

// What a checked read throws, after "{METHOD} {URL}", for a 2xx reply that is
// not what its command reads: not JSON at all (a proxy's or a sign-in HTML
// page, a cut reply, nested deeper than `max_body_depth`), JSON of another
// type, or a record without the member it cannot be without. Such a reply
// never passes for an empty list or a blank record.
class UnreadableReply : public cv_core::Error {
public:
    // "the reply is not {what}; check ...".
    explicit UnreadableReply(std::string_view what);
};

// "{METHOD} {URL}", the call an error names (`base` the server's or the
// agent's URL), excerpted (`cv_core::text::excerpt`): a path may hold a
// server's text, a list's cursor, of any length.
std::string call_line(Method method, std::string_view base, std::string_view path);
// `call_line` of a request: the method and the URL it goes to.
std::string request_line(const ApiClient& client, const Request& request);

// The reply of a POST or PATCH that nothing reads: only its status counts.
void post_unread(const ApiClient& client, std::string_view path, nlohmann::json body);
void patch_unread(const ApiClient& client, std::string_view path, nlohmann::json body);
// A DELETE whose reply nothing reads: only its status counts (one that is
// shown is read as `Reads::Result`).
void delete_(const ApiClient& client, std::string_view path);
// The reply body bytes, unparsed (archives, downloads).
std::string get_bytes(const ApiClient& client, std::string_view path);
// GETs `path` and writes the reply body to `file` as it arrives, to a file
// that takes the name once the body is complete (cv_core::fs::NewFile, with
// `mode` from the first byte), so a failed download leaves the old file as
// it was. Not bound by the size a reply in memory may have (a transport that
// takes no sink hands the body back whole, and it is written then). Gives the
// number of bytes written; fails as `send_checked`, or with the system's
// error under the file's path.
std::uint64_t download(const ApiClient& client, std::string_view path, const std::filesystem::path& file,
                       std::optional<unsigned> mode = std::nullopt);

// The cursor a list page names last, when its text ends with a
// "next_cursor" member whose value is a text without escapes:
// `,"next_cursor":"p3"}` and blanks between. A guess, read from the end of
// the text alone, which the page's reading confirms or not.
std::optional<std::string_view> cursor_at_end(std::string_view body);

// What a page reader throws for a 2xx reply that is no list page: not a JSON
// object (not JSON at all, invalid UTF-8, a proxy's HTML page) or one whose
// "items" is neither an array nor null. An object without "items", or with
// null ones, is a page without items. A body of JSON's form that the reader
// refuses is told by what it refuses: nesting deeper than `max_body_depth`,
// a number past the range of a double, an escape of a lone surrogate, data
// after the value. `for_each_page_body` puts the page's call in front of it.
class NotAListPage : public cv_core::Error {
public:
    NotAListPage();
    // "the reply {refused}; check ...".
    explicit NotAListPage(std::string_view refused);
    // A reply that holds more than blanks after its JSON value, `extra`
    // (which it quotes in part): a NUL byte, a second value, a proxy's text
    // after the server's.
    static NotAListPage after_json(std::string_view extra);
    // Whether it was refused so: no record reads such a reply either.
    bool data_after_json() const { return after_json_; }

private:
    bool after_json_ = false;
};

// How many items the first page of a list is asked for.
enum class PageSize : std::uint8_t {
    // "limit=1000", as the lists ask.
    thousand,
    // The server's own page size: the first request goes to the path as
    // given, and a later page adds only its cursor.
    servers,
};

// Every page of a list, following "next_cursor", as its reply body, unread:
// `on_page` reads one and gives its "next_cursor" when that is a text, else
// nothing; it throws NotAListPage for a body that is no list page, which is
// then named by its call ("GET {url}" over it): a broken page never passes
// for a short or empty list. Throws when the server hands out a cursor it
// gave before, which would otherwise page forever, or one too long to send
// back (`next_page_path`). While a page is read, the page
// its text ends naming (`cursor_at_end`) is asked for already where the
// transport can start a request; a guess the reading does not confirm, or a
// page that fails, abandons that request. The list the pages make together
// is the last page's object with "items" holding the items of every page
// and "next_cursor" null.
void for_each_page_body(const ApiClient& client, std::string_view path,
                        const std::function<std::optional<std::string>(std::string_view body)>& on_page,
                        PageSize size = PageSize::thousand);
// The path of the page that `cursor` names in the list whose first page's
// path is `first`. Throws, in the context of the call whose reply handed
// out the cursor (a GET of `page_path` at `base`, named by `call_line` only
// then), when that path is longer than `longest` (`longest_get_path`): such
// a list cannot be followed, and trying would only send the text again and
// again.
std::string next_page_path(std::string_view first, std::string_view cursor, std::optional<std::size_t> longest,
                           std::string_view base, std::string_view page_path);

// What the reading of a list page tells of it besides its items.
struct PageRest {
    // Its "next_cursor" at the last naming, when that is a text.
    std::optional<std::string> next_cursor;
    // What its last "items" was: none, null, or a list.
    enum class Items : std::uint8_t { absent, null, list };
    Items items = Items::absent;
};

// Where `ListPageReader::read` hands the items of a page as they are read.
class ItemSink {
public:
    virtual ~ItemSink() = default;
    // One element of the page's "items", complete. The next item is read
    // into the same value: it may be moved from, whole or member by member,
    // but no member of it erased.
    virtual void item(nlohmann::json& item) = 0;
    // `item`, with `found[i]` its member named `members[i]` of the
    // `ListPageReader::read` call, or nullptr when it has none (or is no object):
    // a table row then finds its cells without a lookup by name.
    virtual void item_found(nlohmann::json& item, std::span<const nlohmann::json* const> found) {
        (void)found;
        this->item(item);
    }
    // Where a sink that prints the items as JSON holds them: given, each
    // item goes there as the events of its text (each event after the one
    // before, an item's first after the item before ended), so that the text
    // is made only when the items are written, whatever shape the items
    // take (keys out of order or named twice too).
    virtual output::HeldItems* held_items() { return nullptr; }
    // Where a sink that prints the page holds its members other than
    // "items", as the events of their values: given, those of each page
    // read go there, what the page before left dropped. Without it they are
    // read through, checked as strictly, and never built.
    virtual output::HeldPage* held_rest() { return nullptr; }
    // Whether the sink shows each of the `members` in a cell of its own and
    // takes an item as those cells' texts rather than as a value. Such a
    // sink still gets, as values, the items of a page where the cells could
    // read otherwise (see `output::CellWriter`), and items that are no
    // object.
    virtual bool takes_cells() const { return false; }
    // `cells[i]`: what `output::append_found_cell` writes for the item's
    // member `members[i]`, "-" when it has none; bit i of `plain` set when
    // that text is printable ASCII. The texts live until the next call.
    virtual void item_cells(std::span<const std::string_view> cells, std::uint64_t plain) {
        (void)cells;
        (void)plain;
    }
    // Bit i set when the sink shows the member `members[i]` as what
    // `output::append_found_cell` writes for it and nothing else: such a
    // member that is a list or an object is handed over as a text, that
    // cell (an empty one as `{"display_name":""}`), and never built.
    virtual std::uint64_t cell_members() const { return 0; }
    // Whether the sink, reading every member (no `members` named), shows
    // each as its cell alone, as `cell_members` says of the named ones.
    virtual bool every_member_a_cell() const { return false; }
    // Bit i set when the sink reads of the member `members[i]` no more than
    // a text, number, boolean or null, or of an object the members that
    // `member_parts` names, each such a scalar or shown as its cell. A list
    // or object where a scalar is read, and an object's other members, come
    // empty and are never built; a list or object among the named members
    // comes as its cell's text, as with `cell_members`.
    virtual std::uint64_t part_members() const { return 0; }
    virtual std::span<const std::string_view> member_parts() const { return {}; }
    // Bit i set when the sink builds the member `members[i]` whole only
    // where it holds at most `bounded_member_values` values (itself, and
    // every list, object and scalar in it, named twice or not): a larger
    // list or object comes empty, never built past that, `member_unbuilt(i)`
    // told of it before the item is handed over.
    virtual std::uint64_t bounded_members() const { return 0; }
    virtual void member_unbuilt(std::size_t member) { (void)member; }
    // Whether the sink reads an item only through its members, so that
    // what it makes of an item that is a list does not hang on what the
    // list holds: such an item is handed over as an empty list, never
    // built, though its text is read through and checked all the same.
    virtual bool reads_members_only() const { return false; }
    // The items handed out since the page began do not count after all: the
    // page names "items" again (the last one counts, as in `parse_body`), or
    // it turns out to be no JSON object.
    virtual void drop_page_items() = 0;
};

// The most values a member that `ItemSink::bounded_members` names holds
// where it is built with its item.
inline constexpr std::size_t bounded_member_values = std::size_t{1} << 13;


// The reading of one list's pages, one after the other: its scanner, and the
// room that keeps for texts with escapes and for the open arrays and
// objects, serve this list alone.
class CellMemo;
struct PageLayout;

class ListPageReader {
public:
    ListPageReader();
    ~ListPageReader();
    ListPageReader(ListPageReader&&) noexcept;
    ListPageReader& operator=(ListPageReader&&) noexcept;

    // One list page read as it is parsed, without a tree of the whole page:
    // each element of its "items" array is built alone, or handed to the
    // sink's `HeldItems` as the events of its text straight from the
    // parser. When `members` is not empty, an item object is built with
    // those members only; an item taken as events is always whole. Of the
    // page's other members no more is built than its cursor: they go to the
    // sink's `HeldPage` where it has one, and are read through otherwise.
    // Throws NotAListPage, after `drop_page_items`, when the body is no JSON
    // object nested at most `max_body_depth` deep whose last "items", if
    // any, is an array or null.
    PageRest read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink);
    // Reads a record, the whole body, as the one item of a page: handed to
    // the sink as an item of a page is. Throws NotAListPage, after
    // `drop_page_items`, when the body is no JSON nested at most
    // `max_body_depth` deep.
    void read_record(std::string_view body, std::span<const std::string_view> members, ItemSink& sink);
    // Reads the list that a record's member `member` holds (its last
    // naming) as the items of a page, handed to the sink as those are; the
    // record's other members are read without being built. Throws as
    // `read` throws, `member` standing for "items".
    void read_member_items(std::string_view body, std::string_view member, std::span<const std::string_view> members,
                           ItemSink& sink);
    // Reads `list`, the text of a JSON array, as the items of a page, handed
    // to the sink as those are. Throws as `read` throws.
    void read_list_items(std::string_view list, std::span<const std::string_view> members, ItemSink& sink);
    // Finds in `object`, the text of a JSON object, the text of the value of
    // its member `name` at its last naming: none when it names no such
    // member, or is no object. False when the page scanner cannot read the
    // text alike with nlohmann-json (see `json_scan`): the caller reads it
    // otherwise. The text must be JSON (a refusal of the rest tells nothing).
    bool member_text(std::string_view object, std::string_view name, std::optional<std::string_view>& text);
    // What `member_texts` found in a text.
    enum class Members : std::uint8_t {
        found,    // the text is of the type asked for: every member handed over
        other,    // the text is JSON of another type: nothing handed over
        refused,  // the page scanner cannot read the text alike with nlohmann-json
    };
    // A member met by `member_texts`: the number of the list element it is
    // a member of (0 in an object), its name (a name with escapes lives until
    // the next call) and its value's text.
    using MemberText = std::function<void(std::size_t element, std::string_view name, std::string_view value)>;
    // Hands `each` every member of `text`, the text of a JSON object, in the
    // order they come, a name named twice each time. With `elements`, `text`
    // is the text of a JSON array, and `each` is handed the members of each
    // of its elements that is an object, elements counted from 0 whatever
    // their type, and `counted`, when given, gets how many there are. The
    // text must be JSON.
    Members member_texts(std::string_view text, bool elements, const MemberText& each, std::size_t* counted = nullptr);

private:
    PageRest read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink,
                  const PageLayout& layout);

    std::unique_ptr<json_scan::Scanner> scanner_;
    // The cells of lists and objects met on the pages before.
    std::unique_ptr<CellMemo> memo_;
};

}  // namespace va_deveziru::api
