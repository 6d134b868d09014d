/*
 * Describes the command line of `agent enroll` as a list of entries, each joining one member of
 * EnrollArgs to the positional, option or flag that fills it. Rules between arguments are part of
 * the entries, so the parser applies them before a handler sees the record.
 */
#include "va-deveziru/args/fleet_enroll.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;

// The two requires_ calls make cert and key a pair: `--cert a.pem` alone is refused for want of
// key, and the reverse. `reuse` needs `out` one way only, so `--out f` alone is fine.
std::vector<cli::Field<EnrollArgs>> EnrollArgs::fields() {
    // Shared by cert, key, out and root. ca_file goes without it because its member is a string,
    // not a filesystem path.
    const auto path = cli::ValueParser::path();
    // The prefix is wrapped in std::string since a literal and a string_view have no `+`.
    return {
        bind<&EnrollArgs::agent>(Arg::positional("agent").parse_with(parser_of<EnrollAgent>()).required()),
        bind<&EnrollArgs::token>(Arg::option("token")
                                     .env_var("CORVANE_ENROLLMENT_TOKEN", true)
                                     .secret()
                                     .required()
                                     .about("Enrollment token (" + std::string(enrollment_token_prefix) + "\u2026)")),
        bind<&EnrollArgs::cert>(
            Arg::option("cert").parse_with(path).requires_("key").about("Client certificate (PEM) for mTLS")),
        bind<&EnrollArgs::key>(Arg::option("key").parse_with(path).requires_("cert").about("Client key (PEM) for mTLS")),
        bind<&EnrollArgs::out>(Arg::option("out").parse_with(path).about(
            "Env file to write (default: stdout); vector: the bootstrap only; logstash: the environment block only")),
        bind<&EnrollArgs::reuse>(Arg::flag("reuse").requires_("out").about(
            "Keep the --out file while the server accepts its token, enrolling only when it is missing or refused "
            "(telegraf, vector, logstash), so a pod or a configuration run can repeat the command")),
        bind<&EnrollArgs::root>(Arg::option("root").parse_with(path).default_value("/").about(
            "vector: the root the bootstrap, /etc/default/vector, the systemd drop-in and the identity files are "
            "written under; logstash: the root of logstash.yml, the unit's environment file and the identity and CA "
            "files")),
        bind<&EnrollArgs::ca_file>(Arg::option("ca_file").about(
            "vector, logstash: CA file on this host for the agent listener's certificate (logstash: copied to "
            "/etc/logstash/corvane/ca.pem)")),
        bind<&EnrollArgs::hostname>(Arg::option("hostname").about("Host name to enroll as (default: this machine's)")),
        bind<&EnrollArgs::agent_url>(Arg::option("agent_url")
                                         .env_var("CORVCLI_AGENT_URL")
                                         .about("Agent listener URL (default: the server's, port 8444 for 8443)")),
    };
}

}  // namespace va_deveziru
