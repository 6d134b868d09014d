/*
 * Runs `login` on a pseudo-terminal and checks that the token prompt hides what is typed and that
 * echo is on again, both after a normal exit and after SIGINT.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "../support/fake_server.hpp"
#include "on_terminal.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

// `login` on a pseudo-terminal.
class OnTerminal : public TerminalProgram {
protected:
    void start(const std::string& server) {
        launch({CORVCLI_BIN, "login", "--server", server}, {"HOME=" + home.path().string()}, home / "stdout");
    }

    cv_test::TempDir home;
};

TEST_F(OnTerminal, TheTokenIsReadWithoutEchoAndEchoComesBack) {
    cv_test::FakeServer api;
    api.server().Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"display_name":"Ada"})", "application/json");
    });
    api.start();
    ASSERT_TRUE(echo_is_on());
    start(api.url());
    // The prompt does not end its line, so the wait is for its last characters.
    EXPECT_EQ(read_err_until("): "), "API token (cvk_\u2026): ");
    EXPECT_FALSE(echo_is_on());
    ASSERT_NO_FATAL_FAILURE(type("cvk_typed\n"));
    EXPECT_EQ(read_err_until("\n"), "\n");
    ASSERT_NO_FATAL_FAILURE(expect_exit(0));
    EXPECT_TRUE(echo_is_on());
    EXPECT_EQ(terminal_output().find("cvk_typed"), std::string::npos);
    // The context is named after the host alone.
    EXPECT_EQ(testing::read_text(home / "stdout"), "logged in to " + api.url() + " as Ada; context 127.0.0.1\n");
}

TEST_F(OnTerminal, AnInterruptAtThePromptRestoresEcho) {
    // Names under .invalid do not resolve, which does no harm here: the interrupt comes at the
    // prompt, and no context is stored.
    start("https://unused.invalid");
    EXPECT_EQ(read_err_until("): "), "API token (cvk_\u2026): ");
    EXPECT_FALSE(echo_is_on());
    ASSERT_NO_FATAL_FAILURE(expect_ended_by(SIGINT));
    EXPECT_TRUE(echo_is_on());
    EXPECT_FALSE(std::filesystem::exists(home / ".config/corvcli/config.toml"));
}

}  // namespace
}  // namespace corvcli::e2e
