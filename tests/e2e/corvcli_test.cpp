/*
 * Runs the built program in a temporary home and checks what a user is left with: the exit status,
 * both streams and the contexts file on disk. A test reaches the program only through arguments,
 * stdin, environment variables, files and the replies of a fake server, so it sets these up first
 * and then calls run(). The server has to be started before its URL is put into the environment or
 * a file. Statuses follow one scheme: 0 for success, 1 for a command that failed, 2 for a call
 * without a command. Many tests also check what must not happen, such as a file created, a request
 * sent or half a list printed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "../support/fake_server.hpp"
#include "../support/test_pki.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// `home` comes before `env`, whose initializer uses it. Changes to `env` last for the rest of the
// test, so a later run() sees them unless they are undone.
class Binary : public ::testing::Test {
protected:
    // Where the program looks when CORVCLI_CONFIG is not set. Tests write this file to prepare a
    // state and read it to see what was saved.
    fs::path config_path() const { return home / ".config/corvcli/config.toml"; }

    Result run(std::vector<std::string> args, std::string input = "") {
        return run_binary({std::move(args), std::move(input), env, home.path().string(), std::nullopt});
    }

    // Registers the route a login asks for and starts the server, so call it once per test and
    // before using api.url(). The handler keeps the Authorization header for the test to compare.
    void serve_me(int status, std::string body) {
        api.server().Get("/api/v1/me", [this, status, body](const httplib::Request& req, httplib::Response& res) {
            authorization = req.get_header_value("Authorization");
            res.status = status;
            res.set_content(body, "application/json");
        });
        api.start();
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::FakeServer api;
    std::string authorization;
};

TEST_F(Binary, VersionAndHelp) {
    Result r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    // regex_match() has to cover the whole output, so extra text before or after the version line
    // fails the test. The build id is twelve lowercase hex digits.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("corvcli 1\\.0\\.0-rc\\.5 \\([0-9a-f]{12}\\)\n"))) << r.out;
    // Without arguments the usage text is an error: it goes to stderr with status 2, and stdout
    // stays empty for scripts.
    r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.find("Usage: corvcli") != std::string::npos) << r.err;
}

// The environment is read without failing: a value the wait hook cannot use
// leaves every command as it is.
TEST_F(Binary, AnUnusablePollIntervalIsIgnored) {
    // A plain number, a word and a negative number. None may cause a failure or even a warning,
    // also in commands that do not wait for anything.
    for (const char* value : {"5000", "abc", "-1"}) {
        env["CORVCLI_POLL_INTERVAL_MS"] = value;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--version"}, {"--help"}, {"context", "list"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.status, 0) << value << " " << args.front() << ": " << r.err;
            EXPECT_EQ(r.err, "") << value;
        }
    }
}

TEST_F(Binary, ContextListWithoutAFile) {
    Result r = run({"context", "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "CURRENT  NAME  SERVER\n");
    EXPECT_EQ(r.err, "");
    r = run({"-o", "json", "context", "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[]\n");
    // Listing only reads: a missing file counts as no contexts and is not created.
    EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(Binary, ContextUseOfAMissingNameLeavesTheFileByteForByte) {
    // Written by hand, in a layout the program would not write.
    const std::string text = "# mine\ncurrent='a'\n[contexts]\na = { server = 'https://a', token = 'cvk_a' }\n";
    write_text(config_path(), text);
    Result r = run({"context", "use", "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: no context missing\n");
    // Comparing the bytes catches a load followed by a save, which would lose the comment and the
    // inline table even if the contexts stayed the same.
    EXPECT_EQ(read_text(config_path()), text);
}

TEST_F(Binary, LoginWithAPipedTokenSavesAPrivateContext) {
    serve_me(200, R"({"display_name":"Ada","tenant":{"slug":"acme"}})");
    // Both inputs carry something to strip: the URL ends in a slash and the token in CRLF. The
    // message, the header and the saved file below must show them without it.
    Result r = run({"login", "--server", api.url() + "/"}, "cvk_secret\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "logged in to " + api.url() + " as Ada in tenant acme; context 127.0.0.1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(authorization, "Bearer cvk_secret");
    // With no --name the context is called after the server's host. The name is quoted in the
    // table header because TOML reads dots in a bare key as nesting.
    EXPECT_EQ(read_text(config_path()), "current = \"127.0.0.1\"\n\n[contexts.\"127.0.0.1\"]\nserver = \"" + api.url() +
                                            "\"\ntoken = \"cvk_secret\"\n");
    // The file holds the token in plain text, so only its owner may read it or enter its
    // directory. The mask 0777 drops the file type bits from st_mode.
    struct stat st {};
    ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(config_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    r = run({"context", "list"});
    EXPECT_EQ(r.out, "CURRENT  NAME       SERVER\n*        127.0.0.1  " + api.url() + "\n");
}

TEST_F(Binary, LoginRefusedByTheServer) {
    serve_me(401, R"({"code":"auth.invalid_token","title":"Unauthorized"})");
    Result r = run({"login", "--server", api.url()}, "cvk_bad\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + api.url() + " did not accept the token: 401 Unauthorized (auth.invalid_token)\n");
    // A refused token leaves no trace: the contexts file is not written until the server has
    // accepted the login.
    EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(Binary, LoginTrustsAPrivateCaOnlyWhenGiven) {
    // `pki` is declared before the server that takes its material, so it outlives it. The
    // fixture's own `api` is not used here.
    cv_test::TestPki pki;
    cv_test::FakeServer tls(pki.server());
    tls.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"display_name":"Root","platform":true})", "application/json");
    });
    tls.start();
    Result r = run({"login", "--server", tls.url(), "--name", "p"}, "cvk_x\n");
    EXPECT_EQ(r.status, 1);
    // Only the start of the message and the closing hint are compared; the reason between them is
    // left open.
    EXPECT_TRUE(r.err.starts_with("error: cannot reach " + tls.url() + " over TLS: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nIf the server uses a private CA, pass it with --ca-cert FILE (or CORVCLI_CA_CERT).\n"))
        << r.err;

    // The same login now succeeds with nothing changed but the CA. The reply has `platform` and no
    // tenant, hence the wording `on the platform`.
    env["CORVCLI_CA_CERT"] = pki.ca_cert().string();
    r = run({"login", "--server", tls.url(), "--name", "p"}, "cvk_x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "logged in to " + tls.url() + " as Root on the platform; context p\n");
}

TEST_F(Binary, TheCaOverrideAppliesAndAnEmptyOneCountsAsUnset) {
    // Neither CA file exists, so the error names the path that was chosen and no server is needed
    // to tell which setting won.
    write_text(config_path(), "current = \"a\"\n[contexts.a]\nserver = \"https://a\"\ntoken = \"cvk_a\"\n"
                              "ca_cert = \"/nonexistent/context-ca.pem\"\n");
    env["CORVCLI_CA_CERT"] = "/nonexistent/env-ca.pem";
    Result r = run({"hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: reading the CA certificate /nonexistent/env-ca.pem")) << r.err;

    // Set but empty must act like not set. If the empty CA value counted, the context's path would
    // not show up in the error; the empty server and token likewise must not displace those of the
    // context.
    env["CORVCLI_CA_CERT"] = "";
    env["CORVCLI_SERVER"] = "";
    env["CORVCLI_TOKEN"] = "";
    r = run({"hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: reading the CA certificate /nonexistent/context-ca.pem")) << r.err;
}

TEST_F(Binary, AContextNamedByTheEnvironmentMustExist) {
    // No contexts file exists, so any name is unknown. The second run keeps the variable and shows
    // that --context goes before it.
    env["CORVCLI_CONTEXT"] = "staging";
    Result r = run({"hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no context staging\n");
    r = run({"--context", "prod", "hosts"});
    EXPECT_EQ(r.err, "error: no context prod\n");
}

TEST_F(Binary, AClosedStandardOutputIsAnErrorNotASignal) {
    // A pipe whose read end is closed makes each write fail with EPIPE, and by default also raises
    // SIGPIPE, which ends the process.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The last field hands the program this descriptor as its stdout, in place of the capture that
    // run() uses.
    Result r = run_binary({{"context", "list"}, "", env, home.path().string(), fds[1]});
    ::close(fds[1]);
    // A signal of 0 together with status 1 means the program noticed the failed write and exited
    // by itself.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

TEST_F(Binary, ATokenWithALineBreakIsRefusedBeforeAnyRequest) {
    int requests = 0;
    // The pattern matches every path, so a GET from any of the runs below would be counted.
    api.server().Get(".*", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(R"({"items":[]})", "application/json");
    });
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    // Put into a header as it is, the CRLF would end the Authorization line and make the rest a
    // header of its own.
    env["CORVCLI_TOKEN"] = "cvk_a\r\nX-Injected: yes";
    Result r = run({"hosts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: the API token holds a control character; log in again with the token alone, or set "
                     "CORVCLI_TOKEN to it\n");
    // Nor from the contexts file, nor typed at login.
    env.erase("CORVCLI_TOKEN");
    // The doubled backslash writes the two characters `\n` into the file, and the TOML parser
    // turns them into a line break. The token is therefore bad only once it has been read.
    write_text(config_path(), "current = \"a\"\n[contexts.a]\nserver = \"" + api.url() + "\"\ntoken = \"cvk_a\\nX: y\"\n");
    EXPECT_EQ(run({"hosts"}).err, r.err);
    const std::string before = read_text(config_path());
    // Login strips a line ending at the end of its input, as the CRLF case above shows, but a
    // carriage return inside the token has to be refused.
    r = run({"login", "--server", api.url()}, "cvk_a\rX-Injected: yes\n");
    EXPECT_EQ(r.status, 1);
    // The message must not repeat the token, which is a secret even when it is malformed.
    EXPECT_EQ(r.err.find("Injected"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(config_path()), before);
    EXPECT_EQ(requests, 0);
}

TEST_F(Binary, AListWhosePageTwoIsAProxysPageFails) {
    api.server().Get("/api/v1/hosts", [](const httplib::Request& req, httplib::Response& res) {
        // The first page is good and leads to the cursor p2; only the second is HTML.
        if (req.has_param("cursor")) res.set_content("<html>proxy error</html>", "text/html");
        else res.set_content(R"({"items":[{"name":"web1"}],"next_cursor":"p2"})", "application/json");
    });
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_TOKEN"] = "cvk_t";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"hosts"}, {"-o", "json", "hosts"}}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 1);
        // Rows are held back until every page has been read, so a failure on page two leaves
        // stdout empty and not with a list that looks complete.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: GET " + api.url() +
                             "/api/v1/hosts?limit=1000&cursor=p2: the reply is not a JSON object holding the list's "
                             "\"items\"; check the server URL and any proxy on the way\n");
    }
}

// A later page the reader refuses fails in one line naming the call: no list
// page at all, or JSON of RFC 8259's form past what the reader takes, said
// for what it is, wherever in the page it lies; nesting up to the bound is
// read.
TEST_F(Binary, ARefusedPageSaysWhatItRefuses) {
    // The handlers hold this by reference, so each case changes the reply without a restart. It is
    // assigned only between runs, when no request is under way.
    std::string page;
    api.server().Get("/api/v1/hosts", [&page](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("cursor")) res.set_content(page, "application/json");
        else res.set_content(R"({"items":[{"name":"web1"}],"next_cursor":"p2"})", "application/json");
    });
    api.server().Get("/api/v1/agents", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "application/json");
    });
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_TOKEN"] = "cvk_t";
    // A value `levels` arrays deep; in an item's member it lies within the
    // page, its list of items and the item: three levels more.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const std::string no_list = "is not a JSON object holding the list's \"items\"";
    // The bound counts every level from the top of the page. An item's member lies three deep, so
    // nested(125) makes 128 and is read, while nested(126) makes 129 and is refused. Inside a
    // `labels` object it is four, so 125 is already too many; under `total` it is one, so 127
    // passes and 128 does not.
    const std::string deep = "nests arrays and objects deeper than 128 levels";
    const struct {
        std::string page;
        std::string refused;  // empty: read
    } cases[] = {
        {"<html>proxy error</html>", no_list},
        {R"({"items":[{"name":"web2"})", no_list},
        {R"({"items":{"name":"web2"}})", no_list},
        {"[" + nested(127) + "]", no_list},
        {R"({"items":[{"name":"web2","x":)" + nested(125) + "}]}", ""},
        {R"({"items":[{"name":"web2","x":)" + nested(126) + "}]}", deep},
        {R"({"items":[{"name":"web2","labels":)" + nested(126) + "}]}", deep},
        {R"({"items":[{"name":"web2","labels":{"a":)" + nested(125) + "}}]}", deep},
        {R"({"items":[)" + nested(127) + "]}", deep},
        {R"({"total":)" + nested(127) + R"(,"items":[]})", ""},
        {R"({"total":)" + nested(128) + R"(,"items":[]})", deep},
        {R"({"items":[{"name":"web2","x":1e99999}]})", "holds the number 1e99999, past the range of a double"},
        {R"({"items":[{"name":"web2","labels":[-2e400]}]})", "holds the number -2e400, past the range of a double"},
        {R"({"items":[],"total":)" + std::string(400, '9') + ".5e308}",
         "holds the number " + std::string(256, '9') + "\u2026, past the range of a double"},
        {R"({"items":[{"name":"web\ud800"}]})", "holds the escape \\ud800, a lone surrogate"},
        {R"({"items":[{"name":"web2","x":"\udc00\ud800"}]})", "holds the escape \\udc00, a lone surrogate"},
        {R"({"items":[{"name":"web2"}],"next_cursor":"\uDBFF\u0041"})", "holds the escape \\uDBFF, a lone surrogate"},
        {R"({"items":[{"name":"web2\ud83d\ude00"}]})", ""},
    };
    for (const auto& c : cases) {
        page = c.page;
        // `hosts` meets the page as its second one, `agents` as its first, so the message has to
        // name a different call. Table and JSON mode must refuse alike.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"hosts"}, {"-o", "json", "hosts"}, {"agents"}, {"-o", "json", "agents"}}) {
            const Result r = run(args);
            const std::string call = args.back() == "hosts" ? "/api/v1/hosts?limit=1000&cursor=p2" : "/api/v1/agents?limit=1000";
            // A page within the bounds only has to be read without complaint; what is printed for
            // it is not compared.
            if (c.refused.empty()) {
                EXPECT_EQ(r.status, 0) << args.back() << " " << c.page.substr(0, 80);
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_EQ(r.status, 1) << c.page.substr(0, 80);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error: GET " + api.url() + call + ": the reply " + c.refused +
                                 "; check the server URL and any proxy on the way\n")
                << args.back() << " " << c.page.substr(0, 80);
        }
    }
}

// A proxy or single-sign-on page answering every read with 200: each command
// ends with one line naming the call, never an empty table or a blank record.
TEST_F(Binary, ASignInPageForEveryReadFailsNamingItsUrl) {
    api.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html>\n<html><body><form action=\"/sso\">Sign in</form></body></html>\n",
                        "text/html");
    });
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_TOKEN"] = "cvk_t";
    // A list needs an object with `items`, a single record just an object, so the two kinds of
    // command refuse the same page in different words.
    const std::string list = "the reply is not a JSON object holding the list's \"items\"";
    const std::string record = "the reply is not a JSON object";
    const struct {
        std::vector<std::string> args;
        std::string path;
        std::string refused;
    } cases[] = {
        {{"secret", "list"}, "/api/v1/secrets", list},
        {{"token", "list"}, "/api/v1/tokens", list},
        {{"connection", "list"}, "/api/v1/connections", list},
        {{"placements"}, "/api/v1/placements", list},
        {{"pin", "list"}, "/api/v1/pins", list},
        {{"releases"}, "/api/v1/releases", list},
        {{"host", "show", "web1"}, "/api/v1/hosts/web1", record},
        {{"secret", "show", "smtp"}, "/api/v1/secrets/smtp", record},
        {{"changeset", "show", "cs-1"}, "/api/v1/change-sets/cs-1", record},
        {{"rollout", "show", "RO-1"}, "/api/v1/rollouts/RO-1", record},
        {{"tenant", "show"}, "/api/v1/tenant", record},
        {{"journey", "show", "login"}, "/api/v1/journeys/login", record},
    };
    for (const auto& c : cases) {
        for (bool json_mode : {false, true}) {
            std::vector<std::string> args = c.args;
            // The format option goes in front, so args.back() remains the last word of the command
            // for the failure message.
            if (json_mode) args.insert(args.begin(), {"-o", "json"});
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << args.back();
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error: GET " + api.url() + c.path + ": " + c.refused +
                                 "; check the server URL and any proxy on the way\n");
        }
    }
}

TEST_F(Binary, AFifoAsTheContextsFileFailsAtOnce) {
    fs::create_directories(config_path().parent_path());
    // Opening a FIFO for reading blocks until someone opens it for writing. The program has to
    // look at the file type first, or it would hang here.
    ASSERT_EQ(::mkfifo(config_path().c_str(), 0600), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"context", "list"}, {"context", "use", "a"}}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: " + config_path().string() + " is not a regular file\n");
    }
    // Neither command may have replaced the FIFO with a regular file.
    EXPECT_TRUE(fs::is_fifo(config_path()));
}

// /dev/null as the contexts file runs on the environment alone: no contexts
// are read, and none are ever saved over it.
TEST_F(Binary, DevNullAsTheContextsFileRunsOnTheEnvironment) {
    api.server().Get("/api/v1/hosts", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"items":[{"name":"web1"}],"next_cursor":null})", "application/json");
    });
    api.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"display_name":"Ada"})", "application/json");
    });
    api.start();
    // Names the contexts file directly, in place of the one under the home directory.
    env["CORVCLI_CONFIG"] = "/dev/null";
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_TOKEN"] = "cvk_t";
    Result r = run({"hosts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("web1"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    r = run({"context", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CURRENT  NAME  SERVER\n");
    // The server accepts this token, so what fails is the saving and not the login.
    r = run({"login", "--server", api.url(), "--name", "p"}, "cvk_t\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: /dev/null: not a regular file, so the contexts cannot be saved to it\n");
    // A save that renames a temporary file over its target would replace the device itself when
    // run with enough rights. Neither that nor a leftover temporary file may be seen.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/null.toml.tmp"));
}

// A login and a `context use` started a moment apart: whichever saves
// second saves over what the first saved, never over what it loaded before.
TEST_F(Binary, LoginRacingContextUseLosesNeitherChange) {
    serve_me(200, R"({"display_name":"Ada"})");
    // The fixed seed gives the same delays in every run of the test. `random() % 81` spreads them
    // over 0 to 80 ms, so the second command starts at various points of the login.
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        // Each round starts again from contexts a and b with a current, so a change left from the
        // round before cannot hide a lost one.
        write_text(config_path(), "current = \"a\"\n\n[contexts.a]\nserver = \"https://a\"\ntoken = \"cvk_a\"\n\n"
                                  "[contexts.b]\nserver = \"https://b\"\ntoken = \"cvk_b\"\n");
        const auto delay = std::chrono::milliseconds(random() % 81);
        Result login;
        // Both threads only read `env`, and `login` is written by this one alone and read after
        // the join.
        std::thread first([&] { login = run({"login", "--server", api.url(), "--name", "new"}, "cvk_new\n"); });
        std::this_thread::sleep_for(delay);
        Result use = run({"context", "use", "b"});
        // Join before the first ASSERT: a failing one returns from the test, and destroying a
        // thread that is still joinable ends the whole test program.
        first.join();
        ASSERT_EQ(login.status, 0) << login.err;
        ASSERT_EQ(use.status, 0) << use.err;
        const std::string text = read_text(config_path());
        // This table goes missing if `context use` loads the file before the login saves and then
        // writes its older copy back.
        EXPECT_NE(text.find("[contexts.new]"), std::string::npos) << "round " << round << ", " << delay.count() << " ms\n"
                                                                  << text;
        // The use either came last, or the login's context was made current after it.
        EXPECT_TRUE(text.starts_with("current = \"b\"") || text.starts_with("current = \"new\"")) << text;
        EXPECT_NE(text.find("[contexts.b]"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace corvcli::e2e
