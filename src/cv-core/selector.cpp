/*
 * Reads label selectors from a short text form or from a JSON value, and writes them back as JSON.
 * parse_short splits the text into terms and parse_term sorts each into a label pair or an
 * expression; from_value does the same for a JSON object. Both build their expressions through
 * make_expression, which checks the operator, the values and the key, so the two forms obey the
 * same rules there. Label pairs bypass it and have their keys checked on their own. Faults are
 * thrown as Error, and no partly filled selector is returned.
 */
#include "cv-core/selector.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace cv_core::selector {

namespace {

using text::fill;
using text::trim;

// Compares ASCII ranges directly, so the locale plays no part and a byte of a non-ASCII character
// fails.
bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "-" and at least one ASCII digit, nothing else.
bool is_integer_text(std::string_view s) {
    // A lone "-" is left empty here and refused below. The length is not bounded, because the
    // number stays text and is never converted.
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// Splits the inside of a set at its commas, trimming each piece: "1, 2" gives "1" and "2". After a
// comma the loop looks for one more piece, so "1," fails on the empty one, as does an empty set.
std::vector<std::string> split_values(std::string_view inner) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t comma = inner.find(',');
        const std::string_view piece = trim(inner.substr(0, comma));
        if (piece.empty()) throw Error("empty value in set");
        out.emplace_back(piece);
        if (comma == std::string_view::npos) return out;
        inner.remove_prefix(comma + 1);
    }
}

// Pass 1 of the short form: split at the commas outside parentheses.
// Runs over the whole text first, so an unclosed "(" is reported before
// any term is looked at.
std::vector<std::string_view> split_terms(std::string_view text) {
    std::vector<std::string_view> terms;
    // Commas inside a set do not split: "a in (1,2),b" gives two terms, "a in (1,2)" and "b".
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '(':
                ++depth;
                break;
            case ')':
                if (depth == 0) throw Error("unbalanced )");
                --depth;
                break;
            case ',':
                if (depth == 0) {
                    terms.push_back(text.substr(start, i - start));
                    start = i + 1;
                }
                break;
            default:
                break;
        }
    }
    if (depth > 0) throw Error("unbalanced (");
    // Blank text has no terms, but "a," has two; the second is empty, and parse_term refuses it.
    if (trim(text).empty()) return {};
    terms.push_back(text.substr(start));
    return terms;
}

// A separator to look for in a term, and the operator name make_expression gets for it.
struct Token {
    std::string_view text;
    std::string_view operator_text;
};

// Tried in this order, whatever their positions in the term: "a>=5" finds
// "=" before ">" and so names the key "a>".
constexpr std::array<Token, 7> tokens = {{
    {"!~=", "NotGlob"},
    {"~=", "Glob"},
    {"!=", "NotIn"},
    {"==", "In"},
    {"=", "In"},
    {">", "Gt"},
    {"<", "Lt"},
}};

// Adds one term to `out`, trying the forms in turn: "!key", a set, a separator from `tokens`, then
// a bare key. It also reads the labels already in `out`, so terms must come in the order written.
void parse_term(std::string_view raw, Selector& out) {
    const std::string_view term = trim(raw);
    if (term.empty()) throw Error("empty term");

    // The whole rest is taken as the key, so "!a=b" is not a comparison: it fails the key check on
    // "a=b".
    if (term.front() == '!') {
        out.matchExpressions.push_back(make_expression(trim(term.substr(1)), "DoesNotExist", {}));
        return;
    }
    for (const auto& [separator, op] : {std::pair{" notin ", "NotIn"}, std::pair{" in ", "In"}}) {
        if (auto split = split_term(term, separator)) {
            out.matchExpressions.push_back(make_expression(split->left, op, parse_value_set(split->right)));
            return;
        }
    }
    for (const Token& token : tokens) {
        const std::size_t at = term.find(token.text);
        if (at == std::string_view::npos) continue;
        const std::string_view key = trim(term.substr(0, at));
        const std::string_view value = trim(term.substr(at + token.text.size()));
        const bool equality = token.text == "=" || token.text == "==";
        // "a>" or "a!=" stops here, while "a=" goes on and becomes In with one empty string, which
        // counts as a value.
        if (value.empty() && !equality) throw Error(fill("term {} needs a value", {term}));
        // The first equality for a key is a label pair; a repeated one, or
        // one with an empty value, becomes an In expression.
        if (equality && !value.empty() && !out.matchLabels.contains(std::string(key))) {
            // make_expression checks the key of an expression; a label pair does not pass through
            // it, so its key is checked here.
            check_label_key(key);
            out.matchLabels.emplace(key, value);
        } else {
            // With "a=1,a=2" the second term lands here as a In ["2"]. In matchLabels, emplace
            // would have dropped it without a word.
            out.matchExpressions.push_back(make_expression(key, token.operator_text, {std::string(value)}));
        }
        return;
    }
    // No separator was found, so the term is a key alone. Text such as "a b" also gets here and
    // fails the key check.
    out.matchExpressions.push_back(make_expression(term, "Exists", {}));
}

