#pragma once

#include "cv-core/glob.hpp"
#include "cv-core/words.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Label selectors: the short form typed on the command line
// ("stage in (prod),!decommissioned"), the table form of spec documents,
// and the JSON form the program writes. The client never evaluates a
// selector; it reads, checks, normalises and passes it on.
//
// Every failing operation throws cv_core::Error with one message and no
// key path; callers add the path or a prefix.
namespace cv_core::selector {

enum class SelectorOperator : std::uint8_t { In, NotIn, Exists, DoesNotExist, Glob, NotGlob, Gt, Lt };

}  // namespace cv_core::selector

template <>
struct cv_core::Words<cv_core::selector::SelectorOperator> {
    static constexpr std::array<std::string_view, 8> list{
        "In", "NotIn", "Exists", "DoesNotExist", "Glob", "NotGlob", "Gt", "Lt",
    };
};

namespace cv_core::selector {

// The operator's name, which is also its text in the table and JSON forms.
constexpr std::string_view operator_name(SelectorOperator op) { return word(op); }

// The values of an expression, in the shape its operator fixes.
namespace ops {
struct In {
    std::vector<std::string> texts;  // one or more; empty texts allowed
    bool operator==(const In&) const = default;
};
struct NotIn {
    std::vector<std::string> texts;  // one or more
    bool operator==(const NotIn&) const = default;
};
struct Exists {
    bool operator==(const Exists&) const = default;
};
struct DoesNotExist {
    bool operator==(const DoesNotExist&) const = default;
};
struct Glob {
    std::vector<GlobPattern> patterns;  // one or more
    bool operator==(const Glob&) const = default;
};
struct NotGlob {
    std::vector<GlobPattern> patterns;  // one or more
    bool operator==(const NotGlob&) const = default;
};
// An optional "-" and one or more ASCII digits, kept as written, any length.
struct Gt {
    std::string integer;
    bool operator==(const Gt&) const = default;
};
struct Lt {
    std::string integer;
    bool operator==(const Lt&) const = default;
};
}  // namespace ops

// Alternatives stand in the order of SelectorOperator.
using ExpressionValues = std::variant<ops::In, ops::NotIn, ops::Exists, ops::DoesNotExist,
                                      ops::Glob, ops::NotGlob, ops::Gt, ops::Lt>;

// One expression. Only `make_expression` builds one, so a key always
// passes the label key rule and the values always suit the operator.
class SelectorExpression {
public:
    const std::string& key() const noexcept { return key_; }
    SelectorOperator operator_() const noexcept { return static_cast<SelectorOperator>(values_.index()); }
    const ExpressionValues& values() const noexcept { return values_; }

    bool operator==(const SelectorExpression&) const = default;

private:
    friend SelectorExpression make_expression(std::string_view, std::string_view, std::vector<std::string>);
    SelectorExpression(std::string key, ExpressionValues values) : key_(std::move(key)), values_(std::move(values)) {}

    std::string key_;
    ExpressionValues values_;
};

// An empty selector is valid and stands for every host.
struct Selector {
    std::vector<SelectorExpression> matchExpressions;  // in the order written
    std::map<std::string, std::string> matchLabels;    // keys in ascending byte order

    bool empty() const noexcept { return matchExpressions.empty() && matchLabels.empty(); }
    bool operator==(const Selector&) const = default;
};

// The short form, as typed on the command line.
Selector parse_short(std::string_view text);
// The table form (`matchLabels`, `matchExpressions`) given as a JSON value.
Selector from_value(const nlohmann::json& value);
// The JSON form: an object with `matchExpressions` and `matchLabels`, each
// only when not empty. Reading it back with `from_value` gives an equal Selector.
nlohmann::json to_json(const Selector& selector);

// Throws "invalid label key {}" unless `key` is 1 to 128 bytes of [a-z0-9._/-]
// that begins and ends with a letter or digit.
void check_label_key(std::string_view key);
// The same rule as a predicate.
bool is_label_key(std::string_view key);

// Builds an expression from a key, an operator given as text ("In", "Gt", ...,
// case-sensitive) and value texts, checking the operator's rules first and
// the key second.
SelectorExpression make_expression(std::string_view key, std::string_view operator_text,
                                   std::vector<std::string> values);

// The value texts of an expression: In/NotIn their texts, Glob/NotGlob the
// pattern texts, Gt/Lt the one integer text, Exists/DoesNotExist none.
std::vector<std::string> expression_values(const SelectorExpression& expression);

// The steps of the readers and the writer above.
struct SplitTerm {
    std::string_view left;
    std::string_view right;
};
// Splits a trimmed short-form term at the first " in " or " notin "
// (`separator`); no match when absent or when the left part holds one of
// the characters !<=>~( .
std::optional<SplitTerm> split_term(std::string_view term, std::string_view separator);
// "(a, b)" to its values; throws "expected (values) in {}" or "empty value in set".
std::vector<std::string> parse_value_set(std::string_view text);
// The `values` array of a table-form expression: strings as they are,
// integers as decimal text; throws "values must be an array" or
// "values must be strings".
std::vector<std::string> values_from_json(const nlohmann::json& value);
// Compiles Glob/NotGlob values; throws "glob {}: {}" at the first bad one.
std::vector<GlobPattern> compile_values(const std::vector<std::string>& texts);
nlohmann::json expressions_to_json(const std::vector<SelectorExpression>& expressions);
nlohmann::json label_map_to_json(const std::map<std::string, std::string>& labels);
nlohmann::json value_list_to_json(const std::vector<std::string>& texts);

}  // namespace cv_core::selector
