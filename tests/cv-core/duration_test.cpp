/*
 * Pins down duration parsing with two tables: texts with the exact span they give, and texts with
 * the exact message that refuses them. An accepted text is zero or a run of numbers, each followed
 * by its unit, whose spans are added up. White space around the text, including non-ASCII spaces,
 * is dropped before parsing and before the text is quoted in a message.
 */
#include "cv-core/duration.hpp"

#include "cv-core/error.hpp"
#include "../support/errors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace std::chrono_literals;
using cv_core::duration::parse;

// Returns the message parse fails with; the parsed value is discarded, since only the error
// matters here.
std::string failure(std::string_view text) {
    return cv_test::message_of([&] { parse(text); });
}

TEST(Duration, ParsesSpans) {
    struct Case {
        std::string text;
        std::chrono::nanoseconds span;
    };
    // Units may come in any order and repeat. Rounding happens once, on the sum: three times 0.7ns
    // is 2.1ns and gives 2ns, where rounding each part would give 3ns. Long runs of zeros, leading
    // or trailing, change neither the value nor whether it is accepted.
    const Case cases[] = {
        {"0", 0ns},
        {"0s", 0ns},
        {" \u00A05m\t", 5min},
        {"1h30m", 5400s},
        {"1.5h", 5400s},
        {"1s1h", 3601s},
        {"1m1m", 120s},
        {"250ms", 250ms},
        {"1.5us", 1500ns},
        {"1.5\u00B5s", 1500ns},
        {"1ns", 1ns},
        {".5s", 500ms},
        {"5.s", 5s},
        {"2d", 48h},
        {"0.1s0.2s", 300ms},
        {"36500d", std::chrono::seconds(3'153'600'000)},
        {"3153600000s", std::chrono::seconds(3'153'600'000)},
        {std::string(400, '0') + "1s", 1s},
        {"0.000000001" + std::string(300, '0') + "s", 1ns},
        // Fractions of a nanosecond round to the nearest.
        {"0.4ns", 0ns},
        {"0.6ns", 1ns},
        {"1.4999ns", 1ns},
        {"0.5ns0.5ns", 1ns},
        {"0.7ns0.7ns0.7ns", 2ns},
    };
    for (const Case& c : cases) {
        // Catching the error here ties a refused text to its failure and lets the remaining cases
        // run.
        try {
            EXPECT_EQ(parse(c.text), c.span) << c.text;
        } catch (const cv_core::Error& e) {
            ADD_FAILURE() << c.text << ": " << e.message();
        }
    }
}

TEST(Duration, RefusesFaultyTexts) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A unit runs up to the next digit, so "1h 30m" has the unit "h " and its message shows two
    // spaces. A missing unit is reported ahead of a malformed number, as "1.2.3" against "1.2.3s"
    // shows. The limit is inclusive: 36499d24h is exactly 36500 days, and one more second exceeds
    // it.
    const Case cases[] = {
        {"", "empty duration"},
        {" \u3000 ", "empty duration"},
        {"00", "missing unit in 00"},
        {"0.0", "missing unit in 0.0"},
        {"5", "missing unit in 5"},
        {" 1h30 ", "missing unit in 1h30"},
        {"1.2.3", "missing unit in 1.2.3"},
        {"1h 30m", "unknown unit h  in 1h 30m"},
        {"-5s", "invalid duration -5s"},
        {"s", "invalid duration s"},
        {"+5s", "invalid duration +5s"},
        {"1.2.3s", "invalid number in 1.2.3s"},
        {".s", "invalid number in .s"},
        {"1..s", "invalid number in 1..s"},
        {"5x", "unknown unit x in 5x"},
        {"5sec", "unknown unit sec in 5sec"},
        {"5M", "unknown unit M in 5M"},
        {"5S", "unknown unit S in 5S"},
        {"5\u03BCs", "unknown unit \u03BCs in 5\u03BCs"},
        {"1h5x1.2.3s", "unknown unit x in 1h5x1.2.3s"},
        {"36501d", "duration 36501d exceeds 100 years"},
        {"3153600001s", "duration 3153600001s exceeds 100 years"},
        {"36499d24h1s", "duration 36499d24h1s exceeds 100 years"},
        {"1" + std::string(399, '0') + "s", "duration 1" + std::string(399, '0') + "s exceeds 100 years"},
        {"99999999999999999999d1d", "duration 99999999999999999999d1d exceeds 100 years"},
        // The limit is judged after the whole text is read.
        {"36501d5x", "unknown unit x in 36501d5x"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

}  // namespace
