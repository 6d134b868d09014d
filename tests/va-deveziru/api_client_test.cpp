/*
 * Drives the API client against scripted transports, so retries, waits, headers, reply checks and
 * paging are tested without a network or real sleeping. A test scripts the outcomes, builds a
 * client over them, makes its calls, then compares the result or error text with what the
 * transport recorded. The fixture's transport keeps the requests it was sent, and its wait
 * callback stores each delay instead of sleeping. Paging ahead is tested with a second transport
 * that logs when a request is started, finished or abandoned. Outcomes are used up in order, so a
 * script must cover each attempt the client is expected to make.
 */
#include "va-deveziru/api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "../support/combined_pages.hpp"
#include "../support/errors.hpp"
#include "../support/whole_replies.hpp"
#include "va-deveziru/cmds/lists.hpp"

namespace api = va_deveziru::api;
namespace cmds = va_deveziru::cmds;
using cv_test::error_of;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Stands in a script for an attempt that gets no reply at all. The transport turns it into a
// thrown TransportError carrying this message, which tests then look for in the final error.
struct TransportFailure {
    std::string message;
};
using Outcome = std::variant<api::Response, TransportFailure>;

// The defaults give an empty body and no headers, so a bare `reply(429)` also stands for a reply
// without Retry-After.
api::Response reply(std::uint16_t status, std::string body = "", api::HeaderList headers = {}) {
    api::Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Answers each request with the next scripted outcome and keeps what was sent.
class ScriptedTransport : public api::Transport {
public:
    // The script is copied into a deque because outcomes are taken from the front, one for each
    // request.
    explicit ScriptedTransport(std::vector<Outcome> script) : script_(script.begin(), script.end()) {}

    std::optional<std::string> server() const override { return "https://corvane.test"; }

    // The request is recorded before an outcome is taken, so attempts that fail or run past the
    // script still count in `sent`. The method is const in the interface, which is why the record
    // and the script are mutable.
    api::Response send(const api::Request& request) const override {
        sent.push_back(request);
        // Running past the script is an error of its own, so an attempt the test did not plan for
        // does not pass as an empty reply.
        if (script_.empty()) throw cv_core::Error("the test script has no more replies");
        // The outcome is copied out before the pop, since `front` is a reference into the element
        // that `pop_front` destroys.
        Outcome next = script_.front();
        script_.pop_front();
        if (auto* failure = std::get_if<TransportFailure>(&next))
            throw api::TransportError(api::TransportError::Kind::Other, failure->message);
        return std::get<api::Response>(next);
    }

    // Tells the client how long a GET path may be. Empty, the default, sets no bound, so only the
    // test about overlong cursors is affected by it.
    std::optional<std::size_t> longest_get_path() const override { return longest_path; }

    mutable std::vector<api::Request> sent;
    std::optional<std::size_t> longest_path;

private:
    mutable std::deque<Outcome> script_;
};

// Holds the transport of the latest client and the waits of all clients made in one test.
// GoogleTest builds a new fixture for each test, so neither carries over between tests.
class ApiClientTest : public testing::Test {
protected:
    // Each call replaces `transport`, so `transport->sent` then counts only the newest client's
    // requests. `waits` is not reset: a test that makes several clients must clear it before
    // comparing it again. The wait callback captures the fixture, so a client must not be used
    // after its test ends.
    api::ApiClient client(std::vector<Outcome> script) {
        transport = std::make_shared<ScriptedTransport>(std::move(script));
        return api::ApiClient(transport, [this](milliseconds delay) { waits.push_back(delay); });
    }

    // Paths include the query, so paging tests can check the limit and the encoded cursor of each
    // request in order.
    std::vector<std::string> sent_paths() const {
        std::vector<std::string> paths;
        for (const auto& request : transport->sent) paths.push_back(request.path);
        return paths;
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::vector<milliseconds> waits;
};

// The hyphenated lower-case text of a version-4 (random) UUID.
bool is_random_uuid(const std::string& text) {
    // Here x stands for a lower-case hex digit and V for one of 8, 9, a or b, the variant digit;
    // the hyphens and the 4 must match as written. The 4 sits at index 14 and V at index 19.
    // Upper-case hex is refused.
    const std::string_view shape = "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        bool ok = shape[i] == 'x' ? hex : shape[i] == 'V' ? std::string_view("89ab").find(c) != std::string_view::npos
                                                          : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

api::Request request(api::Method method, std::string path) { return api::Request(method, std::move(path)); }

// Five attempts have four waits between them, each 1000 ms because the replies carry no
// Retry-After. When the fifth attempt is a 429 too, its reply becomes the error, with the message
// built from the status and the body's title.
TEST_F(ApiClientTest, DeleteIsRepeatedAfter429UpToFiveAttempts) {
    auto c = client({reply(429), reply(429), reply(429), reply(429), reply(200, R"({"ok":true})")});
    api::delete_(c, "/api/v1/pins/a");
    EXPECT_EQ(transport->sent.size(), 5u);
    EXPECT_EQ(waits, std::vector<milliseconds>(4, milliseconds(1000)));

    auto again = client({reply(429), reply(429), reply(429), reply(429), reply(429, R"({"title":"Slow down"})")});
    try {
        api::delete_(again, "/api/v1/pins/a");
        FAIL() << "no error";
    } catch (const api::ApiError& e) {
        EXPECT_EQ(e.message(), "429 Slow down");
    }
    EXPECT_EQ(transport->sent.size(), 5u);
}

// The attempts share one count: two 429s and then a 503 make three, which is the limit for a 503
// on a GET, so the scripted 200 is never asked for. `api::send` hands back that last reply instead
// of throwing on its status.
TEST_F(ApiClientTest, GetGivesUpOn503AfterThreeAttemptsCounting429s) {
    auto c = client({reply(429), reply(429), reply(503, "busy"), reply(200)});
    api::Response last = api::send(c, request(api::Method::Get, "/api/v1/hosts"));
    EXPECT_EQ(last.status, 503);
    EXPECT_EQ(last.body, "busy");
    EXPECT_EQ(transport->sent.size(), 3u);
}

// Three attempts leave two waits, 500 ms and then 1000 ms, and the error that surfaces is the last
// one, not the first. The second client shows that a single failure is hidden from the caller once
// a later attempt succeeds.
TEST_F(ApiClientTest, GetIsRepeatedAfterTransportErrorsWithGrowingWaits) {
    auto c = client({TransportFailure{"first"}, TransportFailure{"second"}, TransportFailure{"third"}});
    try {
        cv_test::get(c, "/api/v1/me");
        FAIL() << "no error";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "third");
    }
    EXPECT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(500), milliseconds(1000)}));

    auto recovers = client({TransportFailure{"reset"}, reply(200, "{}")});
    EXPECT_EQ(cv_test::get(recovers, "/api/v1/me"), json::object());
}

