// `agent enroll` through the built program against a fake agent listener
// over TLS, and the enrollment-token commands against a fake API.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/temp_dir.hpp"
#include "../support/test_pki.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// Enrolls agents through a TLS listener whose reply each test picks, then checks the program's
// output, exit status, written files and the requests that arrived. A test calls serve or
// serve_text first, which installs the route and starts the listener, and then passes
// listener.url() to run. Tests of failures that come before any request skip that step. The
// certificates are shared by the whole suite, while the listener, request log, folders and
// environment are new for each test.
class EnrollE2e : public ::testing::Test {
protected:
    // Runs before the first fixture is built, which matters because the constructor and the
    // listener's initializer both dereference pki.
    static void SetUpTestSuite() { pki = new cv_test::TestPki(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    static cv_test::TestPki* pki;

    EnrollE2e() {
        env["CORVCLI_CA_CERT"] = pki->ca_cert().string();
    }

    void serve(json reply) { serve_text(reply.dump()); }
    // Takes raw text so that a test can send a body that is not valid JSON. The handler keeps its
    // own copy of the body, since it is called long after this method has returned.
    void serve_text(std::string body) {
        // The agent kind is left open in the pattern; tests read the kind that was really asked
        // for from seen.
        listener.server().Post("/agent/v1/.*/enroll",
                               [this, body](const httplib::Request& req, httplib::Response& res) {
                                   seen.record(req);
                                   res.set_content(body, "application/json");
                               });
        listener.start();
    }

    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, wd.path().string(), std::nullopt});
    }

    // Declared before listener and so destroyed after it, because the handler writes here for as
    // long as the listener serves.
    cv_test::RequestLog seen;
    cv_test::FakeServer listener{pki->server()};
    cv_test::TempDir home;
    cv_test::TempDir wd;
    std::map<std::string, std::string> env = program_env(home);
};
cv_test::TestPki* EnrollE2e::pki = nullptr;

