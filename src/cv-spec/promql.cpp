/*
 * Turns PromQL text into a typed expression tree by recursive descent over a token list that is
 * lexed up front, checking operand and argument types while the tree is built. Control runs from
 * whole expressions through precedence climbing, unary signs and primaries to the ranges and
 * modifiers that may follow a primary. The parsing methods share one cursor into the tokens and
 * one count of open nesting levels. Nodes are made in a single place that records type, source
 * offset and height, so a parent can check its children without walking them. The first fault
 * found is thrown as a cv_core::Error and ends the parse.
 */
#include "cv-spec/promql.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/promql_lexer.hpp"

namespace cv_spec::promql {
namespace {

using cv_core::text::quoted;

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter since std::tolower is undefined for negative values, which bytes above
// 127 become where char is signed.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Words that are operators or modifiers wherever they stand, so they never
// name a metric (a metric of such a name is written {__name__="on"}).
bool is_keyword(std::string_view word) {
    for (std::string_view k : {"and", "or", "unless", "atan2", "bool", "on", "ignoring", "group_left",
                               "group_right", "offset", "by", "without"})
        if (iequals(word, k)) return true;
    return false;
}

// A colon fails this test, so an identifier such as a:b can name a metric but not a label.
bool is_label_name(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Binding strength of the binary operators, loosest first; ^ alone binds
// from the right.
int precedence(BinaryOp op) {
    // The levels are more than an order: is_comparison and is_set_operator recognise their
    // operators by these numbers, and unary_operand_precedence repeats the level of ^. Renumbering
    // has to change all of them together.
    switch (op) {
        case BinaryOp::Or: return 1;
        case BinaryOp::And:
        case BinaryOp::Unless: return 2;
        case BinaryOp::Eql:
        case BinaryOp::Neq:
        case BinaryOp::Lss:
        case BinaryOp::Lte:
        case BinaryOp::Gtr:
        case BinaryOp::Gte: return 3;
        case BinaryOp::Add:
        case BinaryOp::Sub: return 4;
        case BinaryOp::Mul:
        case BinaryOp::Div:
        case BinaryOp::Mod:
        case BinaryOp::Atan2: return 5;
        case BinaryOp::Pow: return 6;
    }
    return 0;
}
constexpr int unary_operand_precedence = 6;  // -a^b is -(a^b), -a*b is (-a)*b

// Level 3 holds the six comparisons and nothing else; levels 1 and 2 hold or, and, unless. An
// operator added at one of these levels would inherit the operand checks of make_binary.
bool is_comparison(BinaryOp op) { return precedence(op) == 3; }
bool is_set_operator(BinaryOp op) { return precedence(op) <= 2; }

std::string a_type(ValueType type) {
    const std::string_view name = type_name(type);
    return (type == ValueType::InstantVector ? "an " : "a ") + std::string(name);
}

std::string count_text(std::size_t n) {
    if (n == 0) return "no arguments";
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
}

// A missing child counts as 0, which lets an aggregation without a parameter go through the same
// std::max as one that has it.
int height_of(const Expr* e) { return e ? e->height : 0; }

// Looks only at direct children, because each child already stored its own height when it was
// made. A node type that falls to the last branch counts as a leaf, so a new type with children
// needs a branch of its own or the height limit would not see what lies below it.
int child_height(const Expr& e) {
    return std::visit(
        [](const auto& n) -> int {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, MatrixSelector>) return height_of(n.selector.get());
            else if constexpr (std::is_same_v<N, Subquery> || std::is_same_v<N, Unary> ||
                               std::is_same_v<N, Paren>)
                return height_of(n.expr.get());
            else if constexpr (std::is_same_v<N, Call>) {
                int h = 0;
                for (const ExprPtr& a : n.args) h = std::max(h, height_of(a.get()));
                return h;
            } else if constexpr (std::is_same_v<N, Aggregate>)
                return std::max(height_of(n.param.get()), height_of(n.expr.get()));
            else if constexpr (std::is_same_v<N, Binary>)
                return std::max(height_of(n.lhs.get()), height_of(n.rhs.get()));
            else
                return 0;
        },
        e.node);
}

class Parser {
public:
    // The whole text is lexed before parsing starts. A lexical fault does not stop the parse here;
    // it waits as the last token until the parser reaches it, so a syntax fault standing earlier
    // in the text is reported first.
    explicit Parser(std::string_view text) : text_(text), tokens_(lex(text)) {}

