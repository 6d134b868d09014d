// The command-line engine, driven through a small tree of its own that
// holds one of each kind of argument and rule.

#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "va-deveziru/cli/model.hpp"

namespace va_deveziru::cli {
namespace {

using Kind = ParseError::Kind;

// Builds the tree afresh on each call; run() keeps one copy, while the help and usage tests call
// this directly. The expected messages quote its names, ranges and declaration order, so an edit
// here shows up as changed text further down: the order of the root's subcommands, for one, is the
// order in "choose one of: nums, lists, bind, enroll, agents, group".
CommandDef tool() {
    CommandDef root("tool", "A tool for tests");
    root.version = "9.9 (rev)";
    // The order of the choices matters twice: a refusal lists them as "table, json", and a reader
    // can take the choice as an enumeration by its place, where json is 1. Being global, the
    // option may stand at any depth, yet its value is read from the root's matches.
    root.add(Arg::option("output")
                 .short_('o')
                 .parse_with(ValueParser::one_of({"table", "json"}))
                 .default_value("table")
                 .about("Output format")
                 .global());
    root.add(Arg::flag("quiet").about("Say less").global());
    // Has no default, so with neither the option nor the variable it reads as nullopt. That lets
    // the tests tell an absent value from one supplied by the environment.
    root.add(Arg::option("context").env_var("TOOL_CONTEXT").global());
    // With this rule `-o json` alone is refused as a missing subcommand, whereas a command line
    // with nothing on it gets the help text as an error.
    root.require_subcommand();

    CommandDef nums("nums", "Integers");
    nums.add(Arg::option("big").parse_with(ValueParser::i64()));
    nums.add(Arg::option("small").parse_with(ValueParser::i32()));
    // Both bounds are included: 5 and 60 pass, 4 and 61 are refused. The default is given as text,
    // "15", and still reads back as a number.
    nums.add(Arg::option("minutes").parse_with(ValueParser::integer(5, 60)).default_value("15"));
    // The one positional of this command. It receives the -5 of `nums -- -5`, and it makes the
    // second word of `nums 1 2` one too many.
    nums.add(Arg::positional("rev").parse_with(ValueParser::i64()));
    root.add(std::move(nums));

    CommandDef lists("lists", "Lists");
    // Repetition and splitting combine: `--kind a,b --kind c` gives a, b, c. The choices are
    // checked against each piece after the split, so `a,d` is refused for "d" and not as a whole.
    lists.add(Arg::option("kind").parse_with(ValueParser::one_of({"a", "b", "c"})).repeatable().split_at(','));
    lists.add(Arg::option("object").value("NAME").repeatable());
    // many() lets one occurrence take several words, and repeatable() lets the option occur again.
    // --object above is only repeatable, so each of its occurrences takes a single word; the list
    // tests rest on that difference.
    lists.add(Arg::option("as").value("ACTING_AS").many().repeatable());
    // Accepts a separate word that begins with a hyphen, as in `--sort -last_seen_at`. It names no
    // value parser either, so it also serves to test the UTF-8 rule for plain text.
    lists.add(Arg::option("sort").allow_hyphen_values());
    lists.add(Arg::option("file").parse_with(ValueParser::path()));
    lists.add(Arg::positional("first"));
    // Collects what is left after "first" has taken one word: p q r gives first = p and rest = q,
    // r.
    lists.add(Arg::positional("rest").many());
    root.add(std::move(lists));

    CommandDef bind("bind", "Exclusive choices");
    bind.add(Arg::option("user").required());
    bind.add(Arg::option("team").required());
    // Both members are required and yet exclude each other, so giving one has to satisfy the
    // requirement of the other. With neither, the refusal names both; with both, it is a conflict.
    bind.add(ArgGroup{"subject", {"user", "team"}, false});
    // The two rules together mean exactly one of --slug and --none must be given. Both are
    // declared on this side alone, but the conflict has to be found whichever of the two comes
    // first on the command line.
    bind.add(Arg::option("slug").required_unless_present("none").conflicts_with("none"));
    bind.add(Arg::flag("none"));
    root.add(std::move(bind));

    CommandDef enroll("enroll", "Environment and dependencies");
    enroll.add(Arg::positional("agent").required().parse_with(ValueParser::one_of({"telegraf", "vector"})));
    // The second argument of env_var keeps the variable's value out of the help text: help shows
    // [env: TOOL_TOKEN] even when it is set, while --url below shows the value it would take.
    enroll.add(Arg::option("token").required().env_var("TOOL_TOKEN", true).about("Token"));
    enroll.add(Arg::option("url").env_var("TOOL_URL"));
    // --cert and --key name each other, so either one alone is refused and only the pair passes.
    enroll.add(Arg::option("cert").parse_with(ValueParser::path()).requires_("key"));
    enroll.add(Arg::option("key").parse_with(ValueParser::path()).requires_("cert"));
    // A dependency in one direction: --reuse needs --out, while --out declares no rule in return.
    enroll.add(Arg::flag("reuse").requires_("out"));
    enroll.add(Arg::option("out"));
    enroll.add(Arg::option("root").default_value("/"));
    root.add(std::move(enroll));

    CommandDef agents("agents", "Optional subcommand");
    // Once an option of this command has been given, the word "summary" is no longer read as a
    // subcommand. No subcommand is required, so `agents` by itself parses too.
    agents.conflict_args_with_subcommands();
    agents.add(Arg::option("kind"));
    CommandDef summary("summary", "Counts");
    summary.add(Arg::option("by").required().repeatable().split_at(','));
    agents.add(std::move(summary));
    root.add(std::move(agents));

    CommandDef group("group", "Needs a subcommand");
    group.require_subcommand();
    group.add(CommandDef("a", "First"));
    // A group inside a group, giving a path three commands deep (group, deep, x) for the tests of
    // global options, nested help and missing subcommands.
    CommandDef deep("deep", "Nested group");
    deep.require_subcommand();
    CommandDef x("x", "Leaf");
    // The root has a version text, but --version is answered as a version request at the root
    // only. That leaves the name free here for an ordinary option with a value.
    x.add(Arg::option("version").about("Its own version option"));
    deep.add(std::move(x));
    group.add(std::move(deep));
    root.add(std::move(group));
    return root;
}

// The returned lookup owns the map, so it stays valid after the caller's map is gone. An unset
// name gives nullopt, but a variable set to "" gives an empty string; treating that as unset is
// left to the parser, which a test below checks. The name is copied into a std::string because
// this map cannot be searched by string_view.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Parses against one tree that is built on the first call and shared by the tests. The environment
// is whatever the caller passes, empty by default, so a result does not depend on the variables of
// the machine running the tests.
Outcome run(std::vector<std::string> args, std::map<std::string, std::string> vars = {}) {
    static const CommandDef root = tool();
    return parse(root, args, env_of(std::move(vars)));
}

// The matches of the chosen leaf command (the root's when none is chosen).
const Matches& leaf(const Outcome& o) {
    // std::get throws on a refused command line, so tests that might see one assert on the outcome
    // first. The result points into the outcome, which must therefore be kept in a variable for as
    // long as the matches are used.
    const Matches* m = &std::get<Matches>(o);
    while (m->subcommand()) m = m->subcommand();
    return *m;
}

// Throws if the command line was accepted. The reference points into the outcome:
// `error(run(...)).message` is fine within one expression, since the temporary lives to its end,
// but a reference kept beyond that would dangle.
const ParseError& error(const Outcome& o) {
    return std::get<ParseError>(o);
}

// Text for assertion messages: when a parse that should succeed is refused, the test log then
// shows the whole refusal and not just a failed type check.
std::string describe(const Outcome& o) {
    if (auto* e = std::get_if<ParseError>(&o)) return e->text;
    return "parsed";
}

// ---------------------------------------------------------------- integers

struct IntCase {
    // The option must be the second word, since the test works out the argument's id from args[1].
    std::vector<std::string> args;
    // Compared at 64 bits for all the options, --small and --minutes included. When it is nullopt
    // the row expects a refusal, and only then is the message looked at.
    std::optional<std::int64_t> value;  // parsed value of the option, or refused
    std::string message;
};

// The rows sit on either side of each limit and keep two refusals apart: text that is not a
// decimal integer, and a number out of range. A number too large even for 64 bits, such as
// 99999999999999999999999, still gets the range message. Negative values are attached with "=",
// because a separate word such as -5 would not be taken as the value.
TEST(CliIntegers, StrictDecimalWithRanges) {
    const std::vector<IntCase> cases = {
        {{"nums", "--big", "+7"}, 7, ""},
        {{"nums", "--big", "010"}, 10, ""},
        {{"nums", "--big", "0"}, 0, ""},
        {{"nums", "--big=-5"}, -5, ""},
        {{"nums", "--big", "9223372036854775807"}, INT64_MAX, ""},
        {{"nums", "--big=-9223372036854775808"}, INT64_MIN, ""},
        {{"nums", "--big", "9223372036854775808"}, std::nullopt,
         "invalid value \"9223372036854775808\" for --big <BIG>; expected an integer from -9223372036854775808 to "
         "9223372036854775807"},
        {{"nums", "--big=-9223372036854775809"}, std::nullopt,
         "invalid value \"-9223372036854775809\" for --big <BIG>; expected an integer from -9223372036854775808 to "
         "9223372036854775807"},
        {{"nums", "--big", "99999999999999999999999"}, std::nullopt,
         "invalid value \"99999999999999999999999\" for --big <BIG>; expected an integer from -9223372036854775808 to "
         "9223372036854775807"},
        {{"nums", "--big", "7 "}, std::nullopt, "invalid value \"7 \" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", " 7"}, std::nullopt, "invalid value \" 7\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "1_000"}, std::nullopt, "invalid value \"1_000\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "0x10"}, std::nullopt, "invalid value \"0x10\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "1.5"}, std::nullopt, "invalid value \"1.5\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "abc"}, std::nullopt, "invalid value \"abc\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "4x"}, std::nullopt, "invalid value \"4x\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", ""}, std::nullopt, "invalid value \"\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "+"}, std::nullopt, "invalid value \"+\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big=+-1"}, std::nullopt, "invalid value \"+-1\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--big", "\xd9\xa3"}, std::nullopt,  // ARABIC-INDIC DIGIT THREE is not a decimal digit here
         "invalid value \"\xd9\xa3\" for --big <BIG>; expected a decimal integer"},
        {{"nums", "--small", "2147483647"}, INT32_MAX, ""},
        {{"nums", "--small=-2147483648"}, INT32_MIN, ""},
        {{"nums", "--small", "2147483648"}, std::nullopt,
         "invalid value \"2147483648\" for --small <SMALL>; expected an integer from -2147483648 to 2147483647"},
        {{"nums", "--minutes", "5"}, 5, ""},
        {{"nums", "--minutes", "60"}, 60, ""},
        {{"nums", "--minutes", "4"}, std::nullopt,
         "invalid value \"4\" for --minutes <MINUTES>; expected an integer from 5 to 60"},
        {{"nums", "--minutes", "61"}, std::nullopt,
         "invalid value \"61\" for --minutes <MINUTES>; expected an integer from 5 to 60"},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
        Outcome o = run(c.args);
        // Drops the two dashes and anything from "=" on. For "--big=-5" the "=" is at index 5, so
        // three characters are kept from index 2: "big". Without an "=" the rest of the word is
        // the id.
        std::string id = c.args[1].substr(2, c.args[1].find('=') == std::string::npos ? std::string::npos
                                                                                      : c.args[1].find('=') - 2);
        if (c.value) {
            // ASSERT leaves the test at once, so leaf() below is not reached with a refusal, which
            // would throw and hide the reason. It also means the rows after a failing one do not
            // run.
            ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
            EXPECT_EQ(leaf(o).one<std::int64_t>(id), c.value);
        } else {
            ASSERT_TRUE(std::holds_alternative<ParseError>(o));
            EXPECT_EQ(error(o).kind, Kind::InvalidValue);
            EXPECT_EQ(error(o).message, c.message);
            EXPECT_EQ(error(o).exit_code, 2);
        }
    }
}

