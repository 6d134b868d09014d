// The root command, the top-level commands and the login and context
// arguments, read into the typed Cli.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/golden.hpp"
#include "va-deveziru/args/root.hpp"

namespace va_deveziru {
namespace {

using Kind = cli::ParseError::Kind;

std::filesystem::path golden(const char* name) { return std::filesystem::path(CV_TEST_DATA) / "va-deveziru/golden" / name; }

// The lookup owns the map, so it may outlive the call that made it. A name not in the map gives
// nullopt, which is not the same as a variable set to empty text.
cli::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Takes the words after the program name. The version line is fixed, so the texts compared do not
// change from build to build, and the parser is handed only the variables listed by the test.
CliOutcome run(std::vector<std::string> args, std::map<std::string, std::string> vars = {}) {
    return parse_cli(args, env_of(std::move(vars)), "1.0.0-rc.5 (0123abcd)");
}

std::string describe(const CliOutcome& o) {
    if (auto* e = std::get_if<cli::ParseError>(&o)) return e->text;
    return "parsed";
}

// By value: callers pass the outcome as a temporary.
Cli ok(const CliOutcome& o) {
    if (!std::holds_alternative<Cli>(o)) throw std::runtime_error("refused: " + describe(o));
    return std::get<Cli>(o);
}

// Counterpart of ok(). Help and version come back as ParseErrors as well, so this also returns
// outcomes with exit code 0; tests tell them apart by kind.
cli::ParseError refused(const CliOutcome& o) {
    if (!std::holds_alternative<cli::ParseError>(o)) throw std::runtime_error("accepted");
    return std::get<cli::ParseError>(o);
}

std::string root_help(const std::map<std::string, std::string>& vars = {}) {
    return cli::help_text(root_command(), std::vector<std::string>{}, env_of(vars));
}

// The order counts. CommandsWithoutSubcommandsReadIntoTheirVariant takes the position in this list
// as the index in the command variant, so a new command has to stand at the same place here, in
// root_command() and in the variant.
const std::vector<std::string> top_level_names = {
    "login", "context", "commands", "spec", "status", "diff", "log", "restore", "rebase", "validate", "render",
    "explain", "impact", "changeset", "hosts", "host", "agents", "agent", "placements", "inventory", "targets",
    "releases", "rollout", "pin", "secret", "journey", "telegraf-parse", "vector-vrl", "mib", "import", "catalog",
    "user", "team", "role-binding", "connection", "service-account", "token", "enrollment-token", "trust-anchor",
    "zone", "audit", "assistant", "tenant", "platform"};

// The commands that need a subcommand, in the order of the list above. A group missing here would
// also be run bare by CommandsWithoutSubcommandsReadIntoTheirVariant and be refused there.
const std::vector<std::string> group_names = {
    "context", "spec", "changeset", "host", "agent", "inventory", "targets", "rollout", "pin",
    "secret", "journey", "import", "catalog", "user", "team", "role-binding", "connection", "service-account",
    "token", "enrollment-token", "trust-anchor", "zone", "audit", "assistant", "tenant", "platform"};

// ------------------------------------------------------------------ root

TEST(CliRoot, VersionLine) {
    for (const char* flag : {"-V", "--version"}) {
        // Showing the version ends the parse in the same way as an error does, but with exit code
        // 0 and on standard output.
        const cli::ParseError e = refused(run({flag}));
        EXPECT_EQ(e.kind, Kind::DisplayVersion);
        EXPECT_EQ(e.text, "corvcli 1.0.0-rc.5 (0123abcd)\n");
        EXPECT_EQ(e.exit_code, 0);
        EXPECT_TRUE(e.to_stdout());
    }
    // The root's own version lacks the part in brackets, which comes from the version line that
    // run() passes in.
    EXPECT_EQ(root_command().version, "1.0.0-rc.5");
}

TEST(CliRoot, VersionBelongsToTheRootOnly) {
    // After a command the flag is an ordinary unknown argument, and the usage line is that of the
    // command it followed.
    const cli::ParseError e = refused(run({"hosts", "--version"}));
    EXPECT_EQ(e.text,
              "error: unexpected argument \"--version\" found\n"
              "\n"
              "Usage: corvcli hosts [OPTIONS]\n"
              "\n"
              "For more information, try 'corvcli hosts --help'.\n");
    EXPECT_EQ(e.exit_code, 2);
    EXPECT_EQ(refused(run({"status", "-V"})).kind, Kind::UnknownArgument);
}

TEST(CliRoot, NoArgumentsShowsTheHelpOnStandardError) {
    // The text is the one that --help gives, but it was not asked for, so it goes to standard
    // error with exit code 2.
    const cli::ParseError e = refused(run({}));
    EXPECT_EQ(e.kind, Kind::HelpForMissingCommand);
    EXPECT_EQ(e.exit_code, 2);
    EXPECT_FALSE(e.to_stdout());
    EXPECT_EQ(e.text, root_help());
}

TEST(CliRoot, OptionsOrTheContextVariableWithoutACommandAreRefused) {
    // Once something is given, the answer is this message instead of the whole help. The names are
    // written out and not built from top_level_names, so a new command has to be added in both
    // places.
    std::string message =
        "a subcommand is required but one was not provided; choose one of: login, context, commands, spec, status, "
        "diff, log, restore, rebase, validate, render, explain, impact, changeset, hosts, host, agents, agent, "
        "placements, inventory, targets, releases, rollout, pin, secret, journey, telegraf-parse, vector-vrl, mib, "
        "import, catalog, user, team, role-binding, connection, service-account, token, enrollment-token, "
        "trust-anchor, zone, audit, assistant, tenant, platform";
    EXPECT_EQ(refused(run({"-o", "json"})).message, message);
    // The variable alone counts as something given: the words are empty as in the test above, yet
    // the kind is MissingSubcommand and not HelpForMissingCommand.
    const cli::ParseError env = refused(run({}, {{"CORVCLI_CONTEXT", "staging"}}));
    EXPECT_EQ(env.kind, Kind::MissingSubcommand);
    EXPECT_EQ(env.message, message);
    EXPECT_EQ(env.exit_code, 2);
}

TEST(CliRoot, HelpText) {
    cv_test::expect_golden(golden("root_help.txt"), root_help({{"CORVCLI_CONTEXT", "staging"}}));
}

TEST(CliRoot, TopLevelCommandsInOrder) {
    cli::CommandDef root = root_command();
    std::vector<std::string> names;
    for (const cli::CommandDef& c : root.subcommands()) names.push_back(c.name);
    EXPECT_EQ(names, top_level_names);
    std::vector<std::string> groups;
    for (const cli::CommandDef& c : root.subcommands())
        if (c.subcommand_required) groups.push_back(c.name);
    EXPECT_EQ(groups, group_names);
    EXPECT_TRUE(root.subcommand_required);
    std::vector<std::string> globals;
    for (const cli::Arg& a : root.args()) globals.push_back(a.id);
    // These are ids, so no_wait has an underscore where the flag has a hyphen. The help and
    // version options are not among the root's arguments.
    EXPECT_EQ(globals, (std::vector<std::string>{"output", "no_wait", "context"}));
}

TEST(CliRoot, CommandsWithoutSubcommandsReadIntoTheirVariant) {
    for (std::size_t i = 0; i < top_level_names.size(); ++i) {
        const std::string& name = top_level_names[i];
        // login and restore cannot be given without their required arguments.
        if (name == "login" || name == "restore" ||
            std::find(group_names.begin(), group_names.end(), name) != group_names.end()) {
            continue;
        }
        SCOPED_TRACE(name);
        // The words a command cannot run without.
        static const std::map<std::string, std::vector<std::string>> needed = {
            {"render", {"web-1"}},
            {"explain", {"web-1", "inputs.cpu"}},
            {"telegraf-parse", {"--parser", "json", "--config", "c.toml", "s"}},
            {"vector-vrl", {"--program", "p.vrl", "e.json"}},
            {"mib", {"m.txt"}},
        };
        std::vector<std::string> args{name};
        if (auto it = needed.find(name); it != needed.end()) args.insert(args.end(), it->second.begin(), it->second.end());
        const Cli cli = ok(run(args));
        // For "status" both sides are 4. A command put into the variant at the wrong place shifts
        // the index of those after it, and they fail here too.
        EXPECT_EQ(cli.command.value.index(), i);
        EXPECT_EQ(cli.command.name(), name);
    }
}

TEST(CliRoot, CommandNamesMatchExactly) {
    // Each word is close to a real name: other case, a prefix, an added hyphen, camel case.
    // Nothing is folded or completed, so "ho" does not come to mean hosts or host.
    for (const char* name : {"Hosts", "ho", "HOSTS", "host-s", "roleBinding"}) {
        const cli::ParseError e = refused(run({name}));
        EXPECT_EQ(e.kind, Kind::UnrecognizedSubcommand);
        EXPECT_EQ(e.message, std::string("unrecognized subcommand \"") + name + "\"");
        EXPECT_EQ(e.exit_code, 2);
    }
}

TEST(CliRoot, EveryGroupGivenNothingShowsItsHelpOnStandardError) {
    for (const std::string& name : group_names) {
        SCOPED_TRACE(name);
        const cli::ParseError e = refused(run({name}));
        EXPECT_EQ(e.kind, Kind::HelpForMissingCommand);
        EXPECT_EQ(e.exit_code, 2);
        EXPECT_EQ(e.text, cli::help_text(root_command(), std::vector<std::string>{name}, cli::no_env()));
    }
}

TEST(CliRoot, CommandsWithoutArgumentsTakeOnlyTheGlobalOptions) {
    for (const char* name : {"status", "rebase", "placements", "releases"}) {
        SCOPED_TRACE(name);
        // The root's options are accepted after the command as well; the checks below show that a
        // further word or an option the command does not define is refused.
        const Cli cli = ok(run({name, "-o", "json", "--no-wait", "--context", "c"}));
        EXPECT_EQ(cli.global.output, OutputFormat::Json);
        EXPECT_TRUE(cli.global.no_wait);
        EXPECT_EQ(cli.global.context, "c");
        EXPECT_EQ(refused(run({name, "word"})).message, "unexpected argument \"word\" found");
        EXPECT_EQ(refused(run({name, "--stat"})).message, "unexpected argument \"--stat\" found");
    }
}

TEST(CliRoot, HelpSubcommandEqualsTheHelpOption) {
    // The words after help form a path, so "help context use" reaches a nested command, and
    // context has a help of its own that starts the path there. Help that was asked for has exit
    // code 0, against 2 when it is shown for a missing command.
    const cli::ParseError via_command = refused(run({"help", "hosts"}));
    const cli::ParseError via_option = refused(run({"hosts", "--help"}));
    EXPECT_EQ(via_command.text, via_option.text);
    EXPECT_EQ(via_command.exit_code, 0);
    EXPECT_EQ(via_option.kind, Kind::DisplayHelp);
    EXPECT_EQ(refused(run({"help", "context", "use"})).text, refused(run({"context", "use", "-h"})).text);
    EXPECT_EQ(refused(run({"help"})).text, root_help());
    EXPECT_EQ(refused(run({"context", "help", "use"})).text, refused(run({"context", "use", "--help"})).text);
}

// ---------------------------------------------------------- global options

TEST(CliGlobal, Defaults) {
    const Cli cli = ok(run({"status"}));
    EXPECT_EQ(cli.global.output, OutputFormat::Table);
    EXPECT_FALSE(cli.global.no_wait);
    EXPECT_EQ(cli.global.context, std::nullopt);
}

TEST(CliGlobal, SameValueBeforeOrAfterTheCommand) {
    // Separate, joined by "=" and attached to the short name are all the same option, and its
    // value lands in the same global field on either side of the command.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-o", "json", "hosts"},
                                                                  {"hosts", "-o", "json"},
                                                                  {"--output=json", "hosts"},
                                                                  {"hosts", "-ojson"}}) {
        const Cli cli = ok(run(args));
        EXPECT_EQ(cli.global.output, OutputFormat::Json);
        EXPECT_EQ(cli.command.name(), "hosts");
    }
    EXPECT_TRUE(ok(run({"--no-wait", "context", "use", "prod"})).global.no_wait);
    EXPECT_TRUE(ok(run({"context", "use", "prod", "--no-wait"})).global.no_wait);
}

