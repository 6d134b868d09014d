#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvcli/config.hpp"
#include "corvcli/console.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/contexts.hpp"

namespace corvcli {

// The contexts file as the command layer's contexts store: every call reads
// the file afresh and a change rewrites it whole. Tokens and CA paths never
// leave it except through `connect`. Login's prompt reads the console.
class FileContextStore final : public va_deveziru::cmds::ContextStore {
public:
    FileContextStore(const ClientEnv& env, Console& console, va_deveziru::api::ApiClient::Sleep sleep = {})
        : env_(env), console_(console), sleep_(std::move(sleep)) {}

    std::vector<va_deveziru::cmds::ContextInfo> list() const override;
    void use(const std::string& name) override;
    std::string add(const std::optional<std::string>& name, const std::string& server, const std::string& token,
                    const std::optional<std::filesystem::path>& ca_cert) override;
    va_deveziru::api::ApiClient connect(const std::string& server, const std::string& token,
                                        const std::optional<std::filesystem::path>& ca_cert) const override;
    std::optional<std::filesystem::path> env_ca_cert() const override { return env_.ca_cert; }
    std::string ask_secret(std::string_view prompt) override;

private:
    const ClientEnv& env_;
    Console& console_;
    va_deveziru::api::ApiClient::Sleep sleep_;
};

}  // namespace corvcli