// Each script has a 200 waiting behind the failure. A repeat would take it and succeed, so both
// the expected error and the count of one request would catch it. This covers lost connections and
// 503s; DELETE is still repeated after a 429, as tested above.
TEST_F(ApiClientTest, PatchAndDeleteAreNeverRepeatedAfterFailures) {
    for (api::Method method : {api::Method::Patch, api::Method::Delete, api::Method::Put}) {
        SCOPED_TRACE(api::method_name(method));
        auto failing = client({TransportFailure{"connection reset"}, reply(200)});
        EXPECT_THROW(api::send(failing, request(method, "/api/v1/x")), cv_core::Error);
        EXPECT_EQ(transport->sent.size(), 1u);

        auto busy = client({reply(503), reply(200)});
        try {
            api::send_checked(busy, request(method, "/api/v1/x"));
            FAIL() << "no error";
        } catch (const api::ApiError& e) {
            EXPECT_EQ(e.status(), 503);
        }
        EXPECT_EQ(transport->sent.size(), 1u);
    }
}

// An empty `retry_after` means the header is not sent at all, which differs from a header with an
// empty value.
struct DelayCase {
    std::optional<std::string> retry_after;
    milliseconds wait;
};

TEST_F(ApiClientTest, RetryAfterSetsTheWait) {
    // Only whole seconds with an optional leading plus are taken, capped at ten seconds: "3" waits
    // 3000 ms and "120" waits 10000 ms. Fractions, signs alone, negatives, leading spaces and
    // dates fall back to 1000 ms. The two long numbers mark the overflow edge:
    // 18446744073709551615 still fits 64 unsigned bits and is capped, while the 20-digit run of
    // nines does not fit and falls back.
    const DelayCase cases[] = {
        {"0", milliseconds(0)},       {"3", milliseconds(3000)},     {"+3", milliseconds(3000)},
        {"10", milliseconds(10000)},  {"120", milliseconds(10000)},  {"2.5", milliseconds(1000)},
        {"-1", milliseconds(1000)},   {"+", milliseconds(1000)},     {"", milliseconds(1000)},
        {" 3", milliseconds(1000)},   {std::nullopt, milliseconds(1000)},
        {"Wed, 21 Oct 2026 07:28:00 GMT", milliseconds(1000)},
        {"99999999999999999999", milliseconds(1000)},
        {"18446744073709551615", milliseconds(10000)},
    };
    for (std::uint16_t status : {503, 429}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << status << " retry-after " << c.retry_after.value_or("(none)"));
            api::HeaderList headers;
            if (c.retry_after) headers.emplace_back("Retry-After", *c.retry_after);
            // The fixture gathers waits over all its clients, so without this the second case
            // would be compared with two delays.
            waits.clear();
            auto cl = client({reply(status, "", headers), reply(200, "{}")});
            EXPECT_EQ(cv_test::get(cl, "/api/v1/hosts"), json::object());
            EXPECT_EQ(waits, std::vector<milliseconds>{c.wait});
        }
    }
}

// A POST that creates a token is sent once when it gets a 503 or the connection fails, and it
// carries no idempotency key. A 429 is the exception: it is repeated, as the last block shows with
// two requests and the token returned.
TEST_F(ApiClientTest, TokenCreationIsNeverRepeatedNorKeyed) {
    for (const char* path : {"/api/v1/tokens", "/api/v1/tokens/x/rotate", "/api/v1/enrollment-tokens"}) {
        SCOPED_TRACE(path);
        auto busy = client({reply(503), reply(200)});
        EXPECT_THROW(cv_test::post(busy, path, json::object()), api::ApiError);
        ASSERT_EQ(transport->sent.size(), 1u);
        // A Response is filled with the request's headers only to borrow its lookup by name.
        api::Response sent_headers;
        sent_headers.headers = transport->sent[0].headers;
        EXPECT_EQ(sent_headers.header("idempotency-key"), std::nullopt);

        auto failing = client({TransportFailure{"reset"}, reply(200)});
        EXPECT_THROW(cv_test::post(failing, path, json::object()), cv_core::Error);
        EXPECT_EQ(transport->sent.size(), 1u);

        auto limited = client({reply(429), reply(201, R"({"token":"t"})")});
        EXPECT_EQ(cv_test::post(limited, path, json::object()), (json{{"token", "t"}}));
        EXPECT_EQ(transport->sent.size(), 2u);
    }
}

