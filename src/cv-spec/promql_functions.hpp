#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The functions and aggregation operators of PromQL, with their argument
// types, as a Prometheus server knows them (experimental ones included, so
// that a rule written for a server with them enabled is not refused here).
namespace cv_spec::promql {

enum class ValueType { Scalar, InstantVector, RangeVector, String };

// "scalar", "instant vector", "range vector", "string".
std::string_view type_name(ValueType type);

struct Function {
    std::string_view name;
    std::vector<ValueType> args;
    // 0: exactly args.size() arguments; n > 0: the last argument may be
    // left out or repeated up to n times; -1: the last argument may be
    // left out or repeated without limit.
    int variadic = 0;
    ValueType returns = ValueType::InstantVector;
};

// The function of that exact (case-sensitive) name, or nullptr.
const Function* find_function(std::string_view name);

struct Aggregation {
    std::string_view name;
    // The type of the parameter before the aggregated expression
    // (topk(5, ...), count_values("value", ...)); none for sum, avg, ...
    std::optional<ValueType> param;
};

// The aggregation operator of that name, compared without regard to case
// (SUM and sum are the same operator), or nullptr.
const Aggregation* find_aggregation(std::string_view name);

}  // namespace cv_spec::promql
