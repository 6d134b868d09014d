/*
 * Checks the PromQL parser through the tree it builds, the type it gives an expression and the
 * exact text of its errors. Trees are compared as strings: show renders one with parentheses
 * around each operator, so precedence and grouping become visible. Errors are compared as whole
 * messages, including the line and column. Longer expressions come from two corpus files, one that
 * must parse and one in which each entry carries its expected message. The last tests cover the
 * limits on recursion and on the height of the tree.
 */
#include "cv-spec/promql.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

namespace {

using namespace cv_spec::promql;

// ---- fixtures ------------------------------------------------------------

struct Entry {
    // Holds the lines of an entry joined by line breaks, without the last one.
    std::string text;
    std::string message;  // after "=> "; empty in the valid corpus
    int line = 0;         // first line of the entry in its file
};

// Entries separated by blank lines; lines starting with "##" are notes.
std::vector<Entry> read_entries(const std::string& name) {
    // A file that does not open is only recorded as a failure here; reading goes on and yields no
    // entries, and the minimum counts in the corpus tests then fail as well.
    std::ifstream in(std::string(CV_TEST_DATA) + "/cv-spec/data/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<Entry> entries;
    Entry current;
    std::string line;
    int number = 0;
    // Called at each blank line and at the end of the file. Several blank lines in a row add
    // nothing because an entry without text is dropped, along with any message it collected.
    auto flush = [&] {
        if (!current.text.empty()) {
            current.text.pop_back();  // the last line break
            entries.push_back(current);
        }
        current = Entry{};
    };
    while (std::getline(in, line)) {
        // Counted before anything is skipped, so that notes and blank lines do not shift the
        // reported line numbers.
        ++number;
        // A note does not end an entry, so it may stand between the lines of one expression.
        if (line.rfind("##", 0) == 0) continue;
        if (line.empty()) {
            flush();
            continue;
        }
        // The message line is kept out of the text; otherwise the parser would see it as part of
        // the expression.
        if (line.rfind("=> ", 0) == 0) {
            current.message = line.substr(3);
            continue;
        }
        // An empty text marks the first line of an entry, so this must come before the line is
        // appended.
        if (current.text.empty()) current.line = number;
        // Line breaks stay in the text, which lets the positions in messages refer to the second
        // and later lines of an entry.
        current.text += line + "\n";
    }
    // The last entry may end with the file instead of a blank line.
    flush();
    return entries;
}

// Gives the message of the error thrown by parse. Tests compare it with cv_test::no_error where
// the text has to parse.
std::string error_of(std::string_view text) {
    return cv_test::message_of([&] { parse(text); });
}

// ---- a fully parenthesised rendering of the tree -------------------------

std::string show(const Expr& e);

// NaN and the infinities are handled first to get the spelling the expected trees use; to_chars
// would write nan and inf. The sign of a NaN is not shown.
std::string num(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // The shortest form picks fixed or scientific notation by length, so 1000 stays 1000 but
    // 1000000 becomes 1e+06. Its longest result for a double is far below 64 characters.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // the shortest text that reads back as v
    // to_chars writes no terminating zero, so the string is cut at the end pointer.
    return std::string(buf, end);
}

std::string list(const std::vector<std::string>& labels) {
    std::string out = "(";
    for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
    return out + ")";
}

// The offset comes first whatever the source order, so "a @ 100 offset 5m" and "a offset 5m @ 100"
// render alike. Offsets are in seconds.
std::string modifiers(const Modifiers& m) {
    std::string out;
    if (m.offset) out += " offset " + num(*m.offset);
    if (m.at) {
        switch (m.at->kind) {
            case At::Kind::Timestamp: out += " @ " + num(m.at->timestamp); break;
            case At::Kind::Start: out += " @ start()"; break;
            case At::Kind::End: out += " @ end()"; break;
        }
    }
    return out;
}

// Leaves the modifiers to the caller, because a range has to go between the selector and them.
// Without matchers no braces are written, so a{} shows as a.
std::string selector(const VectorSelector& vs) {
    std::string out = vs.name;
    if (!vs.matchers.empty()) {
        out += "{";
        for (std::size_t i = 0; i < vs.matchers.size(); ++i) {
            const LabelMatcher& m = vs.matchers[i];
            // Indexed by the value of the matcher's operator, so the order here has to follow the
            // enumerators. If they were reordered the wrong operator would be shown, and a fifth
            // one would read past the array.
            static const char* ops[] = {"=", "!=", "=~", "!~"};
            out += (i ? "," : "") + m.name + ops[static_cast<int>(m.op)] + "\"" + m.value + "\"";
        }
        out += "}";
    }
    return out;
}

// Tries the node kinds one after another and recurses into the children. Strings are shown with
// their escapes already resolved and are not escaped again.
std::string show(const Expr& e) {
    if (auto* n = std::get_if<NumberLiteral>(&e.node)) return num(n->value);
    if (auto* s = std::get_if<StringLiteral>(&e.node)) return "\"" + s->value + "\"";
    if (auto* vs = std::get_if<VectorSelector>(&e.node)) return selector(*vs) + modifiers(vs->modifiers);
    if (auto* ms = std::get_if<MatrixSelector>(&e.node)) {
        // The modifiers of a range such as a[5m] offset 1h are stored in the inner vector
        // selector, so they are taken from there and placed after the brackets. std::get throws if
        // the inner node is of another kind.
        const auto& vs = std::get<VectorSelector>(ms->selector->node);
        return selector(vs) + "[" + num(ms->range) + "]" + modifiers(vs.modifiers);
    }
    // The colon is written even without a step, which keeps a[300:] apart from the plain range
    // a[300].
    if (auto* sq = std::get_if<Subquery>(&e.node))
        return show(*sq->expr) + "[" + num(sq->range) + ":" + (sq->step ? num(*sq->step) : "") + "]" +
               modifiers(sq->modifiers);
    if (auto* c = std::get_if<Call>(&e.node)) {
        std::string out = std::string(c->function->name) + "(";
        for (std::size_t i = 0; i < c->args.size(); ++i) out += (i ? ", " : "") + show(*c->args[i]);
        return out + ")";
    }
    if (auto* a = std::get_if<Aggregate>(&e.node)) {
        std::string out(a->op->name);
        // An empty "without ()" is shown because it differs from no clause at all, while an empty
        // "by ()" is shown as if no clause had been given. The clause goes before the arguments
        // wherever the source had it.
        if (a->without || !a->grouping.empty()) out += (a->without ? " without " : " by ") + list(a->grouping);
        out += " (";
        // Aggregations such as topk keep their first argument apart from the aggregated
        // expression; it is put back in front of it here.
        if (a->param) out += show(*a->param) + ", ";
        return out + show(*a->expr) + ")";
    }
    if (auto* b = std::get_if<Binary>(&e.node)) {
        // Parentheses go around each operator, so 1 + 2 * 3 shows as (1 + (2 * 3)) and a wrong
        // grouping changes the text.
        std::string out = "(" + show(*b->lhs) + " " + std::string(op_text(b->op));
        if (b->return_bool) out += " bool";
        // The presence of matching decides, not its labels, so "on ()" with an empty list is still
        // visible.
        if (b->matching) {
            out += (b->matching->on ? " on" : " ignoring") + list(b->matching->labels);
            // Group labels are listed even when there are none, so group_right alone shows as
            // group_right().
            if (b->matching->group != Group::None)
                out += (b->matching->group == Group::Left ? " group_left" : " group_right") +
                       list(b->matching->include);
        }
        return out + " " + show(*b->rhs) + ")";
    }
    if (auto* u = std::get_if<Unary>(&e.node)) return std::string("(") + (u->negative ? "-" : "+") + show(*u->expr) + ")";
    // Parentheses from the source are shown as square brackets to tell them from the ones added
    // for operators: (a + b) * c becomes ([(a + b)] * c).
    if (auto* p = std::get_if<Paren>(&e.node)) return "[" + show(*p->expr) + "]";
    // A node kind not handled above ends here and makes the comparison fail visibly.
    return "?";
}

// A parse error becomes part of the returned text, so a failed tree comparison prints the message
// instead of ending in an exception.
std::string shown(std::string_view text) {
    try {
        // The parsed tree is a temporary that lives until the return expression is complete, long
        // enough for show to build its own string.
        return show(*parse(text));
    } catch (const cv_core::Error& e) {
        return "error: " + e.message();
    }
}

// ---- corpora -------------------------------------------------------------

TEST(PromqlCorpus, RealWorldRuleExpressionsParse) {
    const std::vector<Entry> entries = read_entries("promql_valid.txt");
    // A minimum count, since the loop below would pass without checking anything if the file were
    // missing or cut short.
    EXPECT_GE(entries.size(), 60u);
    for (const Entry& e : entries) {
        // Adds the file and line of the entry to a failure message.
        SCOPED_TRACE("promql_valid.txt:" + std::to_string(e.line));
        EXPECT_EQ(error_of(e.text), cv_test::no_error) << e.text;
    }
}

TEST(PromqlCorpus, BrokenExpressionsAreRefusedWithTheirMessage) {
    const std::vector<Entry> entries = read_entries("promql_invalid.txt");
    EXPECT_GE(entries.size(), 20u);
    for (const Entry& e : entries) {
        SCOPED_TRACE("promql_invalid.txt:" + std::to_string(e.line));
        // Stops the test at an entry without a message, which is a mistake in the data file and
        // not in the parser.
        ASSERT_FALSE(e.message.empty()) << "entry without => line";
        EXPECT_EQ(error_of(e.text), e.message) << e.text;
    }
}

// ---- structure -----------------------------------------------------------

struct Case {
    // The source text and the rendering that shown must give for it, in the notation of show.
    const char* text;
    const char* tree;
};

class PromqlTree : public testing::TestWithParam<Case> {};

// Runs once for each Case of the suites below, which differ only in their prefix and their data.
TEST_P(PromqlTree, ParsesToTheExpectedTree) { EXPECT_EQ(shown(GetParam().text), GetParam().tree); }

// Power groups to the right, the other binary operators to the left. Power also binds tighter than
// a sign on its left, so -2 ^ 2 is -(2 ^ 2), but its right side may carry a sign of its own. Among
// the set operators, and and unless bind tighter than or. Modifiers belong to the nearest
// selector, so in a + b offset 5m only b is shifted. Operator words are accepted in any letter
// case and shown in lower case.
INSTANTIATE_TEST_SUITE_P(
    Precedence, PromqlTree,
    testing::Values(Case{"1 + 2 * 3", "(1 + (2 * 3))"}, Case{"1 * 2 + 3", "((1 * 2) + 3)"},
                    Case{"a - b - c", "((a - b) - c)"}, Case{"a / b * c % d", "(((a / b) * c) % d)"},
                    Case{"2 ^ 3 ^ 2", "(2 ^ (3 ^ 2))"}, Case{"-2 ^ 2", "(-(2 ^ 2))"},
                    Case{"-a * b", "((-a) * b)"}, Case{"2 ^ -a", "(2 ^ (-a))"}, Case{"+a", "(+a)"},
                    Case{"a atan2 b + c", "((a atan2 b) + c)"}, Case{"a > b + c", "(a > (b + c))"},
                    Case{"a or b and c unless d", "(a or ((b and c) unless d))"},
                    Case{"a and b or c", "((a and b) or c)"}, Case{"a == b != c", "((a == b) != c)"},
                    Case{"(a + b) * c", "([(a + b)] * c)"}, Case{"a + b offset 5m", "(a + b offset 300)"},
                    Case{"a AND b Or c UNLESS d", "((a and b) or (c unless d))"}));

// Durations are stored as seconds, with a year of 365 days: 1y2w3d4h5m6s is 31536000 + 1209600 +
// 259200 + 14400 + 300 + 6 = 33019506. A plain number in a range is already in seconds. Clause
// words must come in the order bool, matching, grouping, as shown by "== bool on (x)".
INSTANTIATE_TEST_SUITE_P(
    Modifiers, PromqlTree,
    testing::Values(Case{"a > bool b", "(a > bool b)"},
                    Case{"a * on (x, y) group_left (z) b", "(a * on(x, y) group_left(z) b)"},
                    Case{"a * on(x) group_right b", "(a * on(x) group_right() b)"},
                    Case{"a / ignoring (x) b", "(a / ignoring(x) b)"}, Case{"a and on () b", "(a and on() b)"},
                    Case{"a == bool on (x) b", "(a == bool on(x) b)"},
                    // A "(" after group_left opens its labels, not the right operand.
                    Case{"a * on (x) group_left (y) (b)", "(a * on(x) group_left(y) [b])"},
                    Case{"a offset 5m @ 100", "a offset 300 @ 100"}, Case{"a @ 100 offset 5m", "a offset 300 @ 100"},
                    Case{"a offset -1w", "a offset -604800"}, Case{"a @ -100", "a @ -100"},
                    Case{"a @ start()", "a @ start()"}, Case{"a @ END()", "a @ end()"},
                    Case{"a[5m] offset 1h", "a[300] offset 3600"},
                    Case{"rate(a[5m])[30m:1m] offset 1h", "rate(a[300])[1800:60] offset 3600"},
                    Case{"a[5m:]", "a[300:]"}, Case{"a[1h30m]", "a[5400]"}, Case{"a[90]", "a[90]"},
                    Case{"a[1.5]", "a[1.5]"}, Case{"a[500ms]", "a[0.5]"}, Case{"a[1y2w3d4h5m6s]", "a[33019506]"}));

// The clause may stand before or after the arguments, and both forms have to give the same tree. A
// label list may end with a comma, and a quoted label name is shown without its quotes.
INSTANTIATE_TEST_SUITE_P(
    Aggregations, PromqlTree,
    testing::Values(Case{"sum by (job) (a)", "sum by (job) (a)"}, Case{"sum(a) by (job)", "sum by (job) (a)"},
                    Case{"sum without (le,) (a)", "sum without (le) (a)"}, Case{"sum without () (a)", "sum without () (a)"},
                    Case{"topk(5, a)", "topk (5, a)"}, Case{"topk by (x) (5, a)", "topk by (x) (5, a)"},
                    Case{"bottomk(1, a) without (y)", "bottomk without (y) (1, a)"},
                    Case{"quantile(0.9, a)", "quantile (0.9, a)"},
                    Case{"count_values(\"v\", a)", "count_values (\"v\", a)"},
                    Case{"limitk(2, a)", "limitk (2, a)"}, Case{"limit_ratio(0.5, a)", "limit_ratio (0.5, a)"},
                    Case{"SUM BY (job) (a)", "sum by (job) (a)"}, Case{"group(a)", "group (a)"},
                    Case{"sum by (\"service.name\") (a)", "sum by (service.name) (a)"}));

// A quoted string alone between the braces becomes the metric name, while one followed by an
// operator is a label name. Here {"http.requests", "a.b"="x"} gives the name http.requests and one
// matcher.
INSTANTIATE_TEST_SUITE_P(
    Selectors, PromqlTree,
    testing::Values(Case{"a{b=\"1\",c!=\"2\",d=~\"3\",e!~\"4\"}", "a{b=\"1\",c!=\"2\",d=~\"3\",e!~\"4\"}"},
                    Case{"a{b=\"1\",}", "a{b=\"1\"}"}, Case{"a{}", "a"},
                    Case{"job:requests:rate5m", "job:requests:rate5m"}, Case{":a:b", ":a:b"},
                    Case{"{__name__=~\"job:.*\"}", "{__name__=~\"job:.*\"}"},
                    Case{"{\"http.requests\", \"a.b\"=\"x\"}", "http.requests{a.b=\"x\"}"},
                    // Keywords are label names between braces and in label lists.
                    Case{"a{on=\"1\", by=\"2\", group=\"3\", offset=\"4\", bool=\"5\", inf=\"6\"}",
                         "a{on=\"1\",by=\"2\",group=\"3\",offset=\"4\",bool=\"5\",inf=\"6\"}"},
                    Case{"sum by (group, on, offset) (a)", "sum by (group, on, offset) (a)"},
                    // Names of aggregations and of @'s start and end are metric names elsewhere.
                    Case{"count > 0", "(count > 0)"}, Case{"start + end", "(start + end)"},
                    Case{"sum_total", "sum_total"}));

// A leading minus is a separate operator and not part of the number, hence (-2.43). A leading zero
// means octal where the digits allow it: 0755 is 7 * 64 + 5 * 8 + 5 = 493, but 09 is decimal 9.
// Underscores between digits are ignored, so 0X_53_AB is 21419. Backquoted strings keep their
// backslashes; in the quoted ones \x41 and \101 both stand for A.
INSTANTIATE_TEST_SUITE_P(
    Literals, PromqlTree,
    testing::Values(Case{"42", "42"}, Case{"-2.43", "(-2.43)"}, Case{"3.4e-9", "3.4e-09"},
                    Case{".5", "0.5"}, Case{"1.", "1"}, Case{"1E3", "1000"}, Case{"0x8f", "143"},
                    Case{"0X_53_AB", "21419"}, Case{"1_000_000", "1e+06"}, Case{"1_024", "1024"}, Case{"0755", "493"}, Case{"09", "9"},
                    Case{"Inf", "+Inf"}, Case{"-inf", "(-+Inf)"}, Case{"NaN", "NaN"}, Case{"nan", "NaN"},
                    // Durations stand for their seconds.
                    Case{"5m", "300"}, Case{"1ms", "0.001"}, Case{"a > 1h", "(a > 3600)"},
                    Case{"\"a\\tb\\\\\"", "\"a\tb\\\""}, Case{"'it\\'s'", "\"it's\""},
                    Case{"\"say \\\"hi\\\"\"", "\"say \"hi\"\""}, Case{"`raw\\n\"'`", "\"raw\\n\"'\""},
                    Case{"\"\\x41\\101\\u00e9\\U0001F600\"", "\"AA\u00e9\U0001F600\""},
                    Case{"\"\\a\\b\\f\\n\\r\\v\"", "\"\a\b\f\n\r\v\""},
                    Case{"# leading comment\n  a # trailing\n", "a"}));

// Covers functions with no, optional and repeated arguments. hour and round accept a call without
// their optional argument, label_join takes several source labels, and sort_by_label passes with
// no label at all.
INSTANTIATE_TEST_SUITE_P(
    Functions, PromqlTree,
    testing::Values(Case{"time()", "time()"}, Case{"pi()", "pi()"}, Case{"hour()", "hour()"},
                    Case{"hour(a)", "hour(a)"}, Case{"round(a)", "round(a)"}, Case{"round(a, 0.5)", "round(a, 0.5)"},
                    Case{"label_join(a, \"d\", \",\", \"s1\", \"s2\", \"s3\")", "label_join(a, \"d\", \",\", \"s1\", \"s2\", \"s3\")"},
                    Case{"sort_by_label(a)", "sort_by_label(a)"},
                    Case{"quantile_over_time(0.9, a[5m])", "quantile_over_time(0.9, a[300])"},
                    Case{"histogram_fraction(0, 0.2, rate(a[1h]))", "histogram_fraction(0, 0.2, rate(a[3600]))"},
                    Case{"double_exponential_smoothing(a[1h], 0.3, 0.1)", "double_exponential_smoothing(a[3600], 0.3, 0.1)"},
                    Case{"scalar(a) * vector(1)", "(scalar(a) * vector(1))"},
                    Case{"absent_over_time(sum(a)[1h:])", "absent_over_time(sum (a)[3600:])"}));

// ---- types ---------------------------------------------------------------

TEST(PromqlTypes, EachExpressionHasItsType) {
    // Parentheses and signs keep the type of what they enclose. Arithmetic on two scalars stays a
    // scalar, and one vector operand makes the result a vector. A subquery turns an instant vector
    // such as the result of rate into a range vector again.
    const std::pair<const char*, ValueType> cases[] = {
        {"1", ValueType::Scalar},
        {"1 + 2", ValueType::Scalar},
        {"-(1)", ValueType::Scalar},
        {"\"s\"", ValueType::String},
        {"a", ValueType::InstantVector},
        {"a[5m]", ValueType::RangeVector},
        {"rate(a[5m])[10m:]", ValueType::RangeVector},
        {"a + 1", ValueType::InstantVector},
        {"1 < bool 2", ValueType::Scalar},
        {"time()", ValueType::Scalar},
        {"scalar(a)", ValueType::Scalar},
        {"vector(1)", ValueType::InstantVector},
        {"(a[5m])", ValueType::RangeVector},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(parse(text)->type, type) << text;
}

// ---- errors beyond the corpus --------------------------------------------

TEST(PromqlErrors, LexicalFaultsAreReportedWhereTheyStand) {
    // An unterminated string is reported at its opening quote, a bad escape at its backslash: 1:5
    // against 1:6 in the same kind of matcher. The quoted source text is itself escaped in the
    // message, so its backslashes appear doubled. A quote of the other kind may not be escaped
    // inside a string, and a surrogate such as D800 is refused because it is no character.
    // Duration units must go from longest to shortest without repeats, which rules out 1h1h.
    const std::pair<const char*, const char*> cases[] = {
        {"a != b !", "unexpected character \"!\" at 1:8; write != or !~"},
        {"a ; b", "unexpected character \";\" at 1:3"},
        {"a{b='x\"}", "unterminated string at 1:5; close it with '"},
        {"a{b=\"x\ny\"}", "unterminated string at 1:5; close it with \""},
        {"a{b=`x}", "unterminated string at 1:5; close it with `"},
        {"a{b='\\\"'}", "unknown escape sequence \"\\\\\\\"\" at 1:6"},
        {"a{b=\"\\'\"}", "unknown escape sequence \"\\\\'\" at 1:6"},
        {"a{b=\"\\uD800\"}", "invalid escape sequence \"\\\\uD800\" at 1:6; it names no Unicode character"},
        {"a{b=\"\\x4g\"}", "invalid escape sequence \"\\\\x4g\" at 1:6"},
        {"a[1__0s]", "invalid number or duration \"1__0s\" at 1:3"},
        {"a > 1_", "invalid number or duration \"1_\" at 1:5"},
        {"a > 1e", "invalid number or duration \"1e\" at 1:5"},
        {"a > 1.2.3", "invalid number or duration \"1.2.3\" at 1:5"},
        {"a[5mm]", "invalid duration \"5mm\" at 1:3; write whole numbers of y, w, d, h, m, s and ms, the longest unit first"},
        {"a[1h1h]", "invalid duration \"1h1h\" at 1:3; write whole numbers of y, w, d, h, m, s and ms, the longest unit first"},
        {"a[99999999999999y]", "duration \"99999999999999y\" at 1:3 is out of range"},
        // A later lexical fault does not hide an earlier syntax error.
        {"a b \"x", "unexpected identifier \"b\" at 1:3; expected an operator or the end of the expression"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(PromqlErrors, PositionsCountLinesAndCharacters) {
    // Columns count characters, not bytes: each é takes two bytes but one column, so the end of
    // input is at 12 and not at 14.
    EXPECT_EQ(error_of("a{b=\"\u00e9\u00e9\"} @"),
              "unexpected end of input at 1:12; expected a Unix timestamp, start() or end() after \"@\"");
    // The faulty pattern is on the fourth line, and its column counts from the start of that line,
    // with the opening quote at 10.
    EXPECT_EQ(error_of("sum(\n  rate(a[5m])\n) by (job)\n  * b{c=~\"[\"}"),
              "invalid regular expression \"[\" at 4:10: missing ]: [");
    // A text holding only a comment gives the same message as an empty one.
    EXPECT_EQ(error_of("# only a comment"), "no expression found; write a PromQL expression");
    EXPECT_EQ(error_of(""), "no expression found; write a PromQL expression");
}

TEST(PromqlErrors, ModifiersAndRanges) {
    // A selector takes its range first, then at most one offset and one @ in either order. Both
    // modifiers must directly follow a selector or a subquery, so a function call or a
    // parenthesised expression cannot carry them. The two overflow cases differ: 1e400 does not
    // fit a double at all, whereas 1e300 does but is too large for a timestamp. A range after
    // anything but a plain selector needs the subquery form with a colon.
    const std::pair<const char*, const char*> cases[] = {
        {"a @ 100 [5m]", "range at 1:9 comes after \"@\"; write the range first"},
        {"a @ 1 @ 2", "second \"@\" at 1:7; give one @ modifier"},
        {"a[5m] offset 1m offset 1m", "second \"offset\" at 1:17; give one offset"},
        {"rate(a[5m]) @ 1", "\"@\" at 1:13 must directly follow a selector or a subquery"},
        {"(a) offset 1m", "\"offset\" at 1:5 must directly follow a selector or a subquery"},
        {"a @ 1e300", "timestamp \"1e300\" at 1:5 is out of range"},
        {"a @ start(1)", "unexpected number \"1\" at 1:11; \"start()\" takes no arguments"},
        {"a offset 0s", "offset \"0s\" at 1:10 must be greater than zero"},
        {"a[5m:0s]", "step \"0s\" at 1:6 must be greater than zero"},
        {"a[1e400]", "range \"1e400\" at 1:3 is out of range"},
        {"a[b]", "unexpected identifier \"b\" at 1:3; expected a duration such as 5m"},
        {"a[5m", "unexpected end of input at 1:5; expected \"]\", or \":\" for a subquery"},
        {"sum(a)[5m]",
         "range at 1:7 needs a vector selector before it; for other expressions use a subquery such as [5m:]"},
        {"rate(sum(a))", "argument 1 of \"rate\" at 1:6 must be a range vector, got an instant vector; make it a "
                         "subquery such as (...)[5m:]"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(PromqlErrors, OperatorsAndMatching) {
    // The position tells what is at fault. Wrong operand types point at the operator, wrong
    // argument types at the argument, and a wrong number of arguments at the name of the function.
    // Comparing two scalars needs bool, and the set operators accept neither scalars nor grouping.
    // Function names, unlike aggregations and keywords, are matched with their letter case, so
    // Rate is unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"a + b[5m]", "right operand of \"+\" at 1:3 must be a scalar or an instant vector, got a range vector"},
        {"\"x\" * a", "left operand of \"*\" at 1:5 must be a scalar or an instant vector, got a string"},
        {"1 == 1", "comparison of two scalars at 1:3 needs bool; write \"== bool\""},
        {"a or 1", "\"or\" at 1:3 needs instant vectors on both sides, got a scalar"},
        {"a + on(x) 1", "vector matching of \"+\" at 1:3 needs instant vectors on both sides"},
        {"a * on(x) group_right(x) b", "label \"x\" at 1:3 is in both on and group_right"},
        {"a unless ignoring(x) group_right b", "\"unless\" at 1:3 takes no group_left or group_right"},
        {"a * on x b", "unexpected identifier \"x\" at 1:8; expected \"(\" and a list of labels after \"on\""},
        {"sum by job (a)", "unexpected identifier \"job\" at 1:8; expected \"(\" and a list of labels after \"by\""},
        {"sum by (a b) (c)", "unexpected identifier \"b\" at 1:11; expected \",\" or \")\" in the list of labels"},
        {"sum by (1) (c)", "unexpected number \"1\" at 1:9; expected a label name"},
        {"sum by (\"\") (c)", "invalid label name \"\" at 1:9"},
        {"sum by (a) b", "unexpected identifier \"b\" at 1:12; expected \"(\" after \"sum\""},
        {"a{b}", "unexpected \"}\" at 1:4; expected a label matching operator: =, !=, =~ or !~"},
        {"a{b==\"c\"}", "unexpected \"==\" at 1:4; expected a label matching operator: =, !=, =~ or !~"},
        {"a{,}", "unexpected \",\" at 1:3; expected a label name"},
        {"{\"\"}", "empty metric name at 1:2"},
        {"a and or b", "unexpected \"or\" at 1:7; expected an expression"},
        {"bool", "unexpected \"bool\" at 1:1; expected an expression"},
        {"a +", "unexpected end of input at 1:4; expected an expression"},
        {"topk(\"5\", a)", "parameter of \"topk\" at 1:6 must be a scalar, got a string"},
        {"sum(a, b)", "\"sum\" at 1:1 takes 1 argument, got 2"},
        {"sum()", "\"sum\" at 1:1 takes 1 argument, got 0"},
        {"time(a)", "\"time\" at 1:1 takes no arguments, got 1"},
        {"hour(a, b)", "\"hour\" at 1:1 takes at most 1 argument, got 2"},
        {"label_replace(a, \"b\", \"c\", \"d\", 5)", "argument 5 of \"label_replace\" at 1:33 must be a string, got a scalar"},
        {"label_join(a, \"b\", \"c\", \"d\", 1)", "argument 5 of \"label_join\" at 1:30 must be a string, got a scalar"},
        {"Rate(a[5m])", "unknown function \"Rate\" at 1:1"},
        {"rate(a[5m]", "unexpected end of input at 1:11; expected \",\" or \")\" in the arguments of \"rate\""},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(PromqlErrors, RegularExpressionsAreCheckedAndJudgedForTheEmptyString) {
    // The pattern is unescaped twice: C++ turns the four backslashes into two, and the PromQL
    // string turns those into the single one that the regular expression needs.
    EXPECT_EQ(error_of("a{b=~\"a|b\", c!~\"(?i)x.*\", d=~\"\\\\d+\"}"), cv_test::no_error);
    EXPECT_EQ(error_of("a{b=~\"*\"}"), "invalid regular expression \"*\" at 1:6: no argument for repetition operator: *");
    // A selector without a name needs one matcher that rules out the empty value.
    EXPECT_EQ(error_of("{a=~\".+\"}"), cv_test::no_error);
    // Each of the accepted selectors has a matcher that fails for an empty value. The pattern .*
    // matches the empty string, so its negation in the next case rules it out.
    EXPECT_EQ(error_of("{a!=\"\"}"), cv_test::no_error);
    EXPECT_EQ(error_of("{a!~\".*\"}"), cv_test::no_error);
    // One such matcher is enough, so b="x" makes up for the a=~".*" beside it.
    EXPECT_EQ(error_of("{a=~\".*\", b=\"x\"}"), cv_test::no_error);
    // All of these accept an empty value, some less plainly: a!="x" holds for it, .+ does not
    // match it and so !~ does, and "x|" has an empty alternative.
    for (const char* text : {"{a=\"\"}", "{a=~\".*\"}", "{a!=\"x\"}", "{a!~\".+\"}", "{a=~\"x|\"}"})
        EXPECT_EQ(error_of(text),
                  "selector at 1:1 matches every series; give a metric name or a matcher that does not match the "
                  "empty string")
            << text;
}

// ---- depth ---------------------------------------------------------------

std::string repeat(std::string_view s, int n) {
    // Takes an int count, unlike most size parameters, to go with the limits it is called with;
    // zero or less gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(PromqlDepth, NestingIsBoundedWithAClearMessage) {
    // The whole expression is one level, each parenthesis one more.
    const int deepest = max_nesting - 1;
    // One parenthesis fewer than max_nesting still parses, because the expression around them
    // takes up the first level.
    EXPECT_EQ(error_of(repeat("(", deepest) + "a" + repeat(")", deepest)), cv_test::no_error);
    EXPECT_EQ(error_of(repeat("(", deepest + 1) + "a" + repeat(")", deepest + 1)),
              "expression at 1:257 nests more than 256 levels deep; simplify it");
    // The unclosed parentheses never get reported, since parsing stops as soon as the depth limit
    // is passed.
    EXPECT_EQ(error_of(repeat("(", 100000)), "expression at 1:257 nests more than 256 levels deep; simplify it");
    EXPECT_EQ(error_of(repeat("-", 100000) + "1"), "expression at 1:257 nests more than 256 levels deep; simplify it");
    // Columns follow from the length of one level: 256 calls of four characters each put the level
    // that is too deep at 256 * 4 + 1 = 1025.
    EXPECT_EQ(error_of(repeat("abs(", 100000)), "expression at 1:1025 nests more than 256 levels deep; simplify it");
    // Power groups to the right, so each further operand nests one level deeper even without
    // parentheses.
    EXPECT_EQ(error_of("a" + repeat(" ^ a", 100000)), "expression at 1:1025 nests more than 256 levels deep; simplify it");
}

TEST(PromqlDepth, LongOperatorChainsAreBounded) {
    // Operators that group to the left put each new one on top of the tree so far. With max_height
    // - 1 of them over the first a, the tree has exactly max_height levels.
    EXPECT_EQ(error_of("a" + repeat(" or a", max_height - 1)), cv_test::no_error);
    // The source has no nesting here, so it is the height of the finished tree that is bounded.
    // The message points at the start of the whole expression and not at the operator that went
    // too far.
    EXPECT_EQ(error_of("a" + repeat(" + a", 100000)), "expression at 1:1 is more than 1024 operators deep; simplify it");
}

}  // namespace
