#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cv-core/words.hpp"

// The syntax tree of one Logstash pipeline text. Every text is a copy of the
// pipeline text as written (strings keep their escapes); positions are byte
// offsets from the start of the text.
namespace cv_lscl {

enum class LsclSectionKind { Input, Filter, Output };

}  // namespace cv_lscl

template <>
struct cv_core::Words<cv_lscl::LsclSectionKind> {
    static constexpr std::array<std::string_view, 3> list{"input", "filter", "output"};
};

namespace cv_lscl {

struct LsclValue;
struct LsclAttribute;
struct LsclElement;
struct LsclHashEntry;

struct LsclPlugin {
    // A bare name as written, or a quoted name with its quotes, not unescaped.
    std::string name;
    std::vector<LsclAttribute> attributes;
    std::size_t position = 0;
};

struct LsclBareword {
    std::string text;
};

struct LsclString {
    // The bytes between the quotes, escapes not processed.
    std::string content;
    char quote = '"';
};

struct LsclNumber {
    std::string text;
};

struct LsclArray {
    std::vector<LsclValue> items;
};

struct LsclHash {
    std::vector<LsclHashEntry> entries;
};

struct LsclValue {
    std::variant<LsclPlugin, LsclBareword, LsclString, LsclNumber, LsclArray, LsclHash> node;
};

using LsclHashKey = std::variant<LsclNumber, LsclBareword, LsclString>;

struct LsclHashEntry {
    LsclHashKey key;
    LsclValue value;
};

struct LsclAttribute {
    // For a quoted name, the bytes between the quotes, not unescaped.
    std::string name;
    LsclValue value;
    std::size_t position = 0;
};

struct LsclClause {
    // The condition exactly as written, without the spacing around it.
    std::string condition;
    // Where the condition begins; the key of its entry in the condition table.
    std::size_t offset = 0;
    std::vector<LsclElement> body;
};

struct LsclBranch {
    // The `if` clause first, then the `else if` clauses; never empty.
    std::vector<LsclClause> clauses;
    // Present (possibly empty) exactly when the branch has an `else`.
    std::optional<std::vector<LsclElement>> else_body;
};

struct LsclElement {
    std::variant<LsclPlugin, LsclBranch> node;
};

struct LsclSection {
    LsclSectionKind kind = LsclSectionKind::Input;
    std::vector<LsclElement> elements;
};

struct LsclConfig {
    std::vector<LsclSection> sections;
};

// Conditions are parsed in full for the checks, but only their text is part
// of the tree above; the parsed forms live in a table keyed by offset.

struct LsclCondition;

enum class LsclRValueKind { String, Number, Selector, Array, MethodCall, Regexp };

struct LsclRValue {
    LsclRValueKind kind = LsclRValueKind::String;
    // Kept for numbers only.
    std::string text;
    std::size_t offset = 0;
};

struct LsclGroup {
    std::vector<LsclCondition> inner;  // exactly one
};
struct LsclNotGroup {
    std::vector<LsclCondition> inner;  // exactly one
};
struct LsclNotSelector {};
struct LsclMembership {
    LsclRValue left;
    LsclRValue right;
};
struct LsclComparison {
    LsclRValue left;
    LsclRValue right;
};
struct LsclMatch {
    LsclRValue left;
};
struct LsclSingle {
    LsclRValue value;
};

using LsclExpression = std::variant<LsclGroup, LsclNotGroup, LsclNotSelector, LsclMembership,
                                    LsclComparison, LsclMatch, LsclSingle>;

struct LsclCondition {
    std::vector<LsclExpression> expressions;
    // "and", "or", "xor" or "nand"; operator k stands between expressions k and k+1.
    std::vector<std::string> operators;
    std::size_t offset = 0;
};

using LsclConditionTable = std::map<std::size_t, LsclCondition>;

// The text of a section kind: "input", "filter" or "output".
constexpr std::string_view section_keyword(LsclSectionKind kind) { return cv_core::word(kind); }

}  // namespace cv_lscl
