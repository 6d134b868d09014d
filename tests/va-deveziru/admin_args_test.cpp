// The administration commands on the command line: users, teams, role
// bindings, service accounts, tokens, trust anchors, zones, audit, the
// assistant, the tenant and the platform, read into their typed values.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "va-deveziru/args/root.hpp"
#include "va-deveziru/registry.hpp"

namespace va_deveziru {
namespace {

using Kind = cli::ParseError::Kind;

// Parses a command line given without the program name, so the first element is already the group.
// The empty environment means no variable can fill in an option, and what a test sees comes from
// args alone. The outcome holds either a Cli or a ParseError; parsed() unwraps the first and
// refused() the second.
CliOutcome run(std::vector<std::string> args) { return parse_cli(args, cli::no_env()); }

// The payload of the top-level variant V, parsed from `args`.
template <class V>
auto parsed(std::vector<std::string> args) {
    CliOutcome o = run(std::move(args));
    // A payload has to be returned, so a refusal cannot be reported with an EXPECT. The exception
    // ends the test and carries the parser's text into the failure report.
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error("refused: " + e->text);
    // Naming the wrong group also fails the test, because std::get throws when the variant holds
    // another alternative. The payload is returned by value and so outlives the local outcome.
    return std::get<V>(std::get<Cli>(o).command.value).command;
}

// The alternative A of a parsed subcommand enumeration.
template <class A, class E>
A as(const E& e) {
    // Checked before std::get only to give a readable failure. A is returned by value, so callers
    // may pass the temporary that parsed() returns.
    if (!std::holds_alternative<A>(e.value)) throw std::runtime_error("another subcommand");
    return std::get<A>(e.value);
}

// The counterpart of parsed(): it throws when the line is accepted. Requests for help come through
// here too, since --help also ends in a ParseError, with the help page as its text.
cli::ParseError refused(std::vector<std::string> args) {
    CliOutcome o = run(std::move(args));
    if (!std::holds_alternative<cli::ParseError>(o)) throw std::runtime_error("accepted");
    return std::get<cli::ParseError>(o);
}

// Gives the bare sentence of the refusal. Tests that look at help pages read the text field
// instead.
std::string message(std::vector<std::string> args) { return refused(std::move(args)).message; }

TEST(AdminArgs, EveryGroupGivenNothingShowsItsOwnHelp) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"user"}, {"team"}, {"team", "member"}, {"role-binding"}, {"service-account"}, {"token"},
             {"trust-anchor"}, {"zone"}, {"audit"}, {"audit", "sink"}, {"assistant"}, {"assistant", "providers"},
             {"tenant"}, {"platform"}, {"platform", "tenant"}, {"platform", "catalog"}}) {
        // Names the innermost command in a failure, for example "member" for {"team", "member"}.
        SCOPED_TRACE(args.back());
        const cli::ParseError e = refused(args);
        EXPECT_EQ(e.kind, Kind::HelpForMissingCommand);
        EXPECT_EQ(e.exit_code, 2);
        // The same vector serves as command line and as the path of the help page. That works
        // because these entries hold command names only, so an entry with an option does not
        // belong in this table.
        EXPECT_EQ(e.text, cli::help_text(root_command(), args, cli::no_env()));
    }
    const std::string help = refused({"team", "member"}).text;
    // Pins the order and the padding of the subcommand list: "add" is filled up to the width of
    // "remove" plus two spaces, which makes five spaces after it.
    EXPECT_NE(help.find("  add     Add a member\n  remove  Remove a member\n"), std::string::npos) << help;
    // Twelve is the length of "Audit sinks" with its line break, so only the heading is compared.
    // The page of "audit sink list" starts with the same heading as that of its group.
    EXPECT_EQ(refused({"audit", "sink", "--help"}).text.substr(0, 12), "Audit sinks\n");
    EXPECT_EQ(refused({"audit", "sink", "list", "--help"}).text.substr(0, 12), "Audit sinks\n");
}

// ------------------------------------------------------ users and teams