// Setting `agent` on the request is what marks it as a call to an agent listener. Such a POST gets
// neither a repeat after a 503 nor an idempotency key, and without a body it has no content type
// either, so its header list is empty.
TEST_F(ApiClientTest, PostToAnAgentListenerIsNotRepeated) {
    auto c = client({reply(503), reply(200)});
    api::Request enroll = request(api::Method::Post, "/agent/v1/telegraf/enroll");
    enroll.agent = api::AgentTarget{};
    EXPECT_EQ(api::send(c, enroll).status, 503);
    EXPECT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].headers, api::HeaderList{});
}

// A repeated POST must carry the same key each time, so that the server can tell a repeat from a
// new request. The script mixes a 503 with a lost connection to show that both kinds of repeat
// keep the headers and the body unchanged.
TEST_F(ApiClientTest, RepeatablePostCarriesOneKeyOnEveryAttempt) {
    auto c = client({reply(503), TransportFailure{"reset"}, reply(201, R"({"id":"cs-1"})")});
    EXPECT_EQ(cv_test::post(c, "/api/v1/change-sets", json{{"title", "t"}}), (json{{"id", "cs-1"}}));
    ASSERT_EQ(transport->sent.size(), 3u);
    // This refers into the first transport and is still read after the second client has replaced
    // `transport`, so it relies on `c` keeping the first one alive.
    const api::HeaderList& headers = transport->sent[0].headers;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"content-type", "application/json"}));
    EXPECT_EQ(headers[1].first, "idempotency-key");
    EXPECT_TRUE(is_random_uuid(headers[1].second)) << headers[1].second;
    for (const auto& sent : transport->sent) {
        EXPECT_EQ(sent.headers, headers);
        EXPECT_EQ(sent.body, R"({"title":"t"})");
    }

    // A separate call must get a new key; reusing one would make two different changes look like
    // repeats of each other.
    auto again = client({reply(200)});
    cv_test::post(again, "/api/v1/change-sets", json::object());
    EXPECT_NE(transport->sent[0].headers[1].second, headers[1].second);
}

// A caller's own key suppresses the generated one, even though its name is spelled in another case
// than the client's "idempotency-key". The second attempt is the one checked, which shows the key
// also survives a repeat.
TEST_F(ApiClientTest, PostKeepsItsOwnKey) {
    auto c = client({reply(503), reply(200)});
    api::send(c, request(api::Method::Post, "/api/v1/rollouts").header("Idempotency-Key", "mine"));
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[1].headers, (api::HeaderList{{"Idempotency-Key", "mine"}}));
}

// Unchecked, for replies read as nothing or passed on.
TEST_F(ApiClientTest, ABodyReadsAsJsonWhateverItHolds) {
    auto c = client({reply(204), reply(200, "   "), reply(200, "not json"), reply(200, R"({"b":1,"a":[true]})")});
    // Each call takes the next scripted reply, so the order of the expectations below must follow
    // the script. Text that does not parse comes back as a JSON string holding it unchanged,
    // including an empty body; the last body prints with its keys sorted because nlohmann's
    // default object is ordered.
    auto get = [&] { return api::parse_body(api::send_checked(c, request(api::Method::Get, "/a")).body); };
    EXPECT_EQ(get(), json(""));
    EXPECT_EQ(get(), json("   "));
    EXPECT_EQ(get(), json("not json"));
    EXPECT_EQ(get().dump(), R"({"a":[true],"b":1})");
}

// What a command reads of a 2xx reply: a record (`Read::object`), a
// mutation's result, or a list page.
enum class Read { object, result, list };

// The record a command reads of the reply to `request` (`Reads::Result`
// taking nothing as well), holding `needs` when not empty.
json read_checked(const api::ApiClient& client, const api::Request& request, Read read, std::string_view needs = {}) {
    // The array must outlive the call below, which is given it as the members to read.
    // `Read::list` would be read as a plain object here, so list cases go through `refused_page`
    // instead.
    const std::array<std::string_view, 1> members{needs};
    return cmds::read_reply_record(client, request, read == Read::result ? api::Reads::Result : api::Reads::Object,
                                   needs, {members, {.cells = 0, .parts = 1, .within = {}}});
}

// Reads `body` as a list page, its items dropped.
void refused_page(std::string_view body) {
    struct Dropped final : api::ItemSink {
        void item(json&) override {}
        void drop_page_items() override {}
    } dropped;
    api::ListPageReader().read(body, {}, dropped);
}

