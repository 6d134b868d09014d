#pragma once

// The command-line engine: a declarative model of commands and their
// arguments, the parser that matches a process's arguments against it, and
// the help and usage texts rendered from the same model.
//
// A command is described once, as data (`CommandDef` holding `Arg`s,
// `ArgGroup`s and subcommands). `parse` walks the arguments against that
// description and yields `Matches`, or a `ParseError` that already carries
// the text to print, the stream and the exit status. Typed records are then
// read out of the matches by each record's `from_matches`.
//
// Parsing reads nothing but its inputs: the argument list and an environment
// lookup, so tests drive it in-process.

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-core/member_of.hpp"
#include "va-deveziru/cli/effect.hpp"

namespace va_deveziru::cli {

// ---------------------------------------------------------------- values

// A word out of a fixed list: its place in the list and the word itself.
struct Choice {
    std::size_t index = 0;
    std::string word;
    bool operator==(const Choice&) const = default;
};

// A parsed argument value. Integers of every width are kept as int64_t after
// their range was checked; enumerations are kept as a `Choice`.
using Value = std::variant<std::string, std::filesystem::path, std::int64_t, Choice>;

// How one argument text becomes a `Value`.
class ValueParser {
public:
    enum class Kind { Text, Path, Integer, Choice };

    // Any valid UTF-8 text, unchanged.
    static ValueParser text();
    // A filesystem path, taken as written (any bytes but none at all; the
    // disk is not read).
    static ValueParser path();
    // A decimal integer with an optional sign, within [min, max].
    static ValueParser integer(std::int64_t min, std::int64_t max);
    static ValueParser i64();
    static ValueParser i32();
    // A decimal integer that `i64` accepts, kept as the text typed ("007"
    // stays "007") for a command that echoes it.
    static ValueParser i64_text();
    // Exactly one of `words` (case counts, no prefix, no trimming).
    static ValueParser one_of(std::vector<std::string> words);

    Kind kind() const { return kind_; }
    // The accepted words of a `one_of` parser, in order; empty otherwise.
    const std::vector<std::string>& words() const { return words_; }
    std::int64_t min() const { return min_; }
    std::int64_t max() const { return max_; }

    // The value of `text`, or nothing with `why` set to the remedy part of
    // the invalid-value message ("possible values: table, json").
    std::optional<Value> parse(std::string_view text, std::string& why) const;

private:
    Kind kind_ = Kind::Text;
    std::vector<std::string> words_;
    std::int64_t min_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t max_ = std::numeric_limits<std::int64_t>::max();
    bool keep_text_ = false;
};

// ------------------------------------------------------------- the model

// One argument of a command: an option (it has a long or a short name), a
// flag (an option that takes no value) or a positional (neither name).
//
// Build with `Arg::option`, `Arg::flag` or `Arg::positional` and the
// chainable setters: the long name defaults to the id in kebab case and the
// value name to the id in upper case.
struct Arg {
    std::string id;
    std::optional<std::string> long_name;  // without the leading "--"
    std::optional<char> short_name;
    std::string value_name;                // shown as <VALUE_NAME>; empty for flags
    std::string help;
    ValueParser parser = ValueParser::text();
    bool is_flag = false;
    bool is_required = false;
    // An option that may be given again; each occurrence adds its values.
    bool is_repeatable = false;
    // An option that takes every following word up to the next option or
    // "--"; a positional that takes every remaining positional word (so it
    // must be the command's last positional).
    bool takes_many = false;
    // Each value is also split at this character (0: not split).
    char delimiter = 0;
    // A separate value that begins with "-" is taken as the value.
    bool hyphen_values = false;
    // Parsed like a typed value when neither the command line nor the
    // environment gives one. A flag's is "false" and only documents it.
    std::optional<std::string> default_text;
    // Environment variable read when the option is not given; the help
    // shows its current value unless `env_hidden`.
    std::optional<std::string> env;
    bool env_hidden = false;
    // A secret: messages never quote its value (the help hides its
    // environment value too).
    bool secret_value = false;
    // Accepted after any subcommand too (set on the root's options only).
    bool is_global = false;
    // Relations, by argument id.
    std::vector<std::string> conflicts;      // not together with these
    std::vector<std::string> needs;          // only together with these
    std::vector<std::string> required_unless;  // required unless one of these is present

    static Arg option(std::string id);
    static Arg flag(std::string id);
    static Arg positional(std::string id);