TEST(AdminArgs, UsersAndTeams) {
    EXPECT_EQ(as<UserCommand::Add>(parsed<Command::User>({"user", "add", "Ada Lovelace"})).username, "Ada Lovelace");
    // After "--" a word with a leading dash is an ordinary value, and the separator itself does
    // not reach the payload.
    EXPECT_EQ(as<UserCommand::Disable>(parsed<Command::User>({"user", "disable", "--", "-ada"})).user, "-ada");
    // Surrounding blanks and capitals are kept as typed; the parser does not normalise names.
    EXPECT_EQ(as<UserCommand::Enable>(parsed<Command::User>({"user", "enable", " Ada "})).user, " Ada ");
    EXPECT_EQ(message({"user", "add"}), "the following required argument was not provided: <USERNAME>");
    EXPECT_EQ(message({"user", "add", "a", "b"}), "unexpected argument \"b\" found");
    // The hint about "--" is added for a word that starts with a dash. The surplus "b" above gets
    // the short message.
    EXPECT_EQ(message({"user", "disable", "-ada"}),
              "unexpected argument \"-ada\" found; to pass it as a value, put \"--\" before it");

    // An option left out is nullopt, while an empty value, as in the next case, is present and
    // empty. The two must stay apart, because the team commands build different request bodies
    // from them.
    const auto bare = as<TeamCommand::Create>(parsed<Command::Team>({"team", "create", "web"}));
    EXPECT_EQ(bare.slug, "web");
    EXPECT_EQ(bare.display_name, std::nullopt);
    EXPECT_EQ(bare.external_id, std::nullopt);
    // Mixes the "=" form with the separate form and puts options on both sides of the positional;
    // neither changes which field a value lands in.
    const auto full = as<TeamCommand::Create>(
        parsed<Command::Team>({"team", "create", "--display-name=Web Team", "web", "--external-id", ""}));
    EXPECT_EQ(full.display_name, "Web Team");
    EXPECT_EQ(full.external_id, "");
    // An update that names no change is accepted here, so the handler has to cope with both
    // options missing.
    const auto update = as<TeamCommand::Update>(parsed<Command::Team>({"team", "update", "web"}));
    EXPECT_EQ(update.team, "web");
    EXPECT_FALSE(update.display_name || update.external_id);
    // A repeated single-value option is refused, so the last value does not silently win.
    EXPECT_EQ(message({"team", "create", "web", "--display-name", "a", "--display-name", "b"}),
              "the argument --display-name <DISPLAY_NAME> cannot be given more than once");

    // The member group is an enumeration inside the team enumeration, so it takes two as() steps
    // to reach the fields.
    const auto member = as<TeamCommand::Member>(parsed<Command::Team>({"team", "member", "remove", "web", "ada"}));
    const auto remove = as<TeamMemberCommand::Remove>(member.command);
    EXPECT_EQ(remove.team, "web");
    EXPECT_EQ(remove.user, "ada");
    // Positionals fill from the left: "web" becomes the team, and the user is what is reported
    // missing.
    EXPECT_EQ(message({"team", "member", "add", "web"}), "the following required argument was not provided: <USER>");
}

// --------------------------------------------------------- role bindings

TEST(AdminArgs, RoleBindingCreateTakesOneSubjectAndAtMostOneScope) {
    using RB = RoleBindingCommand;
    const auto tenant = as<RB::Create>(parsed<Command::RoleBinding>(
        {"role-binding", "create", "--role", "viewer", "--user", "ada", "--tenant"}));
    EXPECT_EQ(tenant.user, "ada");
    EXPECT_EQ(tenant.team, std::nullopt);
    EXPECT_TRUE(tenant.tenant);
    EXPECT_FALSE(tenant.owner || tenant.selector || tenant.expires || tenant.review_due);

    // The dates are plain text to the parser. "tomorrow" passes just as the full timestamp does.
    const auto owner = as<RB::Create>(
        parsed<Command::RoleBinding>({"role-binding", "create", "--role", "r", "--team", "ops", "--owner", "web",
                                      "--expires", "tomorrow", "--review-due", "2026-01-01T00:00:00Z"}));
    EXPECT_EQ(owner.team, "ops");
    EXPECT_EQ(owner.owner, "web");
    EXPECT_EQ(owner.expires, "tomorrow");
    EXPECT_EQ(owner.review_due, "2026-01-01T00:00:00Z");

    // No scope at all is accepted by the parser; role_binding_create refuses it later, after it
    // has looked up the subject.
    const auto none =
        as<RB::Create>(parsed<Command::RoleBinding>({"role-binding", "create", "--role", "r", "--user", "u"}));
    EXPECT_FALSE(none.tenant || none.owner || none.selector);

    // The args are only the part after "role-binding create", which the loop puts in front of
    // them.
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::string message;
    };
    // A conflict names the option given later first: with --user before --team the message starts
    // with --team, and with --selector before --tenant it starts with --tenant. With no subject
    // both subject options are listed, although one is enough. The flag --tenant takes no value,
    // so the "yes" after it counts as a stray positional.
    const std::vector<Case> cases = {
        {{"--role", "r", "--tenant"},
         Kind::MissingRequired,
         "the following required arguments were not provided: --user <USER>, --team <TEAM>"},
        {{"--role", "r", "--user", "u", "--team", "t"},
         Kind::Conflict,
         "the argument --team <TEAM> cannot be used with --user <USER>"},
        {{"--role", "r", "--user", "u", "--selector", "a=b", "--tenant"},
         Kind::Conflict,
         "the argument --tenant cannot be used with --selector <SELECTOR>"},
        {{"--user", "u"}, Kind::MissingRequired, "the following required argument was not provided: --role <ROLE>"},
        {{"--role", "r", "--user", "u", "--tenant", "yes"}, Kind::UnknownArgument, "unexpected argument \"yes\" found"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"role-binding", "create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const cli::ParseError e = refused(args);
        // Prints the actual message, because a wrong kind alone would not show which rule refused
        // the line.
        EXPECT_EQ(e.kind, c.kind) << e.message;
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.exit_code, 2);
    }
}

