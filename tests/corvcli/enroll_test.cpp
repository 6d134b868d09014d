// `agent enroll` at the handler level, against a fake agent listener over
// real TLS, with the files it writes under temporary roots.

#include "va-deveziru/cmds/fleet_enroll.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/fake_server.hpp"
#include "../support/temp_dir.hpp"
#include "../support/random_pages.hpp"
#include "../support/same_text.hpp"
#include "../support/test_pki.hpp"
#include "corvcli/http.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json_parse.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/enroll_files.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/writer.hpp"

namespace va_deveziru {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits and keeps the permission, setuid, setgid and sticky bits, so a private regular
// file gives exactly 0600.
mode_t mode_of(const stdfs::path& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st.st_mode & 07777;
}

std::string read(const stdfs::path& file) { return cv_core::fs::read_file(file); }

// The fake agent listener: answers each enrolment with `reply` and each
// configuration check with `check_status`, and records what it saw.
class Enroll : public ::testing::Test {
protected:
    // The keys and certificates are made once and shared by the whole suite. This must run before
    // any fixture is built, because the `fake` member dereferences `pki` in its initializer.
    static void SetUpTestSuite() { pki = new cv_test::TestPki(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    static cv_test::TestPki* pki;

    // One request as the listener received it. An absent header reads as an empty string, so the
    // separate flags are what tell a missing header from an empty one.
    struct Seen {
        std::string method;
        std::string path;
        std::string authorization;
        bool has_authorization = false;
        bool has_idempotency_key = false;
        std::string body;
    };

    void SetUp() override {
        // Handlers run on the server's threads while the test body runs on its own, hence the
        // lock. The routes below capture this lambda by copy, so it outlives SetUp.
        auto record = [this](const httplib::Request& request) {
            const std::lock_guard lock(mutex);
            seen.push_back({request.method, request.path, request.get_header_value("authorization"),
                            request.has_header("authorization"), request.has_header("idempotency-key"), request.body});
        };
        // The pattern takes any agent kind, and the recorded path tells which one was asked for.
        // Status and body are read when the request arrives, so a test may change them between
        // runs. Once `raw_reply` is set it wins over `reply` for the rest of that test.
        fake.server().Post("/agent/v1/.*/enroll", [this, record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = enroll_status;
            response.set_content(raw_reply ? *raw_reply : reply.dump(), "application/json");
        });
        // Serves both the Vector configuration check and the Logstash pipeline check. The body
        // stays empty because the tests vary only the status.
        fake.server().Get("/agent/v1/.*", [this, record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = check_status;
        });
        fake.start();
    }

    // The API client a run gets: the context's server (none without a
    // contexts file) and its API token, which must never reach the listener.
    cmds::CommandEnv& env(std::optional<std::string> server = std::nullopt, bool json_mode = false) {
        // The transport is given the test CA so that it can verify the fake listener's
        // certificate. Its API token differs from the enrolment token `T`, so a mix-up would show
        // in the recorded authorization header.
        auto transport = corvcli::HttpTransport::new_(std::move(server), "cvk_api_token", pki->ca_cert());
        // The callback returns at once, so a pause requested through it costs the test no time.
        api::ApiClient client(transport, [](std::chrono::milliseconds) {});
        // Each call replaces the previous environment, so a reference from an earlier call must
        // not be kept. The writers belong to the fixture and carry over, which is why tests with
        // several runs clear `out` themselves.
        env_ = std::make_unique<cmds::CommandEnv>(cmds::CommandEnv{
            wd.path(), "/cache", std::chrono::seconds(2), std::move(client), out, err, input, false, json_mode, false});
        return *env_;
    }

    // A valid starting point that tests then alter. The agent URL is given outright, so no server
    // context is needed unless a test resets it.
    EnrollArgs args(EnrollAgent agent) {
        EnrollArgs a;
        a.agent = agent;
        a.token = "T";
        a.hostname = "node-a";
        a.agent_url = fake.url();
        return a;
    }

    // Returns a copy taken under the lock, so the caller can inspect it without racing a handler.
    // It holds every request since the test began, not just those of the last run.
    std::vector<Seen> requests() {
        const std::lock_guard lock(mutex);
        return seen;
    }

    cv_test::FakeServer fake{pki->server()};
    cv_test::TempDir wd;
    cv_test::TempDir root;
    json reply = json::object();
    std::optional<std::string> raw_reply;
    int enroll_status = 200;
    int check_status = 200;
    std::mutex mutex;
    std::vector<Seen> seen;
    io::StringWriter out;
    io::StringWriter err;
    std::istringstream input;
    std::unique_ptr<cmds::CommandEnv> env_;
};
cv_test::TestPki* Enroll::pki = nullptr;

TEST_F(Enroll, CorvaneAgentWithoutContextsPrintsItsEnvText) {
    reply = {{"token", "at"}, {"instance_id", "i-9"}};
    EXPECT_EQ(cmds::fleet::enroll(args(EnrollAgent::CorvaneAgent), env()), 0);
    EXPECT_EQ(out.str(), "CORVANE_SERVER_URL=" + fake.url() + "\nCORVANE_AGENT_TOKEN=at\nCORVANE_INSTANCE_ID=i-9\n");
    const std::vector<Seen> r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].path, "/agent/v1/corvane-agent/enroll");
    EXPECT_EQ(r[0].authorization, "Bearer T");
    EXPECT_FALSE(r[0].has_idempotency_key);
    // Compared as parsed JSON, so member order does not matter, but a member too many or too few
    // fails.
    EXPECT_EQ(json::parse(r[0].body), (json{{"arch", std::string(cmds::build_arch())}, {"hostname", "node-a"},
                                            {"os", "linux"}, {"version", "1.0.0-rc.5"}}));
}

TEST_F(Enroll, NoAgentUrlWithoutAServer) {
    EnrollArgs a = args(EnrollAgent::CorvaneAgent);
    // With neither an agent URL nor a server there is nothing to derive the listener from, and the
    // run must stop before a request is made.
    a.agent_url.reset();
    EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }), "no agent URL: give --agent-url or log in");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Enroll, TheServerUrlGivesTheListenerUrl) {
    // The fake listener is not on 8444: an unmatched port keeps the server's.
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.agent_url.reset();
    a.cert = "c.pem";
    a.key = "k.pem";
    reply = {{"token", "tt"}, {"instance_id", "i-1"}};
    // k.pem is never written, so the certificate and key pair is incomplete.
    wd.write("c.pem", "x");
    // No such client identity: the enrolment never leaves, the error says why.
    EXPECT_NE(cv_test::error_of([&] { cmds::fleet::enroll(a, env(fake.url() + "/")); }), cv_test::no_error);
    a.cert.reset();
    a.key.reset();
    // The server URL carries a trailing slash, and the request must still reach the enrolment
    // route.
    EXPECT_EQ(cmds::fleet::enroll(a, env(fake.url() + "/")), 0);
    EXPECT_EQ(out.str(), "TELEGRAF_CONTROLLER_TOKEN=tt\nCORVANE_INSTANCE_ID=i-1\n");
    EXPECT_EQ(requests().back().authorization, "Bearer T");
    // Indexing a mutable json object with an absent key inserts null, so this holds whether the
    // request leaves `tls_cert` out or sends it as null.
    EXPECT_EQ(json::parse(requests().back().body)["tls_cert"], nullptr);
}