    // Each setter has a form for a temporary that hands the argument on by
    // moving it, so a chain like `Arg::option("x").about("...")` passed by
    // value copies nothing.
    Arg& long_(std::string name) & { long_name = std::move(name); return *this; }
    Arg&& long_(std::string name) && { return std::move(long_(std::move(name))); }
    Arg& short_(char c) & { short_name = c; return *this; }
    Arg&& short_(char c) && { return std::move(short_(c)); }
    Arg& value(std::string name) & { value_name = std::move(name); return *this; }
    Arg&& value(std::string name) && { return std::move(value(std::move(name))); }
    Arg& about(std::string text) & { help = std::move(text); return *this; }
    Arg&& about(std::string text) && { return std::move(about(std::move(text))); }
    Arg& parse_with(ValueParser p) & { parser = std::move(p); return *this; }
    Arg&& parse_with(ValueParser p) && { return std::move(parse_with(std::move(p))); }
    Arg& required() & { is_required = true; return *this; }
    Arg&& required() && { return std::move(required()); }
    Arg& repeatable() & { is_repeatable = true; return *this; }
    Arg&& repeatable() && { return std::move(repeatable()); }
    Arg& many() & { takes_many = true; return *this; }
    Arg&& many() && { return std::move(many()); }
    Arg& split_at(char c) & { delimiter = c; return *this; }
    Arg&& split_at(char c) && { return std::move(split_at(c)); }
    Arg& allow_hyphen_values() & { hyphen_values = true; return *this; }
    Arg&& allow_hyphen_values() && { return std::move(allow_hyphen_values()); }
    Arg& default_value(std::string text) & { default_text = std::move(text); return *this; }
    Arg&& default_value(std::string text) && { return std::move(default_value(std::move(text))); }
    Arg& env_var(std::string name, bool hide_value = false) & {
        env = std::move(name);
        env_hidden = hide_value;
        return *this;
    }
    Arg&& env_var(std::string name, bool hide_value = false) && {
        return std::move(env_var(std::move(name), hide_value));
    }
    Arg& secret() & { secret_value = env_hidden = true; return *this; }
    Arg&& secret() && { return std::move(secret()); }
    Arg& global() & { is_global = true; return *this; }
    Arg&& global() && { return std::move(global()); }
    Arg& conflicts_with(std::string id) & { conflicts.push_back(std::move(id)); return *this; }
    Arg&& conflicts_with(std::string id) && { return std::move(conflicts_with(std::move(id))); }
    Arg& requires_(std::string id) & { needs.push_back(std::move(id)); return *this; }
    Arg&& requires_(std::string id) && { return std::move(requires_(std::move(id))); }
    Arg& required_unless_present(std::string id) & {
        required_unless.push_back(std::move(id));
        return *this;
    }
    Arg&& required_unless_present(std::string id) && {
        return std::move(required_unless_present(std::move(id)));
    }

    bool is_positional() const { return !long_name && !short_name; }
    bool takes_value() const { return !is_flag; }
    // Whether the argument may collect more than one value.
    bool is_multiple() const { return is_repeatable || takes_many; }
};

// A named set of argument ids. Members of a group that is not `multiple`
// exclude one another; every other group only documents a record.
struct ArgGroup {
    std::string name;
    std::vector<std::string> members;
    bool multiple = true;
};

// One command: its name, about text, arguments and subcommands.
//
// A command's arguments, groups and subcommands may be given by a function
// that adds them (`Define`), run the first time any of them is asked for:
// a run parses one path through the tree, so only the commands on that path
// (and what the help or the registry shows) are ever built.
class CommandDef {
public:
    using Define = void (*)(CommandDef&);

    std::string name;
    std::string about;
    // Set on the root only: answers -V/--version with "<name> <version>".
    std::optional<std::string> version;
    // A subcommand must be chosen; given no arguments at all, the command
    // shows its help (as an error) instead.
    bool subcommand_required = false;
    // False when the definition is known to add no subcommands, so a walk
    // over the tree need not build the command to look for them.
    bool may_have_subcommands = true;
    // Of a runnable command, from its row: what it touches, and whether the
    // assistant's shell offers it. The registry reads both.
    std::optional<Effect> effect;
    bool for_assistant = false;

    CommandDef() = default;
    CommandDef(std::string name, std::string about, Define define = nullptr);

    CommandDef& add(Arg arg);
    CommandDef& add(ArgGroup group);
    CommandDef& add(CommandDef sub);
    CommandDef& require_subcommand() { subcommand_required = true; return *this; }
    // Once one of the command's own arguments is given, a later word is no
    // longer taken as a subcommand name.
    CommandDef& conflict_args_with_subcommands();

    const std::vector<Arg>& args() const { return defined().args_; }
    const std::vector<ArgGroup>& groups() const { return defined().groups_; }
    const std::vector<CommandDef>& subcommands() const { return defined().subcommands_; }
    bool args_conflict_with_subcommands() const { return defined().args_conflict_; }

