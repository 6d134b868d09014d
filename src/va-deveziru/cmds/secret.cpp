#include "va-deveziru/cmds/secret.hpp"

#include <array>
#include <charconv>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/secret.hpp"

namespace va_deveziru::cmds {

using cv_core::Error;
using nlohmann::json;
using ExitStatus = output::ExitStatus;
using S = SecretCommand;

namespace {

std::string secret_path(std::string_view name) { return "/api/v1/secrets/" + api::encode_segment(name); }

std::string read_all(std::istream& input) {
    std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) throw Error("cannot read standard input");
    return text;
}

// VERSION in decimal for the path, as the user sees it echoed: "007" is
// version 7. The parser lets through only decimal integers.
std::string version_number(std::string_view typed) {
    const std::string_view digits = typed.starts_with('+') ? typed.substr(1) : typed;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        throw std::logic_error("internal error: version " + std::string(typed) + " is no decimal integer");
    }
    return std::to_string(n);
}

}  // namespace

ExitStatus secret_list(SecretCommand::List c, const CommandEnv& env) {
    const std::string path = api::with_query(
        "/api/v1/secrets", {{"owner", std::move(c.owner)}, {"unset", c.unset ? std::optional<std::string>("true")
                                                                              : std::nullopt}});
    return print_reply(render::secrets_list(env.streams()), env, path);
}

ExitStatus secret_show(SecretCommand::Show c, const CommandEnv& env) {
    return print_record(env, secret_path(c.name), "name", render::secret_view);
}

namespace {

// What the line of a version written reads of the reply.
constexpr std::array<std::string_view, 1> written_members{"version"};

}  // namespace

ExitStatus secret_set(SecretCommand::Set c, const CommandEnv& env) {
    // A file's text is the value as it is, final newline included.
    std::string value = c.from_file ? read_file_arg(env.cwd / *c.from_file) : read_secret_value(env, c.name);
    if (value.empty()) throw cv_core::UsageError("empty secret value");
    json body{{"comment", c.message ? json(*c.message) : json(nullptr)}, {"value", std::move(value)}};
    return print_reply_record(
        env, api::Request(api::Method::Post, secret_path(c.name) + "/versions").json(body), api::Reads::Result, {},
        {written_members, {}},
        [&](const output::Streams& s, const json& reply) { render::secret_version_written(s, reply, c.name); });
}

ExitStatus secret_disable(SecretCommand::Disable c, const CommandEnv& env) {
    return print_reply_record(
        env,
        api::Request(api::Method::Post, secret_path(c.name) + "/versions/" + version_number(c.version) + "/disable")
            .json(json::object()),
        api::Reads::Result, {}, no_members, [&](const output::Streams& s, const json&) {
            output::writeln_out(s, output::sanitize(c.name + ": version " + c.version + " disabled"));
        });
}

ExitStatus secret_deliveries(SecretCommand::Deliveries c, const CommandEnv& env) {
    return print_pages(render::secret_deliveries_list(env.streams()), env, secret_path(c.name) + "/deliveries");
}

std::string read_secret_value(const CommandEnv& env, std::string_view name) {
    std::string text;
    if (env.stdin_is_terminal) {
        {
            // Echo goes off before the prompt shows, so nothing typed early is echoed.
            io::EchoOff quiet(env.terminal);
            output::err_line(env.streams(), cv_core::text::fill("value of {} (end with Ctrl-D):", {output::one_line(name)}));
            text = read_all(env.input);
        }
        // The line end typed before Ctrl-D was not echoed.
        try {
            env.err.write_all("\n");
        } catch (...) {
            // A broken standard error does not stop the value from being sent.
        }
    } else {
        text = read_all(env.input);
    }
    if (!cv_core::text::is_valid_utf8(text)) throw Error("standard input is not valid UTF-8");
    return output::trim_newline(text);
}

}  // namespace va_deveziru::cmds