TEST_F(Enroll, TelegrafOutFileIsPrivateAndReported) {
    reply = {{"token", "tt"}, {"instance_id", "i-7"}, {"pending_approval", true}};
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "telegraf.env";
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    // A relative --out path resolves against the environment's working directory, not that of the
    // test process.
    const stdfs::path file = wd / "telegraf.env";
    EXPECT_EQ(out.str(), "enrolled node-a as i-7 (pending approval); wrote " + file.string() + "\n");
    EXPECT_EQ(read(file), "TELEGRAF_CONTROLLER_TOKEN=tt\nCORVANE_INSTANCE_ID=i-7\n");
    // The file holds a credential, so neither group nor others may read it.
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(Enroll, JsonModeNamesTheFileInsteadOfTheSecret) {
    reply = {{"token", "tt"}, {"env", "E=1\n"}, {"instance_id", "i-7"}};
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "sub/telegraf.env";
    EXPECT_EQ(cmds::fleet::enroll(a, env(std::nullopt, true)), 0);
    // Both secret members are replaced by the same note, while the instance id is no secret and
    // prints as it came.
    const std::string written = "(written to " + (wd / "sub/telegraf.env").string() + ")";
    EXPECT_EQ(json::parse(out.str()), (json{{"token", written}, {"env", written}, {"instance_id", "i-7"}}));
    // The reply's own `env` text is written as it stands and takes precedence over text built from
    // the token, which would have begun with TELEGRAF_CONTROLLER_TOKEN. The missing `sub`
    // directory is created on the way.
    EXPECT_EQ(read(wd / "sub/telegraf.env"), "E=1\n");
}

// Neither into an env file nor onto the terminal: a C0 control, DEL or a C1
// control (NEL, CSI) in the token or the instance id is refused whole.
TEST_F(Enroll, AControlCharacterNeverReachesAnEnvFileOrTheTerminal) {
    // U+0080 and U+009F are the two ends of the C1 range, and DEL sits alone just below it. One
    // entry carries a whole terminal sequence after its control, to show that more than a lone
    // character is caught.
    const std::string controls[] = {"\n", "\r", "\x7f", "\u0085", "\u009b[2J", "\u0080", "\u009f"};
    for (const EnrollAgent agent : {EnrollAgent::Telegraf, EnrollAgent::CorvaneAgent}) {
        for (const char* member : {"token", "instance_id"}) {
            bool to_file = false;
            for (const std::string& control : controls) {
                // Standard output and the --out file in turn.
                to_file = !to_file;
                EnrollArgs a = args(agent);
                if (to_file) a.out = "agent.env";
                reply = {{"token", "tt"}, {"instance_id", "i-7"}};
                reply[member] = "x" + control + "y";
                out.clear();
                EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }),
                          std::string("the enrollment response's ") + member +
                              " holds a control character; nothing was written")
                    << word(agent) << " " << to_file << " " << member << " " << json(control).dump();
                EXPECT_EQ(out.str(), "");
                // Checked after the standard output runs as well, so a file left by the file run
                // before them would also be noticed.
                EXPECT_FALSE(stdfs::exists(wd / "agent.env"));
            }
        }
    }
    // Other characters beyond ASCII are the listener's to choose.
    reply = {{"token", "tt"}, {"instance_id", "i-\u00a0\u00e9\u0100"}};
    // U+00A0 comes directly after U+009F, so accepting it fixes the upper edge of the refused
    // range.
    out.clear();
    EXPECT_EQ(cmds::fleet::enroll(args(EnrollAgent::Telegraf), env()), 0);
    EXPECT_EQ(out.str(), "TELEGRAF_CONTROLLER_TOKEN=tt\nCORVANE_INSTANCE_ID=i-\u00a0\u00e9\u0100\n");
}