// A 2xx reply that is not what the command reads is an error naming the
// call, never an empty list or a blank record.
TEST_F(ApiClientTest, CheckedReadsRefuseWhatTheyDoNotRead) {
    const std::string object = "the reply is not a JSON object; check the server URL and any proxy on the way";
    const std::string list = "the reply is not a JSON object holding the list's \"items\"; check the server URL "
                             "and any proxy on the way";
    const std::string record = "the reply is not a JSON object holding the record's \"name\"; check the server URL "
                               "and any proxy on the way";
    const std::string html = "<html><body>Sign in</body></html>";
    // 600 arrays nested in each other, properly closed; the case that uses it adds one more. It
    // must end in the usual refusal rather than in some other failure.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Data after the value, a NUL byte or not, named as it is refused.
    const auto after = [](std::string_view quoted) {
        return "the reply holds " + std::string(quoted) +
               " after its JSON value; check the server URL and any proxy on the way";
    };
    using namespace std::string_literals;
    // Bodies are std::string rather than char pointers because some hold a NUL byte. Those cases
    // use the `s` suffix, which keeps the literal's full length where a pointer would stop at the
    // NUL.
    struct Case {
        Read reads;
        std::string_view needs;
        std::string body;
        // The error after "{METHOD} {URL}: ", or empty when read.
        std::string error;
    };
    // The three kinds differ on near-empty replies. An object needs braces, a result also takes an
    // empty body or null, and a list takes an object whose "items" is missing or null. A needed
    // member may be an empty string but not null. Whitespace after the value is skipped, and
    // whatever follows it is quoted in the error, so "{\"a\":1} x" reports "x".
    const Case cases[] = {
        {Read::object, "", R"({"a":1})", ""},
        {Read::object, "", "{}", ""},
        {Read::object, "", html, object},
        {Read::object, "", R"({"a":[1,)", object},
        {Read::object, "", "", object},
        {Read::object, "", "null", object},
        {Read::object, "", "[{}]", object},
        {Read::object, "", R"("text")", object},
        {Read::object, "", "{\"a\":\"\xff\"}", object},
        {Read::object, "", "[" + deep + "]", object},
        {Read::object, "name", R"({"name":"web1"})", ""},
        {Read::object, "name", R"({"name":""})", ""},
        {Read::object, "name", R"({"error":"not signed in"})", record},
        {Read::object, "name", R"({"name":null})", record},
        {Read::object, "name", html, object},
        {Read::object, "", "{\"a\":1}\0x"s, after(R"("\0x")")},
        {Read::object, "", "{\"a\":1} x"s, after(R"("x")")},
        {Read::object, "name", "{\"name\":\"web1\"}\n\0"s, after(R"("\0")")},
        {Read::list, "", R"({"items":[1]})", ""},
        {Read::list, "", R"({"items":null})", ""},
        {Read::list, "", R"({"total":0})", ""},
        {Read::list, "", R"({"items":"none"})", list},
        {Read::list, "", R"({"items":{}})", list},
        {Read::list, "", "[1,2]", list},
        {Read::list, "", html, list},
        {Read::list, "", R"({"items":[1)", list},
        {Read::list, "", "", list},
        {Read::list, "", "{\"items\":[]}\0x"s, after(R"("\0x")")},
        {Read::list, "", "{\"items\":[]} x"s, after(R"("x")")},
        {Read::list, "", "{\"items\":[1]}{\"items\":[2]}"s, after(R"("{\"items\":[2]}")")},
        {Read::result, "", "", ""},
        {Read::result, "", "null", ""},
        {Read::result, "", R"({"id":"x"})", ""},
        {Read::result, "", html, object},
        {Read::result, "", "[]", object},
        {Read::result, "", "7", object},
        {Read::result, "", "null\0"s, after(R"("\0")")},
    };
    for (const Case& c : cases) {
        if (c.reads == Read::list) {
            // The call is named by the paging around the page's reading.
            EXPECT_EQ(error_of([&] { refused_page(c.body); }), c.error.empty() ? cv_test::no_error : c.error) << c.body;
            continue;
        }
        // Both methods run so that the error is seen to name the method actually used. The status
        // is 200 throughout, so no repeat takes a second reply.
        for (api::Method method : {api::Method::Get, api::Method::Post}) {
            auto client_ = client({reply(200, c.body)});
            const std::string got = error_of([&] { read_checked(client_, request(method, "/api/v1/x"), c.reads, c.needs); });
            const std::string line = std::string(api::method_name(method)) + " https://corvane.test/api/v1/x: ";
            EXPECT_EQ(got, c.error.empty() ? cv_test::no_error : line + c.error) << c.body;
        }
    }
    // An agent listener's call is named by the listener's URL.
    auto agent = client({reply(200, html)});
    api::Request enrol = request(api::Method::Post, "/agent/v1/enroll");
    enrol.agent = api::AgentTarget{"https://agent.test:8443", std::nullopt};
    EXPECT_EQ(error_of([&] { read_checked(agent, enrol, Read::object); }),
              "POST https://agent.test:8443/agent/v1/enroll: " + object);
}

TEST_F(ApiClientTest, ReadsOfEachMethodReadTheirShapeAndUnreadRepliesStayUnread) {
    const std::string html = "<html>proxy</html>";
    // The replies are used in this order: three HTML bodies refused by the checked reads, two HTML
    // bodies ignored by the unread calls, and two 204s whose empty bodies read as null results.
    auto c = client({reply(200, html), reply(200, html), reply(200, html), reply(200, html), reply(200, html),
                     reply(204), reply(204)});
    const std::string object = ": the reply is not a JSON object; check the server URL and any proxy on the way";
    EXPECT_EQ(error_of([&] { read_checked(c, request(api::Method::Get, "/g"), Read::object); }),
              "GET https://corvane.test/g" + object);
    EXPECT_EQ(error_of([&] { read_checked(c, request(api::Method::Post, "/p"), Read::result); }),
              "POST https://corvane.test/p" + object);
    EXPECT_EQ(error_of([&] { read_checked(c, request(api::Method::Patch, "/u"), Read::result); }),
              "PATCH https://corvane.test/u" + object);
    // Replies nothing reads pass whatever they hold.
    api::post_unread(c, "/p", json::object());
    api::patch_unread(c, "/u", json::object());
    EXPECT_EQ(read_checked(c, request(api::Method::Post, "/p"), Read::result), json(nullptr));
    EXPECT_EQ(read_checked(c, request(api::Method::Patch, "/u"), Read::result), json(nullptr));
    EXPECT_EQ(transport->sent.size(), 7u);
    // Index 4 is the fifth request, the unread PATCH, which confirms that the call went out
    // although its reply was not looked at.
    EXPECT_EQ(transport->sent[4].method, api::Method::Patch);
}

// A request without a body has no body at all, not an empty one, and no content type. A null
// member such as "y" must stay in the sent JSON, since leaving it out would send a different
// patch.
TEST_F(ApiClientTest, ShortFormsSendTheirMethodAndBody) {
    auto c = client({reply(200, "{}"), reply(200), reply(200), reply(200)});
    api::send_checked(c, request(api::Method::Get, "/g"));
    api::post_unread(c, "/p", json{{"x", 1}});
    api::patch_unread(c, "/u", json{{"y", nullptr}});
    api::delete_(c, "/d");
    const auto& sent = transport->sent;
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].method, api::Method::Get);
    EXPECT_EQ(sent[0].body, std::nullopt);
    EXPECT_EQ(sent[1].method, api::Method::Post);
    EXPECT_EQ(sent[1].body, R"({"x":1})");
    EXPECT_EQ(sent[2].method, api::Method::Patch);
    EXPECT_EQ(sent[2].body, R"({"y":null})");
    EXPECT_EQ(sent[2].headers, (api::HeaderList{{"content-type", "application/json"}}));
    EXPECT_EQ(sent[3].method, api::Method::Delete);
    EXPECT_EQ(sent[3].headers, api::HeaderList{});
}

