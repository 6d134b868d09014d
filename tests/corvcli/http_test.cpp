/*
 * Checks the HTTP transport against in-process servers, from request heads to redirects, TLS and
 * retries. A typical test registers handlers that store requests in a `Seen`, starts the server,
 * sends through an `HttpTransport` or an `ApiClient` over one, then compares the reply and what
 * the server saw. Specific routes must be registered before the catch-all of `answer_everything`,
 * since the first match wins, and a `Seen` is declared before its server so that it outlives the
 * handlers that refer to it. Tests of retrying pass a sleep function that records delays instead
 * of waiting.
 */
#include "corvcli/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/errors.hpp"
#include "../support/long_target_server.hpp"
#include "../support/test_pki.hpp"
#include "../support/whole_replies.hpp"

namespace api = va_deveziru::api;
using corvcli::HttpTransport;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// What a fake server saw of the requests that reached it.
struct Seen {
    // Handlers run on the server's threads while the test reads from its own, so the methods below
    // take this lock.
    std::mutex mutex;
    std::vector<httplib::Request> requests;

    void add(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    // Gives a copy, so that the result stays valid when a later request makes the vector grow. At
    // least one request must have arrived, since `back()` on an empty vector is undefined.
    httplib::Request last() {
        std::lock_guard lock(mutex);
        return requests.back();
    }
    // The request that asked for `target`: requests on two connections may
    // reach the server in either order.
    httplib::Request to(const std::string& target) {
        // The target includes the query, so pages that differ only in their cursor are told apart.
        // The first match wins, and a missing one throws, which fails the test with the target in
        // its message.
        std::lock_guard lock(mutex);
        for (const httplib::Request& request : requests) {
            if (request.target == target) return request;
        }
        throw std::runtime_error("no request for " + target);
    }
};

// Answers every method on every path with `status` and a JSON body naming the path.
void answer_everything(httplib::Server& server, Seen& seen, int status = 200) {
    // `seen` is held by reference and must live as long as the server; `status` is copied, as this
    // function returns before the first request comes.
    auto handler = [&seen, status](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        response.status = status;
        // `path` leaves the query out: a request for "/api/v1/teams/ops?x=1" is answered with
        // {"path":"/api/v1/teams/ops"}. Tests that need the query look at the recorded target
        // instead.
        response.set_content(json{{"path", request.path}}.dump(), "application/json");
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
}

using cv_test::error_of;

// The folder must exist already, because nothing here creates it.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

api::Request get(std::string path) { return api::Request(api::Method::Get, std::move(path)); }

TEST(HttpTransport, SendsTheTokenUserAgentHeadersAndBody) {
    Seen seen;
    cv_test::FakeServer fake;
    answer_everything(fake.server(), seen);
    fake.start();
    // All three trailing slashes have to go, or joining this base with a path that starts with a
    // slash would give a target other than the one expected below.
    HttpTransport transport(fake.url() + "///", "T", std::nullopt);
    EXPECT_EQ(transport.server(), fake.url());

    api::Response reply = transport.send(api::Request(api::Method::Patch, "/api/v1/teams/ops?x=1")
                                             .header("x-first", "1")
                                             .header("x-empty", "")
                                             .json(json{{"b", 2}, {"a", 1}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"path":"/api/v1/teams/ops"})");
    EXPECT_EQ(reply.header("content-type"), "application/json");

    httplib::Request request = seen.last();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.target, "/api/v1/teams/ops?x=1");
    EXPECT_EQ(request.get_header_value("authorization"), "Bearer T");
    EXPECT_EQ(request.get_header_value("user-agent"), "corvcli/1.0.0-rc.5");
    EXPECT_EQ(request.get_header_value("x-first"), "1");
    EXPECT_EQ(request.get_header_value("content-type"), "application/json");
    // The JSON library keeps object keys sorted, so a body built with "b" first is sent with "a"
    // first. The comparison relies on that fixed order.
    EXPECT_EQ(request.body, R"({"a":1,"b":2})");
}

TEST(HttpTransport, SendsEachMethod) {
    Seen seen;
    cv_test::FakeServer fake;
    answer_everything(fake.server(), seen);
    fake.start();
    HttpTransport transport(fake.url(), "T", std::nullopt);
    // One transport serves the five calls in turn, so a method or body setting left over from one
    // call would show up in the next.
    for (api::Method method : {api::Method::Get, api::Method::Post, api::Method::Put, api::Method::Patch,
                               api::Method::Delete}) {
        api::Response reply = transport.send(api::Request(method, "/api/v1/x"));
        EXPECT_EQ(reply.status, 200);
        httplib::Request request = seen.last();
        EXPECT_EQ(request.method, api::method_name(method));
        EXPECT_EQ(request.body, "");
        // No body means no content type invented by the HTTP client.
        EXPECT_FALSE(request.has_header("content-type")) << request.method;
    }
}

TEST(HttpTransport, GivesAnyStatusBackAsAReply) {
    Seen seen;
    cv_test::FakeServer fake;
    // Registered ahead of the catch-all, so this path answers 503 while the others answer 500.
    fake.server().Get("/odd", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Name", "caf\xC3\xA9");
        response.set_header("Retry-After", "3");
        response.status = 503;
    });
    answer_everything(fake.server(), seen, 500);
    fake.start();
    HttpTransport transport(fake.url(), "T", std::nullopt);
    // A status of 500 raises nothing at this level. Turning a status into an error is left to the
    // layer above, as the download test shows with its 404.
    EXPECT_EQ(transport.send(get("/api/v1/me")).status, 500);

    api::Response odd = transport.send(get("/odd"));
    EXPECT_EQ(odd.status, 503);
    // The value sent holds two bytes outside ASCII, and such a header reads as empty here. The
    // ordinary header beside it still comes through, so one odd value does not spoil the reply.
    EXPECT_EQ(odd.header("x-name"), "");
    EXPECT_EQ(odd.header("retry-after"), "3");
    // Names are given back in lower case whatever the server wrote: "Retry-After" arrives as
    // "retry-after". The check counts capital letters in each name and expects none.
    for (const auto& [name, value] : odd.headers) {
        EXPECT_EQ(std::count_if(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }), 0) << name;
    }
}