TEST_F(Enroll, ReuseKeepsAVectorBootstrapTheListenerStillAccepts) {
    const std::string bootstrap = "[sources.x]\n  Authorization = \"Bearer v-prev\"\n";
    wd.write("vector.toml", bootstrap);
    EnrollArgs a = args(EnrollAgent::Vector);
    a.out = "vector.toml";
    a.reuse = true;
    // A server error says nothing about the credential, so it must not cost a new enrolment: the
    // file stays and the run succeeds.
    check_status = 500;
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    EXPECT_EQ(out.str(), "node-a is still enrolled; kept " + (wd / "vector.toml").string() + "\n");
    std::vector<Seen> r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].path, "/agent/v1/vector/config");
    // The credential comes from the Authorization line inside the kept file. The enrolment token
    // `T` is not used for the check.
    EXPECT_EQ(r[0].authorization, "Bearer v-prev");
    EXPECT_EQ(read(wd / "vector.toml"), bootstrap);

    // Refused: enrol again and replace the file.
    check_status = 401;
    reply = {{"bootstrap", "new"}, {"instance_id", "i-2"}};
    out.clear();
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    EXPECT_EQ(requests().back().path, "/agent/v1/vector/enroll");
    EXPECT_EQ(read(wd / "vector.toml"), "new");
}

TEST_F(Enroll, ReuseOfTelegrafNeedsATokenAtTheLineStart) {
    // The leading space keeps the name from starting the line, so no stored token is found.
    wd.write("t.env", " TELEGRAF_CONTROLLER_TOKEN=old\n");
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "t.env";
    a.reuse = true;
    reply = {{"token", "new"}, {"instance_id", "i"}};
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    // A single POST shows that no check came first: without a credential to test, the run enrols
    // straight away.
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests().front().method, "POST");

    // The logstash check sends no credential at all.
    wd.write("l.env", "CORVANE_CONFIG_URL=https://l/agent/v1/logstash/cvl_p1/pipeline.conf\nTOKEN=x\n");
    a.agent = EnrollAgent::Logstash;
    a.out = "l.env";
    // The last request seen below is still the check, so a 404 counts as no refusal and no
    // enrolment follows it. The file names host `l`, yet the request reaches the fake listener:
    // only the path of the stored URL is used.
    check_status = 404;
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    EXPECT_EQ(requests().back().path, "/agent/v1/logstash/cvl_p1/pipeline.conf");
    EXPECT_FALSE(requests().back().has_authorization);

    // This agent has no reuse check, so the flag is an error rather than silently ignored.
    a.agent = EnrollAgent::CorvaneAgent;
    EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }), "--reuse supports telegraf, vector and logstash");
}