TEST_F(ApiClientTest, GetBytesGivesTheBodyUnchanged) {
    // The length is given because the bytes include a zero, where a plain literal would be cut to
    // three bytes. The last byte is not valid UTF-8, so handling the body as text could alter it
    // too.
    std::string archive("\x1f\x8b\x08\x00\xff", 5);
    auto c = client({reply(200, archive), reply(500, "boom")});
    EXPECT_EQ(api::get_bytes(c, "/api/v1/revisions/3/archive"), archive);
    EXPECT_THROW(api::get_bytes(c, "/api/v1/revisions/3/archive"), api::ApiError);
}

// Items are joined in page order, while the other members come from the last page, here the total
// of 3. The cursor is percent-encoded in the query: "c 1/+" becomes "c%201%2F%2B", as a raw plus
// could be read as a space.
TEST_F(ApiClientTest, GetAllJoinsThePages) {
    auto c = client({reply(200, R"({"items":["a","b"],"next_cursor":"c 1/+"})"),
                     reply(200, R"({"items":["c"],"next_cursor":null,"total":3})")});
    EXPECT_EQ(cv_test::combined_pages(c, "/api/v1/hosts"),
              (json{{"items", {"a", "b", "c"}}, {"next_cursor", nullptr}, {"total", 3}}));
    EXPECT_EQ(sent_paths(), (std::vector<std::string>{"/api/v1/hosts?limit=1000",
                                                      "/api/v1/hosts?limit=1000&cursor=c%201%2F%2B"}));
}

// A path that already has a query is extended with "&" instead of "?". An empty string is still a
// cursor and leads to another request; only a null or missing one ends the list.
TEST_F(ApiClientTest, GetAllAppendsToAQueryAndFollowsAnEmptyCursor) {
    auto c = client({reply(200, R"({"items":[1],"next_cursor":""})"), reply(200, R"({"items":[]})")});
    EXPECT_EQ(cv_test::combined_pages(c, "/api/v1/hosts?kind=vector"), (json{{"items", {1}}, {"next_cursor", nullptr}}));
    EXPECT_EQ(sent_paths(), (std::vector<std::string>{"/api/v1/hosts?kind=vector&limit=1000",
                                                      "/api/v1/hosts?kind=vector&limit=1000&cursor="}));
}