TEST(HttpTransport, NeedsAServerAndATokenForTheApi) {
    // Both server and token are missing here, and the message names the server, which fixes the
    // order of the two checks.
    EXPECT_EQ(error_of([] { HttpTransport(std::nullopt, std::nullopt, std::nullopt).send(get("/api/v1/me")); }),
              "no server: run `corvcli login --server URL`, or set CORVCLI_SERVER");
    EXPECT_EQ(error_of([] { HttpTransport("https://x.test", std::nullopt, std::nullopt).send(get("/api/v1/me")); }),
              "no API token: run `corvcli login`, or set CORVCLI_TOKEN");
    api::Request to_agent = get("/agent/v1/config");
    to_agent.agent = api::AgentTarget{std::nullopt, api::Identity{"/nonexistent/cert.pem", "/nonexistent/key.pem"}};
    // The certificate and key paths do not exist either, yet the error is about the URL: it is
    // settled before the identity files are read.
    EXPECT_EQ(error_of([&] { HttpTransport(std::nullopt, "T", std::nullopt).send(to_agent); }), "no agent URL");
}

TEST(HttpTransport, AgentCallsCarryNoApiToken) {
    Seen seen;
    cv_test::FakeServer fake;
    answer_everything(fake.server(), seen);
    fake.start();
    HttpTransport transport(fake.url() + "/", "T", std::nullopt);

    api::Request to_agent = api::Request(api::Method::Post, "/agent/v1/telegraf/enroll");
    // A target with neither URL nor identity falls back to the transport's own server. It still
    // marks the call as one for an agent, which is what keeps the API token out.
    to_agent.agent = api::AgentTarget{};
    EXPECT_EQ(transport.send(to_agent).status, 200);
    EXPECT_FALSE(seen.last().has_header("authorization"));
    EXPECT_EQ(seen.last().path, "/agent/v1/telegraf/enroll");

    // Now the target names its own URL, and the caller supplies a credential. That header is
    // passed on as given, and the count of one shows that the transport adds no second one beside
    // it.
    to_agent.agent->url = fake.url() + "//";
    to_agent.header("authorization", "Bearer enrol");
    EXPECT_EQ(transport.send(to_agent).status, 200);
    EXPECT_EQ(seen.last().get_header_value("authorization"), "Bearer enrol");
    EXPECT_EQ(seen.last().get_header_value_count("authorization"), 1u);
}

