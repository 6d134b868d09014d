#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Values drawn at random for the differential tests of the list printers.
namespace va_deveziru::testing {

// One of five kinds of scalar, by `kind` below 5: null, a boolean, an
// integer, a double, one of `texts`.
template <class Json>
Json random_scalar(std::mt19937& random, std::size_t kind, const std::vector<std::string>& texts) {
    switch (kind) {
        case 0: return nullptr;
        case 1: return random() % 2 == 0;
        case 2: return static_cast<std::int64_t>(random()) - (std::int64_t{1} << 31);
        case 3: return static_cast<double>(random()) / 1000.0;
        default: return texts[random() % texts.size()];
    }
}

}  // namespace va_deveziru::testing