// Whatever the page, first or later: never an empty or cut list.
TEST_F(ApiClientTest, GetAllRefusesAPageThatIsNoList) {
    const std::string broken = ": the reply is not a JSON object holding the list's \"items\"; check the server "
                               "URL and any proxy on the way";
    for (const std::string& body : {std::string("[1,2]"), std::string(R"({"items":"none"})"), std::string("null"),
                                    std::string(R"({"items":{}})"), std::string(""), std::string("<html>proxy error</html>"),
                                    std::string("{\"items\":[\"\xff\"]}")}) {
        auto first = client({reply(200, body)});
        EXPECT_EQ(error_of([&] { cv_test::combined_pages(first, "/api/v1/hosts"); }),
                  "GET https://corvane.test/api/v1/hosts?limit=1000" + broken)
            << body;
        // The same body is tried as the second page, where items were already read. The error must
        // name the second request, with its cursor, and the items of the first page are not
        // returned.
        auto later = client({reply(200, R"({"items":[1],"next_cursor":"p2"})"), reply(200, body)});
        EXPECT_EQ(error_of([&] { cv_test::combined_pages(later, "/api/v1/hosts"); }),
                  "GET https://corvane.test/api/v1/hosts?limit=1000&cursor=p2" + broken)
            << body;
    }
}

// A page without "items", or with null ones, adds no items, first page or
// later.
TEST_F(ApiClientTest, GetAllReadsAPageWithoutItemsAsNone) {
    for (const std::string& body : {std::string("{}"), std::string(R"({"items":null,"next_cursor":null})"),
                                    std::string(R"({"total":0})"), std::string(R"({"items":[1],"items":null})")}) {
        // The expectation starts from the body itself, so members such as "total" must come
        // through. In the body with two "items" members the parser keeps the last, which is null,
        // so the 1 before it is not counted.
        json expected = json::parse(body);
        expected["items"] = json::array();
        expected["next_cursor"] = nullptr;
        auto first = client({reply(200, body)});
        EXPECT_EQ(cv_test::combined_pages(first, "/api/v1/hosts"), expected) << body;
        // The page under test is the last one here too, so its other members still stand and only
        // the first page's item is added.
        expected["items"] = {1};
        auto later = client({reply(200, R"({"items":[1],"next_cursor":"p2"})"), reply(200, body)});
        EXPECT_EQ(cv_test::combined_pages(later, "/api/v1/hosts"), expected) << body;
    }
}

// The cursors run p2, p3, p2, so remembering only the previous one would not be enough and the
// paging would go round for ever. The repeat is noticed on reading the third page, before a fourth
// request.
TEST_F(ApiClientTest, GetAllRefusesARepeatedCursor) {
    auto c = client({reply(200, R"({"items":[1],"next_cursor":"p2"})"),
                     reply(200, R"({"items":[2],"next_cursor":"p3"})"),
                     reply(200, R"({"items":[3],"next_cursor":"p2"})")});
    try {
        cv_test::combined_pages(c, "/api/v1/hosts");
        FAIL() << "no error";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(),
                  "the server repeated the page cursor \"p2\" while listing /api/v1/hosts; try again later");
    }
    EXPECT_EQ(transport->sent.size(), 3u);
}