TEST_F(Enroll, VectorWritesItsFilesUnderTheRoot) {
    reply = {{"bootstrap", "[api]\n"}, {"instance_id", "i-3"}};
    EnrollArgs a = args(EnrollAgent::Vector);
    a.root = root.path();
    a.ca_file = "ca.pem";
    // The second run finds the files of the first and must replace them with the same contents,
    // modes and message.
    for (int run = 0; run < 2; ++run) {
        out.clear();
        EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
        const stdfs::path r = root.path();
        EXPECT_EQ(out.str(), "enrolled node-a as i-3; wrote " + (r / "etc/vector/corvane.toml").string() + ", " +
                                 (r / "etc/default/vector").string() + ", " +
                                 (r / "etc/systemd/system/vector.service.d/corvane.conf").string() +
                                 "\nnext: systemctl daemon-reload && systemctl enable --now vector\n");
        EXPECT_EQ(read(r / "etc/vector/corvane.toml"), "[api]\n");
        EXPECT_EQ(mode_of(r / "etc/vector/corvane.toml"), 0600u);
        // The path inside the file is the one the installed host will see, so it leaves out the
        // root prefix under which the file was written.
        EXPECT_EQ(read(r / "etc/default/vector"), "VECTOR_CONFIG=/etc/vector/corvane.toml\n");
        EXPECT_EQ(mode_of(r / "etc/default/vector"), 0600u);
        // In systemd an empty ExecStartPre= or ExecReload= clears the commands inherited from the
        // main unit, so those bare lines matter and are not leftovers.
        EXPECT_EQ(read(r / "etc/systemd/system/vector.service.d/corvane.conf"),
                  "# Written by Corvane enrollment (docs/agents/vector.md \u00a72).\n[Unit]\nStartLimitIntervalSec=0\n\n"
                  "[Service]\nExecStartPre=\nExecReload=\nRestartSec=10s\nStartLimitInterval=0\n");
    }
    // For Vector the CA path is passed on as given. No ca.pem exists in this test, so the command
    // does not read it locally either.
    EXPECT_EQ(json::parse(requests().back().body)["ca_file"], "ca.pem");
}

TEST_F(Enroll, VectorWithoutABootstrapWritesNothing) {
    // A null member counts as missing, just as an absent one would.
    reply = {{"bootstrap", nullptr}};
    EnrollArgs a = args(EnrollAgent::Vector);
    a.root = root.path();
    EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }), "the enrollment response has no bootstrap");
    // The root must be wholly empty: even directories created ahead of the failed step would fail
    // this.
    EXPECT_TRUE(stdfs::is_empty(root.path()));
}

TEST_F(Enroll, LogstashMergesItsBlocksAndRerunsToTheSameFiles) {
    const std::string settings = "# BEGIN corvane\nconfig.string: x\n# END corvane\n";
    const std::string environment = "# BEGIN corvane\nCORVANE_CONFIG_URL=u\n# END corvane\n";
    reply = {{"environment", environment}, {"settings_block", settings}, {"instance_id", "i-4"}};
    // An older marked block stands before a foreign setting. The merge takes the old block out,
    // keeps `pipeline.workers` and puts the new block at the end after a blank line.
    root.write("etc/logstash/logstash.yml", "# BEGIN corvane\nold: 1\n# END corvane\npipeline.workers: 2\n");
    // RUBYOPT does not survive the merge while JAVA_OPTS does, so the expected file is the
    // JAVA_OPTS line followed by the new block.
    root.write("etc/default/logstash", "JAVA_OPTS=x\nRUBYOPT=y\n");
    wd.write("ca.pem", "CA");
    EnrollArgs a = args(EnrollAgent::Logstash);
    a.root = root.path();
    a.ca_file = "ca.pem";
    // The second run starts from the first one's output. Equal results show that the block is
    // replaced rather than added again and that the blank line before it does not multiply.
    for (int run = 0; run < 2; ++run) {
        out.clear();
        EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
        EXPECT_EQ(read(root / "etc/logstash/logstash.yml"), "pipeline.workers: 2\n\n" + settings);
        EXPECT_EQ(read(root / "etc/default/logstash"), "JAVA_OPTS=x\n" + environment);
        EXPECT_EQ(read(root / "etc/logstash/corvane/ca.pem"), "CA");
    }
    EXPECT_EQ(out.str(), "enrolled node-a as i-4; wrote " + (root / "etc/logstash/logstash.yml").string() + ", " +
                             (root / "etc/default/logstash").string() + ", " +
                             (root / "etc/logstash/corvane/ca.pem").string() +
                             "\nnext: systemctl restart logstash (its pipelines.yml is no longer used); the heartbeat "
                             "trusts the CA once heartbeat.caFile = \"/etc/logstash/corvane/ca.pem\" is set in "
                             "settings/logstash.toml\n");
    // Unlike Vector, Logstash gets its own copy of the CA, so the request names where the copy
    // will lie on the host, without the root prefix and not as the local `ca.pem`.
    EXPECT_EQ(json::parse(requests().back().body)["ca_file"], "/etc/logstash/corvane/ca.pem");
}

