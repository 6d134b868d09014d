/*
 * Reads label selectors from a short text form and from a JSON table, and checks the JSON written
 * back. Both readers give the same Selector type, so a text can be parsed, written as a table and
 * read again without loss. Faulty input is thrown as cv_core::Error, and small wrappers turn
 * either outcome into one string, which lets accepted and refused inputs share the same kind of
 * case list. Exact messages are compared, so the cases also fix which fault is reported first when
 * an input has several.
 */
#include "cv-core/selector.hpp"

#include "cv-core/error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

namespace sel = cv_core::selector;
using nlohmann::json;
using sel::SelectorOperator;

// The JSON form of the selector read from `text`, or the failure message.
std::string short_form(std::string_view text) {
    try {
        return sel::to_json(sel::parse_short(text)).dump();
    } catch (const cv_core::Error& e) {
        return e.message();
    }
}

// Does for a JSON table what short_form does for a text. A message can't be mistaken for a result,
// since a selector's JSON form begins with a brace.
std::string table_form(const json& value) {
    try {
        return sel::to_json(sel::from_value(value)).dump();
    } catch (const cv_core::Error& e) {
        return e.message();
    }
}

// Tells only whether the expression is accepted; the built expression is dropped. The values are
// taken by copy so that they can be moved into make_expression.
std::string expression(std::string_view key, std::string_view op, std::vector<std::string> values) {
    try {
        sel::make_expression(key, op, std::move(values));
        return "(built)";
    } catch (const cv_core::Error& e) {
        return e.message();
    }
}

struct Case {
    std::string input;
    std::string result;  // the JSON form, or the message
};

// The first non-empty equality on a key goes to matchLabels, which can hold one value for each
// key. Later ones for that key become In expressions in the order read, so "env=prod,env=dev"
// keeps prod as the label and adds In [dev]. An empty value goes to an expression even when it
// comes first, and leaves the label free: "env=,env=prod" still stores prod there.
TEST(SelectorShortForm, ReadsTerms) {
    // The leftmost "=" ends the key and the rest is the value as written, so "env=a=b" gives "a=b"
    // and "x=1 in (2)" is an equality, not a set. Commas inside parentheses separate values, not
    // terms. Only the outer pair is removed, which leaves "(b)" as a value in "(a,(b))", and
    // repeated values are kept. Integers stay text: "-007" keeps its zeros, and a number of 23
    // digits, too long for 64 bits, passes unchanged.
    const Case cases[] = {
        {"", "{}"},
        {" \t\u00A0", "{}"},
        {"env=prod", R"j({"matchLabels":{"env":"prod"}})j"},
        {"env == prod", R"j({"matchLabels":{"env":"prod"}})j"},
        {"env=prod,env=dev",
         R"j({"matchExpressions":[{"key":"env","operator":"In","values":["dev"]}],"matchLabels":{"env":"prod"}})j"},
        {"env=prod,env=dev,env==qa",
         R"({"matchExpressions":[{"key":"env","operator":"In","values":["dev"]},)"
         R"j({"key":"env","operator":"In","values":["qa"]}],"matchLabels":{"env":"prod"}})j"},
        {"env=", R"j({"matchExpressions":[{"key":"env","operator":"In","values":[""]}]})j"},
        {"env=,env=prod",
         R"j({"matchExpressions":[{"key":"env","operator":"In","values":[""]}],"matchLabels":{"env":"prod"}})j"},
        {"env=a=b", R"j({"matchLabels":{"env":"a=b"}})j"},
        {"x=1 in (2)", R"j({"matchLabels":{"x":"1 in (2)"}})j"},
        {"tier in (web, db)", R"j({"matchExpressions":[{"key":"tier","operator":"In","values":["web","db"]}]})j"},
        {"tier  in  ( a , a )", R"j({"matchExpressions":[{"key":"tier","operator":"In","values":["a","a"]}]})j"},
        {"tier notin (web)", R"j({"matchExpressions":[{"key":"tier","operator":"NotIn","values":["web"]}]})j"},
        {"tier in (a,(b))", R"j({"matchExpressions":[{"key":"tier","operator":"In","values":["a","(b)"]}]})j"},
        {"tier!=web", R"j({"matchExpressions":[{"key":"tier","operator":"NotIn","values":["web"]}]})j"},
        {"name~=web-*", R"j({"matchExpressions":[{"key":"name","operator":"Glob","values":["web-*"]}]})j"},
        {"name!~=web-*", R"j({"matchExpressions":[{"key":"name","operator":"NotGlob","values":["web-*"]}]})j"},
        {"cpu>4", R"j({"matchExpressions":[{"key":"cpu","operator":"Gt","values":["4"]}]})j"},
        {"cpu<-1", R"j({"matchExpressions":[{"key":"cpu","operator":"Lt","values":["-1"]}]})j"},
        {"cpu>-007", R"j({"matchExpressions":[{"key":"cpu","operator":"Gt","values":["-007"]}]})j"},
        {"cpu>12345678901234567890123",
         R"j({"matchExpressions":[{"key":"cpu","operator":"Gt","values":["12345678901234567890123"]}]})j"},
        {"gpu", R"j({"matchExpressions":[{"key":"gpu","operator":"Exists"}]})j"},
        {"!gpu", R"j({"matchExpressions":[{"key":"gpu","operator":"DoesNotExist"}]})j"},
        {"! gpu", R"j({"matchExpressions":[{"key":"gpu","operator":"DoesNotExist"}]})j"},
        {"stage in (prod),!decommissioned",
         R"({"matchExpressions":[{"key":"stage","operator":"In","values":["prod"]},)"
         R"j({"key":"decommissioned","operator":"DoesNotExist"}]})j"},
        {"tier in (a,b),gpu",
         R"({"matchExpressions":[{"key":"tier","operator":"In","values":["a","b"]},)"
         R"j({"key":"gpu","operator":"Exists"}]})j"},
        // Only an exact " in " separates; other spacing or case makes the term a key.
        {"tier\tin (a)", "invalid label key tier\tin (a)"},
        {"tier IN (a)", "invalid label key tier IN (a)"},
    };
    for (const Case& c : cases) EXPECT_EQ(short_form(c.input), c.result) << c.input;
}

