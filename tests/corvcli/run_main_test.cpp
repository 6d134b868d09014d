/*
 * Drives `run_main` in-process and checks what a caller of the program sees: the exit status,
 * standard output and standard error. Arguments, a map-backed environment and a fake console go in
 * through the fixture's `run`. The context and login commands are carried out by `run_main`
 * itself, while other commands reach the dispatcher a test installs with `on_dispatch`, whose
 * return value or exception decides the status. The environment and the contexts file persist from
 * one `run` to the next within a test. The closing tests call `diagnostic_line` directly to fix
 * the format of a finding's line.
 */
#include "corvcli/run_main.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <regex>

#include "../support/error_bodies.hpp"
#include "../support/fake_server.hpp"
#include "../support/whole_replies.hpp"
#include "cv-core/error.hpp"
#include "fake_console.hpp"
#include "files.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/output/pieces.hpp"

namespace corvcli {
namespace {

namespace fs = std::filesystem;
namespace api = va_deveziru::api;
using testing::FakeConsole;
using testing::read_text;
using testing::write_text;
using va_deveziru::Command;
using va_deveziru::cmds::CommandEnv;

class RunMain : public ::testing::Test {
protected:
    // Points the program at a contexts file in the temporary directory, so the tests neither read
    // nor change the one belonging to the user who runs them.
    RunMain() { env.set("CORVCLI_CONFIG", config_path().string()); }

    fs::path config_path() const { return dir / "corvcli/config.toml"; }

    // Each call gets a fresh console, so `fake` shows the latest run alone, whereas `env`,
    // `dispatcher` and the contexts file carry over. A test must therefore call `on_dispatch`
    // before the `run` it is meant for. Standard input counts as piped, not as a terminal.
    ExitStatus run(std::vector<std::string> args, const std::string& input = "") {
        fake = std::make_unique<FakeConsole>(input, false, dir.path().string());
        RunOptions options{dispatcher, [](std::chrono::milliseconds) {}};
        return run_main(args, env, fake->console, options);
    }

    // A dispatcher that records what it was given and then does `then`.
    void on_dispatch(std::function<ExitStatus(CommandEnv&)> then) {
        // The name is recorded before `then` is called, so it is known even when `then` throws.
        // `then` itself is copied, but the tests' callbacks often refer to their locals, so a
        // dispatcher must not be run once those are gone.
        dispatcher = [this, then](Command command, CommandEnv& command_env) {
            dispatched = std::string(command.name());
            return then(command_env);
        };
    }