// A server's text in an error is cut to a bound: a long cursor, repeated
// or naming a page that is no list page, gives a short line.
TEST_F(ApiClientTest, GetAllErrorsQuoteAHugeCursorCut) {
    const std::string cursor(60'000, 'c');
    const std::string page = R"({"items":[1],"next_cursor":")" + cursor + R"("})";
    auto repeated = client({reply(200, page), reply(200, page)});
    // These are the UTF-8 bytes of the ellipsis character that marks where the cursor was cut.
    const std::string dots = "\xe2\x80\xa6";
    const std::string line = error_of([&] { cv_test::combined_pages(repeated, "/api/v1/hosts"); });
    EXPECT_LT(line.size(), 400u);
    EXPECT_TRUE(line.starts_with("the server repeated the page cursor \"ccc")) << line;
    EXPECT_NE(line.find("c" + dots + "\" while listing /api/v1/hosts"), std::string::npos) << line;
    auto broken = client({reply(200, page), reply(200, "<html>proxy error</html>")});
    const std::string named = error_of([&] { cv_test::combined_pages(broken, "/api/v1/hosts"); });
    EXPECT_LT(named.size(), 500u);
    EXPECT_TRUE(named.starts_with("GET https://corvane.test/api/v1/hosts?limit=1000&cursor=ccc")) << named;
    EXPECT_NE(named.find("c" + dots + ": the reply is not a JSON object"), std::string::npos) << named;
}

// The next page's path, its cursor encoded, may be as long as the transport
// can send and no longer: past that the list ends at once, naming the call
// that handed the cursor out. A transport that sets no bound follows any.
TEST_F(ApiClientTest, GetAllEndsAtACursorLongerThanTheTransportSends) {
    static constexpr std::size_t bound = 5000;
    const std::string first = "/api/v1/hosts?limit=1000";
    // The bound applies to the whole path, so the fixed part is taken off first: 24 bytes for the
    // path and limit and 8 for "&cursor=" leave 4968 for the encoded cursor. A slash takes three
    // bytes as "%2F", so 1656 slashes fill the path to exactly 5000 and 1657 would make it 5003.
    const std::size_t longest = bound - (first + "&cursor=").size();
    const struct {
        std::string cursor;
        std::optional<std::size_t> longest_path;
        bool followed;
    } cases[] = {
        {std::string(longest, 'c'), bound, true},
        {std::string(longest + 1, 'c'), bound, false},
        // Three bytes each once encoded.
        {std::string(longest / 3, '/'), bound, true},
        {std::string(longest / 3 + 1, '/'), bound, false},
        {std::string(8'000'001, 'c'), bound, false},
        {std::string(longest + 1, 'c'), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor.size());
        auto paged = client({reply(200, R"({"items":[1],"next_cursor":")" + c.cursor + R"("})"),
                             reply(200, R"({"items":[2]})")});
        // This has to follow `client`, which makes a new transport with no bound, and precede the
        // paging that asks for it.
        transport->longest_path = c.longest_path;
        const std::string error = error_of([&] { cv_test::combined_pages(paged, "/api/v1/hosts"); });
        if (c.followed) {
            EXPECT_EQ(error, cv_test::no_error);
            ASSERT_EQ(transport->sent.size(), 2u);
            // Dividing by three can leave up to two bytes unused, hence the margin. The check
            // shows that the followed cases really reach the bound rather than passing by being
            // short.
            EXPECT_GT(transport->sent[1].path.size(), bound - 3);
            if (c.longest_path) {
                EXPECT_LE(transport->sent[1].path.size(), bound);
            }
            continue;
        }
        // The size reported is that of the cursor as the server sent it, not its encoded form:
        // 1657 slashes are reported as 1657 bytes. The URL is that of the first page, since the
        // next request is never sent.
        EXPECT_EQ(error, "GET https://corvane.test" + first + ": the server's page cursor is too long: " +
                             std::to_string(c.cursor.size()) + " bytes, more than a request can carry");
        EXPECT_EQ(transport->sent.size(), 1u);
    }
}

// A refused later page ends the whole listing with that page's error, so the caller does not take
// the first page's items for the complete list.
TEST_F(ApiClientTest, GetAllStopsAtAFailingPage) {
    auto c = client({reply(200, R"({"items":[1],"next_cursor":"p2"})"), reply(403, R"({"title":"Forbidden"})")});
    try {
        cv_test::combined_pages(c, "/api/v1/hosts");
        FAIL() << "no error";
    } catch (const api::ApiError& e) {
        EXPECT_EQ(e.message(), "403 Forbidden");
    }
}


TEST(CursorAtEnd, ReadsOnlyATrailingPlainCursor) {
    // A cursor is found only when "next_cursor" is the last member of the outer object and its
    // value is a string free of escapes and control characters. Whitespace around the tokens is
    // allowed. A nested object, a longer name ending in the same word, a missing brace or a key
    // not preceded by "{" or "," gives nothing. Finding nothing costs only the head start, as the
    // paging then takes the cursor from the full reading.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"items":[],"next_cursor":"p3"})", "p3"},
        {"{\"items\":[] , \"next_cursor\" :\t\"c 1/+\"\n}\r\n ", "c 1/+"},
        {R"({"next_cursor":""})", ""},
        {R"({"items":[],"next_cursor":"\u00e9"})", std::nullopt},  // an escape
        {R"({"items":[],"next_cursor":"a\"b"})", std::nullopt},
        {R"({"items":[],"next_cursor":null})", std::nullopt},
        {R"({"items":[],"next_cursor":3})", std::nullopt},
        {R"({"items":[],"cursor":"p3"})", std::nullopt},
        {R"({"items":[],"my_next_cursor":"p3"})", std::nullopt},
        {R"({"items":[],"x":{"next_cursor":"p3"}})", std::nullopt},
        {R"(["next_cursor":"p3"})", std::nullopt},
        {R"({"items":[],"next_cursor":"p3")", std::nullopt},
        {"{\"next_cursor\":\"a\tb\"}", std::nullopt},
        {R"("next_cursor":"p3"})", std::nullopt},
        {R"("p3"})", std::nullopt},
        {"", std::nullopt},
        {"}", std::nullopt},
    };
    for (const auto& [body, cursor] : cases) {
        const auto found = api::cursor_at_end(body);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, cursor) << body;
    }
}

// Serves pages by path and notes, in order, each request sent, started,
// finished and abandoned.
class StartingTransport : public api::Transport {
public:
    // Replies are keyed by the full path with its query, so a page asked for early still gets its
    // own reply, whatever the order of the requests.
    explicit StartingTransport(std::map<std::string, std::deque<Outcome>> pages) : pages_(std::move(pages)) {}

    std::optional<std::string> server() const override { return "https://corvane.test"; }

    api::Response send(const api::Request& request) const override {
        log.push_back("send " + request.path);
        return answer(request.path);
    }

    // Starting only logs; the scripted reply is taken in `finish`. A request that is started and
    // then dropped therefore uses up nothing from the script.
    std::unique_ptr<api::StartedRequest> start(const api::Request& request) const override {
        log.push_back("start " + request.path);
        return std::make_unique<Started>(*this, request.path);
    }

    mutable std::vector<std::string> log;

private:
    // Plays a request under way. It keeps a reference to its transport and logs to it even while
    // being destroyed, so the transport must outlive it.
    class Started : public api::StartedRequest {
    public:
        Started(const StartingTransport& transport, std::string path) : transport_(transport), path_(std::move(path)) {}
        ~Started() override {
            if (!finished_) transport_.log.push_back("abandon " + path_);
        }
        api::Response finish() override {
            // Set before the reply is taken, because `answer` may throw; the destructor would
            // otherwise log a failed request as abandoned as well.
            finished_ = true;
            transport_.log.push_back("finish " + path_);
            return transport_.answer(path_);
        }

    private:
        const StartingTransport& transport_;
        std::string path_;
        bool finished_ = false;
    };

