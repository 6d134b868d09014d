#include "va-deveziru/cmds/fleet_enroll.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cli/root.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/enroll_files.hpp"
#include "va-deveziru/cmds/enrollment.hpp"

namespace va_deveziru::cmds {

namespace {

namespace stdfs = std::filesystem;
namespace files = enroll_files;
using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

constexpr std::string_view logstash_ca = "/etc/logstash/corvane/ca.pem";

std::string text_member(const json& reply, std::string_view name) {
    const json& value = output::member(reply, name);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string pending_suffix(const json& reply) {
    const json& pending = output::member(reply, "pending_approval");
    return pending.is_boolean() && pending.get<bool>() ? " (pending approval)" : "";
}

// A value that goes into an env file: a line break or other control
// character in it would add variables of the sender's choosing.
void refuse_control_characters(std::string_view what, std::string_view value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) throw Error(fill("{} holds a control character; nothing was written", {what}));
    }
}

std::string machine_hostname() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) throw cv_core::os_error(errno);
    return cv_core::text::lossy_utf8(name.data());
}

std::optional<api::Identity> identity_of(const EnrollArgs& args, const stdfs::path& cwd) {
    if (!args.cert || !args.key) return std::nullopt;
    return api::Identity{cwd / *args.cert, cwd / *args.key};
}

std::string enroll_path(EnrollAgent agent) { return fill("/agent/v1/{}/enroll", {word(agent)}); }

json enroll_body(const EnrollArgs& args, const stdfs::path& cwd, const std::string& hostname) {
    json body{{"hostname", hostname}, {"os", std::string(build_os())}, {"arch", std::string(build_arch())}};
    auto or_null = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
    switch (args.agent) {
        case EnrollAgent::Telegraf:
            body["tls_cert"] = or_null(absolute_path_text(cwd, args.cert));
            body["tls_key"] = or_null(absolute_path_text(cwd, args.key));
            break;
        case EnrollAgent::Vector:
            body["ca_file"] = or_null(args.ca_file);
            break;
        case EnrollAgent::Logstash:
            // Where the enrolment installs the CA, as the service sees it.
            body["ca_file"] = args.ca_file ? json(std::string(logstash_ca)) : json(nullptr);
            break;
        case EnrollAgent::CorvaneAgent:
            body["version"] = std::string(release_version);
            break;
    }
    return body;
}

// The reply as printed in JSON mode once its secrets are in a file: each
// secret member names the file instead, so the terminal never shows it.
json redacted(json reply, const stdfs::path& file) {
    if (!reply.is_object()) return reply;
    for (const char* name : {"token", "env", "bootstrap", "environment"}) {
        if (reply.contains(name)) reply[name] = fill("(written to {})", {file.string()});
    }
    return reply;
}

// The stored credential's check request, or nothing when the file holds none.
std::optional<api::Request> reuse_request(const EnrollArgs& args, std::string_view text,
                                          const std::string& agent_url, const stdfs::path& cwd) {
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const api::AgentTarget target{agent_url, identity_of(args, cwd)};
    auto with_token = [&](std::string path, std::string_view token) -> std::optional<api::Request> {
        if (token.empty()) return std::nullopt;
        api::Request request(api::Method::Get, std::move(path));
        request.header("authorization", fill("Bearer {}", {token}));
        request.agent = target;
        return request;
    };
    switch (args.agent) {
        case EnrollAgent::Telegraf:
            for (std::string_view line : lines) {
                constexpr std::string_view prefix = "TELEGRAF_CONTROLLER_TOKEN=";
                if (line.starts_with(prefix)) {
                    return with_token("/agent/v1/telegraf/config", cv_core::text::trim(line.substr(prefix.size())));
                }
            }
            return std::nullopt;
        case EnrollAgent::Vector:
            for (std::string_view line : lines) {
                line = cv_core::text::trim(line);
                constexpr std::string_view prefix = "Authorization = \"Bearer ";
                if (!line.starts_with(prefix)) continue;
                std::string_view token = line.substr(prefix.size());
                while (token.ends_with('"')) token.remove_suffix(1);
                return with_token("/agent/v1/vector/config", token);
            }
            return std::nullopt;
        case EnrollAgent::Logstash: {
            const std::optional<std::string> url = files::config_url_from_env(text);
            const std::optional<std::string> id = url ? files::pipeline_id_from_config_url(*url) : std::nullopt;
            if (!id) return std::nullopt;
            // The stored pipeline URL is the credential: no token, no client identity.
            api::Request request(api::Method::Get, fill("/agent/v1/logstash/{}/pipeline.conf", {api::encode_segment(*id)}));
            request.agent = api::AgentTarget{agent_url, std::nullopt};
            return request;
        }
        case EnrollAgent::CorvaneAgent:
            throw Error("--reuse supports telegraf, vector and logstash");
    }
    return std::nullopt;
}