// Parentheses are checked over the whole text before any key: "A!,b)" reports the parenthesis, not
// the bad key "A!". An empty text is a valid empty selector, but an empty term beside a comma is a
// fault. One bad term refuses the whole text, as "env=prod,Env=dev" shows.
TEST(SelectorShortForm, RefusesFaultyTerms) {
    // The key in the message shows where the term was split. "a>=5" is split at "=", leaving the
    // key "a>", and "a=b==c" at "==", leaving "a=b". An equality may lack a value, but "!=", "~=",
    // ">" and "<" may not. An integer is an optional minus sign and at least one digit, so "5.5",
    // "+5" and "-" are refused.
    const Case cases[] = {
        {"a>=5", "invalid label key a>"},
        {"a=b==c", "invalid label key a=b"},
        {"tier in prod", "expected (values) in prod"},
        {"tier in (", "unbalanced ("},
        {"tier in )", "unbalanced )"},
        {"tier in ()", "empty value in set"},
        {"tier in (a,,b)", "empty value in set"},
        {"tier in (a, )", "empty value in set"},
        {"[]", "invalid label key []"},
        {"a,", "empty term"},
        {"a,,b", "empty term"},
        {",a", "empty term"},
        {"a)", "unbalanced )"},
        {"A!,b)", "unbalanced )"},
        {"A!,(b", "unbalanced ("},
        {"env!=", "term env!= needs a value"},
        {" cpu >  ", "term cpu > needs a value"},
        {"name~=", "term name~= needs a value"},
        {"cpu>5.5", "operator Gt needs exactly one integer value"},
        {"cpu<+5", "operator Lt needs exactly one integer value"},
        {"cpu>-", "operator Gt needs exactly one integer value"},
        {"name~=[a", "glob [a: unterminated ["},
        {"name!~=[z-a]", "glob [z-a]: reversed range z-a"},
        {"Env=prod", "invalid label key Env"},
        {"!", "invalid label key "},
        {"!-gpu", "invalid label key -gpu"},
        {"=prod", "invalid label key "},
        {"env=prod,Env=dev", "invalid label key Env"},
        {"bad key in (a)", "invalid label key bad key"},
        {"(a) in (b)", "invalid label key (a) in (b)"},
    };
    for (const Case& c : cases) EXPECT_EQ(short_form(c.input), c.result) << c.input;
}