// Two tokens are in play: T from the command line travels as the bearer credential, and "at" from
// the reply is what gets printed for the agent's environment.
TEST_F(EnrollE2e, CorvaneAgentWithoutContextsFile) {
    serve({{"token", "at"}, {"instance_id", "i-9"}});
    const Result r = run({"agent", "enroll", "corvane-agent", "--token", "T", "--hostname", "node-a", "--agent-url",
                          listener.url()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "CORVANE_SERVER_URL=" + listener.url() + "\nCORVANE_AGENT_TOKEN=at\nCORVANE_INSTANCE_ID=i-9\n");
    EXPECT_EQ(seen.paths(), std::vector<std::string>{"/agent/v1/corvane-agent/enroll"});
    EXPECT_EQ(seen.header_values("authorization"), std::vector<std::string>{"Bearer T"});
}

// The listener is never started here. The missing URL ends with status 1, unlike the parser errors
// below, which end with 2.
TEST_F(EnrollE2e, NoAgentUrl) {
    const Result r = run({"agent", "enroll", "corvane-agent", "--token", "T"});
    EXPECT_EQ(r.err, "error: no agent URL: give --agent-url or log in\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(EnrollE2e, TelegrafOutFile) {
    serve({{"token", "tt"}, {"instance_id", "i-7"}, {"pending_approval", true}});
    // Stands in for --token, which this command line leaves out.
    env["CORVANE_ENROLLMENT_TOKEN"] = "T";
    const Result r = run({"agent", "enroll", "telegraf", "--hostname", "node-a", "--agent-url", listener.url(),
                          "--out", "telegraf.env"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "enrolled node-a as i-7 (pending approval); wrote " + (wd / "telegraf.env").string() + "\n");
    struct stat st {};
    ASSERT_EQ(::stat((wd / "telegraf.env").c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be exactly
    // 0600: the file holds a token.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(EnrollE2e, VectorIntoARootThatDoesNotExistYet) {
    serve({{"bootstrap", "[api]\n"}, {"instance_id", "i-3"}});
    const Result r = run({"agent", "enroll", "vector", "--token", "T", "--hostname", "node-a", "--agent-url",
                          listener.url(), "--root", "new-root"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The relative --root is resolved against the working folder of the run, and the printed paths
    // are absolute.
    const std::filesystem::path root = wd / "new-root";
    EXPECT_EQ(r.out, "enrolled node-a as i-3; wrote " + (root / "etc/vector/corvane.toml").string() + ", " +
                         (root / "etc/default/vector").string() + ", " +
                         (root / "etc/systemd/system/vector.service.d/corvane.conf").string() +
                         "\nnext: systemctl daemon-reload && systemctl enable --now vector\n");
    // The deepest of the three paths, so its presence shows that the missing parent folders were
    // created too.
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "etc/systemd/system/vector.service.d/corvane.conf"));
}

TEST_F(EnrollE2e, ALinkInTheWayIsRefusedBeforeTheListenerIsAsked) {
    serve({{"bootstrap", "[api]\n"}, {"instance_id", "i-3"}});
    std::filesystem::create_directories(wd / "r/etc");
    // The link leads to a real, writable folder. Following it would succeed and leave corvane.toml
    // in home, which the last check looks for.
    std::filesystem::create_directory_symlink(home.path(), wd / "r/etc/vector");
    const Result r = run({"agent", "enroll", "vector", "--token", "T", "--agent-url", listener.url(), "--root", "r"});
    EXPECT_EQ(r.err, "error: " + (wd / "r/etc/vector").string() + " is a symbolic link; refusing to write through it\n");
    EXPECT_EQ(r.status, 1);
    // An empty log shows that the target paths are checked before the token is sent.
    EXPECT_EQ(seen.paths(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(home / "corvane.toml"));
}

TEST_F(EnrollE2e, AMalformedReplyIsNotQuoted) {
    // The text breaks off after the colon, so parsing fails once the token has already been read.
    // JSON parse messages can quote their input, hence the search for the token's prefix below;
    // the column is left open.
    serve_text(R"({"token": "cvat_SECRET", "instance_id": )");
    const Result r = run({"agent", "enroll", "telegraf", "--token", "T", "--agent-url", listener.url(), "--out", "t.env"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: the enrollment response is not JSON: parse error at line 1, column ")) << r.err;
    EXPECT_EQ(r.err.find("cvat_"), std::string::npos) << r.err;
    EXPECT_EQ(seen.paths(), std::vector<std::string>{"/agent/v1/telegraf/enroll"});
}

TEST_F(EnrollE2e, ParserErrorsNeverShowTheToken) {
    // Three ways to make the parser reject the token: given twice, holding a byte that is not
    // valid UTF-8, and starting with a dash like an option. Each is a usage error with status 2.
    const Result twice = run({"agent", "enroll", "telegraf", "--token", "cve_secret", "--token", "cve_secret"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err.find("cve_secret"), std::string::npos) << twice.err;
    const Result invalid = run({"agent", "enroll", "telegraf", "--token", "cve_\xff"});
    EXPECT_EQ(invalid.status, 2);
    // Looks for the prefix alone, since the byte after it could be printed in another form.
    EXPECT_EQ(invalid.err.find("cve_"), std::string::npos) << invalid.err;
    const Result dash = run({"agent", "enroll", "telegraf", "--token", "-cve_secret"});
    EXPECT_EQ(dash.status, 2);
    EXPECT_EQ(dash.err.find("cve_secret"), std::string::npos) << dash.err;
}

TEST_F(EnrollE2e, EnrollmentTokenRevokeOfAnUnknownName) {
    cv_test::FakeServer api;
    api.server().Get("/api/v1/enrollment-tokens", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"items":[{"name":"other","id":"t2"}]})", "application/json");
    });
    api.start();
    env["CORVCLI_SERVER"] = api.url();
    env["CORVCLI_TOKEN"] = "cvk_test";
    // The fixture points this at the test certificate, but this API server is created without TLS.
    env.erase("CORVCLI_CA_CERT");
    // The listing holds just "other", so looking up "lab" by name finds no id to revoke.
    const Result r = run({"enrollment-token", "revoke", "lab"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: no \"lab\" in /api/v1/enrollment-tokens\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace corvcli::e2e
