/*
 * Converts between RFC 3339 text and nanosecond instants. Reading walks the text once, left to
 * right, through a scanner that throws a bare reason at the first fault; the public entry point
 * turns that into a WasmError quoting the whole text. Field ranges and the calendar are checked
 * once the syntax has passed, then the offset is subtracted to reach UTC. Writing splits an
 * instant into day and time of day.
 */
#include "cv-wasm/default_time.hpp"

#include <cstdint>
#include <cstdio>

#include "cv-wasm/host_types.hpp"

namespace cv_wasm::wasm {

namespace {

using namespace std::chrono;

// A fault of the text and where it was met.
struct Fault {
    const char* reason;
};

constexpr const char* out_of_range = "input is out of range";
constexpr const char* impossible = "no possible date and time matching input";
constexpr const char* invalid = "input contains invalid characters";
constexpr const char* too_short = "premature end of input";
constexpr const char* too_long = "trailing input";

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    // Does no bounds check: callers test `at_end` first.
    char peek() const { return text_[pos_]; }

    // Exactly `count` digits.
    int digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // The end is tested before the character, so "20" as a year is too short while "20x4"
            // is invalid.
            if (at_end()) throw Fault{too_short};
            const char c = text_[pos_];
            if (c < '0' || c > '9') throw Fault{invalid};
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return value;
    }

    void expect(std::string_view allowed) {
        if (at_end()) throw Fault{too_short};
        if (allowed.find(text_[pos_]) == std::string_view::npos) throw Fault{invalid};
        ++pos_;
    }

    // The digits after a ".": nanoseconds, digits past the ninth dropped.
    std::int64_t fraction() {
        std::int64_t nanos = 0;
        int count = 0;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // The cap truncates rather than rounds and keeps `nanos` below 10^9 however many
            // digits follow.
            if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
            ++count;
            ++pos_;
        }
        if (count == 0) throw Fault{at_end() ? too_short : invalid};
        // Scales to nanoseconds: ".5" gives 5, then eight multiplications make 500000000.
        for (; count < 9; ++count) nanos *= 10;
        return nanos;
    }

    void skip() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

OffsetTime parse(std::string_view text) {
    Scanner s(text);
    const int year = s.digits(4);
    s.expect("-");
    const int month = s.digits(2);
    s.expect("-");
    const int day = s.digits(2);
    s.expect("Tt ");
    const int hour = s.digits(2);
    s.expect(":");
    const int minute = s.digits(2);
    s.expect(":");
    int second = s.digits(2);
    std::int64_t nanos = 0;
    if (!s.at_end() && s.peek() == '.') {
        s.skip();
        nanos = s.fraction();
    }
    // The offset is mandatory: a text that stops after the seconds or fraction is refused, not
    // taken as UTC.
    if (s.at_end()) throw Fault{too_short};
    int offset = 0;
    const char sign = s.peek();
    if (sign == 'Z' || sign == 'z') {
        s.skip();
    } else if (sign == '+' || sign == '-') {
        s.skip();
        const int oh = s.digits(2);
        s.expect(":");
        const int om = s.digits(2);
        if (oh > 23 || om > 59) throw Fault{out_of_range};
        // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
        offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    } else {
        throw Fault{invalid};
    }
    if (!s.at_end()) throw Fault{too_long};

    // Day 31 passes here for any month; the calendar check below refuses 30 February with its own
    // reason.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        throw Fault{out_of_range};
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    if (!date.ok()) throw Fault{impossible};
    // A leap second reads as the last nanosecond of the second before it.
    if (second == 60) {
        // Any fraction is replaced too: 23:59:60.2 becomes 23:59:59.999999999.
        second = 59;
        nanos = 999999999;
    }
    const Instant local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + nanoseconds(nanos);
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 12:00 at +02:00 is
    // 10:00 UTC.
    return OffsetTime{local - seconds(offset), seconds(offset)};
}

}  // namespace

OffsetTime parse_default_time(std::string_view text) {
    try {
        return parse(text);
    } catch (const Fault& fault) {
        throw WasmError::invalid_request("default_time " + std::string(text) + ": " + fault.reason);
    }
}

std::string now_rfc3339(Instant time) {
    // `floor` rounds towards the past, so an instant before 1970 still leaves a non-negative time
    // of day.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<nanoseconds> clock(time - day);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                          unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                          int(clock.minutes().count()), int(clock.seconds().count()));
    std::string out(buffer, std::size_t(n));
    const auto nanos = clock.subseconds().count();
    if (nanos != 0) {
        // Zero padding keeps the place value: 5000000 ns prints as ".005", 1000 ns as ".000001"
        // and 1500 ns as ".000001500".
        if (nanos % 1000000 == 0) n = std::snprintf(buffer, sizeof buffer, ".%03lld", (long long)(nanos / 1000000));
        else if (nanos % 1000 == 0) n = std::snprintf(buffer, sizeof buffer, ".%06lld", (long long)(nanos / 1000));
        else n = std::snprintf(buffer, sizeof buffer, ".%09lld", (long long)nanos);
        out.append(buffer, std::size_t(n));
    }
    out += 'Z';
    return out;
}

}  // namespace cv_wasm::wasm
