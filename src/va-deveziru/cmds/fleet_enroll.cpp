#include "va-deveziru/cmds/fleet_enroll.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json_parse.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/enroll_files.hpp"
#include "va-deveziru/cmds/enrollment.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"

namespace va_deveziru::cmds {

namespace {

namespace stdfs = std::filesystem;
namespace files = enroll_files;
using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

constexpr std::string_view logstash_ca = "/etc/logstash/corvane/ca.pem";

// A text member, or nothing; not copied, as a token may be of any length.
std::string_view text_or_empty(const json& reply, std::string_view name) {
    const json& value = output::member(reply, name);
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

std::string pending_suffix(const json& reply) {
    const json& pending = output::member(reply, "pending_approval");
    return pending.is_boolean() && pending.get<bool>() ? " (pending approval)" : "";
}

// A value that goes into an env file or onto the terminal: a line break or
// other control character in it would add variables of the sender's
// choosing, and DEL or a C1 control (U+0080..U+009F, the 8-bit escape and
// control sequence introducers among them) would drive the terminal.
void refuse_control_characters(std::string_view what, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const cv_core::text::Decoded d = cv_core::text::decode(value, i);
        if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F)) {
            throw Error(fill("{} holds a control character; nothing was written", {what}));
        }
        i += d.length;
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

// The reply may hold the agent's token: a reply that does not parse is
// described by line and column, never quoted.
json parse_reply(const std::string& body) {
    try {
        return json_from_text(body);
    } catch (const Error& e) {
        throw Error(fill("the enrollment response is not JSON: {}", {e.message()}));
    }
}

// The reply as `parse_reply` reads it (and fails), of a list or object at
// its top no element or member kept: nothing of a huge one is built.
json parse_reply_hollow(const std::string& body) {
    try {
        return cv_core::json::parse(body, [](int depth, json::parse_event_t, json&) { return depth == 0; });
    } catch (const Error& e) {
        throw Error(fill("the enrollment response is not JSON: {}", {e.message()}));
    }
}

// The reply, read as `parse_reply` reads it (and fails), and its text.
struct EnrollReply {
    // Of an object, only the members below: its lists and objects empty.
    json reply;
    std::string body;
    // Whether `reply` is the reply built whole.
    bool whole = false;
};

// What the credentials, the files and the report read of a reply.
constexpr std::array<std::string_view, 7> reply_members{
    "token", "env", "bootstrap", "environment", "instance_id", "pending_approval", "settings_block"};

// Each of them no more than a scalar: a list or object there comes empty.
const render::RecordReads reply_reads{reply_members, {.cells = 0, .parts = 0b1111111, .within = {}}};

EnrollReply read_reply(std::string body) {
    EnrollReply read{json::object(), std::move(body)};
    // The members' texts are read where they lie in the body, each built
    // once: a token may be of hundreds of megabytes.
    try {
        read.reply = record_of_body(read.body, reply_reads);
    } catch (const Error&) {
        read.reply = nullptr;
    }
    if (!read.reply.is_object()) {
        // No object (or one the scanner refuses): read as `parse_reply`
        // reads it (and fails), but of a list nothing is built. Such a reply
        // has none of the members, and prints in JSON mode from its text.
        read.reply = parse_reply_hollow(read.body);
        if (read.reply.is_object()) {
            read.reply = parse_reply(read.body);
            read.whole = true;
        }
    }
    return read;
}

// Reports an enrolment whose secrets went to `file`: in JSON mode the reply
// with each secret member naming the file instead, so the terminal never
// shows it, else `text`.
output::ExitStatus report_enrolled(const CommandEnv& env, EnrollReply& read, const stdfs::path& file,
                                   std::string_view text) {
    if (!env.json) return output::print_json_or_text(env.streams(), nullptr, text);
    if (read.whole) return output::print_json_or_text(env.streams(), redacted(std::move(read.reply), file), text);
    const json written = fill("(written to {})", {file.string()});
    std::vector<MemberEdit> edits;
    for (const std::string_view name : {"token", "env", "bootstrap", "environment"}) {
        if (read.reply.contains(name)) edits.push_back({name, &written});
    }
    return print_edited_json(env, std::move(read.body), edits);
}

std::string enroll_report(const std::string& hostname, const json& reply, std::string_view written) {
    return output::one_line(
        fill("enrolled {} as {}{}; wrote {}", {hostname, text_or_empty(reply, "instance_id"), pending_suffix(reply), written}));
}

std::string joined(const std::vector<stdfs::path>& paths) {
    return cv_core::text::join(paths, ", ", [](const stdfs::path& p) { return p.string(); });
}

const std::string& required_text(const json& reply, std::string_view name) {
    const json& value = output::member(reply, name);
    if (!value.is_string()) throw Error(fill("the enrollment response has no {}", {name}));
    return value.get_ref<const std::string&>();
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

// Checks every file a run will write (the identity copies were checked as
// they were read) and clears what a killed run left beside them. Only after
// all of them passed does anything change.
void check_targets(const files::Place& place, const std::vector<stdfs::path>& paths,
                   const std::vector<files::IdentityCopy>& identities = {}) {
    for (const stdfs::path& path : paths) files::check_target(place, path);
    for (const stdfs::path& path : paths) files::remove_leftover_temporaries(path);
    for (const files::IdentityCopy& copy : identities) {
        if (copy.text) files::remove_leftover_temporaries(copy.destination);
    }
}

// The files of a run, found, read and checked before the enrolment is sent,
// so that nothing the host can refuse spends the token. Each kind of target
// is written from the reply by `write_files` below.

// Telegraf or the corvane-agent without --out: the text goes to standard output.
struct ToStdout {};

// The credential alone, into the --out file.
struct OutFile {
    files::Place place;
    stdfs::path path;
};

// Vector's bootstrap, identity files, /etc/default/vector and drop-in under the root.
struct VectorFiles {
    files::Place place;
    stdfs::path bootstrap;
    std::vector<files::IdentityCopy> identities;
    stdfs::path defaults;
    std::string old_defaults;
    stdfs::path drop_in;
};

// Logstash's settings block, environment file and identity files under the root.
struct LogstashFiles {
    files::Place place;
    stdfs::path yml;
    std::string old_yml;
    stdfs::path env_file;
    std::string old_env;
    std::vector<files::IdentityCopy> identities;
};

using Targets = std::variant<ToStdout, OutFile, VectorFiles, LogstashFiles>;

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

std::optional<gid_t> group_of(EnrollAgent agent, const stdfs::path& root) {
    switch (agent) {
        case EnrollAgent::Vector:
            return files::agent_group(root, "vector");
        case EnrollAgent::Logstash:
            return files::agent_group(root, "logstash");
        case EnrollAgent::Telegraf:
        case EnrollAgent::CorvaneAgent:
            break;
    }
    return std::nullopt;
}

VectorFiles vector_files(const CommandEnv& env, const EnrollArgs& args, const files::Place& place) {
    VectorFiles f{place, files::under_root(place.base, files::vector_bootstrap), {},
                  files::under_root(place.base, files::vector_default), {},
                  files::under_root(place.base, files::vector_drop_in)};
    if (args.cert && args.key) {
        f.identities.push_back(files::read_identity_file(place, env.cwd, *args.cert, "/etc/vector/corvane/cert.pem"));
        f.identities.push_back(files::read_identity_file(place, env.cwd, *args.key, "/etc/vector/corvane/key.pem"));
    }
    f.old_defaults = files::read_existing(f.defaults);
    check_targets(place, {f.bootstrap, f.defaults, f.drop_in}, f.identities);
    return f;
}

LogstashFiles logstash_files(const CommandEnv& env, const EnrollArgs& args, const files::Place& place) {
    LogstashFiles f{place, files::under_root(place.base, "/etc/logstash/logstash.yml"), {},
                    logstash_env_file(place.base), {}, {}};
    try {
        f.old_yml = cv_core::fs::read_file(f.yml);
        if (!cv_core::text::is_valid_utf8(f.old_yml)) throw Error("stream did not contain valid UTF-8");
    } catch (const Error& e) {
        throw Error(fill("{}: {}; is Logstash installed?", {f.yml.string(), e.message()}));
    }
    // Whether the file lets Corvane own its settings does not depend on the
    // block that comes back.
    const auto checked = files::merge_logstash_yml(f.old_yml, "");
    if (const auto* refusal = std::get_if<files::Refusal>(&checked)) {
        throw Error(fill("{}: {}", {f.yml.string(), refusal->message}));
    }
    f.old_env = files::read_existing(f.env_file);
    if (args.cert && args.key) {
        f.identities.push_back(files::read_identity_file(place, env.cwd, *args.cert, "/etc/logstash/corvane/cert.pem"));
        f.identities.push_back(files::read_identity_file(place, env.cwd, *args.key, "/etc/logstash/corvane/key.pem"));
    }
    if (args.ca_file) f.identities.push_back(files::read_identity_file(place, env.cwd, *args.ca_file, logstash_ca));
    check_targets(place, {f.yml, f.env_file}, f.identities);
    return f;
}

Targets find_targets(const CommandEnv& env, const EnrollArgs& args) {
    const stdfs::path root = env.cwd / args.root;
    const std::optional<gid_t> group = group_of(args.agent, root);
    if (args.out) {
        const stdfs::path out = env.cwd / *args.out;
        const files::Place place = out_place(out, group);
        check_targets(place, {out});
        return OutFile{place, out};
    }
    switch (args.agent) {
        case EnrollAgent::Vector:
            return vector_files(env, args, files::Place{root, group});
        case EnrollAgent::Logstash:
            return logstash_files(env, args, files::Place{root, group});
        case EnrollAgent::Telegraf:
        case EnrollAgent::CorvaneAgent:
            break;
    }
    return ToStdout{};
}

// The one credential text of a kind: what --out or standard output receives.
std::string credential_text(EnrollAgent agent, const json& reply, const std::string& agent_url) {
    switch (agent) {
        case EnrollAgent::Vector:
            return required_text(reply, "bootstrap");
        case EnrollAgent::Logstash:
            // The settings block is required even where it is not written.
            required_text(reply, "settings_block");
            return required_text(reply, "environment");
        case EnrollAgent::Telegraf:
            if (!output::member(reply, "env").is_string()) {
                refuse_control_characters("the enrollment response's token", text_or_empty(reply, "token"));
                refuse_control_characters("the enrollment response's instance_id", text_or_empty(reply, "instance_id"));
            }
            return telegraf_env_text(reply);
        case EnrollAgent::CorvaneAgent:
            refuse_control_characters("the agent URL", agent_url);
            refuse_control_characters("the enrollment response's token", text_or_empty(reply, "token"));
            refuse_control_characters("the enrollment response's instance_id", text_or_empty(reply, "instance_id"));
            return agent_env_text(reply, agent_url);
    }
    return {};
}

// Writes a credential to --out and reports it (the reply in JSON mode, its
// secrets replaced by the file's name). The credential is let go once
// written: it may be as long as the reply.
output::ExitStatus write_files(const CommandEnv& env, const OutFile& f, EnrollReply& read, std::string content,
                               const std::string& hostname) {
    files::write_credential_file(f.place, f.path, content);
    std::string().swap(content);
    return report_enrolled(env, read, f.path, enroll_report(hostname, read.reply, f.path.string()));
}

output::ExitStatus write_files(const CommandEnv& env, const VectorFiles& f, EnrollReply& read,
                               const std::string& hostname) {
    const json& reply = read.reply;
    const std::string& bootstrap = required_text(reply, "bootstrap");
    std::vector<stdfs::path> written;
    files::write_credential_file(f.place, f.bootstrap, bootstrap);
    written.push_back(f.bootstrap);
    for (const files::IdentityCopy& copy : f.identities) written.push_back(files::install_identity_file(f.place, copy));
    const std::string updated = files::strip_vector_config_lines(f.old_defaults) + files::vector_config_line();
    if (f.old_defaults.empty()) {
        files::write_credential_file(f.place, f.defaults, updated);
    } else {
        files::write_in_place(f.place, f.defaults, updated);
    }
    written.push_back(f.defaults);
    files::write_in_place(f.place, f.drop_in, files::vector_drop_in_text);
    written.push_back(f.drop_in);
    return report_enrolled(env, read, f.bootstrap,
                           enroll_report(hostname, reply, joined(written)) +
                               "\nnext: systemctl daemon-reload && systemctl enable --now vector");
}

output::ExitStatus write_files(const CommandEnv& env, const LogstashFiles& f, EnrollReply& read,
                               const std::string& hostname, bool with_ca) {
    const json& reply = read.reply;
    const std::string& environment = required_text(reply, "environment");
    const std::string& settings_block = required_text(reply, "settings_block");
    auto merged = files::merge_logstash_yml(f.old_yml, settings_block);
    if (auto* refusal = std::get_if<files::Refusal>(&merged)) {
        throw Error(fill("{}: {}", {f.yml.string(), refusal->message}));
    }
    std::vector<stdfs::path> written;
    files::write_in_place(f.place, f.yml, std::get<std::string>(merged));
    written.push_back(f.yml);
    files::write_credential_file(f.place, f.env_file, files::merge_logstash_env(f.old_env, environment));
    written.push_back(f.env_file);
    for (const files::IdentityCopy& copy : f.identities) written.push_back(files::install_identity_file(f.place, copy));
    std::string next = "next: systemctl restart logstash (its pipelines.yml is no longer used)";
    if (with_ca) {
        next += fill("; the heartbeat trusts the CA once heartbeat.caFile = \"{}\" is set in settings/logstash.toml",
                     {logstash_ca});
    }
    return report_enrolled(env, read, f.env_file, enroll_report(hostname, reply, joined(written)) + "\n" + next);
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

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
                {text_or_empty(reply, "token"), text_or_empty(reply, "instance_id")});
}

std::string agent_env_text(const json& reply, std::string_view agent_url) {
    return fill("CORVANE_SERVER_URL={}\nCORVANE_AGENT_TOKEN={}\nCORVANE_INSTANCE_ID={}\n",
                {agent_url, text_or_empty(reply, "token"), text_or_empty(reply, "instance_id")});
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
    const Targets targets = find_targets(env, args);

    api::Request request(api::Method::Post, enroll_path(args.agent));
    request.json(enroll_body(args, env.cwd, hostname));
    request.header("authorization", fill("Bearer {}", {args.token}));
    request.header("accept", "application/json");
    request.agent = api::AgentTarget{agent_url, identity_of(args, env.cwd)};
    EnrollReply read = read_reply(api::send_checked(env.client(), std::move(request)).body);
    const json& reply = read.reply;
    // Only the JSON output of written files prints from the body.
    if (!env.json || std::holds_alternative<ToStdout>(targets)) std::string().swap(read.body);

    return std::visit(
        Overloaded{
            [&](const ToStdout&) -> output::ExitStatus {
                output::write_out(env.streams(), credential_text(args.agent, reply, agent_url));
                return 0;
            },
            [&](const OutFile& f) {
                return write_files(env, f, read, credential_text(args.agent, reply, agent_url), hostname);
            },
            [&](const VectorFiles& f) { return write_files(env, f, read, hostname); },
            [&](const LogstashFiles& f) { return write_files(env, f, read, hostname, args.ca_file.has_value()); },
        },
        targets);
}

}  // namespace fleet

}  // namespace va_deveziru::cmds