TEST(AdminArgs, RoleBindingListReviewAndDelete) {
    using RB = RoleBindingCommand;
    EXPECT_FALSE(as<RB::List>(parsed<Command::RoleBinding>({"role-binding", "list"})).due);
    EXPECT_TRUE(as<RB::List>(parsed<Command::RoleBinding>({"role-binding", "list", "--due"})).due);

    // Only the id is needed. The handler tells "keep the expiry" from "remove the expiry" by
    // whether --no-expiry was given, so all three settings must start out unset.
    const auto plain = as<RB::Review>(parsed<Command::RoleBinding>({"role-binding", "review", "b1"}));
    EXPECT_EQ(plain.id, "b1");
    EXPECT_FALSE(plain.next || plain.expires || plain.no_expiry);
    const auto cleared = as<RB::Review>(
        parsed<Command::RoleBinding>({"role-binding", "review", "b1", "--next", "n", "--no-expiry"}));
    EXPECT_EQ(cleared.next, "n");
    EXPECT_TRUE(cleared.no_expiry);
    // Here --no-expiry comes first on the line, so --expires is the one reported as not allowed
    // beside it.
    EXPECT_EQ(message({"role-binding", "review", "b1", "--no-expiry", "--expires", "x"}),
              "the argument --expires <EXPIRES> cannot be used with --no-expiry");
    EXPECT_EQ(message({"role-binding", "delete"}), "the following required argument was not provided: <ID>");

    // Both subjects carry the required mark in the registry.
    const cli::CommandDef root = root_command();
    // create refers to a definition reached through root, which is why root is a named local that
    // lives to the end of the test.
    const cli::CommandDef& create = *root.find_subcommand("role-binding")->find_subcommand("create");
    // The mark on both is what lists both when neither is given. It does not demand both: the
    // cases above accept --user alone and --team alone.
    EXPECT_TRUE(create.find_arg("user")->is_required);
    EXPECT_TRUE(create.find_arg("team")->is_required);
}

// ------------------------------------------------- accounts and tokens