    cv_test::TempDir dir;
    MapEnvironment env;
    Dispatcher dispatcher;
    // Empty until a command is first dispatched, then holds the latest name; `run` does not clear
    // it.
    std::optional<std::string> dispatched;
    std::unique_ptr<FakeConsole> fake;
};

// Goes through `from_response`, so the message, findings and printed JSON of the error are derived
// from the body text and not set by hand.
api::ApiError api_error(int status, const std::string& body) {
    return api::ApiError::from_response(api::Response{static_cast<std::uint16_t>(status), {}, body});
}

TEST_F(RunMain, HelpAndVersionGoToStandardOutput) {
    EXPECT_EQ(run({"--version"}), 0);
    // The match must cover the whole output, so nothing may precede or follow the line. Of the
    // part in parentheses only the form, twelve hexadecimal digits, is fixed.
    EXPECT_TRUE(std::regex_match(fake->out.str(), std::regex("corvcli 1\\.0\\.0-rc\\.5 \\([0-9a-f]{12}\\)\n")))
        << fake->out.str();
    EXPECT_EQ(fake->err.str(), "");
    EXPECT_EQ(run({"-V"}), 0);
    EXPECT_TRUE(fake->out.str().starts_with("corvcli 1.0.0-rc.5 ("));

    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_TRUE(fake->out.str().find("Usage: corvcli ") != std::string::npos) << fake->out.str();
    EXPECT_EQ(fake->err.str(), "");
}

TEST_F(RunMain, ParserErrorsGoToStandardErrorWithStatus2) {
    // The first entry is a call with no arguments at all, which is a usage error here, unlike an
    // explicit `--help`. The last two name a command but leave out its required option or
    // subcommand.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--bogus"}, {"login"}, {"context"}}) {
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(fake->out.str(), "");
        EXPECT_TRUE(fake->err.str().find("corvcli") != std::string::npos) << fake->err.str();
    }
    EXPECT_FALSE(dispatched);
}

TEST_F(RunMain, ContextCommandsRunHere) {
    // No contexts file exists yet, and that is not an error: the table is just its header and the
    // JSON an empty list. The output option is accepted before the command as well as after it.
    EXPECT_EQ(run({"context", "list"}), 0);
    EXPECT_EQ(fake->out.str(), "CURRENT  NAME  SERVER\n");
    EXPECT_EQ(run({"--output", "json", "context", "list"}), 0);
    EXPECT_EQ(fake->out.str(), "[]\n");
    EXPECT_EQ(run({"context", "list", "-o", "json"}), 0);
    EXPECT_EQ(fake->out.str(), "[]\n");

    write_text(config_path(), "[contexts.a]\nserver = \"https://a\"\ntoken = \"t\"\n");
    // The text is kept to show that a failed `use` does not rewrite the file, not even with the
    // same contents in another layout.
    const std::string before = read_text(config_path());
    EXPECT_EQ(run({"context", "use", "missing"}), 1);
    EXPECT_EQ(fake->err.str(), "error: no context missing\n");
    EXPECT_EQ(fake->out.str(), "");
    EXPECT_EQ(read_text(config_path()), before);

    // `use` prints its sentence even under `-o json`; the option affects `list` alone among the
    // context commands run here.
    EXPECT_EQ(run({"-o", "json", "context", "use", "a"}), 0);
    EXPECT_EQ(fake->out.str(), "using context a\n");
    EXPECT_FALSE(dispatched);
}

TEST_F(RunMain, LoginRunsHere) {
    cv_test::FakeServer server;
    server.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"display_name":"Ada","tenant":{"slug":"acme"}})", "application/json");
    });
    server.start();
    // Neither the overrides nor --output change what login does.
    env.set("CORVCLI_SERVER", "https://elsewhere.example");
    env.set("CORVCLI_TOKEN", "cvk_env");
    EXPECT_EQ(run({"-o", "json", "login", "--server", server.url() + "/", "--name", "dev"}, "cvk_piped\r\n"), 0);
    EXPECT_EQ(fake->out.str(), "logged in to " + server.url() + " as Ada in tenant acme; context dev\n");
    EXPECT_EQ(fake->err.str(), "");
    // Comparing the full text fixes the order and layout of the file. It also shows that the piped
    // token was stored without its carriage return, that the server lost its trailing slash, and
    // that neither override found its way in.
    EXPECT_EQ(read_text(config_path()),
              "current = \"dev\"\n\n[contexts.dev]\nserver = \"" + server.url() + "\"\ntoken = \"cvk_piped\"\n");
}

TEST_F(RunMain, LoginFailuresExitWith1) {
    cv_test::FakeServer server;
    server.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        // Thrown by a dispatched command, a 409 would end with status 3. Login must end with 1, so
        // this is the reply that tells the two paths apart.
        res.status = 409;
        res.set_content(R"({"title":"Conflict"})", "application/json");
    });
    server.start();
    // Even a conflict reply: the login's own message replaces the API error.
    EXPECT_EQ(run({"login", "--server", server.url()}, "cvk_x\n"), 1);
    // The body has neither `detail` nor `code`, so the message falls back to the title and has no
    // parentheses.
    EXPECT_EQ(fake->err.str(), "error: " + server.url() + " did not accept the token: 409 Conflict\n");
    EXPECT_EQ(run({"login", "--server", "https://"}, "cvk_x\n"), 1);
    EXPECT_EQ(fake->err.str(), "error: --server must be an http(s) URL\n");
}

