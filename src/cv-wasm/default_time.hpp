#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The time a test-bench request carries: the user's RFC 3339 text, or the
// current time written in UTC.
namespace cv_wasm::wasm {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant together with the UTC offset it was written with.
struct OffsetTime {
    Instant instant;
    std::chrono::seconds offset{0};
};

// Reads RFC 3339 with an offset ("2024-05-01T12:00:00+02:00", "...Z"; "t",
// "z" and a space for "T" are taken too). Throws WasmError InvalidRequest
// "default_time {text}: {reason}", the reason one of "input is out of
// range", "no possible date and time matching input", "input contains
// invalid characters", "premature end of input" or "trailing input".
OffsetTime parse_default_time(std::string_view text);

// The instant in UTC with "Z" and the fewest of 0, 3, 6 or 9 fraction
// digits that show it exactly: "2024-05-01T12:00:00.500Z".
std::string now_rfc3339(Instant time);

}  // namespace cv_wasm::wasm
