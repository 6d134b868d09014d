#pragma once

// Administration commands run from their words over an in-memory API.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/run.hpp"

namespace va_deveziru::testing {

inline nlohmann::json items(nlohmann::json list) { return nlohmann::json{{"items", std::move(list)}}; }

class AdminFixture : public CommandFixture {
public:
    // The command line (without the program name) parsed and run to its status.
    output::ExitStatus run(std::vector<std::string> words, bool json_mode = false) {
        CliOutcome parsed = parse_cli(words, cli::no_env(), "1.0.0-rc.5");
        if (auto* e = std::get_if<cli::ParseError>(&parsed)) throw std::runtime_error(e->text);
        Cli cli = std::move(std::get<Cli>(parsed));
        cmds::CommandEnv& e = env(json_mode);
        e.no_wait = cli.global.no_wait;
        if (!cwd.empty()) e.cwd = cwd;
        return cmds::run(std::move(cli.command), e);
    }

    // The message of what `run` throws.
    std::string failure(std::vector<std::string> words, bool json_mode = false) {
        return cv_test::error_of([&] { run(std::move(words), json_mode); });
    }

    // The exit status of the error that `run` throws (0 when none).
    int failed_status(std::vector<std::string> words) {
        try {
            run(std::move(words));
        } catch (const std::exception& e) {
            return cmds::exit_code(e);
        }
        return 0;
    }

    // Records the JSON body of each request to `method` `pattern` and
    // answers with `reply`.
    void answer(api::Method method, const std::string& pattern, nlohmann::json reply, int status = 200) {
        routes.on(method, pattern, [this, reply, status](const cv_test::Call& call) {
            bodies.push_back(call.request.body ? nlohmann::json::parse(*call.request.body) : nlohmann::json());
            return reply.is_null() ? cv_test::reply(status) : cv_test::json_reply(reply, status);
        });
    }

    std::vector<nlohmann::json> bodies;
    std::string cwd;
};

}  // namespace va_deveziru::testing