    const Arg* find_arg(std::string_view id) const;
    const CommandDef* find_subcommand(std::string_view name) const;

private:
    // The command with its definition run, if it had not run yet. What a
    // definition adds is part of the command's value, so this may run on a
    // command that is otherwise const.
    const CommandDef& defined() const {
        if (define_) run_define();
        return *this;
    }
    void run_define() const;

    mutable Define define_ = nullptr;
    mutable std::vector<Arg> args_;
    mutable std::vector<ArgGroup> groups_;
    mutable std::vector<CommandDef> subcommands_;
    mutable bool args_conflict_ = false;
};

// ------------------------------------------------------------ the result

enum class ValueSource { Default, Env, CommandLine };

// A reader that asks the matches for something its command does not define
// (an argument id, a value the parser guarantees, a subcommand) is a fault of
// the program, never of the command line: it throws std::logic_error, which
// ends the run with status 1 as an internal error.
[[noreturn]] void internal_error(std::string_view what);

// What the parser matched for one command: the values of its arguments (the
// root also holds the global options) and the chosen subcommand, if any.
class Matches {
public:
    struct Entry {
        std::vector<Value> values;
        bool flag = false;
        ValueSource source = ValueSource::Default;
    };

    // Every question below names an argument of the matched command; an id
    // the command does not define is an internal error (std::logic_error).

    // Whether the argument was given, on the command line or through its
    // environment variable (a default does not count).
    bool present(std::string_view id) const;
    // Default when it was not given (whether or not it has a default).
    ValueSource source(std::string_view id) const;

    // The first value of `id` as T, or nothing when it has none. T is
    // std::string, std::filesystem::path, an integer type or an enumeration
    // whose values follow the order of the argument's words.
    template <class T>
    std::optional<T> one(std::string_view id) const;
    // Every value of `id` in command-line order; empty when it has none.
    template <class T>
    std::vector<T> all(std::string_view id) const;
    // The first value of `id`, which the parser guarantees (a required
    // argument or one with a default); none is an internal error.
    template <class T>
    T required(std::string_view id) const;
    // A flag's state.
    bool flag(std::string_view id) const;

    const Matches* subcommand() const { return sub_.get(); }
    const std::string& subcommand_name() const { return sub_name_; }
    // The chosen subcommand; none is an internal error (the parser requires one).
    std::pair<std::string_view, const Matches&> required_subcommand() const;

    // Used by the parser.
    Entry& entry(const std::string& id) { return entries_[id]; }
    const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }
    void set_subcommand(std::string name, std::unique_ptr<Matches> sub);
    Matches* subcommand_mut() { return sub_.get(); }
    void erase(std::string_view id);

private:
    // The entry of a defined argument; an internal error for any other id.
    const Entry& find(std::string_view id) const;
    template <class T>
    static T convert(const Value& v, std::string_view id);

    std::map<std::string, Entry, std::less<>> entries_;
    std::string sub_name_;
    std::unique_ptr<Matches> sub_;
};

// ---------------------------------------------------------- parsing

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
EnvLookup process_env();
// No variable set.
EnvLookup no_env();

// Why parsing stopped without matches. Help and version that were asked for
// go to standard output with status 0; everything else goes to standard
// error with status 2.
struct ParseError {
    enum class Kind {
        DisplayHelp,            // -h/--help or the help subcommand
        DisplayVersion,         // -V/--version
        HelpForMissingCommand,  // a group command given no arguments at all
        UnknownArgument,
        InvalidValue,
        MissingValue,
        UnexpectedValue,        // a value attached to a flag
        RepeatedArgument,
        MissingRequired,
        Conflict,
        MissingDependency,      // one argument given without one it needs
        MissingSubcommand,
        UnrecognizedSubcommand,
    };
    Kind kind;
    // One line without "error: ", empty for help and version.
    std::string message;
    // The whole text to print, ending with a line end.
    std::string text;
    int exit_code = 2;
    bool to_stdout() const { return exit_code == 0; }
};

using Outcome = std::variant<Matches, ParseError>;

// Matches `args` (the process arguments after the program name) against
// `root`. Usage lines and messages name the program by `root.name`.
Outcome parse(const CommandDef& root, std::span<const std::string> args, const EnvLookup& env);

// ------------------------------------------------------------ help text

// The help of the command reached from `root` by the subcommand names of
// `path` (empty: the root itself). `env` supplies the values the help shows
// for environment-bound options.
std::string help_text(const CommandDef& root, std::span<const std::string> path,
                      const EnvLookup& env);
// Its usage: the program name, the path and the arguments; a command whose
// arguments exclude its subcommands has two lines joined by "\n" and indent.
std::string usage_line(const CommandDef& root, std::span<const std::string> path);
// How messages and the help name an argument: "--output <OUTPUT>",
// "--no-wait", "<HOST>", "[PATHS]...".
std::string display_name(const Arg& arg);
// The options every command accepts besides its own: the root's global ones.
std::vector<const Arg*> global_args(const CommandDef& root);