TEST(CliGlobal, OutputWordsAreExact) {
    EXPECT_EQ(ok(run({"-o", "table", "status"})).global.output, OutputFormat::Table);
    // Neither case nor space is forgiven: "json " is not trimmed, and empty text does not fall
    // back to the default. The option stands before the command, so the usage shown is the root's.
    for (const char* word : {"JSON", "Table", "yaml", "json ", ""}) {
        SCOPED_TRACE(word);
        const cli::ParseError e = refused(run({"-o", word, "status"}));
        EXPECT_EQ(e.kind, Kind::InvalidValue);
        EXPECT_EQ(e.text, std::string("error: invalid value \"") + word +
                              "\" for --output <OUTPUT>; possible values: table, json\n"
                              "\n"
                              "Usage: corvcli [OPTIONS] <COMMAND>\n"
                              "\n"
                              "For more information, try 'corvcli --help'.\n");
    }
}

TEST(CliGlobal, NoWaitTakesNoValue) {
    // Even "false" is refused, so --no-wait=false cannot pass for a way to switch the flag off.
    for (const char* arg : {"--no-wait=true", "--no-wait=false"}) {
        const cli::ParseError e = refused(run({"status", arg}));
        EXPECT_EQ(e.kind, Kind::UnexpectedValue);
        EXPECT_EQ(e.exit_code, 2);
    }
    EXPECT_EQ(refused(run({"--no-wait=true", "status"})).message,
              "unexpected value \"true\" for --no-wait; the flag takes no value");
    // Given once before the command and twice after it, the flag is refused; repeats are not
    // folded into one.
    EXPECT_EQ(refused(run({"--no-wait", "status", "--no-wait", "--no-wait"})).message,
              "the argument --no-wait cannot be given more than once");
}