// With --reuse: whether the --out file's credential still holds, in which
// case it is kept and reported. Only a 401 means it no longer does.
bool still_enrolled(const EnrollArgs& args, const CommandEnv& env, const std::string& agent_url,
                    const std::string& hostname) {
    const stdfs::path out = env.cwd / *args.out;
    std::string text;
    try {
        text = cv_core::fs::read_file(out);
    } catch (const Error&) {
        return false;
    }
    if (!cv_core::text::is_valid_utf8(text)) return false;
    std::optional<api::Request> request = reuse_request(args, text, agent_url, env.cwd);
    if (!request) return false;
    if (api::send(env.client(), std::move(*request)).status == 401) return false;
    output::writeln_out(env.streams(), output::one_line(fill("{} is still enrolled; kept {}", {hostname, out.string()})));
    return true;
}

json parse_reply(const std::string& body) {
    try {
        return json::parse(body);
    } catch (const json::exception& e) {
        throw Error(fill("the enrollment response is not JSON: {}", {e.what()}));
    }
}

std::string report(const std::string& hostname, const json& reply, std::string_view written) {
    return output::one_line(
        fill("enrolled {} as {}{}; wrote {}", {hostname, text_member(reply, "instance_id"), pending_suffix(reply), written}));
}

std::string joined(const std::vector<stdfs::path>& paths) {
    std::string out;
    for (const stdfs::path& p : paths) out += (out.empty() ? "" : ", ") + p.string();
    return out;
}

// The place of a --out file: the directories that exist are the user's to
// name; the ones created here, and the file, must be no link.
files::Place out_place(const stdfs::path& out, std::optional<gid_t> group) {
    stdfs::path base = out.parent_path();
    std::error_code ec;
    while (!base.empty() && base != base.root_path() && !stdfs::exists(stdfs::symlink_status(base, ec))) {
        base = base.parent_path();
    }
    return {base, group};
}

// Writes a credential to --out and reports it (the reply in JSON mode, its
// secrets replaced by the file's name).
output::ExitStatus write_out_file(const CommandEnv& env, const EnrollArgs& args, const json& reply,
                                  std::string_view content, std::optional<gid_t> group, const std::string& hostname) {
    const stdfs::path out = env.cwd / *args.out;
    files::write_credential_file(out_place(out, group), out, content);
    return output::print_json_or_text(env.streams(), redacted(reply, out), report(hostname, reply, out.string()));
}

std::string required_text(const json& reply, std::string_view name) {
    const json& value = output::member(reply, name);
    if (!value.is_string()) throw Error(fill("the enrollment response has no {}", {name}));
    return value.get<std::string>();
}