    ExprPtr parse_all() {
        // A text without a single token gets its own message; otherwise parse_primary would report
        // an unexpected end of input.
        if (peek().kind == TokenKind::End) throw cv_core::Error("no expression found; write a PromQL expression");
        ExprPtr e = parse_expr();
        if (peek().kind == TokenKind::Assign) unexpected(peek(), "write == to compare");
        // parse_binary stops without complaint at the first token that is not an operator, so this
        // check is what refuses leftovers, such as the second name in "a b" or a stray closing
        // bracket.
        if (peek().kind != TokenKind::End) unexpected(peek(), "expected an operator or the end of the expression");
        return e;
    }

private:
    std::string_view text_;
    // Never changed after construction, so the Token references that the methods hold across calls
    // of next() and across nested parses stay valid.
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // Bounds the recursion of the parser itself. It is raised and lowered only by Nesting objects,
    // unlike the height in make, which bounds the finished tree.
    int nesting_ = 0;

    // Counts one level of nesting for as long as it lives.
    class Nesting {
    public:
        // Exactly max_nesting levels are allowed. When this throws, the destructor does not run
        // and the count stays raised, but nothing in the parser catches the error, so the count is
        // not read again.
        Nesting(Parser& p, std::size_t offset) : p_(p) {
            if (++p_.nesting_ > max_nesting)
                p_.fail(offset, "expression", " nests more than " + std::to_string(max_nesting) + " levels deep",
                        "simplify it");
        }
        ~Nesting() { --p_.nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };

    // ---- tokens --------------------------------------------------------

