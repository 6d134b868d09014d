#include "cv-core/duration.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace cv_core::duration {

namespace {

using text::fill;

struct Unit {
    std::string_view name;
    std::uint64_t nanos;
};

constexpr std::array<Unit, 8> units = {{
    {"d", 86'400'000'000'000},
    {"h", 3'600'000'000'000},
    {"m", 60'000'000'000},
    {"s", 1'000'000'000},
    {"ms", 1'000'000},
    {"us", 1'000},
    {"\u00B5s", 1'000},
    {"ns", 1},
}};

constexpr std::uint64_t max_nanos = 3'153'600'000ULL * 1'000'000'000ULL;

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// A non-negative decimal number of nanoseconds, exact: whole nanoseconds
// (saturating just above the limit, which is all the limit check needs)
// and the decimal digits of the fraction below one nanosecond.
class ExactNanos {
public:
    bool above_limit() const { return whole_ > max_nanos || (whole_ == max_nanos && has_fraction()); }

    // Adds `digits` x `unit` / 10^`scale`: a number run whose point was
    // removed, times the unit's length in nanoseconds.
    void add(std::string_view digits, std::size_t scale, std::uint64_t unit) {
        // The product digit by digit, least significant first. A digit
        // times the unit plus the carry stays far below 2^64.
        std::string product;  // reversed decimal digits
        std::uint64_t carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const std::uint64_t v = static_cast<std::uint64_t>(*it - '0') * unit + carry;
            product += static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        for (; carry > 0; carry /= 10) product += static_cast<char>('0' + carry % 10);
        while (product.size() <= scale) product += '0';

        // The lowest `scale` digits are the fraction of a nanosecond.
        std::string fraction(product.rbegin() + static_cast<std::ptrdiff_t>(product.size() - scale), product.rend());
        add_fraction(fraction);
        add_whole(std::string_view(product).substr(scale));
    }

    // The whole nanoseconds after rounding the fraction, ties to even.
    std::uint64_t rounded() const {
        if (fraction_.empty()) return whole_;
        bool up = fraction_[0] > '5';
        if (fraction_[0] == '5') {
            const bool tie = fraction_.find_first_not_of('0', 1) == std::string::npos;
            up = !tie || whole_ % 2 == 1;
        }
        return whole_ + (up ? 1 : 0);
    }

private:
    bool has_fraction() const { return fraction_.find_first_not_of('0') != std::string::npos; }

    // `reversed` holds the integer part's digits, least significant first.
    void add_whole(std::string_view reversed) {
        std::uint64_t value = 0;
        std::uint64_t weight = 1;
        for (std::size_t i = 0; i < reversed.size(); ++i) {
            const auto digit = static_cast<std::uint64_t>(reversed[i] - '0');
            if (digit == 0) continue;
            // A digit at position 19 or beyond, or a sum past the limit,
            // puts the total above 100 years whatever else is added.
            if (i >= 19) {
                value = max_nanos + 1;
                break;
            }
            weight = pow10(i);
            value += digit * weight;
            if (value > max_nanos) break;
        }
        whole_ += value;
        if (whole_ > max_nanos) whole_ = max_nanos + 1;
    }

    // `digits` are fraction digits, most significant first.
    void add_fraction(std::string digits) {
        if (digits.size() < fraction_.size()) digits.resize(fraction_.size(), '0');
        if (fraction_.size() < digits.size()) fraction_.resize(digits.size(), '0');
        int carry = 0;
        for (std::size_t i = digits.size(); i-- > 0;) {
            const int v = (fraction_[i] - '0') + (digits[i] - '0') + carry;
            fraction_[i] = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        if (carry > 0 && whole_ <= max_nanos) ++whole_;
    }

    static std::uint64_t pow10(std::size_t n) {
        std::uint64_t v = 1;
        while (n-- > 0) v *= 10;
        return v;
    }

    std::uint64_t whole_ = 0;
    std::string fraction_;
};

}  // namespace

std::chrono::nanoseconds parse(std::string_view text) {
    const std::string_view t = text::trim(text);
    if (t == "0") return std::chrono::nanoseconds::zero();
    if (t.empty()) throw Error("empty duration");

    ExactNanos total;
    std::size_t pos = 0;
    while (pos < t.size()) {
        std::size_t end = pos;
        while (end < t.size() && is_number_char(t[end])) ++end;
        if (end == t.size()) throw Error(fill("missing unit in {}", {t}));
        if (end == pos) throw Error(fill("invalid duration {}", {t}));

        const std::string_view number = t.substr(pos, end - pos);
        const std::size_t point = number.find('.');
        if (number == "." || (point != std::string_view::npos && number.find('.', point + 1) != std::string_view::npos)) {
            throw Error(fill("invalid number in {}", {t}));
        }

        // The unit runs up to the next digit or "." (so spaces belong to it).
        pos = end;
        while (end < t.size() && !is_number_char(t[end])) ++end;
        const std::string_view unit_text = t.substr(pos, end - pos);
        pos = end;
        const Unit* unit = nullptr;
        for (const Unit& u : units) {
            if (u.name == unit_text) unit = &u;
        }
        if (unit == nullptr) throw Error(fill("unknown unit {} in {}", {unit_text, t}));

        std::string digits(number);
        std::size_t scale = 0;
        if (point != std::string_view::npos) {
            digits.erase(point, 1);
            scale = number.size() - point - 1;
        }
        total.add(digits, scale, unit->nanos);
    }
    if (total.above_limit()) throw Error(fill("duration {} exceeds 100 years", {t}));
    return std::chrono::nanoseconds(static_cast<std::int64_t>(total.rounded()));
}

}  // namespace cv_core::duration