TEST(SelectorShortForm, HoldsValuesInTheOperatorsShape) {
    const sel::Selector s = sel::parse_short("name~=web-*,cpu>4");
    // An assertion that stops the test, because the lines below index both expressions.
    ASSERT_EQ(s.matchExpressions.size(), 2u);
    EXPECT_EQ(s.matchExpressions[0].operator_(), SelectorOperator::Glob);
    // values() holds a variant whose alternative must match the operator; std::get throws if it
    // holds another one.
    const auto& glob = std::get<sel::ops::Glob>(s.matchExpressions[0].values());
    ASSERT_EQ(glob.patterns.size(), 1u);
    // The pattern is held compiled, so it is compared with a compiled glob and not with its text.
    EXPECT_EQ(glob.patterns[0], sel::compile_glob("web-*"));
    EXPECT_EQ(s.matchExpressions[1].operator_(), SelectorOperator::Gt);
    // The integer is kept as its digits, not as a number, which is why longer ones than 64 bits
    // can be read.
    EXPECT_EQ(std::get<sel::ops::Gt>(s.matchExpressions[1].values()).integer, "4");
}

TEST(SelectorLabelKey, Rule) {
    // 1 + 126 + 1 gives 128 characters, the most a key may have. The run of hyphens also shows
    // that separators may repeat inside a key.
    const std::string longest = "a" + std::string(126, '-') + "z";
    for (const std::string& key : {std::string("a"), std::string("9"), longest, std::string("app.kubernetes.io/name"),
                                   std::string("a_b-c")}) {
        EXPECT_NO_THROW(sel::check_label_key(key)) << key;
    }
    // longest + "a" has 129 characters and ends in a letter, so only its length is at fault. The
    // others break the character rule: lowercase ASCII letters and digits at both ends, with "-",
    // "_", "." and "/" allowed only between them.
    for (const std::string& key :
         {std::string(), longest + "a", std::string("-a"), std::string("a-"), std::string(".a"), std::string("a."),
          std::string("/a"), std::string("a/"), std::string("_a"), std::string("a_"), std::string("aB"),
          std::string("é"), std::string("a b"), std::string("a:b")}) {
        // Exists with no values is valid for any good key, so a refusal here can come only from
        // the key. For the empty key the message ends in a space.
        EXPECT_EQ(expression(key, "Exists", {}), "invalid label key " + key) << key;
    }
}