TEST(CliGlobal, ContextFromTheEnvironmentUnlessGiven) {
    // The variable only fills in for a missing --context; the option wins on either side of the
    // command.
    EXPECT_EQ(ok(run({"status"}, {{"CORVCLI_CONTEXT", "staging"}})).global.context, "staging");
    EXPECT_EQ(ok(run({"--context", "prod", "status"}, {{"CORVCLI_CONTEXT", "staging"}})).global.context, "prod");
    EXPECT_EQ(ok(run({"status", "--context=prod"}, {{"CORVCLI_CONTEXT", "staging"}})).global.context, "prod");
    EXPECT_EQ(ok(run({"status"})).global.context, std::nullopt);
}

// ------------------------------------------------------------------ login

TEST(CliLogin, ServerIsRequired) {
    const cli::ParseError e = refused(run({"login"}));
    EXPECT_EQ(e.kind, Kind::MissingRequired);
    EXPECT_EQ(e.text,
              "error: the following required argument was not provided: --server <SERVER>\n"
              "\n"
              "Usage: corvcli login [OPTIONS] --server <SERVER>\n"
              "\n"
              "For more information, try 'corvcli login --help'.\n");
    EXPECT_EQ(refused(run({"login", "--name", "prod"})).kind, Kind::MissingRequired);
}

