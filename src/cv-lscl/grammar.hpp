#pragma once

#include <cstddef>
#include <set>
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
    void record(std::size_t at, std::string_view label);
    std::size_t farthest() const { return farthest_; }
    const std::set<std::string>& labels() const { return labels_; }
    LsclConditionTable& conditions() { return conditions_; }

private:
    class Level;

    bool at_end() const { return pos_ >= text_.size(); }
    bool literal(std::string_view lit);
    bool whitespace_run();
    bool comment();
    void spacing();

    bool section(LsclSection& out);
    std::vector<LsclElement> body();
    bool branch(LsclBranch& out);
    bool clause(bool with_else, LsclClause& out);
    bool else_clause(std::vector<LsclElement>& out);
    bool plugin(LsclPlugin& out);
    std::vector<LsclAttribute> attributes();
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
    bool bool_op(std::string& out);
    bool expression(LsclExpression& out);
    bool parenthesised(LsclCondition& out);
    bool rvalue(LsclRValue& out);
    bool method_call();
    bool selector();
    bool regexp();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t farthest_ = 0;
    std::set<std::string> labels_;
    LsclConditionTable conditions_;
};

}  // namespace cv_lscl::grammar
