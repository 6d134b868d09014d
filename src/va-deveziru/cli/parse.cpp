// The parser: walks the argument list once, left to right, against the
// command description, then checks each matched command's rules (environment
// values, conflicts, required arguments, dependencies, defaults).

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "cv-core/text.hpp"
#include "va-deveziru/cli/model.hpp"

namespace va_deveziru::cli {

namespace {

using Kind = ParseError::Kind;

// Arguments may hold any bytes, so the text goes through lossy_utf8 before it is quoted into a
// message.
std::string quote(std::string_view s) {
    return cv_core::text::quoted(cv_core::text::lossy_utf8(s));
}

// A lone "-" is not an option here and passes as an ordinary word. "--" and negative numbers such
// as "-5" do count, so a caller that treats "--" specially must test for it first.
bool looks_like_option(std::string_view tok) {
    return tok.size() > 1 && tok[0] == '-';
}

// The fewest one-byte edits (insert, delete, replace, or swap of two
// neighbours) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Only three rows of the distance table are kept: `row` is being filled for the first i bytes
    // of `a`, `above` belongs to i - 1 and `before` to i - 2, which the swap of neighbours looks
    // back to.
    std::vector<std::size_t> before(b.size() + 1), above(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) above[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, replace});
            // Two neighbours typed in the wrong order cost one edit instead of two. For "hlep" and
            // "help", at i = 3 and j = 3 the pairs "le" and "el" cross, so the cell becomes
            // before[1] + 1 = 0 + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows without copying: `above` becomes `before`, `row` becomes
        // `above`, and the oldest row is left in `row` to be overwritten.
        std::swap(before, above);
        std::swap(above, row);
    }
    // The last finished row was rotated into `above`. With an empty `a` the loop never ran, and
    // the starting row gives b.size(), one insertion for each byte.
    return above[b.size()];
}