TEST_F(RunMain, OtherCommandsGetTheirEnvironmentAndStatus) {
    on_dispatch([](CommandEnv& e) {
        // Writes back the parsed global options, so that the comparison of standard output shows
        // they reached the command.
        e.out.write_all(std::string(e.json ? "json" : "table") + (e.no_wait ? " no-wait" : "") + "\n");
        return ExitStatus{3};
    });
    env.set("XDG_CACHE_HOME", "/cache");
    EXPECT_EQ(run({"-o", "json", "--no-wait", "hosts"}), 3);
    EXPECT_EQ(dispatched, "hosts");
    EXPECT_EQ(fake->out.str(), "json no-wait\n");
    // A negative outcome is no error.
    EXPECT_EQ(fake->err.str(), "");

    on_dispatch([&](CommandEnv& e) {
        EXPECT_EQ(e.cwd, dir.path());
        // The program adds its own directory name to `XDG_CACHE_HOME`.
        EXPECT_EQ(e.cache_dir, fs::path("/cache/corvcli"));
        EXPECT_EQ(e.poll_interval, std::chrono::seconds(2));
        EXPECT_FALSE(e.stdin_is_terminal);
        // With no contexts file and no override the client simply has no server; dispatching the
        // command is not refused for it.
        EXPECT_EQ(e.client().server(), std::nullopt);
        return ExitStatus{0};
    });
    EXPECT_EQ(run({"status"}), 0);
    // The previous run left "hosts" here, so "status" proves that the second callback, with its
    // checks inside, was really called.
    EXPECT_EQ(dispatched, "status");
}

TEST_F(RunMain, TheContextIsChosenAndOverriddenFieldByField) {
    cv_test::FakeServer server;
    std::string authorization;
    server.server().Get("/api/v1/hosts", [&](const httplib::Request& req, httplib::Response& res) {
        authorization = req.get_header_value("Authorization");
        res.set_content("{}", "application/json");
    });
    server.start();
    // Context `a` is current but has an address under `.invalid`, a domain reserved never to
    // resolve; `b` points at the local server. Which of them was chosen can be told from the
    // server the client reports and the token it sends.
    write_text(config_path(), "current = \"a\"\n"
                              "[contexts.a]\nserver = \"https://unused.invalid\"\ntoken = \"cvk_a\"\n"
                              "[contexts.b]\nserver = \"" + server.url() + "\"\ntoken = \"cvk_b\"\n");
    std::optional<std::string> seen_server;
    on_dispatch([&](CommandEnv& e) {
        seen_server = e.client().server();
        // A request is sent only when the client points at the local server. For the other
        // addresses it is enough to see which server was chosen.
        if (seen_server == server.url()) cv_test::get(e.client(), "/api/v1/hosts");
        return ExitStatus{0};
    });

    EXPECT_EQ(run({"hosts"}), 0);
    EXPECT_EQ(seen_server, "https://unused.invalid");

    env.set("CORVCLI_CONTEXT", "b");
    EXPECT_EQ(run({"hosts"}), 0);
    // `CORVCLI_CONTEXT` wins over the file's `current`, so the request carries the token of `b`.
    EXPECT_EQ(authorization, "Bearer cvk_b");

    // Empty overrides count as unset; a set token replaces only the token.
    env.set("CORVCLI_SERVER", "");
    env.set("CORVCLI_TOKEN", "cvk_env");
    EXPECT_EQ(run({"hosts"}), 0);
    // The request still arrived, so the empty `CORVCLI_SERVER` left the server of `b` in place
    // while the token came from the environment.
    EXPECT_EQ(authorization, "Bearer cvk_env");

    env.set("CORVCLI_SERVER", "https://override.invalid");
    // Overrides also apply on top of a context named on the command line: the server is the one
    // from the environment, not that of `a`.
    EXPECT_EQ(run({"--context", "a", "hosts"}), 0);
    EXPECT_EQ(seen_server, "https://override.invalid");
}

