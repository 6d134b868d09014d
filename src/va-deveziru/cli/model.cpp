/*
 * Implements the description of a command line and the result of parsing one. Arg and CommandDef
 * say what may be typed, ValueParser turns one piece of text into a typed value or a reason for
 * refusing it, and Matches holds what was found under each argument's id. A command's definition
 * function runs at most once, and its parts have to be in place before others are added. The help
 * texts and the parser read the same descriptions.
 */
#include "va-deveziru/cli/model.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include "cv-core/text.hpp"

namespace va_deveziru::cli {

namespace {

std::string kebab(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

using cv_core::text::join;

// Strict decimal: an optional sign, then one or more ASCII digits, nothing
// else. Returns false on anything else or on overflow of 64 bits.
bool read_decimal(std::string_view s, std::int64_t& out, bool& overflow) {
    // A well-formed number that is too large returns true with overflow set and leaves out
    // untouched. This lets parse() tell "out of range" from "not a number".
    overflow = false;
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return false;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the magnitude never passes 2^63. After 922337203685477580 a
        // digit 8 still fits and a 9 does not. The loop runs on after an overflow, because a later
        // non-digit must still make the text invalid.
        if (magnitude > (limit - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (overflow) return true;
    if (negative) {
        // 2^63 has no positive int64_t counterpart to negate, so the minimum is returned directly.
        out = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
    } else {
        // The loop admits 2^63 for the sake of the negative side; as a positive number it is one
        // too many.
        if (magnitude >= limit) {
            overflow = true;
            return true;
        }
        out = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- values

ValueParser ValueParser::text() { return ValueParser(); }

ValueParser ValueParser::path() {
    ValueParser p;
    p.kind_ = Kind::Path;
    return p;
}

ValueParser ValueParser::integer(std::int64_t min, std::int64_t max) {
    ValueParser p;
    p.kind_ = Kind::Integer;
    p.min_ = min;
    p.max_ = max;
    return p;
}

ValueParser ValueParser::i64() {
    return integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

ValueParser ValueParser::i32() {
    return integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

ValueParser ValueParser::i64_text() {
    // Checked like i64() but returned as typed, so "+007" stays "+007" instead of becoming 7.
    ValueParser p = i64();
    p.keep_text_ = true;
    return p;
}

ValueParser ValueParser::one_of(std::vector<std::string> words) {
    ValueParser p;
    p.kind_ = Kind::Choice;
    p.words_ = std::move(words);
    return p;
}

// On success `why` is left alone; on refusal it holds the reason and the result is empty. An empty
// text is refused as a path but accepted as text.
std::optional<Value> ValueParser::parse(std::string_view text, std::string& why) const {
    switch (kind_) {
    case Kind::Path:
        if (text.empty()) {
            why = "expected a path";
            return std::nullopt;
        }
        return Value(std::filesystem::path(std::string(text)));
    case Kind::Text:
        if (!cv_core::text::is_valid_utf8(text)) {
            why = "expected valid UTF-8 text";
            return std::nullopt;
        }
        return Value(std::string(text));
    case Kind::Choice:
        // Matches exactly, including case. The value carries the position as well as the word, so
        // the order of the words is part of the contract.
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (words_[i] == text) return Value(Choice{i, words_[i]});
        why = "possible values: " + join(words_, ", ");
        return std::nullopt;
    case Kind::Integer: {
        std::int64_t n = 0;
        bool overflow = false;
        bool is_number = read_decimal(text, n, overflow);
        // With integer(1, 10), "0" is a number outside the bounds and gets the message with the
        // range, while "1x" is told that a decimal integer is expected.
        if (is_number && !overflow && n >= min_ && n <= max_) return keep_text_ ? Value(std::string(text)) : Value(n);
        why = is_number ? "expected an integer from " + std::to_string(min_) + " to " + std::to_string(max_)
                        : "expected a decimal integer";
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// ------------------------------------------------------------- the model

Arg Arg::option(std::string id) {
    Arg a;
    a.long_name = kebab(id);
    a.value_name = upper(id);
    // The id is moved last, because the two names above are derived from it.
    a.id = std::move(id);
    return a;
}

Arg Arg::flag(std::string id) {
    Arg a;
    a.long_name = kebab(id);
    a.value_name = upper(id);  // never shown: a flag takes no value
    a.is_flag = true;
    a.default_text = "false";  // what a flag reads as when not given
    a.id = std::move(id);
    return a;
}

Arg Arg::positional(std::string id) {
    Arg a;
    a.value_name = upper(id);
    a.id = std::move(id);
    return a;
}

CommandDef::CommandDef(std::string name_, std::string about_, Define define)
    : name(std::move(name_)), about(std::move(about_)), define_(define) {}

void CommandDef::run_define() const {
    // The definition fills a command of its own, whose parts then become
    // this one's: it runs once, and never writes this command's name or
    // about text.
    CommandDef body;
    // The pointer is cleared before the call, so the definition cannot be started a second time
    // from within.
    std::exchange(define_, nullptr)(body);
    args_ = std::move(body.args_);
    groups_ = std::move(body.groups_);
    subcommands_ = std::move(body.subcommands_);
    args_conflict_ = body.args_conflict_;
}

CommandDef& CommandDef::add(Arg arg) {
    // Has to come before the push: run_define() replaces args_ as a whole, so a definition run
    // later would drop this argument. The other add() overloads and
    // conflict_args_with_subcommands() keep the same order.
    defined();
    args_.push_back(std::move(arg));
    return *this;
}

CommandDef& CommandDef::add(ArgGroup group) {
    defined();
    groups_.push_back(std::move(group));
    return *this;
}

CommandDef& CommandDef::add(CommandDef sub) {
    defined();
    subcommands_.push_back(std::move(sub));
    return *this;
}

CommandDef& CommandDef::conflict_args_with_subcommands() {
    defined();
    args_conflict_ = true;
    return *this;
}

// The pointer refers into the command's own list, so adding another argument can invalidate it.
const Arg* CommandDef::find_arg(std::string_view id) const {
    for (const Arg& a : args())
        if (a.id == id) return &a;
    return nullptr;
}

const CommandDef* CommandDef::find_subcommand(std::string_view sub_name) const {
    for (const CommandDef& c : subcommands())
        if (c.name == sub_name) return &c;
    return nullptr;
}

// ------------------------------------------------------------ the result

void internal_error(std::string_view what) {
    throw std::logic_error("internal error: " + std::string(what));
}

// An id without an entry is a mistake in the program, not in what the user typed, so it throws.
// Arguments left at their default have an entry too, marked as such.
const Matches::Entry& Matches::find(std::string_view id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) internal_error("the command line defines no argument " + std::string(id) + " here");
    return it->second;
}

// A value counts as present when it came from anywhere but the default, even if it equals the
// default.
bool Matches::present(std::string_view id) const { return find(id).source != ValueSource::Default; }

ValueSource Matches::source(std::string_view id) const { return find(id).source; }

bool Matches::flag(std::string_view id) const { return find(id).flag; }

std::pair<std::string_view, const Matches&> Matches::required_subcommand() const {
    if (!sub_) internal_error("no subcommand was matched although the parser requires one");
    // Both parts of the pair refer into this object and are valid only while it lives and its
    // subcommand is not replaced.
    return {sub_name_, *sub_};
}

void Matches::set_subcommand(std::string name, std::unique_ptr<Matches> sub) {
    sub_name_ = std::move(name);
    sub_ = std::move(sub);
}

void Matches::erase(std::string_view id) {
    // Looks the entry up first, so erasing an id that is not there does nothing.
    auto it = entries_.find(id);
    if (it != entries_.end()) entries_.erase(it);
}

// ---------------------------------------------------------- environment

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        // A string_view need not end in a null character, which getenv needs, hence the temporary
        // string. The result is copied out because later changes to the environment may overwrite
        // it.
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

EnvLookup no_env() {
    return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// -------------------------------------------------------------- naming

std::string display_name(const Arg& arg) {
    std::string out;
    if (arg.is_positional()) {
        out = (arg.is_required ? "<" : "[") + arg.value_name + (arg.is_required ? ">" : "]");
        if (arg.takes_many) out += "...";
        return out;
    }
    // An argument that is not positional needs a long or a short name; without a long one the
    // short name is read unchecked. Examples: "--config <CONFIG>", "<DIR>" when required,
    // "[PATHS]..." when optional and repeated.
    out = arg.long_name ? "--" + *arg.long_name : std::string("-") + *arg.short_name;
    if (arg.takes_value()) {
        out += " <" + arg.value_name + ">";
        if (arg.takes_many) out += "...";
    }
    return out;
}

// Only the root's own arguments are searched, so a global mark on a subcommand's argument has no
// effect here. The pointers stay valid as long as the root's list is unchanged.
std::vector<const Arg*> global_args(const CommandDef& root) {
    std::vector<const Arg*> out;
    for (const Arg& a : root.args())
        if (a.is_global) out.push_back(&a);
    return out;
}

}  // namespace va_deveziru::cli