TEST(HttpTransport, RefusesHeadersThatCouldInjectOthers) {
    Seen seen;
    cv_test::FakeServer fake;
    answer_everything(fake.server(), seen);
    fake.start();
    HttpTransport transport(fake.url(), "T", std::nullopt);
    const std::string where = "GET " + fake.url() + "/api/v1/me: ";
    // Each case pairs a header list with the end of the expected message. The value with a NUL
    // needs its explicit length of 3, since a plain literal would stop at the NUL and test only
    // "1". In the message, line breaks within a name appear as the visible text \r\n, so the error
    // stays on one line.
    const std::pair<api::HeaderList, std::string> cases[] = {
        {{{"x-a", "1\r\nx-evil: 1"}}, "header \"x-a\" has a control character in its value"},
        {{{"x-a", "1\nx-evil: 1"}}, "header \"x-a\" has a control character in its value"},
        {{{"x-a", std::string("1\0x", 3)}}, "header \"x-a\" has a control character in its value"},
        {{{"x-evil: 1\r\nx-a", "1"}}, "invalid header name \"x-evil: 1\\r\\nx-a\""},
        {{{"", "1"}}, "invalid header name \"\""},
        {{{"bad name", "1"}}, "invalid header name \"bad name\""},
    };
    for (const auto& [headers, message] : cases) {
        // The list is assigned whole, so the request is built without `header` and the check has
        // to happen in `send`.
        api::Request request = get("/api/v1/me");
        request.headers = headers;
        EXPECT_EQ(error_of([&] { transport.send(request); }), where + message);
    }
    EXPECT_EQ(seen.count(), 0u);
    // Tab is the one control character shown to be allowed in a header value. The token rule is
    // stricter: the next test expects a tab there to be refused.
    api::Request tab = get("/api/v1/me").header("x-tab", "a\tb");
    EXPECT_EQ(transport.send(tab).status, 200);
}

// A token from any source is checked before anything is sent, and the
// error never quotes it; nor is such a failure, or a missing server or
// token, waited on and retried.
TEST(HttpTransport, RefusesATokenWithAControlCharacterAndNeverRetriesWhatCannotBeSent) {
    Seen seen;
    cv_test::FakeServer fake;
    answer_everything(fake.server(), seen);
    fake.start();
    const std::string bad_token = "the API token holds a control character; log in again with the token alone, or "
                                  "set CORVCLI_TOKEN to it";
    // The first six pairs hold a bad token for a reachable server; the last two lack the server or
    // the token. The NUL case gives its length, 6, so that the part after the NUL is kept.
    const std::pair<std::optional<std::string>, std::optional<std::string>> no_send[] = {
        {fake.url(), "cvk_a\r\nX-Injected: yes"}, {fake.url(), "cvk_a\n"}, {fake.url(), std::string("cvk_\0a", 6)},
        {fake.url(), "cvk_a\tb"}, {fake.url(), "cvk_\x7f"}, {fake.url(), "\x1b]0;x\x07cvk"},
        {std::nullopt, "cvk_a"}, {fake.url(), std::nullopt},
    };
    for (const auto& [server, token] : no_send) {
        // Stands in for sleeping: a retry would leave its delay here, so an empty list proves that
        // the client gave up at once.
        std::vector<std::chrono::milliseconds> waits;
        api::ApiClient client(HttpTransport::new_(server, token, std::nullopt),
                              [&waits](std::chrono::milliseconds delay) { waits.push_back(delay); });
        const std::string failure = error_of([&] { cv_test::get(client, "/api/v1/hosts"); });
        // With both parts present the whole message is compared, and as it is a fixed text, no
        // part of the token can be in it.
        if (server && token) EXPECT_EQ(failure, bad_token);
        else EXPECT_THAT(failure, StartsWith(server ? "no API token" : "no server"));
        EXPECT_TRUE(waits.empty()) << failure;
    }
    EXPECT_EQ(seen.count(), 0u);
}