// What a command's row does not ask for is never set up: a broken contexts
// file, CA file or context choice stops only the commands that talk to the
// server, and those fail as they always did, before any request.
TEST_F(RunMain, OnlyCommandsThatNeedTheServerReadItsSettings) {
    const std::string missing_ca = (dir / "missing.pem").string();
    struct Case {
        std::string config;
        std::map<std::string, std::string> vars;
        std::string hosts_error;
    };
    // Each row breaks one setting: a context without its token, a CA file that does not exist, and
    // a context name the file lacks. The last two use an empty contexts file, which is valid in
    // itself.
    const Case cases[] = {
        {"[contexts.a]\nserver = \"s\"\n", {},
         "error: reading " + config_path().string() + ": contexts.a: missing field `token`\n"},
        {"", {{"CORVCLI_CA_CERT", missing_ca}},
         "error: reading the CA certificate " + missing_ca + ": No such file or directory\n"},
        {"", {{"CORVCLI_CONTEXT", "nope"}}, "error: no context nope\n"},
    };
    for (const Case& c : cases) {
        write_text(config_path(), c.config);
        for (const auto& [name, value] : c.vars) env.set(name, value);

        EXPECT_EQ(run({"commands"}), 0) << c.hosts_error;
        EXPECT_TRUE(fake->out.str().starts_with("COMMAND ")) << fake->out.str();
        EXPECT_EQ(fake->err.str(), "");
        EXPECT_EQ(run({"--help"}), 0);
        EXPECT_EQ(fake->err.str(), "");

        // The same broken setting that `commands` and `--help` passed over must stop `hosts`, with
        // nothing on standard output.
        EXPECT_EQ(run({"hosts"}), 1);
        EXPECT_EQ(fake->out.str(), "");
        EXPECT_EQ(fake->err.str(), c.hosts_error);

        // `env` is shared by the rows, and an empty value counts as unset. Left in place, the
        // missing CA file of one row could cause the failure seen in the next.
        for (const auto& [name, value] : c.vars) env.set(name, "");
    }
}

// A reader or handler that asks for an argument its command does not define
// is the program's fault: an internal error with status 1, not a usage error.
TEST_F(RunMain, AMisspeltArgumentIdIsAnInternalError) {
    on_dispatch([](CommandEnv&) -> ExitStatus {
        va_deveziru::cli::Matches matches;
        // The id is misspelt on purpose. The lookup throws, so the cast only serves to give the
        // lambda its return type.
        return static_cast<ExitStatus>(matches.flag("no_wiat"));
    });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(), "error: internal error: the command line defines no argument no_wiat here\n");

    // And a command asking for what its row did not set up.
    on_dispatch([](CommandEnv& e) -> ExitStatus {
        // `hosts` does not ask for the context store in its row, so the accessor throws instead of
        // handing out something that was never set up.
        e.context_store();
        return 0;
    });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(),
              "error: internal error: the command asked for the contexts without setting them up in its row\n");
}