TEST(CliLogin, Arguments) {
    // Kept in a variable because login below is a reference into it.
    const Cli bare = ok(run({"login", "--server", "https://acme.example"}));
    const auto& login = std::get<Command::Login>(bare.command.value).args;
    EXPECT_EQ(login.server, "https://acme.example");
    EXPECT_EQ(login.name, std::nullopt);
    EXPECT_EQ(login.ca_cert, std::nullopt);

    // login's --name and the global --context are separate values and may both be given. The
    // certificate path is kept as written, with its ".." not resolved.
    const Cli full = ok(run({"--context", "x", "login", "--name", "prod", "--ca-cert", "certs/../ca.pem", "--server=s"}));
    const auto& args = std::get<Command::Login>(full.command.value).args;
    EXPECT_EQ(args.server, "s");
    EXPECT_EQ(args.name, "prod");
    EXPECT_EQ(args.ca_cert, std::filesystem::path("certs/../ca.pem"));
    EXPECT_EQ(full.global.context, "x");

    EXPECT_EQ(refused(run({"login", "--server", "a", "--server", "b"})).message,
              "the argument --server <SERVER> cannot be given more than once");
    EXPECT_EQ(refused(run({"login", "--server", "a", "extra"})).message, "unexpected argument \"extra\" found");
}

