#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The words of closed enumerations: the one place an enumeration's texts are
// written. The command line's values, the spec readers and writers, messages
// and formatters all take them from here.
namespace cv_core {

// Specialise for an enumeration whose values run 0, 1, 2, ... with
//     static constexpr std::array<std::string_view, N> list{...};
// holding one word a value, in the order of the values.
template <class E>
struct Words;

template <class E>
concept Worded = requires {
    { Words<E>::list.size() } -> std::convertible_to<std::size_t>;
};

// The word of a value; also its text wherever the program prints or sends it.
template <Worded E>
constexpr std::string_view word(E value) {
    return Words<E>::list[static_cast<std::size_t>(value)];
}

// Every word, in the order of the values.
template <Worded E>
constexpr std::span<const std::string_view> words() {
    return Words<E>::list;
}

// The value whose word equals `text` exactly (no trimming, no case folding), or nothing.
template <Worded E>
constexpr std::optional<E> from_word(std::string_view text) {
    for (std::size_t i = 0; i < Words<E>::list.size(); ++i) {
        if (Words<E>::list[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// The words as owned texts, in order.
template <Worded E>
std::vector<std::string> word_list() {
    return {Words<E>::list.begin(), Words<E>::list.end()};
}

}  // namespace cv_core
