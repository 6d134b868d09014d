#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvcli/config.hpp"
#include "corvcli/console.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cli/root.hpp"

// `corvcli login`: proves a server URL and an API token with one request and
// keeps the pair as the current context.
namespace corvcli {

// Every API token of the management server begins with this text; the token
// prompt shows it and tokens without it are refused before any request.
inline constexpr std::string_view api_token_prefix = "cvk_";

// The wait between retries of the check request; empty means a real sleep.
using Sleep = va_deveziru::api::ApiClient::Sleep;

// Runs the login and writes its one line to the console's output. Throws
// cv_core::Error; nothing is stored unless the server accepted the token.
void login(const va_deveziru::LoginArgs& args, Console& console, const ClientEnv& env, const Sleep& sleep = {});

// Asks for one line. On a terminal the prompt goes to standard error and the
// answer is read with echo off; otherwise standard input is read up to its
// first line break (a "\r" before it dropped) or its end. The answer comes
// back trimmed. Throws on a read or write failure and on text that is not UTF-8.
std::string prompt_line(Console& console, std::string_view prompt);

}  // namespace corvcli