TEST(CliLogin, HelpText) {
    cv_test::expect_golden(golden("login_help.txt"), refused(run({"login", "--help"})).text);
}

// ---------------------------------------------------------------- context

TEST(CliContext, Subcommands) {
    const Cli list = ok(run({"context", "list"}));
    EXPECT_TRUE(std::holds_alternative<ContextCommand::List>(std::get<Command::Context>(list.command.value).command.value));

    // The name to use and the global --context are separate values, so giving both is no conflict.
    const Cli use = ok(run({"context", "use", "prod", "--context", "other"}));
    const auto& chosen = std::get<Command::Context>(use.command.value).command.value;
    ASSERT_TRUE(std::holds_alternative<ContextCommand::Use>(chosen));
    EXPECT_EQ(std::get<ContextCommand::Use>(chosen).name, "prod");
    EXPECT_EQ(use.global.context, "other");

    EXPECT_EQ(refused(run({"context", "use"})).message,
              "the following required argument was not provided: <NAME>");
    EXPECT_EQ(refused(run({"context", "use", "a", "b"})).message, "unexpected argument \"b\" found");
    EXPECT_EQ(refused(run({"context", "list", "x"})).message, "unexpected argument \"x\" found");
    EXPECT_EQ(refused(run({"context", "list", "--all"})).message, "unexpected argument \"--all\" found");
    EXPECT_EQ(refused(run({"context", "show"})).message, "unrecognized subcommand \"show\"");
    // An option was given, so the group answers with a message instead of its help, as the root
    // does.
    EXPECT_EQ(refused(run({"context", "--no-wait"})).message,
              "a subcommand is required but one was not provided; choose one of: list, use");
}

TEST(CliContext, HelpText) {
    const cli::ParseError e = refused(run({"context"}));
    EXPECT_EQ(e.exit_code, 2);
    cv_test::expect_golden(golden("context_help.txt"), e.text);
}

// ----------------------------------------------------------------- tenant

TEST(CliTenant, ShowIsItsOneSubcommand) {
    const Cli cli = ok(run({"tenant", "show"}));
    EXPECT_TRUE(std::holds_alternative<TenantCommand::Show>(std::get<Command::Tenant>(cli.command.value).command.value));
    EXPECT_EQ(refused(run({"tenant", "show", "x"})).message, "unexpected argument \"x\" found");
}

// ----------------------------------------------------------------- readers

