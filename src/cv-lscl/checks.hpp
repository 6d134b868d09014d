#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cv-lscl/ast.hpp"
#include "cv-lscl/parse.hpp"

// The checks that run on a syntactically correct pipeline. Each returns the
// first error it finds, or nothing; none of them changes the tree.
namespace cv_lscl::lscl {

// What the checks of one parse share.
struct CheckContext {
    std::string_view text;
    const LsclConditionTable* conditions = nullptr;
    bool support_escapes = false;
    // Plugin ids of the whole configuration seen so far.
    std::set<std::string> seen_ids;
};

// Walks sections in order: plugin checks and ids, then branch conditions and bodies.
std::optional<LsclError> check_config(CheckContext& ctx, const LsclConfig& config);

// `kind` is the section the plugin stands in; empty for a plugin used as a value.
std::optional<LsclError> check_plugin(const CheckContext& ctx, const LsclPlugin& plugin,
                                      std::optional<LsclSectionKind> kind);
std::optional<LsclError> check_value(const CheckContext& ctx, const LsclValue& value,
                                     std::size_t position);
// A trailing "." or an octal-looking number with an 8 or 9 is refused.
std::optional<LsclError> check_number(const CheckContext& ctx, std::string_view number,
                                      std::size_t position);
std::optional<LsclError> check_condition(const CheckContext& ctx, const LsclCondition& condition);

// Equality as Logstash compares codec settings: plugin values are equal only
// when they stand at the same place in the text.
bool values_equal(const LsclValue& a, const LsclValue& b);

}  // namespace cv_lscl::lscl