TEST(AdminArgs, ServiceAccountsAndTokens) {
    const auto account = as<ServiceAccountCommand::Create>(
        parsed<Command::ServiceAccount>({"service-account", "create", "bot", "--owner", "ops"}));
    EXPECT_EQ(account.name, "bot");
    EXPECT_EQ(account.description, std::nullopt);
    EXPECT_EQ(account.owner, "ops");
    EXPECT_EQ(message({"service-account", "create"}), "the following required argument was not provided: <NAME>");
    // Both spellings count as the same option, so "--owner a" followed by "--owner=b" is a
    // repetition.
    EXPECT_EQ(message({"service-account", "create", "bot", "--owner", "a", "--owner=b"}),
              "the argument --owner <OWNER> cannot be given more than once");
    EXPECT_EQ(message({"service-account", "list", "x"}), "unexpected argument \"x\" found"); 
    EXPECT_EQ(message({"service-account", "delete"}), "the following required argument was not provided: <ACCOUNT>");

    // --role is the option that may be repeated: the values are collected in the order given,
    // viewer before operator.
    const auto two = as<TokenCommand::Create>(
        parsed<Command::Token>({"token", "create", "ci", "--role", "viewer", "--role=operator"}));
    EXPECT_EQ(two.roles, (std::vector<std::string>{"viewer", "operator"}));
    // A comma does not separate roles. The value stays one entry, "viewer,operator".
    const auto comma =
        as<TokenCommand::Create>(parsed<Command::Token>({"token", "create", "ci", "--role", "viewer,operator"}));
    EXPECT_EQ(comma.roles, (std::vector<std::string>{"viewer,operator"}));
    const auto bare =
        as<TokenCommand::Create>(parsed<Command::Token>({"token", "create", "ci", "--expires", "tomorrow"}));
    // A token without roles is valid here and gives an empty list, not an error.
    EXPECT_TRUE(bare.roles.empty());
    EXPECT_EQ(bare.service_account, std::nullopt);
    EXPECT_EQ(bare.expires, "tomorrow");
    EXPECT_EQ(message({"token", "create", "-ci"}),
              "unexpected argument \"-ci\" found; to pass it as a value, put \"--\" before it");
    EXPECT_EQ(as<TokenCommand::Create>(parsed<Command::Token>({"token", "create", "--", "-ci"})).name, "-ci");
    EXPECT_EQ(message({"token", "revoke", "a", "b"}), "unexpected argument \"b\" found"); 
    EXPECT_EQ(message({"token", "revoke"}), "the following required argument was not provided: <ID>");
    const std::string help = refused({"token", "create", "--help"}).text;
    // The placeholder is the plural ROLES although the option itself is written --role.
    EXPECT_NE(help.find("--role <ROLES>"), std::string::npos) << help;
}

// ------------------------------------------------ trust anchors and zones

TEST(AdminArgs, TrustAnchorsAndZones) {
    // Parsing does not open the file, so a name that does not exist is fine here. The command
    // reads it when it runs and reports the failure then.
    const auto anchor = as<TrustAnchorCommand::Create>(
        parsed<Command::TrustAnchor>({"trust-anchor", "create", "--ca-file", "missing.pem", "root"}));
    EXPECT_EQ(anchor.name, "root");
    EXPECT_EQ(anchor.ca_file, "missing.pem");
    EXPECT_FALSE(anchor.crl_url || anchor.host_mapping);
    EXPECT_EQ(message({"trust-anchor", "create", "root"}),
              "the following required argument was not provided: --ca-file <CA_FILE>");
    EXPECT_EQ(message({"trust-anchor", "create", "root", "--ca-file", "a", "--ca-file", "b"}),
              "the argument --ca-file <CA_FILE> cannot be given more than once");
    EXPECT_EQ(message({"trust-anchor", "create", "root", "--ca-file", "a", "--crl-url", "u", "--crl-url", "v"}),
              "the argument --crl-url <CRL_URL> cannot be given more than once");

    // The first positional is the range, and every word after it is collected as a label.
    const auto zone =
        as<ZoneCommand::Create>(parsed<Command::Zone>({"zone", "create", "10.0.0.0/8", "site=ber", "env=prod"}));
    EXPECT_EQ(zone.cidr, "10.0.0.0/8");
    EXPECT_EQ(zone.labels, (std::vector<std::string>{"site=ber", "env=prod"}));
    // Neither the range nor the key=value shape is checked at this stage; the command itself
    // refuses a label without "=" when it runs.
    EXPECT_EQ(as<ZoneCommand::Create>(parsed<Command::Zone>({"zone", "create", "nonsense", "plain"})).labels,
              (std::vector<std::string>{"plain"}));
    // The label list needs at least one entry, and the dots in the placeholder mark it as
    // repeatable.
    EXPECT_EQ(message({"zone", "create", "10.0.0.0/8"}),
              "the following required argument was not provided: <LABELS>...");
    EXPECT_EQ(message({"zone", "create", "10.0.0.0/8", "-x=1"}),
              "unexpected argument \"-x=1\" found; to pass it as a value, put \"--\" before it");
    // The field is called id, yet it also receives a range. The command finds the zone that
    // belongs to it.
    EXPECT_EQ(as<ZoneCommand::Delete>(parsed<Command::Zone>({"zone", "delete", "10.0.0.0/8"})).id, "10.0.0.0/8");
}

// ------------------------------------------------------------------ audit