// Readers only ever see matches the parser produced; anything else they are
// handed is a fault of the program, reported as an internal error.
TEST(CliReaders, MatchesTheParserNeverMadeAreInternalErrors) {
    cli::Matches unknown;
    unknown.set_subcommand("frob", std::make_unique<cli::Matches>());
    // Each reader is handed matches that lack what it asks for: an argument, an argument of a
    // record, a subcommand, and a subcommand name that some row reads. The last lambda holds
    // unknown by reference, so that has to stay in scope for the loop.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { Cli::from_matches(cli::Matches{}); }, "internal error: the command line defines no argument output here"},
        {[] { cli::read_record<LoginArgs>(cli::Matches{}); },
         "internal error: the command line defines no argument server here"},
        {[] { rows::read<ContextCommand>(cli::Matches{}); },
         "internal error: no subcommand was matched although the parser requires one"},
        {[&] { Command::from_matches(unknown); }, "internal error: no row reads the subcommand frob"},
    };
    for (const auto& [read, message] : cases) {
        try {
            read();
            // Reached only if read() returned without an error. It records the failure and the
            // loop goes on to the next case.
            ADD_FAILURE() << "no error: " << message;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// Every level of the tree, walked whole: the relations between arguments
// name arguments that exist, every default parses, and no command uses a
// long or short name twice (its own or a global one).
void check_level(const cli::CommandDef& cmd, const std::string& path, const std::vector<const cli::Arg*>& globals) {
    // ids covers this level alone. The long and short names start out with the global ones,
    // because those can be given after a command too, so a clash with them is also found.
    std::set<std::string> ids;
    std::set<std::string> longs;
    std::set<char> shorts;
    for (const cli::Arg* g : globals) {
        if (g->long_name) longs.insert(*g->long_name);
        if (g->short_name) shorts.insert(*g->short_name);
    }
    // The help option is not among the arguments, so its names are reserved by hand.
    longs.insert("help");
    shorts.insert('h');
    for (const cli::Arg& a : cmd.args()) {
        EXPECT_TRUE(ids.insert(a.id).second) << path << ": id " << a.id << " twice";
        // The root's own arguments include the globals, whose names are already in the sets;
        // without this line each would be reported as used twice. Their ids are still checked,
        // just above.
        if (a.is_global) continue;
        if (a.long_name) {
            EXPECT_TRUE(longs.insert(*a.long_name).second) << path << ": --" << *a.long_name << " twice";
        }
        if (a.short_name) {
            EXPECT_TRUE(shorts.insert(*a.short_name).second) << path << ": -" << *a.short_name << " twice";
        }
        // A flag takes no value, so its default text is not put to the parser. On failure why
        // holds the parser's reason.
        if (a.default_text && !a.is_flag) {
            std::string why;
            EXPECT_TRUE(a.parser.parse(*a.default_text, why)) << path << ": default of " << a.id << ": " << why;
        }
    }
    // Used only after the loop above has gathered the ids, because a relation may name an argument
    // declared later. The ids are those of this command, so a relation to an argument of another
    // level is reported.
    auto named = [&](const std::string& id, const char* what) {
        EXPECT_TRUE(ids.contains(id)) << path << ": " << what << " names no argument " << id;
    };
    for (const cli::Arg& a : cmd.args()) {
        for (const std::string& id : a.conflicts) named(id, "a conflict");
        for (const std::string& id : a.needs) named(id, "a requirement");
        for (const std::string& id : a.required_unless) named(id, "a requirement");
    }
    for (const cli::ArgGroup& g : cmd.groups())
        for (const std::string& id : g.members) named(id, "a group");
    // The globals stay the same at every depth and only the path grows, for example to "corvcli
    // context use", so a failure names the command it belongs to.
    for (const cli::CommandDef& sub : cmd.subcommands()) check_level(sub, path + " " + sub.name, globals);
}

TEST(CliTree, EveryArgumentNamesOnlyWhatExists) {
    // root is kept in a variable because the globals are passed down as pointers to its arguments.
    const cli::CommandDef root = root_command();
    check_level(root, "corvcli", cli::global_args(root));
}

// The checks themselves catch a misspelt relation and a bad default.
TEST(CliTree, AMisspeltRelationIsAnInternalErrorOfTheParser) {
    cli::CommandDef root("tool", "");
    // The words given below are valid by themselves, so only the relation can fail. It has to
    // throw and not come back as a ParseError, which would blame the user for a fault in the
    // definitions.
    root.add(cli::Arg::option("selector").conflicts_with("selectr"));
    EXPECT_THROW(cli::parse(root, std::vector<std::string>{"--selector", "x"}, cli::no_env()), std::logic_error);
}

}  // namespace
}  // namespace va_deveziru