TEST_F(Enroll, LogstashWithoutItsSettingsFileWritesNothing) {
    reply = {{"environment", "E"}, {"settings_block", "S"}};
    EnrollArgs a = args(EnrollAgent::Logstash);
    a.root = root.path();
    // The settings file is required beforehand, not created, since its absence suggests that
    // Logstash is not installed.
    EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }),
              (root / "etc/logstash/logstash.yml").string() + ": No such file or directory; is Logstash installed?");
    EXPECT_TRUE(stdfs::is_empty(root.path()));
}

TEST_F(Enroll, ARefusedEnrolmentIsAnApiError) {
    enroll_status = 409;
    reply = {{"detail", "token used up"}};
    EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(args(EnrollAgent::Telegraf), env()); }),
              "409 token used up");
    // The refusal is final: one request, with no second attempt.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Enroll, VectorCreatesAMissingRootWithItsParents) {
    reply = {{"bootstrap", "[api]\n"}, {"instance_id", "i-3"}};
    EnrollArgs a = args(EnrollAgent::Vector);
    // Neither `new` nor `new/root` exists, and the relative root resolves under the working
    // directory.
    a.root = "new/root";
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    EXPECT_EQ(read(wd / "new/root/etc/vector/corvane.toml"), "[api]\n");
    EXPECT_EQ(read(wd / "new/root/etc/default/vector"), "VECTOR_CONFIG=/etc/vector/corvane.toml\n");
    EXPECT_TRUE(stdfs::exists(wd / "new/root/etc/systemd/system/vector.service.d/corvane.conf"));
}

