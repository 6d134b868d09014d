/*
 * Answers name lookups from two fixed tables: functions, sorted once on the first lookup and found
 * by binary search, and aggregation operators, a constant array scanned from front to back. Both
 * lookups return pointers into these tables, so callers share read-only entries they must not
 * free, and a null pointer means the name is unknown. Function names must match byte for byte,
 * while operator names are lowercased before the comparison. A small helper spells a value type
 * out in words.
 */
#include "cv-spec/promql_functions.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace cv_spec::promql {
namespace {

// Short names so that a row below reads as a signature: {V, S, S} is an instant vector followed by
// two scalars.
constexpr ValueType S = ValueType::Scalar;
constexpr ValueType V = ValueType::InstantVector;
constexpr ValueType M = ValueType::RangeVector;
constexpr ValueType Str = ValueType::String;

// The table is built on the first call and not changed afterwards, which keeps the pointers
// find_function hands out valid.
const std::vector<Function>& functions() {
    // Sorted by name for the binary search below.
    static const std::vector<Function> table = [] {
        // Fields left out of a row take their defaults, exact argument count and an instant vector
        // as result. {"round", {V, S}, 1} thus takes one or two arguments, and {"pi", {}, 0, S}
        // has to write the 0 to reach the result type.
        std::vector<Function> t = {
            {"abs", {V}},
            {"absent", {V}},
            {"absent_over_time", {M}},
            {"acos", {V}},
            {"acosh", {V}},
            {"asin", {V}},
            {"asinh", {V}},
            {"atan", {V}},
            {"atanh", {V}},
            {"avg_over_time", {M}},
            {"ceil", {V}},
            {"changes", {M}},
            {"clamp", {V, S, S}},
            {"clamp_max", {V, S}},
            {"clamp_min", {V, S}},
            {"cos", {V}},
            {"cosh", {V}},
            {"count_over_time", {M}},
            {"day_of_month", {V}, 1},
            {"day_of_week", {V}, 1},
            {"day_of_year", {V}, 1},
            {"days_in_month", {V}, 1},
            {"deg", {V}},
            {"delta", {M}},
            {"deriv", {M}},
            {"double_exponential_smoothing", {M, S, S}},
            {"exp", {V}},
            {"first_over_time", {M}},
            {"floor", {V}},
            {"histogram_avg", {V}},
            {"histogram_count", {V}},
            {"histogram_fraction", {S, S, V}},
            {"histogram_quantile", {S, V}},
            {"histogram_stddev", {V}},
            {"histogram_stdvar", {V}},
            {"histogram_sum", {V}},
            {"holt_winters", {M, S, S}},
            {"hour", {V}, 1},
            {"idelta", {M}},
            {"increase", {M}},
            {"irate", {M}},
            {"label_join", {V, Str, Str, Str}, -1},
            {"label_replace", {V, Str, Str, Str, Str}},
            {"last_over_time", {M}},
            {"ln", {V}},
            {"log10", {V}},
            {"log2", {V}},
            {"mad_over_time", {M}},
            {"max_over_time", {M}},
            {"min_over_time", {M}},
            {"minute", {V}, 1},
            {"month", {V}, 1},
            {"pi", {}, 0, S},
            {"predict_linear", {M, S}},
            {"present_over_time", {M}},
            {"quantile_over_time", {S, M}},
            {"rad", {V}},
            {"rate", {M}},
            {"resets", {M}},
            {"round", {V, S}, 1},
            {"scalar", {V}, 0, S},
            {"sgn", {V}},
            {"sin", {V}},
            {"sinh", {V}},
            {"sort", {V}},
            {"sort_by_label", {V, Str}, -1},
            {"sort_by_label_desc", {V, Str}, -1},
            {"sort_desc", {V}},
            {"sqrt", {V}},
            {"stddev_over_time", {M}},
            {"stdvar_over_time", {M}},
            {"sum_over_time", {M}},
            {"tan", {V}},
            {"tanh", {V}},
            {"time", {}, 0, S},
            {"timestamp", {V}},
            {"ts_of_first_over_time", {M}},
            {"ts_of_last_over_time", {M}},
            {"ts_of_max_over_time", {M}},
            {"ts_of_min_over_time", {M}},
            {"vector", {S}},
            {"year", {V}, 1},
        };
        // Must order names just as the comparison in find_function does. A new row may then stand
        // anywhere in the list, but a name given twice would leave open which row is found.
        std::sort(t.begin(), t.end(), [](const Function& a, const Function& b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

// Names must be in lower case, since find_aggregation lowercases only what it is asked for. Their
// order has no effect on the result.
constexpr Aggregation aggregations[] = {
    {"avg", std::nullopt},    {"bottomk", S},          {"count", std::nullopt},
    {"count_values", Str},    {"group", std::nullopt}, {"limit_ratio", S},
    {"limitk", S},            {"max", std::nullopt},   {"min", std::nullopt},
    {"quantile", S},          {"stddev", std::nullopt}, {"stdvar", std::nullopt},
    {"sum", std::nullopt},    {"topk", S},
};

}  // namespace

std::string_view type_name(ValueType type) {
    switch (type) {
        case ValueType::Scalar: return "scalar";
        case ValueType::InstantVector: return "instant vector";
        case ValueType::RangeVector: return "range vector";
        case ValueType::String: return "string";
    }
    return "";
}

const Function* find_function(std::string_view name) {
    const auto& table = functions();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const Function& f, std::string_view n) { return f.name < n; });
    // lower_bound gives the first name not less than the one sought, which may be another name or
    // the end: "rat" lands on "rate" and must still yield null.
    return it != table.end() && it->name == name ? &*it : nullptr;
}

const Aggregation* find_aggregation(std::string_view name) {
    std::string lower(name);
    // Going through unsigned char matters because std::tolower is undefined for negative values,
    // which a plain char may hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Aggregation& a : aggregations)
        if (a.name == lower) return &a;
    return nullptr;
}

}  // namespace cv_spec::promql
