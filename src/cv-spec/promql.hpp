#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv-spec/promql_functions.hpp"

// A PromQL parser and checker: the expression of an alert or recording rule
// in, its syntax tree out, with the same faults refused that a Prometheus
// server refuses when it loads the rule (syntax, argument counts and types,
// vector matching, regular expressions, modifiers in the wrong place).
namespace cv_spec::promql {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class MatchOp { Equal, NotEqual, Regex, NotRegex };

struct LabelMatcher {
    std::string name;
    MatchOp op = MatchOp::Equal;
    std::string value;
};

// The time an "@" modifier fixes: a Unix timestamp, or the start or end of
// the query's range.
struct At {
    enum class Kind { Timestamp, Start, End };
    Kind kind = Kind::Timestamp;
    double timestamp = 0;
};

// Modifiers of a selector or a subquery; an offset in seconds, negative to
// look ahead.
struct Modifiers {
    std::optional<double> offset;
    std::optional<At> at;
};

struct NumberLiteral {
    double value = 0;
};

struct StringLiteral {
    std::string value;
};

// metric{label="value",...}; a metric name given inside the braces
// ({"metric.name"}) is in `name` too.
struct VectorSelector {
    std::string name;
    std::vector<LabelMatcher> matchers;
    Modifiers modifiers;
};

// selector[range]: `selector` holds a VectorSelector, whose modifiers are
// those of the whole range selector.
struct MatrixSelector {
    ExprPtr selector;
    double range = 0;  // seconds
};

// expr[range:step]
struct Subquery {
    ExprPtr expr;
    double range = 0;           // seconds
    std::optional<double> step;  // seconds; none: the evaluation interval
    Modifiers modifiers;
};

struct Call {
    const Function* function = nullptr;
    std::vector<ExprPtr> args;
};

struct Aggregate {
    const Aggregation* op = nullptr;
    ExprPtr param;  // topk(5, ...): the 5; null for operators without one
    ExprPtr expr;
    bool without = false;
    std::vector<std::string> grouping;
};

enum class BinaryOp { Or, And, Unless, Eql, Neq, Lss, Lte, Gtr, Gte, Add, Sub, Mul, Div, Mod, Atan2, Pow };

// The operator as written: "or", "==", "+", "atan2", ...
std::string_view op_text(BinaryOp op);

enum class Group { None, Left, Right };

// on (...) / ignoring (...), then group_left (...) / group_right (...).
struct VectorMatching {
    bool on = false;
    std::vector<std::string> labels;
    Group group = Group::None;
    std::vector<std::string> include;
};

struct Binary {
    BinaryOp op = BinaryOp::Add;
    ExprPtr lhs;
    ExprPtr rhs;
    bool return_bool = false;
    std::optional<VectorMatching> matching;  // as written; none without on or ignoring
};

struct Unary {
    bool negative = true;  // "-"; false for "+"
    ExprPtr expr;
};

struct Paren {
    ExprPtr expr;
};

struct Expr {
    std::variant<NumberLiteral, StringLiteral, VectorSelector, MatrixSelector, Subquery, Call, Aggregate,
                 Binary, Unary, Paren>
        node;
    ValueType type = ValueType::Scalar;
    std::size_t offset = 0;  // byte offset of the expression's first token
    int height = 1;          // 1 for a leaf, else 1 + the height of its tallest child
};

// How deeply an expression may nest: parentheses, calls, aggregations and
// unary or right-associative operators count one level each. Deeper input
// is refused with a message instead of exhausting the stack.
inline constexpr int max_nesting = 256;
// How tall the tree may grow, which also bounds long chains of binary
// operators (a + b + c + ...), whose tree grows one level per operator.
inline constexpr int max_height = 1024;

// Parses a whole expression text (line comments and line breaks allowed)
// and checks it. Throws cv_core::Error at the first fault, with a message
// that names its line and column: "unexpected \")\" at 1:14; expected an
// expression".
ExprPtr parse(std::string_view text);

}  // namespace cv_spec::promql