TEST_F(RunMain, ApiErrorsPrintTheirMessageAndDiagnostics) {
    const std::string body =
        R"({"code":"changeset.invalid","detail":"the change set does not validate","diagnostics":[)"
        R"({"level":"spec","severity":"error","code":"spec.invalid_name","message":"invalid name",)"
        R"("file":"layers/base.toml","line":3,"path":"metadata.name"},)"
        R"({"level":"schema","severity":"warning","code":"c.w","message":"odd","host":"web-1"},)"
        R"({"level":"sandbox","severity":"info","code":"c.i","message":"note","agent_kind":"vector",)"
        R"("agent_version":"0.40.1"}]})";
    on_dispatch([&](CommandEnv&) -> ExitStatus {
        // The note "submitting CS-4" is absent from the expected output: for an API error the
        // reply's own message is printed without the context around it. Other errors do print
        // theirs, as `OtherErrorsPrintTheirFullText` shows.
        cv_core::with_context("submitting CS-4", [&] { throw api_error(422, body); });
        return 0;
    });
    EXPECT_EQ(run({"hosts"}), 3);
    EXPECT_EQ(fake->out.str(), "");
    // The second and third findings have neither file nor path, so the location between the level
    // and the bracket is empty. That is why two spaces stand there, as in "[schema]  [web-1]".
    EXPECT_EQ(fake->err.str(),
              "error: 422 the change set does not validate (changeset.invalid)\n"
              "  error [spec] layers/base.toml:3 metadata.name: invalid name (spec.invalid_name)\n"
              "  warning [schema]  [web-1]: odd (c.w)\n"
              "  info [sandbox]  [vector 0.40.1]: note (c.i)\n");

    // Under `-o json` the reply's body goes to standard output, indented by two and with its
    // members sorted, so `b` comes before `title` although it was sent after it. The message still
    // goes to standard error.
    on_dispatch([](CommandEnv&) -> ExitStatus { throw api_error(409, R"({"title":"Conflict","b":[1]})"); });
    EXPECT_EQ(run({"-o", "json", "hosts"}), 3);
    EXPECT_EQ(fake->out.str(), "{\n  \"b\": [\n    1\n  ],\n  \"title\": \"Conflict\"\n}\n");
    EXPECT_EQ(fake->err.str(), "error: 409 Conflict\n");

    // An empty body offers no title, so "HTTP 500" takes its place after the status number. Unlike
    // 409 and 422, a 500 ends with status 1.
    on_dispatch([](CommandEnv&) -> ExitStatus { throw api_error(500, ""); });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(), "error: 500 HTTP 500\n");
}

// A failed call prints, in either output, what it printed when its body
// was built whole: its JSON in `-o json`, then its message and findings.
TEST_F(RunMain, FailedCallsPrintTheirBodyAsBuiltWhole) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        const std::string body = cv_test::error_body(seed);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << cv_core::text::excerpt(body, 300));
        // The status follows the seed modulo 3 and the output format the seed modulo 2, so six
        // seeds in a row cover the four combinations: 0 is 409 in JSON, 1 is 500 as a table, 2 is
        // 500 in JSON and 3 is 409 as a table.
        const std::uint16_t status = seed % 3 == 0 ? 409 : 500;
        const cv_test::WholeProblem whole = cv_test::whole_problem(status, body);
        // Only the message passes through `one_line`. The line breaks between it and the findings
        // are added afterwards, since `one_line` would fold them.
        std::string err = "error: " + va_deveziru::output::one_line(whole.message) + "\n";
        for (const auto& diagnostic : whole.diagnostics)
            err += "  " + va_deveziru::diagnostic_line(diagnostic) + "\n";
        on_dispatch([&](CommandEnv&) -> ExitStatus { throw api_error(status, body); });
        const bool json = seed % 2 == 0;
        EXPECT_EQ(run(json ? std::vector<std::string>{"-o", "json", "hosts"} : std::vector<std::string>{"hosts"}),
                  status == 409 ? 3 : 1);
        EXPECT_EQ(fake->out.str(), json ? whole.printed : "");
        EXPECT_EQ(fake->err.str(), err);
    }
}

TEST_F(RunMain, OtherErrorsPrintTheirFullText) {
    on_dispatch([](CommandEnv&) -> ExitStatus {
        // Wrapping the error in a context must keep its kind: it still ends with status 2, the one
        // for usage errors, while its text gains the prefix.
        cv_core::with_context("resolving web-1", [] { throw cv_core::UsageError("host web-1 has several agents; give --kind"); });
        return 0;
    });
    EXPECT_EQ(run({"hosts"}), 2);
    EXPECT_EQ(fake->err.str(), "error: resolving web-1: host web-1 has several agents; give --kind\n");

    // An exception from outside the program's own error types is caught as well and ends with
    // status 1 and its `what()` text.
    on_dispatch([](CommandEnv&) -> ExitStatus { throw std::runtime_error("boom"); });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(), "error: boom\n");
}