    api::Response answer(const std::string& path) const {
        // Indexing adds an empty script for an unknown path, so a page the test did not foresee
        // ends in the error below, which names the path.
        auto& script = pages_[path];
        if (script.empty()) throw cv_core::Error("the test script has no more replies for " + path);
        Outcome next = script.front();
        script.pop_front();
        if (auto* failure = std::get_if<TransportFailure>(&next))
            throw api::TransportError(api::TransportError::Kind::Other, failure->message);
        return std::get<api::Response>(next);
    }

    mutable std::map<std::string, std::deque<Outcome>> pages_;
};

// `log` is the exact order of events expected, and `waits` counts the delays between attempts
// without checking their length.
struct StartedPagesCase {
    std::string name;
    std::map<std::string, std::deque<Outcome>> pages;
    std::vector<std::string> log;
    std::string error = cv_test::no_error;
    std::size_t waits = 0;
};

TEST(StartedPages, TheNextPageIsAskedForWhileAPageIsRead) {
    const std::string p1 = "/api/v1/hosts?limit=1000", p2 = p1 + "&cursor=p2", p3 = p1 + "&cursor=p3";
    // The first page is sent plainly. The cursor at the end of its text lets the next page start
    // before the items are read, so "start" comes even after a page that proves to be no list and
    // is then abandoned. A started request counts as the first of three attempts: a 503 on
    // finishing leaves two plain sends and two waits. A cursor already used is not started again.
    const std::vector<StartedPagesCase> cases = {
        {"every page ends with its cursor",
         {{p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
          {p2, {reply(200, R"({"items":[2],"next_cursor":"p3"})")}},
          {p3, {reply(200, R"({"items":[3],"next_cursor":null})")}}},
         {"send " + p1, "start " + p2, "finish " + p2, "start " + p3, "finish " + p3}},
        {"a cursor before the items is not guessed",
         {{p1, {reply(200, R"({"next_cursor":"p2","items":[1]})")}},
          {p2, {reply(200, R"({"items":[2]})")}}},
         {"send " + p1, "send " + p2}},
        {"a page that is no list abandons the next",
         {{p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
          {p2, {reply(200, R"({"items":2,"next_cursor":"p3"})")}}},
         {"send " + p1, "start " + p2, "finish " + p2, "start " + p3, "abandon " + p3},
         "GET https://corvane.test" + p2 + ": the reply is not a JSON object holding the list's \"items\"; check the "
                                           "server URL and any proxy on the way"},
        {"a started request that fails is its first attempt",
         {{p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
          {p2, {reply(503), TransportFailure{"reset"}, reply(200, R"({"items":[2]})")}}},
         {"send " + p1, "start " + p2, "finish " + p2, "send " + p2, "send " + p2},
         cv_test::no_error,
         2},
        {"a started request that fails each attempt",
         {{p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
          {p2, {reply(503), reply(503), reply(503, R"({"title":"Busy"})")}}},
         {"send " + p1, "start " + p2, "finish " + p2, "send " + p2, "send " + p2},
         "503 Busy",
         2},
        {"a cursor seen before is never asked for ahead",
         {{p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
          {p2, {reply(200, R"({"items":[2],"next_cursor":"p2"})")}}},
         {"send " + p1, "start " + p2, "finish " + p2},
         "the server repeated the page cursor \"p2\" while listing /api/v1/hosts; try again later"},
    };
    for (const auto& c : cases) {
        // The transport gets its own copy of the pages, since answering uses them up and the cases
        // are const.
        auto transport = std::make_shared<StartingTransport>(c.pages);
        std::vector<milliseconds> waits;
        api::ApiClient client(transport, [&](milliseconds delay) { waits.push_back(delay); });
        EXPECT_EQ(error_of([&] { cv_test::combined_pages(client, "/api/v1/hosts"); }), c.error) << c.name;
        EXPECT_EQ(transport->log, c.log) << c.name;
        EXPECT_EQ(waits.size(), c.waits) << c.name;
    }
}

// The reading has the last word: a guess it does not confirm is dropped and
// the page it names is asked for.
TEST(StartedPages, AGuessTheReadingDoesNotConfirmIsAbandoned) {
    // The first page's text ends with cursor p2, but the callback returns p9, which decides. No
    // reply is scripted for p2, so finishing that request instead of dropping it would fail the
    // test.
    const std::string p1 = "/api/v1/hosts?limit=1000";
    auto transport = std::make_shared<StartingTransport>(std::map<std::string, std::deque<Outcome>>{
        {p1, {reply(200, R"({"items":[1],"next_cursor":"p2"})")}},
        {p1 + "&cursor=p9", {reply(200, R"({"items":[2]})")}}});
    api::ApiClient client(transport, [](milliseconds) {});
    std::vector<std::string> bodies;
    api::for_each_page_body(client, "/api/v1/hosts", [&](std::string_view body) -> std::optional<std::string> {
        bodies.emplace_back(body);
        if (bodies.size() == 1) return "p9";
        return std::nullopt;
    });
    EXPECT_EQ(bodies.size(), 2u);
    // The guessed request is abandoned before the right one is sent, so the two are not under way
    // together.
    EXPECT_EQ(transport->log, (std::vector<std::string>{"send " + p1, "start " + p1 + "&cursor=p2",
                                                       "abandon " + p1 + "&cursor=p2", "send " + p1 + "&cursor=p9"}));
}

}  // namespace