// A value that comes from a default can be read, yet does not count as present. Without a default,
// an option not given reads as nullopt and not as zero.
TEST(CliIntegers, DefaultIsParsedLikeATypedValueAndReadAtItsWidth) {
    Outcome o = run({"nums"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).one<std::uint32_t>("minutes"), 15u);
    EXPECT_EQ(leaf(o).source("minutes"), ValueSource::Default);
    EXPECT_FALSE(leaf(o).present("minutes"));
    EXPECT_EQ(leaf(o).one<std::int64_t>("big"), std::nullopt);
}

TEST(CliIntegers, NegativeValuesNeedEqualsOrTheEndOfOptions) {
    EXPECT_EQ(error(run({"nums", "--big", "-5"})).message,
              "a value is required for --big <BIG>; to give a value that begins with \"-\", write --big=-5");
    // The hint about "--" appears because `nums` has a positional that could take the word. For
    // `group a -x`, where there is none, the table of refusals expects the message without it.
    EXPECT_EQ(error(run({"nums", "-5"})).message,
              "unexpected argument \"-5\" found; to pass it as a value, put \"--\" before it");
    Outcome o = run({"nums", "--", "-5"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).one<std::int64_t>("rev"), -5);
}

// ----------------------------------------------------------------- words

TEST(CliChoices, WordsMatchExactly) {
    struct Case {
        std::string value;
        bool accepted;
    };
    // "js" shows that a choice cannot be shortened, and "json " that surrounding blanks are not
    // trimmed.
    for (const Case& c : std::vector<Case>{{"json", true},
                                           {"table", true},
                                           {"JSON", false},
                                           {"Table", false},
                                           {"json ", false},
                                           {"", false},
                                           {"js", false}}) {
        SCOPED_TRACE(c.value);
        // The option stands before the subcommand and is global, so its value is read from the
        // root's matches and not through leaf().
        Outcome o = run({"-o", c.value, "nums"});
        if (c.accepted) {
            ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
            EXPECT_EQ(std::get<Matches>(o).one<std::string>("output"), c.value);
        } else {
            EXPECT_EQ(error(o).message,
                      "invalid value \"" + c.value + "\" for --output <OUTPUT>; possible values: table, json");
        }
    }
}