// Checks run in the order operator name, values, key. "K" is a bad key in three cases: with
// Matches the operator is reported, with NotIn and no values the missing value, and only with In
// ["a"] the key itself.
TEST(SelectorMakeExpression, ChecksTheOperatorBeforeTheKey) {
    struct ExprCase {
        const char* key;
        const char* op;
        std::vector<std::string> values;
        const char* result;
    };
    // Values are taken as given: " 1" is not trimmed and so is no integer. In accepts an empty
    // string but not an empty list, while Exists refuses even one empty string, because there the
    // count matters. Each glob is compiled, so a bad second pattern is found after a good first
    // one. Operator names are case-sensitive.
    const ExprCase cases[] = {
        {"k", "In", {""}, "(built)"},
        {"k", "NotIn", {"a", "a"}, "(built)"},
        {"k", "In", {}, "operator In needs at least one value"},
        {"K", "NotIn", {}, "operator NotIn needs at least one value"},
        {"k", "Glob", {}, "operator Glob needs at least one value"},
        {"k", "NotGlob", {"ok*", "[b"}, "glob [b: unterminated ["},
        {"k", "Gt", {"1", "2"}, "operator Gt needs exactly one integer value"},
        {"k", "Lt", {}, "operator Lt needs exactly one integer value"},
        {"k", "Lt", {" 1"}, "operator Lt needs exactly one integer value"},
        {"k", "Gt", {""}, "operator Gt needs exactly one integer value"},
        {"k", "Gt", {"-0"}, "(built)"},
        {"k", "Exists", {"x"}, "operator Exists takes no values"},
        {"k", "DoesNotExist", {""}, "operator DoesNotExist takes no values"},
        {"k", "in", {"a"}, "unknown operator in"},
        {"K", "Matches", {"a"}, "unknown operator Matches"},
        {"K", "In", {"a"}, "invalid label key K"},
    };
    for (const ExprCase& c : cases) EXPECT_EQ(expression(c.key, c.op, c.values), c.result) << c.key << " " << c.op;
}

// These tables are already in the form to_json writes, so they must come back unchanged. That form
// leaves out an empty matchLabels or matchExpressions, and leaves out values for Exists.
TEST(SelectorTableForm, ReadsAndWritesBack) {
    const json values[] = {
        json::object(),
        json::parse(R"j({"matchLabels":{"env":"prod","app.io/x":""}})j"),
        json::parse(R"({"matchExpressions":[{"key":"cpu","operator":"Gt","values":["4"]},)"
                    R"j({"key":"gpu","operator":"Exists"},{"key":"n","operator":"NotGlob","values":["a*","b?"]}]})j"),
        json::parse(R"j({"matchExpressions":[{"key":"t","operator":"In","values":["a","b"]}],"matchLabels":{"e":"p"}})j"),
    };
    for (const json& value : values) {
        const sel::Selector s = sel::from_value(value);
        EXPECT_EQ(sel::to_json(s), value) << value.dump();
        // The first check would miss a part that the reader drops and the writer rebuilds;
        // comparing the selectors themselves covers the second trip as well.
        EXPECT_EQ(sel::from_value(sel::to_json(s)), s) << value.dump();
    }
    EXPECT_TRUE(sel::from_value(json::object()).empty());
}

// An integer in a values list becomes its decimal text, so 5 and "5" mean the same. Floats get no
// such treatment: 5.0 is refused in the next test.
TEST(SelectorTableForm, TakesIntegersAmongExpressionValues) {
    EXPECT_EQ(table_form(json::parse(R"j({"matchExpressions":[{"key":"c","operator":"Gt","values":[5]}]})j")),
              R"j({"matchExpressions":[{"key":"c","operator":"Gt","values":["5"]}]})j");
    // -3 and 18446744073709551615 fit no single 64-bit integer type, so signed and unsigned
    // numbers both need to be handled.
    EXPECT_EQ(table_form(json::parse(R"({"matchExpressions":[{"key":"c","operator":"In",)"
                                     R"j("values":[-3,18446744073709551615,"x"]}]})j")),
              R"j({"matchExpressions":[{"key":"c","operator":"In","values":["-3","18446744073709551615","x"]}]})j");
}

