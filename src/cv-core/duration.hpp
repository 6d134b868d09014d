#pragma once

#include <chrono>
#include <string_view>

// Duration texts of spec documents: one or more number-and-unit pairs
// written without separators ("1h30m", "1.5h", "250ms"), or "0" alone.
// Units: d h m s ms us µs ns. The limit is 100 years of 365 days.
namespace cv_core::duration {

// Parses `text` (trimmed of Unicode white space first) into a span of
// whole nanoseconds, rounding to the nearest and ties to even. Numbers are
// read as exact decimals, so "0.1s0.2s" is exactly 300ms and a number of
// any length is judged by its value. Throws cv_core::Error with "empty
// duration", "invalid duration {}", "invalid number in {}", "missing unit
// in {}", "unknown unit {} in {}" or "duration {} exceeds 100 years".
std::chrono::nanoseconds parse(std::string_view text);

}  // namespace cv_core::duration
