#pragma once

#include <nlohmann/json_fwd.hpp>

#include <vector>

#include "cv-lscl/ast.hpp"

// Plugin settings as JSON. Pure functions of the syntax tree; none of them
// fails: whatever cannot be a number or a boolean stays text.
//
// `escapes`: quoted texts and quoted hash keys go through lscl::unescape;
// pass the flag the text was parsed with. `booleans`: the bare words true
// and false become JSON booleans.
namespace cv_lscl::lscl {

// One object of a plugin's attributes. An attribute given more than once is
// merged with merge_json, in the order written, never dropped.
nlohmann::json attributes_to_json(const std::vector<LsclAttribute>& attributes, bool escapes,
                                  bool booleans);

// A nested plugin becomes {name: its attributes}; a number becomes a signed
// 64-bit integer, else a finite float, else its text as written; in a hash
// the last entry of a key wins.
nlohmann::json value_to_json(const LsclValue& value, bool escapes, bool booleans);

// The value of a setting written twice: an earlier array takes the later
// value's elements (or the later value itself), objects merge member by
// member, equal values stay one, and anything else becomes [earlier, later].
// Numbers are equal only of the same kind (1 and 1.0 differ).
nlohmann::json merge_json(nlohmann::json earlier, nlohmann::json later);

}  // namespace cv_lscl::lscl
