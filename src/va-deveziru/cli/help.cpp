// Help and usage texts, rendered from the same descriptions the parser uses.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "cv-core/text.hpp"
#include "va-deveziru/cli/model.hpp"

namespace va_deveziru::cli {

namespace {

constexpr std::string_view help_about = "Print help";
constexpr std::string_view version_about = "Print version";
constexpr std::string_view help_command_about = "Print this help, or the help of the given subcommand(s)";

// Resolves a command path to its definitions, the root first and the addressed command last, so an
// empty path yields the root alone. The names must already be known to exist: an unknown one is a
// programming error and throws. The pointers refer into the root's tree.
std::vector<const CommandDef*> chain(const CommandDef& root, std::span<const std::string> path) {
    std::vector<const CommandDef*> out{&root};
    for (const std::string& name : path) {
        const CommandDef* sub = out.back()->find_subcommand(name);
        if (!sub) throw std::logic_error("no command " + name + " under " + out.back()->name);
        out.push_back(sub);
    }
    return out;
}

// Whether another argument can stand in for `a` (so the usage line does not
// show it as always required).
bool has_alternative(const CommandDef& cmd, const Arg& a) {
    // A conflict may be declared on either side, so both are looked at: first what `a` says
    // itself, then whether another argument names `a`. In a group that is not multiple, one member
    // rules out the others, so none of them can be shown as always needed.
    if (!a.conflicts.empty() || !a.required_unless.empty()) return true;
    for (const Arg& b : cmd.args())
        if (std::find(b.conflicts.begin(), b.conflicts.end(), a.id) != b.conflicts.end()) return true;
    for (const ArgGroup& g : cmd.groups())
        if (!g.multiple && std::find(g.members.begin(), g.members.end(), a.id) != g.members.end()) return true;
    return false;
}

std::string option_left(const Arg& a) {
    // The four spaces take the place of "-x, ", so long names line up whether or not there is a
    // short one: "-o, --output" above "    --owner".
    std::string out = a.short_name ? std::string("-") + *a.short_name + (a.long_name ? ", " : "") : "    ";
    if (a.long_name) out += "--" + *a.long_name;
    if (a.takes_value()) {
        out += " <" + a.value_name + ">";
        if (a.takes_many) out += "...";
    }
    return out;
}

std::string annotated(const Arg& a, const EnvLookup& env) {
    std::string out = a.help;
    auto append = [&](const std::string& s) {
        if (!out.empty()) out += " ";
        out += s;
    };
    if (a.env) {
        // A hidden variable is not even looked up, so its value cannot reach the help text; only
        // its name is shown. A variable set to the empty string is printed like an unset one.
        std::optional<std::string> v = a.env_hidden ? std::nullopt : env(*a.env);
        append(v && !v->empty() ? "[env: " + *a.env + "=" + cv_core::text::lossy_utf8(*v) + "]"
                                : "[env: " + *a.env + "]");
    }
    // The takes_value() test matters for flags, which carry the default text "false" that would
    // otherwise be printed.
    if (a.takes_value() && a.default_text) append("[default: " + *a.default_text + "]");
    if (a.parser.kind() == ValueParser::Kind::Choice) {
        append("[possible values: " + cv_core::text::join(a.parser.words(), ", ") + "]");
    }
    return out;
}

using Row = std::pair<std::string, std::string>;

std::size_t width_of(const std::vector<Row>& rows) {
    std::size_t w = 0;
    for (const Row& r : rows) w = std::max(w, cv_core::text::char_count(r.first));
    return w;
}

void write_rows(std::string& out, const std::vector<Row>& rows, std::size_t width) {
    for (const auto& [left, right] : rows) {
        out += "  " + left;
        // The width must be at least that of the longest left column, as the subtraction is
        // unsigned. With width 10 and a left part of 4 characters, 8 spaces follow. Rows without a
        // right part get no trailing spaces.
        if (!right.empty()) out += std::string(width - cv_core::text::char_count(left) + 2, ' ') + right;
        out += "\n";
    }
}

}  // namespace

std::string usage_line(const CommandDef& root, std::span<const std::string> path) {
    const CommandDef& cmd = *chain(root, path).back();
    std::string head = root.name;
    for (const std::string& n : path) head += " " + n;
    std::string line = head + " [OPTIONS]";
    // Only options that cannot be avoided are spelled out; one with an alternative is covered by
    // [OPTIONS].
    for (const Arg& a : cmd.args())
        if (!a.is_positional() && a.is_required && !has_alternative(cmd, a)) line += " " + display_name(a);
    for (const Arg& a : cmd.args())
        if (a.is_positional()) line += " " + display_name(a);
    if (cmd.subcommands().empty() && !cmd.subcommand_required) return line;
    // Arguments and a subcommand exclude each other here, so they get a line each. The seven
    // spaces are the length of "Usage: ", which help_text puts before the first line.
    if (cmd.args_conflict_with_subcommands()) return line + "\n       " + head + " <COMMAND>";
    return line + (cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]");
}

std::string help_text(const CommandDef& root, std::span<const std::string> path, const EnvLookup& env) {
    const CommandDef& cmd = *chain(root, path).back();
    bool is_root = path.empty();
    std::string out;
    if (!cmd.about.empty()) out += cmd.about + "\n\n";
    out += "Usage: " + usage_line(root, path) + "\n";

    if (!cmd.subcommands().empty()) {
        std::vector<Row> rows;
        for (const CommandDef& s : cmd.subcommands()) rows.emplace_back(s.name, s.about);
        // The help subcommand is not among the definitions, so its row is added by hand, and only
        // where there are subcommands.
        rows.emplace_back("help", help_command_about);
        out += "\nCommands:\n";
        write_rows(out, rows, width_of(rows));
    }

    std::vector<Row> positionals;
    std::vector<Row> options;
    for (const Arg& a : cmd.args()) {
        if (a.is_positional()) positionals.emplace_back(display_name(a), annotated(a, env));
        else options.emplace_back(option_left(a), annotated(a, env));
    }
    // At the root the global arguments are already in cmd.args(), so adding them again would list
    // them twice.
    if (!is_root)
        for (const Arg* g : global_args(root)) options.emplace_back(option_left(*g), annotated(*g, env));
    options.emplace_back("-h, --help", help_about);
    if (is_root && root.version) options.emplace_back("-V, --version", version_about);

    // Arguments and options share one width so that their texts start in the same column; the
    // commands above have their own.
    std::size_t width = std::max(width_of(positionals), width_of(options));
    if (!positionals.empty()) {
        out += "\nArguments:\n";
        write_rows(out, positionals, width);
    }
    out += "\nOptions:\n";
    write_rows(out, options, width);
    return out;
}

}  // namespace va_deveziru::cli
