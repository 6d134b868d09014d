/*
 * Exercises the login command end to end: reading the token from a console, asking `/api/v1/me`
 * who it belongs to, printing the report line and saving the context. The prompt tests call
 * `prompt_line` directly. The rest use a fixture whose `run` executes the command in-process
 * against a local HTTP or TLS server and returns the output or the error as one string. Handlers
 * are registered before a server starts, and its URL is asked for afterwards. The contexts file in
 * the temporary directory outlives a single `run`, so a test can log in several times and then
 * inspect what was stored.
 */
#include "corvcli/login.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/output/output.hpp"
#include "../support/fake_server.hpp"
#include "../support/random_pages.hpp"
#include "../support/test_pki.hpp"
#include "fake_console.hpp"
#include "files.hpp"

namespace corvcli {
namespace {

namespace fs = std::filesystem;
using testing::FakeConsole;
using testing::TempDir;

// Status and body are captured by value, so the handler still owns them when a request arrives
// after this call has returned. Starting the server is left to the test.
void serve_me(cv_test::FakeServer& api, int status, std::string body) {
    api.server().Get("/api/v1/me", [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
}

TEST(PromptLine, PipedInputGivesItsFirstLineTrimmed) {
    // Input without a line break counts as a line, and empty input gives an empty string, not an
    // error; rejecting that is left to the token check. The last row shows that trimming covers
    // Unicode spaces (U+00A0 and U+2003) as well as ASCII ones.
    const std::pair<std::string, std::string> cases[] = {
        {"  cvk_abc \r\nsecond line\n", "cvk_abc"},
        {"cvk_whole", "cvk_whole"},
        {"", ""},
        {"\n", ""},
        {"\u00a0cvk_x\u2003\n", "cvk_x"},
    };
    for (const auto& [input, line] : cases) {
        FakeConsole fake(input);
        EXPECT_EQ(prompt_line(fake.console, "Q: "), line);
        EXPECT_EQ(fake.err.str(), "");
        EXPECT_TRUE(fake.term.calls.empty());
    }
}

// The stream is shared with whoever reads next, so `prompt_line` must not read ahead: taking a
// larger block would swallow "rest".
TEST(PromptLine, PipedInputIsReadOnlyToTheLineBreak) {
    FakeConsole fake("cvk_a\nrest");
    prompt_line(fake.console, "Q: ");
    std::string rest;
    std::getline(fake.input, rest);
    EXPECT_EQ(rest, "rest");
}

TEST(PromptLine, OnATerminalPromptsOnStandardErrorWithEchoOff) {
    FakeConsole fake(" cvk_t \n", true);
    EXPECT_EQ(prompt_line(fake.console, "Q: "), "cvk_t");
    // With echo off the terminal does not show the user's Enter, so `prompt_line` writes the line
    // break itself after the prompt. Standard output stays empty, which keeps the prompt out of
    // redirected output.
    EXPECT_EQ(fake.err.str(), "Q: \n");
    EXPECT_EQ(fake.term.calls, (std::vector<std::string>{"off", "restore"}));
    EXPECT_EQ(fake.out.str(), "");
}

TEST(PromptLine, RefusesInputThatIsNotUtf8) {
    // The byte 0xFF cannot occur in UTF-8. Such input is refused with an error, not repaired or
    // passed on as a token.
    FakeConsole fake("cvk_\xff\n");
    try {
        prompt_line(fake.console, "Q: ");
        FAIL();
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "standard input is not valid UTF-8");
    }
}

class Login : public ::testing::Test {
protected:
    // The fixture does not create `cfg`, so a first login has to make the directory as well as the
    // file. Tests can then take a missing file as proof that nothing was stored.
    Login() { env.config_path = dir / "cfg/config.toml"; }

    // Gives standard output on success and "error: " plus the full text on failure, so one
    // comparison covers both outcomes. Each call replaces `fake`, which therefore shows the latest
    // run alone, while the contexts file carries over. The console's working directory is the
    // temporary one, which relative paths are resolved against.
    std::string run(va_deveziru::LoginArgs options, const std::string& input = "cvk_token\n") {
        fake = std::make_unique<FakeConsole>(input, false, dir.path().string());
        try {
            // The callback that takes a duration returns at once, so a wait requested through it
            // costs the test no time.
            testing::run_with_contexts(va_deveziru::Command{va_deveziru::Command::Login{std::move(options)}},
                                       fake->console, env, false, [](std::chrono::milliseconds) {});
        } catch (const cv_core::Error& e) {
            return "error: " + e.full_text();
        }
        return fake->out.str();
    }

    // The two extra slashes check that login strips them: the expected reports and the stored
    // server use `api.url()` without them. Without a name, the context is named after the host.
    va_deveziru::LoginArgs at_api(std::optional<std::string> name = std::nullopt) {
        return va_deveziru::LoginArgs{api.url() + "//", std::move(name), std::nullopt};
    }

    TempDir dir;
    ClientEnv env;
    cv_test::FakeServer api;
    // Null until the first `run`; kept afterwards so that a test can still look at standard error.
    std::unique_ptr<FakeConsole> fake;
};

TEST_F(Login, StoresTheContextAndReportsTheUser) {
    std::string auth;
    api.server().Get("/api/v1/me", [&](const httplib::Request& req, httplib::Response& res) {
        auth = req.get_header_value("Authorization");
        res.set_content(R"({"display_name":"Ada","tenant":{"slug":"acme"}})", "application/json");
    });
    api.start();
    // The token arrives with spaces and a carriage return around it, and both the header and the
    // stored context must hold the trimmed form. The context takes the bare host as its name,
    // while its server keeps the whole URL.
    EXPECT_EQ(run(at_api(), "  cvk_token \r\n"),
              "logged in to " + api.url() + " as Ada in tenant acme; context 127.0.0.1\n");
    EXPECT_EQ(auth, "Bearer cvk_token");
    Config c = config::load(env.config_path);
    EXPECT_EQ(c.current, "127.0.0.1");
    EXPECT_EQ(c.contexts["127.0.0.1"], (Ctx{api.url(), "cvk_token", std::nullopt}));
    EXPECT_EQ(fake->err.str(), "");
}

TEST_F(Login, ReportLineFollowsTheReply) {
    struct Case {
        const char* reply;
        const char* tail;
    };
    // A tenant with a string slug wins over `platform`, as the first row shows. A slug of the
    // wrong type is ignored, so 7 together with `platform` false leaves the name alone, and a
    // missing name becomes "?".
    const Case cases[] = {
        {R"({"display_name":"Ada","tenant":{"slug":"acme"},"platform":true})", "Ada in tenant acme"},
        {R"({"display_name":"Root","platform":true})", "Root on the platform"},
        {R"({"display_name":"Bo","tenant":{"slug":7},"platform":false})", "Bo"},
        {R"({"tenant":{"slug":"acme"}})", "? in tenant acme"},
        {R"({})", "?"},
    };
    // The handler refers to this string, so one registration serves a different reply for each
    // run; it is changed between runs, when no login is waiting for it.
    std::string body;
    api.server().Get("/api/v1/me", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    api.start();
    for (const auto& c : cases) {
        body = c.reply;
        EXPECT_EQ(run(at_api("n")), "logged in to " + api.url() + " as " + c.tail + "; context n\n");
    }
    // A page in place of the object, as a proxy's or a sign-in page would be,
    // proves nothing: refused, and no context is saved for it.
    for (const char* page : {R"("just text")", "<html><body>Sign in</body></html>", "[]"}) {
        body = page;
        EXPECT_EQ(run(at_api("other")), "error: " + api.url() + " did not accept the token: GET " + api.url() +
                                            "/api/v1/me: the reply is not a JSON object; check the server URL and "
                                            "any proxy on the way");
    }
    // The loop before saved its contexts as `n`; the separate name `other` is what makes this
    // check speak for the refused replies.
    EXPECT_FALSE(config::load(env.config_path).contexts.contains("other"));
}

// The line the caller read whole made, before its members were read alone.
std::string report_read_whole(const nlohmann::json& me, const std::string& url, const std::string& name) {
    std::string user = "?";
    std::string scope;
    if (me.is_object()) {
        if (auto it = me.find("display_name"); it != me.end() && it->is_string()) user = it->get<std::string>();
        auto tenant = me.find("tenant");
        auto platform = me.find("platform");
        // A tenant that is no object, or whose slug is no string, falls through to the platform
        // test; it does not end the search for a scope.
        if (tenant != me.end() && tenant->is_object() && tenant->contains("slug") && (*tenant)["slug"].is_string()) {
            scope = " in tenant " + (*tenant)["slug"].get<std::string>();
        } else if (platform != me.end() && platform->is_boolean() && platform->get<bool>()) {
            scope = " on the platform";
        }
    }
    // The final line break is added after `one_line`, which would otherwise turn it into a space
    // along with those inside the values.
    return va_deveziru::output::one_line("logged in to " + url + " as " + user + scope + "; context " + name) + "\n";
}

// Over random callers (members named twice, values of every kind, lists
// and objects at any depth, shapes changing) and hostile ones, the line is
// the one the caller read whole made.
TEST_F(Login, ReportLineIsTheOneOfTheCallerReadWhole) {
    // A slug buried under 120 lists must not be mistaken for the tenant's own. The fifth body
    // holds it in three places, and its line should still read "? in tenant s".
    const std::string deep = std::string(120, '[') + R"({"slug":"deep"})" + std::string(120, ']');
    std::vector<std::string> bodies{
        R"({"tenant":{"slug":[1,{"slug":"x"}]},"tenant":{"slug":"acme","slug":"b\u0085\n"},"display_name":"A\nB\t"})",
        R"({"tenant":{"slug":"a"},"tenant":[{"slug":"b"}],"platform":true,"platform":1,"display_name":["Ada"]})",
        R"({"display_name":{"display_name":"x"},"tenant":{"x":{"slug":"y"}},"platform":true})",
        R"({"display_name":"Ada","display_name":"Bo","tenant":{"slug":{"slug":"s"}},"platform":[true]})",
        R"({"tenant":{"slug":"s","x":)" + deep + R"(},"display_name":)" + deep + R"(,"platform":)" + deep + "}",
        R"({"platform":true,"tenant":null,"display_name":"\u00e9t\u00e9\u001b[2J"})",
    };
    for (unsigned seed = 1; seed <= 80; ++seed) {
        bodies.push_back(cv_test::RandomPages(seed, {"display_name", "platform", "tenant", "x"}, {"slug", "display_name", "x"})
                             .record());
    }
    std::string body;
    api.server().Get("/api/v1/me", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    api.start();
    const std::string refused = "error: " + api.url() + " did not accept the token: GET " + api.url() +
                                "/api/v1/me: the reply is not a JSON object; check the server URL and any proxy on the way";
    for (const std::string& b : bodies) {
        body = b;
        // On a repeated member nlohmann/json keeps the last value, which the command must match.
        // In the second body `tenant` ends as a list, `platform` as 1 and the name is a list, so
        // the line says "as ?" with no scope. Parsing throws on malformed text, so the bodies have
        // to be valid JSON.
        const nlohmann::json whole = nlohmann::json::parse(b);
        ASSERT_EQ(run(at_api("n")), whole.is_object() ? report_read_whole(whole, api.url(), "n") : refused) << b;
    }
}

TEST_F(Login, RefusesBadServersAndTokensBeforeAnyRequest) {
    int requests = 0;
    api.server().Get("/api/v1/me", [&](const httplib::Request&, httplib::Response&) { ++requests; });
    api.start();
    struct Case {
        std::string server;
        std::string input;
        std::string message;
    };
    // The scheme is matched in lower case and needs something after it. The token rows use the
    // running server's address, so a request sent before the token check would be counted.
    const Case cases[] = {
        {"https://", "cvk_token\n", "error: --server must be an http(s) URL"},
        {"HTTPS://host", "cvk_token\n", "error: --server must be an http(s) URL"},
        {"", "cvk_token\n", "error: --server must be an http(s) URL"},
        {"ftp://host", "cvk_token\n", "error: --server must be an http(s) URL"},
        {api.url(), "cvk\n", "error: an API token starts with cvk_"},
        {api.url(), "abcd_token\n", "error: an API token starts with cvk_"},
        {api.url(), "\n", "error: an API token starts with cvk_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run({c.server, std::nullopt, std::nullopt}, c.input), c.message) << c.server << c.input;
    }
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(fs::exists(env.config_path));
}

TEST_F(Login, ARefusedTokenStoresNothing) {
    serve_me(api, 401, R"({"code":"auth.invalid_token","title":"Unauthorized","detail":"token expired"})");
    api.start();
    // The reply's `detail` is shown in preference to its `title`, with the code in parentheses.
    EXPECT_EQ(run(at_api()),
              "error: " + api.url() + " did not accept the token: 401 token expired (auth.invalid_token)");
    EXPECT_FALSE(fs::exists(env.config_path));
}

TEST_F(Login, AnUnreachableServerIsNotAcceptingTheToken) {
    api.start();
    const std::string url = api.url();
    api.stop();
    std::string result = run({url, std::nullopt, std::nullopt});
    // Just the start is compared, because what follows is the transport's own description of the
    // failed connection.
    EXPECT_TRUE(result.starts_with("error: " + url + " did not accept the token: ")) << result;
}

TEST_F(Login, CaFileFromTheOptionIsMadeAbsoluteAndFromTheEnvironmentKeptAsGiven) {
    cv_test::TestPki pki;
    cv_test::FakeServer tls(pki.server());
    serve_me(tls, 200, R"({"display_name":"Ada"})");
    tls.start();
    fs::create_directories(dir / "sub");
    fs::copy_file(pki.ca_cert(), dir / "sub/ca.pem");
    // The relative path is resolved against the console's working directory and loses its "./".
    // Stored that way, the context keeps working when a later command runs from another directory.
    EXPECT_EQ(run({tls.url(), "a", fs::path("./sub/ca.pem")}), "logged in to " + tls.url() + " as Ada; context a\n");
    EXPECT_EQ(config::load(env.config_path).contexts["a"].ca_cert, dir.path() / "sub/ca.pem");

    env.ca_cert = pki.ca_cert();
    EXPECT_EQ(run({tls.url(), "b", std::nullopt}), "logged in to " + tls.url() + " as Ada; context b\n");
    EXPECT_EQ(config::load(env.config_path).contexts["b"].ca_cert, pki.ca_cert());

    // `env.ca_cert` is still set here, yet an empty option is an error and does not fall back to
    // it.
    EXPECT_EQ(run({tls.url(), "c", fs::path("")}), "error: cannot make an empty path absolute");
}

TEST_F(Login, AnUntrustedCertificateSuggestsTheCaOption) {
    cv_test::TestPki pki;
    cv_test::FakeServer tls(pki.self_signed_server());
    serve_me(tls, 200, R"({"display_name":"Ada"})");
    tls.start();
    const std::string result = run({tls.url(), std::nullopt, std::nullopt});
    // A failed handshake says nothing about the token, so the message is "cannot reach" and not
    // "did not accept the token". The certificate wording comes from the TLS library and can
    // change with it.
    EXPECT_EQ(result, "error: cannot reach " + tls.url() + " over TLS: GET " + tls.url() +
                          "/api/v1/me: SSL certificate problem: self-signed certificate\n"
                          "If the server uses a private CA, pass it with --ca-cert FILE (or CORVCLI_CA_CERT).");
    EXPECT_FALSE(fs::exists(env.config_path));
}

TEST_F(Login, LoggingInAgainReplacesThatContextOnly) {
    serve_me(api, 200, R"({"display_name":"Ada"})");
    api.start();
    run(at_api("one"), "cvk_1\n");
    run(at_api("two"), "cvk_2\n");
    run(at_api("one"), "cvk_3\n");
    Config c = config::load(env.config_path);
    // The current context follows the latest login, even when that login replaced an older entry
    // and `two` was added in between.
    EXPECT_EQ(c.current, "one");
    EXPECT_EQ(c.contexts["one"].token, "cvk_3");
    EXPECT_EQ(c.contexts["two"].token, "cvk_2");
}

TEST_F(Login, ABrokenContextsFileEndsTheLoginUntouched) {
    serve_me(api, 200, R"({"display_name":"Ada"})");
    api.start();
    // An unclosed list is not valid TOML. Login has to fail on reading it instead of writing a
    // fresh file over it, which would lose the user's other contexts, and must not report success
    // first.
    testing::write_text(env.config_path, "current = [\n");
    const std::string result = run(at_api());
    EXPECT_TRUE(result.starts_with("error: reading " + env.config_path.string() + ": ")) << result;
    EXPECT_EQ(testing::read_text(env.config_path), "current = [\n");
    EXPECT_EQ(fake->out.str(), "");
}

}  // namespace
}  // namespace corvcli