TEST(AdminArgs, Audit) {
    // With no filter given all four stay unset, which differs from a filter with an empty value.
    const auto none = as<AuditCommand::Events>(parsed<Command::Audit>({"audit", "events"}));
    EXPECT_FALSE(none.object || none.actor || none.since || none.action);
    const auto all = as<AuditCommand::Events>(parsed<Command::Audit>(
        {"audit", "events", "--since", "yesterday", "--object", "host", "--actor", "a", "--action", "x"}));
    EXPECT_EQ(all.object, "host");
    EXPECT_EQ(all.since, "yesterday");
    EXPECT_EQ(message({"audit", "events", "--actor", "a", "--actor", "b"}),
              "the argument --actor <ACTOR> cannot be given more than once");

    // The id comes before the file. With one word only, as below, it is taken as the id and the
    // file is reported missing.
    const auto sink = as<AuditCommand::Sink>(parsed<Command::Audit>({"audit", "sink", "update", "s1", "s.json"}));
    const auto update = as<AuditSinkCommand::Update>(sink.command);
    EXPECT_EQ(update.id, "s1");
    EXPECT_EQ(update.file, "s.json");
    EXPECT_EQ(message({"audit", "sink", "update", "s1"}), "the following required argument was not provided: <FILE>");
    EXPECT_EQ(message({"audit", "sink", "create", "a.json", "b.json"}), "unexpected argument \"b.json\" found"); 
}

// ------------------------------------------------ assistant, tenant, platform

TEST(AdminArgs, AssistantAndTenant) {
    const auto providers = as<AssistantCommand::Providers>(
        parsed<Command::Assistant>({"assistant", "providers", "set", "missing.json"}));
    EXPECT_EQ(as<AssistantProvidersCommand::Set>(providers.command).file, "missing.json");
    EXPECT_EQ(message({"assistant", "providers", "set"}), "the following required argument was not provided: <FILE>");
    EXPECT_EQ(message({"assistant", "providers", "get", "x"}), "unexpected argument \"x\" found"); 
    // Show is tested for its alternative only, as the test reads no field from it.
    EXPECT_TRUE(std::holds_alternative<TenantCommand::Show>(parsed<Command::Tenant>({"tenant", "show"}).value));
    EXPECT_EQ(message({"tenant", "show", "x"}), "unexpected argument \"x\" found"); 
}

TEST(AdminArgs, Platform) {
    const auto bare = as<PlatformCommand::Audit>(parsed<Command::Platform>({"platform", "audit"}));
    EXPECT_FALSE(bare.tenant || bare.action);
    const auto action = as<PlatformCommand::Audit>(parsed<Command::Platform>({"platform", "audit", "--action", "x"}));
    EXPECT_EQ(action.tenant, std::nullopt);
    EXPECT_EQ(action.action, "x");
    // Both orders must give the same payload, since options are matched by name and not by
    // position.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"platform", "audit", "--tenant", "acme", "--action", "x"},
             {"platform", "audit", "--action", "x", "--tenant", "acme"}}) {
        const auto both = as<PlatformCommand::Audit>(parsed<Command::Platform>(args));
        EXPECT_EQ(both.tenant, "acme");
        EXPECT_EQ(both.action, "x");
    }
    EXPECT_EQ(message({"platform", "audit", "--tenant", "a", "--tenant", "b"}),
              "the argument --tenant <TENANT> cannot be given more than once");

    const auto tenant =
        as<PlatformCommand::Tenant>(parsed<Command::Platform>({"platform", "tenant", "update", "acme", "p.json"}));
    const auto update = as<PlatformTenantCommand::Update>(tenant.command);
    EXPECT_EQ(update.tenant, "acme");
    EXPECT_EQ(update.file, "p.json");
    EXPECT_EQ(message({"platform", "tenant", "update", "acme"}),
              "the following required argument was not provided: <FILE>");
    // Each of the three needs at least one positional, so the bare subcommand reports a missing
    // argument and not the group's help page.
    for (const char* sub : {"show", "update", "delete"})
        EXPECT_EQ(refused({"platform", "tenant", sub}).kind, Kind::MissingRequired) << sub;
    EXPECT_EQ(message({"platform", "tenant", "list", "x"}), "unexpected argument \"x\" found");

    // As with the other file arguments, the path is only stored, so none.bin need not exist.
    const auto catalog =
        as<PlatformCommand::Catalog>(parsed<Command::Platform>({"platform", "catalog", "import", "none.bin"}));
    EXPECT_EQ(as<PlatformCatalogCommand::Import>(catalog.command).file, "none.bin");
    EXPECT_EQ(message({"platform", "catalog", "import"}), "the following required argument was not provided: <FILE>");
}

}  // namespace
}  // namespace va_deveziru