SelectorExpression expression_from_value(const nlohmann::json& element) {
    if (!element.is_object()) throw Error("expression must be a table");
    // Unknown fields are refused first, so a misspelled "value" is named instead of being taken
    // for missing values.
    for (const auto& [field, _] : element.items()) {
        if (field != "key" && field != "operator" && field != "values") {
            throw Error(fill("unknown expression field {}", {field}));
        }
    }
    const auto key = element.find("key");
    if (key == element.end() || !key->is_string()) throw Error("expression needs key");
    const auto op = element.find("operator");
    if (op == element.end() || !op->is_string()) throw Error("expression needs operator");
    const auto values = element.find("values");
    // Absent values count as an empty list; make_expression then accepts that for Exists and
    // refuses it for In.
    return make_expression(key->get_ref<const std::string&>(), op->get_ref<const std::string&>(),
                           values == element.end() ? std::vector<std::string>{} : values_from_json(*values));
}

}  // namespace


// Accepts 1 to 128 bytes of lower-case ASCII letters, digits and "-./_", with a letter or digit at
// both ends. The emptiness test must stay first, since front() and back() need a character.
bool is_label_key(std::string_view key) {
    bool ok = !key.empty() && key.size() <= 128 && is_lower_or_digit(key.front()) && is_lower_or_digit(key.back());
    for (std::size_t i = 0; ok && i < key.size(); ++i) {
        const char c = key[i];
        ok = is_lower_or_digit(c) || c == '-' || c == '.' || c == '/' || c == '_';
    }
    return ok;
}

void check_label_key(std::string_view key) {
    if (!is_label_key(key)) throw Error(fill("invalid label key {}", {key}));
}

// Compiles the values in order and puts the glob in front of the compiler's reason: "[a" gives
// "glob [a: unterminated [".
std::vector<GlobPattern> compile_values(const std::vector<std::string>& texts) {
    std::vector<GlobPattern> out;
    out.reserve(texts.size());
    for (const std::string& value : texts) {
        try {
            out.push_back(compile_glob(value));
        } catch (const Error& e) {
            throw Error(fill("glob {}: {}", {value, e.message()}));
        }
    }
    return out;
}

// Builds an expression after checking the operator, then the number and form of its values, then
// the key. With several faults the first in that order is reported: "A>x" complains of the
// integer, not of the key.
SelectorExpression make_expression(std::string_view key, std::string_view operator_text,
                                   std::vector<std::string> values) {
    ExpressionValues held;
    const auto needs_some = [&] {
        if (values.empty()) throw Error(fill("operator {} needs at least one value", {operator_text}));
    };
    // Moves the text out of `values`, so it may be called only once. "-5" passes; "1.5" and "+5"
    // do not.
    const auto one_integer = [&] {
        if (values.size() != 1 || !is_integer_text(values.front())) {
            throw Error(fill("operator {} needs exactly one integer value", {operator_text}));
        }
        return std::move(values.front());
    };
    const auto none = [&] {
        if (!values.empty()) throw Error(fill("operator {} takes no values", {operator_text}));
    };

    const std::optional<SelectorOperator> op = from_word<SelectorOperator>(operator_text);
    if (!op) throw Error(fill("unknown operator {}", {operator_text}));
    switch (*op) {
        case SelectorOperator::In:
            // The count must be checked before the values are moved into the operator.
            needs_some();
            held = ops::In{std::move(values)};
            break;
        case SelectorOperator::NotIn:
            needs_some();
            held = ops::NotIn{std::move(values)};
            break;
        case SelectorOperator::Glob:
            needs_some();
            held = ops::Glob{compile_values(values)};
            break;
        case SelectorOperator::NotGlob:
            needs_some();
            held = ops::NotGlob{compile_values(values)};
            break;
        case SelectorOperator::Gt: held = ops::Gt{one_integer()}; break;
        case SelectorOperator::Lt: held = ops::Lt{one_integer()}; break;
        case SelectorOperator::Exists:
            none();
            held = ops::Exists{};
            break;
        case SelectorOperator::DoesNotExist:
            none();
            held = ops::DoesNotExist{};
            break;
    }
    check_label_key(key);
    return SelectorExpression(std::string(key), std::move(held));
}

