#include "va-deveziru/output/parted_text.hpp"

#include <algorithm>

namespace va_deveziru::output {

void PartedText::append(std::string_view piece) {
    if (parts_.empty() || parts_.back().size() + piece.size() > parts_.back().capacity()) {
        starts_.push_back(size());
        parts_.emplace_back().reserve(std::max(part_size, piece.size()));
    }
    parts_.back() += piece;
}

void PartedText::truncate(std::size_t size) {
    while (!parts_.empty() && starts_.back() >= size) {
        parts_.pop_back();
        starts_.pop_back();
    }
    if (!parts_.empty()) parts_.back().resize(std::min(parts_.back().size(), size - starts_.back()));
}

}  // namespace va_deveziru::output
