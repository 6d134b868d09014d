#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The YAML reader of the importers: libyaml tokenises and parses (yaml-cpp
// where libyaml could read a text otherwise, and to word every error), this
// layer builds the JSON value. The parsers leave scalars untyped, keep "<<"
// as a plain key, keep both of two equal keys and share aliased nodes;
// yaml-cpp gives up on deep nesting only far down the stack. Here scalars
// are typed by the agent's own YAML reading, merge keys are applied, aliases
// are copied within a budget and nesting is bounded, so a small hostile file
// cannot exhaust memory or stack.
namespace cv_spec::yaml {

// How an agent reads plain scalars and repeated keys.
enum class Schema {
    // YAML 1.1 as Puppet reads it: true/false/yes/no/on/off in any letter
    // case are booleans; ~, null (any case) and empty are null; decimal, 0x,
    // 0b and leading-0 octal integers, with "_"; floats need a ".". A repeated
    // key keeps the last value.
    hiera,
    // YAML 1.2 as Vector reads it: only true/false (lower, Title, UPPER) are
    // booleans; 0x, 0o and 0b integers, while 010 stays text. A repeated key
    // or a second document is refused.
    vector,
    // YAML 1.1 as the Beats read it: true/yes/on/y and false/no/off/n (lower,
    // Title, UPPER) are booleans; leading-0 octal, 0x, 0o and 0b integers,
    // with "_". A repeated key keeps the last value.
    beats,
};

// Aliases may add at most this many values to one document.
inline constexpr std::size_t alias_budget = 1'000'000;
// Collections may nest at most this deep, aliases expanded.
inline constexpr std::size_t max_depth = 256;

// Reads the first document of `text` (null when there is none). The text is
// UTF-8, UTF-16 or UTF-32 as YAML tells them apart; every string read is
// UTF-8. Quoted, block and "!!str" scalars are text; an integer past the
// signed 64-bit range stays unsigned when it fits, else becomes a float.
// Merge keys ("<<") are applied, explicit keys winning. Fails with an error
// whose message ends in "at line L, column C" when the text is not valid
// in its encoding ("not valid UTF-16 ..."), is not YAML, a mapping key is
// not a scalar, a later document is not empty, or a bound above is passed.
nlohmann::json parse(std::string_view text, Schema schema);

// The two readings `parse` is made of, for checking that they agree. libyaml
// reads a text first, and where it reads one it gives the value yaml-cpp's
// reading would; nothing where it cannot vouch for that (see
// `yaml.cpp`) or where the text fails. yaml-cpp reads the rest and words
// every error.
std::optional<nlohmann::json> parse_by_libyaml(std::string_view text, Schema schema);
nlohmann::json parse_by_yaml_cpp(std::string_view text, Schema schema);

// `parse` with the context "{name}: not valid YAML" on its errors.
nlohmann::json read(std::string_view text, std::string_view name, Schema schema);

}  // namespace cv_spec::yaml
