#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv-lscl/ast.hpp"

// The recursive-descent reader of the pipeline language: a parsing
// expression grammar with ordered choice and full backtracking. A failed
// test records its label at the farthest position reached, which is all the
// syntax error needs. Used by lscl::parse only.
namespace cv_lscl::grammar {

// How deep values, bodies, conditions and method calls may nest together.
// Every level costs a few stack frames; this keeps a hostile text from
// exhausting the stack while leaving room for any real pipeline.
inline constexpr std::size_t max_depth = 100;

// Every label a failed test can record. The syntax error lists the labels
// of the farthest failure in byte order, so the order here is free.
inline constexpr std::string_view label_texts[] = {
    "\"input\"", "\"filter\"", "\"output\"", "\"{\"", "\"}\"", "\"[\"", "\"]\"", "\"(\"", "\")\"",
    "\",\"", "\"/\"", "\"!\"", "\"=>\"", "\"if\"", "\"else\"", "\"in\"", "\"not \"", "\"and\"",
    "\"or\"", "\"xor\"", "\"nand\"", "\"==\"", "\"!=\"", "\"<=\"", "\">=\"", "\"<\"", "\">\"",
    "\"=~\"", "\"!~\"", "\"#\"", "\"-\"", "[ \\t\\r\\n]", "[\\n]", "[A-Za-z0-9_-]", "[A-Za-z_]",
    "[A-Za-z0-9_]", "[0-9]", "'\"'", "\"'\"", "'/'", "[^\\]\\[,]", "end of input",
};
static_assert(std::size(label_texts) <= 64, "the label set is one 64-bit mask");

// A failure label, found in label_texts by its text at compile time: the
// parser records labels at nearly every byte, so recording one must cost no
// more than setting a bit.
class Label {
public:
    consteval Label(const char* text) : index_(find(text)) {}
    // The label of a literal: the literal between double quotes.
    static consteval Label of_literal(std::string_view literal) {
        for (std::size_t i = 0; i < std::size(label_texts); ++i) {
            const std::string_view label = label_texts[i];
            if (label.size() == literal.size() + 2 && label.front() == '"' && label.back() == '"' &&
                label.substr(1, literal.size()) == literal) {
                return Label(i);
            }
        }
        throw "no failure label for this literal";
    }
    std::uint64_t bit() const { return std::uint64_t{1} << index_; }

private:
    consteval explicit Label(std::size_t index) : index_(index) {}
    static consteval std::size_t find(std::string_view text) {
        for (std::size_t i = 0; i < std::size(label_texts); ++i) {
            if (label_texts[i] == text) return i;
        }
        throw "not a failure label";
    }
    std::size_t index_;
};

// A literal of the grammar with its label, both fixed at compile time.
struct Literal {
    consteval Literal(const char* literal) : text(literal), label(Label::of_literal(literal)) {}
    std::string_view text;
    Label label;
};

// Thrown when a text nests deeper than max_depth; `position` is where the
// level that went too deep begins.
struct TooDeep {
    std::size_t position;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Runs `config` from the start: the sections that match, leaving
    // position() where they end. Throws TooDeep.
    std::vector<LsclSection> config();

    std::size_t position() const { return pos_; }
    // Records a failed test's label at `at`, keeping only the farthest ones.
    void record(std::size_t at, Label label) {
        if (at < farthest_) return;
        if (at > farthest_) {
            farthest_ = at;
            labels_ = 0;
        }
        labels_ |= label.bit();
    }
    std::size_t farthest() const { return farthest_; }
    // The labels recorded at the farthest failure, in byte order.
    std::vector<std::string_view> labels() const;
    LsclConditionTable& conditions() { return conditions_; }

private:
    class Level;

    bool at_end() const { return pos_ >= text_.size(); }
    bool literal(Literal lit);
    bool whitespace_run();
    void spacing();

    // The shapes every list of the language shares; defined beside the rules.
    template <class Item, class Separator>
    bool list(Item item, Separator separator);
    template <auto parse, class T>
    auto into(std::vector<T>& out);
    template <class Content>
    bool enclosed(Literal open, Literal close, Content content);
    // Separators for list(): spacing alone, or a mark between two runs of
    // it; of several marks, the first that matches is the one returned.
    bool spaced();
    bool marked(Literal mark);
    const Literal* marked(std::span<const Literal> marks);

    bool section(LsclSection& out);
    bool block(std::vector<LsclElement>& out);
    bool element(LsclElement& out);
    bool branch(LsclBranch& out);
    bool clause(LsclClause& out);
    bool plugin(LsclPlugin& out);
    bool attribute(LsclAttribute& out);
    bool name(std::string& out, bool& quoted);
    bool value(LsclValue& out);
    bool bareword(std::string& out);
    // 1: matched; 0: no opening quote; -1: unclosed (fails the whole string).
    int quoted(char quote, LsclString& out);
    bool string(LsclString& out);
    bool number(std::string& out);
    bool array(LsclArray& out);
    bool hash(LsclHash& out);
    bool hash_entry(LsclHashEntry& out);

    bool condition(LsclCondition& out);
    bool expression(LsclExpression& out);
    bool parenthesised(LsclCondition& out);
    bool rvalue(LsclRValue& out);
    bool method_call();
    bool selector();
    bool selector_element();
    bool regexp();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t farthest_ = 0;
    std::uint64_t labels_ = 0;
    LsclConditionTable conditions_;
};

}  // namespace cv_lscl::grammar