// Splits at the first separator, or returns nothing when the term has none. The spaces in " in "
// keep a key such as "main" whole.
std::optional<SplitTerm> split_term(std::string_view term, std::string_view separator) {
    term = trim(term);
    const std::size_t at = term.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view left = trim(term.substr(0, at));
    // "x=1 in (2)" is the label x with the value "1 in (2)", not a set.
    if (left.find_first_of("!<=>~(") != std::string_view::npos) return std::nullopt;
    return SplitTerm{left, trim(term.substr(at + separator.size()))};
}

// The length test also keeps front() and back() off empty text. "()" passes here and is refused by
// split_values.
std::vector<std::string> parse_value_set(std::string_view text) {
    text = trim(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
        throw Error(fill("expected (values) in {}", {text}));
    }
    return split_values(text.substr(1, text.size() - 2));
}

Selector parse_short(std::string_view text) {
    Selector out;
    for (std::string_view term : split_terms(text)) parse_term(term, out);
    return out;
}

// Integers are taken as their decimal text, so 5 and "5" give the same value. Floats, booleans and
// null are refused.
std::vector<std::string> values_from_json(const nlohmann::json& value) {
    if (!value.is_array()) throw Error("values must be an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (element.is_string()) {
            out.push_back(element.get<std::string>());
        } else if (element.is_number_unsigned()) {
            out.push_back(std::to_string(element.get<std::uint64_t>()));
        } else if (element.is_number_integer()) {
            out.push_back(std::to_string(element.get<std::int64_t>()));
        } else {
            throw Error("values must be strings");
        }
    }
    return out;
}

Selector from_value(const nlohmann::json& value) {
    if (!value.is_object()) throw Error("selector must be a table");
    Selector out;
    // Object keys come in ascending byte order, so matchExpressions is read
    // before matchLabels and an unknown key fails at its place in that order.
    for (const auto& [field, member] : value.items()) {
        if (field == "matchLabels") {
            if (!member.is_object()) throw Error("matchLabels must be a table");
            for (const auto& [key, label] : member.items()) {
                check_label_key(key);
                if (!label.is_string()) throw Error(fill("matchLabels.{} must be a string", {key}));
                // An empty label value stays a label here, whereas the short form turns "a=" into
                // an In expression.
                out.matchLabels.emplace(key, label.get<std::string>());
            }
        } else if (field == "matchExpressions") {
            if (!member.is_array()) throw Error("matchExpressions must be an array");
            for (const auto& element : member) out.matchExpressions.push_back(expression_from_value(element));
        } else {
            throw Error(fill("unknown selector field {}", {field}));
        }
    }
    return out;
}

// Gives back the values as texts that make_expression would accept again with the same operator. A
// glob returns the pattern text it was compiled from, not its tokens.
std::vector<std::string> expression_values(const SelectorExpression& expression) {
    const auto pattern_texts = [](const std::vector<GlobPattern>& patterns) {
        std::vector<std::string> out;
        out.reserve(patterns.size());
        for (const auto& p : patterns) out.push_back(p.text);
        return out;
    };
    return std::visit(
        [&](const auto& held) -> std::vector<std::string> {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, ops::In> || std::is_same_v<T, ops::NotIn>) {
                return held.texts;
            } else if constexpr (std::is_same_v<T, ops::Glob> || std::is_same_v<T, ops::NotGlob>) {
                return pattern_texts(held.patterns);
            } else if constexpr (std::is_same_v<T, ops::Gt> || std::is_same_v<T, ops::Lt>) {
                return {held.integer};
            } else {
                return {};
            }
        },
        expression.values());
}

nlohmann::json value_list_to_json(const std::vector<std::string>& texts) {
    // Starts as an array because a default json is null, and would stay null for an empty list.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

nlohmann::json label_map_to_json(const std::map<std::string, std::string>& labels) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : labels) out[key] = value;
    return out;
}

nlohmann::json expressions_to_json(const std::vector<SelectorExpression>& expressions) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& expression : expressions) {
        // nlohmann reads a braced list of pairs that start with strings as an object, not as an
        // array.
        nlohmann::json item = {{"key", expression.key()}, {"operator", operator_name(expression.operator_())}};
        std::vector<std::string> texts = expression_values(expression);
        // Exists and DoesNotExist have no texts, so "values" is left out; expression_from_value
        // reads its absence as an empty list.
        if (!texts.empty()) item["values"] = value_list_to_json(texts);
        out.push_back(std::move(item));
    }
    return out;
}

// Empty parts are left out, so an empty selector gives {}, which from_value reads back as empty.
nlohmann::json to_json(const Selector& selector) {
    nlohmann::json out = nlohmann::json::object();
    if (!selector.matchLabels.empty()) out["matchLabels"] = label_map_to_json(selector.matchLabels);
    if (!selector.matchExpressions.empty()) out["matchExpressions"] = expressions_to_json(selector.matchExpressions);
    return out;
}

}  // namespace cv_core::selector