// The longest path the transport says a GET can go to is sent, its head
// libcurl's longest (1 MiB less one byte), whatever the server's own path,
// port and token; one byte more is past what libcurl builds.
TEST(HttpTransport, SendsAGetOfTheLongestPathItGivesAndNoLonger) {
    // This is 1048576 - 1 = 1048575 bytes, counted over the whole request head and not just the
    // path.
    static constexpr std::size_t longest_head = (std::size_t{1} << 20) - 1;
    cv_test::LongTargetServer server([](const std::string&) -> cv_test::LongTargetServer::Reply {
        return {.body = "{}"};
    });
    corvcli::http::ClientSettings settings;
    settings.user_agent = "corvcli-test/2";
    // The second case has a path prefix and a 300-character token, which leave less room for the
    // request path. `longest_get_path` must shrink to match, so that the head comes out at the
    // same size in both cases.
    const struct {
        std::string base;
        std::string token;
    } cases[] = {{server.url(), "cvk_a"}, {server.url() + "/prefix/", std::string(300, 't')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const HttpTransport transport(c.base, c.token, std::nullopt, settings);
        const std::optional<std::size_t> longest = transport.longest_get_path();
        ASSERT_TRUE(longest.has_value());
        const std::string path = "/api/v1/hosts?cursor=";
        // Pads the cursor until the whole path has exactly `size` bytes. The fixed part is 21
        // bytes long, so a size of 1000 adds 979 letters; a size below 21 would wrap round in the
        // unsigned subtraction.
        auto request = [&](std::size_t size) { return get(path + std::string(size - path.size(), 'c')); };
        const std::size_t before = server.head_sizes().size();
        EXPECT_EQ(transport.send(request(*longest)).status, 200);
        ASSERT_EQ(server.head_sizes().size(), before + 1);
        EXPECT_EQ(server.head_sizes().back(), longest_head);
        // One byte too many fails on the client's side: the server's count stays where the
        // accepted request left it.
        EXPECT_THROW(transport.send(request(*longest + 1)), api::TransportError);
        EXPECT_EQ(server.head_sizes().size(), before + 1);
    }
}

// The bound covers what the server announces, what it sends without
// announcing it, and a chunked stream that never ends; such a reply is
// not asked for again.
TEST(HttpTransport, RefusesAReplyPastTheBound) {
    Seen seen;
    cv_test::FakeServer fake;
    fake.server().Get("/announced", [&seen](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        // One byte over the bound of 1000 set below, with the length known from the reply's head.
        response.set_content(std::string(1001, 'x'), "text/plain");
    });
    fake.server().Get("/fits", [&seen](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        response.set_content(std::string(800, 'x'), "text/plain");
    });
    fake.server().Get("/endless", [&seen](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        // The provider never calls `done`, so the client has to stop in the middle of reading. Ten
        // chunks make exactly 1000 bytes, still within the bound, and the eleventh passes it. Once
        // the client hangs up, `write` fails and the handler can end.
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(100, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    fake.server().Get("/unannounced", [&seen](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        response.set_header("Connection", "close");
        // Without a length or chunks, only the closing of the connection marks the end of the
        // body. Each call adds 300 bytes, so the bound is passed on the fourth, at 1200, well
        // before the provider stops at 3000.
        response.set_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            static const std::string chunk(300, 'x');
            if (offset >= 3000) {
                sink.done();
                return true;
            }
            return sink.write(chunk.data(), chunk.size());
        });
    });
    fake.start();
    corvcli::http::ClientSettings settings;
    settings.max_reply_bytes = 1000;
    std::vector<std::chrono::milliseconds> waits;
    api::ApiClient client(std::make_shared<HttpTransport>(fake.url(), "T", std::nullopt, settings),
                          [&waits](std::chrono::milliseconds delay) { waits.push_back(delay); });
    EXPECT_EQ(api::get_bytes(client, "/fits"), std::string(800, 'x'));
    for (const std::string path : {"/announced", "/endless", "/unannounced"}) {
        const std::size_t before = seen.count();
        // The three paths must give the same text, however the excess was noticed. The count after
        // it, one higher than before, shows that a reply refused for its size is requested once.
        EXPECT_EQ(error_of([&] { api::get_bytes(client, path); }),
                  "GET " + fake.url() + path + ": the reply is larger than 1000 bytes");
        EXPECT_EQ(seen.count(), before + 1) << path;
    }
    EXPECT_TRUE(waits.empty());
    // The transport still serves the next call.
    EXPECT_EQ(api::get_bytes(client, "/fits").size(), 800u);
}

// A download streams to disk: past the bound of a reply held in memory,
// and a failed one leaves neither the file nor a temporary behind.
TEST(HttpTransport, ADownloadIsNotBoundAndAFailedOneLeavesNoFile) {
    cv_test::FakeServer fake;
    fake.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
        // Five times the bound set below, so this could not succeed if the body went through the
        // in-memory path.
        response.set_content(std::string(5000, 'b'), "application/octet-stream");
    });
    fake.server().Get("/gone", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(R"({"title":"Not Found"})", "application/json");
    });
    fake.start();
    corvcli::http::ClientSettings settings;
    settings.max_reply_bytes = 1000;
    api::ApiClient client(std::make_shared<HttpTransport>(fake.url(), "T", std::nullopt, settings));
    cv_test::TempDir dir;
    // The result is the number of bytes written, and the last argument sets the file's
    // permissions, which are checked below.
    EXPECT_EQ(api::download(client, "/big", dir / "bundle.zip", 0600), 5000u);
    std::ifstream in(dir / "bundle.zip", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(5000, 'b'));
    EXPECT_EQ(std::filesystem::status(dir / "bundle.zip").permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(error_of([&] { api::download(client, "/gone", dir / "gone.zip"); }), "404 Not Found");
    // The single entry left is bundle.zip. Counting the folder's entries also catches a temporary
    // file under whatever name it might have.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A request started ahead goes out on the connection the calls before
// used, and its reply, or its failure, is what `send` gives.
TEST(HttpTransport, StartsAGetAheadOnTheSharedConnection) {
    Seen seen;
    cv_test::FakeServer fake;
    fake.server().Get("/big", [&seen](const httplib::Request& request, httplib::Response& response) {
        seen.add(request);
        response.set_content(std::string(1001, 'x'), "text/plain");
    });
    answer_everything(fake.server(), seen);
    fake.start();
    corvcli::http::ClientSettings settings;
    settings.max_reply_bytes = 1000;
    HttpTransport transport(fake.url(), "T", std::nullopt, settings);

    EXPECT_EQ(transport.send(get("/api/v1/hosts?limit=1000")).body, R"({"path":"/api/v1/hosts"})");
    // The call before has ended, so its connection is idle and can be taken over by this one.
    auto started = transport.start(get("/api/v1/hosts?cursor=p2"));
    ASSERT_NE(started, nullptr);
    // A null result is a refusal, not an error. The request for p3 is never sent, which is why
    // three requests are counted below and not four.
    EXPECT_EQ(transport.start(get("/api/v1/hosts?cursor=p3")), nullptr);  // one at a time
    // A call made meanwhile goes its own way; the started one still ends.
    EXPECT_EQ(transport.send(get("/api/v1/me")).body, R"({"path":"/api/v1/me"})");
    const api::Response reply = started->finish();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"path":"/api/v1/hosts"})");
    ASSERT_EQ(seen.count(), 3u);
    // The started request and the call made meanwhile may arrive in either order, so this one is
    // looked up by target. The client's port identifies the connection: the same port as the first
    // request means that no new one was opened.
    const httplib::Request ahead = seen.to("/api/v1/hosts?cursor=p2");
    EXPECT_EQ(ahead.get_header_value("Authorization"), "Bearer T");
    EXPECT_EQ(ahead.remote_port, seen.requests[0].remote_port);

    // Abandoned unfinished, it leaves the transport serving the next call.
    ASSERT_NE(transport.start(get("/api/v1/hosts?cursor=p4")), nullptr);
    // The handle from the line above was a temporary and is gone by now, so the started request
    // was dropped without `finish`.
    EXPECT_EQ(transport.send(get("/api/v1/agents")).body, R"({"path":"/api/v1/agents"})");

    // Its failures are the ones `send` gives.
    started = transport.start(get("/big"));
    ASSERT_NE(started, nullptr);
    // `start` itself succeeded; the size error comes out of `finish`, with the same text that
    // `send` throws for the same path.
    EXPECT_EQ(error_of([&] { started->finish(); }), "GET " + fake.url() + "/big: the reply is larger than 1000 bytes");
    EXPECT_EQ(error_of([&] { transport.send(get("/big")); }),
              "GET " + fake.url() + "/big: the reply is larger than 1000 bytes");

    // Only a GET of the API, with a token to send, is started.
    EXPECT_EQ(transport.start(api::Request(api::Method::Post, "/api/v1/hosts")), nullptr);
    api::Request to_agent = get("/status");
    to_agent.agent = api::AgentTarget{};
    EXPECT_EQ(transport.start(to_agent), nullptr);
    // Where `send` would throw for a missing token, `start` just declines, so a caller has to be
    // ready for null and fall back on `send`.
    EXPECT_EQ(HttpTransport(fake.url(), std::nullopt, std::nullopt).start(get("/api/v1/hosts")), nullptr);
}