TEST(CliChoices, ChoiceReadsAsEnumerationByPlace) {
    // The enumerators must follow the order given to one_of in tool(): table is 0 and json is 1.
    // Reordering either list alone would make this read the wrong format.
    enum class Format { Table, Json };
    Outcome o = run({"nums", "--output=json"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(std::get<Matches>(o).one<Format>("output"), Format::Json);
}

TEST(CliChoices, TextMustBeValidUtf8WhilePathsTakeAnyBytes) {
    // The stray byte is shown as U+FFFD (EF BF BD), which keeps the error text itself valid UTF-8.
    // The path below must instead come back with its byte 0xFF unchanged.
    EXPECT_EQ(error(run({"lists", "--sort", "a\xff"})).message,
              "invalid value \"a\xef\xbf\xbd\" for --sort <SORT>; expected valid UTF-8 text");
    Outcome o = run({"lists", "--file", "a\xff"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).one<std::filesystem::path>("file")->string(), "a\xff");
    // Any bytes will do for a path, but not an empty one.
    EXPECT_EQ(error(run({"lists", "--file="})).message, "invalid value \"\" for --file <FILE>; expected a path");
}

// ----------------------------------------------------------------- lists

TEST(CliLists, RepeatedAndSplitValuesKeepTheirOrder) {
    Outcome o = run({"lists", "--kind", "a,b", "--kind", "c", "--object", "x", "--object", "y"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).all<std::string>("kind"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(leaf(o).all<std::string>("object"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(error(run({"lists", "--kind", "a,d"})).message,
              "invalid value \"d\" for --kind <KIND>; possible values: a, b, c");
}

TEST(CliLists, OneValueOptionsDoNotSwallowFollowingWords) {
    // --object is repeatable but takes one word each time, so p is free to fill "first", and q and
    // r go to "rest".
    Outcome o = run({"lists", "--object", "x", "p", "q", "r"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).all<std::string>("object"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(leaf(o).one<std::string>("first"), "p");
    EXPECT_EQ(leaf(o).all<std::string>("rest"), (std::vector<std::string>{"q", "r"}));
}

TEST(CliLists, ManyValuedOptionTakesWordsUpToTheNextOptionOrTheEndOfOptions) {
    // The first --as collects t1 and t2 and stops at --object; the second collects t3 and stops at
    // "--". The words after that are positionals: p goes to "first" and q to "rest".
    Outcome o = run({"lists", "--as", "t1", "t2", "--object", "x", "--as", "t3", "--", "p", "q"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).all<std::string>("as"), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(leaf(o).one<std::string>("first"), "p");
    EXPECT_EQ(leaf(o).all<std::string>("rest"), (std::vector<std::string>{"q"}));

    // With nothing to stop it, the option also takes p and q, and no positional is filled.
    Outcome swallowed = run({"lists", "--as", "t1", "p", "q"});
    ASSERT_TRUE(std::holds_alternative<Matches>(swallowed)) << describe(swallowed);
    EXPECT_EQ(leaf(swallowed).all<std::string>("as"), (std::vector<std::string>{"t1", "p", "q"}));
    EXPECT_FALSE(leaf(swallowed).present("first"));

    // A value attached with "=" is the only one taken for that occurrence, so p becomes a
    // positional here.
    Outcome attached = run({"lists", "--as=t1", "p"});
    ASSERT_TRUE(std::holds_alternative<Matches>(attached)) << describe(attached);
    EXPECT_EQ(leaf(attached).all<std::string>("as"), (std::vector<std::string>{"t1"}));
    EXPECT_EQ(leaf(attached).one<std::string>("first"), "p");
}

TEST(CliLists, HyphenValuesOnlyWhereAllowed) {
    Outcome o = run({"lists", "--sort", "-last_seen_at"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).one<std::string>("sort"), "-last_seen_at");
    // --object does not allow hyphen values, so the next word is left alone and the refusal spells
    // out the "=" form with the user's own value in it.
    EXPECT_EQ(error(run({"lists", "--object", "-x"})).message,
              "a value is required for --object <NAME>; to give a value that begins with \"-\", write --object=-x");
}

TEST(CliLists, AbsentListsAreEmpty) {
    // An argument that is defined but was not given reads as an empty list, so callers can loop
    // over it without checking for its presence.
    Outcome o = run({"lists"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_TRUE(leaf(o).all<std::string>("kind").empty());
    EXPECT_TRUE(leaf(o).all<std::string>("rest").empty());
}

// ---------------------------------------------------------------- refusals

struct Refusal {
    std::vector<std::string> args;
    Kind kind;
    // The message alone, without the "error: " prefix, the usage or the closing hint; those belong
    // to ParseError::text.
    std::string message;
};

TEST(CliRefusals, Table) {
    // Some rows that are easy to misread: a repeated -o is reported under its long name;
    // `--quiet=` is refused although the attached value is empty; `--bi` is not accepted as short
    // for --big; and "--" after --big ends the options, so it leaves the value missing and is not
    // itself the value.
    const std::vector<Refusal> cases = {
        {{"nums", "--big", "1", "--big", "2"},
         Kind::RepeatedArgument,
         "the argument --big <BIG> cannot be given more than once"},
        {{"--quiet", "--quiet", "nums"}, Kind::RepeatedArgument, "the argument --quiet cannot be given more than once"},
        {{"-o", "json", "-o", "table", "nums"},
         Kind::RepeatedArgument,
         "the argument --output <OUTPUT> cannot be given more than once"},
        {{"nums", "--quiet=true"}, Kind::UnexpectedValue, "unexpected value \"true\" for --quiet; the flag takes no value"},
        {{"nums", "--quiet="}, Kind::UnexpectedValue, "unexpected value \"\" for --quiet; the flag takes no value"},
        {{"nums", "--bog"}, Kind::UnknownArgument,
         "unexpected argument \"--bog\" found; to pass it as a value, put \"--\" before it"},
        {{"nums", "--bi", "1"}, Kind::UnknownArgument,
         "unexpected argument \"--bi\" found; to pass it as a value, put \"--\" before it"},
        {{"nums", "1", "2"}, Kind::UnknownArgument, "unexpected argument \"2\" found"},
        {{"group", "a", "-x"}, Kind::UnknownArgument, "unexpected argument \"-x\" found"},
        {{"nums", "--big"}, Kind::MissingValue, "a value is required for --big <BIG>"},
        {{"nums", "-o"}, Kind::MissingValue, "a value is required for --output <OUTPUT>; possible values: table, json"},
        {{"nums", "--big", "--"}, Kind::MissingValue, "a value is required for --big <BIG>"},
        {{"Nums"}, Kind::UnrecognizedSubcommand, "unrecognized subcommand \"Nums\""},
        {{"num"}, Kind::UnrecognizedSubcommand, "unrecognized subcommand \"num\""},
        {{"group", "c"}, Kind::UnrecognizedSubcommand, "unrecognized subcommand \"c\""},
        {{"-o", "json"}, Kind::MissingSubcommand,
         "a subcommand is required but one was not provided; choose one of: nums, lists, bind, enroll, agents, group"},
        {{"group", "--quiet"}, Kind::MissingSubcommand,
         "a subcommand is required but one was not provided; choose one of: a, deep"},
        {{"nums", "--version"}, Kind::UnknownArgument,
         "unexpected argument \"--version\" found; to pass it as a value, put \"--\" before it"},
        {{"nums", "-V"}, Kind::UnknownArgument,
         "unexpected argument \"-V\" found; to pass it as a value, put \"--\" before it"},
        {{"help", "nums", "extra"}, Kind::UnrecognizedSubcommand, "unrecognized subcommand \"extra\""},
    };
    for (const Refusal& c : cases) {
        std::string line;
        // Joins the words into one line for the trace, so that a failing row can be recognised by
        // its command line.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = run(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseError>(o));
        EXPECT_EQ(error(o).kind, c.kind);
        EXPECT_EQ(error(o).message, c.message);
        EXPECT_EQ(error(o).exit_code, 2);
        // Refusals must not go to standard output, where they could mix with output that another
        // program reads; requested help does go there.
        EXPECT_FALSE(error(o).to_stdout());
    }
}

TEST(CliRefusals, ErrorTextShowsUsageAndWhereToLookNext) {
    // Pins the whole layout: error, usage, then where to look next, with blank lines between. The
    // usage and the hint name the full command path, "tool nums", not just the program.
    EXPECT_EQ(error(run({"nums", "--big", "x"})).text,
              "error: invalid value \"x\" for --big <BIG>; expected a decimal integer\n"
              "\n"
              "Usage: tool nums [OPTIONS] [REV]\n"
              "\n"
              "For more information, try 'tool nums --help'.\n");
}

// --------------------------------------------------------------- relations

TEST(CliRelations, ExclusiveGroupAndRequiredSatisfiedByTheExcludingArgument) {
    // Two requirements are met by exclusion here: --user stands in for --team through the group,
    // and --none stands in for --slug.
    Outcome user = run({"bind", "--user", "u", "--none"});
    ASSERT_TRUE(std::holds_alternative<Matches>(user)) << describe(user);
    EXPECT_EQ(leaf(user).one<std::string>("user"), "u");
    EXPECT_FALSE(leaf(user).present("team"));
    EXPECT_TRUE(std::holds_alternative<Matches>(run({"bind", "--team", "t", "--slug", "s"})));

    // A conflict names the later argument first. `--user u --team t` blames --team and the reverse
    // order blames --user, so each pair is tried both ways round.
    const std::vector<Refusal> cases = {
        {{"bind", "--none"}, Kind::MissingRequired,
         "the following required arguments were not provided: --user <USER>, --team <TEAM>"},
        {{"bind", "--user", "u", "--team", "t", "--none"}, Kind::Conflict,
         "the argument --team <TEAM> cannot be used with --user <USER>"},
        {{"bind", "--team", "t", "--user", "u", "--none"}, Kind::Conflict,
         "the argument --user <USER> cannot be used with --team <TEAM>"},
        {{"bind", "--user", "u"}, Kind::MissingRequired,
         "the following required argument was not provided: --slug <SLUG>"},
        {{"bind", "--user", "u", "--slug", "s", "--none"}, Kind::Conflict,
         "the argument --none cannot be used with --slug <SLUG>"},
        {{"bind", "--user", "u", "--none", "--slug", "s"}, Kind::Conflict,
         "the argument --slug <SLUG> cannot be used with --none"},
    };
    for (const Refusal& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = run(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseError>(o));
        EXPECT_EQ(error(o).kind, c.kind);
        EXPECT_EQ(error(o).message, c.message);
    }
}

TEST(CliRelations, DependenciesAndEnvironment) {
    // The token is required, so the commands that should succeed need it from somewhere; otherwise
    // its absence would be reported in place of the rule under test.
    const std::map<std::string, std::string> token{{"TOOL_TOKEN", "secret"}};
    Outcome env_only = run({"enroll", "vector"}, token);
    ASSERT_TRUE(std::holds_alternative<Matches>(env_only)) << describe(env_only);
    EXPECT_EQ(leaf(env_only).one<std::string>("token"), "secret");
    EXPECT_EQ(leaf(env_only).source("token"), ValueSource::Env);
    EXPECT_EQ(leaf(env_only).one<std::string>("root"), "/");
    EXPECT_FALSE(leaf(env_only).flag("reuse"));

    // Both variables are set and both options given: the command line wins, whether the argument
    // is required (token) or not (url).
    Outcome both = run({"enroll", "vector", "--token", "given", "--url", "u"}, {{"TOOL_TOKEN", "secret"}, {"TOOL_URL", "e"}});
    ASSERT_TRUE(std::holds_alternative<Matches>(both)) << describe(both);
    EXPECT_EQ(leaf(both).one<std::string>("token"), "given");
    EXPECT_EQ(leaf(both).one<std::string>("url"), "u");

    EXPECT_TRUE(std::holds_alternative<Matches>(run({"enroll", "vector", "--cert", "c", "--key", "k"}, token)));
    EXPECT_TRUE(std::holds_alternative<Matches>(run({"enroll", "vector", "--reuse", "--out", "o"}, token)));

    // These run with an empty environment, so from the third row on each gives --token itself.
    // When several arguments are missing they are listed in one message, in the order tool()
    // declares them: <AGENT>, then --token.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"enroll", "vector"}, "the following required argument was not provided: --token <TOKEN>"},
        {{"enroll"}, "the following required arguments were not provided: <AGENT>, --token <TOKEN>"},
        {{"enroll", "elastic", "--token", "t"}, "invalid value \"elastic\" for <AGENT>; possible values: telegraf, vector"},
        {{"enroll", "vector", "--token", "t", "--cert", "c"}, "the argument --cert <CERT> requires --key <KEY>"},
        {{"enroll", "vector", "--token", "t", "--key", "k"}, "the argument --key <KEY> requires --cert <CERT>"},
        {{"enroll", "vector", "--token", "t", "--reuse"}, "the argument --reuse requires --out <OUT>"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(message);
        EXPECT_EQ(error(run(args)).message, message);
    }
    // An empty variable counts as unset.
    EXPECT_EQ(error(run({"enroll", "vector"}, {{"TOOL_TOKEN", ""}})).message,
              "the following required argument was not provided: --token <TOKEN>");
    // The token is given so that only the bad byte in TOOL_URL can fail. The message has to name
    // the variable, since the user typed no --url to look for.
    EXPECT_EQ(error(run({"enroll", "vector", "--token", "t"}, {{"TOOL_URL", "\xff"}})).message,
              "invalid value \"\xef\xbf\xbd\" for --url <URL> (from the environment variable TOOL_URL); expected valid "
              "UTF-8 text");
}

TEST(CliRelations, OptionsOfACommandCloseItsOptionalSubcommand) {
    Outcome bare = run({"agents"});
    ASSERT_TRUE(std::holds_alternative<Matches>(bare)) << describe(bare);
    // The root's matches record "agents" as the chosen command; leaf() then stops at the matches
    // of `agents`, which have no subcommand of their own.
    EXPECT_EQ(std::get<Matches>(bare).subcommand_name(), "agents");
    EXPECT_EQ(leaf(bare).subcommand(), nullptr);

    Outcome summary = run({"agents", "summary", "--by", "health,sync", "--by", "version"});
    ASSERT_TRUE(std::holds_alternative<Matches>(summary)) << describe(summary);
    EXPECT_EQ(leaf(summary).all<std::string>("by"), (std::vector<std::string>{"health", "sync", "version"}));

    // After --kind the word is neither a subcommand nor a positional, hence "unexpected argument"
    // and not "unrecognized subcommand".
    EXPECT_EQ(error(run({"agents", "--kind", "x", "summary"})).message, "unexpected argument \"summary\" found");
    EXPECT_EQ(error(run({"agents", "summary"})).message,
              "the following required argument was not provided: --by <BY>");
    // --kind belongs to `agents` and is not global, so `summary` does not inherit it.
    EXPECT_EQ(error(run({"agents", "summary", "--kind", "x"})).message,
              "unexpected argument \"--kind\" found");
    // Global options do not close the subcommand.
    EXPECT_TRUE(std::holds_alternative<Matches>(run({"agents", "--quiet", "summary", "--by", "x"})));
}

// ---------------------------------------------------------- global options

TEST(CliGlobals, AcceptedAtEveryDepthAndReadFromTheRoot) {
    // The spellings -o json, -ojson, -o=json and --output json must all give json. In the last row
    // the option is given at two depths: the deeper one wins and it does not count as a repeat,
    // whereas twice at the same depth is refused.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-o", "json", "--quiet", "group", "deep", "x"},
             {"group", "-ojson", "deep", "x", "--quiet"},
             {"group", "deep", "x", "-o=json", "--quiet"},
             {"-o", "table", "group", "deep", "--output", "json", "x", "--quiet"}}) {
        Outcome o = run(args);
        ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
        const Matches& root = std::get<Matches>(o);
        EXPECT_EQ(root.one<std::string>("output"), "json");
        EXPECT_TRUE(root.flag("quiet"));
        // Global options live in the root's matches only.
        EXPECT_THROW(leaf(o).present("output"), std::logic_error);
    }
}

TEST(CliGlobals, EnvironmentFillsInAndTheOptionWins) {
    Outcome env = run({"nums"}, {{"TOOL_CONTEXT", "staging"}});
    EXPECT_EQ(std::get<Matches>(env).one<std::string>("context"), "staging");
    Outcome given = run({"nums", "--context", "prod"}, {{"TOOL_CONTEXT", "staging"}});
    EXPECT_EQ(std::get<Matches>(given).one<std::string>("context"), "prod");
    // With nothing given, the three globals show the three kinds of absence: nullopt without a
    // default, false for a flag, and the default text for --output.
    Outcome none = run({"nums"});
    EXPECT_EQ(std::get<Matches>(none).one<std::string>("context"), std::nullopt);
    EXPECT_FALSE(std::get<Matches>(none).flag("quiet"));
    EXPECT_EQ(std::get<Matches>(none).one<std::string>("output"), "table");
}

// ------------------------------------------------------- help and version

TEST(CliHelp, RequestedHelpAndVersionGoToStandardOutput) {
    // The version is answered although the root requires a subcommand and none is given. Help and
    // version travel as ParseError too, but with exit code 0.
    Outcome version = run({"-V"});
    EXPECT_EQ(error(version).kind, Kind::DisplayVersion);
    EXPECT_EQ(error(version).text, "tool 9.9 (rev)\n");
    EXPECT_EQ(error(version).exit_code, 0);
    EXPECT_EQ(error(run({"--version", "nums"})).text, "tool 9.9 (rev)\n");

    Outcome help = run({"nums", "--help"});
    EXPECT_EQ(error(help).kind, Kind::DisplayHelp);
    EXPECT_TRUE(error(help).to_stdout());
    EXPECT_EQ(error(help).text, help_text(tool(), std::vector<std::string>{"nums"}, no_env()));
    // `help nums`, `nums --help` and `nums -h` must give identical text, as must the longer paths,
    // including `help` used inside a group with the rest of the path after it.
    EXPECT_EQ(error(run({"help", "nums"})).text, error(help).text);
    EXPECT_EQ(error(run({"nums", "-h"})).text, error(help).text);
    EXPECT_EQ(error(run({"help", "group", "deep", "x"})).text, error(run({"group", "deep", "x", "-h"})).text);
    EXPECT_EQ(error(run({"group", "help", "deep"})).text, error(run({"group", "deep", "--help"})).text);
    // Help is answered before the rules of the command are checked.
    EXPECT_EQ(error(run({"bind", "--help"})).kind, Kind::DisplayHelp);
}

TEST(CliHelp, AGroupGivenNothingShowsItsHelpAsAnError) {
    // The same words serve as the command line and as the path for help_text; the empty list
    // stands for the root. The text equals requested help, but the exit code is 2, so a script
    // does not take it for success.
    for (const auto& path : std::vector<std::vector<std::string>>{{}, {"group"}, {"group", "deep"}}) {
        Outcome o = run(path);
        EXPECT_EQ(error(o).kind, Kind::HelpForMissingCommand);
        EXPECT_EQ(error(o).exit_code, 2);
        EXPECT_EQ(error(o).text, help_text(tool(), path, no_env()));
    }
    // A value from the environment counts as an argument given.
    EXPECT_EQ(error(run({}, {{"TOOL_CONTEXT", "staging"}})).kind, Kind::MissingSubcommand);
    EXPECT_EQ(error(run({"group"}, {{"TOOL_CONTEXT", "staging"}})).kind, Kind::MissingSubcommand);
}

TEST(CliHelp, SubcommandsMayDeclareTheirOwnVersionOption) {
    Outcome o = run({"group", "deep", "x", "--version", "1.2"});
    ASSERT_TRUE(std::holds_alternative<Matches>(o)) << describe(o);
    EXPECT_EQ(leaf(o).one<std::string>("version"), "1.2");
}

TEST(CliHelp, LeafHelpText) {
    // Both variables are set, but only the URL's value may appear; TOOL_CONTEXT is unset, so it
    // shows its name alone. The longest entry, "--context <CONTEXT>", sets the column where
    // descriptions start in both sections. The command's own options come first, then the globals,
    // then --help.
    EXPECT_EQ(help_text(tool(), std::vector<std::string>{"enroll"}, env_of({{"TOOL_TOKEN", "s3cret"}, {"TOOL_URL", "https://a"}})),
              "Environment and dependencies\n"
              "\n"
              "Usage: tool enroll [OPTIONS] --token <TOKEN> <AGENT>\n"
              "\n"
              "Arguments:\n"
              "  <AGENT>                  [possible values: telegraf, vector]\n"
              "\n"
              "Options:\n"
              "      --token <TOKEN>      Token [env: TOOL_TOKEN]\n"
              "      --url <URL>          [env: TOOL_URL=https://a]\n"
              "      --cert <CERT>\n"
              "      --key <KEY>\n"
              "      --reuse\n"
              "      --out <OUT>\n"
              "      --root <ROOT>        [default: /]\n"
              "  -o, --output <OUTPUT>    Output format [default: table] [possible values: table, json]\n"
              "      --quiet              Say less\n"
              "      --context <CONTEXT>  [env: TOOL_CONTEXT]\n"
              "  -h, --help               Print help\n");
}

TEST(CliHelp, UsageLines) {
    const CommandDef root = tool();
    auto usage = [&](std::vector<std::string> path) { return usage_line(root, path); };
    EXPECT_EQ(usage({}), "tool [OPTIONS] <COMMAND>");
    EXPECT_EQ(usage({"lists"}), "tool lists [OPTIONS] [FIRST] [REST]...");
    // `bind` shows none of its required options here, since each of them can be replaced by
    // another argument.
    EXPECT_EQ(usage({"bind"}), "tool bind [OPTIONS]");
    // Options and a subcommand exclude each other here, so there are two forms. The second line is
    // indented by seven spaces, the width of "Usage: ", to line up in the full text.
    EXPECT_EQ(usage({"agents"}), "tool agents [OPTIONS]\n       tool agents <COMMAND>");
    EXPECT_EQ(usage({"agents", "summary"}), "tool agents summary [OPTIONS] --by <BY>");
    EXPECT_EQ(usage({"group", "deep"}), "tool group deep [OPTIONS] <COMMAND>");
}

// ------------------------------------------------------ lazy definitions

// Which definitions ran, in order; a definition is a plain function, so the
// record is shared.
std::vector<std::string> defined_log;

void define_deep(CommandDef& c) {
    // Logged on each run, so a definition that ran twice would leave two entries.
    defined_log.push_back("deep");
    c.add(Arg::option("depth").required());
}

void define_top(CommandDef& c) {
    defined_log.push_back("top");
    c.add(Arg::flag("all"));
    // This runs while "top" is being defined but only registers "deep"; define_deep is expected to
    // wait until that command is needed itself.
    c.add(CommandDef("deep", "Deep", define_deep));
}

void define_other(CommandDef& c) {
    defined_log.push_back("other");
    c.add(Arg::option("name"));
}

CommandDef lazy_tool() {
    CommandDef root("tool", "");
    root.add(CommandDef("top", "Top", define_top));
    root.add(CommandDef("other", "Other", define_other));
    return root;
}

// A run builds the commands on the path it parses and nothing else; each
// definition runs once, also in a copy made before it ran.
TEST(CliLazy, ParsingBuildsOnlyThePathItTakes) {
    // The log outlives a single test, so it is emptied first; otherwise entries from other
    // definitions would spoil the exact comparisons.
    defined_log.clear();
    const CommandDef root = lazy_tool();
    const std::vector<std::string> args{"top", "--all", "deep", "--depth", "3"};
    Outcome o = parse(root, args, no_env());
    ASSERT_TRUE(std::holds_alternative<Matches>(o));
    EXPECT_TRUE(std::get<Matches>(o).subcommand()->flag("all"));
    EXPECT_EQ(std::get<Matches>(o).subcommand()->subcommand()->one<std::string>("depth"), "3");
    // "top" comes before "deep" because the path is built from the outside in, and "other" is
    // absent because the command line does not go there.
    EXPECT_EQ(defined_log, (std::vector<std::string>{"top", "deep"}));

    // The same root is parsed again and the log must not grow: a command remembers that its
    // definition ran, even though the tree is const here.
    parse(root, args, no_env());
    EXPECT_EQ(defined_log.size(), 2u);

    defined_log.clear();
    const CommandDef copy = lazy_tool();
    // Copied before any definition has run. Help for "other" on this copy logs one entry, and
    // looking into `copy` afterwards logs a second, so the two trees fill themselves in
    // separately.
    const CommandDef second = copy;
    EXPECT_EQ(help_text(second, std::vector<std::string>{"other"}, no_env()),
              "Other\n\nUsage: tool other [OPTIONS]\n\nOptions:\n      --name <NAME>\n  -h, --help         Print help\n");
    EXPECT_EQ(defined_log, (std::vector<std::string>{"other"}));
    EXPECT_EQ(copy.find_subcommand("other")->find_arg("name")->id, "name");
    EXPECT_EQ(defined_log, (std::vector<std::string>{"other", "other"}));
}

// Adding to a command whose definition has not run keeps the defined parts
// first, as if it had run.
TEST(CliLazy, AddingAfterADefinitionKeepsItsOrder) {
    // define_top adds the flag "all" and the subcommand "deep". Adding "extra" must neither come
    // before "all" nor lose "deep", hence two arguments and one subcommand.
    CommandDef top("top", "Top", define_top);
    top.add(Arg::option("extra"));
    ASSERT_EQ(top.args().size(), 2u);
    EXPECT_EQ(top.args()[0].id, "all");
    EXPECT_EQ(top.args()[1].id, "extra");
    EXPECT_EQ(top.subcommands().size(), 1u);
}

// ------------------------------------------------------------------ readers

// What the parser guarantees, a reader may rely on; asking for anything else
// is a fault of the program (an internal error, exit status 1), never a
// usage error that blames the command line.
TEST(CliReaders, AskingForWhatTheCommandDoesNotDefineIsAnInternalError) {
    Outcome o = run({"nums"});
    // Refers into `o`, and the lambdas below capture it by reference, so both must stay in scope
    // until the loop has run them.
    const Matches& m = leaf(o);
    EXPECT_EQ(m.one<std::int64_t>("big"), std::nullopt);
    EXPECT_FALSE(m.present("big"));
    // An option with no value at all also reports Default, so source() cannot tell whether there
    // is a value; present() and one() are the ones to ask.
    EXPECT_EQ(m.source("big"), ValueSource::Default);
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { m.one<std::int64_t>("bgi"); }, "internal error: the command line defines no argument bgi here"},
        {[&] { m.present("bgi"); }, "internal error: the command line defines no argument bgi here"},
        {[&] { m.flag("verbsoe"); }, "internal error: the command line defines no argument verbsoe here"},
        {[&] { m.required<std::int64_t>("big"); },
         "internal error: argument big has no value although the parser guarantees one"},
        {[&] { m.required_subcommand(); }, "internal error: no subcommand was matched although the parser requires one"},
    };
    for (const auto& [ask, message] : cases) {
        try {
            ask();
            // Reached only when the call returned without throwing. The try block is used in place
            // of EXPECT_THROW because the exact message is compared as well.
            ADD_FAILURE() << "no error: " << message;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // The argument exists and has its default of 15, but it holds an integer; asking for it as
    // text is a fault of the caller and not an absent value.
    EXPECT_THROW(m.one<std::string>("minutes"), std::logic_error);
}

}  // namespace
}  // namespace va_deveziru::cli