output::ExitStatus enroll_vector(const CommandEnv& env, const EnrollArgs& args, const json& reply,
                                 const std::string& hostname) {
    const json& bootstrap_value = output::member(reply, "bootstrap");
    if (!bootstrap_value.is_string()) throw Error("the enrollment response has no bootstrap");
    const std::string& bootstrap = bootstrap_value.get_ref<const std::string&>();
    const stdfs::path root = env.cwd / args.root;
    const std::optional<gid_t> group = files::agent_group(root, "vector");
    if (args.out) return write_out_file(env, args, reply, bootstrap, group, hostname);

    const files::Place place{root, group};
    std::vector<stdfs::path> written;
    const stdfs::path bootstrap_path = files::under_root(root, files::vector_bootstrap);
    files::write_credential_file(place, bootstrap_path, bootstrap);
    written.push_back(bootstrap_path);
    if (args.cert && args.key) {
        written.push_back(files::install_identity_file(place, env.cwd, *args.cert, "/etc/vector/corvane/cert.pem"));
        written.push_back(files::install_identity_file(place, env.cwd, *args.key, "/etc/vector/corvane/key.pem"));
    }
    const stdfs::path defaults = files::under_root(root, files::vector_default);
    const std::string old = files::read_existing(defaults);
    const std::string updated = files::strip_vector_config_lines(old) + files::vector_config_line();
    if (old.empty()) {
        files::write_credential_file(place, defaults, updated);
    } else {
        files::write_in_place(place, defaults, updated);
    }
    written.push_back(defaults);
    const stdfs::path drop_in = files::under_root(root, files::vector_drop_in);
    files::write_in_place(place, drop_in, files::vector_drop_in_text);
    written.push_back(drop_in);
    return output::print_json_or_text(
        env.streams(), redacted(reply, bootstrap_path),
        report(hostname, reply, joined(written)) + "\nnext: systemctl daemon-reload && systemctl enable --now vector");
}

// The service's environment file: the first of /etc/default and
// /etc/sysconfig that exists as a directory under the root.
stdfs::path logstash_env_file(const stdfs::path& root) {
    for (const char* fixed : {"/etc/default/logstash", "/etc/sysconfig/logstash"}) {
        const stdfs::path path = files::under_root(root, fixed);
        std::error_code ec;
        if (stdfs::is_directory(path.parent_path(), ec)) return path;
    }
    return files::under_root(root, "/etc/default/logstash");
}

output::ExitStatus enroll_logstash(const CommandEnv& env, const EnrollArgs& args, const json& reply,
                                   const std::string& hostname) {
    const std::string environment = required_text(reply, "environment");
    const std::string settings_block = required_text(reply, "settings_block");
    const stdfs::path root = env.cwd / args.root;
    const std::optional<gid_t> group = files::agent_group(root, "logstash");
    if (args.out) return write_out_file(env, args, reply, environment, group, hostname);

    const files::Place place{root, group};
    const stdfs::path yml = files::under_root(root, "/etc/logstash/logstash.yml");
    std::string existing;
    try {
        existing = cv_core::fs::read_file(yml);
        if (!cv_core::text::is_valid_utf8(existing)) throw Error("stream did not contain valid UTF-8");
    } catch (const Error& e) {
        throw Error(fill("{}: {}; is Logstash installed?", {yml.string(), e.message()}));
    }
    auto merged = files::merge_logstash_yml(existing, settings_block);
    if (auto* refusal = std::get_if<files::Refusal>(&merged)) {
        throw Error(fill("{}: {}", {yml.string(), refusal->message}));
    }
    std::vector<stdfs::path> written;
    files::write_in_place(place, yml, std::get<std::string>(merged));
    written.push_back(yml);

    const stdfs::path env_file = logstash_env_file(root);
    files::write_credential_file(place, env_file,
                                 files::merge_logstash_env(files::read_existing(env_file), environment));
    written.push_back(env_file);
    if (args.cert && args.key) {
        written.push_back(files::install_identity_file(place, env.cwd, *args.cert, "/etc/logstash/corvane/cert.pem"));
        written.push_back(files::install_identity_file(place, env.cwd, *args.key, "/etc/logstash/corvane/key.pem"));
    }
    std::string next = "next: systemctl restart logstash (its pipelines.yml is no longer used)";
    if (args.ca_file) {
        written.push_back(files::install_identity_file(place, env.cwd, *args.ca_file, logstash_ca));
        next += fill("; the heartbeat trusts the CA once heartbeat.caFile = \"{}\" is set in settings/logstash.toml",
                     {logstash_ca});
    }
    return output::print_json_or_text(env.streams(), redacted(reply, env_file),
                                      report(hostname, reply, joined(written)) + "\n" + next);
}

}  // namespace

