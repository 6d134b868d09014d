#pragma once

#include <cstddef>
#include <string_view>

// A quick look at a TOML text, before the TOML reader builds it, for tables
// nested deeper than any spec file may go. The reader bounds nested arrays
// and inline tables itself, but not dotted keys and table headers: a key of
// a hundred thousand segments makes it recurse until the stack runs out.
namespace cv_spec::toml_depth {

// Far above the depth a spec document may reach, so a text refused here is
// refused by the depth check anyway; well below what exhausts the stack.
inline constexpr std::size_t guard_depth = 128;

// Whether some value of `text` may sit deeper than `bound`. The estimate
// never falls short of the real depth (a value held directly by the top
// table is at depth 1), and it is at most about twice the real one. A text
// that is not TOML gives false wherever the scan loses its way; the reader
// refuses such a text on its own.
bool exceeds(std::string_view text, std::size_t bound);

}  // namespace cv_spec::toml_depth