// --------------------------------------------------- template definitions

template <class T>
T Matches::convert(const Value& v, std::string_view id) {
    auto wrong = [&]() -> std::logic_error {
        return std::logic_error("argument " + std::string(id) + " is read as a type it does not hold");
    };
    if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        if (auto* c = std::get_if<Choice>(&v)) return c->word;
        throw wrong();
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (auto* p = std::get_if<std::filesystem::path>(&v)) return *p;
        throw wrong();
    } else if constexpr (std::is_enum_v<T>) {
        if (auto* c = std::get_if<Choice>(&v)) return static_cast<T>(c->index);
        throw wrong();
    } else if constexpr (std::is_integral_v<T>) {
        auto* n = std::get_if<std::int64_t>(&v);
        if (!n || !std::in_range<T>(*n)) throw wrong();
        return static_cast<T>(*n);
    } else {
        static_assert(sizeof(T) == 0, "no conversion from a parsed value to this type");
    }
}

template <class T>
std::optional<T> Matches::one(std::string_view id) const {
    const Entry& e = find(id);
    if (e.values.empty()) return std::nullopt;
    return convert<T>(e.values.front(), id);
}

template <class T>
std::vector<T> Matches::all(std::string_view id) const {
    std::vector<T> out;
    for (const Value& v : find(id).values) out.push_back(convert<T>(v, id));
    return out;
}

template <class T>
T Matches::required(std::string_view id) const {
    std::optional<T> v = one<T>(id);
    if (!v) internal_error("argument " + std::string(id) + " has no value although the parser guarantees one");
    return std::move(*v);
}

// ------------------------------------------------------- argument records

// One field of an argument record, bound to the argument that fills it: the
// argument's id is written once, in its definition, and the reader follows
// from the field's type (bool: a flag; std::optional<T>: at most one value;
// std::vector<T>: every value; any other T: a value the parser guarantees).
template <class R>
struct Field {
    Arg arg;
    void (*read)(const Matches& m, const std::string& id, R& record);
};

namespace detail {

using cv_core::MemberOf;

template <class T>
struct ReadAs {
    static T read(const Matches& m, std::string_view id) { return m.required<T>(id); }
};
template <>
struct ReadAs<bool> {
    static bool read(const Matches& m, std::string_view id) { return m.flag(id); }
};
template <class T>
struct ReadAs<std::optional<T>> {
    static std::optional<T> read(const Matches& m, std::string_view id) { return m.one<T>(id); }
};
template <class T>
struct ReadAs<std::vector<T>> {
    static std::vector<T> read(const Matches& m, std::string_view id) { return m.all<T>(id); }
};

}  // namespace detail

// `bind<&HostsArgs::selector>(Arg::option("selector").about(...))`.
template <auto Member>
Field<typename detail::MemberOf<Member>::record> bind(Arg arg) {
    using M = detail::MemberOf<Member>;
    return {std::move(arg), [](const Matches& m, const std::string& id, typename M::record& record) {
                record.*Member = detail::ReadAs<typename M::type>::read(m, id);
            }};
}

// A record type R lists its fields in `static std::vector<cli::Field<R>> fields()`.
template <class R>
concept Record = requires {
    { R::fields() } -> std::same_as<std::vector<Field<R>>>;
};

// A record whose command needs more than its arguments (a group of flags that
// exclude one another, subcommands that may follow) adds that in
// `static void shape(CommandDef&)` and reads back what it added in
// `void read_shape(const Matches&)`.
template <class R>
concept Shaped = requires(CommandDef& cmd, const Matches& m, R& record) {
    R::shape(cmd);
    record.read_shape(m);
};

// Adds the record's arguments to `cmd`, in the order of its fields. A record
// with a `group_name` also declares a group of that name holding all of them
// (several may be given together; the group adds no rule).
template <Record R>
void define_record(CommandDef& cmd) {
    ArgGroup group;
    for (Field<R>& field : R::fields()) {
        group.members.push_back(field.arg.id);
        cmd.add(std::move(field.arg));
    }
    if constexpr (requires { R::group_name; }) {
        group.name = std::string(R::group_name);
        cmd.add(std::move(group));
    }
    if constexpr (Shaped<R>) R::shape(cmd);
}

// Reads the record back from the matches of the command it was defined on.
template <Record R>
R read_record(const Matches& m) {
    R record{};
    if constexpr (Shaped<R>) record.read_shape(m);
    for (const Field<R>& field : R::fields()) field.read(m, field.arg.id, record);
    return record;
}

}  // namespace va_deveziru::cli