// Fields are judged in key order, and the first fault ends the reading. "foo" sorts before
// "matchLabels" and is reported first, whereas "zzz" sorts after it, so there the bad matchLabels
// is reported. For the same reason an uppercase "Key" is met before "operator" and "zz".
TEST(SelectorTableForm, RefusesFaultyTables) {
    struct TableCase {
        const char* value;
        const char* message;
    };
    // The last two cases have a bad label in common. Exists with an empty values list is accepted,
    // so the label is reported; In with an empty list fails first, since expressions are read
    // before labels.
    const TableCase cases[] = {
        {R"j([])j", "selector must be a table"},
        {R"j("env=prod")j", "selector must be a table"},
        {R"j(null)j", "selector must be a table"},
        {R"j({"matchlabels":{}})j", "unknown selector field matchlabels"},
        {R"j({"foo":1,"matchLabels":5})j", "unknown selector field foo"},
        {R"j({"matchLabels":5,"zzz":1})j", "matchLabels must be a table"},
        {R"j({"matchLabels":{"Env":"x"}})j", "invalid label key Env"},
        {R"j({"matchLabels":{"env":5}})j", "matchLabels.env must be a string"},
        {R"j({"matchLabels":{"env":null}})j", "matchLabels.env must be a string"},
        {R"j({"matchExpressions":{}})j", "matchExpressions must be an array"},
        {R"j({"matchExpressions":["gpu"]})j", "expression must be a table"},
        {R"j({"matchExpressions":[{}]})j", "expression needs key"},
        {R"j({"matchExpressions":[{"Key":"a","operator":"Exists"}]})j", "unknown expression field Key"},
        {R"j({"matchExpressions":[{"operator":"In","zz":1,"Key":1}]})j", "unknown expression field Key"},
        {R"j({"matchExpressions":[{"key":5,"operator":"Exists"}]})j", "expression needs key"},
        {R"j({"matchExpressions":[{"key":"a"}]})j", "expression needs operator"},
        {R"j({"matchExpressions":[{"key":"a","operator":["In"]}]})j", "expression needs operator"},
        {R"j({"matchExpressions":[{"key":"a","operator":"In","values":"x"}]})j", "values must be an array"},
        {R"j({"matchExpressions":[{"key":"a","operator":"Gt","values":[5.0]}]})j", "values must be strings"},
        {R"j({"matchExpressions":[{"key":"a","operator":"In","values":["x",true]}]})j", "values must be strings"},
        {R"j({"matchExpressions":[{"key":"a","operator":"In","values":[null]}]})j", "values must be strings"},
        {R"j({"matchExpressions":[{"key":"a","operator":"In"}]})j", "operator In needs at least one value"},
        {R"j({"matchExpressions":[{"key":"a","operator":"Glob","values":["[a"]}]})j", "glob [a: unterminated ["},
        {R"j({"matchExpressions":[{"key":"a","operator":"Exists","values":[]}],"matchLabels":{"b":1}})j",
         "matchLabels.b must be a string"},
        {R"j({"matchExpressions":[{"key":"a","operator":"In","values":[]}],"matchLabels":{"b":1}})j",
         "operator In needs at least one value"},
    };
    // json::parse sorts the keys of an object, so the order in which a case writes its fields has
    // no effect on the message.
    for (const TableCase& c : cases) EXPECT_EQ(table_form(json::parse(c.value)), c.message) << c.value;
}

TEST(SelectorJsonForm, NormalisesTheShortForm) {
    EXPECT_EQ(sel::to_json(sel::parse_short("")), json::object());
    EXPECT_EQ(sel::to_json(sel::parse_short("tier in (a,b)")).dump(),
              R"j({"matchExpressions":[{"key":"tier","operator":"In","values":["a","b"]}]})j");
    // Mixes a label, a repeated key that spills into an expression, a set, a glob, an absence and
    // an integer, so that values of each shape go through the table form and back.
    const sel::Selector s = sel::parse_short("env=prod,env=dev,tier in (a,b),name~=w*,!gpu,cpu>4");
    EXPECT_EQ(sel::from_value(sel::to_json(s)), s);
}

TEST(SelectorOperator, Names) {
    // The index is cast straight to the enumeration, so this list must follow the order of the
    // enumerators. Inserting one in the middle shifts the names after it and fails here.
    const char* names[] = {"In", "NotIn", "Exists", "DoesNotExist", "Glob", "NotGlob", "Gt", "Lt"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sel::operator_name(static_cast<SelectorOperator>(i)), names[i]);
}

}  // namespace
