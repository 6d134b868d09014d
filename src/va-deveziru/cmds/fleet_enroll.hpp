#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/args/fleet_enroll.hpp"
#include "va-deveziru/output/output.hpp"

// `agent enroll`: enrols this machine's agent with the agent listener and
// writes what the agent reads. Only the listener is spoken to, and only the
// enrolment token (or, with --reuse, the agent's own stored one) goes there:
// never the API token.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace fleet {

// Checks a stored credential (with --reuse), posts the enrolment, and
// writes the env file, the Vector files or the Logstash files from the
// reply, printing a report. Throws "no agent URL: give --agent-url or log
// in", an ApiError for a refused enrolment, and the errors of the writes
// (a failure leaves the files not yet written untouched).
output::ExitStatus enroll(EnrollArgs args, const CommandEnv& env);

}  // namespace fleet

// Operating system and processor the program was built for, as the
// listener records them: "linux", "x86_64".
std::string_view build_os();
std::string_view build_arch();

// The path joined onto `cwd` and made absolute without touching the disk;
// nothing for nothing.
std::optional<std::string> absolute_path_text(const std::filesystem::path& cwd,
                                              const std::optional<std::filesystem::path>& path);
// The reply's "env" when it is a text, else
// "TELEGRAF_CONTROLLER_TOKEN={token}\nCORVANE_INSTANCE_ID={instance_id}\n".
std::string telegraf_env_text(const nlohmann::json& reply);
// "CORVANE_SERVER_URL={agent_url}\nCORVANE_AGENT_TOKEN={token}\nCORVANE_INSTANCE_ID={instance_id}\n".
std::string agent_env_text(const nlohmann::json& reply, std::string_view agent_url);

}  // namespace va_deveziru::cmds