// Text from outside inside an error (a reply's detail, a path, an entry
// name) is one line without controls; the error's own notes keep their
// lines.
TEST_F(RunMain, OutsideTextInAnErrorStaysOnItsLine) {
    on_dispatch([](CommandEnv&) -> ExitStatus {
        // Line feeds and tabs become spaces, while other controls become U+FFFD. So "a\nb" turns
        // into "a b", and the escape byte before "[2J" is replaced, which leaves those three
        // characters as plain text.
        cv_core::with_context("reading a\nb\x1b[2J", [] {
            // The note is added by the program itself and keeps its own line, whereas the line
            // feed before "forged" must not start one.
            throw cv_core::Error("bad \u009bentry\x7f\tname\nforged").add_note("a remedy of our own");
        });
        return 0;
    });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(), "error: reading a b\uFFFD[2J: bad \uFFFDentry\uFFFD name forged\na remedy of our own\n");

    on_dispatch([](CommandEnv&) -> ExitStatus {
        // In a raw string the escapes belong to the JSON, so the controls come into being only
        // when the body is parsed; cleaning the raw body would miss them. The carriage return in
        // the code becomes U+FFFD, not a space.
        throw api_error(422, R"({"detail":"no\n\u001b]0;t\u0007pe","code":"c\r","diagnostics":[)"
                             R"({"level":"spec","severity":"error","code":"x","message":"m\nforged\u009b"}]})");
    });
    EXPECT_EQ(run({"hosts"}), 3);
    EXPECT_EQ(fake->err.str(), "error: 422 no \uFFFD]0;t\uFFFDpe (c\uFFFD)\n  error [spec] m forged\uFFFD (x)\n");

    on_dispatch([](CommandEnv&) -> ExitStatus { throw std::runtime_error("boom\n\x1b[2J"); });
    EXPECT_EQ(run({"hosts"}), 1);
    EXPECT_EQ(fake->err.str(), "error: boom \uFFFD[2J\n");
}

TEST_F(RunMain, ABrokenStandardErrorDoesNotChangeTheStatus) {
    // `run` wires up the fake console's own standard error, so this test builds its console by
    // hand. Failing to print the message must neither throw out of `run_main` nor replace the
    // status already decided: 1 for the missing context, 2 for the bad option.
    testing::BrokenWriter broken;
    FakeConsole fake_console;
    Console console{dir.path(), fake_console.input, fake_console.out, broken, false, nullptr};
    EXPECT_EQ(run_main(std::vector<std::string>{"context", "use", "x"}, env, console), 1);
    EXPECT_EQ(run_main(std::vector<std::string>{"--bogus"}, env, console), 2);
}

TEST(DiagnosticLine, BuildsTheLocationFromWhatIsPresent) {
    using cv_spec::Diagnostic;
    using cv_spec::Level;
    // A new finding has severity error and no location. Level `L1` prints as "spec" and `L0` as
    // "syntax".
    Diagnostic full = Diagnostic::new_(Level::L1, "spec.invalid_name", "invalid name");
    full.file = "layers/base.toml";
    full.line = 3;
    full.path = "metadata.name";
    EXPECT_EQ(va_deveziru::diagnostic_line(full),
              "error [spec] layers/base.toml:3 metadata.name: invalid name (spec.invalid_name)");

    Diagnostic bare = Diagnostic::new_(Level::L0, "spec.syntax", "bad");
    EXPECT_EQ(va_deveziru::diagnostic_line(bare), "error [syntax] bad (spec.syntax)");

    Diagnostic line_only = bare;
    // A line number without a file, and an agent kind without a version, are left out, so the
    // result equals that of `bare`. With no location at all the colon before the message goes too.
    line_only.line = 9;
    line_only.agent_kind = "vector";
    EXPECT_EQ(va_deveziru::diagnostic_line(line_only), "error [syntax] bad (spec.syntax)");

    Diagnostic path_host = bare;
    // A path without a file stands alone as the location. The host and the agent follow in
    // brackets of their own, and the colon comes after the last of them.
    path_host.path = "spec.x";
    path_host.host = "h";
    path_host.agent_kind = "telegraf";
    path_host.agent_version = "1.30";
    path_host.severity = cv_spec::Severity::Warning;
    EXPECT_EQ(va_deveziru::diagnostic_line(path_host), "warning [syntax] spec.x [h] [telegraf 1.30]: bad (spec.syntax)");
}

