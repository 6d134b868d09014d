#pragma once

// Fleet commands run from their command lines over an in-memory API: the
// parser, the dispatcher and the views together, with the requests and their
// bodies recorded.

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

class FleetFixture : public CommandFixture {
public:
    // Parses `args` as a whole command line (global options included) and
    // runs it; a refused command line throws its parser text.
    output::ExitStatus run(std::vector<std::string> args) {
        CliOutcome outcome = parse_cli(args, cli::no_env());
        if (auto* e = std::get_if<cli::ParseError>(&outcome)) throw std::runtime_error("refused: " + e->text);
        Cli& cli = std::get<Cli>(outcome);
        return cmds::run(std::move(cli.command), env(cli.global.output == OutputFormat::Json));
    }

    // The error text that running `args` ends with.
    std::string error(std::vector<std::string> args) {
        return cv_test::error_of([&] { run(std::move(args)); });
    }

    // Answers `method` on `path` with `reply`, recording each request's
    // method, target and body.
    void serve(api::Method method, std::string path, nlohmann::json reply) {
        routes.on(method, std::move(path), [this, reply = std::move(reply)](const cv_test::Call& call) {
            sent.push_back(std::string(api::method_name(call.request.method)) + " " + call.request.path +
                           (call.request.body ? " " + *call.request.body : ""));
            return cv_test::json_reply(reply);
        });
    }

    // "METHOD target [body]" of every request answered by `serve`.
    std::vector<std::string> sent;
};

}  // namespace va_deveziru::testing
