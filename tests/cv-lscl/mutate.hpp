#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

// Seeded damage to pipeline texts, for tests that must hold for any input:
// the same seed always gives the same texts.
namespace cv_lscl::testing {

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // `text` with one to three random kinds of damage applied.
    std::string operator()(std::string text) {
        const std::size_t rounds = 1 + below(3);
        for (std::size_t i = 0; i < rounds; ++i) damage(text);
        return text;
    }

    // A number in [0, n); 0 when n is 0. Plain modulo keeps the sequence the
    // same on every standard library.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

private:
    void damage(std::string& text) {
        const std::size_t at = below(text.size() + 1);
        switch (below(7)) {
            case 0:  // flip one bit
                if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
                break;
            case 1:  // any byte, high ones included
                if (at < text.size()) text[at] = static_cast<char>(below(256));
                break;
            case 2:  // cut the text short
                text.resize(at);
                break;
            case 3: {  // a run of opening or closing brackets
                static constexpr std::string_view brackets = "[]{}()";
                text.insert(at, 1 + below(300), brackets[below(brackets.size())]);
                break;
            }
            case 4: {  // drop a stretch
                text.erase(at, below(40));
                break;
            }
            case 5: {  // repeat a stretch in place
                const std::string piece = text.substr(at, below(60));
                text.insert(at, piece);
                break;
            }
            default: {  // a token that changes the grammar's path
                static constexpr std::string_view tokens[] = {
                    "\"", "'", "#", "\r", "\n", "=>", "/", "if ", "else ", "not in ", "=~ ",
                    "and ", "\xb0", "\xe2\x9c", "\xc3\xa9", "-", "0", ".", ",", "\\"};
                const std::string_view token = tokens[below(std::size(tokens))];
                text.insert(at, token);
                break;
            }
        }
    }

    std::mt19937 rng_;
};

}  // namespace cv_lscl::testing