// Whatever the host would refuse is found before the enrolment is sent:
// the token is not spent, no request is seen, and nothing is written.
TEST_F(Enroll, ALocalRefusalSpendsNoToken) {
    // `build` gets the arguments as well as the root, because some obstacles lie in the files that
    // the options name.
    struct Case {
        const char* what;
        EnrollAgent agent;
        std::function<void(EnrollArgs&)> build;  // builds the obstacle under `root`
        std::string error;                       // the message, {root} standing for the root
    };
    const std::string link = " is a symbolic link; refusing to write through it";
    const std::vector<Case> cases{
        {"a linked directory", EnrollAgent::Vector,
         [this](EnrollArgs&) {
             stdfs::create_directories(root / "etc/systemd/system");
             stdfs::create_directory_symlink(wd.path(), root / "etc/systemd/system/vector.service.d");
         },
         "{root}/etc/systemd/system/vector.service.d" + link},
        {"a link at the defaults file", EnrollAgent::Vector,
         [this](EnrollArgs&) {
             stdfs::create_directories(root / "etc/default");
             // The link's target does not exist, so a check that followed links would see nothing
             // there. The link itself has to be examined.
             stdfs::create_symlink(wd / "elsewhere", root / "etc/default/vector");
         },
         "{root}/etc/default/vector" + link},
        {"a defaults file that is not UTF-8", EnrollAgent::Vector,
         [this](EnrollArgs&) { root.write("etc/default/vector", "A=\xff\n"); },
         "{root}/etc/default/vector: stream did not contain valid UTF-8"},
        {"a file where a directory goes", EnrollAgent::Vector,
         [this](EnrollArgs&) { root.write("etc/vector", "x"); }, "{root}/etc/vector: Not a directory"},
        {"a missing key file", EnrollAgent::Vector,
         [this](EnrollArgs& a) {
             // Only the certificate is written, so the error has to name the key.
             wd.write("c.pem", "CERT");
             a.cert = "c.pem";
             a.key = "k.pem";
         },
         wd.path().string() + "/k.pem: No such file or directory"},
        {"an owned setting in logstash.yml", EnrollAgent::Logstash,
         [this](EnrollArgs&) { root.write("etc/logstash/logstash.yml", "path.config: /x\n"); },
         "{root}/etc/logstash/logstash.yml: path.config is set in logstash.yml; remove it, Corvane sets it"},
        {"no logstash.yml", EnrollAgent::Logstash, [](EnrollArgs&) {},
         "{root}/etc/logstash/logstash.yml: No such file or directory; is Logstash installed?"},
        {"an unreadable Logstash environment file", EnrollAgent::Logstash,
         [this](EnrollArgs&) {
             root.write("etc/logstash/logstash.yml", "a: 1\n");
             // A directory in the file's place cannot be read by any user, whereas permission bits
             // would not stop a test running as root.
             stdfs::create_directories(root / "etc/default/logstash");
         },
         "{root}/etc/default/logstash: Is a directory"},
        {"a linked CA destination", EnrollAgent::Logstash,
         [this](EnrollArgs& a) {
             root.write("etc/logstash/logstash.yml", "a: 1\n");
             wd.write("ca.pem", "CA");
             stdfs::create_directory(root / "elsewhere");
             // The link leads to a real directory inside the same root, so it is refused for being
             // a link and not for where it points.
             stdfs::create_directory_symlink(root / "elsewhere", root / "etc/logstash/corvane");
             a.ca_file = "ca.pem";
         },
         "{root}/etc/logstash/corvane" + link},
        {"a link at the --out file", EnrollAgent::Telegraf,
         [this](EnrollArgs& a) {
             // This link lies in the working directory, which is not emptied between cases. It
             // would stay for any case added after this one that writes `t.env`.
             stdfs::create_symlink(root / "target", wd / "t.env");
             a.out = "t.env";
         },
         wd.path().string() + "/t.env" + link},
    };
    // One reply with the members the three agents here need, so a case that slipped past the local
    // checks would enrol successfully and fail the comparison of errors.
    reply = {{"bootstrap", "B"}, {"environment", "E"}, {"settings_block", "S"}, {"token", "t"}};
    for (const Case& c : cases) {
        // The root is rebuilt for each case, because the obstacle of one would otherwise block the
        // next.
        stdfs::remove_all(root.path());
        stdfs::create_directory(root.path());
        EnrollArgs a = args(c.agent);
        a.root = root.path();
        c.build(a);
        const auto before = stdfs::recursive_directory_iterator(root.path());
        // The iterator is single-pass, so the listing is stored before the run. It compares paths
        // only, not contents, and by default the walk does not descend into linked directories.
        std::vector<stdfs::path> entries(before, stdfs::recursive_directory_iterator());
        std::string expected = c.error;
        // "{root}" is six characters long, so "{root}/etc/vector: Not a directory" becomes the
        // real root followed by "/etc/vector: Not a directory". Messages about the working
        // directory hold their full path already and are left as they are.
        if (expected.starts_with("{root}")) expected = root.path().string() + expected.substr(6);
        EXPECT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }), expected) << c.what;
        // The record is never cleared, so one request sent in an earlier case would fail the later
        // ones too.
        EXPECT_TRUE(requests().empty()) << c.what;
        const auto after = stdfs::recursive_directory_iterator(root.path());
        EXPECT_EQ(std::vector<stdfs::path>(after, stdfs::recursive_directory_iterator()), entries) << c.what;
    }
}

TEST_F(Enroll, ARunClearsTheTemporariesOfAKilledRun) {
    reply = {{"bootstrap", "[api]\n"}, {"instance_id", "i-3"}};
    EnrollArgs a = args(EnrollAgent::Vector);
    a.root = root.path();
    // What a run killed while writing each file leaves: a temporary beside it.
    std::vector<stdfs::path> leftovers;
    for (const char* file : {"etc/vector/corvane.toml", "etc/default/vector",
                             "etc/systemd/system/vector.service.d/corvane.conf"}) {
        // The name comes from the same function the writer uses, so it matches what a run
        // recognizes as its own. It is made relative because `write` places files below the root.
        leftovers.push_back(root.write(cv_core::fs::temp_sibling(root / file).lexically_relative(root.path()),
                                       "TOKEN=from-the-killed-run"));
    }
    // It resembles a temporary of the defaults file but does not have a suffix of the expected
    // form, so the cleanup must pass over it.
    const stdfs::path someone_elses = root.write("etc/default/.vector.tmp-NOT-OURS", "keep");
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    for (const stdfs::path& leftover : leftovers) EXPECT_FALSE(stdfs::exists(leftover)) << leftover;
    EXPECT_TRUE(stdfs::exists(someone_elses));

    // The --out file's folder likewise.
    const stdfs::path out_leftover = wd.write(cv_core::fs::temp_sibling(wd / "t.env").filename(), "TOKEN=old");
    a.agent = EnrollAgent::Telegraf;
    a.out = "t.env";
    reply = {{"token", "t"}, {"instance_id", "i"}};
    EXPECT_EQ(cmds::fleet::enroll(a, env()), 0);
    EXPECT_FALSE(stdfs::exists(out_leftover));
}