TEST(HttpTransport, UnreachableServerNamesTheCall) {
    int port;
    {
        // Starting a server and letting it go out of scope yields a port that was free a moment
        // ago and that nothing listens on now, so a connection to it is refused.
        cv_test::FakeServer closed;
        closed.start();
        port = closed.port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    HttpTransport transport(base, "T", std::nullopt);
    EXPECT_THAT(error_of([&] { transport.send(get("/api/v1/me")); }), StartsWith("GET " + base + "/api/v1/me: "));
    // An unreachable server does not make `start` return null. The failure is kept until `finish`,
    // and it is caught by type here because its kind is checked as well as its text.
    auto started = transport.start(get("/api/v1/me"));
    ASSERT_NE(started, nullptr);
    try {
        started->finish();
        FAIL() << "no error";
    } catch (const api::TransportError& e) {
        EXPECT_EQ(e.kind(), api::TransportError::Kind::Connect);
        EXPECT_THAT(e.full_text(), StartsWith("GET " + base + "/api/v1/me: "));
    }
}

TEST(HttpTransport, CaFileErrors) {
    cv_test::TempDir dir;
    const auto missing = dir / "missing.pem";
    // The file is read while the transport is constructed, so the error comes without any call to
    // `send`, and the host is never contacted.
    EXPECT_EQ(error_of([&] { HttpTransport("https://x.test", "T", missing); }),
              "reading the CA certificate " + missing.string() + ": No such file or directory");
    const auto broken = dir / "broken.pem";
    // The markers promise a certificate but the content between them is not base64, which is an
    // error. A file with no markers at all is accepted, as the test with empty.pem below shows.
    write_file(broken, "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
    EXPECT_THAT(error_of([&] { HttpTransport("https://x.test", "T", broken); }),
                StartsWith(broken.string() + " holds no PEM certificate: "));
}

// Makes one set of test certificates for the whole suite instead of one per test. The tests share
// its folder, so a file written by one is still there for the next: names must not clash, and a
// name meant to be missing must not be written by another test.
class HttpsTransport : public testing::Test {
protected:
    static void SetUpTestSuite() { pki = new cv_test::TestPki(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    static cv_test::TestPki* pki;
};
cv_test::TestPki* HttpsTransport::pki = nullptr;

TEST_F(HttpsTransport, TrustsTheCaFileBesideTheSystemRoots) {
    Seen seen;
    cv_test::FakeServer fake(pki->server());
    answer_everything(fake.server(), seen);
    fake.start();

    HttpTransport untrusting(fake.url(), "T", std::nullopt);
    std::string failure = error_of([&] { untrusting.send(get("/api/v1/me")); });
    EXPECT_THAT(failure, StartsWith("GET " + fake.url() + "/api/v1/me: "));
    EXPECT_THAT(failure, HasSubstr("certificate"));

    // A CA file holding no certificate at all adds nothing.
    write_file(pki->dir() / "empty.pem", "no certificates here\n");
    HttpTransport empty_ca(fake.url(), "T", pki->dir() / "empty.pem");
    EXPECT_THAT(error_of([&] { empty_ca.send(get("/api/v1/me")); }), HasSubstr("certificate"));
    // The handshake fails before any HTTP is spoken, so neither transport got a request through to
    // the server.
    EXPECT_EQ(seen.count(), 0u);

    // Other PEM sections around the certificate are skipped.
    std::ifstream ca(pki->ca_cert());
    // The CRL section comes first, so the loader has to pass over it and read on to find the
    // certificate.
    std::string bundle = "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" +
                         std::string(std::istreambuf_iterator<char>(ca), {});
    write_file(pki->dir() / "bundle.pem", bundle);
    HttpTransport trusting(fake.url(), "T", pki->dir() / "bundle.pem");
    EXPECT_EQ(trusting.send(get("/api/v1/me")).status, 200);
    EXPECT_EQ(seen.last().get_header_value("authorization"), "Bearer T");
    EXPECT_EQ(seen.last().get_header_value("user-agent"), "corvcli/1.0.0-rc.5");

    // A request started ahead is checked alike, and goes on the connection before.
    auto started = trusting.start(get("/api/v1/hosts?cursor=p2"));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->finish().status, 200);
    ASSERT_EQ(seen.count(), 2u);
    EXPECT_EQ(seen.requests[1].remote_port, seen.requests[0].remote_port);
    // The transport without the CA file still gets a handle, and the certificate failure shows up
    // in `finish`. The count stays at 2, so the request itself never left.
    started = untrusting.start(get("/api/v1/me"));
    ASSERT_NE(started, nullptr);
    EXPECT_THAT(error_of([&] { started->finish(); }), HasSubstr("certificate"));
    EXPECT_EQ(seen.count(), 2u);
}

TEST_F(HttpsTransport, SelfSignedServerPassesWithItsCertificateAsCaFile) {
    Seen seen;
    cv_test::FakeServer fake(pki->self_signed_server());
    answer_everything(fake.server(), seen);
    fake.start();
    EXPECT_THAT(error_of([&] { HttpTransport(fake.url(), "T", std::nullopt).send(get("/api/v1/me")); }),
                HasSubstr("certificate"));
    // The server's own certificate serves as the trust anchor, as no other certificate has signed
    // it.
    HttpTransport trusting(fake.url(), "T", pki->self_signed_cert());
    EXPECT_EQ(trusting.send(get("/api/v1/me")).status, 200);
}

TEST_F(HttpsTransport, MutualTlsWithAClientIdentity) {
    Seen seen;
    cv_test::FakeServer fake(pki->server_asking_client_cert());
    answer_everything(fake.server(), seen);
    fake.start();
    HttpTransport transport(fake.url(), "T", pki->ca_cert());

    api::Request enroll(api::Method::Post, "/agent/v1/vector/enroll");
    // The CA file belongs to the transport and the client identity to the request, so agent calls
    // with different identities can share one transport.
    enroll.agent = api::AgentTarget{fake.url(), api::Identity{pki->client_cert(), pki->client_key_file()}};
    EXPECT_EQ(transport.send(enroll).status, 200);
    EXPECT_FALSE(seen.last().has_header("authorization"));

    // Without the identity the call must fail, even though the same server has just been reached
    // with it. Reusing the connection opened with the client certificate would let this call
    // through, so the two must be kept apart.
    enroll.agent->identity.reset();
    EXPECT_THAT(error_of([&] { transport.send(enroll); }), StartsWith("POST " + fake.url() + "/agent/v1/vector/enroll: "));
    EXPECT_EQ(seen.count(), 1u);
}

TEST_F(HttpsTransport, ClientIdentityFaults) {
    // No server is needed: each fault below is found while the identity is loaded, before a
    // connection is tried. A connection error would have a different text.
    HttpTransport transport("https://127.0.0.1:1", "T", pki->ca_cert());
    const auto missing = pki->dir() / "missing.pem";
    api::Request request = get("/agent/v1/config");
    // Both files are missing and the message names the certificate, so that one is read first.
    request.agent = api::AgentTarget{std::nullopt, api::Identity{missing, pki->dir() / "also-missing.key"}};
    EXPECT_EQ(error_of([&] { transport.send(request); }), "reading " + missing.string() + ": No such file or directory");

    // The same file is given for both halves: the certificate is found but no key. The next case
    // swaps this round, with a key file that holds no certificate.
    request.agent->identity = api::Identity{pki->client_cert(), pki->client_cert()};
    EXPECT_EQ(error_of([&] { transport.send(request); }), "the client identity holds no PEM private key");
    request.agent->identity = api::Identity{pki->client_key_file(), pki->client_key_file()};
    EXPECT_EQ(error_of([&] { transport.send(request); }), "the client identity holds no PEM certificate");
}

TEST_F(HttpsTransport, ConnectionLostMidReplyIsRetriedForGetOnly) {
    std::atomic<int> attempts{0};
    cv_test::FakeServer fake(pki->server());
    // The reply announces 100 bytes and delivers the 9 of {"items": before giving up, which is
    // where the 91 in the expected error comes from.
    auto cut_short = [&attempts](const httplib::Request&, httplib::Response& response) {
        ++attempts;
        response.set_content_provider(
            100, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                sink.write("{\"items\":", 9);
                return false;  // closes the connection with 91 bytes unsent
            });
    };
    fake.server().Get(".*", cut_short);
    fake.server().Post(".*", cut_short);
    fake.server().Delete(".*", cut_short);
    fake.start();

    std::vector<std::chrono::milliseconds> waits;
    api::ApiClient client(HttpTransport::new_(fake.url(), "T", pki->ca_cert()),
                          [&waits](std::chrono::milliseconds delay) { waits.push_back(delay); });

    std::string failure = error_of([&] { cv_test::get(client, "/api/v1/hosts"); });
    EXPECT_THAT(failure, HasSubstr("91 bytes remaining"));
    // The head had arrived: it is the body that was lost, so no call context.
    EXPECT_THAT(failure, testing::Not(StartsWith("GET ")));
    // One first try and two retries, with the wait doubling from 500 to 1000 ms. No third wait is
    // recorded, since the last failure is reported at once.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                              std::chrono::milliseconds(1000)}));

    attempts = 0;
    // The server may have acted on a POST or DELETE before its reply was lost, so repeating one
    // could do the work twice. Each is tried once and the error goes to the caller.
    EXPECT_THROW(cv_test::post(client, "/api/v1/tokens", json::object()), cv_core::Error);
    EXPECT_EQ(attempts, 1);
    attempts = 0;
    EXPECT_THROW(api::delete_(client, "/api/v1/pins/p"), cv_core::Error);
    EXPECT_EQ(attempts, 1);
}

TEST(HttpRedirects, KeepTheTokenOnTheSameServerOnly) {
    Seen seen_a;
    Seen seen_b;
    cv_test::FakeServer a;
    cv_test::FakeServer b;
    answer_everything(b.server(), seen_b);
    b.start();
    // The redirecting handlers do not record their requests, so `last` below is the request that
    // followed the redirect.
    a.server().Get("/to-self", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/landed");
    });
    // This leads back to the same server under another host name. The token is dropped all the
    // same, so the names are what count, not the machine reached.
    a.server().Get("/to-localhost", [&a](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(a.localhost_url() + "/landed");
    });
    a.server().Get("/to-other-port", [&b](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(b.url() + "/landed", 307);
    });
    answer_everything(a.server(), seen_a);
    a.start();

    HttpTransport transport(a.url(), "T", std::nullopt);
    EXPECT_EQ(transport.send(get("/to-self")).body, R"({"path":"/landed"})");
    EXPECT_EQ(seen_a.last().get_header_value("authorization"), "Bearer T");

    EXPECT_EQ(transport.send(get("/to-localhost")).body, R"({"path":"/landed"})");
    EXPECT_FALSE(seen_a.last().has_header("authorization"));

    EXPECT_EQ(transport.send(get("/to-other-port")).body, R"({"path":"/landed"})");
    EXPECT_EQ(seen_b.count(), 1u);
    EXPECT_FALSE(seen_b.last().has_header("authorization"));

    // Nor is an agent's own credential carried elsewhere.
    api::Request to_agent = get("/to-other-port").header("Authorization", "Bearer enrol");
    // With an empty target the call goes to the transport's server, like the ones above. The
    // credential here is a header set by the caller, so dropping it has to cover more than the API
    // token.
    to_agent.agent = api::AgentTarget{};
    EXPECT_EQ(transport.send(to_agent).status, 200);
    EXPECT_FALSE(seen_b.last().has_header("authorization"));
}

TEST_F(HttpsTransport, RedirectsNeverLeaveHttps) {
    Seen seen_plain;
    cv_test::FakeServer plain;
    answer_everything(plain.server(), seen_plain);
    plain.start();
    cv_test::FakeServer secure(pki->server());
    secure.server().Get(".*", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url() + "/landed");
    });
    secure.start();

    HttpTransport transport(secure.url(), "T", pki->ca_cert());
    // The TLS call itself is accepted thanks to the CA file; it is the step down to plain HTTP
    // that fails. The error names the URL first asked for, and the plain server must see no
    // request at all.
    EXPECT_THAT(error_of([&] { transport.send(get("/api/v1/me")); }), StartsWith("GET " + secure.url() + "/api/v1/me: "));
    EXPECT_EQ(seen_plain.count(), 0u);
}

}  // namespace
