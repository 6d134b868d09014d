/*
 * Derives text and sends nothing: one function turns a server URL into the agent listener's, the
 * other fits an agent URL into shell commands chosen by kind. Neither keeps state or calls the
 * other, so a caller that wants the default listener in the commands passes the first result to
 * the second.
 */
#include "va-deveziru/cmds/enrollment.hpp"

#include <cstdint>

#include "cv-core/text.hpp"
#include "cv-core/url.hpp"

namespace va_deveziru::cmds {

namespace {

constexpr std::uint16_t server_port = 8443;
constexpr std::uint16_t listener_port = 8444;

}  // namespace

// The text starts as a plain copy, so input that does not parse still reaches the slash loop. A
// URL with port 8443 and path "/" comes out with port 8444 and no slash; "//" alone ends up empty.
std::string agent_url_from_server(std::string_view server) {
    std::string text(server);
    if (auto parsed = cv_core::url::parse(server); parsed && parsed->port == server_port) {
        parsed->port = listener_port;
        text = cv_core::url::serialize(*parsed);
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string enroll_instructions(std::string_view kind, std::string_view agent_url) {
    // `read -s` hides the typing and its newline, hence the bare `echo`.
    std::string text = "read -rsp 'Enrollment token: ' CORVANE_ENROLLMENT_TOKEN && echo && export CORVANE_ENROLLMENT_TOKEN\n";
    if (kind == "telegraf") {
        text += cv_core::text::fill(
            "# enroll (once per machine):\n"
            "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvcli agent enroll telegraf --agent-url {} --out "
            "/etc/telegraf/corvane.env\n"
            "# service:\n"
            "telegraf --config {}/agent/v1/telegraf/config --config-url-watch-interval 1m "
            "--config-url-retry-attempts -1\n",
            {agent_url, agent_url});
    } else if (kind == "vector") {
        text += cv_core::text::fill(
            "# enroll (once per machine): bootstrap, /etc/default/vector, systemd drop-in\n"
            "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvcli agent enroll vector --agent-url {}\n"
            "# service:\n"
            "sudo systemctl daemon-reload && sudo systemctl enable --now vector\n",
            {agent_url});
    } else if (kind == "elastic-agent") {
        // The calling shell expands the variable before sudo starts, so this command needs no
        // --preserve-env.
        text += cv_core::text::fill(
            "sudo ./elastic-agent install --url={} --enrollment-token=\"$CORVANE_ENROLLMENT_TOKEN\"\n", {agent_url});
    } else {
        // Every other kind, Logstash included, gets the corvane-agent command.
        text += cv_core::text::fill(
            "sudo --preserve-env=CORVANE_ENROLLMENT_TOKEN corvane-agent run --server-url {}\n", {agent_url});
    }
    return text;
}

}  // namespace va_deveziru::cmds