TEST_F(Enroll, AMalformedReplyIsNeverQuoted) {
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "t.env";
    const std::string value = "syntax error while parsing value - ";
    // In order: cut off after a comma, complete but followed by more text, no JSON at all, and a
    // byte that is not UTF-8 inside the secret itself.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"token": "cvat_SECRET", "instance_id": "i-1",)",
         "syntax error while parsing object key - unexpected end of input; expected string literal"},
        {R"({"token": "cvat_SECRET"} trailing)", value + "invalid literal; expected end of input"},
        {"TELEGRAF_CONTROLLER_TOKEN=cvat_SECRET", value + "invalid literal"},
        {"{\"token\": \"cvat_SECRET\xff\"}", value + "invalid string: ill-formed UTF-8 byte"},
    };
    for (const auto& [body, reason] : cases) {
        raw_reply = body;
        const std::string error = cv_test::error_of([&] { cmds::fleet::enroll(a, env()); });
        EXPECT_EQ(error.find("cvat_"), std::string::npos) << error;
        EXPECT_TRUE(error.starts_with("the enrollment response is not JSON: parse error at line 1, column ")) << error;
        // The reason must end the message. The library's own errors normally go on to quote the
        // last text read, which here could hold part of the token.
        EXPECT_TRUE(error.ends_with(reason)) << error;
    }
    EXPECT_FALSE(stdfs::exists(wd / "t.env"));
}


// In JSON mode a reply of any shape (members named twice, of every kind,
// numbers only nlohmann-json reads) prints as the reply read whole with each
// secret member present naming the file instead.
TEST_F(Enroll, JsonModePrintsTheReplyAsReadWholeWithItsSecretsNamingTheFile) {
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "t.env";
    const std::string written = "(written to " + (wd / "t.env").string() + ")";
    // When a member occurs twice the parser keeps the last, so the first body's token is an
    // object. 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it
    // is read as a floating-point number.
    std::vector<std::string> bodies{R"({"token":"a","token":{"b":1},"env":"E=1\n","x":[1,2]})",
                                    R"({"env":[1],"env":"E=2\n","instance_id":"i","z":18446744073709551616})", "{}",
                                    R"( { "bootstrap" : 1 , "environment" : null } )"};
    // The seeds are fixed, so a failing body comes back on the next run.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        bodies.push_back(cv_test::RandomPages(seed, {"token", "env", "bootstrap", "environment", "instance_id", "x"},
                                              {"a", "token"})
                             .record());
    }
    std::size_t printed = 0;
    for (const std::string& body : bodies) {
        raw_reply = body;
        out.clear();
        // A token or instance id with a control character in it is refused
        // before anything is written.
        if (cv_test::error_of([&] { cmds::fleet::enroll(a, env(std::nullopt, true)); }) != cv_test::no_error) continue;
        ++printed;
        json whole = json::parse(body);
        // Presence decides, not the value: in the fourth fixed body both the 1 and the null are
        // replaced, while `{}` gains no members.
        for (const char* name : {"token", "env", "bootstrap", "environment"})
            if (whole.contains(name)) whole[name] = written;
        ASSERT_EQ(out.str(), output::pretty_json(whole) + "\n") << body;
    }
    // Refused replies are skipped above, so this keeps the test from passing with hardly any
    // comparison made: with 44 bodies, at least 23 must print.
    EXPECT_GT(printed, bodies.size() / 2);
}
// In table mode a reply of any shape (members named twice, of every kind,
// lists and objects at any depth) gives the credential the reply read whole
// gave, on standard output and in the --out file alike.
TEST_F(Enroll, TableModeWritesTheCredentialOfTheReplyReadWhole) {
    // An object with its own `token` lies below 120 lists, so a nested member must not be taken
    // for the top-level one.
    const std::string deep = std::string(120, '[') + R"({"token":"d"})" + std::string(120, ']');
    std::vector<std::string> bodies{
        R"({"token":"a","token":{"b":1},"instance_id":"i","instance_id":"j","x":[1,{"token":"n"}]})",
        R"({"env":[1],"env":"E=2\n","token":"t","instance_id":["i"]})",
        R"({"env":{"env":"x"},"token":"t2","token":"t3","instance_id":{"a":"i"}})",
        R"({"token":)" + deep + R"(,"instance_id":"i","x":)" + deep + R"(,"env":)" + deep + "}",
        R"({"token":"\u00e9t\u00e9","instance_id":"\u4e2d","env":null})"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        bodies.push_back(
            cv_test::RandomPages(seed, {"token", "env", "instance_id", "x"}, {"a", "token", "env"}).record());
    }
    std::size_t written = 0;
    for (const std::string& body : bodies) {
        const json whole = json::parse(body);
        for (const EnrollAgent agent : {EnrollAgent::Telegraf, EnrollAgent::CorvaneAgent}) {
            // The expected text comes from the functions that build it out of a fully parsed
            // reply, so the test compares two ways of reading the same body rather than fixed
            // strings.
            const std::string want =
                agent == EnrollAgent::Telegraf ? cmds::telegraf_env_text(whole) : cmds::agent_env_text(whole, fake.url());
            EnrollArgs a = args(agent);
            raw_reply = body;
            out.clear();
            // A token or instance id with a control character in it is
            // refused before anything is written.
            if (cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }) != cv_test::no_error) continue;
            ASSERT_EQ(out.str(), want) << body;
            a.out = "t.env";
            // Removes the file of the previous round, so the comparison below cannot pass on old
            // contents.
            std::filesystem::remove(wd / "t.env");
            ASSERT_EQ(cv_test::error_of([&] { cmds::fleet::enroll(a, env()); }), cv_test::no_error) << body;
            ASSERT_EQ(cv_core::fs::read_file(wd / "t.env"), want) << body;
            // Counts pairs of body and agent, so one body can add two.
            ++written;
        }
    }
    EXPECT_GT(written, bodies.size() / 2);
}

