#pragma once

// The held items' code written as the list's text (internal to
// held_*.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "va-deveziru/output/held_code.hpp"
#include "va-deveziru/output/held_values.hpp"

namespace va_deveziru::output::held {

// Writes the items of the code as `append_pretty` writes the values they
// read as, one after the other: every line of an item after `line_break`,
// an item's first line after a comma but for the first item's. Each shape
// is laid out as its definition comes, and the values are decoded in slots
// of the writer's own, given out as the coder gave out its.
class ItemsWriter {
public:
    // `put` is handed the text about `written_part` bytes at a time.
    ItemsWriter(std::string_view line_break, const std::function<void(std::string_view)>& put);

    // Writes the items of a run of the code's parts, in which each lies
    // whole.
    void write(std::span<const std::string_view> parts);
    // Hands on what is left of the text.
    void finish();

private:
    // A shape as it is written: its fixed text, cut where the values go,
    // and its values' slots.
    struct LaidShape {
        std::string text;
        std::vector<std::size_t> cuts;
        std::vector<std::uint32_t> slots;
    };

    std::string_view line_break_;
    const std::function<void(std::string_view)>& put_;
    ValueSlots slots_;
    Written out_;
    std::vector<LaidShape> laid_;
    std::size_t count_ = 0;
};

}  // namespace va_deveziru::output::held
