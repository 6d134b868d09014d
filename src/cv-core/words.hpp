#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

namespace detail {

// Whether `V` is one of its enumeration's named values. GCC and Clang write
// a named value in a function's signature by its name ("Level::L3") and any
// other value as a cast ("(cv_spec::Level)4").
template <auto V>
constexpr bool is_enumerator() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t at = signature.find("V = ");
    static_assert(at != std::string_view::npos, "a compiler that names template arguments otherwise");
    return signature[at + 4] != '(';
}

template <class E, std::size_t... I>
constexpr bool names_exactly(std::index_sequence<I...>) {
    return (is_enumerator<static_cast<E>(I)>() && ...) && !is_enumerator<static_cast<E>(sizeof...(I))>();
}

// Whether the list has one word for each value of E: the values 0 to N-1
// are named and N is not, so a value added to the enumeration without its
// word fails to compile wherever the words are used.
template <Worded E>
inline constexpr bool covers = names_exactly<E>(std::make_index_sequence<Words<E>::list.size()>{});

}  // namespace detail

// The word of a value; also its text wherever the program prints or sends it.
template <Worded E>
constexpr std::string_view word(E value) {
    static_assert(detail::covers<E>, "Words<E>::list must hold one word for each value of E, in order");
    return Words<E>::list[static_cast<std::size_t>(value)];
}

// Every word, in the order of the values.
template <Worded E>
constexpr std::span<const std::string_view> words() {
    static_assert(detail::covers<E>, "Words<E>::list must hold one word for each value of E, in order");
    return Words<E>::list;
}

// The value whose word equals `text` exactly (no trimming, no case folding), or nothing.
template <Worded E>
constexpr std::optional<E> from_word(std::string_view text) {
    static_assert(detail::covers<E>, "Words<E>::list must hold one word for each value of E, in order");
    for (std::size_t i = 0; i < Words<E>::list.size(); ++i) {
        if (Words<E>::list[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// The words as owned texts, in order.
template <Worded E>
std::vector<std::string> word_list() {
    static_assert(detail::covers<E>, "Words<E>::list must hold one word for each value of E, in order");
    return {Words<E>::list.begin(), Words<E>::list.end()};
}

}  // namespace cv_core
