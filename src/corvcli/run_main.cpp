#include "corvcli/run_main.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "build_info.hpp"
#include "corvcli/config.hpp"
#include "corvcli/context.hpp"
#include "corvcli/http.hpp"
#include "cv-core/error.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/run.hpp"
#include "va-deveziru/output/output.hpp"

namespace corvcli {

namespace api = va_deveziru::api;
namespace output = va_deveziru::output;
using va_deveziru::Command;
using va_deveziru::cmds::CommandEnv;

namespace {

// The error's text as printed: its context lines and message joined by ": "
// on one line, then each of its notes on a line of its own. Any of them may
// hold a reply's text, an archive entry's name or a path from the command
// line, which must neither drive the terminal nor forge a line of its own.
std::string printed_text(const std::exception& e) {
    const auto* error = dynamic_cast<const cv_core::Error*>(&e);
    if (error == nullptr) return output::one_line(e.what());
    std::string out;
    for (const auto& line : error->context()) {
        out += output::one_line(line);
        out += ": ";
    }
    out += output::one_line(error->message());
    for (const auto& note : error->notes()) {
        out += '\n';
        out += output::one_line(note);
    }
    return out;
}

void err_line(Console& console, const std::string& text) noexcept {
    try {
        console.err.write_all(text + "\n");
    } catch (...) {
        // A broken standard error never changes how the run ends.
    }
}

// The API client of a run, from the contexts file and the environment: the
// ClientSlot calls this the first time a handler asks for the server.
api::ApiClient client_for(const ClientEnv& client_env, const std::optional<std::string>& context,
                          const RunOptions& options) {
    const Config config = config::load(client_env.config_path);
    auto ca_cert = config::resolve_ca_cert(config, context, client_env);
    auto resolved = config::resolve_context(config, context, client_env);
    auto transport = HttpTransport::new_(resolved.server, resolved.token, ca_cert);
    return api::ApiClient(std::move(transport), options.sleep);
}

// The one printer of a failed command, whatever the command.
ExitStatus report_failure(const std::exception& e, CommandEnv& env) {
    const ExitStatus status = va_deveziru::cmds::exit_code(e);
    const output::Streams streams = env.streams();
    if (const auto* api_error = dynamic_cast<const api::ApiError*>(&e)) {
        if (env.json) {
            try {
                // Written from the reply's text: a reply of hundreds of
                // megabytes is never built as a value.
                const auto body = va_deveziru::cmds::hold_body_view(api_error->body_text());
                body->write(0, [&](std::string_view part) { output::write_out(streams, part); });
                output::write_out(streams, "\n");
            } catch (...) {
                // The error lines below still say what went wrong.
            }
        }
        // Context lines added by handlers are left out: the reply speaks for itself.
        output::err_line(streams, "error: " + output::one_line(api_error->message()));
        va_deveziru::cmds::each_problem_finding(api_error->body_text(), [&](const cv_spec::Diagnostic& diagnostic) {
            // Each finding's texts bounded within its line (see `diagnostic_line`).
            output::err_line(streams, "  " + va_deveziru::diagnostic_line(diagnostic));
        });
    } else {
        output::err_line(streams, "error: " + printed_text(e));
    }
    return status;
}

}  // namespace

ExitStatus dispatch(Command command, CommandEnv& env) { return va_deveziru::cmds::run(std::move(command), env); }

std::string version_text() {
    return std::string(build_info::release) + " (" + build_info::revision + ")";
}

ExitStatus run_main(std::span<const std::string> args, const Environment& env, Console& console,
                    const RunOptions& options) {
    try {
        const ClientEnv client_env = ClientEnv::from_env(env);

        const va_deveziru::cli::EnvLookup lookup = [&env](std::string_view name) { return env.get(name); };
        va_deveziru::CliOutcome outcome = va_deveziru::parse_cli(args, lookup, version_text());
        if (auto* error = std::get_if<va_deveziru::cli::ParseError>(&outcome)) {
            using Kind = va_deveziru::cli::ParseError::Kind;
            const bool asked = error->kind == Kind::DisplayHelp || error->kind == Kind::DisplayVersion;
            try {
                // A usage error may quote the argument it refuses.
                (asked ? console.out : console.err).write_all(asked ? error->text : output::sanitize(error->text));
            } catch (...) {
                // Nothing better can be said when the text itself cannot be shown.
            }
            return asked ? 0 : 2;
        }
        va_deveziru::Cli cli = std::get<va_deveziru::Cli>(std::move(outcome));
        const bool json = cli.global.output == va_deveziru::OutputFormat::Json;

        // What the command's row asks for, and nothing more.
        const va_deveziru::Setup setup = cli.command.setup();
        FileContextStore store(client_env, console, options.sleep);
        va_deveziru::cmds::ClientSlot slot;
        if (setup == va_deveziru::Setup::Server || setup == va_deveziru::Setup::WorkingCopy ||
            setup == va_deveziru::Setup::WorkingCopyWrite) {
            slot = va_deveziru::cmds::ClientSlot(
                [&client_env, context = cli.global.context, &options] { return client_for(client_env, context, options); });
        }
        CommandEnv command_env{console.cwd,    client_env.cache_dir,     client_env.poll_interval,
                               std::move(slot), console.out,             console.err,
                               console.input,  console.stdin_is_terminal, json,
                               cli.global.no_wait,
                               setup == va_deveziru::Setup::Contexts ? &store : nullptr,
                               console.terminal};
        try {
            const Dispatcher& run = options.dispatch ? options.dispatch : Dispatcher(dispatch);
            // Held until the command has finished, whichever way it ends.
            const std::optional<va_deveziru::workcopy::Lock> lock =
                va_deveziru::cmds::lock_working_copy(cli.command, command_env);
            return run(std::move(cli.command), command_env);
        } catch (const std::exception& e) {
            return report_failure(e, command_env);
        }
    } catch (const std::exception& e) {
        err_line(console, "error: " + printed_text(e));
        return 1;
    }
}

}  // namespace corvcli