std::string_view build_os() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unix";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

std::optional<std::string> absolute_path_text(const stdfs::path& cwd, const std::optional<stdfs::path>& path) {
    if (!path) return std::nullopt;
    const stdfs::path joined = cwd / *path;
    std::error_code ec;
    const stdfs::path absolute = stdfs::absolute(joined, ec);
    return (ec ? joined : absolute).string();
}

std::string telegraf_env_text(const json& reply) {
    const json& env = output::member(reply, "env");
    if (env.is_string()) return env.get<std::string>();
    return fill("TELEGRAF_CONTROLLER_TOKEN={}\nCORVANE_INSTANCE_ID={}\n",
                {text_member(reply, "token"), text_member(reply, "instance_id")});
}

std::string agent_env_text(const json& reply, std::string_view agent_url) {
    return fill("CORVANE_SERVER_URL={}\nCORVANE_AGENT_TOKEN={}\nCORVANE_INSTANCE_ID={}\n",
                {agent_url, text_member(reply, "token"), text_member(reply, "instance_id")});
}

namespace fleet {

output::ExitStatus enroll(EnrollArgs args, const CommandEnv& env) {
    const std::string hostname = args.hostname ? *args.hostname : machine_hostname();
    std::string agent_url;
    if (args.agent_url) {
        agent_url = *args.agent_url;
    } else if (const std::optional<std::string> server = env.client().server()) {
        agent_url = agent_url_from_server(*server);
    } else {
        throw Error("no agent URL: give --agent-url or log in");
    }

    if (args.reuse && args.out && still_enrolled(args, env, agent_url, hostname)) return 0;

    api::Request request(api::Method::Post, enroll_path(args.agent));
    request.json(enroll_body(args, env.cwd, hostname));
    request.header("authorization", fill("Bearer {}", {args.token}));
    request.header("accept", "application/json");
    request.agent = api::AgentTarget{agent_url, identity_of(args, env.cwd)};
    const json reply = parse_reply(api::send_checked(env.client(), std::move(request)).body);

    switch (args.agent) {
        case EnrollAgent::Vector:
            return enroll_vector(env, args, reply, hostname);
        case EnrollAgent::Logstash:
            return enroll_logstash(env, args, reply, hostname);
        case EnrollAgent::Telegraf:
        case EnrollAgent::CorvaneAgent:
            break;
    }
    std::string text;
    if (args.agent == EnrollAgent::Telegraf) {
        if (!output::member(reply, "env").is_string()) {
            refuse_control_characters("the enrollment response's token", text_member(reply, "token"));
            refuse_control_characters("the enrollment response's instance_id", text_member(reply, "instance_id"));
        }
        text = telegraf_env_text(reply);
    } else {
        refuse_control_characters("the agent URL", agent_url);
        refuse_control_characters("the enrollment response's token", text_member(reply, "token"));
        refuse_control_characters("the enrollment response's instance_id", text_member(reply, "instance_id"));
        text = agent_env_text(reply, agent_url);
    }
    if (!args.out) {
        output::write_out(env.streams(), text);
        return 0;
    }
    return write_out_file(env, args, reply, text, std::nullopt, hostname);
}

}  // namespace fleet

}  // namespace va_deveziru::cmds
