#pragma once

#include <string>
#include <string_view>

// Where agents enrol and how an administrator tells a machine to: the agent
// listener's default URL and the install commands shown with a new
// enrolment token.
namespace va_deveziru::cmds {

// The agent listener's URL by default: the server URL with an explicit port
// 8443 turned into 8444 (the URL then in its normal form), every trailing "/"
// removed. A text that is no URL, or has another port or none, only loses
// its trailing "/".
std::string agent_url_from_server(std::string_view server);

// The shell commands that enrol an agent of `kind` (an agent kind's word)
// against `agent_url` (possibly empty): a line that reads the token from the
// terminal into CORVANE_ENROLLMENT_TOKEN, then the kind's commands. The token
// itself never appears in them.
std::string enroll_instructions(std::string_view kind, std::string_view agent_url);

}  // namespace va_deveziru::cmds
