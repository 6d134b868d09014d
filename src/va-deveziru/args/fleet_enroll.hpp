#pragma once

// The arguments of `agent enroll`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// What enrolment tokens begin with; the `--token` help shows it so a user can
// tell an enrolment token from an API token.
inline constexpr std::string_view enrollment_token_prefix = "cve_";

// Everything `agent enroll` needs; the handler reads it unchanged.
struct EnrollArgs {
    EnrollAgent agent{};
    // Also from CORVANE_ENROLLMENT_TOKEN, whose value the help never shows.
    std::string token;
    // Both or neither: the parser insists.
    std::optional<std::filesystem::path> cert;
    std::optional<std::filesystem::path> key;
    std::optional<std::filesystem::path> out;
    // Only with `out`.
    bool reuse = false;
    std::filesystem::path root = "/";
    std::optional<std::string> ca_file;
    std::optional<std::string> hostname;
    // Also from CORVCLI_AGENT_URL.
    std::optional<std::string> agent_url;

    static std::vector<cli::Field<EnrollArgs>> fields();
};

}  // namespace va_deveziru
