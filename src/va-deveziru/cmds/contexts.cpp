/*
 * Logs in to a server and lists or switches stored contexts, leaving storage, prompting and
 * connecting to the ContextStore of the environment. login works in a fixed order: tidy the URL,
 * ask for the token, settle the CA file, prove them with one request, and only then store and
 * report them. A failure before the storing step is thrown, so the contexts stay as they were. The
 * two context commands call the store and print the result.
 */
#include "va-deveziru/cmds/contexts.hpp"

#include <array>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/lists.hpp"

namespace va_deveziru::cmds {

namespace fs = std::filesystem;
using cv_core::Error;

namespace {

// Drops every trailing slash, so host// becomes host and an API path beginning with a slash can be
// appended without doubling it.
std::string clean_server_url(std::string_view server) {
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    return std::string(server);
}

// The path is stored with the context and must still hold when a later command runs from another
// directory. Parts that are "." are dropped but ".." is kept, because folding it by text alone
// could name another file when a link is involved: ./certs/../ca.pem under /work becomes
// /work/certs/../ca.pem.
fs::path make_absolute(const fs::path& path, const fs::path& cwd) {
    if (path.empty()) throw Error("cannot make an empty path absolute");
    fs::path joined = path.is_absolute() ? path : cwd / path;
    fs::path out;
    for (const auto& part : joined) {
        if (part != ".") out /= part;
    }
    return out;
}

// What `report` reads of the caller: the name and whether on the platform
// as scalars, of the tenant its slug alone (read from the reply's text).
constexpr std::array<std::string_view, 3> me_members{"display_name", "platform", "tenant"};
const render::RecordReads me_reads{me_members, {.cells = 0, .parts = 0b111, .within = {}}};
constexpr std::array<std::string_view, 1> tenant_at{"tenant"};
constexpr std::array<std::string_view, 1> tenant_members{"slug"};
const render::RecordReads tenant_reads{tenant_members, {.cells = 0, .parts = 1, .within = {}}};

// Writes the line that says who logged in, the caller's name made safe as
// it is written (a server may answer with a name of any length).
void report(const output::Streams& s, const nlohmann::json& me, const std::string& url, const std::string& name) {
    const nlohmann::json& user = output::member(me, "display_name");
    const nlohmann::json& tenant = output::member(me, "tenant");
    const nlohmann::json& slug = output::member(tenant, "slug");
    const nlohmann::json& platform = output::member(me, "platform");
    std::string scope;
    // A tenant slug wins over the platform flag; with neither, the scope stays empty and the line
    // goes straight from the name to the context.
    if (slug.is_string()) {
        scope = " in tenant " + slug.get<std::string>();
    } else if (platform.is_boolean() && platform.get<bool>()) {
        scope = " on the platform";
    }
    output::TextOut out(s);
    out.add(output::one_line("logged in to " + url + " as "));
    out.add(user.is_string() ? output::one_line(user.get_ref<const std::string&>()) : "?");
    out.add(output::one_line(scope + "; context " + name) + "\n");
    out.finish();
}

}  // namespace

output::ExitStatus login(LoginArgs args, const CommandEnv& env) {
    ContextStore& store = env.context_store();
    const std::string url = clean_server_url(args.server);
    // Tested before the prompt, so nobody types a token for a URL that is refused anyway. The
    // comparison is case-sensitive.
    if (!url.starts_with("https://") && !url.starts_with("http://")) throw Error("--server must be an http(s) URL");

    const std::string token = store.ask_secret("API token (" + std::string(api_token_prefix) + "\u2026): ");
    // The error names the expected prefix and never what was typed, which may be a secret.
    if (token.size() < api_token_prefix.size() || !token.starts_with(api_token_prefix)) {
        throw Error("an API token starts with " + std::string(api_token_prefix));
    }
    api::check_token(token);

    // The option wins over the environment, and only the option's path is resolved against cwd
    // here.
    std::optional<fs::path> ca_cert = args.ca_cert ? make_absolute(*args.ca_cert, env.cwd) : store.env_ca_cert();

    const api::ApiClient client = store.connect(url, token, ca_cert);
    nlohmann::json me;
    try {
        std::string body;
        std::tie(me, body) = read_record_and_body(client, "/api/v1/me", {}, me_reads);
        // The tenant's slug is read separately from the reply's text and put back for report().
        // Without the guard a null reply would turn into an object, and an array would throw a
        // library error that the catch below does not handle.
        if (me.is_object()) me["tenant"] = ReplyLists(body).object(tenant_at, tenant_reads);
    } catch (const Error& e) {
        // The rule reads the text, whatever layer said it: curl's and the TLS
        // library's wordings both name the certificate.
        const std::string cause = e.full_text();
        if (cause.find("certificate") != std::string::npos || cause.find("UnknownIssuer") != std::string::npos) {
            throw Error("cannot reach " + url + " over TLS: " + cause)
                .add_note("If the server uses a private CA, pass it with --ca-cert FILE (or CORVCLI_CA_CERT).");
        }
        throw Error(url + " did not accept the token: " + cause);
    }

    // The store may choose the name itself, so the report uses the one returned, not args.name.
    const std::string name = store.add(args.name, url, token, ca_cert);
    report(env.streams(), me, url, name);
    return 0;
}

output::ExitStatus context_use(ContextCommand::Use args, const CommandEnv& env) {
    env.context_store().use(args.name);
    output::write_out(env.streams(), "using context " + args.name + "\n");
    return 0;
}

output::ExitStatus context_list(ContextCommand::List, const CommandEnv& env) {
    const output::Streams s = env.streams();
    const std::vector<ContextInfo> contexts = env.context_store().list();
    if (env.json) {
        // Starts as an array, so having no contexts prints [] rather than null.
        nlohmann::json items = nlohmann::json::array();
        for (const ContextInfo& c : contexts)
            items.push_back({{"current", c.current}, {"name", c.name}, {"server", c.server}});
        output::write_out(s, output::pretty_json(items) + "\n");
        return 0;
    }
    std::vector<output::Row> rows;
    for (const ContextInfo& c : contexts) rows.push_back({c.current ? "*" : "", c.name, c.server});
    output::write_out(s, output::table({"CURRENT", "NAME", "SERVER"}, rows));
    return 0;
}

}  // namespace va_deveziru::cmds