    // The token list ends with End or Error; reading never passes it.
    const Token& peek(std::size_t ahead = 0) const {
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    // On the last token the cursor stays put and the same token is returned again, so reading at
    // the end repeats End or Error. Both this and peek rely on the list holding at least one
    // token, since size() - 1 would wrap for an empty one.
    const Token& next() {
        const Token& t = peek();
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    bool at(TokenKind kind) const { return peek().kind == kind; }
    // Keywords arrive as plain identifiers and are told apart here by their text in either case,
    // so BY works like by. Whether a word acts as a keyword thus depends on where the parser asks.
    bool at_keyword(std::string_view word, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == TokenKind::Identifier && iequals(t.text, word);
    }

    [[noreturn]] void fail(std::size_t offset, std::string_view subject, std::string_view predicate = {},
                           std::string_view hint = {}) const {
        throw cv_core::Error(located(text_, offset, subject, predicate, hint));
    }

    std::string describe(const Token& t) const {
        switch (t.kind) {
            case TokenKind::End: return "end of input";
            case TokenKind::Identifier:
                // Keywords are quoted without a label: the message reads unexpected "by", but
                // unexpected identifier "foo".
                return is_keyword(t.text) ? quoted(t.text) : "identifier " + quoted(t.text);
            case TokenKind::Number: return "number " + quoted(t.text);
            case TokenKind::Duration: return "duration " + quoted(t.text);
            case TokenKind::String: return "string " + quoted(t.text);
            default: return quoted(t.text);
        }
    }

    // A lexical fault met here is reported as it is: it is the first fault.
    [[noreturn]] void unexpected(const Token& t, std::string_view hint) const {
        // For an Error token, value already holds the complete message, so the hint of the caller
        // is dropped. Everything before that token has parsed, which is why testing for it here,
        // and not at each read, is enough.
        if (t.kind == TokenKind::Error) throw cv_core::Error(t.value);
        fail(t.offset, "unexpected " + describe(t), {}, hint);
    }

    // Consumes the token only when its kind matches and returns it; on a mismatch it throws with
    // the cursor still on the offending token.
    const Token& expect(TokenKind kind, std::string_view hint) {
        if (!at(kind)) unexpected(peek(), hint);
        return next();
    }

    template <class Node>
    ExprPtr make(std::size_t offset, ValueType type, Node node) {
        auto e = std::make_unique<Expr>();
        e->node = std::move(node);
        e->type = type;
        e->offset = offset;
        // Must follow the move of the node, as child_height reads the children from e->node. A
        // leaf gets height 1.
        e->height = child_height(*e) + 1;
        // The nesting limit does not cover this. A chain such as 1 + 1 + 1 is built in the loop of
        // parse_binary without deeper recursion, yet each operator puts the former tree under a
        // new node: heights run 1, 2, 3. The bound keeps later recursion over the tree, its
        // destruction included, within reach.
        if (e->height > max_height)
            fail(offset, "expression", " is more than " + std::to_string(max_height) + " operators deep",
                 "simplify it");
        return e;
    }

    // ---- expressions ---------------------------------------------------

    ExprPtr parse_expr() { return parse_binary(0); }

    // Having no operator is not a fault here, because the token may rightly end the operand, as
    // "," or ")" do. The caller that needs a certain token next is the one to complain.
    std::optional<BinaryOp> binary_op(const Token& t) const {
        switch (t.kind) {
            case TokenKind::Add: return BinaryOp::Add;
            case TokenKind::Sub: return BinaryOp::Sub;
            case TokenKind::Mul: return BinaryOp::Mul;
            case TokenKind::Div: return BinaryOp::Div;
            case TokenKind::Mod: return BinaryOp::Mod;
            case TokenKind::Pow: return BinaryOp::Pow;
            case TokenKind::Eql: return BinaryOp::Eql;
            case TokenKind::Neq: return BinaryOp::Neq;
            case TokenKind::Lss: return BinaryOp::Lss;
            case TokenKind::Lte: return BinaryOp::Lte;
            case TokenKind::Gtr: return BinaryOp::Gtr;
            case TokenKind::Gte: return BinaryOp::Gte;
            case TokenKind::Identifier:
                if (iequals(t.text, "and")) return BinaryOp::And;
                if (iequals(t.text, "or")) return BinaryOp::Or;
                if (iequals(t.text, "unless")) return BinaryOp::Unless;
                if (iequals(t.text, "atan2")) return BinaryOp::Atan2;
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    // Precedence climbing: operators binding at least as tightly as
    // `min_precedence` are taken here, looser ones are left to the caller.
    ExprPtr parse_binary(int min_precedence) {
        // Brackets, arguments, signs and right operands all come back through this method, so one
        // guard here counts them all. In ((a)) three levels are open while a is read, and a^b^c
        // opens one more for each ^.
        Nesting nesting(*this, peek().offset);
        ExprPtr lhs = parse_unary();
        for (;;) {
            const std::optional<BinaryOp> op = binary_op(peek());
            // The operator is only peeked at, so one that binds too loosely is still unread when
            // the caller's loop looks for it.
            if (!op || precedence(*op) < min_precedence) return lhs;
            const Token& op_token = next();
            Binary b;
            b.op = *op;
            std::optional<std::size_t> bool_offset;
            // The word is accepted after any operator and its offset kept; make_binary then
            // refuses it for operators other than comparisons and can point at the word itself. It
            // has to stand before on or ignoring.
            if (at_keyword("bool")) bool_offset = next().offset;
            b.matching = parse_vector_matching();
            // Raising the bound by one makes an operator group from the left: in a - b - c the
            // right side of the first - is read with 5, so the second -, at 4, is left to this
            // loop and gives (a - b) - c. For ^ the bound stays 6, so the right side takes the
            // next ^ and a ^ b ^ c becomes a ^ (b ^ c).
            const int rhs_min = *op == BinaryOp::Pow ? precedence(*op) : precedence(*op) + 1;
            b.rhs = parse_binary(rhs_min);
            b.lhs = std::move(lhs);
            b.return_bool = bool_offset.has_value();
            lhs = make_binary(op_token, bool_offset, std::move(b));
        }
    }

    std::optional<VectorMatching> parse_vector_matching() {
        if (at_keyword("group_left") || at_keyword("group_right"))
            fail(peek().offset, quoted(peek().text), " needs on (...) or ignoring (...) before it");
        // No value means that no clause was written, which differs from on() with an empty list:
        // that yields a matching whose labels are empty.
        if (!at_keyword("on") && !at_keyword("ignoring")) return std::nullopt;
        VectorMatching m;
        const Token& kw = next();
        m.on = iequals(kw.text, "on");
        m.labels = parse_label_list(kw);
        if (at_keyword("group_left") || at_keyword("group_right")) {
            const Token& group = next();
            m.group = iequals(group.text, "group_left") ? Group::Left : Group::Right;
            // A "(" here opens the list of labels to copy, never the right operand.
            if (at(TokenKind::LeftParen)) m.include = parse_label_list(group);
        }
        return m;
    }

    // Runs once both operands are parsed, since the rules depend on their types. Strings and range
    // vectors are refused early, so the later checks and the result type have only scalars and
    // instant vectors to tell apart.
    ExprPtr make_binary(const Token& op_token, std::optional<std::size_t> bool_offset, Binary b) {
        const std::string op = quoted(op_text(b.op));
        const std::size_t at = op_token.offset;
        if (bool_offset && !is_comparison(b.op))
            fail(*bool_offset, "\"bool\"", " is only for comparison operators");
        const ValueType lt = b.lhs->type;
        const ValueType rt = b.rhs->type;
        for (auto [side, type] : {std::pair{"left", lt}, std::pair{"right", rt}})
            if (type != ValueType::Scalar && type != ValueType::InstantVector)
                fail(at, std::string(side) + " operand of " + op,
                     " must be a scalar or an instant vector, got " + a_type(type));
        const bool scalars = lt == ValueType::Scalar && rt == ValueType::Scalar;
        // 1 == 2 is refused, while 1 == bool 2 passes and is itself a scalar.
        if (is_comparison(b.op) && scalars && !b.return_bool)
            fail(at, "comparison of two scalars", " needs bool", "write " + quoted(std::string(op_text(b.op)) + " bool"));
        if (is_set_operator(b.op) && (lt == ValueType::Scalar || rt == ValueType::Scalar))
            fail(at, op, " needs instant vectors on both sides, got a scalar");
        if (b.matching) {
            const VectorMatching& m = *b.matching;
            // Only a non-empty list demands two vectors, so on() with a scalar on one side is let
            // through.
            if ((lt != ValueType::InstantVector || rt != ValueType::InstantVector) && !m.labels.empty())
                fail(at, "vector matching of " + op, " needs instant vectors on both sides");
            if (is_set_operator(b.op) && m.group != Group::None)
                fail(at, op, " takes no group_left or group_right");
            // With on, the listed labels already agree on both sides, so copying one of them is
            // refused as a contradiction. With ignoring the same overlap is meaningful:
            // ignoring(code) group_left(code) copies the very label that was left out of the
            // match.
            if (m.on) {
                for (const std::string& label : m.include)
                    if (std::find(m.labels.begin(), m.labels.end(), label) != m.labels.end())
                        fail(at, "label " + quoted(label),
                             std::string(" is in both on and ") +
                                 (m.group == Group::Left ? "group_left" : "group_right"));
            }
        }
        // Read before b is moved, because the order in which the arguments of make are evaluated
        // is not fixed. The node starts where its left operand starts, whereas most faults above
        // point at the operator.
        const std::size_t offset = b.lhs->offset;
        // Two scalars give a scalar; as soon as one side is an instant vector the result is one
        // too, as in 2 * up.
        return make(offset, scalars ? ValueType::Scalar : ValueType::InstantVector, std::move(b));
    }

    ExprPtr parse_unary() {
        // Ranges and modifiers attach to the primary before a sign is applied: in -up offset 5m
        // the offset belongs to up.
        if (!at(TokenKind::Add) && !at(TokenKind::Sub)) return parse_postfix(parse_primary());
        const Token& sign = next();
        Unary u;
        u.negative = sign.kind == TokenKind::Sub;
        // Reading the operand with 6 lets it take in ^ but nothing looser. For -a*b the inner call
        // reads a, meets * at 5 and returns, so the sign closes over a alone and the outer loop
        // then multiplies. In -a^b the inner call takes the ^ first.
        u.expr = parse_binary(unary_operand_precedence);
        const ValueType type = u.expr->type;
        if (type != ValueType::Scalar && type != ValueType::InstantVector)
            fail(sign.offset, "unary " + quoted(sign.text), " needs a scalar or an instant vector, got " + a_type(type));
        return make(sign.offset, type, std::move(u));
    }

    ExprPtr parse_primary() {
        const Token& t = peek();
        switch (t.kind) {
            case TokenKind::Number:
            case TokenKind::Duration:  // a duration stands for its seconds
                next();
                return make(t.offset, ValueType::Scalar, NumberLiteral{t.number});
            case TokenKind::String:
                next();
                return make(t.offset, ValueType::String, StringLiteral{t.value});
            case TokenKind::LeftParen: return parse_paren();
            case TokenKind::LeftBrace: return parse_selector();
            case TokenKind::Identifier: return parse_identifier();
            default: unexpected(t, "expected an expression");
        }
    }

    ExprPtr parse_paren() {
        const Token& open = next();
        Paren p;
        p.expr = parse_expr();
        // Tested here and not through expect, so that the position of the opening bracket is
        // worked out only when there is a fault to report.
        if (!at(TokenKind::RightParen))
            unexpected(peek(), "expected \")\" to close the \"(\" at " + position(text_, open.offset));
        next();
        const ValueType type = p.expr->type;
        // The brackets stay in the tree as a node with the type of their content. This is why
        // (up)[5m] and (up) offset 5m are refused, as those need a selector node, while the
        // subquery (up)[5m:] asks only for an instant vector.
        return make(open.offset, type, std::move(p));
    }

    // The order of the tests decides what a word means: the numbers inf and nan come first, then
    // keywords, aggregations and functions, and whatever remains names a metric.
    ExprPtr parse_identifier() {
        const Token& t = peek();
        if (iequals(t.text, "inf") || iequals(t.text, "nan")) {
            next();
            const double v = iequals(t.text, "inf") ? HUGE_VAL : std::nan("");
            return make(t.offset, ValueType::Scalar, NumberLiteral{v});
        }
        if (is_keyword(t.text)) unexpected(t, "expected an expression");
        const Aggregation* agg = find_aggregation(t.text);
        // The name of an aggregation counts as one only when "(", by or without follows. Standing
        // alone, as in sum + 1, it is read as a metric.
        if (agg && (peek(1).kind == TokenKind::LeftParen || at_keyword("by", 1) || at_keyword("without", 1)))
            return parse_aggregation(*agg);
        // A name with a colon is never looked up as a function. In a:b(x) it becomes a selector,
        // and the "(" is then refused by whichever method reads on.
        if (peek(1).kind == TokenKind::LeftParen && t.text.find(':') == std::string_view::npos)
            return parse_call();
        return parse_selector();
    }

    // "(" args ")" of a function or an aggregation; a trailing comma is refused.
    std::vector<ExprPtr> parse_args(const Token& name) {
        expect(TokenKind::LeftParen, "expected \"(\" after " + quoted(name.text));
        std::vector<ExprPtr> args;
        // An empty list is accepted here. How many arguments there may be, and of which types, is
        // for parse_call and parse_aggregation to judge.
        if (at(TokenKind::RightParen)) {
            next();
            return args;
        }
        const std::string where = " in the arguments of " + quoted(name.text);
        for (;;) {
            args.push_back(parse_expr());
            if (at(TokenKind::Comma)) {
                const Token& comma = next();
                if (at(TokenKind::RightParen)) fail(comma.offset, "trailing comma", where, "remove it");
                continue;
            }
            if (at(TokenKind::RightParen)) {
                next();
                return args;
            }
            unexpected(peek(), "expected \",\" or \")\"" + where);
        }
    }

    ExprPtr parse_call() {
        const Token& name = next();
        const Function* f = find_function(name.text);
        // Checked before the arguments are read, so an unknown name is reported ahead of faults
        // inside its brackets.
        if (!f) fail(name.offset, "unknown function " + quoted(name.text));
        Call call;
        call.function = f;
        call.args = parse_args(name);

        const std::size_t n = f->args.size();
        const std::size_t got = call.args.size();
        bool ok = got == n;
        std::string takes = count_text(n);
        // With a positive variadic the last declared argument may be left out or repeated. Two
        // declared and variadic 1 allow 1 or 2 arguments; four declared and variadic 3 allow 3 to
        // 6; one declared and variadic 1 allow at most 1. A negative value sets no upper bound.
        // Either way at least one argument must be declared, or n - 1 would wrap.
        if (f->variadic > 0) {
            const std::size_t min = n - 1;
            const std::size_t max = n - 1 + static_cast<std::size_t>(f->variadic);
            ok = got >= min && got <= max;
            if (min == 0) takes = "at most " + count_text(max);
            else if (max == min + 1) takes = std::to_string(min) + " or " + count_text(max);
            else takes = std::to_string(min) + " to " + count_text(max);
        } else if (f->variadic < 0) {
            ok = got >= n - 1;
            takes = "at least " + count_text(n - 1);
        }
        if (!ok) fail(name.offset, quoted(name.text), " takes " + takes + ", got " + std::to_string(got));

        for (std::size_t i = 0; i < got; ++i) {
            // Arguments past the declared list take the type of the last declared one. A function
            // that declares none gets here with got equal to 0, so n - 1 is not evaluated for it.
            const ValueType want = f->args[std::min(i, n - 1)];
            const Expr& arg = *call.args[i];
            if (arg.type == want) continue;
            std::string hint;
            if (want == ValueType::RangeVector && arg.type == ValueType::InstantVector)
                hint = std::holds_alternative<VectorSelector>(arg.node)
                           ? "add a range such as [5m] after the selector"
                           : "make it a subquery such as (...)[5m:]";
            else if (want == ValueType::Scalar && arg.type == ValueType::InstantVector)
                hint = "wrap it in scalar()";
            fail(arg.offset, "argument " + std::to_string(i + 1) + " of " + quoted(name.text),
                 " must be " + a_type(want) + ", got " + a_type(arg.type), hint);
        }
        return make(name.offset, f->returns, std::move(call));
    }

    ExprPtr parse_aggregation(const Aggregation& agg) {
        const Token& name = next();
        Aggregate a;
        a.op = &agg;
        bool grouped = false;
        // One by or without clause, before or after the arguments.
        auto grouping = [&] {
            // Called once before the arguments and repeatedly after them. The flag spans both
            // places, so in sum by (a) (x) by (b) the second clause is named as such instead of
            // being refused as an unexpected word.
            if (!at_keyword("by") && !at_keyword("without")) return;
            const Token& kw = next();
            if (grouped) fail(kw.offset, "second grouping of " + quoted(name.text), {}, "give one by or without clause");
            grouped = true;
            a.without = iequals(kw.text, "without");
            a.grouping = parse_label_list(kw);
        };
        grouping();
        std::vector<ExprPtr> args = parse_args(name);
        while (at_keyword("by") || at_keyword("without")) grouping();

        // The parameter comes first: in topk(5, x) args[0] is the 5 and args.back() is x. The
        // count is settled before either is moved, so the two never refer to the same element when
        // a parameter is expected.
        const std::size_t want = agg.param ? 2 : 1;
        if (args.size() != want)
            fail(name.offset, quoted(name.text), " takes " + count_text(want) + ", got " + std::to_string(args.size()));
        if (agg.param) {
            a.param = std::move(args[0]);
            if (a.param->type != *agg.param)
                fail(a.param->offset, "parameter of " + quoted(name.text),
                     " must be " + a_type(*agg.param) + ", got " + a_type(a.param->type));
        }
        a.expr = std::move(args.back());
        if (a.expr->type != ValueType::InstantVector)
            fail(a.expr->offset, "argument of " + quoted(name.text),
                 " must be an instant vector, got " + a_type(a.expr->type));
        return make(name.offset, ValueType::InstantVector, std::move(a));
    }

    // "(" label, ... ")" after by, without, on, ignoring, group_left or
    // group_right; a trailing comma is allowed.
    std::vector<std::string> parse_label_list(const Token& keyword) {
        expect(TokenKind::LeftParen, "expected \"(\" and a list of labels after " + quoted(keyword.text));
        std::vector<std::string> labels;
        for (;;) {
            // Tested before every label, which admits both the empty list () and a comma before
            // the closing bracket. A lone comma, as in (,), still fails in parse_label_name.
            // Repeated labels are kept as written.
            if (at(TokenKind::RightParen)) {
                next();
                return labels;
            }
            labels.push_back(parse_label_name());
            if (at(TokenKind::Comma)) {
                next();
                continue;
            }
            if (!at(TokenKind::RightParen)) unexpected(peek(), "expected \",\" or \")\" in the list of labels");
        }
    }

    // A label name, plain (job) or quoted ("service.name").
    std::string parse_label_name() {
        const Token& t = peek();
        // No keyword test is made, so words such as on or by can name labels here.
        if (t.kind == TokenKind::Identifier) {
            if (!is_label_name(t.text))
                fail(t.offset, "invalid label name " + quoted(t.text), {},
                     "label names match [a-zA-Z_][a-zA-Z0-9_]* or are quoted");
            next();
            return std::string(t.text);
        }
        if (t.kind == TokenKind::String) {
            // A quoted name is free of the pattern for plain ones; it only has to be non-empty and
            // valid UTF-8.
            if (t.value.empty() || !cv_core::text::is_valid_utf8(t.value))
                fail(t.offset, "invalid label name " + quoted(t.value));
            next();
            return t.value;
        }
        unexpected(t, "expected a label name");
    }

    // metric, metric{...} or {...}; a quoted metric name may stand inside
    // the braces ({"http.server.duration", le="1"}).
    ExprPtr parse_selector() {
        const std::size_t offset = peek().offset;
        VectorSelector vs;
        if (at(TokenKind::Identifier)) vs.name = std::string(next().text);
        bool any_non_empty = false;  // a matcher that does not match the empty string
        if (at(TokenKind::LeftBrace)) {
            next();
            // Looking for the brace at the top of each round admits up{} and a trailing comma, as
            // in {job="a",}. When parse_matcher returns false it has already consumed the brace.
            for (;;) {
                if (at(TokenKind::RightBrace)) {
                    next();
                    break;
                }
                if (!parse_matcher(vs, any_non_empty)) break;
            }
        }
        // Waits until all matchers are read, because a quoted metric name may come after the
        // __name__ matcher. Any operator on __name__ counts as a second name, but {__name__="up"}
        // without another name passes.
        for (const LabelMatcher& m : vs.matchers)
            if (m.name == "__name__" && !vs.name.empty())
                fail(offset, "selector", " names its metric twice: " + quoted(vs.name) + " and " + quoted(m.value));
        // A label a series lacks is matched as the empty string, so {job=""} or {job=~".*"} alone
        // would not narrow the selection by a required label. {job=~".+"} is enough to pass.
        if (vs.name.empty() && !any_non_empty)
            fail(offset, "selector", " matches every series",
                 "give a metric name or a matcher that does not match the empty string");
        return make(offset, ValueType::InstantVector, std::move(vs));
    }

    // One matcher (or a quoted metric name) and the "," or "}" after it;
    // false once the closing brace is read.
    bool parse_matcher(VectorSelector& vs, bool& any_non_empty) {
        const Token& first = peek();
        // One token of lookahead settles what a string means: before "," or "}" it is the metric
        // name, before an operator it is a quoted label name.
        if (first.kind == TokenKind::String &&
            (peek(1).kind == TokenKind::Comma || peek(1).kind == TokenKind::RightBrace)) {
            next();
            if (!vs.name.empty())
                fail(first.offset, "second metric name " + quoted(first.value), {}, "a selector names one metric");
            if (first.value.empty()) fail(first.offset, "empty metric name");
            vs.name = first.value;
        } else {
            LabelMatcher m;
            m.name = parse_label_name();
            switch (peek().kind) {
                case TokenKind::Assign: m.op = MatchOp::Equal; break;
                case TokenKind::Neq: m.op = MatchOp::NotEqual; break;
                case TokenKind::EqlRegex: m.op = MatchOp::Regex; break;
                case TokenKind::NeqRegex: m.op = MatchOp::NotRegex; break;
                default: unexpected(peek(), "expected a label matching operator: =, !=, =~ or !~");
            }
            next();
            const Token& value = peek();
            if (value.kind != TokenKind::String) unexpected(value, "label values are quoted strings");
            next();
            m.value = value.value;
            bool matches_empty = false;
            if (m.op == MatchOp::Equal || m.op == MatchOp::NotEqual) {
                // For = this is true when the value is empty, for != when it is not: job!="x"
                // accepts a series without job, job!="" does not.
                matches_empty = m.value.empty() == (m.op == MatchOp::Equal);
            } else {
                RE2::Options options;
                // RE2 would otherwise log a bad pattern on its own; the fault is to reach the
                // caller only through the error thrown below.
                options.set_log_errors(false);
                const RE2 re(m.value, options);
                if (!re.ok())
                    fail(value.offset, "invalid regular expression " + quoted(m.value), ": " + re.error());
                // PromQL anchors its patterns at both ends, hence the full match. The comparison
                // flips the outcome for !~: the pattern .+ does not match the empty string, so !~
                // ".+" accepts it.
                matches_empty = RE2::FullMatch("", re) == (m.op == MatchOp::Regex);
            }
            if (!matches_empty) any_non_empty = true;
            vs.matchers.push_back(std::move(m));
        }
        if (at(TokenKind::Comma)) {
            next();
            return true;
        }
        if (at(TokenKind::RightBrace)) {
            next();
            return false;
        }
        unexpected(peek(), "expected \",\" or \"}\" in the label matchers");
    }

    // ---- ranges, subqueries and modifiers ------------------------------

    ExprPtr parse_postfix(ExprPtr e) {
        // Loops so that suffixes can be chained, as in up[5m] offset 1h @ 0. A range wraps the
        // expression in a new node, whereas offset and @ change the existing one in place and so
        // add no height.
        for (;;) {
            if (at(TokenKind::LeftBracket)) {
                e = parse_range(std::move(e));
            } else if (at_keyword("offset")) {
                parse_offset(*e);
            } else if (at(TokenKind::At)) {
                parse_at(*e);
            } else {
                return e;
            }
        }
    }

    // A duration, or a number of seconds, after "[", ":" or "offset".
    double parse_duration(std::string_view what) {
        // A sign is a token of its own and is not accepted here; parse_offset reads its minus
        // before calling this. Zero is refused for ranges, steps and offsets alike.
        const Token& t = peek();
        if (t.kind != TokenKind::Duration && t.kind != TokenKind::Number)
            unexpected(t, "expected a duration such as 5m");
        next();
        const std::string subject = std::string(what) + " " + quoted(t.text);
        if (!std::isfinite(t.number)) fail(t.offset, subject, " is out of range");
        if (!(t.number > 0)) fail(t.offset, subject, " must be greater than zero");
        return t.number;
    }

    ExprPtr parse_range(ExprPtr e) {
        const Token& open = next();
        const double range = parse_duration("range");
        if (at(TokenKind::Colon)) {
            next();
            Subquery sq;
            sq.range = range;
            // The step is optional: [5m:] leaves it as the node initialises it, [5m:1m] sets it to
            // 60 seconds.
            if (!at(TokenKind::RightBracket)) sq.step = parse_duration("step");
            expect(TokenKind::RightBracket, "expected \"]\" to close the subquery");
            if (e->type != ValueType::InstantVector)
                fail(open.offset, "subquery", " needs an instant vector, got " + a_type(e->type));
            const std::size_t offset = e->offset;
            sq.expr = std::move(e);
            return make(offset, ValueType::RangeVector, std::move(sq));
        }
        expect(TokenKind::RightBracket, "expected \"]\", or \":\" for a subquery");
        // The test is on the kind of node, not on its type: sum(x) is an instant vector too, but
        // only a plain selector can take a range without a colon.
        auto* vs = std::get_if<VectorSelector>(&e->node);
        if (!vs)
            fail(open.offset, "range", " needs a vector selector before it", "for other expressions use a subquery such as [5m:]");
        // This order is required only for plain ranges. A subquery returns earlier, so up offset
        // 5m [1h:] is accepted and keeps the offset on the inner selector.
        if (vs->modifiers.offset) fail(open.offset, "range", " comes after \"offset\"", "write the range first");
        if (vs->modifiers.at) fail(open.offset, "range", " comes after \"@\"", "write the range first");
        MatrixSelector ms;
        ms.range = range;
        const std::size_t offset = e->offset;
        // The child of a MatrixSelector is thus always a VectorSelector, which modifiers_of
        // depends on when it uses std::get without a test.
        ms.selector = std::move(e);
        return make(offset, ValueType::RangeVector, std::move(ms));
    }

    // Offsets and "@" belong to a selector, a range selector or a subquery.
    static Modifiers* modifiers_of(Expr& e) {
        // A range selector has no modifiers of its own here; in up[5m] offset 1h the offset lands
        // on the selector inside it. Null means the expression cannot carry modifiers, and both
        // callers turn that into a fault.
        if (auto* vs = std::get_if<VectorSelector>(&e.node)) return &vs->modifiers;
        if (auto* ms = std::get_if<MatrixSelector>(&e.node))
            return &std::get<VectorSelector>(ms->selector->node).modifiers;
        if (auto* sq = std::get_if<Subquery>(&e.node)) return &sq->modifiers;
        return nullptr;
    }

    void parse_offset(Expr& e) {
        const Token& kw = next();
        Modifiers* m = modifiers_of(e);
        if (!m) fail(kw.offset, "\"offset\"", " must directly follow a selector or a subquery");
        if (m->offset) fail(kw.offset, "second \"offset\"", {}, "give one offset");
        const bool negative = at(TokenKind::Sub);
        if (negative) next();
        const double v = parse_duration("offset");
        // The sign is kept in the stored number of seconds: offset -5m becomes -300.
        m->offset = negative ? -v : v;
    }

    void parse_at(Expr& e) {
        const Token& at_sign = next();
        Modifiers* m = modifiers_of(e);
        if (!m) fail(at_sign.offset, "\"@\"", " must directly follow a selector or a subquery");
        if (m->at) fail(at_sign.offset, "second \"@\"", {}, "give one @ modifier");
        At at_value;
        // These two words are special only right after "@"; elsewhere they are ordinary
        // identifiers.
        if (at_keyword("start") || at_keyword("end")) {
            const Token& kw = next();
            at_value.kind = iequals(kw.text, "start") ? At::Kind::Start : At::Kind::End;
            expect(TokenKind::LeftParen, "expected \"(\" after " + quoted(kw.text));
            expect(TokenKind::RightParen, quoted(std::string(kw.text) + "()") + " takes no arguments");
        } else {
            const bool negative = at(TokenKind::Sub);
            if (negative || at(TokenKind::Add)) next();
            const Token& t = peek();
            if (t.kind != TokenKind::Number && t.kind != TokenKind::Duration)
                unexpected(t, "expected a Unix timestamp, start() or end() after \"@\"");
            next();
            // The server keeps the time in milliseconds in 64 bits.
            constexpr double limit = 9.2e15;
            // In seconds the bound equals 9.2e18 milliseconds, just under the signed 64-bit
            // maximum of about 9.22e18. The sign is applied afterwards, so the same bound holds
            // for times before 1970. Unlike a duration, zero is allowed.
            if (!std::isfinite(t.number) || t.number > limit)
                fail(t.offset, "timestamp " + quoted(t.text), " is out of range");
            at_value.timestamp = negative ? -t.number : t.number;
        }
        m->at = at_value;
    }
};

}  // namespace

// Gives one fixed spelling per operator, in lower case whatever the source used, for the messages
// of make_binary. The views point at string literals, so they stay valid for the whole run.
std::string_view op_text(BinaryOp op) {
    switch (op) {
        case BinaryOp::Or: return "or";
        case BinaryOp::And: return "and";
        case BinaryOp::Unless: return "unless";
        case BinaryOp::Eql: return "==";
        case BinaryOp::Neq: return "!=";
        case BinaryOp::Lss: return "<";
        case BinaryOp::Lte: return "<=";
        case BinaryOp::Gtr: return ">";
        case BinaryOp::Gte: return ">=";
        case BinaryOp::Add: return "+";
        case BinaryOp::Sub: return "-";
        case BinaryOp::Mul: return "*";
        case BinaryOp::Div: return "/";
        case BinaryOp::Mod: return "%";
        case BinaryOp::Atan2: return "atan2";
        case BinaryOp::Pow: return "^";
    }
    return "";
}

// The parser and its token list are gone once this returns, so nodes hold their own copies of
// metric names, labels and matcher values, and refer to the source only by offset.
ExprPtr parse(std::string_view text) { return Parser(text).parse_all(); }

}  // namespace cv_spec::promql