// A reply that is no object (a list, a text, a number, null; one past a
// mebibyte) has none of the members: in both modes it acts as `{}` does but
// that JSON mode prints it as read whole; one that is no JSON fails as its
// parse fails, cut anywhere, lists among it.
TEST_F(Enroll, AReplyThatIsNoObjectActsAsOneWithoutMembers) {
    EnrollArgs a = args(EnrollAgent::Telegraf);
    a.out = "t.env";
    // Runs one reply and folds the outcome into one string. The prefix keeps a failure apart from
    // printed output, and its message can be compared the same way.
    const auto shown = [&](const std::string& body, bool json_mode) {
        raw_reply = body;
        out.clear();
        const std::string error = cv_test::error_of([&] { cmds::fleet::enroll(a, env(std::nullopt, json_mode)); });
        return error == cv_test::no_error ? out.str() : "error: " + error;
    };
    // The reference for table mode is taken from a real run, so the later comparisons do not
    // depend on its wording.
    const std::string empty_text = shown("{}", false);
    // The secrets and control characters here are not top-level members, so they cause no refusal
    // and nothing is replaced.
    const std::vector<std::string> bodies{
        R"([1,[2,{"token":"x","env":"E=1\n"}],"\u0085",{"b":1,"a":2,"b":[3]}])", R"("t\u007f\n")", "18446744073709551616",
        "null", " [ ] ", "-0.0", "true", cv_test::huge_value(1500000), R"(["a",)" + cv_test::huge_value(1100000, true) + "]"};
    for (const std::string& body : bodies) {
        ASSERT_EQ(shown(body, false), empty_text) << body.substr(0, 200);
        // JSON mode prints the value as the parser holds it, so the inner object with `b` named
        // twice shows only its last value. The failure text is cut to 200 characters because two
        // of the bodies are over a mebibyte.
        ASSERT_TRUE(cv_test::same_text(shown(body, true), output::pretty_json(json::parse(body)) + "\n")) << body.substr(0, 200);
    }
    // The 200 nested lists are balanced, so their refusal comes from a limit of the parser and not
    // from the grammar. The rest are cut short, have something extra or are empty.
    const std::vector<std::string> malformed{"[1,[2,3]", R"("abc)", R"([1,{"a":}])", "[" + cv_test::huge_value(1200000),
                                             "[1]]", std::string(200, '[') + std::string(200, ']'), "", "nul"};
    for (const std::string& body : malformed) {
        // The reason is taken from the parser itself, so the command must fail exactly as a plain
        // parse of the same text does, in both modes.
        const std::string reason = cv_test::error_of([&] { cv_core::json::parse(body); });
        for (bool json_mode : {false, true})
            ASSERT_EQ(shown(body, json_mode), "error: the enrollment response is not JSON: " + reason) << body.substr(0, 200);
    }
    // Nine bodies and eight malformed ones run in two modes each, plus the `{}` run: 18 + 16 + 1 =
    // 35. An unusable reply therefore never leads to a second enrolment request.
    EXPECT_EQ(requests().size(), bodies.size() * 2 + malformed.size() * 2 + 1);
}

}  // namespace
}  // namespace va_deveziru
