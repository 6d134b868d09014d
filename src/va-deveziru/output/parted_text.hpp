#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace va_deveziru::output {

// How long a part of a long text grows before the next one begins, and how
// much printed text is handed on at a time.
inline constexpr std::size_t part_size = std::size_t{1} << 20;

// A long text taken a piece at a time and held in parts made room for once:
// one growing string would be copied each time it doubled, and held twice
// meanwhile. A piece is never split between two parts.
class PartedText {
public:
    void append(std::string_view piece);
    // The length of the whole text.
    std::size_t size() const { return starts_.empty() ? 0 : starts_.back() + parts_.back().size(); }
    // Drops what was appended after the text was `size` long.
    void truncate(std::size_t size);

    std::span<const std::string> parts() const { return parts_; }

private:
    std::vector<std::string> parts_;
    // Where each part starts in the whole text.
    std::vector<std::size_t> starts_;
};

}  // namespace va_deveziru::output