// The known name a mistyped word most likely meant: the nearest one, when
// at most one edit in three letters (of the longer word) separates them, so
// that a slip finds its name and an unrelated word finds none. A tie goes to
// the name listed first. The name typed itself, refused where it stands, is
// never offered back.
std::optional<std::string> nearest_name(std::string_view typed, const std::vector<std::string>& names) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string& name : names) {
        if (name == typed) continue;
        const std::size_t d = edit_distance(typed, name);
        // "hlep" against "help" has d = 1, and 3 * 1 > 4 is false, so the name is kept. Words of
        // one or two letters never get a suggestion, since even one edit gives 3 > 2.
        if (3 * d > std::max(typed.size(), name.size())) continue;
        if (!best || d < best_distance) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

// Thrown inside the parser to end it with a ParseError.
struct Stop {
    ParseError error;
};

// The matches of one command on the way down the subcommand chain.
struct Level {
    explicit Level(const CommandDef* c) : cmd(c) {}
    const CommandDef* cmd = nullptr;
    // Held by pointer because finish hands it over to the parent's matches, after which this
    // level's pointer is null.
    std::unique_ptr<Matches> matches = std::make_unique<Matches>();
    // The name of a subcommand is counted on the command it was typed under, so a freshly chosen
    // subcommand starts at 0. finish relies on that to tell a bare group command from one that was
    // given something.
    std::size_t tokens = 0;          // arguments consumed while this command was current
    bool own_given = false;          // one of its own (not global) arguments was given
    // Counts the positionals already filled, in the order the command defines them. One that takes
    // many words never moves it on.
    std::size_t next_positional = 0;
    std::map<std::string, int, std::less<>> occurrences;
    std::map<std::string, std::size_t, std::less<>> first_at;  // where each argument was first given
};

// Holds the state of a single parse. `levels_` only grows: choosing a subcommand pushes a level,
// and from then on words belong to that command, with no way back to its parent. Help, version and
// errors all leave by throwing Stop, so code after such a call can rely on it not returning.
class Parser {
public:
    Parser(const CommandDef& root, std::span<const std::string> args, const EnvLookup& env)
        : root_(root), args_(args), env_(env), globals_(global_args(root)) {
        push_level(&root);
    }

    // To be called once, since it moves the result out. The loop ends because each step either
    // advances `i_` or throws.
    Matches run() {
        while (i_ < args_.size()) step();
        finish();
        // By now finish has linked the chain, so the root's matches own those of every chosen
        // subcommand.
        return std::move(*levels_.front().matches);
    }

private:
    Level& level() { return levels_.back(); }

    // Every argument the command accepts gets its entry up front, so the
    // matches can tell an argument not given from an id nobody defined.
    void push_level(const CommandDef* cmd) {
        Level l(cmd);
        for (const Arg& a : cmd->args()) l.matches->entry(a.id);
        // Global options get an entry on every level too, because they may be written after any
        // subcommand; merge_globals later asks each level for them and then removes them.
        for (const Arg* g : globals_) l.matches->entry(g->id);
        levels_.push_back(std::move(l));
    }

    // The names of the subcommands down to `depth`. Level 0 is the root and is left out, since the
    // usage and help functions already start from it. With levels root, "a" and "b", path(1) gives
    // just "a".
    std::vector<std::string> path(std::size_t depth) const {
        std::vector<std::string> p;
        for (std::size_t k = 1; k <= depth && k < levels_.size(); ++k) p.push_back(levels_[k].cmd->name);
        return p;
    }
    std::vector<std::string> path() const { return path(levels_.size() - 1); }

    // For errors found while scanning, which belong to the deepest command reached so far. The
    // checks in finish use fail_at instead, so that the usage line shows the command whose rule
    // was broken.
    [[noreturn]] void fail(Kind kind, const std::string& message, const std::optional<std::string>& meant = {}) {
        fail_at(levels_.size() - 1, kind, message, meant);
    }

    // `meant` is a name the word in error was probably meant to be: the
    // line after the error offers it.
    [[noreturn]] void fail_at(std::size_t depth, Kind kind, const std::string& message,
                              const std::optional<std::string>& meant = {}) {
        std::vector<std::string> p = path(depth);
        std::string invocation = root_.name;
        for (const std::string& n : p) invocation += " " + n;
        std::string text = "error: " + message + "\n";
        if (meant) text += "did you mean " + quote(*meant) + "?\n";
        text += "\nUsage: " + usage_line(root_, p) + "\n\nFor more information, try '" + invocation + " --help'.\n";
        throw Stop{ParseError{kind, message, std::move(text), 2}};
    }

    // The status also picks the stream: 0 sends the help to standard output, 2 sends it to
    // standard error.
    [[noreturn]] void show_help(std::vector<std::string> p, Kind kind, int code) {
        throw Stop{ParseError{kind, "", help_text(root_, p, env_), code}};
    }

    // ------------------------------------------------------------ scanning

    void step() {
        const std::string& tok = args_[i_];
        Level& l = level();
        // While an option collects many values, a plain word is its value even if it spells a
        // subcommand. The first word that looks like an option, "--" included, ends the collection
        // and is then handled below like any other.
        if (many_ && !after_dashes_) {
            if (!looks_like_option(tok)) {
                ++l.tokens;
                ++i_;
                add_values(*many_, tok);
                return;
            }
            many_ = nullptr;
        }
        // Counted before the word is handled, because a subcommand name pushes a level, which may
        // move the elements of `levels_` and leave `l` dangling.
        ++l.tokens;
        // The order of these tests matters: after "--" everything is a positional, and both "--"
        // and long options would also pass looks_like_option.
        if (after_dashes_) {
            ++i_;
            positional(tok);
        } else if (tok == "--") {
            ++i_;
            after_dashes_ = true;
        } else if (tok.starts_with("--")) {
            long_option(tok);
        } else if (looks_like_option(tok)) {
            short_options(tok);
        } else {
            ++i_;
            word(tok);
        }
    }

    // The command's own options are searched before the global ones, so a subcommand that reuses a
    // global name gets its own option.
    const Arg* find_long(std::string_view name) const {
        const CommandDef& cmd = *levels_.back().cmd;
        for (const Arg& a : cmd.args())
            if (a.long_name && *a.long_name == name) return &a;
        for (const Arg* g : globals_)
            if (g->long_name && *g->long_name == name) return g;
        return nullptr;
    }

    const Arg* find_short(char c) const {
        const CommandDef& cmd = *levels_.back().cmd;
        for (const Arg& a : cmd.args())
            if (a.short_name && *a.short_name == c) return &a;
        for (const Arg* g : globals_)
            if (g->short_name && *g->short_name == c) return g;
        return nullptr;
    }

    bool at_root() const { return levels_.size() == 1; }

    void long_option(const std::string& tok) {
        // Moves past the option first, so that take finds a separate value at `i_`.
        ++i_;
        std::string_view body = std::string_view(tok).substr(2);
        std::optional<std::string_view> attached;
        // Only the first "=" splits, so "--set=a=b" gives the name "set" and the value "a=b".
        // "--set=" attaches an empty value, which is not the same as attaching none.
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            attached = body.substr(eq + 1);
            body = body.substr(0, eq);
        }
        const Arg* arg = find_long(body);
        if (!arg) {
            // Reached only when no defined option has the name, so a command may define its own
            // "help" or "version". Help ends the parse at once: later words are not read and the
            // rules in finish are not checked.
            if (body == "help" && !attached) show_help(path(), Kind::DisplayHelp, 0);
            // The version is answered only before any subcommand is chosen; after one, "--version"
            // is an unknown argument.
            if (body == "version" && !attached && at_root() && root_.version) show_version();
            unknown(tok, nearest_long_option(body));
        }
        take(*arg, attached);
    }

    void short_options(const std::string& tok) {
        ++i_;
        // Walks a cluster one byte at a time. With `a` a flag and `b` an option that takes a
        // value, "-abc" sets `a` and gives `b` the value "c".
        for (std::size_t j = 1; j < tok.size(); ++j) {
            char c = tok[j];
            const Arg* arg = find_short(c);
            if (!arg) {
                if (c == 'h') show_help(path(), Kind::DisplayHelp, 0);
                if (c == 'V' && at_root() && root_.version) show_version();
                // An unknown first letter shows the whole word, because it may not have been meant
                // as a cluster; a later one shows just that letter, so "-ax" with an unknown x
                // reports "-x".
                unknown(j == 1 ? tok : std::string("-") + c);
            }
            if (arg->is_flag) {
                take(*arg, std::nullopt);
                continue;
            }
            // The rest of the word is the value: "-ojson" or "-o=json".
            std::string_view rest = std::string_view(tok).substr(j + 1);
            // Just one "=" is dropped, so "-o==x" gives the value "=x".
            if (rest.starts_with('=')) rest.remove_prefix(1);
            take(*arg, rest.empty() ? std::nullopt : std::optional<std::string_view>(rest));
            return;
        }
    }

    // Callers must have checked that the root has a version, since it is dereferenced here.
    [[noreturn]] void show_version() {
        throw Stop{ParseError{Kind::DisplayVersion, "", root_.name + " " + *root_.version + "\n", 0}};
    }

    [[noreturn]] void unknown(const std::string& tok, const std::optional<std::string>& meant = {}) {
        std::string message = "unexpected argument " + quote(tok) + " found";
        // The "--" hint appears only while a positional is still open; otherwise the word would be
        // refused after "--" as well.
        if (positional_slot() && looks_like_option(tok))
            message += "; to pass it as a value, put \"--\" before it";
        fail(Kind::UnknownArgument, message, meant);
    }

    // The long option of the current command (its own, a global one or one
    // the parser adds) that `name` comes nearest, with its dashes.
    std::optional<std::string> nearest_long_option(std::string_view name) const {
        std::vector<std::string> names;
        for (const Arg& a : levels_.back().cmd->args())
            if (a.long_name) names.push_back(*a.long_name);
        for (const Arg* g : globals_)
            if (g->long_name) names.push_back(*g->long_name);
        // The parser answers these names itself, so they are in no argument list. "version" is
        // offered under the same condition that long_option accepts it.
        names.push_back("help");
        if (at_root() && root_.version) names.push_back("version");
        std::optional<std::string> meant = nearest_name(name, names);
        if (meant) *meant = "--" + *meant;
        return meant;
    }

    [[noreturn]] void unrecognized_subcommand(const CommandDef& cmd, const std::string& tok) {
        std::vector<std::string> names;
        for (const CommandDef& s : cmd.subcommands()) names.push_back(s.name);
        // "help" works as a subcommand only where there are others, so it is suggested only there.
        if (!names.empty()) names.push_back("help");
        fail(Kind::UnrecognizedSubcommand, "unrecognized subcommand " + quote(tok), nearest_name(tok, names));
    }

    // One occurrence of an option or flag, with its value attached by "="
    // (or glued to a short name) or still to come as the next word.
    void take(const Arg& arg, std::optional<std::string_view> attached) {
        Level& l = level();
        // Counted per level, so a global option may be given once on each command of the chain
        // without being a repetition.
        int& seen = l.occurrences[arg.id];
        if (seen > 0 && !arg.is_repeatable)
            fail(Kind::RepeatedArgument, "the argument " + display_name(arg) + " cannot be given more than once");
        if (seen++ == 0) l.first_at.emplace(arg.id, i_);
        // Global options do not count as own arguments, so they never close the way to a
        // subcommand.
        if (!arg.is_global) l.own_given = true;
        if (arg.is_flag) {
            if (attached)
                fail(Kind::UnexpectedValue,
                     "unexpected value " + quote(*attached) + " for " + display_name(arg) + "; the flag takes no value");
            Matches::Entry& e = l.matches->entry(arg.id);
            e.flag = true;
            e.source = ValueSource::CommandLine;
            return;
        }
        // An attached value is taken whatever it begins with, so "--offset=-5" needs no
        // `hyphen_values`.
        if (attached) {
            add_values(arg, *attached);
            return;
        }
        // `i_` is already past the option. "--" looks like an option and is normally refused as a
        // value, but an argument with `hyphen_values` takes even that.
        if (i_ < args_.size() && (arg.hyphen_values || !looks_like_option(args_[i_]))) {
            // step counted the option only, so its separate value is counted here.
            ++l.tokens;
            add_values(arg, args_[i_++]);
            if (arg.takes_many) many_ = &arg;
            return;
        }
        std::string message = "a value is required for " + display_name(arg);
        // The next word was refused because it begins with "-", so the message spells out the
        // attached form, for instance "--offset=-5". For a secret it writes VALUE in place of what
        // was typed.
        if (i_ < args_.size() && args_[i_] != "--") {
            // Only options reach this function, and an option without a long name has a short one,
            // so the dereference holds.
            std::string name = arg.long_name ? "--" + *arg.long_name : std::string("-") + *arg.short_name;
            message += "; to give a value that begins with \"-\", write " + name + "=" +
                       (arg.secret_value ? std::string("VALUE") : cv_core::text::lossy_utf8(args_[i_]));
        } else if (arg.parser.kind() == ValueParser::Kind::Choice) {
            message += "; possible values: ";
            const std::vector<std::string>& words = arg.parser.words();
            for (std::size_t k = 0; k < words.size(); ++k) message += (k ? ", " : "") + words[k];
        }
        fail(Kind::MissingValue, message);
    }

    void add_values(const Arg& arg, std::string_view raw) { add_values(levels_.size() - 1, arg, raw, nullptr); }

    // `depth` lets apply_env fill a command above the deepest one. A non-null `from_env` marks the
    // value as coming from that variable, both in the entry's source and in the error text.
    void add_values(std::size_t depth, const Arg& arg, std::string_view raw, const std::string* from_env) {
        Matches::Entry& e = levels_[depth].matches->entry(arg.id);
        e.source = from_env ? ValueSource::Env : ValueSource::CommandLine;
        auto add_one = [&](std::string_view piece) {
            std::string why;
            std::optional<Value> v = arg.parser.parse(piece, why);
            if (!v) {
                std::string where = display_name(arg);
                if (from_env) where += " (from the environment variable " + *from_env + ")";
                // The value of a secret argument is never put into the message.
                const std::string shown = arg.secret_value ? std::string("(hidden)") : quote(piece);
                fail_at(depth, Kind::InvalidValue, "invalid value " + shown + " for " + where + "; " + why);
            }
            e.values.push_back(std::move(*v));
        };
        if (!arg.delimiter) {
            add_one(raw);
            return;
        }
        std::size_t start = 0;
        // Every piece counts, empty ones too: "a,,b" split at a comma gives "a", "" and "b", and
        // "a," gives "a" and "". Whether an empty piece is valid is for the argument's parser to
        // say. `start` is at most raw.size(), so substr cannot throw.
        for (;;) {
            std::size_t cut = raw.find(arg.delimiter, start);
            add_one(raw.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
            if (cut == std::string_view::npos) break;
            start = cut + 1;
        }
    }

    // The positional that the next plain word would fill, or null when all are filled. With
    // next_positional = 1 the first positional is passed over at k = 0 and the second is returned
    // at k = 1.
    const Arg* positional_slot() const {
        const Level& l = levels_.back();
        std::size_t k = 0;
        for (const Arg& a : l.cmd->args()) {
            if (!a.is_positional()) continue;
            if (k++ == l.next_positional) return &a;
        }
        return nullptr;
    }

    void positional(const std::string& tok) {
        const Arg* slot = positional_slot();
        if (!slot) fail(Kind::UnknownArgument, "unexpected argument " + quote(tok) + " found");
        Level& l = level();
        l.own_given = true;
        // emplace leaves an existing key alone, so a positional that takes many words keeps the
        // place of its first one.
        l.first_at.emplace(slot->id, i_ - 1);
        add_values(*slot, tok);
        if (!slot->takes_many) ++l.next_positional;
    }

    void word(const std::string& tok) {
        const CommandDef& cmd = *level().cmd;
        bool subcommands_open =
            !cmd.subcommands().empty() && !(cmd.args_conflict_with_subcommands() && level().own_given);
        if (subcommands_open) {
            // Tested before the defined names, so "help" leads here even if a subcommand has that
            // name.
            if (tok == "help") help_subcommand();
            if (const CommandDef* sub = cmd.find_subcommand(tok)) {
                push_level(sub);
                return;
            }
            // With a positional still open, an unknown word is taken as its value; only without
            // one is it reported as a bad subcommand.
            if (!positional_slot()) unrecognized_subcommand(cmd, tok);
        }
        positional(tok);
    }

    // "help" followed by subcommand names shows the help of the command
    // they lead to.
    [[noreturn]] void help_subcommand() {
        std::vector<std::string> p = path();
        // Walks down the definitions without pushing levels, since nothing is matched any more.
        // Each remaining word must name a subcommand, so an option after "help" is refused too.
        const CommandDef* cmd = level().cmd;
        for (; i_ < args_.size(); ++i_) {
            const CommandDef* sub = cmd->find_subcommand(args_[i_]);
            if (!sub) unrecognized_subcommand(*cmd, args_[i_]);
            p.push_back(sub->name);
            cmd = sub;
        }
        show_help(std::move(p), Kind::DisplayHelp, 0);
    }

    // ------------------------------------------------------------ checking

    void finish() {
        // Must come before the variables are applied: a global option typed after a subcommand has
        // to be in the root by then, or its variable would be read although the option was given.
        merge_globals();
        bool global_env = false;
        for (const Arg* g : globals_)
            if (env_value(*g)) global_env = true;
        // Goes from the root down, so the outermost broken rule is the one reported.
        for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
            Level& l = levels_[depth];
            bool env_given = apply_env(l, depth, global_env);
            // Only the last level can lack a subcommand; every other one has its successor in
            // `levels_`.
            bool leaf = depth + 1 == levels_.size();
            if (leaf && l.cmd->subcommand_required) {
                // Help is shown only when the command got nothing at all. Any word after it, even
                // a bare "--", or a set variable leads to the shorter error below.
                if (l.tokens == 0 && !env_given) show_help(path(depth), Kind::HelpForMissingCommand, 2);
                std::vector<std::string> names;
                for (const CommandDef& s : l.cmd->subcommands()) names.push_back(s.name);
                std::string message = "a subcommand is required but one was not provided";
                if (!names.empty()) {
                    message += "; choose one of: ";
                    for (std::size_t k = 0; k < names.size(); ++k) message += (k ? ", " : "") + names[k];
                }
                fail_at(depth, Kind::MissingSubcommand, message);
            }
            // Variables are already applied, so a value from the environment can break a conflict,
            // satisfy a requirement or call for another argument just as a typed one does.
            check_conflicts(l, depth);
            // Checked on every level, so a parent's required argument is demanded even when a
            // subcommand was chosen.
            check_required(l, depth);
            check_needs(l, depth);
            apply_defaults(l);
        }
        // Link the chain: each level's matches become its parent's subcommand.
        for (std::size_t depth = levels_.size() - 1; depth > 0; --depth)
            levels_[depth - 1].matches->set_subcommand(levels_[depth].cmd->name, std::move(levels_[depth].matches));
    }

    // A global option may be written on every command of the chain, once
    // each; the value written last (deepest) wins and lives in the root.
    void merge_globals() {
        Matches& root = *levels_.front().matches;
        for (std::size_t depth = 1; depth < levels_.size(); ++depth) {
            Matches& m = *levels_[depth].matches;
            for (const Arg* g : globals_) {
                // Replaces the whole entry instead of adding to it: for a repeatable option, the
                // values given on an outer command are dropped.
                if (m.present(g->id)) root.entry(g->id) = m.entry(g->id);
                // Afterwards the option can be read from the root only; asking a subcommand's
                // matches for it is an internal error.
                m.erase(g->id);
            }
        }
    }

    // An empty variable counts as unset.
    std::optional<std::string> env_value(const Arg& a) const {
        if (!a.env) return std::nullopt;
        std::optional<std::string> v = env_(*a.env);
        if (!v || v->empty()) return std::nullopt;
        return v;
    }

    // Fills the arguments that the command line left out from their
    // variables. Returns whether a variable counts as an argument given to
    // this command (its own, or a global one, which every command accepts).
    bool apply_env(Level& l, std::size_t depth, bool global_env) {
        bool given = global_env;
        for (const Arg& a : l.cmd->args()) {
            std::optional<std::string> v = env_value(a);
            if (!v) continue;
            if (!a.is_global) given = true;
            // What was typed wins over the variable, but the variable has already counted as given
            // above.
            if (l.matches->present(a.id)) continue;
            add_values(depth, a, *v, &*a.env);
        }
        return given;
    }

    // An argument filled from its variable has no place on the command line, so it gets the
    // largest position and ranks after any that was typed.
    std::size_t position(const Level& l, const std::string& id) const {
        auto it = l.first_at.find(id);
        return it == l.first_at.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    }

    // Whether a present argument excludes `a` (by a conflict either way, or
    // as another member of an exclusive group). A required argument that is
    // excluded this way counts as satisfied.
    bool excluded(const Level& l, const Arg& a) const {
        const Matches& m = *l.matches;
        for (const std::string& c : a.conflicts)
            if (m.present(c)) return true;
        // A conflict may be declared on one side only, so the lists of the other present arguments
        // are searched for `a` as well.
        for (const Arg& b : l.cmd->args())
            if (m.present(b.id) && std::find(b.conflicts.begin(), b.conflicts.end(), a.id) != b.conflicts.end())
                return true;
        for (const ArgGroup& g : l.cmd->groups()) {
            if (g.multiple || std::find(g.members.begin(), g.members.end(), a.id) == g.members.end()) continue;
            for (const std::string& other : g.members)
                if (other != a.id && m.present(other)) return true;
        }
        return false;
    }

    const Arg& arg_of(const Level& l, std::string_view id) const {
        if (const Arg* a = l.cmd->find_arg(id)) return *a;
        // A relation that names an undefined id is a fault in the command's definition, so it is
        // not turned into a ParseError; parse lets this exception through.
        throw std::logic_error("command " + l.cmd->name + " names an argument it does not have: " + std::string(id));
    }

    [[noreturn]] void conflict(const Level& l, std::size_t depth, const Arg& a, const Arg& b) {
        const Arg& later = position(l, a.id) > position(l, b.id) ? a : b;
        // Compares addresses, so `a` and `b` must refer to the command's own arguments and not to
        // copies.
        const Arg& earlier = &later == &a ? b : a;
        fail_at(depth, Kind::Conflict,
                "the argument " + display_name(later) + " cannot be used with " + display_name(earlier));
    }

    void check_conflicts(const Level& l, std::size_t depth) {
        const Matches& m = *l.matches;
        for (const Arg& a : l.cmd->args()) {
            if (!m.present(a.id)) continue;
            // Every present argument checks its own list, so a conflict is found whichever side
            // declares it.
            for (const std::string& c : a.conflicts)
                if (m.present(c)) conflict(l, depth, a, arg_of(l, c));
        }
        for (const ArgGroup& g : l.cmd->groups()) {
            if (g.multiple) continue;
            const Arg* first = nullptr;
            for (const std::string& id : g.members) {
                if (!m.present(id)) continue;
                // conflict does not return, so at most one member of the group ever gets past this
                // line.
                if (first) conflict(l, depth, *first, arg_of(l, id));
                first = &arg_of(l, id);
            }
        }
    }

    void check_required(const Level& l, std::size_t depth) {
        const Matches& m = *l.matches;
        // Collects every missing argument so that a single message can name them all.
        std::vector<std::string> missing;
        for (const Arg& a : l.cmd->args()) {
            // Flags are passed over: leaving one out is simply its false state.
            if (a.is_flag || m.present(a.id)) continue;
            // A non-empty `required_unless` makes an argument required by itself, without
            // `is_required`.
            if (!a.is_required && a.required_unless.empty()) continue;
            if (std::any_of(a.required_unless.begin(), a.required_unless.end(),
                            [&](const std::string& id) { return m.present(id); }))
                continue;
            if (excluded(l, a)) continue;
            missing.push_back(display_name(a));
        }
        if (missing.empty()) return;
        std::string message = missing.size() == 1 ? "the following required argument was not provided: "
                                                  : "the following required arguments were not provided: ";
        for (std::size_t k = 0; k < missing.size(); ++k) message += (k ? ", " : "") + missing[k];
        fail_at(depth, Kind::MissingRequired, message);
    }

    void check_needs(const Level& l, std::size_t depth) {
        const Matches& m = *l.matches;
        for (const Arg& a : l.cmd->args()) {
            // The relation goes one way: `a` needs `n`, while `n` may be given alone unless it
            // declares the same.
            if (!m.present(a.id)) continue;
            for (const std::string& n : a.needs)
                if (!m.present(n))
                    fail_at(depth, Kind::MissingDependency,
                            "the argument " + display_name(a) + " requires " + display_name(arg_of(l, n)));
        }
    }

    void apply_defaults(Level& l) {
        Matches& m = *l.matches;
        for (const Arg& a : l.cmd->args()) {
            if (m.present(a.id)) continue;
            if (a.is_flag) {
                m.entry(a.id);  // false, from the default
                continue;
            }
            if (!a.default_text) continue;
            std::string why;
            std::optional<Value> v = a.parser.parse(*a.default_text, why);
            // A default that its own parser refuses is a fault in the definition, not in the
            // command line. It surfaces when the command is matched without that argument.
            if (!v)
                throw std::logic_error("default of " + a.id + " in command " + l.cmd->name + " does not parse: " + why);
            Matches::Entry& e = m.entry(a.id);
            e.values = {std::move(*v)};
            e.source = ValueSource::Default;
        }
    }

    // The command tree, the arguments and the lookup are borrowed, and `globals_` and `levels_`
    // point into the tree, so all three must outlive the parser and stay unchanged.
    const CommandDef& root_;
    std::span<const std::string> args_;
    const EnvLookup& env_;
    std::vector<const Arg*> globals_;
    std::vector<Level> levels_;
    // The index of the next unread argument. Handlers advance it before they act, which is why
    // positional looks back by one.
    std::size_t i_ = 0;
    // Never cleared once set, so after "--" no option or subcommand is recognised.
    bool after_dashes_ = false;
    const Arg* many_ = nullptr;  // an option still taking the following words
};

}  // namespace

// Only Stop becomes a ParseError. A std::logic_error from a faulty definition passes through to
// the caller.
Outcome parse(const CommandDef& root, std::span<const std::string> args, const EnvLookup& env) {
    try {
        return Parser(root, args, env).run();
    } catch (Stop& stop) {
        // Caught by non-const reference so that the error's texts can be moved out instead of
        // copied.
        return std::move(stop.error);
    }
}

}  // namespace va_deveziru::cli