// Each text of a finding is cut within its line, not the line as a whole: a
// finding of ordinary length prints whole, a message of any length ends
// cut at its bound with its code after it, and no other text runs on.
TEST(DiagnosticLine, CutsEachTextWithinTheLine) {
    using cv_spec::Diagnostic;
    const std::string dots = "\u2026";
    Diagnostic ordinary = Diagnostic::new_(cv_spec::Level::L1, "spec.grok_pattern_undefined",
                                           "the pattern refers to %{NGINX_UPSTREAM_TIMING}, which no pattern file of this "
                                           "layer or the layers below it defines; define it or remove the reference");
    ordinary.file = "layers/teams/observability/web-frontends/nginx-access.toml";
    ordinary.line = 123;
    ordinary.path = "spec.instances.nginx_access.inputs.tail.grok_patterns.access_line";
    ordinary.host = "web-frontend-07.eu-west-1.prod.example.net";
    Diagnostic long_message = ordinary;
    long_message.message = std::string(100'000, 'm');
    Diagnostic long_texts = ordinary;
    long_texts.file = std::string(1000, 'f');
    long_texts.path = std::string(1000, 'p');
    long_texts.host = std::string(1000, 'h');
    long_texts.code = std::string(1000, 'c');
    long_texts.agent_kind = std::string(1000, 'k');
    long_texts.agent_version = "1.30";
    // File, path, host, agent kind and code are each cut to 256 characters plus an ellipsis; the
    // message has the larger bound of 1024. The line number, the agent version and the brackets
    // are added after the cut, so they survive it.
    const auto cut_of = [&](char c) { return std::string(256, c) + dots; };
    const struct {
        Diagnostic finding;
        std::string line;
    } cases[] = {
        {ordinary,
         "error [spec] layers/teams/observability/web-frontends/nginx-access.toml:123 "
         "spec.instances.nginx_access.inputs.tail.grok_patterns.access_line [web-frontend-07.eu-west-1.prod.example.net]: "
         "the pattern refers to %{NGINX_UPSTREAM_TIMING}, which no pattern file of this layer or the layers below it "
         "defines; define it or remove the reference (spec.grok_pattern_undefined)"},
        {long_message,
         "error [spec] layers/teams/observability/web-frontends/nginx-access.toml:123 "
         "spec.instances.nginx_access.inputs.tail.grok_patterns.access_line [web-frontend-07.eu-west-1.prod.example.net]: " +
             std::string(1024, 'm') + dots + " (spec.grok_pattern_undefined)"},
        {long_texts, "error [spec] " + cut_of('f') + ":123 " + cut_of('p') + " [" + cut_of('h') + "] [" + cut_of('k') +
                         " 1.30]: " + ordinary.message + " (" + cut_of('c') + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(va_deveziru::diagnostic_line(c.finding), c.line);
    }
    // Shows that the example means something: the ordinary line is longer than 256 bytes, so a
    // bound of that size on the whole line would have cut it. The 100,000-character message still
    // ends up below 1500 bytes with its location and code.
    EXPECT_GT(va_deveziru::diagnostic_line(ordinary).size(), 256u);
    EXPECT_LT(va_deveziru::diagnostic_line(long_message).size(), 1500u);
}

}  // namespace
}  // namespace corvcli
